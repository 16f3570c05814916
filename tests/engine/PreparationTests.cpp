/*
 * Checks what preparation derives from the sample rate, what state it clears and what it leaves.
 * Two paths are compared: the host's full prepareToPlay and the processor's internal
 * re-preparation after a context change. Helpers in the anonymous namespace set every piece of
 * running state to marker values and then check which ones came back to their prepared values.
 * Further tests cover the lookup tables filled at preparation, the allocation-free re-preparation
 * and the narrower clearing done by releaseResources.
 */
#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "support/ProcessorAccess.h"

#include <cmath>
#include <limits>

using Access = BrasquetProcessorTestAccess;

namespace
{
/** Steps a linear smoother takes to reach a new target: its ramp length. */
template <typename Smoother>
int rampSteps (Smoother smoother)
{
    smoother.setTargetValue (smoother.getTargetValue() + 1.0f);
    int steps = 0;

    while (smoother.isSmoothing() && steps < 1000000)
    {
        smoother.getNextValue();
        ++steps;
    }

    return steps;
}

/** The running values of the limiter core, by name, so a test can set and check them all. */
std::vector<std::pair<const char*, double*>> coreStatePairs (VeltrinBrasquetAudioProcessor& p)
{
    std::vector<std::pair<const char*, double*>> v;
#define BRASQUET_PAIR(name) v.emplace_back (#name, Access::name (p));
    BRASQUET_PAIR (followerGainReductionDb)
    BRASQUET_PAIR (followerVelocity)
    BRASQUET_PAIR (smoothedExcessGain)
    BRASQUET_PAIR (slewedGainReductionDb)
    BRASQUET_PAIR (extraGainReductionDb)
    BRASQUET_PAIR (releaseHoldSeconds)
    BRASQUET_PAIR (gatedTargetDb)
    BRASQUET_PAIR (limitingActivity)
    BRASQUET_PAIR (lowBandState)
    BRASQUET_PAIR (lowBandEnvelope)
    BRASQUET_PAIR (highBandEnvelope)
    BRASQUET_PAIR (powerFollower)
    BRASQUET_PAIR (detectorHighPassZ1)
    BRASQUET_PAIR (detectorHighPassZ2)
    BRASQUET_PAIR (detectorShelfState)
    BRASQUET_PAIR (detectorEnvelope)
    BRASQUET_PAIR (detectorMeanSquare)
    BRASQUET_PAIR (rmsSum)
#undef BRASQUET_PAIR
    return v;
}

// Sets every per-channel core value to 0.5 on both channels, along with the other accumulators and
// ring contents. Indexes far from the start, such as 9599 and 4095, show whether a clear covers
// whole arrays. The block at the end sets values that preparation is expected to keep.
void disturbEverything (VeltrinBrasquetAudioProcessor& p)
{
    for (auto& [name, values] : coreStatePairs (p))
        values[0] = values[1] = 0.5;

    Access::averageGainReductionDb (p) = 3.0;
    Access::detectorLevelFollower (p) = 0.5;
    Access::stereoLinkFollower (p) = 0.25;
    Access::smoothedGain (p)[0] = Access::smoothedGain (p)[1] = 0.5f;
    for (auto& g : Access::ceilingGain (p))
        g = 0.5f;
    Access::rmsHistory (p)[0][17] = Access::rmsHistory (p)[1][9599] = 0.5;
    Access::rmsWriteIndex (p)[0] = Access::rmsWriteIndex (p)[1] = 12;
    Access::silenceCounter (p)[0] = Access::silenceCounter (p)[1] = 12;
    Access::lookaheadBuffer (p)[0][3] = Access::lookaheadBuffer (p)[1][4095] = 0.5f;
    Access::lookaheadWriteIndex (p) = 12;

    // Values preparation leaves alone.
    Access::detectorQuietCount (p)[0] = Access::detectorQuietCount (p)[1] = 7;
    Access::cpuOverloadHoldBlocks (p) = 9;
    Access::resetRequested (p) = true;
    p.gainReductionDb = 4.5f;
}

// Mirror of disturbEverything: core state back to zero, gains and the stereo link follower back to
// 1, rings and indexes cleared, and the values set in the last block of disturbEverything still at
// their marker values.
void expectPreparedState (VeltrinBrasquetAudioProcessor& p)
{
    for (auto& [name, values] : coreStatePairs (p))
    {
        EXPECT_EQ (values[0], 0.0) << name;
        EXPECT_EQ (values[1], 0.0) << name;
    }

    EXPECT_EQ (Access::averageGainReductionDb (p), 0.0);
    EXPECT_EQ (Access::detectorLevelFollower (p), 0.0);
    EXPECT_EQ (Access::stereoLinkFollower (p), 1.0);
    EXPECT_EQ (Access::smoothedGain (p)[0], 1.0f);
    EXPECT_EQ (Access::smoothedGain (p)[1], 1.0f);
    for (auto g : Access::ceilingGain (p))
        EXPECT_EQ (g, 1.0f);
    EXPECT_EQ (Access::rmsHistory (p)[0][17], 0.0);
    EXPECT_EQ (Access::rmsHistory (p)[1][9599], 0.0);
    EXPECT_EQ (Access::rmsWriteIndex (p)[0] + Access::rmsWriteIndex (p)[1], 0);
    EXPECT_EQ (Access::silenceCounter (p)[0] + Access::silenceCounter (p)[1], 0);
    EXPECT_EQ (Access::lookaheadBuffer (p)[0][3], 0.0f);
    EXPECT_EQ (Access::lookaheadBuffer (p)[1][4095], 0.0f);
    EXPECT_EQ (Access::lookaheadWriteIndex (p), 0);

    EXPECT_EQ (Access::detectorQuietCount (p)[0], 7);
    EXPECT_EQ (Access::detectorQuietCount (p)[1], 7);
    EXPECT_EQ (Access::cpuOverloadHoldBlocks (p), 9);
    EXPECT_TRUE (Access::resetRequested (p));
    EXPECT_EQ (p.gainReductionDb.load(), 4.5f);
}
} // namespace

