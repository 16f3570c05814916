#include <gtest/gtest.h>

#include "engine/SoftClip.h"
#include "support/ProcessorAccess.h"
#include "tools/signals/TestSignals.h"

#include <cmath>
#include <limits>
#include <memory>

namespace
{
using Access = BrasquetProcessorTestAccess;
using Processor = VeltrinBrasquetAudioProcessor;

struct Settings
{
    double drive = 0.0;
    double ceilingDb = -0.3;
    double bias = 1.0;
    double link = 1.0;
};

/** A processor prepared at 48 kHz (optionally with an oversampling quality) whose
    limiter core is driven directly, one call per sample. */
struct CoreRig
{
    explicit CoreRig (int qualityIndex = 0)
    {
        processor->prepareToPlay (hostRate, 512);
        Access::selectOversampling (*processor, qualityIndex);
        dt = 1.0 / (hostRate * (double) (1 << qualityIndex));
    }

    /** One core call on one sample per channel, in place; returns the call's block minimum. */
    double step (float* samples, int numChannels, const Settings& s)
    {
        float* table[8] {};

        for (int c = 0; c < numChannels; ++c)
            table[c] = samples + c;

        double blockMin = 0.0;
        Access::processLimiterSample (*processor, table, numChannels, 0, dt, s.drive, s.ceilingDb, s.bias, s.link, &blockMin);
        return blockMin;
    }

    /** Every sample of the buffer through the core, in place; returns the lowest block minimum. */
    double run (juce::AudioBuffer<float>& buffer, const Settings& s)
    {
        float* table[8] {};

        for (int c = 0; c < juce::jmin (8, buffer.getNumChannels()); ++c)
            table[c] = buffer.getWritePointer (c);

        double blockMin = 0.0;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            Access::processLimiterSample (*processor, table, juce::jmin (8, buffer.getNumChannels()), i, dt, s.drive,
                                          s.ceilingDb, s.bias, s.link, &blockMin);

        return blockMin;
    }

    Processor& p() { return *processor; }

    int delay() { return Access::lookaheadSamplesOversampled (p()); }

    /** Index of the look-ahead ring that the next call reads. */
    int readIndex()
    {
        const auto r = Access::lookaheadWriteIndex (p()) - delay();
        return r < 0 ? r + 4096 : r;
    }

    static constexpr double hostRate = 48000.0;
    std::unique_ptr<Processor> processor = std::make_unique<Processor>();
    double dt = 0.0;
};

/** What block processing checks before every block: a non-finite value here resets the
    limiter state, so the core may leave one behind instead of requesting a reset. */
bool watchedStateIsNonFinite (Processor& p)
{
    for (const auto* pair : { Access::followerGainReductionDb (p), Access::followerVelocity (p), Access::smoothedExcessGain (p),
                              Access::powerFollower (p), Access::extraGainReductionDb (p), Access::lowBandState (p),
                              Access::lowBandEnvelope (p), Access::highBandEnvelope (p) })
        if (! std::isfinite (pair[0]) || ! std::isfinite (pair[1]))
            return true;

    return false;
}

float linearCeiling (double ceilingDb)
{
    return (float) std::pow (10.0, ceilingDb / 20.0);
}

//==============================================================================
// A mono DC input of 1.0 at drive 0 settles to a steady level: everything lands in the
// low band, the channel counts as fully bass-weighted, and the peak is measured on the
// high-band mix 0.3 * 1.0 with the full 3.4 dB bass term subtracted. Moving the
// ceiling then sets overDb exactly, without any transient in the signal.
struct GateRig : CoreRig
{
    const double steadyLevelDb = 20.0 * std::log10 (0.3) - 3.4;

    GateRig() { hold (-40.0, 0.3); } // far under the ceiling: band split and envelopes settle, gate closed

    void hold (double overDb, double seconds)
    {
        Settings s;
        s.drive = 0.0;
        s.ceilingDb = steadyLevelDb - overDb;

        for (int i = 0; i < (int) (seconds / dt); ++i)
        {
            float x = 1.0f;
            lowestBlockMin = juce::jmin (lowestBlockMin, step (&x, 1, s));
        }
    }

    double gated() { return Access::gatedTargetDb (p())[0]; }

