/*
 * Checks the editor from the outside: its fixed size and timer, the look and feel and settings of
 * each control, the parameter values it shows when it opens, and how clicks, drags, typed text,
 * combo box choices and host changes move between controls and parameters. The mouse helpers call
 * a component's handlers directly with events built by mouseEvent, so no window or real pointer is
 * involved. Parameters are set and read through the fixture's setParameter and parameterValue. The
 * fixture's reopenEditor is used where a value must be read when the editor is built rather than
 * through a live update.
 */
#include "editor/EditorTestFixture.h"

#include "ui/Palette.h"

namespace
{
void click (juce::Component& target, juce::ModifierKeys mods = {})
{
    // The press carries the left-button flag and the release carries only the given modifiers, as
    // a real release reports no button held.
    const auto centre = target.getLocalBounds().getCentre().toFloat();
    const auto withButton = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    target.mouseDown (mouseEvent (target, centre, withButton, centre));
    target.mouseUp (mouseEvent (target, centre, mods, centre));
}

void doubleClick (juce::Component& target)
{
    const auto centre = target.getLocalBounds().getCentre().toFloat();
    // Calls mouseDoubleClick alone, with no down and up pair before it.
    target.mouseDoubleClick (mouseEvent (target, centre, juce::ModifierKeys::leftButtonModifier, centre, 2));
}

/** Presses at the centre, moves straight up by the given distance, releases. */
void dragUp (juce::Component& target, float distance, juce::ModifierKeys mods)
{
    const auto start = target.getLocalBounds().getCentre().toFloat();
    // Moving up lowers y, so the end point has a negative offset.
    const auto end = start.translated (0.0f, -distance);
    const auto withButton = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    target.mouseDown (mouseEvent (target, start, withButton, start));
    // Every event passes the press point as its down position, so the slider measures the drag
    // from where it started.
    target.mouseDrag (mouseEvent (target, end, withButton, start));
    target.mouseUp (mouseEvent (target, end, mods, start));
}

// Returns the slider's first Label child, which is its value text box; nullptr when the slider has
// none.
juce::Label* textBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}
} // namespace

//==============================================================================
TEST_F (EditorTest, WindowIsFixedAt900By410AndTicksAt30Hz)
{
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 410);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_TRUE (Access::isTimerRunning (*editor));
    // Integer division: the interval is 33 ms.
    EXPECT_EQ (Access::getTimerInterval (*editor), 1000 / 30);
}