//==============================================================================
TEST (Preparation, FiguresPerRate)
{
    constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();

    // Ramps are in samples. The fast ramp is 0.02 s (882 at 44100 Hz), and the slow ramp and RMS
    // window are 0.05 s. The RMS window stops at 9600 samples, so 384000 Hz gives 9600 and not
    // 19200. The silence reset is 0.1 s.
    struct Case { double rate; double expectedRate; int fastRamp, slowRamp, rmsWindow, silenceReset; };
    const Case cases[] = {
        { 44100.0, 44100.0, 882, 2205, 2205, 4410 },
        { 48000.0, 48000.0, 960, 2400, 2400, 4800 },
        { 96000.0, 96000.0, 1920, 4800, 4800, 9600 },
        { 192000.0, 192000.0, 3840, 9600, 9600, 19200 },
        { 384000.0, 384000.0, 7680, 19200, 9600, 38400 },
        // A rate that is not positive works at 44100 Hz, but the two windows follow the
        // rate as received (one sample) until the next re-preparation.
        { 0.0, 44100.0, 882, 2205, 1, 1 },
        { notANumber, 44100.0, 882, 2205, 1, 1 },
        { -48000.0, 44100.0, 882, 2205, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        VeltrinBrasquetAudioProcessor p;
        p.prepareToPlay (c.rate, 512);

        EXPECT_EQ (Access::currentSampleRate (p), c.expectedRate);
        EXPECT_EQ (Access::inverseSampleRate (p), 1.0 / c.expectedRate);
        EXPECT_EQ (rampSteps (Access::smoothedDrive (p)), c.fastRamp);
        EXPECT_EQ (rampSteps (Access::smoothedCeiling (p)), c.fastRamp);
        EXPECT_EQ (rampSteps (Access::smoothedAdaptiveBias (p)), c.slowRamp);
        EXPECT_EQ (rampSteps (Access::smoothedStereoLink (p)), c.slowRamp);
        EXPECT_EQ (Access::rmsWindowLength (p), c.rmsWindow);
        EXPECT_EQ (Access::silenceResetSamples (p), c.silenceReset);
        // The oversampled look-ahead is 1 ms rounded to the nearest sample, e.g. 44.1 becomes 44.
        EXPECT_EQ (Access::lookaheadSamplesOversampled (p), (int) std::nearbyint (c.expectedRate * 0.001));
    }
}

// After an invalid rate, the stored 44100 Hz is what a re-preparation uses, so both windows return
// to their proper lengths: 0.05 s and 0.1 s.
TEST (Preparation, ReprepareAfterAnInvalidRateUsesTheStoredRate)
{
    VeltrinBrasquetAudioProcessor p;
    p.prepareToPlay (0.0, 512);
    Access::reprepareForContextChange (p);

    EXPECT_EQ (Access::currentSampleRate (p), 44100.0);
    EXPECT_EQ (Access::rmsWindowLength (p), 2205);
    EXPECT_EQ (Access::silenceResetSamples (p), 4410);
}

TEST (Preparation, SmoothersStartOnTheParametersWithoutARamp)
{
    VeltrinBrasquetAudioProcessor p;
    p.prepareToPlay (44100.0, 512);

    // Changes made before a preparation are not ramped, whatever was in progress.
    auto set = [&p] (const char* id, float value)
    {
        auto* param = p.parameterState->getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    };
    set ("drive", 7.0f);
    set ("ceiling", -2.5f);
    set ("adaptive_bias", 0.5f);
    set ("stereo_link", 0.0f);
    // These targets put two smoothers mid-ramp toward other values; preparation must discard that.
    Access::smoothedDrive (p).setTargetValue (3.0f);
    Access::smoothedStereoLink (p).setTargetValue (0.7f);

    // Pass 0 checks the host's full preparation; pass 1 checks the internal re-preparation on the
    // same processor.
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 0)
            p.prepareToPlay (48000.0, 512);
        else
            Access::reprepareForContextChange (p);

        auto check = [] (auto& smoother, float value, const char* name)
        {
            EXPECT_FALSE (smoother.isSmoothing()) << name;
            EXPECT_FLOAT_EQ (smoother.getCurrentValue(), value) << name;
            EXPECT_FLOAT_EQ (smoother.getTargetValue(), value) << name;
        };
        check (Access::smoothedDrive (p), 7.0f, "drive");
        check (Access::smoothedCeiling (p), -2.5f, "ceiling");
        check (Access::smoothedAdaptiveBias (p), 0.5f, "adaptive_bias");
        check (Access::smoothedStereoLink (p), 0.0f, "stereo_link");
    }
}

