#include "engine/BrasquetProcessor.h"

#include <cmath>
#include <limits>

namespace
{
/** ceil(seconds * rate) as a sample count of at least 1; a product too large for an
    int (or not a number) counts as below 1. */
int samplesForDuration (double seconds, double rate) noexcept
{
    const auto n = std::ceil (seconds * rate);

    if (! (n >= 1.0) || n > (double) std::numeric_limits<int>::max())
        return 1;

    return (int) n;
}
} // namespace

void VeltrinBrasquetAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto numChannels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());

    prepareDsp (sampleRate);

    for (int i = 0; i < expDecayTableSize; ++i)
        expDecayTable[i] = std::exp (-0.1 * (double) i / (double) (expDecayTableSize - 1));

    for (int i = 0; i < levelGridSize; ++i)
        levelGridDb[i] = ((double) i / (double) (levelGridSize - 1)) * 18.0 - 12.0;

    invalidateCoreTerms(); // the limiter core's cached coefficients are read from the table

    prepareOversamplers (numChannels, maximumExpectedSamplesPerBlock);
    prepareBypassDelay (numChannels);
    selectOversampling (truncateToIndex (parameterState->getRawParameterValue ("oversampling_min")->load()));

    // The next block that sees a play position only records it. A restore that the
    // audio thread has not applied yet is superseded by this preparation.
    restoredState.pending.store (false);
    transportKnown = false;
    lastTransportPlaying = false;
    publishTransportFlags();
}

void VeltrinBrasquetAudioProcessor::prepareDsp (double sampleRate)
{
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    inverseSampleRate = 1.0 / juce::jmax (currentSampleRate, 1.0);

    auto raw = [this] (const char* id) { return parameterState->getRawParameterValue (id)->load(); };

    smoothedDrive.reset (currentSampleRate, 0.02);
    smoothedDrive.setCurrentAndTargetValue (raw ("drive"));
    smoothedCeiling.reset (currentSampleRate, 0.02);
    smoothedCeiling.setCurrentAndTargetValue (raw ("ceiling"));
    smoothedAdaptiveBias.reset (currentSampleRate, 0.05);
    smoothedAdaptiveBias.setCurrentAndTargetValue (raw ("adaptive_bias"));
    smoothedStereoLink.reset (currentSampleRate, 0.05);
    smoothedStereoLink.setCurrentAndTargetValue (raw ("stereo_link"));

    stereoLinkFollower = 1.0;

    for (int c = 0; c < 2; ++c)
    {
        clearChannelAnalysis (c);
        slewedGainReductionDb[c] = 0.0;
        extraGainReductionDb[c] = 0.0;
        gatedTargetDb[c] = 0.0;
    }

    averageGainReductionDb = 0.0;
    detectorLevelFollower = 0.0;
    clearLookaheadRing();

    // The window lengths follow the rate as received: a rate that is not positive gives
    // windows of one sample until the next re-preparation recomputes them from the
    // stored 44100 Hz. The core only needs 1 <= length <= 9600.
    rmsWindowLength = juce::jlimit (1, rmsHistorySize, samplesForDuration (0.05, sampleRate));
    silenceResetSamples = samplesForDuration (0.1, sampleRate);

    clearMeanSquareWindows();

    smoothedGain[0] = smoothedGain[1] = 1.0f;
    ceilingGain[0] = ceilingGain[1] = ceilingGain[2] = 1.0f;
}

void VeltrinBrasquetAudioProcessor::reprepareForContextChange()
{
    prepareDsp (currentSampleRate);
    selectOversampling (truncateToIndex (parameterState->getRawParameterValue ("oversampling_min")->load()));
}

double VeltrinBrasquetAudioProcessor::lookupExpDecay (double x) const noexcept
{
    if (! std::isfinite (x) || x <= 0.0)
        return 1.0;

    if (x >= 0.1)
        return expDecayTable[expDecayTableSize - 1];

    const auto p = (x / 0.1) * (double) (expDecayTableSize - 1);
    auto i = (int) p; // p > 0 here: truncation is the floor, without a library call
    const auto f = p - (double) i;
    i = juce::jlimit (0, expDecayTableSize - 2, i);
    return (1.0 - f) * expDecayTable[i] + f * expDecayTable[i + 1];
}

void VeltrinBrasquetAudioProcessor::releaseResources()
{
    for (int c = 0; c < 2; ++c)
    {
        releaseHoldSeconds[c] = 0.0;
        powerFollower[c] = 0.0;
        lowBandState[c] = 0.0;
        lowBandEnvelope[c] = 0.0;
        highBandEnvelope[c] = 0.0;
    }

    averageGainReductionDb = 0.0;
    detectorLevelFollower = 0.0;
}
