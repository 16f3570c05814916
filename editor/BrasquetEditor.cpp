#include "editor/BrasquetEditor.h"

#include "ui/EditorLayout.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
constexpr int editorWidth = 900;
constexpr int editorHeight = 410;
constexpr int displayRefreshHz = 30;

// Gain-reduction display: one-pole weights per tick of the 30 Hz timer.
struct SmoothingWeights
{
    float incoming, previous;
};

constexpr SmoothingWeights attackWeights { 0.3f, 0.7f };    // about 93 ms
constexpr SmoothingWeights releaseWeights { 0.08f, 0.92f }; // about 396 ms
constexpr float largestCredibleReductionDb = 100.0f;
constexpr float smallestShownReductionDb = 0.25f;
constexpr float meterUpdateThresholdDb = 0.01f;

constexpr float disabledQualityAlpha = 0.35f;

constexpr int screwInset = 14;
constexpr float screwRadius = 6.0f;

/** The published gain reduction as the display takes it: anything not finite or
    implausibly large is treated as no reduction, and so is a trace below a quarter
    of a dB, so that a release always ends at exactly 0. */
float sanitiseGainReduction (float db) noexcept
{
    if (! std::isfinite (db) || std::abs (db) > largestCredibleReductionDb)
        return 0.0f;

    return std::abs (db) < smallestShownReductionDb ? 0.0f : db;
}
} // namespace

//==============================================================================
VeltrinBrasquetAudioProcessorEditor::VeltrinBrasquetAudioProcessorEditor (VeltrinBrasquetAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p)
{
    // resized() runs from here, before the look-and-feel exists; it copes with that.
    setSize (editorWidth, editorHeight);

    // The window takes the keyboard focus that a combo box hands it after the user's
    // choice, so that the box ends without it; a click on the bare panel takes none.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);

    lookAndFeel = std::make_unique<VeltrinUI::VeltrinLookAndFeel>();

    setupKnob (driveSlider, "Drive");
    setupKnob (ceilingSlider, "Ceiling");
    setupKnob (inputSlider, "Input");
    setupKnob (outputSlider, "Output");

    linkButton.setButtonText ("LINK");
    linkButton.setClickingTogglesState (true);
    linkButton.setLookAndFeel (lookAndFeel.get());
    addAndMakeVisible (linkButton);

    // The attachments map item positions to the normalised parameter value, so the
    // order of the items is what ties them to the parameter's values.
    setupComboBox (characterBox, characterChoices);
    characterBox.addItem ("Transparent", 1);
    characterBox.addItem ("Balanced", 2);
    characterBox.addItem ("Aggressive", 3);

    setupComboBox (qualityBox, qualityChoices);
    qualityBox.addItem ("Standard", 1);
    qualityBox.addItem ("High", 2);
    qualityBox.addItem ("Ultra", 3);
    qualityBox.addItem ("Max", 4);

    addAndMakeVisible (grMeter);
    grMeter.setInterceptsMouseClicks (false, false);

    auto& state = *processorRef.parameterState;
    driveAttachment = std::make_unique<SliderAttachment> (state, "drive", driveSlider);
    ceilingAttachment = std::make_unique<SliderAttachment> (state, "ceiling", ceilingSlider);
    inputAttachment = std::make_unique<SliderAttachment> (state, "trim", inputSlider);
    outputAttachment = std::make_unique<SliderAttachment> (state, "output_trim", outputSlider);
    characterAttachment = std::make_unique<ComboBoxAttachment> (state, "adaptive_bias", characterBox);
    linkAttachment = std::make_unique<ButtonAttachment> (state, "stereo_link", linkButton);
    qualityAttachment = std::make_unique<ComboBoxAttachment> (state, "oversampling_min", qualityBox);

    // Every knob returns to 0 on a double-click or an Alt-click. The slider
    // attachments have just set the parameters' defaults as return values, so this
    // must come after them: Ceiling goes to 0 dB, not to its default.
    for (auto* knob : { &driveSlider, &ceilingSlider, &inputSlider, &outputSlider })
        knob->setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);

    resized();
    startTimerHz (displayRefreshHz);
}

VeltrinBrasquetAudioProcessorEditor::~VeltrinBrasquetAudioProcessorEditor()
{
    // A combo box's pop-up menu may still be open when the host closes the window; it
    // would outlive the look-and-feel it draws with.
    characterBox.hidePopup();
    qualityBox.hidePopup();

    // Every control drops the look-and-feel before it is destroyed.
    for (auto* control : std::initializer_list<juce::Component*> { &driveSlider, &ceilingSlider, &inputSlider,
                                                                   &outputSlider, &linkButton, &characterBox,
                                                                   &qualityBox })
        control->setLookAndFeel (nullptr);

    lookAndFeel.reset();
}

