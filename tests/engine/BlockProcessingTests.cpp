/*
 * Tests of the processor's block processing, on processors prepared by the driver helpers at 48
 * kHz with a quality index from 0 to 3 and inspected through the test access class. They cover
 * early exits, transport and offline changes that re-prepare, and the CPU-overload hold. They also
 * cover the look-ahead ring, bypass, the absence of allocations, and the silent and quiet
 * shortcuts, which must match the full path. The rest handle channel counts, output trim and bad
 * input. Fake load clocks and play heads stand in for the host's timing and transport, so each
 * case is set block by block.
 */
#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "engine/SoftClip.h"
#include "support/ProcessorDriver.h"
#include "tools/signals/TestSignals.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

using Access = BrasquetProcessorTestAccess;
using namespace ProcessorDriver;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// Indexed by the quality number passed to makePrepared; used only in failure messages.
const char* const qualities[] = { "Standard", "High", "Ultra", "Max" };

/** Re-preparation rewrites the ceiling-stage coefficients; a block never does. A marker
    there shows whether a block re-prepared. */
void markPrepared (VeltrinBrasquetAudioProcessor& p) { Access::ceilingReleaseCoeff (p) = 0.5f; }
// markPrepared must run before the block under test. Any value other than the marker afterwards
// counts as a re-preparation.
bool wasReprepared (const VeltrinBrasquetAudioProcessor& p) { return Access::ceilingReleaseCoeff (p) != 0.5f; }

juce::AudioBuffer<float> silence (int channels = 2, int samples = blockSize)
{
    juce::AudioBuffer<float> b (channels, samples);
    // AudioBuffer's constructor leaves the samples uninitialised, so the buffer is cleared before
    // use.
    b.clear();
    return b;
}

/** A sample's bit pattern: tells a negative zero or a denormal from a plain zero. */
std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    // Copying the bytes reads the representation without breaking aliasing rules. 0.0f gives 0,
    // -0.0f gives 0x80000000 and the smallest denormal gives 1, although all three compare equal
    // with ==.
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}
} // namespace

//==============================================================================
TEST (BlockProcessing, BufferWithoutChannelsOrSamplesEndsEarly)
{
    auto p = makePrepared (rate, blockSize, 2);
    // Every block would seem to take a full second, far above the roughly 10.7 ms that 512 samples
    // last at 48 kHz. The unchanged hold below shows the early exit skips the measurement.
    FakeLoadClock::setBlockSeconds (1.0); // would count as overloaded if measured
    Access::loadClockTicks (*p) = &FakeLoadClock::read;

    // One buffer has no channels, the other no samples. Each must return before any state is
    // touched.
    for (auto [channels, samples] : { std::pair { 0, blockSize }, std::pair { 2, 0 } })
    {
        // Sentinel values that only an early return leaves in place: the gain reduction, the hold
        // count and the ring's write index.
        p->gainReductionDb = 7.0f;
        Access::cpuOverloadHoldBlocks (*p) = 10;
        const auto writeIndex = Access::lookaheadWriteIndex (*p);

        juce::AudioBuffer<float> b (channels, samples);
        processBlocks (*p, b);

        EXPECT_EQ (p->gainReductionDb.load(), 7.0f) << channels << " x " << samples;
        EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 10);
        EXPECT_EQ (Access::lookaheadWriteIndex (*p), writeIndex);
    }
}

