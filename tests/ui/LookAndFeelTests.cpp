/*
 * Exercises the look-and-feel by drawing into images and sampling pixels. The tests cover the
 * background cache kept per size with its shared noise texture, the knob image cache keyed by
 * rotary-area size, and the knob's ticks, pointer and glow. They also cover the toggle button,
 * combo box and popup menu, and finally every control together at the editor's layout. Each test
 * gets a fresh look-and-feel from the fixture, and any component given it must drop it before that
 * object is destroyed. Colours are compared exactly or, after blending with UiTest::over, within a
 * tolerance through UiTest::sameColour.
 */
#include <gtest/gtest.h>

#include "support/UiAccess.h"
#include "ui/EditorLayout.h"
#include "ui/GRHistoryMeter.h"
#include "ui/Palette.h"
#include "ui/UiTestSupport.h"

#include <cmath>

namespace
{
using VeltrinUI::VeltrinLookAndFeel;
using Access = VeltrinUI::VeltrinLookAndFeelTestAccess;
namespace Palette = VeltrinUI::Palette;

/** A visibly amber pixel: the accent's hue, clearly saturated. */
bool amber (juce::Colour c)
{
    // JUCE's hue runs from 0 to 1, so 0.06 to 0.16 is a band from orange to yellow; the red floor
    // rejects dark pixels whose hue is meaningless.
    return c.getSaturation() > 0.3f && c.getHue() > 0.06f && c.getHue() < 0.16f && c.getRed() > 60;
}

/** Brightest pixel (by summed channels) inside an area of an image. */
juce::Colour brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // A default Colour is transparent black with a channel sum of 0, so an all-black area returns
    // it. On ties, the first pixel found in row order is kept.
    juce::Colour best;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);

            if (p.getRed() + p.getGreen() + p.getBlue() > best.getRed() + best.getGreen() + best.getBlue())
                best = p;
        }

    return best;
}

/** A knob set up as the editor sets up its knobs: a rotary slider with an 80 x 24 text box below. */
struct Knob
{
    // The defaults match the editor's large knobs; 76 x 98 gives the smaller knobs the layout uses
    // for input and output.
    explicit Knob (VeltrinLookAndFeel& lf, int width = 110, int height = 128)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 24);
        slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white.withAlpha (0.7f));
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
        slider.setRange (0.0, 20.0, 0.01);
        slider.setNumDecimalPlacesToDisplay (1);
        slider.setDoubleClickReturnValue (true, 0.0);
        slider.setLookAndFeel (&lf);
        slider.setSize (width, height);
    }

    // JUCE asserts when a look-and-feel is destroyed while a component still refers to it. The
    // knob dies before the fixture's look-and-feel, and clearing the pointer first avoids that
    // assertion.
    ~Knob() { slider.setLookAndFeel (nullptr); }

    juce::Slider slider;
};

struct LookAndFeelTest : public ::testing::Test
{
    VeltrinLookAndFeel lf;
};
} // namespace

