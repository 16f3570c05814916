/*
 * Pins calculateEditorLayout to exact rectangles at four sizes, one parameterised case each: the
 * editor's own 900 x 410, one too short for the meter row, a larger 1200 x 600, and 0 x 0. Every
 * rectangle the layout returns is compared, so any change to margins, spacing or centring fails
 * here.
 */
#include <gtest/gtest.h>

#include "ui/EditorLayout.h"
#include "ui/UiTestSupport.h"

namespace
{
using Rect = juce::Rectangle<int>;

struct LayoutCase
{
    int width, height;
    Rect drive, ceiling, input, output, character, link, quality, meterPanel, meter;
};

// Lets gtest name each case by its size, such as 900x410, instead of printing the struct's bytes.
void PrintTo (const LayoutCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height;
}

class EditorLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (EditorLayoutTest, GivesTheRectanglesOfTheSize)
{
    const auto& c = GetParam();
    const auto layout = VeltrinUI::calculateEditorLayout (c.width, c.height);

    EXPECT_EQ (layout.driveKnob, c.drive);
    EXPECT_EQ (layout.ceilingKnob, c.ceiling);
    EXPECT_EQ (layout.inputKnob, c.input);
    EXPECT_EQ (layout.outputKnob, c.output);
    EXPECT_EQ (layout.characterBox, c.character);
    EXPECT_EQ (layout.linkButton, c.link);
    EXPECT_EQ (layout.qualityBox, c.quality);
    EXPECT_EQ (layout.meterPanel, c.meterPanel);
    EXPECT_EQ (layout.meter, c.meter);
}

// From 900 to 1200 wide, the meter panel and the meter grow by the full 300 pixels while
// fixed-size controls only move: the drive knob's x goes from 233 to 308 and the ceiling knob's
// from 557 to 782.
INSTANTIATE_TEST_SUITE_P (
    Sizes, EditorLayoutTest,
    ::testing::Values (
        // The editor's own size.
        LayoutCase { 900, 410, { 233, 44, 110, 128 }, { 557, 44, 110, 128 }, { 124, 289, 76, 98 },
                     { 268, 289, 76, 98 }, { 404, 324, 122, 28 }, { 551, 324, 104, 28 }, { 680, 324, 104, 28 },
                     { 118, 182, 664, 76 }, { 124, 188, 652, 64 } },
        // No meter row left; the knob row's centring divides a negative number (-29 / 2 = -14).
        LayoutCase { 900, 151, { 233, 30, 110, 128 }, { 557, 30, 110, 128 }, { 124, 92, 76, 98 },
                     { 268, 92, 76, 98 }, { 404, 127, 122, 28 }, { 551, 127, 104, 28 }, { 680, 127, 104, 28 },
                     { 118, 145, 664, 0 }, { 124, 151, 652, 0 } },
        // Larger: fixed-size controls move, the meter widens.
        LayoutCase { 1200, 600, { 308, 44, 110, 128 }, { 782, 44, 110, 128 }, { 154, 384, 76, 98 },
                     { 358, 384, 76, 98 }, { 569, 419, 122, 28 }, { 761, 419, 104, 28 }, { 935, 419, 104, 28 },
                     { 118, 182, 964, 76 }, { 124, 188, 952, 64 } },
        // Nothing shrinks below its fixed size; coordinates go negative.
        LayoutCase { 0, 0, { -27, -52, 110, 128 }, { -63, -52, 110, 128 }, { -28, -39, 76, 98 },
                     { -28, -39, 76, 98 }, { -165, -4, 122, 28 }, { -33, -4, 104, 28 }, { 81, -4, 104, 28 },
                     { 38, 14, 0, 0 }, { 44, 20, 0, 0 } }));
}