TEST (BlockProcessing, TransportStartAndStopReprepareOnceEach)
{
    auto p = makePrepared (rate, blockSize, 0);
    FakePlayHead head;
    p->setPlayHead (&head);
    auto b = silence();

    // No play head position: nothing recorded, the editor sees a stopped transport.
    markPrepared (*p);
    // Without a position, the processor records no transport state and reports it as stopped.
    processBlocks (*p, b);
    EXPECT_FALSE (Access::transportKnown (*p));
    EXPECT_FALSE (p->isHostTransportPlaying());
    EXPECT_FALSE (wasReprepared (*p));

    // The first position only records the play state.
    head.setPlaying (true);
    processBlocks (*p, b);
    EXPECT_TRUE (Access::transportKnown (*p));
    EXPECT_TRUE (Access::lastTransportPlaying (*p));
    EXPECT_TRUE (Access::savedTransportKnown (*p).load());
    EXPECT_TRUE (Access::savedLastTransportPlaying (*p).load());
    EXPECT_TRUE (p->isHostTransportPlaying());
    EXPECT_FALSE (wasReprepared (*p));

    processBlocks (*p, b);
    EXPECT_FALSE (wasReprepared (*p));

    // "Quality" chosen while playing takes effect when the transport stops.
    setParameter (*p, "oversampling_min", 2.0f);
    processBlocks (*p, b);
    EXPECT_FALSE (wasReprepared (*p));
    // The reported latency stays at 48 until the stop re-prepares, and then becomes 48 + 59 = 107.
    EXPECT_EQ (p->getLatencySamples(), 48);

    head.setPlaying (false);
    processBlocks (*p, b);
    EXPECT_TRUE (wasReprepared (*p));
    EXPECT_FALSE (Access::lastTransportPlaying (*p));
    EXPECT_FALSE (Access::savedLastTransportPlaying (*p).load());
    EXPECT_FALSE (p->isHostTransportPlaying());
    EXPECT_EQ (p->getLatencySamples(), 48 + 59);

    // Losing the play head changes nothing but the editor's view.
    head.setPlaying (true);
    processBlocks (*p, b);
    EXPECT_TRUE (p->isHostTransportPlaying());
    // Detaching the play head keeps the last recorded play state true and causes no
    // re-preparation. Only the value the editor reads falls to stopped.
    p->setPlayHead (nullptr);
    markPrepared (*p);
    processBlocks (*p, b);
    EXPECT_FALSE (wasReprepared (*p));
    EXPECT_TRUE (Access::lastTransportPlaying (*p));
    EXPECT_FALSE (p->isHostTransportPlaying());
}

TEST (BlockProcessing, TransportAndOfflineChangesAreEachFollowedInTheSameBlock)
{
    auto p = makePrepared (rate, blockSize, 0);
    FakePlayHead head;
    p->setPlayHead (&head);
    auto b = silence();

    head.setPlaying (false);
    processBlocks (*p, b);

    // Both change in one block: both are recorded there, so the next block is calm.
    head.setPlaying (true);
    p->setNonRealtime (true);
    markPrepared (*p);
    processBlocks (*p, b);
    EXPECT_TRUE (wasReprepared (*p));
    EXPECT_TRUE (Access::lastTransportPlaying (*p));
    EXPECT_TRUE (Access::lastNonRealtime (*p));

    markPrepared (*p);
    processBlocks (*p, b);
    EXPECT_FALSE (wasReprepared (*p));

    // The offline flag alone, in either direction.
    p->setNonRealtime (false);
    processBlocks (*p, b);
    EXPECT_TRUE (wasReprepared (*p));
    EXPECT_FALSE (Access::lastNonRealtime (*p));
    // The play head is a local declared after the processor, so it is destroyed first. Detaching
    // it leaves the processor with no pointer to it.
    p->setPlayHead (nullptr);
}

TEST (BlockProcessing, AnOverloadedBlockHoldsTheLighterDetectorFor63Blocks)
{
    auto p = makePrepared (rate, blockSize, 0);
    Access::loadClockTicks (*p) = &FakeLoadClock::read;
    auto b = silence();
    // One block lasts 512 / 48000 ≈ 10.67 ms. The cases below put the overload threshold between
    // 0.84 and 0.86 of that time.
    const auto blockSeconds = blockSize / rate;

    FakeLoadClock::setBlockSeconds (0.84 * blockSeconds);
    processBlocks (*p, b);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 0);

    FakeLoadClock::setBlockSeconds (0.86 * blockSeconds);
    processBlocks (*p, b);
    // An overloaded block sets the hold to 63. Each later block that is not overloaded lowers it
    // by one, so ten light blocks leave 53.
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 63);

    FakeLoadClock::setBlockSeconds (0.1 * blockSeconds);
    processBlocks (*p, b, 10);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 53);

    // Another overloaded block restarts the count.
    FakeLoadClock::setBlockSeconds (2.0 * blockSeconds);
    processBlocks (*p, b);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 63);

    FakeLoadClock::setBlockSeconds (0.0);
    // 62 calm blocks bring 63 down to 1 and the next to 0. From then on it stays at 0 rather than
    // going below.
    processBlocks (*p, b, 62);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 1);
    processBlocks (*p, b);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 0);
    processBlocks (*p, b);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 0);
}

