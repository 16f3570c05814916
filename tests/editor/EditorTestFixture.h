#pragma once

#include <gtest/gtest.h>

#include "support/EditorAccess.h"
#include "support/ProcessorAccess.h"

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
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float parameterValue (const juce::String& id) const
    {
        return processor->parameterState->getRawParameterValue (id)->load();
    }

    std::unique_ptr<VeltrinBrasquetAudioProcessor> processor = std::make_unique<VeltrinBrasquetAudioProcessor>();
    std::unique_ptr<VeltrinBrasquetAudioProcessorEditor> editor;
};
