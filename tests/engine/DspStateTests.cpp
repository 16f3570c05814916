/*
 * Tests the processor's rest check and its DSP state reset through the test-access helper, which
 * exposes the processor's internal fields. The rest test prepares a fresh processor for each case,
 * changes one field, and compares the rest check with the expected flag. The reset test first
 * fills many fields with NaN or non-default values, then resets and checks which fields were
 * cleared and which were kept. Every change is made after prepareToPlay and before the reset or
 * check it feeds.
 */
#include <gtest/gtest.h>

#include "support/ProcessorAccess.h"

#include <functional>
#include <limits>
#include <memory>

namespace
{
using Access = BrasquetProcessorTestAccess;
using Processor = VeltrinBrasquetAudioProcessor;

// Prepared at 48 kHz with 512-sample blocks; each caller gets its own instance, so no state
// carries over between cases or tests.
std::unique_ptr<Processor> preparedProcessor()
{
    auto p = std::make_unique<Processor>();
    p->prepareToPlay (48000.0, 512);
    return p;
}

// A quiet NaN marks a field as poisoned: if it is still NaN after a reset, the reset left that
// field alone.
constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();
} // namespace

// Values exactly at a threshold count as at rest, and the next representable value above does not.
// NaN in the window sum or the link follower is still expected to read as at rest, while NaN in
// the shelf state or gated target is not.
TEST (DspRestTest, ThresholdEdgesNonFiniteValuesAndTheQuietCount)
{
    struct Case
    {
        const char* what;
        std::function<void (Processor&)> change;
        // The value that isDspStateAtRest must return after the change has been applied.
        bool atRest;
    };

    // The gain cases are float boundaries: 1.00001f itself is not at rest, but the float just
    // below it is.
    const Case cases[] = {
        { "nothing changed", [] (Processor&) {}, true },
        { "follower exactly at 0.001 dB", [] (Processor& p) { Access::followerGainReductionDb (p)[0] = 0.001; }, true },
        { "follower just above 0.001 dB", [] (Processor& p) { Access::followerGainReductionDb (p)[1] = std::nextafter (0.001, 1.0); }, false },
        { "power exactly at 1e-6", [] (Processor& p) { Access::powerFollower (p)[1] = 1.0e-6; }, true },
        { "power just above 1e-6", [] (Processor& p) { Access::powerFollower (p)[1] = std::nextafter (1.0e-6, 1.0); }, false },
        { "gain 1.00001 as a float", [] (Processor& p) { Access::smoothedGain (p)[0] = 1.00001f; }, false },
        { "the float below it", [] (Processor& p) { Access::smoothedGain (p)[0] = std::nextafter (1.00001f, 0.0f); }, true },
        { "ceiling gain 0.99999005", [] (Processor& p) { Access::ceilingGain (p)[2] = 0.99999005f; }, true },
        { "ceiling gain 0.99998999", [] (Processor& p) { Access::ceilingGain (p)[2] = 0.99998999f; }, false },
        { "NaN in the shelf state", [] (Processor& p) { Access::detectorShelfState (p)[1] = notANumber; }, false },
        { "NaN in the gated target", [] (Processor& p) { Access::gatedTargetDb (p)[0] = notANumber; }, false },
        { "infinite release hold", [] (Processor& p) { Access::releaseHoldSeconds (p)[0] = std::numeric_limits<double>::infinity(); }, false },
        { "NaN in the window sum", [] (Processor& p) { Access::rmsSum (p)[0] = notANumber; }, true },
        { "NaN in the link follower", [] (Processor& p) { Access::stereoLinkFollower (p) = notANumber; }, true },
        { "quiet count 1, first channel", [] (Processor& p) { Access::detectorQuietCount (p)[0] = 1; }, false },
        { "quiet count 1, second channel", [] (Processor& p) { Access::detectorQuietCount (p)[1] = 1; }, false },
    };

    for (const auto& c : cases)
    {
        auto p = preparedProcessor();
        // Only one field differs from a freshly prepared state, so a wrong result points to that
        // field alone.
        c.change (*p);
        EXPECT_EQ (Access::isDspStateAtRest (*p), c.atRest) << c.what;
    }
}