// Each path is given fresh marker values first, so a clear done by one path cannot hide a miss in
// the other.
TEST (Preparation, ClearsTheCoreStateAndLeavesTheRest)
{
    VeltrinBrasquetAudioProcessor p;
    p.prepareToPlay (44100.0, 512);

    disturbEverything (p);
    p.prepareToPlay (48000.0, 256);
    expectPreparedState (p);

    disturbEverything (p);
    Access::reprepareForContextChange (p);
    expectPreparedState (p);
}

TEST (Preparation, OnlyAFullPreparationForgetsTheTransport)
{
    VeltrinBrasquetAudioProcessor p;
    p.prepareToPlay (44100.0, 512);

    // A re-preparation keeps what the processor knows about the transport; only prepareToPlay
    // forgets it, together with its saved atomic copies.
    Access::transportKnown (p) = true;
    Access::lastTransportPlaying (p) = true;
    Access::reprepareForContextChange (p);
    EXPECT_TRUE (Access::transportKnown (p));
    EXPECT_TRUE (Access::lastTransportPlaying (p));

    p.prepareToPlay (44100.0, 512);
    EXPECT_FALSE (Access::transportKnown (p));
    EXPECT_FALSE (Access::lastTransportPlaying (p));
    EXPECT_FALSE (Access::savedTransportKnown (p).load());
    EXPECT_FALSE (Access::savedLastTransportPlaying (p).load());
}

TEST (Preparation, ReprepareAllocatesNothing)
{
    VeltrinBrasquetAudioProcessor p;
    // Quality 1 is set before the first preparation, so the x2 oversampler is active when the
    // counting starts.
    p.parameterState->getParameter ("oversampling_min")->setValueNotifyingHost (1.0f);
    p.prepareToPlay (44100.0, 512);

    // A different quality chosen while playing takes effect here, still without allocating.
    p.parameterState->getParameter ("oversampling_min")->setValueNotifyingHost (0.0f);

    // Counting covers only the two re-preparations. Switching to quality 0 and re-preparing twice
    // must use only memory set up during prepareToPlay.
    AllocationCounter::ScopedCount count;
    Access::reprepareForContextChange (p);
    Access::reprepareForContextChange (p);
    EXPECT_EQ (count.allocations(), 0u);
    EXPECT_EQ (Access::activeOversampler (p), nullptr);
}

