#include "engine/BrasquetProcessor.h"
#include "engine/SoftClip.h"

#include <cmath>

namespace
{
/** Peak levels below this count as silence (quiet count, window reset). */
constexpr double quietLevelDb = -90.0;

/** One step of a one-pole smoother with decay coefficient k. */
inline double onePole (double input, double previous, double k) noexcept
{
    return (1.0 - k) * input + k * previous;
}

/** Keeps a smoothed value between its old value and its input, which rounding alone
    could otherwise leave by a hair. */
inline double limitBetween (double value, double a, double b) noexcept
{
    return juce::jlimit (juce::jmin (a, b), juce::jmax (a, b), value);
}

/** max (v, 0), with a NaN counted as 0. */
inline double positivePart (double v) noexcept
{
    return v > 0.0 ? v : 0.0;
}

inline double clamp01 (double v) noexcept
{
    return juce::jlimit (0.0, 1.0, v);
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

    target = juce::jlimit (0.0f, 1.0f, target);

    const auto coeff = juce::jlimit (1.0e-6f, 0.999999f, gain > target ? attackCoeff : releaseCoeff);
    gain = (1.0f - coeff) * target + coeff * gain;
    return gain;
}

inline float finiteOrZero (float v) noexcept
{
    return std::isfinite (v) ? v : 0.0f;
}
} // namespace