TEST (DspRestTest, ResetClearsTheRunningStateButLeavesGateCeilingGainsAndQuietCount)
{
    auto p = preparedProcessor();
    auto& q = *p;

    // Each accessor yields a two-entry per-channel array, and both entries are poisoned.
    for (auto* pair : { Access::followerGainReductionDb (q), Access::followerVelocity (q), Access::smoothedExcessGain (q),
                        Access::powerFollower (q), Access::lowBandState (q), Access::lowBandEnvelope (q),
                        Access::highBandEnvelope (q), Access::detectorHighPassZ1 (q), Access::detectorHighPassZ2 (q),
                        Access::detectorEnvelope (q), Access::detectorMeanSquare (q), Access::detectorShelfState (q),
                        Access::limitingActivity (q), Access::slewedGainReductionDb (q), Access::extraGainReductionDb (q),
                        Access::releaseHoldSeconds (q), Access::rmsSum (q), Access::gatedTargetDb (q) })
        pair[0] = pair[1] = notANumber;

    Access::averageGainReductionDb (q) = 5.0;
    Access::detectorLevelFollower (q) = 0.5;
    Access::smoothedGain (q)[0] = Access::smoothedGain (q)[1] = 0.25f;
    Access::ceilingGain (q)[1] = 0.5f;
    Access::detectorQuietCount (q)[0] = 7;
    Access::stereoLinkFollower (q) = 0.3;
    // High indices are set so the check after the reset covers the far end of the buffers, not
    // just their first slots.
    Access::rmsHistory (q)[1][9599] = 1.0;
    Access::rmsWriteIndex (q)[0] = 17;
    Access::silenceCounter (q)[1] = 3;
    Access::lookaheadBuffer (q)[1][4095] = 1.0f;
    Access::lookaheadWriteIndex (q) = 99;

    Access::resetDspState (q);

    EXPECT_EQ (Access::rmsHistory (q)[1][9599], 0.0);
    EXPECT_EQ (Access::rmsSum (q)[0], 0.0);
    EXPECT_EQ (Access::rmsWriteIndex (q)[0], 0);
    EXPECT_EQ (Access::silenceCounter (q)[1], 0);
    EXPECT_EQ (Access::lookaheadBuffer (q)[1][4095], 0.0f);
    EXPECT_EQ (Access::lookaheadWriteIndex (q), 0);
    // The reset puts the smoothed gain back to unity, not to zero.
    EXPECT_EQ (Access::smoothedGain (q)[0], 1.0f);

    // Left alone: the gate's memory, the ceiling gains, the quiet count, the link follower.
    EXPECT_TRUE (std::isnan (Access::gatedTargetDb (q)[0]));
    EXPECT_EQ (Access::ceilingGain (q)[1], 0.5f);
    EXPECT_EQ (Access::detectorQuietCount (q)[0], 7);
    EXPECT_EQ (Access::stereoLinkFollower (q), 0.3);
    // Still not at rest: the NaN gated target, the ceiling gain of 0.5 and the quiet count of 7
    // all survived the reset.
    EXPECT_FALSE (Access::isDspStateAtRest (q));

    // Everything else the rest test reads is back at rest.
    Access::gatedTargetDb (q)[0] = Access::gatedTargetDb (q)[1] = 0.0;
    Access::ceilingGain (q)[1] = 1.0f;
    Access::detectorQuietCount (q)[0] = 0;
    // Restoring only these three fields is enough for the rest check to pass, even though the link
    // follower still holds 0.3.
    EXPECT_TRUE (Access::isDspStateAtRest (q));
}