TEST (BlockProcessing, OfflineRenderingNeverCountsAsOverloaded)
{
    auto p = makePrepared (rate, blockSize, 3);
    Access::loadClockTicks (*p) = &FakeLoadClock::read;
    auto b = silence();

    p->setNonRealtime (true);
    // Ten seconds per block would overload any real-time block, but offline blocks are not
    // measured.
    FakeLoadClock::setBlockSeconds (10.0);
    processBlocks (*p, b, 3);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 0);

    // A hold that is there while offline still runs down.
    Access::cpuOverloadHoldBlocks (*p) = 5;
    processBlocks (*p, b, 2);
    // Two offline blocks lower the hold from 5 to 3, one per block, as in real time.
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 3);
}

TEST (BlockProcessing, ABounceStartsWithoutTheHoldThatPlaybackLeft)
{
    auto p = makePrepared (rate, blockSize, 2);
    Access::loadClockTicks (*p) = &FakeLoadClock::read;
    auto b = silence();

    // Real-time playback on a loaded machine raises the hold.
    FakeLoadClock::setBlockSeconds (1.0);
    processBlocks (*p, b);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 63);

    // The bounce's first block re-prepares and runs with the full detector.
    p->setNonRealtime (true);
    // The switch to offline re-prepares, and that clears the hold of 63 to 0.
    processBlocks (*p, b);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 0);

    // Back in real time the hold works as before, and leaving offline clears nothing.
    p->setNonRealtime (false);
    // The first real-time block is again measured at one second, so the hold returns to 63. A calm
    // block then lowers it to 62.
    processBlocks (*p, b);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 63);
    FakeLoadClock::setBlockSeconds (0.0);
    processBlocks (*p, b);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 62);
}

//==============================================================================
TEST (BlockProcessing, LookaheadDelayStepDelaysTheFirstTwoChannelsOnly)
{
    auto p = makePrepared (rate, blockSize, 0);
    // With a delay of three, a[0] leaves at index 3 and b[1] at index 4, each read three calls
    // after it was written.
    Access::lookaheadSamplesOversampled (*p) = 3;

    float a[8] {}, b[8] {}, c[8] {};
    a[0] = 1.0f;
    b[1] = 2.0f;
    b[2] = std::numeric_limits<float>::quiet_NaN();
    c[0] = 5.0f;
    float* channels[8] { a, b, c };

    // Each call writes sample i of the first two channels into the ring and replaces it with the
    // entry written three calls earlier. It then advances the write index by one, so eight calls
    // leave it at 8.
    for (int i = 0; i < 8; ++i)
        Access::processLookaheadDelaySample (*p, channels, 3, i);

    const float expectedA[8] { 0, 0, 0, 1, 0, 0, 0, 0 };
    const float expectedB[8] { 0, 0, 0, 0, 2, 0, 0, 0 }; // the NaN entered the ring as 0

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (a[i], expectedA[i]) << i;
        EXPECT_EQ (b[i], expectedB[i]) << i;
    }

    EXPECT_EQ (c[0], 5.0f); // the third channel is not touched
    EXPECT_EQ (Access::lookaheadWriteIndex (*p), 8);

    // Mono: the second ring row receives zeros.
    Access::lookaheadBuffer (*p)[1][8] = 9.0f;
    // With one channel, row 1 is still written, with 0, so the stale 9 at write position 8 is
    // overwritten.
    Access::processLookaheadDelaySample (*p, channels, 1, 0);
    EXPECT_EQ (Access::lookaheadBuffer (*p)[1][8], 0.0f);
}

TEST (BlockProcessing, LookaheadRingWrapsAndClampsItsDelay)
{
    auto p = makePrepared (rate, blockSize, 0);
    float x[1] { 0.0f };
    float* channels[8] { x };

    // Writing at 4095 wraps the index to 0, so each ring row holds 4096 entries.
    Access::lookaheadWriteIndex (*p) = 4095;
    Access::lookaheadSamplesOversampled (*p) = 0; // acts as 1
    // A delay of 0 is raised to 1, so the read at write index 4095 takes entry 4094.
    Access::lookaheadBuffer (*p)[0][4094] = 3.0f;
    Access::processLookaheadDelaySample (*p, channels, 1, 0);
    EXPECT_EQ (x[0], 3.0f);
    EXPECT_EQ (Access::lookaheadWriteIndex (*p), 0);

    // 5000 is clamped to 4094. From write index 0 the read position is (0 − 4094) mod 4096 = 2.
    Access::lookaheadSamplesOversampled (*p) = 5000; // acts as 4094
    Access::lookaheadBuffer (*p)[0][2] = 4.0f;
    Access::processLookaheadDelaySample (*p, channels, 1, 0);
    EXPECT_EQ (x[0], 4.0f);
}

