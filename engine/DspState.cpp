/*
 * Puts the limiter's running state back at rest and checks whether it is already there.
 * resetDspState zeroes the per-channel followers, filter states, mean-square windows and
 * look-ahead ring, and sets the output gains to unity. isDspStateAtRest checks the same kinds of
 * values within tolerances. It also checks gatedTargetDb, detectorQuietCount and ceilingGain,
 * which resetDspState does not set.
 */
#include "engine/BrasquetProcessor.h"

#include <cmath>

void VeltrinBrasquetAudioProcessor::resetDspState() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        // Slew and extra reduction are cleared here rather than in clearChannelAnalysis, because
        // the per-channel quiet reset in processLimiterSample calls clearChannelAnalysis alone and
        // leaves them running.
        clearChannelAnalysis (c);
        slewedGainReductionDb[c] = 0.0;
        extraGainReductionDb[c] = 0.0;
    }

    clearMeanSquareWindows();
    clearLookaheadRing();

    averageGainReductionDb = 0.0;
    detectorLevelFollower = 0.0;

    // Unity, so the first samples after a reset leave the delay ring unscaled by the gain stage.
    smoothedGain[0] = smoothedGain[1] = 1.0f;
}

void VeltrinBrasquetAudioProcessor::clearChannelAnalysis (int c) noexcept
{
    followerGainReductionDb[c] = 0.0;
    followerVelocity[c] = 0.0;
    smoothedExcessGain[c] = 0.0;
    limitingActivity[c] = 0.0;
    releaseHoldSeconds[c] = 0.0;
    powerFollower[c] = 0.0;
    lowBandState[c] = 0.0;
    lowBandEnvelope[c] = 0.0;
    highBandEnvelope[c] = 0.0;
    detectorHighPassZ1[c] = 0.0;
    detectorHighPassZ2[c] = 0.0;
    detectorEnvelope[c] = 0.0;
    detectorMeanSquare[c] = 0.0;
    detectorShelfState[c] = 0.0;
}

void VeltrinBrasquetAudioProcessor::clearMeanSquareWindows() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        // History and running sum are zeroed together; rmsSum must equal the sum of rmsHistory, or
        // the window level drifts.
        std::fill (rmsHistory[c], rmsHistory[c] + rmsHistorySize, 0.0);
        rmsSum[c] = 0.0;
        rmsWriteIndex[c] = 0;
        silenceCounter[c] = 0;
    }
}

void VeltrinBrasquetAudioProcessor::clearLookaheadRing() noexcept
{
    lookaheadWriteIndex = 0;
    // The fill treats both rows as one contiguous block of 2 * lookaheadRingSize floats. The first
    // delay samples after a reset therefore read back silence.
    std::fill (&lookaheadBuffer[0][0], &lookaheadBuffer[0][0] + 2 * lookaheadRingSize, 0.0f);
}

bool VeltrinBrasquetAudioProcessor::isDspStateAtRest() const noexcept
{
    constexpr double dbTolerance = 0.001;     // values counted in dB or dB/s
    constexpr double signalTolerance = 1.0e-6; // filter states, envelopes, 0..1 followers
    // Taken from a float literal, so the unity test matches the single precision of smoothedGain
    // and ceilingGain.
    const double unityTolerance = (double) 0.00001f;

    // A NaN or infinite value fails isfinite, so the state never counts as at rest.
    auto near = [] (double v, double tolerance) { return std::isfinite (v) && std::abs (v) <= tolerance; };
    auto pairNear = [&near] (const double (&v)[2], double tolerance) { return near (v[0], tolerance) && near (v[1], tolerance); };
    auto unity = [unityTolerance] (float g) { return std::isfinite ((double) g) && std::abs ((double) g - 1.0) <= unityTolerance; };

    return pairNear (followerGainReductionDb, dbTolerance)
        && pairNear (followerVelocity, dbTolerance)
        && pairNear (smoothedExcessGain, signalTolerance)
        && pairNear (powerFollower, signalTolerance)
        && pairNear (lowBandState, signalTolerance)
        && pairNear (lowBandEnvelope, signalTolerance)
        && pairNear (highBandEnvelope, signalTolerance)
        && pairNear (detectorHighPassZ1, signalTolerance)
        && pairNear (detectorHighPassZ2, signalTolerance)
        && pairNear (detectorEnvelope, signalTolerance)
        && pairNear (detectorMeanSquare, signalTolerance)
        && pairNear (detectorShelfState, signalTolerance)
        && near (averageGainReductionDb, dbTolerance)
        && near (detectorLevelFollower, signalTolerance)
        && pairNear (limitingActivity, signalTolerance)
        && pairNear (gatedTargetDb, dbTolerance)
        && pairNear (slewedGainReductionDb, dbTolerance)
        && pairNear (extraGainReductionDb, dbTolerance)
        && pairNear (releaseHoldSeconds, signalTolerance)
        && detectorQuietCount[0] == 0 && detectorQuietCount[1] == 0
        && unity (smoothedGain[0]) && unity (smoothedGain[1])
        && unity (ceilingGain[0]) && unity (ceilingGain[1]) && unity (ceilingGain[2]);
}