//==============================================================================
TEST_F (LookAndFeelTest, BackgroundIsRenderedOncePerSizeOrInvalidation)
{
    // The draw callback counts how often the cache asks for a new render; it must run only on
    // first use, after invalidation, or at a new size.
    int renders = 0;
    const auto paint = [&] (int w, int h)
    {
        juce::Image target (juce::Image::RGB, w, h, true);
        juce::Graphics g (target);
        lf.drawCachedBackground (g, w, h, [&] (juce::Graphics& bg)
        {
            ++renders;
            lf.drawBackgroundTexture (bg, w, h);
        });
        return target;
    };

    // A fresh cache starts black: the texture's dots are the only thing on it.
    const auto first = paint (200, 100);
    EXPECT_EQ (renders, 1);
    EXPECT_EQ (first.getPixelAt (0, 0).getBrightness(), 0.0f);

    // juce::Image copies share pixel data, so this copy keeps the first rendered cache alive. That
    // lets the later pointer comparison tell whether a new image was allocated.
    const auto renderedOnce = Access::backgroundCache (lf);
    const auto texture = Access::noiseTexture (lf).getPixelData();
    paint (200, 100);
    EXPECT_EQ (renders, 1);

    lf.invalidateBackgroundCache();
    EXPECT_FALSE (Access::backgroundCache (lf).isValid());
    paint (200, 100);
    EXPECT_EQ (renders, 2);

    // The re-render reuses the very same texture, so its dots do not move.
    EXPECT_EQ (Access::noiseTexture (lf).getPixelData(), texture);
    // The result is new storage holding the same picture, since the re-render drew the same
    // content again.
    EXPECT_NE (Access::backgroundCache (lf).getPixelData(), renderedOnce.getPixelData());
    EXPECT_TRUE (UiTest::samePixels (Access::backgroundCache (lf), renderedOnce));

    paint (300, 120);
    EXPECT_EQ (renders, 3);
    EXPECT_EQ (Access::backgroundCache (lf).getBounds(), juce::Rectangle<int> (300, 120));
    EXPECT_EQ (Access::backgroundCache (lf).getFormat(), juce::Image::RGB);
    // The texture is rebuilt at the new size as well.
    EXPECT_EQ (Access::noiseTexture (lf).getBounds(), juce::Rectangle<int> (300, 120));
}

TEST_F (LookAndFeelTest, NoiseTextureIsTheSameInEveryInstance)
{
    constexpr int w = 900, h = 410;
    // Two independent instances each draw the texture at the editor's size, and the results must
    // match pixel for pixel.
    VeltrinLookAndFeel other;

    juce::Image a (juce::Image::ARGB, w, h, true), b (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics ga (a), gb (b);
        lf.drawBackgroundTexture (ga, w, h);
        other.drawBackgroundTexture (gb, w, h);
    }

    EXPECT_TRUE (UiTest::samePixels (a, b));
    EXPECT_TRUE (UiTest::samePixels (Access::noiseTexture (lf), Access::noiseTexture (other)));

    // Faint dots on a transparent image: few pixels are touched, none of them strongly.
    int touched = 0, strongest = 0;

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto alpha = a.getPixelAt (x, y).getAlpha();
            touched += alpha > 0 ? 1 : 0;
            strongest = std::max (strongest, (int) alpha);
        }

    // Out of 369,000 pixels at 900 x 410, between 1,000 and 12,000 may carry a dot.
    EXPECT_GT (touched, 1000);
    EXPECT_LT (touched, 4 * 3000);
    EXPECT_LE (strongest, 21); // two overlapping black dots at alpha 0.04 at most

    // Drawing again with the same instance must yield an identical image.
    juce::Image rendered (juce::Image::ARGB, w, h, true);
    juce::Graphics g (rendered);
    lf.drawBackgroundTexture (g, w, h);
    EXPECT_TRUE (UiTest::samePixels (rendered, a));
}

//==============================================================================
TEST_F (LookAndFeelTest, KnobImagesAreCachedPerSize)
{
    // Two knobs at 110 x 128 with different values, plus one at 76 x 98.
    Knob first (lf), second (lf), small (lf, 76, 98);
    second.slider.setValue (12.0);

    UiTest::render (first.slider);
    UiTest::render (second.slider);
    // Both large knobs share one entry although their values differ, so the cache depends on size
    // alone.
    ASSERT_EQ (Access::knobImageCache (lf).size(), 1u);

    // The key packs the rotary area's width into the upper 16 bits and its height into the lower:
    // 128 minus the 24 px text box leaves 104, and for the small knob 98 - 24 = 74.
    const auto key = (110u << 16) | 104u; // the rotary area: the slider less its text box
    ASSERT_EQ (Access::knobImageCache (lf).count (key), 1u);
    const auto largeImage = Access::knobImageCache (lf).at (key).getPixelData();

    UiTest::render (small.slider);
    EXPECT_EQ (Access::knobImageCache (lf).size(), 2u);
    EXPECT_EQ (Access::knobImageCache (lf).count ((76u << 16) | 74u), 1u);

    UiTest::render (first.slider);
    // Rendering again reuses the cached image instead of drawing a new one.
    EXPECT_EQ (Access::knobImageCache (lf).at (key).getPixelData(), largeImage);
}

