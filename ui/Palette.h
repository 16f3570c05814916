/*
 * Holds the shared interface colours as C++17 inline constants, so every file that includes this
 * header refers to one definition of each colour rather than its own copy. Each value is given in
 * JUCE's ARGB form, with a full alpha byte.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

/** The plug-in's colours, defined once for the whole user interface. */
namespace VeltrinUI::Palette
{
    inline const juce::Colour accent { 0xffe6a532 };
    inline const juce::Colour meterHigh { 0xffffd700 };
    inline const juce::Colour background { 0xff0d0d0d };
    inline const juce::Colour backgroundDeep { 0xff050505 };
    inline const juce::Colour surface { 0xff0a0a0a };
    inline const juce::Colour panel { 0xff131313 };
    inline const juce::Colour screwDark { 0xff151515 };
    inline const juce::Colour screwLight { 0xff2a2a2a };
    inline const juce::Colour knobCapTop { 0xff222222 };
    inline const juce::Colour knobBodyTop { 0xff2b2b2b };
    inline const juce::Colour panelSheen { 0xff333333 };
    inline const juce::Colour meterLow { 0xff602020 };
}
