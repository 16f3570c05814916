/*
 * Draws the plug-in's knobs, buttons, combo boxes and pop-up menus, and keeps the parts of the
 * picture that do not depend on a value in images. Those images are rebuilt only when their size
 * changes. The background cache is filled through a caller-supplied render function and holds one
 * image. The noise texture also holds one image. Knob static layers are kept per rotary-area size
 * in a map. Each knob paint draws the cached static layer first, then the value-dependent glow
 * ring and pointer over it. Nothing here locks, so all calls belong on the message thread.
 */
#include "ui/VeltrinLookAndFeel.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

namespace VeltrinUI
{
namespace
{
    // True when the image is null or its size differs; all three caches rebuild on this, replacing
    // the image rather than resizing it.
    bool needsImage (const juce::Image& image, int width, int height)
    {
        return ! image.isValid() || image.getWidth() != width || image.getHeight() != height;
    }

    /** The point at this angle (0 straight up, clockwise) and radius from the centre. */
    juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
    {
        // Screen y grows downwards, hence the minus on cos; for example, angle pi/2 gives the
        // point radius to the right of the centre.
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    juce::Rectangle<float> circleBounds (juce::Point<float> centre, float radius)
    {
        return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
    }

    /** Radii of one knob, all derived from the smaller side of its rotary area. */
    struct KnobGeometry
    {
        // Example: a 130 by 100 area gives base 100 * 0.5 / 1.3 ≈ 38.5, body ≈ 32.7 and cap ≈
        // 29.4. The outermost tick, at 1.28 * base ≈ 49.2, then stays inside half the smaller
        // side.
        explicit KnobGeometry (int width, int height)
            : base ((float) std::min (width, height) * 0.5f / 1.3f),
              body (0.85f * base),
              cap (0.9f * body)
        {
        }

        float base, body, cap;
    };

    // knobTickCount - 1 is a multiple of knobMajorTickEvery, so the last tick (index 24) is major
    // like the first and both ends of the scale are marked.
    constexpr int knobTickCount = 25;
    constexpr int knobMajorTickEvery = 4;

    // Draws around the centre of a width by height image at the origin. The caller translates the
    // result to the rotary area.
    void drawKnobStaticLayer (juce::Graphics& g, int width, int height, float startAngle, float endAngle)
    {
        const KnobGeometry k (width, height);
        const juce::Point<float> centre ((float) width * 0.5f, (float) height * 0.5f);

        // Drop shadow: solid out to the base radius, fading to nothing at 1.15 times it.
        const auto shadowRadius = 1.15f * k.base;
        const auto shadowColour = juce::Colours::black.withAlpha (0.95f);
        // Radial gradient: the second point only sets the radius. The stop added below at base /
        // shadowRadius ≈ 0.87 keeps the shadow solid out to the base radius.
        juce::ColourGradient shadow (shadowColour, centre, juce::Colours::transparentBlack,
                                     centre.translated (0.0f, shadowRadius), true);
        shadow.addColour (k.base / shadowRadius, shadowColour);
        g.setGradientFill (shadow);
        g.fillEllipse (circleBounds (centre, shadowRadius));

        // Scale: seven major ticks and eighteen minor ones between them.
        const auto tickStart = 1.18f * k.base;

        for (int i = 0; i < knobTickCount; ++i)
        {
            // Tick i sits at fraction i / 24 of the sweep; i = 12 lands exactly halfway between
            // the start and end angles.
            const auto angle = startAngle + ((float) i / (float) (knobTickCount - 1)) * (endAngle - startAngle);
            const auto major = i % knobMajorTickEvery == 0;
            const auto tickEnd = (major ? 1.28f : 1.23f) * k.base;

            g.setColour (juce::Colours::white.withAlpha (major ? 1.0f : 0.6f));
            g.drawLine ({ pointOnCircle (centre, tickStart, angle), pointOnCircle (centre, tickEnd, angle) },
                        major ? 1.5f : 1.0f);
        }

        // Body, lit from the upper left.
        const auto bodyBounds = circleBounds (centre, k.body);
        g.setGradientFill ({ Palette::knobBodyTop, bodyBounds.getTopLeft(),
                             Palette::backgroundDeep, bodyBounds.getBottomRight(), true });
        g.fillEllipse (bodyBounds);

        g.setGradientFill ({ juce::Colours::white.withAlpha (0.3f), bodyBounds.getTopLeft(),
                             juce::Colours::black, bodyBounds.getBottomRight(), true });
        g.drawEllipse (bodyBounds, 2.0f);

        // Cap.
        g.setGradientFill ({ Palette::knobCapTop, centre.translated (0.0f, -k.cap),
                             Palette::surface, centre.translated (0.0f, k.cap), false });
        g.fillEllipse (circleBounds (centre, k.cap));
    }

    /** How far the value lies from the reset value, 0 to 1, relative to the farther end of the range. */
    float glowAmount (const juce::Slider& slider)
    {
        // Example: range 0 to 10 with reset value 2 gives span max(8, 2) = 8. A value of 6 yields
        // 4 / 8 = 0.5, and a value of 0 only 0.25.
        const auto resetValue = slider.getDoubleClickReturnValue();
        const auto range = slider.getRange();
        const auto span = std::max (std::abs (range.getEnd() - resetValue), std::abs (resetValue - range.getStart()));

        // The span is zero only when the whole range collapses onto the reset value; returning
        // early avoids dividing by zero.
        if (span <= 0.0)
            return 0.0f;

        return (float) std::min (std::abs (slider.getValue() - resetValue) / span, 1.0);
    }

    void fillTriangle (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
    {
        juce::Path triangle;
        triangle.addTriangle (a, b, c);
        g.fillPath (triangle);
    }
}

VeltrinLookAndFeel::VeltrinLookAndFeel()
{
    // No default typeface name is set here. JUCE resolves typefaces through the process's
    // default look-and-feel only, which this one never becomes, and no typeface ships with
    // the plug-in: naming one would change nothing that is drawn, so every text uses the
    // platform's default sans-serif face (the meter value its default monospaced face).
}

VeltrinLookAndFeel::~VeltrinLookAndFeel() = default;

void VeltrinLookAndFeel::drawCachedBackground (juce::Graphics& g, int width, int height,
                                               std::function<void (juce::Graphics&)> renderBackground)
{
    // Only a size change triggers a new render. Anything else that changes what renderBackground
    // draws needs invalidateBackgroundCache first.
    if (needsImage (backgroundCache, width, height))
    {
        // RGB has no alpha channel, so pixels the render leaves untouched stay the cleared black.
        backgroundCache = juce::Image (juce::Image::RGB, width, height, true);

        // The render's Graphics must be gone before the image is drawn.
        juce::Graphics cacheGraphics (backgroundCache);
        renderBackground (cacheGraphics);
    }

    // The image is drawn at g's origin, so the caller's Graphics must cover the whole editor area.
    g.drawImageAt (backgroundCache, 0, 0);
}

void VeltrinLookAndFeel::invalidateBackgroundCache()
{
    // A null image makes needsImage true, so the next drawCachedBackground renders again at any
    // size.
    backgroundCache = juce::Image();
}

void VeltrinLookAndFeel::drawBackgroundTexture (juce::Graphics& g, int width, int height)
{
    // The texture depends only on its size and is regenerated on each resize.
    if (needsImage (noiseTexture, width, height))
    {
        noiseTexture = juce::Image (juce::Image::ARGB, width, height, true);
        juce::Graphics textureGraphics (noiseTexture);

        // A fixed seed gives every instance, in every session, the same dots for a size.
        juce::Random random (1234);

        // The dot count is fixed whatever the size, so density falls as the area grows. For
        // example, 600 by 400 gives one dot per 80 pixels.
        for (int i = 0; i < 3000; ++i)
        {
            const auto x = random.nextFloat() * (float) width;
            const auto y = random.nextFloat() * (float) height;
            const auto light = random.nextBool();

            textureGraphics.setColour (light ? juce::Colours::white.withAlpha (0.015f)
                                             : juce::Colours::black.withAlpha (0.04f));
            // Positions are fractional, so each 1 by 1 dot may be spread by antialiasing over up
            // to four pixels.
            textureGraphics.fillRect (juce::Rectangle<float> (x, y, 1.0f, 1.0f));
        }
    }

    g.drawImageAt (noiseTexture, 0, 0);
}

//==============================================================================
void VeltrinLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool, bool)
{
    const auto bounds = button.getLocalBounds().toFloat();
    constexpr auto corner = 4.0f;

    g.setColour (Palette::surface);
    g.fillRoundedRectangle (bounds, corner);

    // Bevel: shade below right, light above left.
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    // The outlines are shifted half a pixel in opposite directions. The dark one then shows along
    // the right and bottom edges and the light one along the top and left.
    g.drawRoundedRectangle (bounds.translated (0.5f, 0.5f), corner, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.drawRoundedRectangle (bounds.translated (-0.5f, -0.5f), corner, 1.0f);

    // Only the mouse held on the button itself counts as pressed, not JUCE's down flag.
    if (button.getToggleState() || button.isMouseButtonDown())
    {
        g.setColour (Palette::accent.withAlpha (0.2f));
        // The 2 px inset is clamped at zero so buttons narrower or shorter than 4 px get no
        // negative size.
        g.fillRoundedRectangle ({ 2.0f, 2.0f, std::max (0.0f, bounds.getWidth() - 4.0f),
                                  std::max (0.0f, bounds.getHeight() - 4.0f) }, 3.0f);
        g.setColour (Palette::accent);
        g.drawRoundedRectangle (bounds, corner, 1.0f);
    }
}

void VeltrinLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (12.0f);
    // Toggled buttons get accent text, others dimmed white; the highlight and down flags are
    // ignored.
    g.setColour (button.getToggleState() ? Palette::accent : juce::Colours::white.withAlpha (0.4f));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
void VeltrinLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (Palette::backgroundDeep);
    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.drawRect (0, 0, width, height);
}

void VeltrinLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                            bool isActive, bool isHighlighted, bool, bool hasSubMenu,
                                            const juce::String& text, const juce::String& shortcutKeyText,
                                            const juce::Drawable*, const juce::Colour* textColour)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // Integer division: an item 21 px tall has its middle at y + 10.
    const auto middleY = y + h / 2;