//==============================================================================
TEST (Preparation, ExpDecayLookupFollowsExpOverItsWholeDomain)
{
    VeltrinBrasquetAudioProcessor p;
    p.prepareToPlay (44100.0, 512);

    // Linear interpolation on a step of 0.1/8191 is within h^2/8 of exp: about 2e-11.
    double maxError = 0.0;
    constexpr int points = 1000003;

    // Points run strictly inside (0, 0.1), the range covered by the table, from i = 1 to points -
    // 1.
    for (int i = 1; i < points; ++i)
    {
        const auto x = 0.1 * (double) i / (double) points;
        maxError = std::max (maxError, std::abs (Access::lookupExpDecay (p, x) - std::exp (-x)));
    }

    std::cout << "lookupExpDecay max error over (0, 0.1): " << maxError << std::endl;
    EXPECT_LT (maxError, 2.0e-11);

    constexpr auto inf = std::numeric_limits<double>::infinity();
    const auto tableEnd = std::exp (-0.1);

    struct Case { double x, expected, tolerance; };
    // Inputs at or below zero, NaN and both infinities give 1. Finite inputs of 0.1 or more give
    // the table's last value, exp(-0.1), with no extrapolation.
    const Case cases[] = {
        { 0.0, 1.0, 0.0 },
        { -1.0, 1.0, 0.0 },
        { -inf, 1.0, 0.0 },
        { inf, 1.0, 0.0 },
        { std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0 },
        { std::numeric_limits<double>::denorm_min(), 1.0, 1.0e-15 },
        { 0.05, std::exp (-0.05), 1.0e-9 },
        { std::nextafter (0.1, 0.0), tableEnd, 1.0e-15 },
        { 0.1, tableEnd, 0.0 },
        { 0.5, tableEnd, 0.0 },
        { 1.0e300, tableEnd, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (Access::lookupExpDecay (p, c.x), c.expected, c.tolerance) << "x = " << c.x;

    EXPECT_NEAR (Access::lookupExpDecay (p, 0.05), 0.9512294, 1.0e-7);
    EXPECT_NEAR (tableEnd, 0.9048374, 1.0e-7);
}

TEST (Preparation, TablesEndpoints)
{
    VeltrinBrasquetAudioProcessor p;
    // Until preparation fills it, the decay table is all zero, including its last entry.
    EXPECT_EQ (Access::expDecayTable (p)[8191], 0.0); // empty until prepared
    p.prepareToPlay (44100.0, 512);

    const auto& table = Access::expDecayTable (p);
    EXPECT_EQ (table[0], 1.0);
    // 8192 entries cover 0..0.1 in steps of 0.1/8191, so entry 4096 holds exp(-0.1 * 4096/8191).
    EXPECT_NEAR (table[8191], std::exp (-0.1), 1.0e-15);
    EXPECT_NEAR (table[4096], std::exp (-0.1 * 4096.0 / 8191.0), 1.0e-15);

    // The level grid spans -12 to +6 dB in 4096 equal steps of 18/4095 dB. Entry 2730 is -12 +
    // 2730 * 18/4095 = 0 dB, and entry 4094 is 6 - 18/4095 = 5.9956044 dB.
    const auto& grid = Access::levelGridDb (p);
    EXPECT_EQ (grid[0], -12.0);
    EXPECT_EQ (grid[4095], 6.0);
    EXPECT_NEAR (grid[4094], 5.9956044, 1.0e-7);
    EXPECT_NEAR (grid[2730], 0.0, 1.0e-12);

    for (int i = 1; i < 4096; ++i)
        ASSERT_NEAR (grid[i] - grid[i - 1], 18.0 / 4095.0, 1.0e-12) << i;
}

TEST (Preparation, ReleaseResourcesClearsOnlyItsAccumulators)
{
    VeltrinBrasquetAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    disturbEverything (p);

    // The active oversampler is noted before release, to confirm release neither swaps nor frees
    // any oversampler.
    const auto active = Access::activeOversampler (p);
    p.releaseResources();

    // releaseResources zeroes only the release hold, the power follower, the low and high band
    // states, the average reduction and the detector level follower.
    for (auto* cleared : { Access::releaseHoldSeconds (p), Access::powerFollower (p), Access::lowBandState (p),
                           Access::lowBandEnvelope (p), Access::highBandEnvelope (p) })
    {
        EXPECT_EQ (cleared[0], 0.0);
        EXPECT_EQ (cleared[1], 0.0);
    }
    EXPECT_EQ (Access::averageGainReductionDb (p), 0.0);
    EXPECT_EQ (Access::detectorLevelFollower (p), 0.0);

    // Everything else stays, the detector filter states and the published reduction included.
    for (auto* kept : { Access::detectorHighPassZ1 (p), Access::detectorHighPassZ2 (p), Access::detectorShelfState (p),
                        Access::detectorEnvelope (p), Access::detectorMeanSquare (p), Access::followerGainReductionDb (p),
                        Access::extraGainReductionDb (p), Access::rmsSum (p) })
    {
        EXPECT_EQ (kept[0], 0.5);
        EXPECT_EQ (kept[1], 0.5);
    }
    EXPECT_EQ (p.gainReductionDb.load(), 4.5f);
    EXPECT_EQ (Access::lookaheadBuffer (p)[0][3], 0.5f);
    EXPECT_EQ (Access::activeOversampler (p), active);
    for (auto& o : Access::oversamplers (p))
        EXPECT_NE (o, nullptr);
}
