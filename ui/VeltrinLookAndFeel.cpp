#include "ui/VeltrinLookAndFeel.h"

// Placeholder bodies: the base class draws until the look lands.
namespace VeltrinUI
{
VeltrinLookAndFeel::VeltrinLookAndFeel() = default;
VeltrinLookAndFeel::~VeltrinLookAndFeel() = default;

void VeltrinLookAndFeel::drawCachedBackground (juce::Graphics& g, int width, int height,
                                               std::function<void (juce::Graphics&)> renderBackground)
{
    if (! backgroundCache.isValid() || backgroundCache.getWidth() != width || backgroundCache.getHeight() != height)
    {
        backgroundCache = juce::Image (juce::Image::RGB, width, height, true);
        juce::Graphics cacheGraphics (backgroundCache);
        renderBackground (cacheGraphics);
    }

    g.drawImageAt (backgroundCache, 0, 0);
}

void VeltrinLookAndFeel::invalidateBackgroundCache() { backgroundCache = {}; }

void VeltrinLookAndFeel::drawBackgroundTexture (juce::Graphics&, int, int) {}

void VeltrinLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& c, bool h, bool d)
{
    LookAndFeel_V4::drawButtonBackground (g, b, c, h, d);
}

void VeltrinLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool h, bool d)
{
    LookAndFeel_V4::drawButtonText (g, b, h, d);
}

void VeltrinLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int w, int h)
{
    LookAndFeel_V4::drawPopupMenuBackground (g, w, h);
}

void VeltrinLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                            const juce::String& text, const juce::String& shortcutKeyText,
                                            const juce::Drawable* icon, const juce::Colour* textColour)
{
    LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                       shortcutKeyText, icon, textColour);
}

void VeltrinLookAndFeel::drawComboBox (juce::Graphics& g, int w, int h, bool down, int bx, int by, int bw, int bh,
                                       juce::ComboBox& box)
{
    LookAndFeel_V4::drawComboBox (g, w, h, down, bx, by, bw, bh, box);
}

void VeltrinLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    LookAndFeel_V4::positionComboBoxText (box, label);
}

void VeltrinLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float pos, float start,
                                           float end, juce::Slider& s)
{
    LookAndFeel_V4::drawRotarySlider (g, x, y, w, h, pos, start, end, s);
}
}
