/*
 * Covers the parameter layer: the free text functions that turn values into text and back, the
 * order, ranges and defaults of the seven parameters, and the snapshot the processor reads from
 * the raw parameter values. The text tables call the functions directly. The parameter tests go
 * through the parameter tree, where a range clamps typed values and its interval snaps them. The
 * snapshot tests write raw atomic values directly, so that non-finite or out-of-range input can
 * reach the snapshot code.
 */
#include <gtest/gtest.h>

#include "support/ProcessorAccess.h"

#include <cmath>
#include <limits>

using Access = BrasquetProcessorTestAccess;

namespace
{
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto infinity = std::numeric_limits<float>::infinity();

using ToText = juce::String (*) (float, int);
using FromText = float (*) (const juce::String&);

// Returns the atomic float the tree keeps for a parameter, in plain units rather than 0..1. A
// store to it bypasses range checks and host notification.
std::atomic<float>& rawValue (VeltrinBrasquetAudioProcessor& p, const char* id)
{
    return *p.parameterState->getRawParameterValue (id);
}
} // namespace

//==============================================================================
TEST (ParameterText, ValueToTextTable)
{
    using namespace ParameterText;

    // Each case pairs a formatter with a value and the exact text expected; each is run with two
    // maximum lengths.
    struct Case { ToText f; float value; const char* expected; };
    const Case cases[] = {
        { decibelsToText, -0.04f, "0.0 dB" },
        { decibelsToText, 0.04f, "0.0 dB" },
        { decibelsToText, -0.0f, "0.0 dB" },
        { decibelsToText, -0.26f, "-0.3 dB" },
        { decibelsToText, 1.26f, "1.3 dB" },
        { decibelsToText, -20.0f, "-20.0 dB" },
        { decibelsToText, 20.0f, "20.0 dB" },
        { decibelsToText, -0.25f, "-0.3 dB" }, // halves away from zero
        { decibelsToText, 0.25f, "0.3 dB" },
        { decibelsToText, -0.3f, "-0.3 dB" },
        { driveToText, 2.34f, "2.3 %" },
        { driveToText, 20.0f, "20.0 %" },
        { driveToText, 0.0f, "0.0 %" },
        { adaptiveBiasToText, 0.0f, "Transparent" },
        { adaptiveBiasToText, 0.25f, "Transparent" },
        { adaptiveBiasToText, 0.26f, "Balanced" },
        { adaptiveBiasToText, 0.5f, "Balanced" },
        { adaptiveBiasToText, 0.75f, "Aggressive" },
        { adaptiveBiasToText, 1.0f, "Aggressive" },
        { adaptiveBiasToText, notANumber, "Balanced" },
        { stereoLinkToText, 0.5f, "ON" },
        { stereoLinkToText, 1.0f, "ON" },
        { stereoLinkToText, 0.49f, "OFF" },
        { stereoLinkToText, notANumber, "OFF" },
    };

    // A maximum length shorter than the text never shortens it.
    for (const auto& c : cases)
        for (int maximumLength : { 2, 1024 })
            EXPECT_EQ (c.f (c.value, maximumLength), c.expected) << "value " << c.value << ", max length " << maximumLength;
}

