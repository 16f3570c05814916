#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "support/ProcessorDriver.h"

#include <cmath>

using Access = BrasquetProcessorTestAccess;
using namespace ProcessorDriver;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** Re-preparation rewrites the ceiling-stage coefficients; a block never does. A marker
    there shows whether a block re-prepared. */
void markPrepared (VeltrinBrasquetAudioProcessor& p) { Access::ceilingReleaseCoeff (p) = 0.5f; }
bool wasReprepared (const VeltrinBrasquetAudioProcessor& p) { return Access::ceilingReleaseCoeff (p) != 0.5f; }

juce::AudioBuffer<float> silence (int channels = 2, int samples = blockSize)
{
    juce::AudioBuffer<float> b (channels, samples);
    b.clear();
    return b;
}
} // namespace

//==============================================================================
TEST (BlockProcessing, BufferWithoutChannelsOrSamplesEndsEarly)
{
    auto p = makePrepared (rate, blockSize, 2);
    FakeLoadClock::setBlockSeconds (1.0); // would count as overloaded if measured
    Access::loadClockTicks (*p) = &FakeLoadClock::read;

    for (auto [channels, samples] : { std::pair { 0, blockSize }, std::pair { 2, 0 } })
    {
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
    p->setPlayHead (nullptr);
}

TEST (BlockProcessing, AnOverloadedBlockHoldsTheLighterDetectorFor63Blocks)
{
    auto p = makePrepared (rate, blockSize, 0);
    Access::loadClockTicks (*p) = &FakeLoadClock::read;
    auto b = silence();
    const auto blockSeconds = blockSize / rate;

    FakeLoadClock::setBlockSeconds (0.84 * blockSeconds);
    processBlocks (*p, b);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 0);

    FakeLoadClock::setBlockSeconds (0.86 * blockSeconds);
    processBlocks (*p, b);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 63);

    FakeLoadClock::setBlockSeconds (0.1 * blockSeconds);
    processBlocks (*p, b, 10);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 53);

    // Another overloaded block restarts the count.
    FakeLoadClock::setBlockSeconds (2.0 * blockSeconds);
    processBlocks (*p, b);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 63);

    FakeLoadClock::setBlockSeconds (0.0);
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
    FakeLoadClock::setBlockSeconds (10.0);
    processBlocks (*p, b, 3);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 0);

    // A hold left from real-time processing still runs down while offline.
    Access::cpuOverloadHoldBlocks (*p) = 5;
    processBlocks (*p, b, 2);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (*p), 3);
}

//==============================================================================
TEST (BlockProcessing, LookaheadDelayStepDelaysTheFirstTwoChannelsOnly)
{
    auto p = makePrepared (rate, blockSize, 0);
    Access::lookaheadSamplesOversampled (*p) = 3;

    float a[8] {}, b[8] {}, c[8] {};
    a[0] = 1.0f;
    b[1] = 2.0f;
    b[2] = std::numeric_limits<float>::quiet_NaN();
    c[0] = 5.0f;
    float* channels[8] { a, b, c };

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
    Access::processLookaheadDelaySample (*p, channels, 1, 0);
    EXPECT_EQ (Access::lookaheadBuffer (*p)[1][8], 0.0f);
}

TEST (BlockProcessing, LookaheadRingWrapsAndClampsItsDelay)
{
    auto p = makePrepared (rate, blockSize, 0);
    float x[1] { 0.0f };
    float* channels[8] { x };

    Access::lookaheadWriteIndex (*p) = 4095;
    Access::lookaheadSamplesOversampled (*p) = 0; // acts as 1
    Access::lookaheadBuffer (*p)[0][4094] = 3.0f;
    Access::processLookaheadDelaySample (*p, channels, 1, 0);
    EXPECT_EQ (x[0], 3.0f);
    EXPECT_EQ (Access::lookaheadWriteIndex (*p), 0);

    Access::lookaheadSamplesOversampled (*p) = 5000; // acts as 4094
    Access::lookaheadBuffer (*p)[0][2] = 4.0f;
    Access::processLookaheadDelaySample (*p, channels, 1, 0);
    EXPECT_EQ (x[0], 4.0f);
}

