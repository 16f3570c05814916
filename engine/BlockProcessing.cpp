#include "engine/BrasquetProcessor.h"
#include "engine/SoftClip.h"

#include <cmath>

namespace
{
constexpr int maxCoreChannels = 8;
constexpr double quietPeakFloor = 1.0e-12;
constexpr double quietMarginDb = -0.05;
constexpr double maxPublishedGainReductionDb = 120.0;
constexpr double unityGainTolerance = 1.0e-9;
constexpr double overloadFraction = 0.85;
constexpr int overloadHoldBlocks = 64;

using LinearSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

/** Largest magnitude over the first numChannels channels. NaN samples are passed over;
    an infinite one gives infinity. */
float blockPeak (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    float peak = 0.0f;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* x = buffer.getReadPointer (c);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto a = std::abs (x[i]);

            if (a > peak)
                peak = a;
        }
    }

    return peak;
}

/** True when every sample of the first numChannels channels is exactly zero. */
bool isDigitalSilence (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* x = buffer.getReadPointer (c);

        for (int i = 0; i < numSamples; ++i)
            if (x[i] != 0.0f)
                return false;
    }

    return true;
}

/** Output channels that have no input channel carry nothing of their own: silence. */
void clearChannelsWithoutInput (juce::AudioBuffer<float>& buffer, int numInputs, int numOutputs, int numSamples) noexcept
{
    for (auto c = numInputs; c < juce::jmin (numOutputs, buffer.getNumChannels()); ++c)
        buffer.clear (c, 0, numSamples);
}

} // namespace

//==============================================================================
void VeltrinBrasquetAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    applyRestoredState();
    resetRequested = false;

    const auto numInputs = getTotalNumInputChannels();
    writeBypassDelay (buffer, juce::jmin (buffer.getNumChannels(), numInputs));

    resetDspStateIfNotFinite();
    followTransportAndRenderMode();

    const auto params = readParameterSnapshot();
    buffer.applyGain (params.inputGain);

    smoothedDrive.setTargetValue (params.drive);
    smoothedCeiling.setTargetValue (params.ceilingDb);
    smoothedAdaptiveBias.setTargetValue (params.adaptiveBias);
    smoothedStereoLink.setTargetValue (params.stereoLink);

    const auto startTicks = loadClockTicks();

    const auto numChannels = juce::jmin (buffer.getNumChannels(), numInputs);
    const auto numSamples = buffer.getNumSamples();

    if (numChannels < 1 || numSamples < 1)
        return;

    const auto fitsOversampler = activeOversampler != nullptr && workBuffer.getNumChannels() >= numChannels
                                 && workBuffer.getNumSamples() >= numSamples;

    if (! fitsOversampler)
        processBaseRateRoad (buffer, numChannels, numSamples);
    else if (const auto quiet = testQuietBlock (buffer, numChannels, numSamples); quiet.quiet)
        processQuietRoad (buffer, numChannels, numSamples, quiet.filtersHoldOnlyZeros);
    else
        processOversampledRoad (buffer, numChannels, numSamples);

    if (std::abs ((double) params.outputGain - 1.0) > unityGainTolerance)
        buffer.applyGain (params.outputGain);

    updateLoadHold (startTicks, numSamples);

    if (resetRequested)
    {
        buffer.clear();
        resetDspState();
        gainReductionDb.store (0.0f);
    }

    clearChannelsWithoutInput (buffer, numInputs, getTotalNumOutputChannels(), numSamples);
}

void VeltrinBrasquetAudioProcessor::resetDspStateIfNotFinite() noexcept
{
    // A running value that went infinite or NaN would poison every following sample.
    bool finite = true;

    for (int c = 0; c < 2; ++c)
        for (auto v : { followerGainReductionDb[c], followerVelocity[c], smoothedExcessGain[c], powerFollower[c],
                        extraGainReductionDb[c], lowBandState[c], lowBandEnvelope[c], highBandEnvelope[c] })
            finite = finite && std::isfinite (v);

    if (! finite)
        resetDspState();
}

void VeltrinBrasquetAudioProcessor::followTransportAndRenderMode() noexcept
{
    // A start or stop of the transport, and a switch between real-time and offline
    // rendering, re-prepare the DSP; these are the moments a new "Quality" takes effect.
    if (const auto playing = readPlayState())
    {
        if (! transportKnown)
        {
            transportKnown = true;
            lastTransportPlaying = *playing;
            publishTransportFlags();
        }
        else if (*playing != lastTransportPlaying)
        {
            lastTransportPlaying = *playing;
            publishTransportFlags();
            reprepareForContextChange();
        }
    }

    if (const auto offline = isNonRealtime(); offline != lastNonRealtime)
    {
        lastNonRealtime = offline;
        reprepareForContextChange();

        // A bounce starts with the full detector, whatever load real-time playback
        // left behind just before it.
        if (offline)
            cpuOverloadHoldBlocks = 0;
    }
}