    double lowestBlockMin = 0.0;
};

/** The overDb whose soft onset and knee give the target t (0 < t < 2): the inverse
    of the knee t = 2 (s/2)^1.35 and of the onset s = ln(1 + e^(24 overDb)) / 24. */
double overDbForTarget (double t)
{
    const auto s = 2.0 * std::pow (t / 2.0, 1.0 / 1.35);
    return std::log (std::expm1 (24.0 * s)) / 24.0;
}
} // namespace

//==============================================================================
TEST (LimiterCoreGate, SteadyLevelMustReachTheStartThresholdBeforeReducing)
{
    GateRig below;
    below.hold (overDbForTarget (0.125), 0.5);
    EXPECT_EQ (below.gated(), 0.0);
    EXPECT_EQ (below.lowestBlockMin, 0.0);
    EXPECT_EQ (Access::followerGainReductionDb (below.p())[0], 0.0);

    GateRig above;
    above.hold (overDbForTarget (0.135), 0.05);
    EXPECT_NEAR (above.gated(), 0.135, 1.0e-9);
    EXPECT_LT (above.lowestBlockMin, 0.0);
}

TEST (LimiterCoreGate, OnceOpenItClosesOnlyAtTheCloseThreshold)
{
    GateRig rig;
    rig.hold (overDbForTarget (0.135), 0.1);
    ASSERT_GT (rig.gated(), 0.0);

    // With a small smoothed excess the close threshold is about 0.055 dB.
    rig.hold (overDbForTarget (0.07), 0.1);
    EXPECT_NEAR (rig.gated(), 0.07, 1.0e-9);

    rig.hold (overDbForTarget (0.05), 0.01);
    EXPECT_EQ (rig.gated(), 0.0);

    // Closed again, 0.07 dB is not enough to restart.
    rig.hold (overDbForTarget (0.07), 0.1);
    EXPECT_EQ (rig.gated(), 0.0);
}

TEST (LimiterCoreGate, LargeExcessKeepsTheGateOpenForAnyPositiveTarget)
{
    GateRig limited;
    limited.hold (12.0, 0.3);
    limited.hold (overDbForTarget (0.01), 0.02);
    EXPECT_GT (Access::smoothedExcessGain (limited.p())[0], 1.0);
    EXPECT_NEAR (limited.gated(), 0.01, 1.0e-9);

    GateRig fresh;
    fresh.hold (overDbForTarget (0.01), 0.02);
    EXPECT_EQ (fresh.gated(), 0.0);
}

TEST (LimiterCoreGate, SoftOnsetAndKneeFigures)
{
    // Targets worked out from the onset s = (z + ln(1 + e^-|z|)) / 24, z = 24 overDb,
    // and the knee 2 (s/2)^1.35 below 2 dB, read while a large excess holds the gate open.
    struct Case { double overDb, target; };
    const Case cases[] = {
        { 0.0, 0.0065534304936 },  // s = ln 2 / 24 = 0.0289 dB, under the gate's 0.13 dB
        { 1.0, 0.78458409790 },
        { 3.0, 3.0 },              // above the knee
        { -0.5, 0.0 },             // the onset is negative from about -0.02 dB on
    };

    for (const auto& c : cases)
    {
        GateRig rig;
        rig.hold (12.0, 0.3);
        rig.hold (c.overDb, 0.001);
        EXPECT_NEAR (rig.gated(), c.target, 1.0e-9) << "overDb " << c.overDb;
    }

    GateRig closed;
    closed.hold (0.0, 0.1);
    EXPECT_EQ (closed.gated(), 0.0);
}

//==============================================================================
TEST (LimiterCoreOutput, SoftClipHoldsEverythingPastTheCeilingExactlyAtIt)
{
    const auto normaliser = 1.0f / std::tanh (1.25f);

    for (const auto c : { 1.0f, 0.5f, linearCeiling (-0.3), linearCeiling (-6.0) })
    {
        for (const auto over : { 1.5f, 1.0001f, 1.02f, 1.06f, 8.0f, 1.0e6f })
        {
            for (const auto sign : { 1.0f, -1.0f })
            {
                auto y = sign * over * c;
                softClipToCeiling (y, c, normaliser);
                EXPECT_EQ (y, sign * c) << "ceiling " << c << ", sample " << sign * over << " x ceiling";
            }
        }

        for (const auto within : { 0.0f, 1.0e-20f, 0.3f, 0.999f, 1.0f, -0.5f, -1.0f })
        {
            auto y = within * c;
            softClipToCeiling (y, c, normaliser);
            EXPECT_EQ (y, within * c) << "ceiling " << c << ", sample " << within << " x ceiling";
        }
    }

    auto untouched = 3.0f;
    softClipToCeiling (untouched, 0.0f, normaliser);
    EXPECT_EQ (untouched, 3.0f);
}

