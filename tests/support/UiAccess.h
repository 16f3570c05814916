/*
 * Two structs of static accessors give the tests read access to private members of the
 * look-and-feel and of the history meter, which requires each class to befriend its struct. Values
 * come back as const references, except the meter's two scalars and its text area, which are
 * copies.
 */
#pragma once

#include "ui/GRHistoryMeter.h"
#include "ui/VeltrinLookAndFeel.h"

/** Tests reach the UI kit's private caches and geometry through these friends. */
namespace VeltrinUI
{
struct VeltrinLookAndFeelTestAccess
{
    static const juce::Image& noiseTexture (const VeltrinLookAndFeel& lf) { return lf.noiseTexture; }
    static const juce::Image& backgroundCache (const VeltrinLookAndFeel& lf) { return lf.backgroundCache; }
    static const auto& knobImageCache (const VeltrinLookAndFeel& lf) { return lf.knobImageCache; }
};

namespace Meters
{
struct GRHistoryMeterTestAccess
{
    static float currentDb (const GRHistoryMeter& m) { return m.currentDb; }
    static int litSegments (const GRHistoryMeter& m) { return m.litSegments; }
    static const auto& segments (const GRHistoryMeter& m) { return m.segments; }
    static juce::Rectangle<int> valueTextArea (const GRHistoryMeter& m) { return m.valueTextArea; }
    static const juce::Image& backgroundImage (const GRHistoryMeter& m) { return m.backgroundImage; }
    static const std::vector<juce::Image>& litImages (const GRHistoryMeter& m) { return m.litImages; }
};
}
}