void VeltrinBrasquetAudioProcessorEditor::setupKnob (juce::Slider& knob, const juce::String& knobName)
{
    knob.setName (knobName);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 24);

    knob.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white.withAlpha (0.7f));
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::textBoxHighlightColourId, VeltrinUI::Palette::accent.withAlpha (0.4f));

    // Ordinary dragging by default; holding Shift switches to fine, velocity-sensitive dragging.
    knob.setVelocityBasedMode (false);
    knob.setVelocityModeParameters (0.35, 1, 0.0, true, juce::ModifierKeys::shiftModifier);

    knob.setNumDecimalPlacesToDisplay (1);
    knob.setLookAndFeel (lookAndFeel.get());
    addAndMakeVisible (knob);
}

void VeltrinBrasquetAudioProcessorEditor::setupComboBox (juce::ComboBox& box, ChoiceGestureWatch& choices)
{
    box.setJustificationType (juce::Justification::centred);
    box.setLookAndFeel (lookAndFeel.get());
    addAndMakeVisible (box);

    // After the user's own choice the window takes the keyboard focus back from the box.
    // A change made by the host's automation never moves the focus: it would pull the
    // keyboard away from the host (its transport's space bar) into this window. A window
    // that is not on screen cannot take the focus at all.
    box.onChange = [this, &choices]
    {
        if (choices.takeUserChoice() && isShowing())
            grabKeyboardFocus();
    };
}

VeltrinBrasquetAudioProcessorEditor::ChoiceGestureWatch::ChoiceGestureWatch (juce::AudioProcessorParameter& p)
    : parameter (p)
{
    parameter.addListener (this);
}

VeltrinBrasquetAudioProcessorEditor::ChoiceGestureWatch::~ChoiceGestureWatch()
{
    parameter.removeListener (this);
}

void VeltrinBrasquetAudioProcessorEditor::ChoiceGestureWatch::parameterGestureChanged (int, bool gestureIsStarting)
{
    if (gestureIsStarting)
        userChoice = true;
}

//==============================================================================
void VeltrinBrasquetAudioProcessorEditor::timerCallback()
{
    // The processor applies a new Quality only when it prepares, so it cannot be
    // changed while the transport plays.
    const auto qualityEnabled = ! processorRef.isHostTransportPlaying();

    if (qualityBox.isEnabled() != qualityEnabled)
    {
        qualityBox.setEnabled (qualityEnabled);
        qualityBox.setAlpha (qualityEnabled ? 1.0f : disabledQualityAlpha);
    }

    const auto reduction = sanitiseGainReduction (processorRef.gainReductionDb.exchange (0.0f));
    const auto previous = smoothedGainReductionDb;
    const auto& weights = std::abs (reduction) > std::abs (previous) ? attackWeights : releaseWeights;

    smoothedGainReductionDb = reduction * weights.incoming + previous * weights.previous;

    if (reduction == 0.0f && std::abs (previous) < smallestShownReductionDb)
        smoothedGainReductionDb = 0.0f;

    if (std::abs (smoothedGainReductionDb - shownGainReductionDb) > meterUpdateThresholdDb)
    {
        if (grMeter.setValue (smoothedGainReductionDb))
            grMeter.repaint();

        shownGainReductionDb = smoothedGainReductionDb;
    }
}

//==============================================================================
void VeltrinBrasquetAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (lookAndFeel != nullptr)
        lookAndFeel->drawCachedBackground (g, getWidth(), getHeight(),
                                           [this] (juce::Graphics& cacheGraphics) { paintBackground (cacheGraphics); });

    drawCaption (g, "Glue", driveSlider, -20);
    drawCaption (g, "Ceiling", ceilingSlider, -20);
    drawCaption (g, "Input", inputSlider, -14);
    drawCaption (g, "Output", outputSlider, -14);
    drawCaption (g, "Character", characterBox, -16);
    drawCaption (g, "Quality", qualityBox, -16);
}

void VeltrinBrasquetAudioProcessorEditor::resized()
{
    const auto layout = VeltrinUI::calculateEditorLayout (getWidth(), getHeight());

    driveSlider.setBounds (layout.driveKnob);
    ceilingSlider.setBounds (layout.ceilingKnob);
    inputSlider.setBounds (layout.inputKnob);
    outputSlider.setBounds (layout.outputKnob);
    characterBox.setBounds (layout.characterBox);
    linkButton.setBounds (layout.linkButton);
    qualityBox.setBounds (layout.qualityBox);

    meterPanelBounds = layout.meterPanel;

    grMeter.setBounds (layout.meter);
    grMeter.setVisible (true);

    // The background shows the meter panel, which may have moved.
    if (lookAndFeel != nullptr)
        lookAndFeel->invalidateBackgroundCache();
}