TEST (LimiterCoreOutput, DelayedSampleOverTheCeilingLeavesExactlyAtItWithItsSign)
{
    CoreRig rig;
    const auto c = linearCeiling (-0.3);
    const auto r = rig.readIndex();
    Access::lookaheadBuffer (rig.p())[0][r] = 1.5f * c;
    Access::lookaheadBuffer (rig.p())[1][r] = -1.5f * c;

    float x[2] { 0.0f, 0.0f };
    rig.step (x, 2, {});

    // The ceiling stage alone brings 1.5 x ceiling only to about 1.45 x; the clip does the rest.
    EXPECT_LT (Access::ceilingGain (rig.p())[2], 1.0f);
    EXPECT_GT (1.5f * Access::ceilingGain (rig.p())[2], 1.0f);
    EXPECT_EQ (x[0], c);
    EXPECT_EQ (x[1], -c);
}

TEST (LimiterCoreOutput, LinkAmountOfOneHalfSelectsTheLinkedCeilingGain)
{
    struct Case { double link; bool linked; };

    for (const auto& tc : { Case { 0.5, true }, Case { 0.4999, false } })
    {
        CoreRig rig;
        auto& p = rig.p();
        const auto c = linearCeiling (-0.3);
        const auto attack = Access::ceilingAttackCoeff (p);
        const auto release = Access::ceilingReleaseCoeff (p);

        // Equal (silent) inputs keep the two followers equal, so the link amount is the
        // link follower itself, which holds its value when fed that same value.
        Access::stereoLinkFollower (p) = tc.link;
        float gains[3] { 0.9f, 0.8f, 0.7f };
        std::copy (gains, gains + 3, Access::ceilingGain (p));
        const auto r = rig.readIndex();
        Access::lookaheadBuffer (p)[0][r] = 2.0f * c;
        Access::lookaheadBuffer (p)[1][r] = 0.5f * c;

        Settings s;
        s.link = tc.link;
        float x[2] { 0.0f, 0.0f };
        rig.step (x, 2, s);

        const auto* g = Access::ceilingGain (p);

        if (tc.linked)
        {
            const auto linked = (1.0f - attack) * 0.5f + attack * 0.7f; // louder channel: target c / 2c
            EXPECT_EQ (g[2], linked);
            EXPECT_EQ (g[0], 0.9f);
            EXPECT_EQ (g[1], 0.8f);
            EXPECT_EQ (x[0], c); // 2c x 0.69 is still over: clipped
            EXPECT_EQ (x[1], 0.5f * c * linked);
        }
        else
        {
            const auto first = (1.0f - attack) * 0.5f + attack * 0.9f;
            const auto second = (1.0f - release) * 1.0f + release * 0.8f; // under the ceiling: target 1
            EXPECT_EQ (g[0], first);
            EXPECT_EQ (g[1], second);
            EXPECT_EQ (g[2], 0.7f);
            EXPECT_EQ (x[0], c);
            EXPECT_EQ (x[1], 0.5f * c * second);
        }
    }
}

TEST (LimiterCoreOutput, MonoUsesTheFirstCeilingGainAndFeedsZerosToTheSecondRow)
{
    CoreRig rig;
    auto& p = rig.p();
    const auto c = linearCeiling (-0.3);
    const auto w = Access::lookaheadWriteIndex (p);
    Access::lookaheadBuffer (p)[1][w] = 0.25f;
    Access::lookaheadBuffer (p)[0][rig.readIndex()] = 3.0f * c;

    float x = 0.125f;
    rig.step (&x, 1, {}); // stereo link 1: still per channel

    EXPECT_EQ (Access::lookaheadBuffer (p)[0][w], 0.125f);
    EXPECT_EQ (Access::lookaheadBuffer (p)[1][w], 0.0f);
    EXPECT_LT (Access::ceilingGain (p)[0], 1.0f);
    EXPECT_EQ (Access::ceilingGain (p)[1], 1.0f);
    EXPECT_EQ (Access::ceilingGain (p)[2], 1.0f);
    EXPECT_EQ (x, c);
}

