#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

#include "engine/BrasquetProcessor.h"
#include "ui/GRHistoryMeter.h"
#include "ui/VeltrinLookAndFeel.h"

//==============================================================================
/** The plug-in window: four knobs, the LINK toggle, the Character and Quality
    choices and the gain-reduction meter, on a fixed 900 by 410 panel.

    The controls move the parameters only through their attachments; a 30 Hz timer
    takes the gain reduction that the audio thread publishes, smooths it for the
    meter, and locks Quality while the host transport plays. Message thread only.
*/
class VeltrinBrasquetAudioProcessorEditor : public juce::AudioProcessorEditor,
                                            private juce::Timer
{
public:
    explicit VeltrinBrasquetAudioProcessorEditor (VeltrinBrasquetAudioProcessor&);
    ~VeltrinBrasquetAudioProcessorEditor() override;

    //==========================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    friend struct BrasquetEditorTestAccess;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    /** Tells the user's own choice in a combo box from the attachment's update of it.

        The attachment hands a change that the user made in its box to the parameter as
        one complete change gesture, and it does so before the box calls onChange (the box
        notifies its listeners first). A change that comes from the host begins no gesture
        in the plug-in: the attachment then only updates the box. So a gesture begun on the
        box's parameter since the last onChange marks that change as the user's. Should
        that order ever change, a choice would merely leave the focus where it is. */
    class ChoiceGestureWatch : private juce::AudioProcessorParameter::Listener
    {
    public:
        explicit ChoiceGestureWatch (juce::AudioProcessorParameter&);
        ~ChoiceGestureWatch() override;

        /** Whether the user made the change being notified; clears the mark. */
        bool takeUserChoice() noexcept { return userChoice.exchange (false); }

    private:
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool gestureIsStarting) override;

        juce::AudioProcessorParameter& parameter;
        std::atomic<bool> userChoice { false };

        JUCE_DECLARE_NON_COPYABLE (ChoiceGestureWatch)
    };

    void timerCallback() override;

    void setupKnob (juce::Slider& knob, const juce::String& knobName);
    void setupComboBox (juce::ComboBox& box, ChoiceGestureWatch& choices);

    void paintBackground (juce::Graphics& g);
    void drawScrew (juce::Graphics& g, int cx, int cy);
    void drawCaption (juce::Graphics& g, juce::String text, juce::Component& control, int offsetY);
    void drawMeterPanel (juce::Graphics& g);

    //==========================================================================
    // Declaration order matters: the attachments come after the controls so that
    // each one is destroyed while the control it listens to still exists.
    VeltrinBrasquetAudioProcessor& processorRef;
    std::unique_ptr<VeltrinUI::VeltrinLookAndFeel> lookAndFeel;

    juce::Slider driveSlider;
    juce::Slider ceilingSlider;
    juce::Slider inputSlider;
    juce::Slider outputSlider;
    juce::ComboBox characterBox { juce::String() };
    juce::TextButton linkButton;
    juce::ComboBox qualityBox { juce::String() };
    VeltrinUI::Meters::GRHistoryMeter grMeter;

    juce::Rectangle<int> meterPanelBounds;
    float shownGainReductionDb = 0.0f;
    float smoothedGainReductionDb = 0.0f;

    std::unique_ptr<SliderAttachment> driveAttachment;
    std::unique_ptr<SliderAttachment> ceilingAttachment;
    std::unique_ptr<SliderAttachment> inputAttachment;
    std::unique_ptr<SliderAttachment> outputAttachment;
    std::unique_ptr<ComboBoxAttachment> characterAttachment;
    std::unique_ptr<ButtonAttachment> linkAttachment;
    std::unique_ptr<ComboBoxAttachment> qualityAttachment;

    ChoiceGestureWatch characterChoices { *processorRef.parameterState->getParameter ("adaptive_bias") };
    ChoiceGestureWatch qualityChoices { *processorRef.parameterState->getParameter ("oversampling_min") };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltrinBrasquetAudioProcessorEditor)
};
