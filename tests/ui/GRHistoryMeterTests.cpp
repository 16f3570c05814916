/*
 * Pins the history meter at the editor's meter size: how a dB value maps to a count of lit
 * segments, which setValue calls report a visible change, the segments' geometry and colours, the
 * pre-rendered background, one lit image per count, and how an unsized, narrow or empty meter
 * behaves. Private state is read through the test-access struct; the rendering test draws the
 * meter, saves PNGs and counts lit segments by sampling each segment's middle pixel.
 */
#include <gtest/gtest.h>

#include "support/UiAccess.h"
#include "ui/Palette.h"
#include "ui/UiTestSupport.h"

#include <limits>

namespace
{
using VeltrinUI::Meters::GRHistoryMeter;
using Access = VeltrinUI::Meters::GRHistoryMeterTestAccess;

// The meter rectangle the editor layout gives at 900 x 410, so the geometry here matches the meter
// as the editor places it.
constexpr int editorMeterWidth = 652, editorMeterHeight = 64;

struct SizedMeter
{
    SizedMeter() { meter.setSize (editorMeterWidth, editorMeterHeight); }
    GRHistoryMeter meter;
};

/** The middle pixel of segment i. */
juce::Point<int> segmentCentre (const GRHistoryMeter& meter, int i)
{
    return Access::segments (meter)[(size_t) i].bounds.getCentre().toInt();
}

/** Segments whose middle pixel shows the lit colour over the unlit one. */
int countLitSegmentsInRender (const GRHistoryMeter& meter, const juce::Image& image)
{
    int lit = 0;

    for (size_t i = 0; i < Access::segments (meter).size(); ++i)
    {
        const auto p = segmentCentre (meter, (int) i);
        const auto& segment = Access::segments (meter)[i];
        // The expected lit pixel is the lit colour over the unlit colour over the deep background;
        // a tolerance of 3 per channel absorbs rounding in the blending.
        const auto litPixel = UiTest::over (VeltrinUI::Palette::backgroundDeep, segment.unlitColour)
                                  .overlaidWith (segment.litColour);

        if (UiTest::sameColour (image.getPixelAt (p.x, p.y), litPixel, 3))
            ++lit;
    }

    return lit;
}
} // namespace