TEST (LimiterCoreOutput, FurtherChannelsTakeTheSecondChannelsGainWithoutDelay)
{
    CoreRig rig;
    auto& p = rig.p();
    const auto c = linearCeiling (-0.3);
    const auto attack = Access::ceilingAttackCoeff (p);
    Access::smoothedGain (p)[1] = 0.5f;

    float x[4] { 0.2f, 0.2f, 0.25f, 4.0f };
    rig.step (x, 4, {}); // linked

    const auto g = Access::smoothedGain (p)[1];
    EXPECT_LT (g, 1.0f);
    EXPECT_EQ (x[0], 0.0f); // the first two leave through the (still empty) look-ahead
    EXPECT_EQ (x[1], 0.0f);
    EXPECT_EQ (x[2], g * 0.25f);
    EXPECT_EQ (x[3], c);

    // The linked gain saw only the silent delayed samples; the second channel's gain
    // was moved by the loud fourth channel.
    EXPECT_EQ (Access::ceilingGain (p)[2], 1.0f);
    EXPECT_EQ (Access::ceilingGain (p)[1], (1.0f - attack) * (c / (g * 4.0f)) + attack * 1.0f);
}

TEST (LimiterCoreOutput, NoChannelAdvancesTheRingAndTheGainsOnly)
{
    CoreRig rig;
    auto& p = rig.p();
    const auto w = Access::lookaheadWriteIndex (p);
    Access::lookaheadBuffer (p)[0][w] = 0.5f;
    Access::lookaheadBuffer (p)[1][w] = 0.5f;
    Access::smoothedGain (p)[0] = 0.5f;

    float* none[8] {};
    double blockMin = 0.0;
    Access::processLimiterSample (p, none, 0, 0, rig.dt, 0.0, -0.3, 1.0, 1.0, &blockMin);

    EXPECT_EQ (Access::lookaheadWriteIndex (p), w + 1);
    EXPECT_EQ (Access::lookaheadBuffer (p)[0][w], 0.0f);
    EXPECT_EQ (Access::lookaheadBuffer (p)[1][w], 0.0f);
    EXPECT_GT (Access::smoothedGain (p)[0], 0.5f);
    EXPECT_EQ (blockMin, 0.0);
}

//==============================================================================
TEST (LimiterCoreQuiet, ChannelResetsAfter035SecondsBelowMinus90Db)
{
    CoreRig rig;
    auto& p = rig.p();
    const auto limit = 16800; // ceil(0.35 s x 48000)
    Access::powerFollower (p)[0] = 0.5;
    Access::detectorShelfState (p)[0] = 0.1;

    auto quiet = [&rig] (int calls)
    {
        for (int i = 0; i < calls; ++i)
        {
            float x = 0.0f;
            rig.step (&x, 1, {});
        }
    };

    quiet (1000);
    ASSERT_EQ (Access::detectorQuietCount (p)[0], 1000);

    // A single sample at -80 dB shortens the count by 0.5 % instead of restarting it.
    float louder = 1.0e-4f;
    rig.step (&louder, 1, {});
    EXPECT_EQ (Access::detectorQuietCount (p)[0], 995);

    quiet (limit - 995 - 1);
    EXPECT_EQ (Access::detectorQuietCount (p)[0], limit - 1);
    EXPECT_GT (Access::powerFollower (p)[0], 0.0);
    EXPECT_NE (Access::detectorShelfState (p)[0], 0.0);

    quiet (1);
    EXPECT_EQ (Access::detectorQuietCount (p)[0], 0);
    EXPECT_EQ (Access::powerFollower (p)[0], 0.0);
    EXPECT_EQ (Access::detectorShelfState (p)[0], 0.0);
}

