#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/ParameterText.h"

//==============================================================================
/** The current values of the seven parameters, taken once per block on the audio
    thread. The trims are also given as linear gains. */
struct ParameterSnapshot
{
    float drive = 0.0f;
    float ceilingDb = 0.0f;
    float adaptiveBias = 0.0f;
    float stereoLink = 0.0f;
    int oversamplingIndex = 0;
    float inputTrimDb = 0.0f;
    float inputGain = 1.0f;
    float outputTrimDb = 0.0f;
    float outputGain = 1.0f;
};

/** A choice index from a raw parameter value, truncated toward zero; a value that is
    not a number gives -1 (which every user clamps to the first choice). */
inline int truncateToIndex (float value) noexcept
{
    if (! (value == value))
        return -1;

    return (int) juce::jlimit (-1000.0f, 1000.0f, value);
}

//==============================================================================
/** Brasquet: a stereo look-ahead peak limiter.

    One instance per plug-in instance the host makes. All working memory of the
    limiter is held in fixed-size members, so nothing on the audio thread allocates;
    the object is large and always lives on the heap.

    Member functions live in several files by concern:
      BrasquetProcessor.cpp       shell: identity, buses, programs, editor factory
      Parameters.cpp              parameter layout and snapshot
      SavedState.cpp              get/setStateInformation and the state hand-over
                                  (SavedStateReader.cpp: what a host's blob says, read
                                  by expat; also the number reader behind typed text)
      Preparation.cpp             prepareToPlay, prepareDsp, tables, releaseResources
      Oversampling.cpp            oversamplers, detector filter design, latency
      BlockProcessing.cpp         processBlock, bypass, quiet-path delay
      LimiterCore.cpp             processLimiterSample
      DspState.cpp                resetDspState, isDspStateAtRest, the clearing they share
*/
class VeltrinBrasquetAudioProcessor : public juce::AudioProcessor
{
public:
    VeltrinBrasquetAudioProcessor();
    ~VeltrinBrasquetAudioProcessor() override;

    //==========================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==========================================================================
    /** Whether the host transport was playing at the start of the latest processed
        block; false when the host gives no play head or no position. Written by the
        audio thread, safe to read from any thread (the editor's timer reads it). */
    bool isHostTransportPlaying() const noexcept { return hostTransportPlaying.load (std::memory_order_relaxed); }

private:
    friend struct BrasquetProcessorTestAccess;

    //==========================================================================
    // Parameters
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    ParameterSnapshot readParameterSnapshot() const;

    // Preparation
    void prepareDsp (double sampleRate);
    void reprepareForContextChange();
    double lookupExpDecay (double x) const noexcept;

    // Oversampling, detector filters and latency
    void prepareOversamplers (int numChannels, int maximumBlockSize);
    void selectOversampling (int index);

    // Block processing
    void processLookaheadDelaySample (float* const* channels, int numChannels, int sampleIndex) noexcept;

    // Limiter core
    void processLimiterSample (float* const* channels, int numChannels, int sampleIndex, double dt,
                               double drive, double ceilingDb, double adaptiveBias, double stereoLink,
                               double* blockMinGainDb) noexcept;

    // State reset and rest test
    void resetDspState() noexcept;
    bool isDspStateAtRest() const noexcept;

    // Clearing shared by preparation, reset and the core's own silence handling
    void clearChannelAnalysis (int channel) noexcept;
    void clearMeanSquareWindows() noexcept;
    void clearLookaheadRing() noexcept;

    //==========================================================================
    // Data members, in declaration order.
    static constexpr int expDecayTableSize = 8192;
    static constexpr int levelGridSize = 4096;
    static constexpr int lookaheadRingSize = 4096;
    static constexpr int maxLookaheadSamples = 4094;
    static constexpr int rmsHistorySize = 9600;

    double expDecayTable[expDecayTableSize] {};
    double levelGridDb[levelGridSize] {};

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoothedDrive;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoothedCeiling;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoothedAdaptiveBias;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoothedStereoLink;