TEST_F (LookAndFeelTest, KnobPointerSitsOnTheFirstOrLastTickAndGlowsAwayFromReset)
{
    Knob knob (lf);
    auto& slider = knob.slider;

    // Rotary area 110 x 104 at (5, 7): base radius 40, body 34, cap 30.6.
    constexpr int x = 5, y = 7, w = 110, h = 104;
    const juce::Point<float> centre (x + w * 0.5f, y + h * 0.5f);
    const auto params = slider.getRotaryParameters();

    // Calls drawRotarySlider directly at a fixed area, passing sliderPos as given; the slider's
    // value is set to match without notifying listeners.
    const auto draw = [&] (double value, float sliderPos)
    {
        slider.setValue (value, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 130, 130, true);
        juce::Graphics g (image);
        g.fillAll (Palette::panel);
        lf.drawRotarySlider (g, x, y, w, h, sliderPos, params.startAngleRadians, params.endAngleRadians, slider);
        return image;
    };

    const auto pixelAt = [&] (const juce::Image& image, float radius, float angle)
    {
        // Angles run clockwise from twelve o'clock, as in JUCE's rotary parameters: x uses sin,
        // and y uses minus cos because screen y grows downward. The 3 x 3 window around the point
        // tolerates antialiasing and rounding.
        const auto p = centre + juce::Point<float> (radius * std::sin (angle), -radius * std::cos (angle));
        return brightestIn (image, juce::Rectangle<int> (3, 3).withCentre (p.toInt()));
    };

    const auto atStart = draw (0.0, 0.0f);
    const auto atEnd = draw (20.0, 1.0f);
    UiTest::savePng (atStart, "knob-at-start.png");
    UiTest::savePng (atEnd, "knob-at-end.png");

    for (const auto& image : { atStart, atEnd })
    {
        // Major ticks at both ends of the scale, 1.18R to 1.28R.
        EXPECT_GT (pixelAt (image, 49.0f, params.startAngleRadians).getBrightness(), 0.6f);
        EXPECT_GT (pixelAt (image, 49.0f, params.endAngleRadians).getBrightness(), 0.6f);
        // Shadow just outside the body, inside 1.15R: darker than the panel around the knob.
        EXPECT_LT (pixelAt (image, 38.0f, juce::MathConstants<float>::pi).getBrightness(),
                   Palette::panel.getBrightness());
    }

    // The pointer runs along the first tick's angle at 0 and along the last tick's at 1.
    EXPECT_GT (pixelAt (atStart, 15.0f, params.startAngleRadians).getBrightness(), 0.8f);
    EXPECT_LT (pixelAt (atStart, 15.0f, params.endAngleRadians).getBrightness(), 0.2f);
    EXPECT_GT (pixelAt (atEnd, 15.0f, params.endAngleRadians).getBrightness(), 0.8f);
    EXPECT_LT (pixelAt (atEnd, 15.0f, params.startAngleRadians).getBrightness(), 0.2f);

    // At the reset value there is no glow ring on the body's edge; at the far end a full one.
    EXPECT_FALSE (amber (pixelAt (atStart, 34.0f, 0.0f)));
    EXPECT_TRUE (amber (pixelAt (atEnd, 34.0f, 0.0f)));

    // A range collapsed onto the reset value never glows.
    slider.setRange (0.0, 0.0, 0.0);
    EXPECT_FALSE (amber (pixelAt (draw (0.0, 0.0f), 34.0f, 0.0f)));
}