TEST (ParameterText, TextToValueTable)
{
    using namespace ParameterText;

    // Each case pairs a parser with input text and the value expected back.
    struct Case { FromText f; const char* text; float expected; };
    const Case cases[] = {
        { textToValue, "-3.5 dB", -3.5f },
        { textToValue, "12 %", 12.0f },
        { textToValue, "  7", 7.0f },
        { textToValue, "loud", 0.0f },
        { textToValue, "", 0.0f },
        { textToAdaptiveBias, "Transparent", 0.0f },
        { textToAdaptiveBias, "balanced", 0.5f },
        { textToAdaptiveBias, "AGGRESSIVE", 1.0f },
        { textToAdaptiveBias, "0.2", 0.0f },
        { textToAdaptiveBias, "0.25", 0.5f },
        { textToAdaptiveBias, "0.74", 0.5f },
        { textToAdaptiveBias, "0.75", 1.0f },
        { textToAdaptiveBias, "-4", 0.0f },
        { textToAdaptiveBias, "7", 1.0f },
        { textToAdaptiveBias, "smooth", 0.0f },
        { textToAdaptiveBias, "nan", 0.0f },
        { textToAdaptiveBias, " Balanced", 0.0f }, // names are not trimmed
        { textToStereoLink, "on", 1.0f },
        { textToStereoLink, "ON", 1.0f },
        { textToStereoLink, "Off", 0.0f },
        { textToStereoLink, "0.7", 1.0f },
        { textToStereoLink, "0.49", 0.0f },
        { textToStereoLink, "yes", 0.0f },
        { textToStereoLink, " ON", 0.0f },
        { textToStereoLink, "nan", 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.f (c.text), c.expected) << "text \"" << c.text << "\"";
}

//==============================================================================
TEST (Parameters, LayoutOrderNamesRangesAndDefaults)
{
    // The host sees the parameters in this exact order; params[i] is matched against expected[i].
    VeltrinBrasquetAudioProcessor p;

    // interval is the step of the normalisable range. For adaptive_bias it is 0.5, giving the
    // three named steps; for the choice parameter it is 1.
    struct Expected { const char* id; const char* name; float start, end, interval, defaultValue; const char* text; };
    const Expected expected[] = {
        { "drive", "Glue", 0.0f, 20.0f, 0.01f, 0.0f, "0.0 %" },
        { "ceiling", "Ceiling", -6.0f, 0.0f, 0.01f, -0.3f, "-0.3 dB" },
        { "adaptive_bias", "Adaptive Bias", 0.0f, 1.0f, 0.5f, 1.0f, "Aggressive" },
        { "trim", "Input", -20.0f, 20.0f, 0.01f, 0.0f, "0.0 dB" },
        { "output_trim", "Output", -20.0f, 20.0f, 0.01f, 0.0f, "0.0 dB" },
        { "stereo_link", "Stereo Link", 0.0f, 1.0f, 1.0f, 1.0f, "ON" },
        { "oversampling_min", "Oversampling Min", 0.0f, 3.0f, 1.0f, 0.0f, "Standard" },
    };

    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 7);

    for (int i = 0; i < 7; ++i)
    {
        const auto& e = expected[i];
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        SCOPED_TRACE (e.id);

        EXPECT_EQ (param->getParameterID(), e.id);
        // Every parameter carries version hint 1 in its ID.
        EXPECT_EQ (param->getVersionHint(), 1);
        // 100 characters is long enough that no name is shortened.
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_EQ (param->getLabel(), "");
        EXPECT_EQ (param->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_FALSE (param->isOrientationInverted());

        const auto& range = param->getNormalisableRange();
        EXPECT_EQ (range.start, e.start);
        EXPECT_EQ (range.end, e.end);
        EXPECT_EQ (range.interval, e.interval);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        // The tree holds the default after a single-precision round trip through 0..1.
        EXPECT_NEAR (param->convertFrom0to1 (param->getDefaultValue()), e.defaultValue, 1.0e-6f);
        EXPECT_NEAR (rawValue (p, e.id).load(), e.defaultValue, 1.0e-6f);
        EXPECT_EQ (param->getCurrentValueAsText(), e.text);
    }

    // The last parameter is a choice with four names, which is why a typed name like "Ultra" maps
    // to index 2.
    EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (params[6]), nullptr);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (params[6])->choices,
               juce::StringArray ({ "Standard", "High", "Ultra", "Max" }));
    // No bypass parameter is exposed to the host.
    EXPECT_EQ (p.getBypassParameter(), nullptr);
}

TEST (Parameters, TypedTextIsLimitedAndSnappedByTheParameter)
{
    VeltrinBrasquetAudioProcessor p;
    auto* tree = p.parameterState.get();

    // The typed text goes through the parameter's own text-to-value conversion, then its range, so
    // clamping and snapping are applied after parsing.
    struct Case { const char* id; const char* text; float expected; };
    const Case cases[] = {
        { "drive", "25 %", 20.0f },
        { "drive", "2.344", 2.34f },
        { "ceiling", "-9 dB", -6.0f },
        { "ceiling", "+1", 0.0f },
        { "trim", "-3.5 dB", -3.5f },
        { "adaptive_bias", "0.6", 0.5f },
        { "adaptive_bias", "balanced", 0.5f },
        { "stereo_link", "off", 0.0f },
        { "oversampling_min", "Ultra", 2.0f },
        { "output_trim", "1e9999999999", 20.0f }, // a long exponent saturates, no overflow
        { "trim", "-1e9999999999 dB", -20.0f },
        { "drive", "1e-9999999999", 0.0f },
        { "ceiling", "inf", 0.0f },
        { "drive", "nan", 0.0f },
        { "adaptive_bias", "1e9999999999", 1.0f },
        { "stereo_link", "1e9999999999", 1.0f },
    };

    for (const auto& c : cases)
    {
        auto* param = tree->getParameter (c.id);
        param->setValueNotifyingHost (param->getValueForText (c.text));
        EXPECT_NEAR (rawValue (p, c.id).load(), c.expected, 1.0e-5f) << c.id << " \"" << c.text << "\"";
    }
}

