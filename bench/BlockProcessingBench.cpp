#include <benchmark/benchmark.h>
#include <malloc.h>

#include "engine/BrasquetProcessor.h"
#include "tools/signals/TestSignals.h"

#include <memory>

// The whole processBlock at 48 kHz stereo, blocks of 512, as a host runs it. The
// "x_realtime" counter is seconds of audio processed per second of wall time on one
// core: the real-time factor.

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr int benchChannels = 2;

void setParameter (VeltrinBrasquetAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameterState->getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

std::unique_ptr<VeltrinBrasquetAudioProcessor> makeProcessor (int quality)
{
    auto p = std::make_unique<VeltrinBrasquetAudioProcessor>();
    setParameter (*p, "oversampling_min", (float) quality);
    setParameter (*p, "ceiling", -1.0f);
    p->setRateAndBufferSizeDetails (benchRate, benchBlock);
    p->prepareToPlay (benchRate, benchBlock);
    return p;
}

void runBlocks (benchmark::State& state, int quality, const juce::AudioBuffer<float>& source)
{
    auto p = makeProcessor (quality);
    juce::AudioBuffer<float> block (benchChannels, benchBlock);
    juce::MidiBuffer midi;
    const auto blocksInSource = source.getNumSamples() / benchBlock;
    int next = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < benchChannels; ++c)
            block.copyFrom (c, 0, source, c, next * benchBlock, benchBlock);

        p->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        next = (next + 1) % blocksInSource;
    }

    state.counters["x_realtime"] = benchmark::Counter ((double) benchBlock / benchRate,
                                                       benchmark::Counter::kIsIterationInvariantRate);
}

const juce::AudioBuffer<float>& music()
{
    static const auto signal = TestSignals::loudMusic (benchRate, (int) benchRate * 8);
    return signal;
}

void BM_ProcessBlockMusic (benchmark::State& state)
{
    runBlocks (state, (int) state.range (0), music());
}

void BM_ProcessBlockSilence (benchmark::State& state)
{
    juce::AudioBuffer<float> silence (benchChannels, benchBlock * 4);
    silence.clear();
    runBlocks (state, (int) state.range (0), silence);
}

/** Bytes in use on the heap, including large blocks that malloc maps on its own. */
double heapInUse()
{
    const auto info = mallinfo2();
    return (double) info.uordblks + (double) info.hblkhd;
}

/** Memory of one instance: the object itself, the heap its constructor takes (the
    parameter tree) and the heap prepareToPlay adds at 48 kHz / 512 (oversamplers,
    work buffer, bypass delay). Measured as the change of the heap in use while another
    instance lives, so that JUCE's one-time set-up is not counted. */
void BM_InstanceMemory (benchmark::State& state)
{
    const auto first = makeProcessor (3);

    for (auto _ : state)
    {
        const auto before = heapInUse();
        auto p = std::make_unique<VeltrinBrasquetAudioProcessor>();
        const auto constructed = heapInUse();
        setParameter (*p, "oversampling_min", 3.0f);
        p->setRateAndBufferSizeDetails (benchRate, benchBlock);
        p->prepareToPlay (benchRate, benchBlock);
        const auto prepared = heapInUse();

        const auto objectBytes = (double) sizeof (VeltrinBrasquetAudioProcessor);
        state.counters["object_KB"] = objectBytes / 1024.0;
        state.counters["constructor_heap_KB"] = (constructed - before - objectBytes) / 1024.0;
        state.counters["prepare_heap_KB"] = (prepared - constructed) / 1024.0;
        state.counters["object_and_prepare_KB"] = (objectBytes + prepared - constructed) / 1024.0;
        state.counters["total_KB"] = (prepared - before) / 1024.0;
    }
}
} // namespace

BENCHMARK (BM_ProcessBlockMusic)->ArgName ("quality")->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessBlockSilence)->ArgName ("quality")->Arg (3)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_InstanceMemory)->Iterations (1);