    double currentSampleRate = 0.0;
    double inverseSampleRate = 0.0;
    bool transportKnown = false;
    bool lastTransportPlaying = false;
    bool lastNonRealtime = false;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversamplers[3];
    juce::dsp::Oversampling<float>* activeOversampler = nullptr;
    int oversamplerLatencies[3] { 0, 0, 0 };
    int lookaheadSamplesOversampled = 1;
    int lookaheadSamples = 0;
    int lookaheadWriteIndex = 0;
    float lookaheadBuffer[2][lookaheadRingSize] {};

public:
    /** Gain reduction of the last processed block in dB (0..120). Stored by the audio
        thread; the editor's timer exchanges it with 0. */
    std::atomic<float> gainReductionDb { 0.0f };

private:
    float smoothedGain[2] { 1.0f, 1.0f };
    float ceilingGain[3] { 1.0f, 1.0f, 1.0f };
    float ceilingAttackCoeff = 0.0f;
    float ceilingReleaseCoeff = 0.0f;
    float ceilingAttackMs = 0.2f;
    float ceilingReleaseMs = 50.0f;
    int detectorQuietCount[2] { 0, 0 };
    double stereoLinkFollower = 1.0;
    double slewedGainReductionDb[2] { 0.0, 0.0 };
    double extraGainReductionDb[2] { 0.0, 0.0 };
    double releaseHoldSeconds[2] { 0.0, 0.0 };
    double gatedTargetDb[2] { 0.0, 0.0 };
    int cpuOverloadHoldBlocks = 0;
    bool resetRequested = false;
    double followerGainReductionDb[2] { 0.0, 0.0 };
    double followerVelocity[2] { 0.0, 0.0 };
    double smoothedExcessGain[2] { 0.0, 0.0 };
    double powerFollower[2] { 0.0, 0.0 };
    double lowBandState[2] { 0.0, 0.0 };
    double lowBandEnvelope[2] { 0.0, 0.0 };
    double highBandEnvelope[2] { 0.0, 0.0 };
    double rmsHistory[2][rmsHistorySize] {};
    double rmsSum[2] { 0.0, 0.0 };
    int rmsWriteIndex[2] { 0, 0 };
    int rmsWindowLength = 1;
    int silenceCounter[2] { 0, 0 };
    int silenceResetSamples = 1;
    double limitingActivity[2] { 0.0, 0.0 };
    double detectorHighPassZ1[2] { 0.0, 0.0 };
    double detectorHighPassZ2[2] { 0.0, 0.0 };
    double detectorEnvelope[2] { 0.0, 0.0 };
    double detectorMeanSquare[2] { 0.0, 0.0 };
    double detectorHighPassCoeffs[5] { 0.0, 0.0, 0.0, 0.0, 0.0 };
    double detectorShelfCoeffs[3] { 1.0, 0.0, 0.0 };
    double detectorShelfState[2] { 0.0, 0.0 };
    double averageGainReductionDb = 0.0;
    double detectorLevelFollower = 0.0;
    juce::AudioBuffer<float> workBuffer;

public:
    /** The seven parameters (state type "PARAMS"); the editor attaches to it. */
    std::unique_ptr<juce::AudioProcessorValueTreeState> parameterState;

private:
    //==========================================================================
    // Members beyond the core design: they hand values between threads without
    // data races and hold what the audio thread must never allocate.

    /** Latest play state seen by the audio thread, for the editor's timer. */
    std::atomic<bool> hostTransportPlaying { false };

    // --- saved-state hand-over (host thread -> audio thread) ---
    // setStateInformation runs on a host thread while blocks may run. It leaves the
    // restored smoother values and transport flags here; the audio thread applies
    // them at the start of its next block (applyRestoredState). The flags that
    // getStateInformation saves are mirrored into atomics by whichever side last
    // changed them, so neither side ever touches the other's plain members.
    struct RestoredState
    {
        std::atomic<float> drive { 0.0f }, ceiling { 0.0f }, adaptiveBias { 0.0f }, stereoLink { 0.0f };
        std::atomic<bool> transportKnown { false }, lastTransportPlaying { false };
        std::atomic<bool> pending { false };
    };

    RestoredState restoredState;
    std::atomic<bool> savedTransportKnown { false };
    std::atomic<bool> savedLastTransportPlaying { false };

    void applyRestoredState() noexcept;
    void publishTransportFlags() noexcept;

    // --- block processing: bypass delay, load clock, quiet silence ---

    /** The clock that times each block for the load measurement. Tests replace it to
        drive the overload hold without depending on the machine's speed. */
    juce::int64 (*loadClockTicks)() noexcept = &juce::Time::getHighResolutionTicks;

    /** Recent input of every channel, so that the bypassed output keeps the reported
        delay. processBlock feeds it too, so that switching to bypass is seamless. Sized
        in prepareToPlay; a power of two long. */
    juce::AudioBuffer<float> bypassDelayBuffer;
    int bypassDelayWriteIndex = 0;

