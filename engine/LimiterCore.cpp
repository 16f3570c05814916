#include "engine/BrasquetProcessor.h"
#include "engine/SoftClip.h"

#include <cmath>

namespace
{
/** Peak levels below this count as silence (quiet count, window reset). */
constexpr double quietLevelDb = -90.0;

/** 10^(-6/20), raised by one part in 10^9: a linear level at least this fraction of
    another lies less than 6 dB under it, whatever the rounding of their dB values. */
constexpr double sixDbBelowWithMargin = 0.5011872336272722 * (1.0 + 1.0e-9);

/** v limited to lo..hi (lo <= hi), like juce::jlimit: a NaN passes through. Written as
    a max then a min, which compiles without branches. */
template <typename T>
inline T limit (T lo, T hi, T v) noexcept
{
    const auto raised = lo > v ? lo : v;
    return hi < raised ? hi : raised;
}

/** One step of a one-pole smoother with decay coefficient k. */
inline double onePole (double input, double previous, double k) noexcept
{
    return (1.0 - k) * input + k * previous;
}

/** Keeps a smoothed value between its old value and its input, which rounding alone
    could otherwise leave by a hair. */
inline double limitBetween (double value, double a, double b) noexcept
{
    return limit (juce::jmin (a, b), juce::jmax (a, b), value);
}

/** max (v, 0), with a NaN counted as 0. */
inline double positivePart (double v) noexcept
{
    return v > 0.0 ? v : 0.0;
}

inline double clamp01 (double v) noexcept
{
    return limit (0.0, 1.0, v);
}

/** The cubic smoothstep 3x² - 2x³. */
inline double smoothStep (double x) noexcept
{
    return 3.0 * x * x - 2.0 * x * x * x;
}

/** A one-pole toward an excess gain that never overshoots either end and never goes
    negative. */
inline double smoothExcess (double excess, double previous, double k) noexcept
{
    return positivePart (limitBetween (onePole (excess, previous, k), excess, previous));
}

/** Linear excess over unity of a gain reduction in dB, never negative. */
inline double excessGain (double gainReductionDb) noexcept
{
    if (gainReductionDb == 0.0)
        return 0.0;

    return positivePart (std::pow (10.0, gainReductionDb / 20.0) - 1.0);
}

/** One step of a ceiling-stage gain toward the gain that brings a magnitude down to the
    ceiling: fast when the gain must fall, slow when it may rise. Returns the new gain. */
inline float stepCeilingGain (float& gain, float magnitude, float ceilingLinear,
                              float attackCoeff, float releaseCoeff) noexcept
{
    auto target = magnitude > 1.0e-12f ? ceilingLinear / magnitude : 1.0f;

    if (! std::isfinite (target))
        target = 1.0f;

    target = limit (0.0f, 1.0f, target);

    const auto coeff = limit (1.0e-6f, 0.999999f, gain > target ? attackCoeff : releaseCoeff);
    gain = (1.0f - coeff) * target + coeff * gain;
    return gain;
}
} // namespace

void VeltrinBrasquetAudioProcessor::invalidateCoreTerms() noexcept
{
    coreTimeStep = {};
    coreDrive = {};
    coreCharacter = {};
    coreCeiling = {};
}