TEST (LimiterCoreQuiet, SilenceInOneChannelEmptiesBothWindows)
{
    CoreRig rig;
    auto& p = rig.p();
    const auto resetAfter = Access::silenceResetSamples (p);
    ASSERT_EQ (resetAfter, 4800);

    float x[2] {};

    for (int i = 0; i < resetAfter - 1; ++i)
    {
        x[0] = 0.0f;
        x[1] = 0.5f * (float) std::sin (0.05 * i);
        rig.step (x, 2, {});
    }

    ASSERT_EQ (Access::silenceCounter (p)[0], resetAfter - 1);
    ASSERT_GT (Access::rmsSum (p)[1], 1.0);

    x[0] = 0.0f;
    x[1] = 0.25f;
    rig.step (x, 2, {});

    EXPECT_EQ (Access::rmsSum (p)[0], 0.0);
    EXPECT_EQ (Access::rmsSum (p)[1], 0.0625); // only this call's second sample
    EXPECT_EQ (Access::rmsWriteIndex (p)[0], 1);
    EXPECT_EQ (Access::rmsWriteIndex (p)[1], 1);
    EXPECT_EQ (Access::silenceCounter (p)[0], 0);
    EXPECT_EQ (Access::silenceCounter (p)[1], 0);

    for (int i = 1; i < Access::rmsWindowLength (p); ++i)
        ASSERT_EQ (Access::rmsHistory (p)[1][i], 0.0) << i;
}

//==============================================================================
TEST (LimiterCoreNonFinite, NonFiniteInputNeverLeavesTheCore)
{
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() })
    {
        CoreRig rig;
        auto buffer = TestSignals::make (TestSignals::Kind::musicLike, CoreRig::hostRate, 4800, 2.0f);
        buffer.setSample (0, 100, bad);
        buffer.setSample (1, 2000, bad);

        Settings s;
        s.drive = 6.0;
        s.ceilingDb = -1.0;
        const auto blockMin = rig.run (buffer, s);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << bad << " channel " << c << " sample " << i;

        EXPECT_TRUE (std::isfinite (blockMin)) << bad;
        EXPECT_TRUE (Access::resetRequested (rig.p()) || watchedStateIsNonFinite (rig.p())) << bad;
    }
}

TEST (LimiterCoreNonFinite, NonFiniteGainReductionRequestsAResetAndSilencesTheSample)
{
    CoreRig rig;
    auto& p = rig.p();
    Access::lookaheadBuffer (p)[0][rig.readIndex()] = 0.5f;

    float x[2] { 0.1f, 0.1f };
    rig.step (x, 2, {});
    EXPECT_FALSE (Access::resetRequested (p));

    Access::followerGainReductionDb (p)[0] = std::numeric_limits<double>::quiet_NaN();
    Access::lookaheadBuffer (p)[0][rig.readIndex()] = 0.5f;
    x[0] = x[1] = 0.1f;
    const auto blockMin = rig.step (x, 2, {});

    EXPECT_TRUE (Access::resetRequested (p));
    EXPECT_EQ (blockMin, 0.0); // a NaN never reaches the block minimum
    EXPECT_EQ (x[0], 0.0f);
}

//==============================================================================
// Physical truths on real-looking material, across ceilings, characters and drive.
TEST (LimiterCorePhysics, OutputNeverExceedsTheCeiling)
{
    using TestSignals::Kind;

    for (const auto kind : { Kind::musicLike, Kind::loudNoiseWithTransients, Kind::bassHeavyMix, Kind::sineAboveCeiling })
    {
        for (const auto ceilingDb : { -6.0, -3.0, -0.3, 0.0 })
        {
            for (const auto bias : { 0.0, 0.5, 1.0 })
            {
                for (const auto drive : { 0.0, 20.0 })
                {
                    CoreRig rig;
                    auto buffer = TestSignals::make (kind, CoreRig::hostRate, 9600, 1.5f);
                    const auto c = linearCeiling (ceilingDb);
                    ASSERT_GT (buffer.getMagnitude (0, 9600), c);

                    rig.run (buffer, { drive, ceilingDb, bias, bias == 0.5 ? 0.0 : 1.0 });

                    EXPECT_LE (buffer.getMagnitude (0, 9600), c)
                        << TestSignals::name (kind) << ", ceiling " << ceilingDb << ", bias " << bias << ", drive " << drive;
                }
            }
        }
    }
}