VeltrinBrasquetAudioProcessor::SmoothedParameters VeltrinBrasquetAudioProcessor::nextSmoothedParameters() noexcept
{
    SmoothedParameters p;
    p.drive = smoothedDrive.getNextValue();
    p.ceilingDb = smoothedCeiling.getNextValue();
    p.adaptiveBias = juce::jlimit (0.0f, 1.0f, smoothedAdaptiveBias.getNextValue());
    p.stereoLink = juce::jlimit (0.0f, 1.0f, smoothedStereoLink.getNextValue());
    return p;
}

void VeltrinBrasquetAudioProcessor::publishGainReduction (double blockMinGainDb) noexcept
{
    gainReductionDb.store ((float) juce::jmin (maxPublishedGainReductionDb, juce::jmax (0.0, -blockMinGainDb)));
}

//==============================================================================
void VeltrinBrasquetAudioProcessor::processBaseRateRoad (juce::AudioBuffer<float>& buffer, int numChannels,
                                                         int numSamples) noexcept
{
    silentInputSamples = 0; // the core writes the ring that the quiet road shares

    CoreBlock core;
    core.numChannels = juce::jmin (numChannels, maxCoreChannels);
    core.numSamples = numSamples;

    for (int c = 0; c < core.numChannels; ++c)
        core.channels[c] = buffer.getWritePointer (c);

    double blockMinGainDb = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto p = nextSmoothedParameters();
        processLimiterSample (core.channels, core.numChannels, i, inverseSampleRate, p.drive, p.ceilingDb,
                              p.adaptiveBias, p.stereoLink, &blockMinGainDb);
    }

    publishGainReduction (blockMinGainDb);
}

VeltrinBrasquetAudioProcessor::QuietTest
VeltrinBrasquetAudioProcessor::testQuietBlock (const juce::AudioBuffer<float>& buffer, int numChannels,
                                               int numSamples) noexcept
{
    bool quiet = false, silent = false;

    if (isDspStateAtRest())
    {
        const auto peak = blockPeak (buffer, numChannels, numSamples);
        silent = peak == 0.0f && isDigitalSilence (buffer, numChannels, numSamples);
        const auto levelDb = 20.0 * std::log10 ((double) peak + quietPeakFloor);
        quiet = levelDb + (double) smoothedDrive.getTargetValue() - (double) smoothedCeiling.getTargetValue()
                <= quietMarginDb;
    }

    // Every filter of the oversampler is at most twice as long as its delay, so the
    // whole quiet road remembers less than twice the reported latency (plus rounding).
    const auto chainMemory = 2 * getLatencySamples() + 16;
    QuietTest result;
    result.quiet = quiet;
    result.filtersHoldOnlyZeros = quiet && silent && silentInputSamples >= chainMemory;
    silentInputSamples = quiet && silent ? juce::jmin (silentInputSamples + numSamples, chainMemory) : 0;
    return result;
}

void VeltrinBrasquetAudioProcessor::processQuietRoad (juce::AudioBuffer<float>& buffer, int numChannels,
                                                      int numSamples, bool silenceIntoEmptyFilters) noexcept
{
    const auto ceilingRamp = smoothedCeiling; // replayed for the clip after the down-sampling

    smoothedDrive.skip (numSamples);
    smoothedCeiling.skip (numSamples);
    smoothedAdaptiveBias.skip (numSamples);
    smoothedStereoLink.skip (numSamples);
    gainReductionDb.store (0.0f);

    // Silence into a chain that holds only zeros comes out of the filters as plain
    // zeros, also where it only reads as silence because denormals are flushed
    // (negative zeros, denormal samples): write those zeros without running them.
    if (silenceIntoEmptyFilters)
    {
        for (int c = 0; c < numChannels; ++c)
            buffer.clear (c, 0, numSamples);

        return;
    }

    const auto core = upsampleIntoWorkBuffer (buffer, numChannels, numSamples);

    for (int j = 0; j < core.numSamples; ++j)
        processLookaheadDelaySample (core.channels, core.numChannels, j);

    downsampleFromWorkBuffer (buffer, numChannels, numSamples);

    // Material that sits just under the ceiling (a finished master) comes here; the
    // filters' fractional delay and ringing turn its inter-sample peaks into sample
    // peaks over the ceiling, which the clip takes off as on the oversampled road.
    holdOversampledOutputUnderCeiling (buffer, core.numChannels, numSamples, ceilingRamp);
}