//==============================================================================
TEST (BlockProcessing, BypassDelaysTheInputByTheReportedLatencyAndMovesNothingElse)
{
    // Every quality is tried, since the reported latency that bypass has to match depends on it.
    for (int quality = 0; quality < 4; ++quality)
    {
        auto p = makePrepared (rate, blockSize, quality);
        const auto latency = p->getLatencySamples();
        p->gainReductionDb = 3.0f;
        const auto writeIndex = Access::lookaheadWriteIndex (*p);

        // An impulse late in the first block comes out in the next one.
        auto b = silence();
        b.setSample (0, 500, 1.0f);
        b.setSample (1, 500, -0.5f);
        juce::MidiBuffer midi;
        p->processBlockBypassed (b, midi);
        // The impulse at 500 appears in the first block only if 500 + latency is under 512.
        EXPECT_EQ (b.getMagnitude (0, blockSize), latency + 500 < blockSize ? 1.0f : 0.0f);

        b.clear();
        p->processBlockBypassed (b, midi);
        // Where the impulse lands in the second block; a latency of 48 gives 500 + 48 − 512 = 36.
        const auto at = 500 + latency - blockSize;
        ASSERT_GE (at, 0);
        EXPECT_EQ (b.getSample (0, at), 1.0f) << "quality " << quality;
        EXPECT_EQ (b.getSample (1, at), -0.5f);
        EXPECT_EQ (b.getMagnitude (0, blockSize), 1.0f);

        // Bypass moves neither the published gain reduction nor the look-ahead ring.
        EXPECT_EQ (p->gainReductionDb.load(), 3.0f);
        EXPECT_EQ (Access::lookaheadWriteIndex (*p), writeIndex);
    }
}

TEST (BlockProcessing, SwitchingToBypassContinuesTheDelayedInput)
{
    auto p = makePrepared (rate, blockSize, 1);
    const auto latency = p->getLatencySamples();
    // ramp(n) = 0.001(n + 1) is distinct for every n, so an output value identifies exactly which
    // input sample it came from.
    auto ramp = [] (int n) { return 0.001f * (float) (n + 1); };

    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 2; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (c, i, ramp (block * blockSize + i));

        if (block == 0)
            p->processBlock (b, midi);
        else
            p->processBlockBypassed (b, midi);
    }

    // Exact equality: for i under the latency, bypass outputs the raw input of the normally
    // processed block. The bypass delay was therefore fed during that block as well.
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (b.getSample (0, i), ramp (blockSize + i - latency)) << i;
}

TEST (BlockProcessing, NothingAllocatesOnTheAudioThread)
{
    for (int quality = 0; quality < 4; ++quality)
    {
        auto p = makePrepared (rate, blockSize, quality);
        FakePlayHead head;
        head.setPlaying (false);
        p->setPlayHead (&head);

        auto music = juce::AudioBuffer<float> (2, blockSize);
        // Seeded per quality so each run repeats. Samples reach ±2, over full scale, so the
        // limiting path runs.
        juce::Random random (quality);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                music.setSample (c, i, 2.0f * (random.nextFloat() * 2.0f - 1.0f));

        auto quiet = silence();
        auto large = silence (2, 2 * blockSize);
        juce::MidiBuffer midi;

        std::size_t allocations = 0;
        // Only the time inside each process call is counted, so the parameter and play head
        // changes between calls are not included.
        auto counted = [&] (auto&& process)
        {
            AllocationCounter::ScopedCount count;
            process();
            allocations += count.allocations();
        };

        // Blocks on every path, blocks that re-prepare, a larger block and bypass.
        counted ([&] { p->processBlock (music, midi); });
        counted ([&] { p->processBlock (quiet, midi); });
        head.setPlaying (true);
        // 3 − quality never equals quality, for any of 0 to 3, so the stop two calls later
        // re-prepares with a changed setting.
        setParameter (*p, "oversampling_min", (float) (3 - quality));
        counted ([&] { p->processBlock (music, midi); });
        head.setPlaying (false);
        counted ([&] { p->processBlock (music, midi); });
        p->setNonRealtime (true);
        counted ([&] { p->processBlock (music, midi); });
        p->setNonRealtime (false);
        // A block of 1024 samples, twice the prepared size.
        counted ([&] { p->processBlock (large, midi); });
        counted ([&] { p->processBlockBypassed (music, midi); });
        EXPECT_EQ (allocations, 0u) << "quality " << quality;

        p->setPlayHead (nullptr);
    }
}