TEST (LimiterCorePhysics, OversampledCoreHoldsTheCeilingToo)
{
    for (const auto quality : { 1, 3 })
    {
        CoreRig rig (quality);
        auto buffer = TestSignals::make (TestSignals::Kind::musicLike, CoreRig::hostRate * (1 << quality), 19200, 2.0f);
        Settings s { 10.0, -1.0, 0.5, 1.0 };
        EXPECT_LT (rig.run (buffer, s), 0.0);
        EXPECT_LE (buffer.getMagnitude (0, buffer.getNumSamples()), linearCeiling (-1.0)) << "quality " << quality;
    }
}

TEST (LimiterCorePhysics, WithoutDriveNothingWellUnderTheCeilingIsTouched)
{
    using TestSignals::Kind;

    for (const auto kind : { Kind::musicLike, Kind::loudNoiseWithTransients, Kind::bassHeavyMix, Kind::sineAboveCeiling })
    {
        for (const auto ceilingDb : { -6.0, -0.3 })
        {
            CoreRig rig;
            const auto n = 24000;
            auto input = TestSignals::make (kind, CoreRig::hostRate, n);
            // True peak 3 dB under the ceiling.
            input.applyGain (linearCeiling (ceilingDb - 3.0) / input.getMagnitude (0, n));
            auto buffer = input;

            EXPECT_EQ (rig.run (buffer, { 0.0, ceilingDb, 0.5, 1.0 }), 0.0) << TestSignals::name (kind) << ", ceiling " << ceilingDb;

            const auto d = rig.delay();

            for (int c = 0; c < 2; ++c)
                for (int i = d; i < n; ++i)
                    ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i - d)) << TestSignals::name (kind) << " sample " << i;
        }
    }
}

TEST (LimiterCorePhysics, SilenceInGivesSilenceOut)
{
    for (const auto drive : { 0.0, 20.0 })
    {
        CoreRig rig;
        juce::AudioBuffer<float> buffer (3, 4800);
        buffer.clear();

        EXPECT_EQ (rig.run (buffer, { drive, -6.0, 1.0, 1.0 }), 0.0);

        for (int c = 0; c < 3; ++c)
            EXPECT_EQ (buffer.getMagnitude (c, 0, 4800), 0.0f);
    }
}

