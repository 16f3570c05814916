/*
 * Checks the fixed answers a newly built processor gives about itself and the resting values of
 * its private processing state, read through the test access class. It then checks which matching
 * input and output bus layouts it accepts.
 */
#include <gtest/gtest.h>

#include "support/ProcessorAccess.h"

using Access = BrasquetProcessorTestAccess;

TEST (ProcessorShell, FreshProcessorReportsItsIdentityAndRestState)
{
    VeltrinBrasquetAudioProcessor p;

    EXPECT_EQ (p.getName(), "Brasquet");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    // An index past the single program also gets "Default".
    EXPECT_EQ (p.getProgramName (7), "Default");

    EXPECT_EQ (p.gainReductionDb.load(), 0.0f);
    // Gain smoothers and ceiling gains start at unity, and the stereo-link follower starts at 1.0,
    // so nothing is reduced before any block runs.
    EXPECT_EQ (Access::smoothedGain (p)[0], 1.0f);
    EXPECT_EQ (Access::smoothedGain (p)[1], 1.0f);
    for (auto g : Access::ceilingGain (p))
        EXPECT_EQ (g, 1.0f);
    EXPECT_EQ (Access::stereoLinkFollower (p), 1.0);
    EXPECT_EQ (Access::lookaheadSamplesOversampled (p), 1);
    EXPECT_EQ (Access::rmsWindowLength (p), 1);
    EXPECT_EQ (Access::silenceResetSamples (p), 1);
    EXPECT_EQ (Access::detectorShelfCoeffs (p)[0], 1.0);
    EXPECT_EQ (Access::detectorShelfCoeffs (p)[1], 0.0);
    EXPECT_EQ (Access::detectorShelfCoeffs (p)[2], 0.0);
    EXPECT_EQ (Access::activeOversampler (p), nullptr);
}

TEST (ProcessorShell, AcceptsMatchingLayoutsWithAtLeastOneChannel)
{
    VeltrinBrasquetAudioProcessor p;
    using Set = juce::AudioChannelSet;

    struct Case { Set in, out; bool expected; };
    // A layout passes only when input and output use the same set with at least one channel. Mono,
    // stereo and 5.1 pairs pass; mismatched widths and a disabled pair fail.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::create5point1(), Set::create5point1(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // The streamed descriptions name the failing pair in the test output.
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.expected)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