//==============================================================================
TEST (BlockProcessing, BypassDelaysTheInputByTheReportedLatencyAndMovesNothingElse)
{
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
        EXPECT_EQ (b.getMagnitude (0, blockSize), latency + 500 < blockSize ? 1.0f : 0.0f);

        b.clear();
        p->processBlockBypassed (b, midi);
        const auto at = 500 + latency - blockSize;
        ASSERT_GE (at, 0);
        EXPECT_EQ (b.getSample (0, at), 1.0f) << "quality " << quality;
        EXPECT_EQ (b.getSample (1, at), -0.5f);
        EXPECT_EQ (b.getMagnitude (0, blockSize), 1.0f);

        EXPECT_EQ (p->gainReductionDb.load(), 3.0f);
        EXPECT_EQ (Access::lookaheadWriteIndex (*p), writeIndex);
    }
}

TEST (BlockProcessing, SwitchingToBypassContinuesTheDelayedInput)
{
    auto p = makePrepared (rate, blockSize, 1);
    const auto latency = p->getLatencySamples();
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
        juce::Random random (quality);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                music.setSample (c, i, 2.0f * (random.nextFloat() * 2.0f - 1.0f));

        auto quiet = silence();
        auto large = silence (2, 2 * blockSize);
        juce::MidiBuffer midi;

        std::size_t allocations = 0;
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
        setParameter (*p, "oversampling_min", (float) (3 - quality));
        counted ([&] { p->processBlock (music, midi); });
        head.setPlaying (false);
        counted ([&] { p->processBlock (music, midi); });
        p->setNonRealtime (true);
        counted ([&] { p->processBlock (music, midi); });
        p->setNonRealtime (false);
        counted ([&] { p->processBlock (large, midi); });
        counted ([&] { p->processBlockBypassed (music, midi); });
        EXPECT_EQ (allocations, 0u) << "quality " << quality;

        p->setPlayHead (nullptr);
    }
}

TEST (BlockProcessing, QuietSilencePassedWithoutFiltersComesOutAsIfFiltered)
{
    // Digital silence after quiet audio: once the filters and the ring hold only zeros,
    // silent blocks skip them. The result must be the same, sample for sample, as a
    // processor that runs them on every block.
    constexpr int smallBlock = 32; // shorter than the filters' memory
    for (int quality = 1; quality < 4; ++quality)
    {
        auto skipping = makePrepared (rate, smallBlock, quality);
        auto filtering = makePrepared (rate, smallBlock, quality);
        juce::Random random (quality);
        juce::MidiBuffer midi;
        int skippedBlocks = 0;

        for (int block = 0; block < 64; ++block)
        {
            const auto audible = block < 3 || (block >= 40 && block < 43);
            juce::AudioBuffer<float> a (2, smallBlock);
            a.clear();

            if (audible)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < smallBlock; ++i)
                        a.setSample (c, i, 0.05f * (random.nextFloat() * 2.0f - 1.0f));

            juce::AudioBuffer<float> b (a);
            const auto writeIndex = Access::lookaheadWriteIndex (*skipping);
            skipping->processBlock (a, midi);
            skippedBlocks += Access::lookaheadWriteIndex (*skipping) == writeIndex ? 1 : 0;

            Access::silentInputSamples (*filtering) = 0;
            filtering->processBlock (b, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < smallBlock; ++i)
                    ASSERT_EQ (a.getSample (c, i), b.getSample (c, i))
                        << "quality " << quality << " block " << block << " channel " << c << " sample " << i;
        }

        EXPECT_GT (skippedBlocks, 20) << "quality " << quality;
    }
}