TEST (BlockProcessing, QuietSilencePassedWithoutFiltersComesOutAsIfFiltered)
{
    // Digital silence after quiet audio: once the filters and the ring hold only zeros,
    // silent blocks skip them. The result must be the same, bit for bit, as a processor
    // that runs them on every block: also for input that only counts as silence while
    // denormals are flushed (denormals, negative zeros), and for loud audio that follows.
    constexpr int smallBlock = 32; // shorter than the filters' memory
    const auto denormal = std::numeric_limits<float>::denorm_min();

    for (int quality = 1; quality < 4; ++quality)
    {
        // Two processors get the same input. Only the first may skip silent blocks.
        auto skipping = makePrepared (rate, smallBlock, quality);
        auto filtering = makePrepared (rate, smallBlock, quality);
        juce::Random random (quality);
        juce::MidiBuffer midi;
        int skippedBlocks = 0;

        for (int block = 0; block < 64; ++block)
        {
            // Blocks 0–2 and 40–42 carry quiet noise, 56–57 negative zeros and negative denormals,
            // and 62–63 loud noise up to ±1.5. All the others are digital silence.
            const auto audible = block < 3 || (block >= 40 && block < 43);
            const auto nearlySilent = block >= 56 && block < 58;
            const auto loud = block >= 62;
            juce::AudioBuffer<float> a (2, smallBlock);
            a.clear();

            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < smallBlock; ++i)
                {
                    if (audible || loud)
                        a.setSample (c, i, (loud ? 1.5f : 0.05f) * (random.nextFloat() * 2.0f - 1.0f));
                    else if (nearlySilent)
                        a.setSample (c, i, (i + c) % 2 == 0 ? -denormal : -0.0f);
                }
            }

            juce::AudioBuffer<float> b (a);
            const auto writeIndex = Access::lookaheadWriteIndex (*skipping);
            skipping->processBlock (a, midi);
            // A skipped block leaves the ring's write index where it was, which is how skips are
            // counted.
            skippedBlocks += Access::lookaheadWriteIndex (*skipping) == writeIndex ? 1 : 0;

            // Resetting the silence count before every block keeps the reference processor from
            // ever gathering enough silence to skip.
            Access::silentInputSamples (*filtering) = 0;
            filtering->processBlock (b, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < smallBlock; ++i)
                    ASSERT_EQ (bitsOf (a.getSample (c, i)), bitsOf (b.getSample (c, i)))
                        << "quality " << quality << " block " << block << " channel " << c << " sample " << i << ": "
                        << a.getSample (c, i) << " vs " << b.getSample (c, i);
        }

        // More than 20 of the 64 blocks must be skipped, so the equality above does not hold
        // merely because nothing was skipped.
        EXPECT_GT (skippedBlocks, 20) << "quality " << quality;
    }
}

//==============================================================================
// Paths through the limiter core.

namespace
{
juce::AudioBuffer<float> noise (int channels, int samples, float amplitude, int seed = 1)
{
    juce::AudioBuffer<float> b (channels, samples);
    juce::Random random (seed);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));

    return b;
}

/** Whether a block went the quiet way: the core did not run, so its detectors stayed at rest. */
bool tookQuietPath (const VeltrinBrasquetAudioProcessor& p)
{
    // The first power follower still at exactly 0, together with the DSP state at rest, shows the
    // core never ran.
    return Access::powerFollower (p)[0] == 0.0 && Access::isDspStateAtRest (p);
}
} // namespace

TEST (BlockProcessing, QuietTestSendsOnlyClearlyQuietBlocksAtRestTheQuietWay)
{
    struct Case { const char* what; float drive, ceiling, peak; bool quiet; };
    const auto threshold = [] (float drive, float ceiling)
    {
        // The largest peak still counted as quiet: ceiling minus drive minus a 0.05 dB margin,
        // converted to linear, less 1e-12. For drive 3 and ceiling −1 this gives 10^(−4.05/20) ≈
        // 0.627.
        return (float) (std::pow (10.0, ((double) ceiling - (double) drive - 0.05) / 20.0) - 1.0e-12);
    };
    const Case cases[] = {
        { "-20 dBFS, no drive", 0.0f, -0.3f, 0.1f, true },
        { "-20 dBFS, drive 20", 20.0f, -0.3f, 0.1f, false },
        { "silence, drive 20, ceiling -6", 20.0f, -6.0f, 0.0f, true },
        { "just under the margin", 3.0f, -1.0f, threshold (3.0f, -1.0f) * (1.0f - 1.0e-5f), true },
        { "just over the margin", 3.0f, -1.0f, threshold (3.0f, -1.0f) * (1.0f + 1.0e-5f), false },
    };

    for (const auto& c : cases)
    {
        auto p = makePrepared (rate, blockSize, 2);
        setParameter (*p, "drive", c.drive);
        setParameter (*p, "ceiling", c.ceiling);
        // Noise of at most half the peak, plus one sample at the full peak, makes the block's peak
        // exactly c.peak.
        auto b = noise (2, blockSize, 0.5f * c.peak);
        b.setSample (1, 100, c.peak);
        // A nonzero gain reduction that the quiet path must reset to 0.
        p->gainReductionDb = 5.0f;

        processBlocks (*p, b);

        EXPECT_EQ (tookQuietPath (*p), c.quiet) << c.what;

        if (c.quiet)
        {
            EXPECT_EQ (p->gainReductionDb.load(), 0.0f) << c.what;
        }
    }
}

