/*
 * Tests for the editor's timer tick. Each tick reads the gain reduction the processor publishes,
 * smooths it into the meter value, and locks the Quality box while the host transport plays. The
 * fixture stops the real timer, so each test calls the callback by hand and reads the smoothed and
 * shown values through the access class.
 */
#include "editor/EditorTestFixture.h"

#include <limits>

namespace
{
/** Ticks are driven by hand: the editor's own timer is stopped. */
class EditorTimerTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        Access::stopTimer (*editor);
    }

    float tick (float published)
    {
        // Stores the value as the audio thread would publish it, just before the tick reads it.
        processor->gainReductionDb.store (published);
        return tick();
    }

    float tick()
    {
        Access::timerCallback (*editor);
        return smoothed();
    }

    float smoothed() { return Access::smoothedGainReductionDb (*editor); }
    float shown() { return Access::shownGainReductionDb (*editor); }

    void setDisplay (float db)
    {
        Access::smoothedGainReductionDb (*editor) = db;
        Access::shownGainReductionDb (*editor) = db;
    }

    void setTransportPlaying (bool playing)
    {
        BrasquetProcessorTestAccess::hostTransportPlaying (*processor).store (playing);
    }
};
} // namespace

TEST_F (EditorTimerTest, AttacksTowardAPublishedReduction)
{
    // Attack covers 0.3 of the remaining distance each tick: 0 + 6×0.3 = 1.8, then 1.8 + 4.2×0.3 =
    // 3.06, then 3.06 + 2.94×0.3 = 3.942.
    const float expected[] = { 1.8f, 3.06f, 3.942f, 4.5594f, 4.99158f };

    for (const auto value : expected)
    {
        EXPECT_NEAR (tick (6.0f), value, 1.0e-5f);
        EXPECT_EQ (shown(), smoothed());
    }

    // Each tick takes the published value and leaves 0 for the next one.
    EXPECT_EQ (processor->gainReductionDb.load(), 0.0f);
}

TEST_F (EditorTimerTest, ReleasesToExactlyZeroAfterFortyTicks)
{
    setDisplay (6.0f);

    auto expected = 6.0f;

    for (int i = 1; i < 40; ++i)
    {
        // With nothing published, each tick keeps 0.92 of the value. After 39 ticks 6×0.92^39 is
        // about 0.232. The fortieth would give about 0.214, under the 0.25 dB snap, so it becomes
        // exactly 0.
        expected *= 0.92f;
        ASSERT_NEAR (tick(), expected, 1.0e-5f) << "tick " << i;
    }

    EXPECT_NEAR (smoothed(), 0.232f, 0.001f);
    EXPECT_EQ (tick(), 0.0f);
    EXPECT_EQ (shown(), 0.0f);
}

TEST_F (EditorTimerTest, SanitisesThePublishedValue)
{
    struct Case
    {
        float display;
        float published;
        float expected;
    };

    const auto infinity = std::numeric_limits<float>::infinity();

    // The cases fit two rules. When the published magnitude is not above the display, release
    // gives display×0.92 + published×0.08, so 6 against 6 stays 6. Otherwise attack moves 0.3 of
    // the way, so 0 toward 100 gives 30.
    const Case cases[] = {
        { 0.0f, 0.2f, 0.0f },                           // a trace below 0.25 dB counts as none
        { 0.0f, 0.25f, 0.25f * 0.3f },                  // 0.25 dB itself counts
        { 0.0f, 100.0f, 30.0f },                        // 100 dB itself counts
        { 6.0f, 0.2f, 6.0f * 0.92f },                   // nothing: the display releases
        { 6.0f, 100.5f, 6.0f * 0.92f },                 // above 100 dB: dropped, not limited
        { 6.0f, 150.0f, 6.0f * 0.92f },
        { 6.0f, infinity, 6.0f * 0.92f },
        { 6.0f, -infinity, 6.0f * 0.92f },
        { 6.0f, std::numeric_limits<float>::quiet_NaN(), 6.0f * 0.92f },
        { 6.0f, 6.0f, 6.0f },                           // equal magnitudes release
        { 6.0f, -6.0f, -6.0f * 0.08f + 6.0f * 0.92f },
        { 0.2f, 0.0f, 0.0f },                           // a release below 0.25 dB snaps to 0
        { 0.3f, 0.0f, 0.3f * 0.92f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.display) + " dB shown, " + juce::String (c.published) + " dB published");
        setDisplay (c.display);
        EXPECT_FLOAT_EQ (tick (c.published), c.expected);
        EXPECT_TRUE (std::isfinite (shown()));
    }
}

TEST_F (EditorTimerTest, MeterFollowsOnlyChangesAboveAHundredthOfADecibel)
{
    setDisplay (6.0f);

    // 6.03 attacks to 6.009: under 0.01 dB away from what the meter shows.
    tick (6.03f);
    EXPECT_NEAR (smoothed(), 6.009f, 1.0e-5f);
    EXPECT_EQ (shown(), 6.0f);

    // 6.1 attacks to about 6.036: the meter takes it.
    tick (6.1f);
    EXPECT_GT (smoothed(), 6.03f);
    EXPECT_EQ (shown(), smoothed());
}

TEST_F (EditorTimerTest, QualityIsLockedWhileTheTransportPlays)
{
    auto& quality = Access::qualityBox (*editor);
    ASSERT_TRUE (quality.isEnabled());

    setTransportPlaying (true);
    // The box follows the transport only on a timer tick, not when the flag changes.
    EXPECT_TRUE (quality.isEnabled()) << "the lock follows on the next tick";

    tick();
    EXPECT_FALSE (quality.isEnabled());
    EXPECT_NEAR (quality.getAlpha(), 0.35f, 1.0f / 255.0f);

    tick();
    EXPECT_FALSE (quality.isEnabled());

    setTransportPlaying (false);
    tick();
    EXPECT_TRUE (quality.isEnabled());
    EXPECT_EQ (quality.getAlpha(), 1.0f);

    // Only Quality is locked.
    setTransportPlaying (true);
    tick();
    EXPECT_TRUE (Access::characterBox (*editor).isEnabled());
    EXPECT_TRUE (Access::driveSlider (*editor).isEnabled());
}

TEST_F (EditorTimerTest, ANewWindowStartsAtRestAndTakesTheLastPublishedValue)
{
    // This tick consumes the 6, so the 10 stored afterwards is still waiting when the new editor
    // opens. Its first tick attacks from rest to 10×0.3 = 3.
    tick (6.0f);
    processor->gainReductionDb.store (10.0f);
    reopenEditor();
    Access::stopTimer (*editor);

    EXPECT_EQ (smoothed(), 0.0f);
    EXPECT_EQ (shown(), 0.0f);
    EXPECT_FLOAT_EQ (tick(), 3.0f);
}
