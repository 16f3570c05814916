#pragma once

#include "support/ProcessorAccess.h"

#include <atomic>
#include <memory>

/** Helpers for tests that drive the processor block by block, as a host does. */
namespace ProcessorDriver
{
/** Sets a parameter by id to a value in its own units (dB, per cent, choice index). */
inline void setParameter (VeltrinBrasquetAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameterState->getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** A load clock that never moves: no block ever counts as overloaded, so results do not
    depend on the machine's speed or load. */
inline juce::int64 frozenLoadClock() noexcept { return 0; }

/** A processor on the heap (it is large), with the given channel count and quality,
    prepared for the rate and block size, its load clock frozen. */
inline std::unique_ptr<VeltrinBrasquetAudioProcessor> makePrepared (double rate, int blockSize, int quality,
                                                                    int numChannels = 2)
{
    auto p = std::make_unique<VeltrinBrasquetAudioProcessor>();
    BrasquetProcessorTestAccess::loadClockTicks (*p) = &frozenLoadClock;

    if (numChannels != 2)
    {
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono()
                                          : juce::AudioChannelSet::discreteChannels (numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        p->setBusesLayout (layout);
    }

    setParameter (*p, "oversampling_min", (float) quality);
    p->setRateAndBufferSizeDetails (rate, blockSize);
    p->prepareToPlay (rate, blockSize);
    return p;
}

/** A play head whose position the test sets; no position until it is set. */
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;

    juce::Optional<PositionInfo> getPosition() const override { return position; }

    void setPlaying (bool playing)
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        position = info;
    }
};

/** A load clock that moves by `step` ticks on every reading, so each block appears to
    take exactly `step` ticks to process. */
struct FakeLoadClock
{
    static inline std::atomic<juce::int64> now { 0 };
    static inline std::atomic<juce::int64> step { 0 };

    static juce::int64 read() noexcept { return now += step.load(); }

    /** Makes every block take this many seconds. */
    static void setBlockSeconds (double seconds)
    {
        step = (juce::int64) (seconds * (double) juce::Time::getHighResolutionTicksPerSecond());
    }
};

inline void processBlocks (VeltrinBrasquetAudioProcessor& p, juce::AudioBuffer<float>& buffer, int count = 1)
{
    juce::MidiBuffer midi;

    for (int i = 0; i < count; ++i)
        p.processBlock (buffer, midi);
}
} // namespace ProcessorDriver