TEST (BlockProcessing, TheQuietWayHoldsEachSampleUnderTheCeilingInForceForIt)
{
    // A master clipped 0.2 dB under a ceiling of -3 dB, while the ceiling still ramps
    // down to it from -0.3 dB: every block is quiet (measured against the ceiling's
    // target), and each output sample must lie under the ceiling of its own host-rate
    // sample, as the core would have held it.
    const auto master = TestSignals::clippedMaster (rate, blockSize * 12, -3.2f);

    for (int quality = 1; quality < 4; ++quality)
    {
        auto p = makePrepared (rate, blockSize, quality);
        setParameter (*p, "ceiling", -3.0f);
        juce::AudioBuffer<float> b (2, blockSize);
        int clipped = 0;

        for (int n = 0; n < 12; ++n)
        {
            for (int c = 0; c < 2; ++c)
                b.copyFrom (c, 0, master, c, n * blockSize, blockSize);

            // A copy of the processor's ceiling smoother, taken before the block and given the
            // same target, replays the ceiling each host sample sees.
            auto ceilingRamp = Access::smoothedCeiling (*p);
            ceilingRamp.setTargetValue (-3.0f);
            processBlocks (*p, b);
            ASSERT_TRUE (tookQuietPath (*p)) << qualities[quality] << ", block " << n;

            for (int i = 0; i < blockSize; ++i)
            {
                // One step per host sample, so output sample i is held to the ceiling of step i.
                const auto ceiling = ceilingDbToLinear (ceilingRamp.getNextValue());

                for (int c = 0; c < 2; ++c)
                {
                    ASSERT_LE (std::abs (b.getSample (c, i)), ceiling) << qualities[quality] << ", block " << n;
                    clipped += std::abs (b.getSample (c, i)) == ceiling ? 1 : 0;
                }
            }
        }

        // The filters did lift peaks over the ceiling, and the clip took them off.
        EXPECT_GT (clipped, 0) << qualities[quality];
    }
}