TEST_F (LookAndFeelTest, KnobRendersAsTheEditorPlacesIt)
{
    Knob knob (lf);
    knob.slider.setValue (14.0);
    // The rotary area is 110 x 104 at the origin, centred at (55, 52); the glow sample is a 5 x 4
    // box about 35 px above the centre, on the body's edge at twelve o'clock.
    const auto image = UiTest::render (knob.slider, Palette::panel);
    UiTest::savePng (image, "knob.png");

    // The glow ring shows, and the text box below keeps JUCE's label drawing.
    EXPECT_TRUE (amber (brightestIn (image, { 55 - 2, 52 - 35, 5, 4 })));
    // The 80 px text box is centred in the 110 px slider at x 15 and fills the 24 px below the 104
    // px rotary area. A brightness above 0.4 there means its text was drawn.
    EXPECT_GT (brightestIn (image, { 15, 104, 80, 24 }).getBrightness(), 0.4f);
}

//==============================================================================
TEST_F (LookAndFeelTest, ToggleButtonShowsItsStateInAccent)
{
    // 104 x 28 is the size the editor's layout gives the link button.
    juce::TextButton button;
    button.setButtonText ("LINK");
    button.setClickingTogglesState (true);
    button.setLookAndFeel (&lf);
    button.setSize (104, 28);

    // Roughly the middle of the button, where the LINK text is drawn.
    const auto textArea = juce::Rectangle<int> (30, 6, 44, 16);

    button.setToggleState (false, juce::dontSendNotification);
    const auto off = UiTest::render (button, Palette::panel);
    UiTest::savePng (off, "toggle-off.png");

    // When off, the body is the surface colour, the top edge at y 0 is not accent, and the text is
    // a mid grey between 0.25 and 0.5 brightness.
    EXPECT_EQ (off.getPixelAt (10, 14), Palette::surface);
    EXPECT_FALSE (amber (off.getPixelAt (50, 0)));
    const auto offText = brightestIn (off, textArea);
    EXPECT_FALSE (amber (offText));
    EXPECT_GT (offText.getBrightness(), 0.25f);
    EXPECT_LT (offText.getBrightness(), 0.5f);

    button.setToggleState (true, juce::dontSendNotification);
    const auto on = UiTest::render (button, Palette::panel);
    UiTest::savePng (on, "toggle-on.png");

    // When on, the body takes the accent at 20 % over the surface, the top edge turns accent, and
    // the text matches the accent within 12 per channel.
    EXPECT_TRUE (UiTest::sameColour (on.getPixelAt (10, 14), UiTest::over (Palette::surface,
                                                                          Palette::accent.withAlpha (0.2f))));
    EXPECT_TRUE (amber (on.getPixelAt (50, 0)));
    EXPECT_TRUE (UiTest::sameColour (brightestIn (on, textArea), Palette::accent, 12));

    // The look-and-feel is cleared before the fixture's instance goes away.
    button.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, ComboBoxDrawsItsBodyAndPlacesItsText)
{
    juce::ComboBox box;
    box.setJustificationType (juce::Justification::centred);
    box.setLookAndFeel (&lf);
    box.addItem ("Transparent", 1);
    box.addItem ("Balanced", 2);
    box.addItem ("Aggressive", 3);
    box.setSelectedId (2, juce::dontSendNotification);
    box.setSize (104, 28);

    auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    // At 104 wide, the label keeps 2 px at the top, bottom and left and ends 22 px short of the
    // right edge, which leaves room for the arrow.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (2, 2, 80, 24));
    EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colours::white.withAlpha (0.7f));
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), juce::Colours::white.withAlpha (0.7f));
    EXPECT_EQ (label->getFont().getHeight(), 12.0f);
    EXPECT_TRUE (label->getFont().isBold());

    // Widened to the 122 px width the editor's layout gives the character box.
    box.setSize (122, 28);
    const auto image = UiTest::render (box, Palette::panel);
    UiTest::savePng (image, "combo-box.png");

    // The body is filled with the background colour; the arrow is a solid accent pixel at y 12,
    // and the pixel 7 px below it is body again.
    EXPECT_EQ (image.getPixelAt (4, 14), Palette::background);
    EXPECT_EQ (image.getPixelAt (106, 12), Palette::accent); // arrow, 16 px left of the right edge
    EXPECT_EQ (image.getPixelAt (106, 19), Palette::background);
    EXPECT_GT (brightestIn (image, { 20, 6, 70, 16 }).getBrightness(), 0.5f); // "Balanced"

    // Disabled: body and arrow stay, only the text fades.
    box.setEnabled (false);
    const auto disabled = UiTest::render (box, Palette::panel);
    EXPECT_EQ (disabled.getPixelAt (106, 12), Palette::accent);
    EXPECT_LT (brightestIn (disabled, { 20, 6, 70, 16 }).getBrightness(),
               brightestIn (image, { 20, 6, 70, 16 }).getBrightness());

    // Too narrow for the arrow and the margins: the text gets no width.
    box.setSize (20, 28);
    // At 104 wide the label lost 24 px; at 20 wide that would leave a negative width, which ends
    // up as 0.
    EXPECT_EQ (dynamic_cast<juce::Label*> (box.getChildComponent (0))->getWidth(), 0);

    box.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, PopupMenuItemsFollowTheirState)
{
    // Items are drawn straight through drawPopupMenuItem into one image: three 22 px rows, the
    // second highlighted and carrying a shortcut, then an 8 px separator, then an inactive
    // sub-menu row with its own red.
    constexpr int w = 160, itemHeight = 22;
    juce::Image image (juce::Image::ARGB, w, 6 * itemHeight + 8, true);
    const auto red = juce::Colour (0xffff3030);
    {
        juce::Graphics g (image);
        lf.drawPopupMenuBackground (g, image.getWidth(), image.getHeight());

        juce::Rectangle<int> row (1, 4, w - 2, itemHeight);
        const auto item = [&] (const juce::String& text, bool highlighted, bool active = true,
                               bool subMenu = false, const juce::Colour* colour = nullptr, const juce::String& key = {})
        {
            lf.drawPopupMenuItem (g, row, false, active, highlighted, false, subMenu, text, key, nullptr, colour);
            row.translate (0, itemHeight);
        };

        item ("Transparent", false);
        item ("Balanced", true, true, false, nullptr, "Ctrl+B");
        item ("Aggressive", false);
        lf.drawPopupMenuItem (g, row.withHeight (8), true, true, false, false, false, "ignored", {}, nullptr, nullptr);
        row.translate (0, 8);
        item ("Inactive", false, false, true, &red);
    }
    UiTest::savePng (image, "popup-menu.png");

    const auto deep = Palette::backgroundDeep;
    // Pixel (5, 8) lies in the first, unhighlighted row and shows the plain background. Pixel (0,
    // 60) lies at x 0, outside the item rows, on a 20 % white border. Pixel (5, 28) lies inside
    // the highlighted second row.
    EXPECT_EQ (image.getPixelAt (5, 8), deep);
    EXPECT_TRUE (UiTest::sameColour (image.getPixelAt (0, 60), UiTest::over (deep, juce::Colours::white.withAlpha (0.2f))));
    EXPECT_TRUE (UiTest::sameColour (image.getPixelAt (5, 4 + itemHeight + 2),
                                     UiTest::over (deep, Palette::accent.withAlpha (0.12f))));

    // Separator: a 1 px line centred on the row boundary at the middle of its 8 px row, so
    // it covers half of the pixel rows on either side.
    const auto separatorY = 4 + 3 * itemHeight + 4;
    // The separator row starts at 4 + 3 * 22 = 70, so its middle is 74. Pixel rows 73 and 74 each
    // get half the line, and row 71 gets none.
    const auto halfLine = UiTest::over (deep, juce::Colours::white.withAlpha (0.09f));
    EXPECT_TRUE (UiTest::sameColour (image.getPixelAt (80, separatorY - 1), halfLine, 3));
    EXPECT_TRUE (UiTest::sameColour (image.getPixelAt (80, separatorY), halfLine, 3));
    EXPECT_EQ (image.getPixelAt (80, separatorY - 3), deep);

    // Inactive item with its own colour: red at alpha 0.35, sub-menu arrow in the same colour.
    const auto rowY = 4 + 3 * itemHeight + 8;
    // The inactive row starts at 70 + 8 = 78. Its arrow is sampled 13 px left of the row's right
    // edge, at x 146, and mid-row at y 89.
    const auto dimRed = UiTest::over (deep, red.withAlpha (0.35f));
    EXPECT_TRUE (UiTest::sameColour (image.getPixelAt (1 + (w - 2) - 13, rowY + itemHeight / 2), dimRed));
    const auto text = brightestIn (image, { 11, rowY, 60, itemHeight });
    EXPECT_GT (text.getRed(), text.getGreen() + 30);
    // The text is red-dominated and no brighter than the dimmed red, so the inactive alpha applies
    // to the text as well.
    EXPECT_LE (text.getRed(), dimRed.getRed() + 2);
}

