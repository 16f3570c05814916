#pragma once

#include <juce_graphics/juce_graphics.h>

namespace VeltrinUI
{
    /** The one place where fonts are made. JUCE 8 builds these through FontOptions;
        on JUCE 7 the Font constructors give the same typeface, height and style. */
    inline juce::Font makeFont (float height, int styleFlags = juce::Font::plain)
    {
        return juce::Font (height, styleFlags);
    }

    inline juce::Font makeFont (const juce::String& typefaceName, float height, int styleFlags = juce::Font::plain)
    {
        return juce::Font (typefaceName, height, styleFlags);
    }
}