TEST (BlockProcessing, OversampledPathRunsTheCoreFactorTimesPerSampleWithOneParameterStep)
{
    // "Ultra" with blocks of 64: 256 core calls, indices 0 to 255 in order, and 64 steps
    // of each smoother.
    auto p = makePrepared (rate, 64, 2);
    setParameter (*p, "drive", 20.0f);
    auto b = noise (2, 64, 0.5f);

    // An independent oversampler with two stages, a factor of 4, and half-band equiripple FIR
    // filters. The ring must match its output exactly, so the processor's upsampling gives the
    // same values.
    juce::dsp::Oversampling<float> twin (2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
    twin.initProcessing (64);
    twin.reset();
    juce::AudioBuffer<float> input (b);
    const auto upsampled = twin.processSamplesUp (juce::dsp::AudioBlock<const float> (input));

    auto driveRamp = Access::smoothedDrive (*p);
    // The copied drive smoother is aimed at the parameter's raw value, the target the processor
    // takes for this block.
    driveRamp.setTargetValue (p->parameterState->getRawParameterValue ("drive")->load());

    processBlocks (*p, b);

    EXPECT_FALSE (tookQuietPath (*p));
    // 64 host samples × 4 = 256 core calls, one ring write each.
    EXPECT_EQ (Access::lookaheadWriteIndex (*p), 256);

    for (int j = 0; j < 256; ++j)
        ASSERT_EQ (Access::lookaheadBuffer (*p)[0][j], upsampled.getSample (0, j)) << j;

    // 64 steps, one per host sample rather than one per core call.
    for (int i = 0; i < 64; ++i)
        driveRamp.getNextValue();

    EXPECT_EQ (Access::smoothedDrive (*p).getCurrentValue(), driveRamp.getCurrentValue());
    // Still smoothing after 64 steps, so the comparison is made mid-ramp and not at the target.
    EXPECT_TRUE (Access::smoothedDrive (*p).isSmoothing());
}

TEST (BlockProcessing, ABlockLargerThanPreparedRunsAtTheHostRate)
{
    auto p = makePrepared (rate, blockSize, 2);
    const auto latency = p->getLatencySamples();
    auto b = silence (2, 2 * blockSize);
    b.setSample (0, 0, 0.1f);

    processBlocks (*p, b);

    // One core call per host sample, the ring delay now counted at the host rate.
    EXPECT_EQ (Access::lookaheadWriteIndex (*p), 2 * blockSize);
    // The impulse at sample 0 comes out after the ring's delay alone, now counted in host samples.
    EXPECT_EQ (TestSignals::loudestSample (b, 0), Access::lookaheadSamplesOversampled (*p));
    // The fallback leaves the reported latency unchanged.
    EXPECT_EQ (p->getLatencySamples(), latency);
}

TEST (BlockProcessing, ChannelsBeyondTheSecondAndBeyondTheEighth)
{
    // An impulse on every channel of a quiet block at "Ultra": the first two channels go
    // through the look-ahead ring, every other channel only through the filters.
    for (int numChannels : { 1, 6, 12 })
    {
        auto p = makePrepared (rate, blockSize, 2, numChannels);
        const auto latency = p->getLatencySamples();
        // The latency due to the filters alone: the total less the look-ahead in host samples.
        const auto filtersOnly = latency - Access::lookaheadSamples (*p);
        auto b = silence (numChannels);

        for (int c = 0; c < numChannels; ++c)
            b.setSample (c, 10, 0.25f);

        processBlocks (*p, b);
        ASSERT_TRUE (tookQuietPath (*p));

        for (int c = 0; c < numChannels; ++c)
        {
            // The first two channels pass the ring, the rest only the filters; one sample either
            // way is allowed.
            const auto expected = 10 + (c < 2 ? latency : filtersOnly);
            EXPECT_NEAR (TestSignals::loudestSample (b, c), expected, 1) << numChannels << " channels, channel " << c;
        }

        if (numChannels == 1)
        {
            // With one channel, the second ring row must hold only zeros.
            for (auto x : Access::lookaheadBuffer (*p)[1])
                ASSERT_EQ (x, 0.0f);
        }
    }

    // At the host rate: channels three to eight take the core's gain without delay,
    // channels nine on only the trims.
    auto p = makePrepared (rate, blockSize, 0, 12);
    setParameter (*p, "trim", 6.0f);
    setParameter (*p, "output_trim", -4.0f);
    auto b = silence (12);

    for (int c = 0; c < 12; ++c)
        b.setSample (c, 10, 0.05f);

    processBlocks (*p, b);
    const auto gains = Access::readParameterSnapshot (*p);

    for (int c = 0; c < 12; ++c)
    {
        const auto expectedAt = c < 2 ? 10 + p->getLatencySamples() : 10;
        EXPECT_EQ (TestSignals::loudestSample (b, c), expectedAt) << "channel " << c;

        if (c >= 8)
        {
            // Exactly input × input gain × output gain, so these channels receive no limiter gain.
            EXPECT_EQ (b.getSample (c, 10), 0.05f * gains.inputGain * gains.outputGain) << "channel " << c;
        }
    }
}

TEST (BlockProcessing, OutputTrimScalesTheFinishedBlockExactly)
{
    const auto music = TestSignals::loudMusic (rate, blockSize * 8);

    auto render = [&] (float trimDb)
    {
        auto p = makePrepared (rate, blockSize, 1);
        setParameter (*p, "output_trim", trimDb);
        juce::AudioBuffer<float> out (music);
        juce::AudioBuffer<float> b (2, blockSize);

        for (int n = 0; n < 8; ++n)
        {
            for (int c = 0; c < 2; ++c)
                b.copyFrom (c, 0, music, c, n * blockSize, blockSize);

            processBlocks (*p, b);

            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, n * blockSize, b, c, 0, blockSize);
        }

        // The snapshot's output gain is returned so that each trim's exact factor is known.
        return std::pair { out, Access::readParameterSnapshot (*p).outputGain };
    };

    const auto [reference, unity] = render (0.0f);
    EXPECT_EQ (unity, 1.0f);

    for (auto trimDb : { -6.0f, 4.5f })
    {
        const auto [trimmed, gain] = render (trimDb);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < reference.getNumSamples(); ++i)
                ASSERT_EQ (trimmed.getSample (c, i), reference.getSample (c, i) * gain) << trimDb << " dB, " << i;
    }
}

