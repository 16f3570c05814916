/*
 * Builds the plug-in's parameter layout and reads the current parameter values into a snapshot.
 * Each float parameter pairs a range with ParameterText conversions for display and typed input.
 * readParameterSnapshot loads each raw atomic value one at a time and turns the two trims from
 * decibels into linear gains.
 */
#include "engine/BrasquetProcessor.h"

#include <cmath>

namespace
{
// Attaches both conversions to the parameter, so the host and the editor use them to show values
// and to read typed text.
juce::AudioParameterFloatAttributes floatAttributes (std::function<juce::String (float, int)> toText,
                                                     std::function<float (const juce::String&)> fromText)
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction (std::move (toText))
        .withValueFromStringFunction (std::move (fromText));
}

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float start, float end,
                                                      float interval, float defaultValue,
                                                      std::function<juce::String (float, int)> toText,
                                                      std::function<float (const juce::String&)> fromText)
{
    // Every parameter uses version hint 1 in its ID. The interval snaps stored values onto the
    // range's grid.
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (start, end, interval),
                                                        defaultValue,
                                                        floatAttributes (std::move (toText), std::move (fromText)));
}

/** A trim in dB made finite and limited to +-20 dB. */
float sanitiseTrimDb (float t) noexcept
{
    // A NaN or infinite trim counts as 0 dB, which is unity gain. The limit keeps the resulting
    // gain between 0.1 and 10.
    if (! std::isfinite (t))
        t = 0.0f;

    return juce::jlimit (-20.0f, 20.0f, t);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout VeltrinBrasquetAudioProcessor::createParameterLayout()
{
    using namespace ParameterText;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeFloat ("drive", "Glue", 0.0f, 20.0f, 0.01f, 0.0f, driveToText, textToValue));
    layout.add (makeFloat ("ceiling", "Ceiling", -6.0f, 0.0f, 0.01f, -0.3f, decibelsToText, textToValue));
    // An interval of 0.5 on 0..1 leaves three values, 0, 0.5 and 1, one for each name
    // adaptiveBiasToText shows.
    layout.add (makeFloat ("adaptive_bias", "Adaptive Bias", 0.0f, 1.0f, 0.5f, 1.0f, adaptiveBiasToText,
                           textToAdaptiveBias));
    layout.add (makeFloat ("trim", "Input", -20.0f, 20.0f, 0.01f, 0.0f, decibelsToText, textToValue));
    layout.add (makeFloat ("output_trim", "Output", -20.0f, 20.0f, 0.01f, 0.0f, decibelsToText, textToValue));
    // An interval of 1 leaves only 0 and 1, shown as OFF and ON.
    layout.add (makeFloat ("stereo_link", "Stereo Link", 0.0f, 1.0f, 1.0f, 1.0f, stereoLinkToText,
                           textToStereoLink));
    // Four choices with indices 0 to 3 and default 0; selectOversampling receives this index.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "oversampling_min", 1 },
                                                              "Oversampling Min",
                                                              juce::StringArray { "Standard", "High", "Ultra", "Max" },
                                                              0, juce::AudioParameterChoiceAttributes()));
    return layout;
}

ParameterSnapshot VeltrinBrasquetAudioProcessor::readParameterSnapshot() const
{
    ParameterSnapshot s;
    // getRawParameterValue returns a pointer to the parameter's atomic value, loaded fresh on each
    // call.
    auto raw = [this] (const char* id) { return parameterState->getRawParameterValue (id)->load(); };

    s.drive = raw ("drive");
    s.ceilingDb = raw ("ceiling");
    s.adaptiveBias = raw ("adaptive_bias");
    s.stereoLink = raw ("stereo_link");
    s.oversamplingIndex = truncateToIndex (raw ("oversampling_min"));

    s.inputTrimDb = sanitiseTrimDb (raw ("trim"));
    // Decibels to linear amplitude: -6 dB gives 10^(-0.3), about 0.501, and 0 dB gives exactly 1.
    s.inputGain = std::pow (10.0f, s.inputTrimDb / 20.0f);
    s.outputTrimDb = sanitiseTrimDb (raw ("output_trim"));
    s.outputGain = std::pow (10.0f, s.outputTrimDb / 20.0f);
    return s;
}