void VeltrinBrasquetAudioProcessor::processLimiterSample (float* const* channels, int numChannels, int sampleIndex,
                                                          double dt, double drive, double ceilingDb,
                                                          double adaptiveBias, double stereoLink,
                                                          double* blockMinGainDb) noexcept
{
    const int analysedChannels = juce::jlimit (0, 2, numChannels);
    auto lookupDecay = [this, dt] (double tau) { return lookupExpDecay (dt / tau); };
    auto exactDecay = [dt] (double tau) { return std::exp (-dt / tau); };

    //==========================================================================
    // Values shared by both channels.
    const auto lowBandCoeff = lookupExpDecay (juce::MathConstants<double>::twoPi * 140.0 * dt);
    const auto bandEnvelopeCoeff = lookupDecay (0.0045);
    const auto detectorEnvelopeCoeff = lookupDecay (0.005);
    const auto detectorMeanSquareCoeff = lookupDecay (0.02);

    const auto driveNorm = clamp01 (drive / 20.0);
    const auto sqrtDriveNorm = std::sqrt (driveNorm);
    const auto dd = clamp01 ((driveNorm - 0.03) / 0.97);
    const auto driveCurve = clamp01 (0.92 * std::pow (dd, 0.55) + 0.08 * dd);
    const auto driveAmount = clamp01 (32.0 * driveCurve / 20.0);
    const auto driveLiftDb = 32.0 * driveCurve;
    const auto attackTauScale = 1.0 - 0.74 * std::pow (driveAmount, 1.25);

    const auto highBandDriveWeight = 0.18 * driveNorm;
    const auto bassTermScale = 3.4 + 6.2 * sqrtDriveNorm;
    const auto peakWeightBase = 1.0 - 0.7 * std::pow (driveNorm, 1.1);
    const auto peakWeightCrestScale = 0.35 * driveNorm;
    const auto crestTermScale = 0.4 + 3.8 * sqrtDriveNorm * (1.0 - 0.35 * driveNorm);
    const auto powerCoeff = lookupDecay (juce::jmax (0.030 - 0.018 * std::pow (driveNorm, 0.9), 0.001));

    const auto b = adaptiveBias;
    const auto tauExcess = 0.12 * (1.2 - 0.4 * b);
    const auto tauActivity = juce::jmax (0.09 * (1.2 - 0.4 * b), 1.0e-9);
    const auto wExcess = 0.8 - 0.2 * b;
    const auto wActivity = 0.2 + 0.2 * b;
    const auto wCalm = 0.55 - 0.35 * b;
    const auto wCrest = 0.45 + 0.35 * b;
    const auto gateExcessCoeff = exactDecay (tauExcess);
    const auto excessCoeff = lookupDecay (tauExcess);
    const auto activityCoeff = exactDecay (tauActivity);

    // 0.35 s of calls at the rate of this call.
    const auto quietLimit = std::ceil (juce::jmax (dt > 0.0 ? 1.0 / dt : 0.0, 1.0) * 0.35);

    double maxDetectorMeanSquare = 0.0;
    double maxBassWeight = 0.0;

    // Per-channel results handed from the channel loop to the stereo stage; a channel
    // that is not analysed keeps zeros.
    double followerDb[2] {}, gatedDb[2] {}, excessRatio[2] {}, releaseShape[2] {}, bassWeight[2] {};

    //==========================================================================
    // Detectors and gain computer, per analysed channel.
    for (int c = 0; c < analysedChannels; ++c)
    {
        const auto x = (double) channels[c][sampleIndex];
        const auto ax = std::abs (x);
        double transientAmount = 0.0;

        // Detector chain: high-passed rectified input through a gentle shelf. Skipped
        // under CPU overload, leaving its states frozen.
        if (cpuOverloadHoldBlocks <= 0)
        {
            const auto* hp = detectorHighPassCoeffs;
            const auto y = hp[0] * ax + detectorHighPassZ1[c];
            detectorHighPassZ1[c] = hp[1] * ax - hp[3] * y + detectorHighPassZ2[c];
            detectorHighPassZ2[c] = hp[2] * ax - hp[4] * y;

            const auto* sh = detectorShelfCoeffs;
            const auto y2 = sh[0] * y + detectorShelfState[c];
            detectorShelfState[c] = sh[1] * y - sh[2] * y2;

            detectorEnvelope[c] = onePole (y2, detectorEnvelope[c], detectorEnvelopeCoeff);
            transientAmount = juce::jmin (1.0, positivePart (ax - detectorEnvelope[c]) / (ax + 1.0e-12));
            detectorMeanSquare[c] = onePole (detectorEnvelope[c] * detectorEnvelope[c], detectorMeanSquare[c],
                                             detectorMeanSquareCoeff);

            if (detectorMeanSquare[c] > maxDetectorMeanSquare)
                maxDetectorMeanSquare = detectorMeanSquare[c];
        }

        // Band split at 140 Hz and the band envelopes.
        auto lp = onePole (x, lowBandState[c], lowBandCoeff);

        if (! std::isfinite (lp))
            lp = 0.0;

        lowBandState[c] = lp;
        const auto hi = x - lp;

        auto envelope = [bandEnvelopeCoeff] (double magnitude, double previous)
        {
            const auto e = onePole (magnitude, previous, bandEnvelopeCoeff);
            return std::isfinite (e) && e >= 0.0 ? e : 0.0;
        };

        lowBandEnvelope[c] = envelope (std::abs (lp), lowBandEnvelope[c]);
        highBandEnvelope[c] = envelope (std::abs (hi), highBandEnvelope[c]);

        const auto bassRatio = clamp01 (lowBandEnvelope[c] / (1.35 * highBandEnvelope[c] + lowBandEnvelope[c] + 1.0e-12));
        const auto w = clamp01 (0.85 * bassRatio + 0.15 * transientAmount);
        bassWeight[c] = w;
        maxBassWeight = juce::jmax (maxBassWeight, w);

        // A bass-heavy channel is measured more on its high band.
        const auto highBandMix = juce::jlimit (0.1, 0.9, 0.12 + 0.58 * w + highBandDriveWeight * w);
        const auto bassTermDb = std::pow (w, 1.25) * bassTermScale;

        const auto peakMagnitude = (1.0 - highBandMix) * ax + highBandMix * std::abs (hi);
        const auto peakLevelDb = 20.0 * std::log10 (peakMagnitude > 1.0e-12 ? peakMagnitude : 1.0e-12);

        auto power = x * x * (1.0 - highBandMix) + hi * hi * highBandMix;

        if (! (power >= 0.0))
            power = 0.0;

        powerFollower[c] = positivePart (limitBetween (onePole (power, powerFollower[c], powerCoeff),
                                                       powerFollower[c], power));
        const auto powerLevelDb = 10.0 * std::log10 (powerFollower[c] + 1.0e-12);

        // Level: a drive-dependent blend of power and peak, with crest and bass terms.
        const auto cw = clamp01 (1.0 - w);
        const auto peakWeight = juce::jlimit (0.1, 1.0, peakWeightBase + peakWeightCrestScale * std::pow (cw, 0.9));
        const auto combinedLevelDb = (1.0 - peakWeight) * powerLevelDb + peakWeight * peakLevelDb;

        const auto crestAmount = clamp01 (positivePart (peakLevelDb - powerLevelDb) / 14.0);
        const auto crestTermDb = crestTermScale * cw * crestAmount;
        releaseShape[c] = clamp01 ((0.8 * crestAmount + 0.2) * (0.7 * cw + 0.3));

        // Quiet count: 0.35 s below -90 dB puts this channel's analysis back at rest.
        if (peakLevelDb < quietLevelDb)
            ++detectorQuietCount[c];
        else
            detectorQuietCount[c] = (int) (detectorQuietCount[c] * 0.995);

        if ((double) detectorQuietCount[c] >= quietLimit)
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
            detectorQuietCount[c] = 0;
        }

        // Target: the level over the ceiling through a soft onset and a knee.
        const auto overDb = combinedLevelDb + driveLiftDb + crestTermDb - bassTermDb - ceilingDb;
        const auto z = 24.0 * overDb;
        const auto s = (z + std::log1p (std::exp (-std::abs (z)))) / 24.0;
        auto t = s < 0.0 ? 0.0 : juce::jmin (s, 120.0);

        if (t < 2.0)
            t = 2.0 * std::pow (t / 2.0, 1.35);

        // Hysteresis gate, its thresholds moved by a provisional smoothed excess.
        {
            const auto e = excessGain (t);
            const auto p = smoothExcess (e, smoothedExcessGain[c], gateExcessCoeff);
            const auto m = 0.03 * (2.0 * smoothStep (p / (1.0 + p)) - 1.0);
            const auto thresholdA = 0.05 - m;
            const auto thresholdB = 0.08 + m;
            const auto gateOpen = ! (gatedTargetDb[c] <= 0.0);

            if (gateOpen ? t <= juce::jmax (thresholdA - thresholdB / 2.0, 0.0)
                         : t < thresholdA + thresholdB)
                t = 0.0;

            gatedTargetDb[c] = t;
            gatedDb[c] = t;
        }

        smoothedExcessGain[c] = smoothExcess (excessGain (t), smoothedExcessGain[c], excessCoeff);
        const auto u = smoothedExcessGain[c] / (1.0 + smoothedExcessGain[c]);
        excessRatio[c] = u;
        const auto uc = clamp01 (u);

        // Mean-square window: its crest over the peak level. Silence in either channel
        // empties both windows.
        if (peakLevelDb < quietLevelDb)
            ++silenceCounter[c];
        else
            silenceCounter[c] = 0;

        if (silenceCounter[c] >= silenceResetSamples)
        {
            for (int k = 0; k < 2; ++k)
            {
                std::fill (rmsHistory[k], rmsHistory[k] + rmsHistorySize, 0.0);
                rmsSum[k] = 0.0;
                rmsWriteIndex[k] = 0;
                silenceCounter[k] = 0;
            }
        }

        {
            const auto i = rmsWriteIndex[c];
            const auto x2 = x * x;
            rmsSum[c] += x2 - rmsHistory[c][i];
            rmsHistory[c][i] = x2;
            rmsWriteIndex[c] = i + 1 >= rmsWindowLength ? 0 : i + 1;
            rmsSum[c] = juce::jmax (rmsSum[c], 0.0);
        }

        const auto windowLevelDb = 20.0 * std::log10 (std::sqrt (rmsSum[c] / (double) rmsWindowLength) + 1.0e-12);
        const auto windowCrest = clamp01 ((peakLevelDb - windowLevelDb - 6.0) / 18.0);

        // How hard the limiter works, and from it the follower's base time constant.
        limitingActivity[c] = onePole (1.0 - std::exp (-0.18 * t), limitingActivity[c], activityCoeff);
        const auto ac = clamp01 (limitingActivity[c]);

        const auto depth = clamp01 (wExcess * uc + wActivity * ac);
        const auto speed = clamp01 ((1.0 - depth) * wCalm + wCrest * windowCrest);
        const auto tauBase = 0.003 + 0.057 * (1.0 - speed);

        // Second-order gain-reduction follower with release hold and rate limits.
        const auto P = followerGainReductionDb[c];
        const auto V = followerVelocity[c];
        auto H = releaseHoldSeconds[c];
        const auto releasing = P - 1.0e-9 > t;

        if (! releasing && t > P + 0.1)
            H = juce::jmax (H, 0.002 + 0.006 * juce::jlimit (0.0, 6.0, t - P) / 6.0);

        if (H > 0.0)
            H = juce::jmax (H - dt, 0.0);

        const auto tau = releasing ? tauBase * (1.0 + 2.0 * (6.0 * u * u * u * u * u - 15.0 * u * u * u * u + 10.0 * u * u))
                                   : tauBase * attackTauScale;
        const auto w0 = 1.0 / tau;
        auto newV = V + (w0 * w0 * (t - P) - 2.0 * w0 * V) * dt;
        auto candidate = P + V * dt;

        if (std::abs (t - P) <= 1.0e-9)
            candidate = t;
        else if (t > P)
            candidate = juce::jmin (t, candidate);
        else if (t < P)
            candidate = juce::jmax (t, candidate);

        const auto up = (0.85 + 0.3 * windowCrest) * 14000.0 * dt;
        auto releaseRate = 0.45 + 0.55 * clamp01 (positivePart (P - t) / 1.5);

        if (releasing && H > 0.0)
            releaseRate *= 0.35;

        releaseRate *= 1.0 - 0.15 * clamp01 (uc * maxBassWeight);
        releaseRate = juce::jlimit (0.15, 1.0, releaseRate);
        const auto down = releaseRate * 900.0 * dt;
        auto newP = juce::jlimit (0.0, 120.0, P + juce::jlimit (-down, up, candidate - P));

        // Fast fall once the level has dropped well under the ceiling.
        if (releasing && overDb <= -3.0)
        {
            newP = juce::jmax (newP - (120.0 + 280.0 * clamp01 ((-overDb - 3.0) / 12.0)) * dt, 0.0);
            newV = juce::jmin (newV, 0.0);
        }

        followerGainReductionDb[c] = newP;
        followerVelocity[c] = juce::jlimit (-600.0, 600.0, newV);
        releaseHoldSeconds[c] = H;
        followerDb[c] = newP;
    }

    //==========================================================================
    // Stereo stage: link, boost, slew and the fast extra reduction.
    stereoLinkFollower = onePole (stereoLink, stereoLinkFollower, exactDecay (0.007));
    const auto linkFollower = clamp01 (stereoLinkFollower);

    const auto uAvg = clamp01 ((excessRatio[0] + excessRatio[1]) / 2.0);
    const auto followerMax = juce::jmax (followerDb[0], followerDb[1]);
    const auto difference = clamp01 (std::abs (followerDb[0] - followerDb[1]) / (followerMax + 1.0e-9));
    // Unequal reduction loosens the link, the less the deeper both channels limit.
    const auto linkAmount = clamp01 (linkFollower * (1.0 - 0.35 * difference * (1.0 - uAvg)));

    const auto gatedMax = juce::jmax (gatedDb[0], gatedDb[1]);
    double linkedFollowerDb[2], linkedGatedDb[2];

    for (int c = 0; c < 2; ++c)
    {
        linkedFollowerDb[c] = (1.0 - linkAmount) * followerDb[c] + linkAmount * followerMax;
        linkedGatedDb[c] = (1.0 - linkAmount) * gatedDb[c] + linkAmount * gatedMax;
    }

    // Detector level: the chain's mean square on the level grid, 0 at -30 dB, 1 at 0 dB.
    double detectorLevel;
    {
        auto v = std::isfinite (maxDetectorMeanSquare) && maxDetectorMeanSquare > 0.0 ? maxDetectorMeanSquare : 0.0;
        v += 1.0e-12;

        if (! std::isfinite (v) || v < 1.0e-12)
            v = 1.0e-12;

        const auto position = clamp01 ((std::log10 (v) + 12.0) / 18.0) * (double) (levelGridSize - 1);
        auto i = (int) std::floor (position);
        const auto f = position - (double) i;
        i = juce::jlimit (0, levelGridSize - 2, i);
        const auto levelLog = (1.0 - f) * levelGridDb[i] + f * levelGridDb[i + 1];
        detectorLevel = clamp01 ((10.0 * levelLog + 30.0) / 30.0);
    }

    detectorLevelFollower = onePole (detectorLevel, detectorLevelFollower,
                                     detectorLevel > detectorLevelFollower ? lookupDecay (0.03) : lookupDecay (0.12));

    // Up to 15 % more reduction while the detector chain is busy and the limiter is
    // already working hard.
    const auto detectorBoost = juce::jlimit (1.0, 1.15, 1.0 + 0.15 * smoothStep (detectorLevel));
    const auto mw = clamp01 ((clamp01 (detectorLevelFollower) - 0.2) / 0.6);
    averageGainReductionDb = onePole (juce::jmax (linkedFollowerDb[0], linkedFollowerDb[1]), averageGainReductionDb,
                                      lookupDecay (0.05));
    const auto a = clamp01 ((averageGainReductionDb - 6.0) / 12.0);
    const auto depthWeight = 6.0 * a * a * a * a - 15.0 * a * a * a + 10.0 * a * a;
    const auto scale = juce::jlimit (1.0, 1.15, 1.0 + (detectorBoost - 1.0) * smoothStep (mw) * depthWeight);

    double finalGainReductionDb[2];

    for (int c = 0; c < 2; ++c)
    {
        auto followTarget = juce::jlimit (0.0, 120.0, linkedFollowerDb[c] * scale);

        if (followTarget < 0.03)
            followTarget = 0.0;

        const auto gateTarget = juce::jlimit (0.0, 120.0, linkedGatedDb[c] * scale);

        const auto maxSlew = 600.0 * dt;
        slewedGainReductionDb[c] += juce::jlimit (-maxSlew, maxSlew, followTarget - slewedGainReductionDb[c]);

        // Fast extra reduction for what the slewed value does not yet cover.
        const auto base = slewedGainReductionDb[c];
        const auto target = juce::jmax (gateTarget, followTarget);
        const auto e = juce::jlimit (0.0, 120.0, positivePart (target - base) * (0.25 + 0.75 * releaseShape[c]));
        const auto S = extraGainReductionDb[c];
        const auto extraTau = juce::jmax (e > S ? 0.0001 + 0.00025 * (1.0 - releaseShape[c])
                                                : 0.003 + 0.01 * bassWeight[c] + 0.004 * (1.0 - releaseShape[c]),
                                          0.00001);
        const auto y = limitBetween (onePole (e, S, lookupDecay (extraTau)), e, S);
        const auto extra = y < 0.0 ? 0.0 : juce::jmin (y, 120.0);
        extraGainReductionDb[c] = extra;

        finalGainReductionDb[c] = juce::jlimit (0.0, 120.0, base + extra);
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
        const auto k = (float) std::exp (-dt / 0.005);

        for (int c = 0; c < 2; ++c)
            smoothedGain[c] = (float) std::pow (10.0, -finalGainReductionDb[c] / 20.0) * (1.0f - k) + k * smoothedGain[c];
    }

    auto ceilingLinear = (float) std::pow (10.0, ceilingDb / 20.0);

    if (! (std::isfinite (ceilingLinear) && ceilingLinear > 0.0f))
        ceilingLinear = 0.0f;

    const auto clipNormaliser = 1.0f / std::tanh (1.25f);

    const auto delay = juce::jlimit (1, maxLookaheadSamples, lookaheadSamplesOversampled);
    const auto writeIndex = lookaheadWriteIndex;
    const auto readIndex = writeIndex - delay < 0 ? writeIndex - delay + lookaheadRingSize : writeIndex - delay;
    auto d0 = lookaheadBuffer[0][readIndex];
    auto d1 = lookaheadBuffer[1][readIndex];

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

        softClipToCeiling (y0, ceilingLinear, clipNormaliser);

        if (stereo)
            softClipToCeiling (y1, ceilingLinear, clipNormaliser);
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
            softClipToCeiling (y, ceilingLinear, clipNormaliser);
        }

        channels[j][sampleIndex] = finiteOrZero (y);
    }
}