void VeltrinBrasquetAudioProcessor::updateCoreTerms (double dt, double drive, double ceilingDb,
                                                     double adaptiveBias) noexcept
{
    auto lookupDecay = [this, dt] (double tau) { return lookupExpDecay (dt / tau); };
    auto exactDecay = [dt] (double tau) { return std::exp (-dt / tau); };

    if (! (dt == coreTimeStep.dt))
    {
        auto& k = coreTimeStep;
        k.dt = dt;
        k.lowBandCoeff = lookupExpDecay (juce::MathConstants<double>::twoPi * 140.0 * dt);
        k.bandEnvelopeCoeff = lookupDecay (0.0045);
        k.detectorEnvelopeCoeff = lookupDecay (0.005);
        k.detectorMeanSquareCoeff = lookupDecay (0.02);
        k.detectorRiseCoeff = lookupDecay (0.03);
        k.detectorFallCoeff = lookupDecay (0.12);
        k.averageCoeff = lookupDecay (0.05);
        k.linkCoeff = exactDecay (0.007);
        k.outputGainCoeff = (float) exactDecay (0.005);

        // 0.35 s of calls at the rate of the call.
        k.quietLimit = std::ceil (juce::jmax (dt > 0.0 ? 1.0 / dt : 0.0, 1.0) * 0.35);
    }

    if (! (drive == coreDrive.drive && dt == coreDrive.dt))
    {
        auto& d = coreDrive;
        d.drive = drive;
        d.dt = dt;

        const auto driveNorm = clamp01 (drive / 20.0);
        const auto sqrtDriveNorm = std::sqrt (driveNorm);
        const auto dd = clamp01 ((driveNorm - 0.03) / 0.97);
        const auto driveCurve = clamp01 (0.92 * std::pow (dd, 0.55) + 0.08 * dd);
        const auto driveAmount = clamp01 (32.0 * driveCurve / 20.0);

        d.driveNorm = driveNorm;
        d.driveLiftDb = 32.0 * driveCurve; // up to 32 dB more level at full drive
        d.attackTauScale = 1.0 - 0.74 * std::pow (driveAmount, 1.25);
        d.highBandDriveWeight = 0.18 * driveNorm;
        d.bassTermScale = 3.4 + 6.2 * sqrtDriveNorm;
        d.peakWeightBase = 1.0 - 0.7 * std::pow (driveNorm, 1.1);
        d.peakWeightCrestScale = 0.35 * driveNorm;
        d.crestTermScale = 0.4 + 3.8 * sqrtDriveNorm * (1.0 - 0.35 * driveNorm);
        d.powerCoeff = lookupDecay (juce::jmax (0.030 - 0.018 * std::pow (driveNorm, 0.9), 0.001));
    }

    if (! (adaptiveBias == coreCharacter.bias && dt == coreCharacter.dt))
    {
        auto& c = coreCharacter;
        const auto b = adaptiveBias;
        c.bias = b;
        c.dt = dt;

        const auto tauExcess = 0.12 * (1.2 - 0.4 * b);
        c.gateExcessCoeff = exactDecay (tauExcess);
        c.excessCoeff = lookupDecay (tauExcess);
        c.activityCoeff = exactDecay (juce::jmax (0.09 * (1.2 - 0.4 * b), 1.0e-9));
        c.wExcess = 0.8 - 0.2 * b;
        c.wActivity = 0.2 + 0.2 * b;
        c.wCalm = 0.55 - 0.35 * b;
        c.wCrest = 0.45 + 0.35 * b;
    }

    if (! (ceilingDb == coreCeiling.ceilingDb))
    {
        coreCeiling.ceilingDb = ceilingDb;
        coreCeiling.linear = ceilingDbToLinear (ceilingDb);
    }
}

