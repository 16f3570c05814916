#include <benchmark/benchmark.h>

#include "support/ProcessorAccess.h"
#include "tools/signals/TestSignals.h"

#include <algorithm>
#include <memory>

// Cost of the per-sample limiter core alone: a stereo stream at 48 kHz through the core
// at the base rate (factor 1) and at the "Max" rate (factor 8, eight core calls per host
// sample), with music-like material loud enough that the limiter works all the time.
// Reported per core call and as a real-time factor of the host stream (the oversampling
// filters are not included).
namespace
{
using Access = BrasquetProcessorTestAccess;

constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

void limiterCore (benchmark::State& state)
{
    const auto factorIndex = (int) state.range (0); // 0 = base rate, 3 = eight times
    const auto factor = 1 << factorIndex;
    const auto rate = hostRate * factor;
    const auto blockSize = hostBlock * factor;
    const auto dt = 1.0 / rate;

    auto processor = std::make_unique<VeltrinBrasquetAudioProcessor>();
    processor->prepareToPlay (hostRate, hostBlock);
    Access::selectOversampling (*processor, factorIndex);

    // Two seconds of material, about 6 dB hotter than full scale, limited to -1 dB with
    // some drive: the gain computer and the ceiling stage are busy throughout.
    const auto source = TestSignals::make (TestSignals::Kind::musicLike, rate, (int) (2.0 * rate), 2.0f);
    juce::AudioBuffer<float> block (2, blockSize);
    float* channels[2] { block.getWritePointer (0), block.getWritePointer (1) };

    constexpr double drive = 6.0, ceilingDb = -1.0, bias = 0.5, link = 1.0;
    int position = 0;
    double reductionSum = 0.0;
    std::int64_t blocks = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            std::copy_n (source.getReadPointer (c, position), blockSize, channels[c]);

        position = (position + blockSize + blockSize > source.getNumSamples()) ? 0 : position + blockSize;

        double blockMinGainDb = 0.0;

        for (int i = 0; i < blockSize; ++i)
            Access::processLimiterSample (*processor, channels, 2, i, dt, drive, ceilingDb, bias, link, &blockMinGainDb);

        benchmark::DoNotOptimize (block.getReadPointer (0));
        reductionSum -= blockMinGainDb;
        ++blocks;
    }

    const auto calls = (double) state.iterations() * blockSize;
    state.counters["time_per_call"] = benchmark::Counter (calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter (calls / rate, benchmark::Counter::kIsRate);
    state.counters["block_reduction_db"] = blocks > 0 ? reductionSum / (double) blocks : 0.0;
    state.SetLabel ("factor " + std::to_string (factor));
}
} // namespace

BENCHMARK (limiterCore)->Arg (0)->Arg (3)->Unit (benchmark::kMicrosecond);