//==============================================================================
TEST_F (LookAndFeelTest, ControlsTogetherAtTheEditorLayout)
{
    // The kit's pieces at the editor's size and places, over a background with the texture.
    struct Sheet : public juce::Component
    {
        explicit Sheet (VeltrinLookAndFeel& l) : lf (l), drive (l), ceiling (l), input (l, 76, 98), output (l, 76, 98)
        {
            for (auto* c : std::initializer_list<juce::Component*> { &drive.slider, &ceiling.slider, &input.slider,
                                                                   &output.slider, &character, &link, &quality, &meter })
                addAndMakeVisible (c);

            for (auto* b : { &character, &quality })
            {
                b->setJustificationType (juce::Justification::centred);
                b->setLookAndFeel (&lf);
            }

            character.addItemList ({ "Transparent", "Balanced", "Aggressive" }, 1);
            quality.addItemList ({ "Standard", "High", "Ultra", "Max" }, 1);
            character.setSelectedId (2);
            quality.setSelectedId (3);
            link.setButtonText ("LINK");
            link.setToggleState (true, juce::dontSendNotification);
            link.setLookAndFeel (&lf);
            drive.slider.setValue (8.0);
            ceiling.slider.setValue (1.5);

            // The size is set first so the layout comes from the component's own bounds; the meter
            // gets its value after setBounds has built its segments.
            setSize (900, 410);
            const auto layout = VeltrinUI::calculateEditorLayout (getWidth(), getHeight());
            drive.slider.setBounds (layout.driveKnob);
            ceiling.slider.setBounds (layout.ceilingKnob);
            input.slider.setBounds (layout.inputKnob);
            output.slider.setBounds (layout.outputKnob);
            character.setBounds (layout.characterBox);
            link.setBounds (layout.linkButton);
            quality.setBounds (layout.qualityBox);
            meter.setBounds (layout.meter);
            meter.setValue (6.0f);
        }

        ~Sheet() override
        {
            // The knobs clear their own look-and-feel, and the meter never had it set.
            for (auto* c : std::initializer_list<juce::Component*> { &character, &link, &quality })
                c->setLookAndFeel (nullptr);
        }

        void paint (juce::Graphics& g) override
        {
            // The fill and texture run only when the cache needs a new render, the same path the
            // first test checks.
            lf.drawCachedBackground (g, getWidth(), getHeight(), [this] (juce::Graphics& bg)
            {
                bg.fillAll (Palette::background);
                lf.drawBackgroundTexture (bg, getWidth(), getHeight());
            });
        }

        VeltrinLookAndFeel& lf;
        Knob drive, ceiling, input, output;
        juce::ComboBox character, quality;
        juce::TextButton link;
        VeltrinUI::Meters::GRHistoryMeter meter;
    };

    Sheet sheet (lf);
    const auto image = UiTest::render (sheet);
    UiTest::savePng (image, "kit-sheet.png");

    const auto quality = VeltrinUI::calculateEditorLayout (900, 410).qualityBox;
    // The quality box's arrow pixel sits 16 px left of its right edge and 2 px above its centre,
    // as in the combo box test.
    EXPECT_EQ (image.getPixelAt (quality.getRight() - 16, quality.getCentreY() - 2), Palette::accent);
    // Only two rotary-area sizes appear, 110 x 104 and 76 x 74, so the four knobs leave two cache
    // entries.
    EXPECT_EQ (Access::knobImageCache (lf).size(), 2u);
}