void VeltrinBrasquetAudioProcessor::processOversampledRoad (juce::AudioBuffer<float>& buffer, int numChannels,
                                                            int numSamples) noexcept
{
    const auto core = upsampleIntoWorkBuffer (buffer, numChannels, numSamples);
    const auto factor = juce::jmax (1, (int) activeOversampler->getOversamplingFactor());
    const auto dt = inverseSampleRate / (double) factor;
    const auto ceilingRamp = smoothedCeiling; // replayed for the clip after the down-sampling

    double blockMinGainDb = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto p = nextSmoothedParameters();

        for (int j = i * factor; j < (i + 1) * factor && j < core.numSamples; ++j)
            processLimiterSample (core.channels, core.numChannels, j, dt, p.drive, p.ceilingDb, p.adaptiveBias,
                                  p.stereoLink, &blockMinGainDb);
    }

    publishGainReduction (blockMinGainDb);
    downsampleFromWorkBuffer (buffer, numChannels, numSamples);
    holdOversampledOutputUnderCeiling (buffer, core.numChannels, numSamples, ceilingRamp);
}

void VeltrinBrasquetAudioProcessor::updateLoadHold (juce::int64 startTicks, int numSamples) noexcept
{
    // A block that took most of its own duration to process makes the core lighter for
    // a while. An offline render has no deadline, so its blocks never count as late.
    if (currentSampleRate > 0.0)
    {
        const auto elapsed = juce::Time::highResolutionTicksToSeconds (loadClockTicks() - startTicks);
        const auto duration = (double) numSamples / currentSampleRate;

        if (! lastNonRealtime && duration > 0.0 && elapsed > overloadFraction * duration)
            cpuOverloadHoldBlocks = juce::jmax (cpuOverloadHoldBlocks, overloadHoldBlocks);
    }

    if (cpuOverloadHoldBlocks > 0)
        --cpuOverloadHoldBlocks;
}

void VeltrinBrasquetAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // The editor's view of the transport follows the host while bypassed too.
    readPlayState();

    const auto numInputs = getTotalNumInputChannels();
    const auto numChannels = juce::jmin (buffer.getNumChannels(), numInputs);
    const auto numSamples = buffer.getNumSamples();
    const auto delayed = juce::jmin (numChannels, bypassDelayBuffer.getNumChannels());
    const auto length = bypassDelayBuffer.getNumSamples();

    // The input comes out delayed by the reported latency, so that the host's delay
    // compensation keeps bypassed and processed audio in time.
    if (delayed > 0 && length > 0)
    {
        const auto mask = length - 1;
        const auto latency = juce::jlimit (0, mask, getLatencySamples());

        for (int c = 0; c < delayed; ++c)
        {
            auto* x = buffer.getWritePointer (c);
            auto* ring = bypassDelayBuffer.getWritePointer (c);

            for (int i = 0; i < numSamples; ++i)
            {
                const auto w = (bypassDelayWriteIndex + i) & mask;
                ring[w] = x[i];
                x[i] = ring[(w - latency) & mask];
            }
        }

        bypassDelayWriteIndex = (bypassDelayWriteIndex + numSamples) & mask;
    }

    clearChannelsWithoutInput (buffer, numInputs, getTotalNumOutputChannels(), numSamples);
}

//==============================================================================
void VeltrinBrasquetAudioProcessor::processLookaheadDelaySample (float* const* channels, int numChannels,
                                                                 int sampleIndex) noexcept
{
    const auto delay = juce::jlimit (1, maxLookaheadSamples, lookaheadSamplesOversampled);
    const auto w = lookaheadWriteIndex;
    auto r = w - delay;

    if (r < 0)
        r += lookaheadRingSize;

    const auto d0 = lookaheadBuffer[0][r];
    const auto d1 = lookaheadBuffer[1][r];

    lookaheadBuffer[0][w] = numChannels >= 1 ? finiteOrZero (channels[0][sampleIndex]) : 0.0f;
    lookaheadBuffer[1][w] = numChannels >= 2 ? finiteOrZero (channels[1][sampleIndex]) : 0.0f;
    lookaheadWriteIndex = w + 1 == lookaheadRingSize ? 0 : w + 1;

    if (numChannels >= 1)
        channels[0][sampleIndex] = finiteOrZero (d0);

    if (numChannels >= 2)
        channels[1][sampleIndex] = finiteOrZero (d1);
}