    /** Consecutive host-rate samples of exact digital silence that went the quiet way.
        Once it exceeds the memory of the oversampling filters and the look-ahead, every
        state on that way holds zeros, and a further silent block would come out as
        zeros: it is then passed without running the filters. */
    int silentInputSamples = 0;

    /** The channels handed to the core for one block: at most eight, the rest null. */
    struct CoreBlock
    {
        float* channels[8] {};
        int numChannels = 0;
        int numSamples = 0;
    };

    /** The four parameter values the core sees for one host-rate sample. */
    struct SmoothedParameters
    {
        double drive, ceilingDb, adaptiveBias, stereoLink;
    };

    /** Whether a block may take the quiet road, and whether it is digital silence going
        into oversampling filters that hold nothing but zeros. */
    struct QuietTest
    {
        bool quiet = false;
        bool filtersHoldOnlyZeros = false;
    };

    // The steps of one block, in the order processBlock takes them.
    void resetDspStateIfNotFinite() noexcept;
    void followTransportAndRenderMode() noexcept;
    void processBaseRateRoad (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    QuietTest testQuietBlock (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void processQuietRoad (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                           bool silenceIntoEmptyFilters) noexcept;
    void processOversampledRoad (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void updateLoadHold (juce::int64 startTicks, int numSamples) noexcept;

    SmoothedParameters nextSmoothedParameters() noexcept;
    void publishGainReduction (double blockMinGainDb) noexcept;

    CoreBlock upsampleIntoWorkBuffer (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void downsampleFromWorkBuffer (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    /** Sizes the bypass delay for the longest latency any quality can report at the
        prepared rate (called by prepareToPlay once the oversamplers exist). */
    void prepareBypassDelay (int numChannels);
    void writeBypassDelay (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    /** The host's play state for this block, or nothing without a play head or a
        position; also stores it for the editor (hostTransportPlaying). */
    juce::Optional<bool> readPlayState() noexcept;

    /** After the down-sampling, on both oversampled roads: the core's clip once more, at
        the host rate, with the ceiling of each host-rate sample replayed from a copy of
        its smoother. */
    void holdOversampledOutputUnderCeiling (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                                            juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ceilingRamp) noexcept;

    // --- limiter core: values that depend only on parameters and the time step ---
    // The core runs once per (oversampled) sample with parameters that mostly stand
    // still, so everything derived from them alone is kept here and recomputed only when
    // one of its inputs changes (compared exactly; a NaN key always recomputes).
    struct CoreTimeStepTerms
    {
        double dt = std::numeric_limits<double>::quiet_NaN();
        double lowBandCoeff = 0.0, bandEnvelopeCoeff = 0.0, detectorEnvelopeCoeff = 0.0, detectorMeanSquareCoeff = 0.0;
        double detectorRiseCoeff = 0.0, detectorFallCoeff = 0.0, averageCoeff = 0.0, linkCoeff = 0.0;
        double quietLimit = 0.0;
        float outputGainCoeff = 0.0f;
    };

    struct CoreDriveTerms
    {
        double drive = std::numeric_limits<double>::quiet_NaN(), dt = std::numeric_limits<double>::quiet_NaN();
        double driveNorm = 0.0, driveLiftDb = 0.0, attackTauScale = 0.0, highBandDriveWeight = 0.0, bassTermScale = 0.0;
        double peakWeightBase = 0.0, peakWeightCrestScale = 0.0, crestTermScale = 0.0, powerCoeff = 0.0;
    };

    struct CoreCharacterTerms
    {
        double bias = std::numeric_limits<double>::quiet_NaN(), dt = std::numeric_limits<double>::quiet_NaN();
        double gateExcessCoeff = 0.0, excessCoeff = 0.0, activityCoeff = 0.0;
        double wExcess = 0.0, wActivity = 0.0, wCalm = 0.0, wCrest = 0.0;
    };

    struct CoreCeilingTerms
    {
        double ceilingDb = std::numeric_limits<double>::quiet_NaN();
        float linear = 0.0f;
    };

    CoreTimeStepTerms coreTimeStep;
    CoreDriveTerms coreDrive;
    CoreCharacterTerms coreCharacter;
    CoreCeilingTerms coreCeiling;

    void updateCoreTerms (double dt, double drive, double ceilingDb, double adaptiveBias) noexcept;
    void invalidateCoreTerms() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltrinBrasquetAudioProcessor)
};