    if (isSeparator)
    {
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.drawLine ((float) x, (float) middleY, (float) (x + w), (float) middleY, 1.0f);
        // A separator returns here, so it is never highlighted and shows no text.
        return;
    }

    if (isHighlighted)
    {
        g.setColour (Palette::accent.withAlpha (0.12f));
        g.fillRect (area);
    }

    g.setFont (getPopupMenuFont());

    auto colour = textColour != nullptr ? *textColour : juce::Colours::white.withAlpha (0.7f);

    // An inactive item uses alpha 0.35 whatever alpha the supplied colour had.
    if (! isActive)
        colour = colour.withAlpha (0.35f);

    g.setColour (colour);

    constexpr int sideMargin = 10, arrowSpace = 26, shortcutWidth = 90;
    // The text box always reserves arrowSpace on the right, submenu or not. For example, w = 200
    // gives a 154 px box starting at x + 10.
    g.drawFittedText (text, { x + sideMargin, y, std::max (0, w - 2 * sideMargin - arrowSpace), std::max (0, h) },
                      juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        const auto innerWidth = std::max (0, w - 2 * sideMargin);
        // Example: w = 200 gives innerWidth 180 and a 90 px box ending at x + 190. A 60 px item
        // shrinks the box to its 40 px inner width.
        const auto width = std::min (shortcutWidth, innerWidth);
        g.drawFittedText (shortcutKeyText, { x + sideMargin + innerWidth - width, y, width, std::max (0, h) },
                          juce::Justification::centredRight, 1);
    }