TEST (BlockProcessing, ANonFiniteGainReductionSilencesTheBlockAndStartsTheNextFromRest)
{
    auto p = makePrepared (rate, blockSize, 0);
    const auto music = TestSignals::loudMusic (rate, blockSize * 4);
    juce::AudioBuffer<float> b (2, blockSize);

    auto next = [&] (int n)
    {
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, 0, music, c, n * blockSize, blockSize);

        processBlocks (*p, b);
    };

    next (0);
    EXPECT_GT (p->gainReductionDb.load(), 0.0f);

    // A value the start-of-block check does not watch turns the gain reduction into NaN.
    Access::slewedGainReductionDb (*p)[0] = std::numeric_limits<double>::quiet_NaN();
    next (1);
    // The whole block is zeroed, in both channels.
    EXPECT_EQ (b.getMagnitude (0, blockSize), 0.0f);
    EXPECT_EQ (b.getMagnitude (1, blockSize), 0.0f);
    EXPECT_EQ (p->gainReductionDb.load(), 0.0f);
    EXPECT_EQ (Access::slewedGainReductionDb (*p)[0], 0.0);
    EXPECT_EQ (Access::smoothedGain (*p)[0], 1.0f);
    // Gain reduction, slewed value, smoothed gain and ring index are all back at rest.
    EXPECT_EQ (Access::lookaheadWriteIndex (*p), 0);

    // The next block leaves the emptied look-ahead as silence first, then limits again.
    next (2);
    const auto lookahead = Access::lookaheadSamplesOversampled (*p);
    // At quality 0 the look-ahead in oversampled samples equals host samples. The first that many
    // output samples are the emptied ring's zeros.
    EXPECT_EQ (b.getMagnitude (0, 0, lookahead), 0.0f);
    EXPECT_GT (b.getMagnitude (0, lookahead, blockSize - lookahead), 0.0f);
    EXPECT_TRUE (std::isfinite (p->gainReductionDb.load()));
}

TEST (BlockProcessing, BadInputGivesFiniteOutputUnderTheCeiling)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const auto denormal = std::numeric_limits<float>::denorm_min();

    struct Case { const char* what; std::function<float (int channel, int i)> sample; };
    const Case cases[] = {
        { "NaN bursts", [=] (int c, int i) { return i % 50 < 3 ? nan : 0.5f * std::sin (0.01f * (float) (i + c)); } },
        { "infinities", [=] (int c, int i) { return i % 97 == 0 ? (c == 0 ? inf : -inf) : 0.9f; } },
        { "denormals", [=] (int c, int i) { return (i + c) % 2 == 0 ? denormal : -denormal; } },
        { "full-scale square", [] (int, int i) { return (i / 40) % 2 == 0 ? 1.0f : -1.0f; } },
        { "square at +12 dBFS", [] (int c, int i) { return ((i + 7 * c) / 9) % 2 == 0 ? 4.0f : -4.0f; } },
    };

    for (int quality = 0; quality < 4; ++quality)
    {
        for (const auto& c : cases)
        {
            auto p = makePrepared (rate, blockSize, quality);
            setParameter (*p, "ceiling", -1.0f);
            // Preparing again after the ceiling is set lets even the first block be checked
            // against −1 dB.
            p->prepareToPlay (rate, blockSize);
            const auto ceiling = juce::Decibels::decibelsToGain (-1.0f);
            juce::AudioBuffer<float> b (2, blockSize);

            for (int n = 0; n < 12; ++n)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        b.setSample (ch, i, c.sample (ch, n * blockSize + i));

                processBlocks (*p, b);

                for (int ch = 0; ch < 2; ++ch)
                {
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const auto y = b.getSample (ch, i);
                        // Every output sample must be finite and within the linear −1 dB ceiling,
                        // about 0.891.
                        ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= ceiling)
                            << c.what << ", " << qualities[quality] << ", block " << n << ": " << y;
                    }
                }

                // The published gain reduction must also stay finite after each block.
                ASSERT_TRUE (std::isfinite (p->gainReductionDb.load())) << c.what;
            }
        }
    }
}