void VeltrinBrasquetAudioProcessorEditor::drawCaption (juce::Graphics& g, juce::String text, juce::Component& control,
                                                       int offsetY)
{
    g.setColour (juce::Colours::white.withAlpha (0.4f));
    g.setFont (VeltrinUI::makeFont (10.0f));

    const auto bounds = control.getBounds();
    g.drawText (text.toUpperCase(), bounds.getX(), bounds.getY() + offsetY, bounds.getWidth(), 16,
                juce::Justification::centred, true);
}

void VeltrinBrasquetAudioProcessorEditor::paintBackground (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    g.fillAll (VeltrinUI::Palette::background);
    lookAndFeel->drawBackgroundTexture (g, width, height);

    // Vignette: clear in the middle, darkening toward the corners.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, (float) width / 2.0f, (float) height / 2.0f,
                                             juce::Colours::black.withAlpha (0.6f), 0.0f, 0.0f, true));
    g.fillAll();

    drawScrew (g, screwInset, screwInset);
    drawScrew (g, width - screwInset, screwInset);
    drawScrew (g, screwInset, height - screwInset);
    drawScrew (g, width - screwInset, height - screwInset);

    // Title, with a soft shadow one pixel down and right.
    g.setFont (VeltrinUI::makeFont (15.0f));
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.drawText ("VELTRIN", 35, 19, 100, 20, juce::Justification::left, true);
    g.drawText ("// BRASQUET", 106, 19, 220, 20, juce::Justification::left, true);

    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.drawText ("VELTRIN", 34, 18, 100, 20, juce::Justification::left, true);
    g.setColour (VeltrinUI::Palette::accent);
    g.drawText ("// BRASQUET", 105, 18, 220, 20, juce::Justification::left, true);

    if (meterPanelBounds.getWidth() >= 1 && meterPanelBounds.getHeight() >= 1)
        drawMeterPanel (g);
}

void VeltrinBrasquetAudioProcessorEditor::drawMeterPanel (juce::Graphics& g)
{
    const auto panel = meterPanelBounds.toFloat();
    const auto x = panel.getX();
    const auto y = panel.getY();
    const auto w = panel.getWidth();
    const auto h = panel.getHeight();
    const auto cx = x + w / 2.0f;

    const auto drawGridRow = [&] (float row, float alpha)
    {
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.drawHorizontalLine ((int) row, x, x + w);
    };

    g.setColour (VeltrinUI::Palette::panel);
    g.fillRoundedRectangle (x - 4.0f, y - 4.0f, juce::jmax (0.0f, w + 8.0f), juce::jmax (0.0f, h + 8.0f), 6.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colours::black, cx, y, VeltrinUI::Palette::surface, cx, y + h, false));
    g.fillRoundedRectangle (panel, 4.0f);

    drawGridRow (y + h * 0.5f, 0.03f);
    drawGridRow (y + h * 0.25f, 0.015f);
    drawGridRow (y + h * 0.75f, 0.015f);

    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, cx, y + h - 20.0f,
                                             juce::Colours::black.withAlpha (0.8f), cx, y + h, false));
    g.fillRoundedRectangle (panel, 4.0f);

    g.setGradientFill (juce::ColourGradient (VeltrinUI::Palette::panelSheen.withAlpha (0.03f), x, y,
                                             juce::Colours::transparentBlack, x + w, y + h, false));
    g.fillRoundedRectangle (panel, 4.0f);

    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.drawHorizontalLine ((int) (y + 1.0f), x + 2.0f, x + w - 2.0f);

    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRoundedRectangle (panel, 4.0f, 1.0f);
}

void VeltrinBrasquetAudioProcessorEditor::drawScrew (juce::Graphics& g, int cx, int cy)
{
    const auto centre = juce::Point<int> (cx, cy).toFloat();
    const auto head = juce::Rectangle<float> (2.0f * screwRadius, 2.0f * screwRadius).withCentre (centre);

    g.setGradientFill (juce::ColourGradient (VeltrinUI::Palette::screwDark, head.getTopLeft(),
                                             VeltrinUI::Palette::screwLight, head.getBottomRight(), true));
    g.fillEllipse (head);

    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawEllipse (head, 1.0f);

    juce::Path slot;
    slot.addStar (centre, 6, 1.8f, 3.6f, 0.0f);
    g.setColour (VeltrinUI::Palette::backgroundDeep);
    g.fillPath (slot);
}