//==============================================================================
TEST (Parameters, SnapshotOfFreshProcessor)
{
    // The snapshot of a new processor holds the defaults, with trims also given as linear gains: 0
    // dB gives gain 1.
    VeltrinBrasquetAudioProcessor p;
    const auto s = Access::readParameterSnapshot (p);

    EXPECT_EQ (s.drive, 0.0f);
    EXPECT_NEAR (s.ceilingDb, -0.3f, 1.0e-6f);
    EXPECT_EQ (s.adaptiveBias, 1.0f);
    EXPECT_EQ (s.stereoLink, 1.0f);
    EXPECT_EQ (s.oversamplingIndex, 0);
    EXPECT_EQ (s.inputTrimDb, 0.0f);
    EXPECT_EQ (s.inputGain, 1.0f);
    EXPECT_EQ (s.outputTrimDb, 0.0f);
    EXPECT_EQ (s.outputGain, 1.0f);
}

// Trims are limited to -20..20 dB, and a non-finite trim reads as 0 dB. Each gain is 10^(dB/20),
// e.g. 6 dB gives 1.9952623 and 20 dB gives 10.
TEST (Parameters, SnapshotMakesTrimsFiniteAndLimited)
{
    struct Case { float raw, expectedDb, expectedGain; };
    const Case cases[] = {
        { 20.0f, 20.0f, 10.0f },
        { -20.0f, -20.0f, 0.1f },
        { 6.0f, 6.0f, 1.9952623f },
        { 35.0f, 20.0f, 10.0f },
        { -80.0f, -20.0f, 0.1f },
        { infinity, 0.0f, 1.0f },
        { -infinity, 0.0f, 1.0f },
        { notANumber, 0.0f, 1.0f },
    };

    VeltrinBrasquetAudioProcessor p;

    for (const auto& c : cases)
    {
        // The raw values are written directly: a host cannot put a non-finite value
        // through the parameter, but the snapshot must not depend on that.
        rawValue (p, "trim").store (c.raw);
        rawValue (p, "output_trim").store (c.raw);
        // Both trims are written with the same raw value, so one expectation row checks input and
        // output alike.
        const auto s = Access::readParameterSnapshot (p);

        EXPECT_EQ (s.inputTrimDb, c.expectedDb) << "raw " << c.raw;
        EXPECT_FLOAT_EQ (s.inputGain, c.expectedGain) << "raw " << c.raw;
        EXPECT_EQ (s.outputTrimDb, c.expectedDb) << "raw " << c.raw;
        EXPECT_FLOAT_EQ (s.outputGain, c.expectedGain) << "raw " << c.raw;
    }
}

TEST (Parameters, SnapshotPassesOtherValuesOnAsRead)
{
    VeltrinBrasquetAudioProcessor p;

    // Normalised 1.0 is the last choice, so the snapshot index is 3.
    p.parameterState->getParameter ("oversampling_min")->setValueNotifyingHost (1.0f);
    EXPECT_EQ (Access::readParameterSnapshot (p).oversamplingIndex, 3);

    // Raw values outside a parameter's range are handed on unclamped; the choice index
    // is truncated toward zero, and a NaN index comes out negative (read as "Standard").
    rawValue (p, "drive").store (25.0f);
    rawValue (p, "adaptive_bias").store (-1.0f);
    rawValue (p, "oversampling_min").store (2.9f);
    auto s = Access::readParameterSnapshot (p);
    EXPECT_EQ (s.drive, 25.0f);
    EXPECT_EQ (s.adaptiveBias, -1.0f);
    EXPECT_EQ (s.oversamplingIndex, 2);

    rawValue (p, "oversampling_min").store (notANumber);
    EXPECT_LT (Access::readParameterSnapshot (p).oversamplingIndex, 0);
}
