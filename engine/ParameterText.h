#pragma once

#include <juce_core/juce_core.h>

/** Text conversions of the parameters: what a host shows in its automation views and
    what the editor's knob text boxes show, and how typed text becomes a value.
    Stateless; safe on any thread. Value-to-text functions ignore the maximum length
    they are given and never shorten their text. */
namespace ParameterText
{
    juce::String driveToText (float value, int maximumLength);
    juce::String decibelsToText (float value, int maximumLength);
    juce::String adaptiveBiasToText (float value, int maximumLength);
    juce::String stereoLinkToText (float value, int maximumLength);

    float textToValue (const juce::String& text);
    float textToAdaptiveBias (const juce::String& text);
    float textToStereoLink (const juce::String& text);
}