TEST (GRHistoryMeter, LitSegmentCountFollowsTheSinglePrecisionEdges)
{
    SizedMeter m;

    // Segments step every 0.6 dB, 40 of them over 24 dB: 0.6 lights 1 and 0.61 lights 2, and 12.0
    // lights 20 while 12.3 lights 21. Yet 7.8, exactly 13 steps in real arithmetic, lights 14, so
    // the table pins float rounding. Negative values give 0, values above 24 give 40, infinity
    // gives 40 and NaN gives 0.
    const struct { float db; int lit; } cases[] = {
        { 0.0f, 0 },      { -3.0f, 0 },     { 0.0001f, 1 }, { 0.6f, 1 },
        { 0.61f, 2 },     { 7.8f, 14 },     { 12.0f, 20 },  { 12.3f, 21 },
        { 23.4f, 39 },    { 23.41f, 40 },   { 24.0f, 40 },  { 30.0f, 40 },
        { std::numeric_limits<float>::infinity(), 40 },     { std::numeric_limits<float>::quiet_NaN(), 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (m.meter.getLitSegmentCount (c.db), c.lit) << c.db << " dB";
}

TEST (GRHistoryMeter, SetValueClampsAndReportsOnlyVisibleChanges)
{
    SizedMeter m;
    auto& meter = m.meter;

    // setValue keeps the value clamped to 0..24 and stores 0 for NaN and for either infinity. It
    // returns true only when the shown tenth or the lit count changes, so moving from 12.3 to
    // 12.31 returns false even though the stored value moves. For infinity it lights nothing,
    // whereas getLitSegmentCount gives 40.
    const struct { float input; bool changed; float shown; int lit; } steps[] = {
        { 0.0f, false, 0.0f, 0 },
        { 0.0001f, true, 0.0001f, 1 },   // text still reads 0.0, but one segment lights
        { 12.3f, true, 12.3f, 21 },
        { 12.31f, false, 12.31f, 21 },   // same tenths, same segments; the value is still kept
        { 30.0f, true, 24.0f, 40 },
        { std::numeric_limits<float>::quiet_NaN(), true, 0.0f, 0 },
        { 5.0f, true, 5.0f, 9 },
        { std::numeric_limits<float>::infinity(), true, 0.0f, 0 },
        { 5.0f, true, 5.0f, 9 },
        { -std::numeric_limits<float>::infinity(), true, 0.0f, 0 },
        { 5.0f, true, 5.0f, 9 },
        { -3.0f, true, 0.0f, 0 },
    };

    for (const auto& s : steps)
    {
        EXPECT_EQ (meter.setValue (s.input), s.changed) << s.input;
        EXPECT_EQ (Access::currentDb (meter), s.shown) << s.input;
        EXPECT_EQ (Access::litSegments (meter), s.lit) << s.input;
    }
}

TEST (GRHistoryMeter, ValueGivenBeforeSizingLightsItsSegmentsOnceSized)
{
    // An unsized meter has no segments, so the counts stay 0 until setSize builds them and
    // recomputes the count from the stored 12 dB.
    GRHistoryMeter meter;

    // No segments yet: a change below a tenth changes nothing visible.
    EXPECT_FALSE (meter.setValue (0.0001f));
    EXPECT_EQ (meter.getLitSegmentCount (12.0f), 0);

    // This returns true because the text changes from 0.0 to 12.0, even though no segment can
    // light yet.
    EXPECT_TRUE (meter.setValue (12.0f));
    EXPECT_EQ (Access::litSegments (meter), 0);

    meter.setSize (editorMeterWidth, editorMeterHeight);
    EXPECT_EQ (Access::litSegments (meter), 20);
}

TEST (GRHistoryMeter, GeometryAtTheEditorsMeterSize)
{
    SizedMeter m;
    const auto& meter = m.meter;
    const auto& segments = Access::segments (meter);

    ASSERT_EQ (segments.size(), 40u);

    for (size_t i = 0; i < segments.size(); ++i)
    {
        // Segments start 12 px in with a 16 px pitch and are 13 px wide, so the last one ends at
        // 12 + 16 * 39 + 13 = 649. Their colours run from the low to the high meter colour by i /
        // 39.
        const auto x = 12.0f + 16.0f * (float) i;
        EXPECT_EQ (segments[i].bounds, juce::Rectangle<float> (x, 32.0f, 13.0f, 20.0f)) << i;

        const auto colour = VeltrinUI::Palette::meterLow.interpolatedWith (VeltrinUI::Palette::meterHigh,
                                                                            (float) i / 39.0f);
        EXPECT_EQ (segments[i].litColour, colour.withAlpha (0.58f)) << i;
        EXPECT_EQ (segments[i].unlitColour, colour.withAlpha (0.06f)) << i;
    }

    EXPECT_EQ (segments.front().litColour.withAlpha (1.0f), VeltrinUI::Palette::meterLow);
    EXPECT_EQ (segments.back().litColour.withAlpha (1.0f), VeltrinUI::Palette::meterHigh);
    EXPECT_EQ (segments.back().bounds.getRight(), 649.0f); // past the inner panel, inside the meter

    EXPECT_EQ (Access::valueTextArea (meter), juce::Rectangle<int> (326, 14, 310, 18));

    const auto& litImages = Access::litImages (meter);
    // There is one lit image per possible count, from 0 to 40; count 0 has nothing to draw, so its
    // image stays invalid.
    ASSERT_EQ (litImages.size(), 41u);
    EXPECT_FALSE (litImages[0].isValid());

    for (size_t n = 1; n < litImages.size(); ++n)
    {
        EXPECT_EQ (litImages[n].getBounds(), meter.getLocalBounds()) << n;
        EXPECT_EQ (litImages[n].getFormat(), juce::Image::ARGB) << n;
    }

    // The lit image for n segments holds exactly segments 0 to n - 1.
    const auto& tenLit = litImages[10];
    EXPECT_GT (tenLit.getPixelAt (segmentCentre (meter, 9).x, segmentCentre (meter, 9).y).getAlpha(), 0);
    EXPECT_EQ (tenLit.getPixelAt (segmentCentre (meter, 10).x, segmentCentre (meter, 10).y).getAlpha(), 0);

    // Opaque background outside the panel, below the sheen; the panel itself is darkened.
    const auto& background = Access::backgroundImage (meter);
    EXPECT_EQ (background.getPixelAt (2, 60), VeltrinUI::Palette::backgroundDeep);
    EXPECT_TRUE (UiTest::sameColour (background.getPixelAt (300, 28),
                                     UiTest::over (VeltrinUI::Palette::backgroundDeep,
                                                   juce::Colours::black.withAlpha (0.28f))));
}

TEST (GRHistoryMeter, NarrowAndEmptyMetersDegradeQuietly)
{
    GRHistoryMeter narrow;
    // At 24 px wide only one segment fits, narrowed to 6 px.
    narrow.setSize (24, 64);
    ASSERT_EQ (Access::segments (narrow).size(), 1u);
    EXPECT_EQ (Access::segments (narrow)[0].bounds, juce::Rectangle<float> (12.0f, 32.0f, 6.0f, 20.0f));

    GRHistoryMeter empty;
    // Sizing to 10 x 10 and then to 0 x 0 checks that shrinking to nothing clears the geometry and
    // the images built before.
    empty.setSize (10, 10);
    empty.setSize (0, 0);
    EXPECT_TRUE (Access::segments (empty).empty());
    EXPECT_TRUE (Access::litImages (empty).empty());
    EXPECT_EQ (Access::valueTextArea (empty), juce::Rectangle<int>());
    EXPECT_FALSE (empty.setValue (0.0001f));
    // The value text still changes even with no segments, so setValue reports it.
    EXPECT_TRUE (empty.setValue (12.0f));

    juce::Image canvas (juce::Image::ARGB, 4, 4, true);
    canvas.clear (canvas.getBounds(), juce::Colours::red);
    {
        juce::Graphics g (canvas);
        empty.paint (g);
    }
    // Painting an empty meter leaves the canvas untouched and builds no lit images.
    EXPECT_EQ (canvas.getPixelAt (1, 1), juce::Colours::red);
    EXPECT_TRUE (Access::litImages (empty).empty());
}

TEST (GRHistoryMeter, RendersTheLitCountOfItsValue)
{
    SizedMeter m;
    auto& meter = m.meter;

    // 6 dB is exactly 10 steps of 0.6 dB, and 24 dB lights all 40 segments.
    const struct { float db; int lit; const char* file; } cases[] = {
        { 0.0f, 0, "meter-0dB.png" },
        { 6.0f, 10, "meter-6dB.png" },
        { 24.0f, 40, "meter-24dB.png" },
    };

    for (const auto& c : cases)
    {
        meter.setValue (c.db);
        const auto image = UiTest::render (meter);
        UiTest::savePng (image, c.file);

        EXPECT_EQ (countLitSegmentsInRender (meter, image), c.lit) << c.db << " dB";

        // The value text is drawn in the accent colour in the right half.
        bool amberText = false;
        const auto area = Access::valueTextArea (meter);

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // A pixel counts as accent text when its red exceeds 90 and beats its blue by more
                // than 50; one such pixel anywhere in the area is enough.
                amberText = amberText || (p.getRed() > 90 && p.getRed() > p.getBlue() + 50);
            }

        EXPECT_TRUE (amberText) << c.db << " dB";
    }
}
