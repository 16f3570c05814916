#pragma once

#include <juce_graphics/juce_graphics.h>

namespace VeltrinUI
{
    /** Where the editor puts its controls, its meter panel and its meter. */
    struct EditorLayout
    {
        juce::Rectangle<int> driveKnob;
        juce::Rectangle<int> ceilingKnob;
        juce::Rectangle<int> inputKnob;
        juce::Rectangle<int> outputKnob;
        juce::Rectangle<int> characterBox;
        juce::Rectangle<int> linkButton;
        juce::Rectangle<int> qualityBox;
        juce::Rectangle<int> meterPanel;
        juce::Rectangle<int> meter;
    };

    /** The layout for an editor of this size; integer arithmetic, no state. */
    EditorLayout calculateEditorLayout (int width, int height);
}