TEST_F (EditorTest, ControlsAreSetUpWithTheKitsLookAndFeel)
{
    auto* kit = Access::lookAndFeel (*editor).get();
    ASSERT_NE (kit, nullptr);

    const std::pair<juce::Slider*, const char*> knobs[] = {
        { &Access::driveSlider (*editor), "Drive" },
        { &Access::ceilingSlider (*editor), "Ceiling" },
        { &Access::inputSlider (*editor), "Input" },
        { &Access::outputSlider (*editor), "Output" },
    };

    for (const auto& [knob, name] : knobs)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (knob->getName(), juce::String (name));
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (knob->getTextBoxWidth(), 80);
        EXPECT_EQ (knob->getTextBoxHeight(), 24);
        EXPECT_EQ (knob->findColour (juce::Slider::textBoxTextColourId), juce::Colours::white.withAlpha (0.7f));
        EXPECT_EQ (knob->findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
        EXPECT_EQ (knob->findColour (juce::Slider::textBoxBackgroundColourId), juce::Colours::transparentBlack);
        EXPECT_EQ (knob->findColour (juce::Slider::textBoxHighlightColourId),
                   VeltrinUI::Palette::accent.withAlpha (0.4f));
        EXPECT_FALSE (knob->getVelocityBasedMode());
        EXPECT_EQ (knob->getVelocitySensitivity(), 0.35);
        EXPECT_EQ (knob->getVelocityThreshold(), 1);
        EXPECT_EQ (knob->getVelocityOffset(), 0.0);
        EXPECT_TRUE (knob->getVelocityModeIsSwappable());
        // Every knob must hold the very same look-and-feel object, compared by address.
        EXPECT_EQ (&knob->getLookAndFeel(), kit);
    }

    for (auto* box : { &Access::characterBox (*editor), &Access::qualityBox (*editor) })
    {
        EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);
        EXPECT_TRUE (box->onChange != nullptr);
        EXPECT_EQ (&box->getLookAndFeel(), kit);
    }

    EXPECT_TRUE (Access::linkButton (*editor).getClickingTogglesState());
    EXPECT_EQ (&Access::linkButton (*editor).getLookAndFeel(), kit);

    // The window and the meter keep JUCE's default look.
    EXPECT_EQ (&editor->getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
    EXPECT_EQ (&Access::grMeter (*editor).getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
}

TEST_F (EditorTest, OpensShowingTheParameterValues)
{
    struct Case
    {
        const char* id;
        float value;
        juce::ComboBox& (*box) (VeltrinBrasquetAudioProcessorEditor&);
        const char* expectedItem;
    };

    // Character has three items for 0, 0.5 and 1; quality has four for the values 0 to 3.
    const Case cases[] = {
        { "adaptive_bias", 0.0f, Access::characterBox, "Transparent" },
        { "adaptive_bias", 0.5f, Access::characterBox, "Balanced" },
        { "adaptive_bias", 1.0f, Access::characterBox, "Aggressive" },
        { "oversampling_min", 0.0f, Access::qualityBox, "Standard" },
        { "oversampling_min", 1.0f, Access::qualityBox, "High" },
        { "oversampling_min", 2.0f, Access::qualityBox, "Ultra" },
        { "oversampling_min", 3.0f, Access::qualityBox, "Max" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = " + juce::String (c.value));
        setParameter (c.id, c.value);
        // Reopening makes the new editor read the value when it is built.
        reopenEditor();
        EXPECT_EQ (c.box (*editor).getText(), juce::String (c.expectedItem));
    }

    for (const auto link : { 0.0f, 1.0f })
    {
        SCOPED_TRACE ("stereo_link = " + juce::String (link));
        setParameter ("stereo_link", link);
        reopenEditor();
        EXPECT_EQ (Access::linkButton (*editor).getToggleState(), link == 1.0f);
    }

    setParameter ("ceiling", -2.5f);
    setParameter ("drive", 2.34f);
    reopenEditor();
    // Compared with the stored value rather than -2.5, so any snapping the parameter does cannot
    // fail the check.
    EXPECT_DOUBLE_EQ (Access::ceilingSlider (*editor).getValue(), (double) parameterValue ("ceiling"));
    // The knob shows drive with one decimal: 2.34 reads "2.3 %".
    EXPECT_EQ (Access::driveSlider (*editor).getTextFromValue (Access::driveSlider (*editor).getValue()), "2.3 %");
}

TEST_F (EditorTest, ChoosingItemsAndClickingLinkSetTheParameters)
{
    struct Case
    {
        juce::ComboBox& (*box) (VeltrinBrasquetAudioProcessorEditor&);
        int itemId;
        const char* id;
        float expected;
    };

    // Character item ids 1 to 3 give 0, 0.5 and 1, and quality item id n gives n - 1. The quality
    // ids run out of order, so every choice changes the value from the one before.
    const Case cases[] = {
        { Access::characterBox, 1, "adaptive_bias", 0.0f },
        { Access::characterBox, 2, "adaptive_bias", 0.5f },
        { Access::characterBox, 3, "adaptive_bias", 1.0f },
        { Access::qualityBox, 4, "oversampling_min", 3.0f },
        { Access::qualityBox, 2, "oversampling_min", 1.0f },
        { Access::qualityBox, 3, "oversampling_min", 2.0f },
        { Access::qualityBox, 1, "oversampling_min", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " item " + juce::String (c.itemId));
        // A synchronous notification runs onChange before the check.
        c.box (*editor).setSelectedId (c.itemId, juce::sendNotificationSync);
        EXPECT_EQ (parameterValue (c.id), c.expected);
    }

    auto& link = Access::linkButton (*editor);
    // Both clicks depend on link starting on; without that, the first click would turn it on.
    ASSERT_TRUE (link.getToggleState());
    click (link);
    EXPECT_FALSE (link.getToggleState());
    EXPECT_EQ (parameterValue ("stereo_link"), 0.0f);
    click (link);
    EXPECT_EQ (parameterValue ("stereo_link"), 1.0f);
}

TEST_F (EditorTest, HostChangesReachTheControls)
{
    setParameter ("adaptive_bias", 0.5f);
    setParameter ("oversampling_min", 2.0f);
    setParameter ("stereo_link", 0.0f);
    setParameter ("output_trim", -4.0f);

    // The attachments pass a change made on the message thread straight on.
    EXPECT_EQ (Access::characterBox (*editor).getText(), "Balanced");
    EXPECT_EQ (Access::qualityBox (*editor).getText(), "Ultra");
    EXPECT_FALSE (Access::linkButton (*editor).getToggleState());
    EXPECT_DOUBLE_EQ (Access::outputSlider (*editor).getValue(), -4.0);
}

TEST_F (EditorTest, DoubleClickOrAltClickReturnsEveryKnobToZero)
{
    struct Case
    {
        juce::Slider& (*knob) (VeltrinBrasquetAudioProcessorEditor&);
        const char* id;
        float start;
    };

    // Ceiling goes to 0 dB, not to its default of -0.3 dB.
    const Case cases[] = {
        { Access::driveSlider, "drive", 7.5f },
        { Access::ceilingSlider, "ceiling", -3.0f },
        { Access::inputSlider, "trim", 5.0f },
        { Access::outputSlider, "output_trim", -5.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& knob = c.knob (*editor);

        // Each gesture starts from a non-zero value, so a reset is plain to see.
        setParameter (c.id, c.start);
        doubleClick (knob);
        EXPECT_EQ (parameterValue (c.id), 0.0f);

        setParameter (c.id, c.start);
        click (knob, juce::ModifierKeys::altModifier);
        EXPECT_EQ (parameterValue (c.id), 0.0f);

        // A plain click leaves the value where it is.
        setParameter (c.id, c.start);
        click (knob);
        // The same press and release with no alt must not reset the value.
        EXPECT_EQ (parameterValue (c.id), c.start);
    }
}

TEST_F (EditorTest, ShiftDragTurnsTheKnobFinely)
{
    auto& drive = Access::driveSlider (*editor);

    // An ordinary drag turns the full range over 250 pixels: 50 pixels up is a fifth.
    dragUp (drive, 50.0f, {});
    // A fifth of the range is 4, so the drive range spans 20.
    EXPECT_FLOAT_EQ (parameterValue ("drive"), 4.0f);

    // The fine drag starts from the same place, and a result below 1 is well under the 4 a plain
    // drag gave.
    setParameter ("drive", 0.0f);
    dragUp (drive, 50.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_GT (parameterValue ("drive"), 0.0f);
    EXPECT_LT (parameterValue ("drive"), 1.0f);
}

TEST_F (EditorTest, TypedValuesGoThroughTheParameterText)
{
    struct Case
    {
        juce::Slider& (*knob) (VeltrinBrasquetAudioProcessorEditor&);
        const char* id;
        const char* typed;
        float expected;
        const char* shown;
    };

    // "12" has no unit and is still read, "35" is limited to the trim range's top of 20 dB, and
    // "loud" is not a number, so it reads as 0.
    const Case cases[] = {
        { Access::ceilingSlider, "ceiling", "-3.5 dB", -3.5f, "-3.5 dB" },
        { Access::driveSlider, "drive", "12", 12.0f, "12.0 %" },
        { Access::inputSlider, "trim", "35", 20.0f, "20.0 dB" },
        { Access::outputSlider, "output_trim", "loud", 0.0f, "0.0 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Starting at -1 makes every expected value a change from the start.
        setParameter (c.id, -1.0f);
        auto* textBox = textBoxOf (c.knob (*editor));
        ASSERT_NE (textBox, nullptr);
        EXPECT_TRUE (textBox->isEditable());

        // A synchronous notification applies the text as if it were typed and committed.
        textBox->setText (c.typed, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterValue (c.id), c.expected);
        // The box shows the parameter's own text for the stored value, not what was typed.
        EXPECT_EQ (textBox->getText(), juce::String (c.shown));
    }
}

TEST_F (EditorTest, ClosingLeavesParametersUntouched)
{
    // Values away from their likely starting points make any reset on close show up.
    setParameter ("drive", 3.0f);
    setParameter ("adaptive_bias", 0.5f);
    setParameter ("oversampling_min", 1.0f);
    setParameter ("stereo_link", 0.0f);
    reopenEditor();

    const juce::StringArray ids { "drive", "ceiling", "adaptive_bias", "trim", "output_trim", "stereo_link",
                                  "oversampling_min" };
    std::vector<float> before;

    for (const auto& id : ids)
        before.push_back (parameterValue (id));

    // Destroying the editor also destroys its attachments, and that must write nothing back;
    // values are compared exactly.
    closeEditor();

    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ (parameterValue (ids[i]), before[(size_t) i]) << ids[i];
}
