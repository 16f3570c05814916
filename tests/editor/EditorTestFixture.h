/*
 * Shared support for the editor tests: a builder for mouse events that tests pass straight to a
 * component's handlers, and a fixture that owns a processor and opens its editor before each test
 * and closes it after. Parameters are set and read in plain units; the conversion to the
 * normalised range happens here.
 */
#pragma once

#include <gtest/gtest.h>

#include "support/EditorAccess.h"
#include "support/ProcessorAccess.h"

/** A mouse event on target at position, for calling its mouse handlers directly. */
inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                                    juce::Point<float> downPosition, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    /* The target is both the event and the originating component. The press and the event share
       one time stamp. The event counts as a drag whenever the position differs from the press
       position. */
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &target,
             &target,
             now,
             downPosition,
             now,
             clicks,
             position != downPosition };
}

/** A processor with its editor open, made and deleted the way a host does it. */
class EditorTest : public ::testing::Test
{
protected:
    using Access = BrasquetEditorTestAccess;

    void SetUp() override { openEditor(); }
    void TearDown() override { closeEditor(); }

    void openEditor()
    {
        editor.reset (dynamic_cast<VeltrinBrasquetAudioProcessorEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    void closeEditor()
    {
        if (editor == nullptr)
            return;

        /* The processor is told before the editor is deleted, in the order a host uses. A second
           close does nothing because a null editor returns early. */
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    void reopenEditor()
    {
        closeEditor();
        openEditor();
    }

    void setParameter (const juce::String& id, float value)
    {
        auto* parameter = processor->parameterState->getParameter (id);
        /* convertTo0to1 lets callers pass plain values, such as a dB figure or a choice index,
           which are then sent as a host sends them. */
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float parameterValue (const juce::String& id) const
    {
        return processor->parameterState->getRawParameterValue (id)->load();
    }

    std::unique_ptr<VeltrinBrasquetAudioProcessor> processor = std::make_unique<VeltrinBrasquetAudioProcessor>();
    std::unique_ptr<VeltrinBrasquetAudioProcessorEditor> editor;
};