    if (hasSubMenu)
    {
        // A right-pointing arrow 6 px wide and 8 px tall, centred 12 px in from the right edge.
        const auto u = (float) (x + w - 12);
        const auto t = (float) middleY;
        fillTriangle (g, { u - 3.0f, t - 4.0f }, { u - 3.0f, t + 4.0f }, { u + 3.0f, t });
    }
}

//==============================================================================
void VeltrinLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox&)
{
    const auto w = (float) width, h = (float) height;
    const juce::Rectangle<float> bounds (0.0f, 0.0f, w, h);

    g.setColour (Palette::background);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);

    g.setColour (Palette::accent);
    // A downward triangle 8 px wide and 6 px tall spanning w - 20 to w - 12. This lies inside the
    // 20 px that positionComboBoxText keeps free of the label.
    fillTriangle (g, { w - 20.0f, h / 2.0f - 3.0f }, { w - 12.0f, h / 2.0f - 3.0f }, { w - 16.0f, h / 2.0f + 3.0f });
}

void VeltrinLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    constexpr int arrowSpace = 20;
    // The label is inset 2 px on every side, with arrowSpace more taken from its right.
    label.setBounds (2, 2, std::max (0, box.getWidth() - 4 - arrowSpace), std::max (0, box.getHeight() - 4));

    // A change of the box's text colour makes JUCE replace the label and lay the box out
    // again, which runs this function on the new label; the old one is gone by then.
    const juce::Component::SafePointer<juce::Label> labelStillThere (&label);
    const auto textColour = juce::Colours::white.withAlpha (0.7f);
    box.setColour (juce::ComboBox::textColourId, textColour);

    if (labelStillThere == nullptr)
        return;

    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, textColour);
    label.setFont (makeFont (12.0f, juce::Font::bold));
}

