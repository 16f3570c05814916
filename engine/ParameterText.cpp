#include "engine/ParameterText.h"
#include "engine/SavedStateReader.h"

#include <cmath>

namespace ParameterText
{
juce::String driveToText (float value, int)
{
    return juce::String (value, 1) + " %";
}

juce::String decibelsToText (float value, int)
{
    // Round to tenths (halves away from zero) so the text and the value agree, and never
    // show "-0.0 dB".
    float r = std::round (value * 10.0f) * 0.1f;

    if (std::abs (r) < 0.05f)
        r = 0.0f;

    return juce::String (r, 1) + " dB";
}

juce::String adaptiveBiasToText (float value, int)
{
    if (value <= 0.25f)
        return "Transparent";

    if (value >= 0.75f)
        return "Aggressive";

    return "Balanced";
}

juce::String stereoLinkToText (float value, int)
{
    return value >= 0.5f ? "ON" : "OFF";
}

float textToValue (const juce::String& text)
{
    // Typed text is read by the same number reader as saved states: defined for any text
    // (JUCE's own reader overflows on a long exponent), and never not-a-number.
    return saturateToFloat (readLeadingNumber ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }));
}

float textToAdaptiveBias (const juce::String& text)
{
    if (text.equalsIgnoreCase ("Transparent"))
        return 0.0f;

    if (text.equalsIgnoreCase ("Balanced"))
        return 0.5f;

    if (text.equalsIgnoreCase ("Aggressive"))
        return 1.0f;

    // Never not-a-number: the number reader reads "nan" as 0.
    const auto n = juce::jlimit (0.0f, 1.0f, textToValue (text));

    // Nearest of 0, 0.5 and 1, halves upward.
    return std::floor (2.0f * n + 0.5f) / 2.0f;
}

float textToStereoLink (const juce::String& text)
{
    if (text.equalsIgnoreCase ("ON"))
        return 1.0f;

    if (text.equalsIgnoreCase ("OFF"))
        return 0.0f;

    return textToValue (text) >= 0.5f ? 1.0f : 0.0f;
}
} // namespace ParameterText
