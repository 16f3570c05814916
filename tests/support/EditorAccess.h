/*
 * Gives tests static accessors that reach the editor's private members and functions by reference,
 * one accessor per name, each taking the editor as its argument.
 */
#pragma once

#include "editor/BrasquetEditor.h"

/** Tests reach the editor's controls, display state and private functions through
    this friend: each member has an accessor of the same name. */
struct BrasquetEditorTestAccess
{
    using E = VeltrinBrasquetAudioProcessorEditor;

/* Returns a reference, so a test can change the member in place as well as read it. */
#define BRASQUET_EDITOR_MEMBER(name) \
    static auto& name (E& e) { return e.name; }

    BRASQUET_EDITOR_MEMBER (lookAndFeel)
    BRASQUET_EDITOR_MEMBER (driveSlider)
    BRASQUET_EDITOR_MEMBER (ceilingSlider)
    BRASQUET_EDITOR_MEMBER (inputSlider)
    BRASQUET_EDITOR_MEMBER (outputSlider)
    BRASQUET_EDITOR_MEMBER (characterBox)
    BRASQUET_EDITOR_MEMBER (linkButton)
    BRASQUET_EDITOR_MEMBER (qualityBox)
    BRASQUET_EDITOR_MEMBER (grMeter)
    BRASQUET_EDITOR_MEMBER (meterPanelBounds)
    BRASQUET_EDITOR_MEMBER (shownGainReductionDb)
    BRASQUET_EDITOR_MEMBER (smoothedGainReductionDb)
#undef BRASQUET_EDITOR_MEMBER

    static void timerCallback (E& e) { e.timerCallback(); }
    /* The cast reaches juce::Timer's own functions, whatever the editor declares under the same
       names. */
    static bool isTimerRunning (E& e) { return static_cast<juce::Timer&> (e).isTimerRunning(); }
    static int getTimerInterval (E& e) { return static_cast<juce::Timer&> (e).getTimerInterval(); }
    static void stopTimer (E& e) { static_cast<juce::Timer&> (e).stopTimer(); }
    static void paintBackground (E& e, juce::Graphics& g) { e.paintBackground (g); }
};