//==============================================================================
void VeltrinLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // An empty rotary area has no knob to show (and an image may not be empty).
    if (width <= 0 || height <= 0)
        return;

    // The width goes into the upper 16 bits and the height into the lower; for example, 80 by 60
    // gives key (80 << 16) | 60 = 5242940.
    auto& staticLayer = knobImageCache[((std::uint32_t) width << 16) | (std::uint32_t) height];

    // operator[] inserts a null image for a new key, which needsImage then reports, so each new
    // size is rendered once on first paint.
    if (needsImage (staticLayer, width, height))
    {
        staticLayer = juce::Image (juce::Image::ARGB, width, height, true);
        juce::Graphics imageGraphics (staticLayer);
        drawKnobStaticLayer (imageGraphics, width, height, rotaryStartAngle, rotaryEndAngle);
    }

    // The layer was drawn around its own origin, so it is placed at the rotary area's corner.
    g.drawImageAt (staticLayer, x, y);

    // The same width and height yield the same radii as the cached layer, so the glow ring lies
    // exactly on the body's rim.
    const KnobGeometry k (width, height);
    const juce::Point<float> centre ((float) x + (float) width * 0.5f, (float) y + (float) height * 0.5f);
    const auto amount = glowAmount (slider);

    // At the reset value there is no glow. Example: amount 0.5 draws alpha 0.23 with a 3.3 px
    // stroke.
    if (amount > 0.000001f)
    {
        g.setColour (Palette::accent.withAlpha (0.06f + 0.34f * amount));
        g.drawEllipse (circleBounds (centre, k.body), 2.4f + 1.8f * amount);
    }

    // sliderPos runs from 0 to 1 and maps linearly from the start angle to the end angle.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    juce::Path pointer;
    // Built pointing straight up around the origin: it starts 6 px inside the cap's edge and runs
    // 0.6 * cap towards the centre.
    pointer.addRoundedRectangle (-1.75f, 6.0f - k.cap, 3.5f, 0.6f * k.cap, 1.0f);

    g.setColour (juce::Colours::white.withAlpha (0.9f + 0.1f * amount));
    // Rotation must come before the translation. Translating first would rotate the pointer about
    // the component's corner instead of the knob centre.
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (centre));
}
}