VeltrinBrasquetAudioProcessor::CoreBlock
VeltrinBrasquetAudioProcessor::upsampleIntoWorkBuffer (const juce::AudioBuffer<float>& buffer, int numChannels,
                                                       int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        workBuffer.copyFrom (c, 0, buffer, c, 0, numSamples);

    const juce::dsp::AudioBlock<const float> hostRate (workBuffer.getArrayOfReadPointers(),
                                                       (size_t) workBuffer.getNumChannels(), 0, (size_t) numSamples);
    auto oversampled = activeOversampler->processSamplesUp (hostRate);

    CoreBlock core;
    core.numChannels = juce::jmin (numChannels, (int) oversampled.getNumChannels(), maxCoreChannels);
    core.numSamples = (int) oversampled.getNumSamples();

    for (int c = 0; c < core.numChannels; ++c)
        core.channels[c] = oversampled.getChannelPointer ((size_t) c);

    return core;
}

void VeltrinBrasquetAudioProcessor::downsampleFromWorkBuffer (juce::AudioBuffer<float>& buffer, int numChannels,
                                                              int numSamples) noexcept
{
    juce::dsp::AudioBlock<float> hostRate (workBuffer.getArrayOfWritePointers(), (size_t) workBuffer.getNumChannels(),
                                           0, (size_t) numSamples);
    activeOversampler->processSamplesDown (hostRate);

    for (int c = 0; c < numChannels; ++c)
        buffer.copyFrom (c, 0, workBuffer, c, 0, numSamples);
}

juce::Optional<bool> VeltrinBrasquetAudioProcessor::readPlayState() noexcept
{
    juce::Optional<bool> playing;

    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            playing = position->getIsPlaying();

    hostTransportPlaying.store (playing.orFallback (false), std::memory_order_relaxed);
    return playing;
}

void VeltrinBrasquetAudioProcessor::holdOversampledOutputUnderCeiling (juce::AudioBuffer<float>& buffer,
                                                                       int numChannels, int numSamples,
                                                                       LinearSmoother ceilingRamp) noexcept
{
    // The core holds every oversampled sample under the ceiling, but the down-sampling
    // filter rings past it on loud, bass-heavy material, and on the quiet road the
    // filters alone lift a master's inter-sample peaks over it. The same clip as the
    // core's, with the ceiling in force for each host-rate sample, takes the overshoot
    // off; samples within the ceiling pass unchanged.
    auto ceilingDb = ceilingRamp.getCurrentValue();
    auto ceilingLinear = ceilingDbToLinear (ceilingDb);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto next = ceilingRamp.getNextValue();

        if (next != ceilingDb)
        {
            ceilingDb = next;
            ceilingLinear = ceilingDbToLinear (ceilingDb);
        }

        for (int c = 0; c < numChannels; ++c)
            softClipToCeiling (buffer.getWritePointer (c)[i], ceilingLinear, softClipNormaliser);
    }
}

//==============================================================================
void VeltrinBrasquetAudioProcessor::prepareBypassDelay (int numChannels)
{
    // Room for the largest latency any quality can report at this rate: the look-ahead
    // is at most a millisecond (plus rounding) and the slowest oversampler adds its own.
    const auto longestLookahead = juce::jmin (maxLookaheadSamples, (int) std::ceil (currentSampleRate * 0.001) + 2);
    const auto longestOversampler = juce::jmax (oversamplerLatencies[0], oversamplerLatencies[1], oversamplerLatencies[2]);
    const auto length = juce::nextPowerOfTwo (longestLookahead + longestOversampler + 1);

    bypassDelayBuffer.setSize (juce::jmax (1, numChannels), length);
    bypassDelayBuffer.clear();
    bypassDelayWriteIndex = 0;
}

void VeltrinBrasquetAudioProcessor::writeBypassDelay (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    const auto delayed = juce::jmin (numChannels, bypassDelayBuffer.getNumChannels());
    const auto length = bypassDelayBuffer.getNumSamples();
    const auto numSamples = buffer.getNumSamples();

    if (delayed < 1 || length < 1 || numSamples < 1)
        return;

    // Only the newest `length` samples can ever be read back.
    const auto count = juce::jmin (numSamples, length);
    const auto first = numSamples - count;
    const auto start = (bypassDelayWriteIndex + first) & (length - 1);
    const auto headLength = juce::jmin (count, length - start);

    for (int c = 0; c < delayed; ++c)
    {
        bypassDelayBuffer.copyFrom (c, start, buffer, c, first, headLength);

        if (count > headLength)
            bypassDelayBuffer.copyFrom (c, 0, buffer, c, first + headLength, count - headLength);
    }

    bypassDelayWriteIndex = (bypassDelayWriteIndex + numSamples) & (length - 1);
}