//==============================================================================
// Exact values at known inputs, checked against an independent step-by-step
// evaluation of the design's formulas: outputs bit for bit, state to 1e-12.
TEST (LimiterCoreGolden, KnownInputsGiveKnownValues)
{
    struct Checkpoint
    {
        int index;
        float out[3];
        double blockMin, follower0, follower1, excess1, extra0, average;
        float gain0;
    };

    const Checkpoint checkpoints[] = {
        { 1999, { 0.0824506506f, -0.0572628193f, 0.454981208f }, -23.749005945729476, 20.025245369463484, 17.068186251248537, 1.6410373241401941, 3.7237605762659931, 7.2455386774923998, 0.0689528883f },
        { 2999, { -0.0216408316f, -0.0476426184f, -0.171421602f }, -25.426418636283984, 23.659421309823639, 19.820834714808264, 2.3504473627375271, 1.7669973264603436, 12.338398708476856, 0.0558092035f },
        { 8500, { 0.0f, 0.000369647518f, 0.207989678f }, -24.342405764063322, 0.0, 24.342282291568736, 4.4663595020194666, 0.00099190465413491599, 22.785657651518701, 0.999578774f },
        { 15999, { 0.0f, 0.0421777479f, -0.267685622f }, -21.821554564102268, 0.0, 21.803141129170942, 5.2139815932838278, 0.0025674746856781594, 22.479748128387516, 0.341200292f },
        { 20999, { 0.0f, -0.0942753479f, -0.502737105f }, -18.890129331625008, 0.0, 18.890126041605761, 2.9029576554225938, 1.9159490808703188, 20.479372058590243, 0.813058674f },
        { 24999, { 0.0f, -0.134973735f, -0.270001471f }, -15.836896387988419, 0.0, 15.836896387028919, 1.7631868489524418, 2.4543799699173461e-05, 17.635038509845231, 0.245233759f },
        { 26500, { 0.509218752f, 0.537506342f, 0.480669945f }, -8.7809963837254408, 1.3198002245344596, 15.043496383696477, 1.6359823089093921, 6.6718084639218436, 13.945819805393748, 0.379465342f },
        { 27500, { 0.0490415208f, 0.13562119f, -0.041607447f }, -12.829355485135181, 1.2915234494722776, 14.643470295079494, 1.5780945171690273, 6.4765307233170022, 12.187562500724312, 0.40837431f },
        { 29999, { 0.559483767f, 0.127517238f, 0.0384916514f }, -12.661886763028832, 1.097933691791152, 12.627751811866863, 1.3143306041634344, 6.2431674321132888, 12.987635112210647, 0.43047148f },
    };

    auto near = [] (double actual, double expected) { return std::abs (actual - expected) <= 1.0e-12 * juce::jmax (1.0, std::abs (expected)); };

    CoreRig rig;
    auto& p = rig.p();
    const auto* next = std::begin (checkpoints);

    // Heavy limiting with a transient every 1700 samples; a long silence in the first
    // channel (quiet reset, window reset) and a quieter passage in the second; character,
    // link, drive and the channel count change along the way, the ceiling ramps for a
    // while, and for 1000 calls the core runs at a quarter of the time step.
    for (int i = 0; i < 30000 && next != std::end (checkpoints); ++i)
    {
        float x[3] { (float) (1.3 * std::sin (0.0523 * i) + 0.35 * std::sin (0.71 * i) + (i % 1700 < 3 ? 0.9 : 0.0)),
                     (float) (0.8 * std::sin (0.0311 * i + 1.0) - 0.25 * std::sin (1.37 * i)),
                     (float) (0.6 * std::sin (0.02 * i)) };

        if (i >= 3000 && i < 25000)
            x[0] = 0.0f;

        if (i >= 8000 && i < 9000)
            x[1] *= 0.05f;

        const auto numChannels = (i >= 26000 && i < 27000) ? 1 : (i >= 27000 && i < 28000) ? 3 : (i >= 28000 && i < 28010) ? 0 : 2;
        const auto ceilingDb = (i >= 15000 && i < 16000) ? -3.0 + (i - 15000) * 0.001 : -3.0;
        const auto dt = (i >= 20000 && i < 21000) ? 1.0 / 192000.0 : 1.0 / 48000.0;
        float* table[3] { &x[0], &x[1], &x[2] };
        double blockMin = 0.0;
        Access::processLimiterSample (p, numChannels > 0 ? table : nullptr, numChannels, 0, dt, i < 15000 ? 12.0 : 3.0,
                                      ceilingDb, ((i / 4000) % 3) * 0.5, (i / 5000) % 2 == 0 ? 1.0 : 0.0, &blockMin);

        if (i == next->index)
        {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ (x[c], next->out[c]) << "call " << i << " channel " << c;

            EXPECT_PRED2 (near, blockMin, next->blockMin) << "call " << i;
            EXPECT_PRED2 (near, Access::followerGainReductionDb (p)[0], next->follower0) << "call " << i;
            EXPECT_PRED2 (near, Access::followerGainReductionDb (p)[1], next->follower1) << "call " << i;
            EXPECT_PRED2 (near, Access::smoothedExcessGain (p)[1], next->excess1) << "call " << i;
            EXPECT_PRED2 (near, Access::extraGainReductionDb (p)[0], next->extra0) << "call " << i;
            EXPECT_PRED2 (near, Access::averageGainReductionDb (p), next->average) << "call " << i;
            EXPECT_EQ (Access::smoothedGain (p)[0], next->gain0) << "call " << i;
            ++next;
        }
    }

    EXPECT_EQ (next, std::end (checkpoints));
}

TEST (LimiterCoreGolden, PreparationRefreshesEverythingTheCoreKeepsFromEarlierCalls)
{
    // A call before any preparation sees an empty decay table; nothing derived from it
    // may outlive the preparation.
    auto early = std::make_unique<Processor>();
    float x[2] { 0.5f, -0.5f };
    float* table[2] { &x[0], &x[1] };
    double blockMin = 0.0;
    Access::processLimiterSample (*early, table, 2, 0, 1.0 / CoreRig::hostRate, 6.0, -1.0, 0.5, 1.0, &blockMin);
    early->prepareToPlay (CoreRig::hostRate, 512);

    CoreRig fresh;
    auto a = TestSignals::make (TestSignals::Kind::musicLike, CoreRig::hostRate, 4800, 2.0f);
    auto b = a;
    const Settings s { 6.0, -1.0, 0.5, 1.0 };
    fresh.run (a, s);

    std::swap (fresh.processor, early);
    fresh.run (b, s);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << " sample " << i;
}