void VeltrinBrasquetAudioProcessor::processLimiterSample (float* const* channels, int numChannels, int sampleIndex,
                                                          double dt, double drive, double ceilingDb,
                                                          double adaptiveBias, double stereoLink,
                                                          double* blockMinGainDb) noexcept
{
    const int analysedChannels = juce::jlimit (0, 2, numChannels);

    updateCoreTerms (dt, drive, ceilingDb, adaptiveBias);
    const auto& timeStep = coreTimeStep;
    const auto& driveTerms = coreDrive;
    const auto& character = coreCharacter;

    // Per-call values of the analysed channels; a channel that is not analysed keeps
    // zeros, which is what the stereo stage expects of it.
    struct ChannelValues
    {
        double x, ax, hi, bassWeight, maxBassWeight, highBandMix;
        double peakMagnitude, peakLevelDb, combinedLevelDb, crestTermDb, bassTermDb, releaseShape;
        double overDb, target, excessRatio, windowCrest, follower;
    };

    ChannelValues ch[2] {};
    double maxDetectorMeanSquare = 0.0;

    // The two channels are analysed independently, except that the second channel's
    // release sees the larger bass weight of both and that silence in either channel
    // empties both mean-square windows. Each step below therefore runs for the first
    // channel and then the second, which keeps those two orders and lets the arithmetic
    // of both channels overlap.

    //==========================================================================
    // Detectors: detector chain, band split, bass weight.
    for (int c = 0; c < analysedChannels; ++c)
    {
        auto& v = ch[c];
        v.x = (double) channels[c][sampleIndex];
        v.ax = std::abs (v.x);
        double transientAmount = 0.0;

        // High-passed rectified input through a gentle shelf. Skipped under CPU
        // overload, leaving its states frozen.
        if (cpuOverloadHoldBlocks <= 0)
        {
            const auto* hp = detectorHighPassCoeffs;
            const auto y = hp[0] * v.ax + detectorHighPassZ1[c];
            detectorHighPassZ1[c] = hp[1] * v.ax - hp[3] * y + detectorHighPassZ2[c];
            detectorHighPassZ2[c] = hp[2] * v.ax - hp[4] * y;

            const auto* sh = detectorShelfCoeffs;
            const auto y2 = sh[0] * y + detectorShelfState[c];
            detectorShelfState[c] = sh[1] * y - sh[2] * y2;

            detectorEnvelope[c] = onePole (y2, detectorEnvelope[c], timeStep.detectorEnvelopeCoeff);
            transientAmount = juce::jmin (1.0, positivePart (v.ax - detectorEnvelope[c]) / (v.ax + 1.0e-12));
            detectorMeanSquare[c] = onePole (detectorEnvelope[c] * detectorEnvelope[c], detectorMeanSquare[c],
                                             timeStep.detectorMeanSquareCoeff);

            if (detectorMeanSquare[c] > maxDetectorMeanSquare)
                maxDetectorMeanSquare = detectorMeanSquare[c];
        }

        // Band split at 140 Hz and the band envelopes.
        auto lp = onePole (v.x, lowBandState[c], timeStep.lowBandCoeff);

        if (! std::isfinite (lp))
            lp = 0.0;

        lowBandState[c] = lp;
        v.hi = v.x - lp;

        auto envelope = [k = timeStep.bandEnvelopeCoeff] (double magnitude, double previous)
        {
            const auto e = onePole (magnitude, previous, k);
            return std::isfinite (e) && e >= 0.0 ? e : 0.0;
        };

        lowBandEnvelope[c] = envelope (std::abs (lp), lowBandEnvelope[c]);
        highBandEnvelope[c] = envelope (std::abs (v.hi), highBandEnvelope[c]);

        const auto bassRatio = clamp01 (lowBandEnvelope[c] / (1.35 * highBandEnvelope[c] + lowBandEnvelope[c] + 1.0e-12));
        v.bassWeight = clamp01 (0.85 * bassRatio + 0.15 * transientAmount);
        v.maxBassWeight = c == 0 ? v.bassWeight : juce::jmax (ch[0].maxBassWeight, v.bassWeight);

        // A bass-heavy channel is measured more on its high band.
        v.highBandMix = limit (0.1, 0.9, 0.12 + 0.58 * v.bassWeight + driveTerms.highBandDriveWeight * v.bassWeight);
    }

    //==========================================================================
    // Levels: peak and power, and the gain computer's blend of them with its crest and
    // bass terms.
    for (int c = 0; c < analysedChannels; ++c)
    {
        auto& v = ch[c];
        const auto m = v.highBandMix;
        v.bassTermDb = std::pow (v.bassWeight, 1.25) * driveTerms.bassTermScale;

        const auto mixedMagnitude = (1.0 - m) * v.ax + m * std::abs (v.hi);
        v.peakMagnitude = mixedMagnitude > 1.0e-12 ? mixedMagnitude : 1.0e-12;
        v.peakLevelDb = 20.0 * std::log10 (v.peakMagnitude);

        auto power = v.x * v.x * (1.0 - m) + v.hi * v.hi * m;

        if (! (power >= 0.0))
            power = 0.0;

        powerFollower[c] = positivePart (limitBetween (onePole (power, powerFollower[c], driveTerms.powerCoeff),
                                                       powerFollower[c], power));
        const auto powerLevelDb = 10.0 * std::log10 (powerFollower[c] + 1.0e-12);

        const auto cw = clamp01 (1.0 - v.bassWeight);
        const auto peakWeight = limit (0.1, 1.0, driveTerms.peakWeightBase
                                                     + driveTerms.peakWeightCrestScale * std::pow (cw, 0.9));
        v.combinedLevelDb = (1.0 - peakWeight) * powerLevelDb + peakWeight * v.peakLevelDb;

        const auto crestAmount = clamp01 (positivePart (v.peakLevelDb - powerLevelDb) / 14.0);
        v.crestTermDb = driveTerms.crestTermScale * cw * crestAmount;
        v.releaseShape = clamp01 ((0.8 * crestAmount + 0.2) * (0.7 * cw + 0.3));
    }

    //==========================================================================
    // Quiet count: 0.35 s below -90 dB puts a channel's analysis back at rest.
    for (int c = 0; c < analysedChannels; ++c)
    {
        if (ch[c].peakLevelDb < quietLevelDb)
            ++detectorQuietCount[c];
        else
            detectorQuietCount[c] = (int) (detectorQuietCount[c] * 0.995);

        if ((double) detectorQuietCount[c] >= timeStep.quietLimit)
        {
            clearChannelAnalysis (c);
            detectorQuietCount[c] = 0;
        }
    }

    //==========================================================================
    // Target: the level over the ceiling through a soft onset, a knee and the gate.
    for (int c = 0; c < analysedChannels; ++c)
    {
        auto& v = ch[c];
        v.overDb = v.combinedLevelDb + driveTerms.driveLiftDb + v.crestTermDb - v.bassTermDb - ceilingDb;

        // The onset is s = (z + ln(1 + e^-|z|)) / 24; far from zero its log term cannot
        // change the result: from z = -1 down s is negative whatever the term adds, and
        // from z = 40 up the term is under half a unit in the last place of z.
        const auto z = 24.0 * v.overDb;
        auto t = 0.0;

        if (! (z <= -1.0))
        {
            const auto s = z >= 40.0 ? z / 24.0 : (z + std::log1p (std::exp (-std::abs (z)))) / 24.0;
            t = s < 0.0 ? 0.0 : juce::jmin (s, 120.0);
        }

        if (t < 2.0 && t > 0.0)
            t = 2.0 * std::pow (t / 2.0, 1.35);

        // Hysteresis gate, its thresholds moved by a provisional smoothed excess. The gate
        // either keeps the target or zeroes it, so the excess of the gated target is the
        // provisional one or nothing.
        auto excess = excessGain (t);
        const auto p = smoothExcess (excess, smoothedExcessGain[c], character.gateExcessCoeff);
        const auto m = 0.03 * (2.0 * smoothStep (p / (1.0 + p)) - 1.0);
        const auto thresholdA = 0.05 - m;
        const auto thresholdB = 0.08 + m;
        const auto gateOpen = ! (gatedTargetDb[c] <= 0.0);

        if (gateOpen ? t <= juce::jmax (thresholdA - thresholdB / 2.0, 0.0)
                     : t < thresholdA + thresholdB)
        {
            t = 0.0;
            excess = 0.0;
        }

        gatedTargetDb[c] = t;
        v.target = t;

        smoothedExcessGain[c] = smoothExcess (excess, smoothedExcessGain[c], character.excessCoeff);
        v.excessRatio = smoothedExcessGain[c] / (1.0 + smoothedExcessGain[c]);
    }

    //==========================================================================
    // Mean-square window: its crest over the peak level. Silence in either channel
    // empties both windows.
    for (int c = 0; c < analysedChannels; ++c)
    {
        auto& v = ch[c];

        if (v.peakLevelDb < quietLevelDb)
            ++silenceCounter[c];
        else
            silenceCounter[c] = 0;

        if (silenceCounter[c] >= silenceResetSamples)
            clearMeanSquareWindows();

        const auto i = rmsWriteIndex[c];
        const auto x2 = v.x * v.x;
        rmsSum[c] += x2 - rmsHistory[c][i];
        rmsHistory[c][i] = x2;
        rmsWriteIndex[c] = i + 1 >= rmsWindowLength ? 0 : i + 1;
        rmsSum[c] = juce::jmax (rmsSum[c], 0.0);

        // The crest is 0 whenever the window level lies within 6 dB of the peak, as it
        // does for most samples. Deciding that on the linear levels, with a margin far
        // above the rounding of the logarithms, saves the logarithm.
        const auto windowMagnitude = std::sqrt (rmsSum[c] / (double) rmsWindowLength) + 1.0e-12;

        if (std::isfinite (windowMagnitude) && windowMagnitude >= v.peakMagnitude * sixDbBelowWithMargin)
            v.windowCrest = 0.0;
        else
            v.windowCrest = clamp01 ((v.peakLevelDb - 20.0 * std::log10 (windowMagnitude) - 6.0) / 18.0);
    }

    //==========================================================================
    // Gain-reduction follower: second order, with release hold and rate limits, its
    // speed set by how hard the limiter works.
    for (int c = 0; c < analysedChannels; ++c)
    {
        auto& v = ch[c];
        const auto t = v.target;
        const auto u = v.excessRatio;
        const auto uc = clamp01 (u);

        const auto activityTarget = t == 0.0 ? 0.0 : 1.0 - std::exp (-0.18 * t);
        limitingActivity[c] = onePole (activityTarget, limitingActivity[c], character.activityCoeff);
        const auto ac = clamp01 (limitingActivity[c]);

        const auto depth = clamp01 (character.wExcess * uc + character.wActivity * ac);
        const auto speed = clamp01 ((1.0 - depth) * character.wCalm + character.wCrest * v.windowCrest);
        const auto tauBase = 0.003 + 0.057 * (1.0 - speed);

        const auto P = followerGainReductionDb[c];
        const auto V = followerVelocity[c];
        auto H = releaseHoldSeconds[c];
        const auto releasing = P - 1.0e-9 > t;

        if (! releasing && t > P + 0.1)
            H = juce::jmax (H, 0.002 + 0.006 * limit (0.0, 6.0, t - P) / 6.0);

        if (H > 0.0)
            H = juce::jmax (H - dt, 0.0);

        const auto tau = releasing ? tauBase * (1.0 + 2.0 * (6.0 * u * u * u * u * u - 15.0 * u * u * u * u + 10.0 * u * u))
                                   : tauBase * driveTerms.attackTauScale;
        const auto w0 = 1.0 / tau;
        auto newV = V + (w0 * w0 * (t - P) - 2.0 * w0 * V) * dt;
        auto candidate = P + V * dt;

        if (std::abs (t - P) <= 1.0e-9)
            candidate = t;
        else if (t > P)
            candidate = juce::jmin (t, candidate);
        else if (t < P)
            candidate = juce::jmax (t, candidate);

        const auto up = (0.85 + 0.3 * v.windowCrest) * 14000.0 * dt;
        auto releaseRate = 0.45 + 0.55 * clamp01 (positivePart (P - t) / 1.5);

        if (releasing && H > 0.0)
            releaseRate *= 0.35;

        releaseRate *= 1.0 - 0.15 * clamp01 (uc * v.maxBassWeight);
        releaseRate = limit (0.15, 1.0, releaseRate);
        const auto down = releaseRate * 900.0 * dt;
        auto newP = limit (0.0, 120.0, P + juce::jlimit (-down, up, candidate - P));

        // Fast fall once the level has dropped well under the ceiling.
        if (releasing && v.overDb <= -3.0)
        {
            newP = juce::jmax (newP - (120.0 + 280.0 * clamp01 ((-v.overDb - 3.0) / 12.0)) * dt, 0.0);
            newV = juce::jmin (newV, 0.0);
        }

        followerGainReductionDb[c] = newP;
        followerVelocity[c] = limit (-600.0, 600.0, newV);
        releaseHoldSeconds[c] = H;
        v.follower = newP;
    }

    //==========================================================================
    // Stereo stage: link, boost, slew and the fast extra reduction.
    stereoLinkFollower = onePole (stereoLink, stereoLinkFollower, timeStep.linkCoeff);
    const auto linkFollower = clamp01 (stereoLinkFollower);

    const auto uAvg = clamp01 ((ch[0].excessRatio + ch[1].excessRatio) / 2.0);
    const auto followerMax = juce::jmax (ch[0].follower, ch[1].follower);
    const auto difference = clamp01 (std::abs (ch[0].follower - ch[1].follower) / (followerMax + 1.0e-9));
    // Unequal reduction loosens the link, the less the deeper both channels limit.
    const auto linkAmount = clamp01 (linkFollower * (1.0 - 0.35 * difference * (1.0 - uAvg)));

    const auto gatedMax = juce::jmax (ch[0].target, ch[1].target);
    double linkedFollowerDb[2], linkedGatedDb[2];

    for (int c = 0; c < 2; ++c)
    {
        linkedFollowerDb[c] = (1.0 - linkAmount) * ch[c].follower + linkAmount * followerMax;
        linkedGatedDb[c] = (1.0 - linkAmount) * ch[c].target + linkAmount * gatedMax;
    }

    // Detector level: the chain's mean square on the level grid, 0 at -30 dB, 1 at 0 dB.
    double detectorLevel;
    {
        auto v = std::isfinite (maxDetectorMeanSquare) && maxDetectorMeanSquare > 0.0 ? maxDetectorMeanSquare : 0.0;
        v += 1.0e-12;

        if (! std::isfinite (v) || v < 1.0e-12)
            v = 1.0e-12;

        // Under -30 dB the level is 0; with a margin far above the rounding of the
        // logarithm and the grid, that is decided without the logarithm.
        if (v <= 1.0e-3 * (1.0 - 1.0e-9))
        {
            detectorLevel = 0.0;
        }
        else
        {
            const auto position = clamp01 ((std::log10 (v) + 12.0) / 18.0) * (double) (levelGridSize - 1);
            auto i = (int) position; // never negative: truncation is the floor
            const auto f = position - (double) i;
            i = juce::jlimit (0, levelGridSize - 2, i);
            const auto levelLog = (1.0 - f) * levelGridDb[i] + f * levelGridDb[i + 1];
            detectorLevel = clamp01 ((10.0 * levelLog + 30.0) / 30.0);
        }
    }

    detectorLevelFollower = onePole (detectorLevel, detectorLevelFollower,
                                     detectorLevel > detectorLevelFollower ? timeStep.detectorRiseCoeff
                                                                           : timeStep.detectorFallCoeff);

    // Up to 15 % more reduction while the detector chain is busy and the limiter is
    // already working hard.
    const auto detectorBoost = limit (1.0, 1.15, 1.0 + 0.15 * smoothStep (detectorLevel));
    const auto mw = clamp01 ((clamp01 (detectorLevelFollower) - 0.2) / 0.6);
    averageGainReductionDb = onePole (juce::jmax (linkedFollowerDb[0], linkedFollowerDb[1]), averageGainReductionDb,
                                      timeStep.averageCoeff);
    const auto a = clamp01 ((averageGainReductionDb - 6.0) / 12.0);
    const auto depthWeight = 6.0 * a * a * a * a - 15.0 * a * a * a + 10.0 * a * a;
    const auto scale = limit (1.0, 1.15, 1.0 + (detectorBoost - 1.0) * smoothStep (mw) * depthWeight);

    double finalGainReductionDb[2];

    for (int c = 0; c < 2; ++c)
    {
        auto followTarget = limit (0.0, 120.0, linkedFollowerDb[c] * scale);

        if (followTarget < 0.03)
            followTarget = 0.0;

        const auto gateTarget = limit (0.0, 120.0, linkedGatedDb[c] * scale);

        const auto maxSlew = 600.0 * dt;
        slewedGainReductionDb[c] += juce::jlimit (-maxSlew, maxSlew, followTarget - slewedGainReductionDb[c]);

        // Fast extra reduction for what the slewed value does not yet cover.
        const auto base = slewedGainReductionDb[c];
        const auto target = juce::jmax (gateTarget, followTarget);
        const auto e = limit (0.0, 120.0, positivePart (target - base) * (0.25 + 0.75 * ch[c].releaseShape));
        const auto S = extraGainReductionDb[c];
        const auto extraTau = juce::jmax (e > S ? 0.0001 + 0.00025 * (1.0 - ch[c].releaseShape)
                                                : 0.003 + 0.01 * ch[c].bassWeight + 0.004 * (1.0 - ch[c].releaseShape),
                                          0.00001);
        const auto y = limitBetween (onePole (e, S, lookupExpDecay (dt / extraTau)), e, S);
        const auto extra = y < 0.0 ? 0.0 : juce::jmin (y, 120.0);
        extraGainReductionDb[c] = extra;

        finalGainReductionDb[c] = limit (0.0, 120.0, base + extra);
    }

    if (! std::isfinite (finalGainReductionDb[0]) || ! std::isfinite (finalGainReductionDb[1]))
        resetRequested = true;

    if (blockMinGainDb != nullptr)
    {
        const auto negatedReduction = -juce::jmax (finalGainReductionDb[0], finalGainReductionDb[1]);

        if (negatedReduction < *blockMinGainDb)
            *blockMinGainDb = negatedReduction;
    }

    //==========================================================================
    // Output stage, in single precision: look-ahead delay, gain, ceiling stage, clip.
    {
        const auto k = timeStep.outputGainCoeff;

        for (int c = 0; c < 2; ++c)
        {
            const auto reductionDb = finalGainReductionDb[c];
            const auto target = reductionDb == 0.0 ? 1.0f : (float) std::pow (10.0, -reductionDb / 20.0);
            smoothedGain[c] = target * (1.0f - k) + k * smoothedGain[c];
        }
    }

    const auto ceilingLinear = coreCeiling.linear;

    const auto delay = juce::jlimit (1, maxLookaheadSamples, lookaheadSamplesOversampled);
    const auto writeIndex = lookaheadWriteIndex;
    const auto readIndex = writeIndex - delay < 0 ? writeIndex - delay + lookaheadRingSize : writeIndex - delay;
    const auto d0 = lookaheadBuffer[0][readIndex];
    const auto d1 = lookaheadBuffer[1][readIndex];

    lookaheadBuffer[0][writeIndex] = numChannels >= 1 ? finiteOrZero (channels[0][sampleIndex]) : 0.0f;
    lookaheadBuffer[1][writeIndex] = numChannels >= 2 ? finiteOrZero (channels[1][sampleIndex]) : 0.0f;
    lookaheadWriteIndex = writeIndex + 1 >= lookaheadRingSize ? 0 : writeIndex + 1;

    if (numChannels < 1)
        return;

    const bool stereo = numChannels >= 2;
    auto y0 = smoothedGain[0] * finiteOrZero (d0);
    auto y1 = stereo ? smoothedGain[1] * finiteOrZero (d1) : 0.0f;

    if (ceilingLinear > 0.0f)
    {
        if (stereo && linkAmount >= 0.5)
        {
            const auto g = stepCeilingGain (ceilingGain[2], juce::jmax (std::abs (y0), std::abs (y1)), ceilingLinear,
                                            ceilingAttackCoeff, ceilingReleaseCoeff);
            y0 *= g;
            y1 *= g;
        }
        else
        {
            y0 *= stepCeilingGain (ceilingGain[0], std::abs (y0), ceilingLinear, ceilingAttackCoeff, ceilingReleaseCoeff);

            if (stereo)
                y1 *= stepCeilingGain (ceilingGain[1], std::abs (y1), ceilingLinear, ceilingAttackCoeff, ceilingReleaseCoeff);
        }

        softClipToCeiling (y0, ceilingLinear, softClipNormaliser);

        if (stereo)
            softClipToCeiling (y1, ceilingLinear, softClipNormaliser);
    }

    channels[0][sampleIndex] = finiteOrZero (y0);

    if (stereo)
        channels[1][sampleIndex] = finiteOrZero (y1);

    // Further channels follow the second channel's gain, undelayed.
    for (int j = 2; j < numChannels; ++j)
    {
        auto y = smoothedGain[1] * finiteOrZero (channels[j][sampleIndex]);

        if (ceilingLinear > 0.0f)
        {
            y *= stepCeilingGain (ceilingGain[1], std::abs (y), ceilingLinear, ceilingAttackCoeff, ceilingReleaseCoeff);
            softClipToCeiling (y, ceilingLinear, softClipNormaliser);
        }

        channels[j][sampleIndex] = finiteOrZero (y);
    }
}
