#include "editor/EditorTestFixture.h"

#include "support/WindowSystem.h"

#include <thread>

namespace
{
using BoxAccessor = juce::ComboBox& (*) (VeltrinBrasquetAudioProcessorEditor&);

struct Choice
{
    const char* id;
    BoxAccessor box;
};

const Choice choices[] = {
    { "adaptive_bias", BrasquetEditorTestAccess::characterBox },
    { "oversampling_min", BrasquetEditorTestAccess::qualityBox },
};

void pumpMessages (int milliseconds = 50)
{
    for (int half = 0; half < 2; ++half)
    {
        TestWindowSystem::wakeWindowEvents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds / 2);
    }
}

juce::Component* focused()
{
    return juce::Component::getCurrentlyFocusedComponent();
}

/** The editor on the (virtual) screen, inside a window that stands for the host's: the
    editor fills its top, and a control of the host's own, which holds the keyboard focus
    at the start, lies below it. Only a component that is showing can hold the focus. */
class EditorFocusTest : public EditorTest
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display: run under Xvfb";

        EditorTest::SetUp();
        window.setSize (editor->getWidth(), editor->getHeight() + 40);
        window.addAndMakeVisible (*editor);
        hostControl.setBounds (0, editor->getHeight(), editor->getWidth(), 40);
        hostControl.setWantsKeyboardFocus (true);
        window.addAndMakeVisible (hostControl);
        window.addToDesktop (0);
        window.setVisible (true);
        pumpMessages();
        ASSERT_TRUE (editor->isShowing());

        // Something keeps the focus throughout: when the window system's own focus event
        // reaches the window (at a moment of its choosing), the window keeps that focus.
        focusTheHostControl();
    }

    void focusTheHostControl()
    {
        hostControl.grabKeyboardFocus();
        pumpMessages();
        ASSERT_EQ (focused(), &hostControl);
    }

    /** The position of the item after the box's current one, wrapping round. */
    static int nextItem (juce::ComboBox& box) { return (box.getSelectedItemIndex() + 1) % box.getNumItems(); }

    /** The host moves the parameter to the box's next item, as its automation does: from
        the message thread (the attachment updates the box at once) or from the audio
        thread (the attachment updates it on the next turn of the message loop). */
    void hostSelectsNextItem (const Choice& choice, bool fromAudioThread)
    {
        auto& box = choice.box (*editor);
        const auto item = nextItem (box);
        const auto normalised = (float) item / (float) (box.getNumItems() - 1);
        auto* parameter = processor->parameterState->getParameter (choice.id);

        if (fromAudioThread)
            std::thread ([parameter, normalised] { parameter->setValueNotifyingHost (normalised); }).join();
        else
            parameter->setValueNotifyingHost (normalised);

        pumpMessages();
        EXPECT_EQ (box.getSelectedItemIndex(), item);
    }

    juce::Component window;
    juce::Component hostControl;
};
} // namespace

//==============================================================================
TEST_F (EditorFocusTest, HostChangesOfTheChoicesNeverMoveTheKeyboardFocus)
{
    enum class Before
    {
        hostControlFocused,
        boxFocused,
        popupOpenedAndDismissed
    };

    const std::pair<Before, const char*> befores[] = {
        { Before::hostControlFocused, "the host's control holds the focus" },
        { Before::boxFocused, "the box holds the focus" },
        { Before::popupOpenedAndDismissed, "the box's menu was opened and dismissed" },
    };

    for (const auto& choice : choices)
    {
        auto& box = choice.box (*editor);

        for (const auto& [before, beforeName] : befores)
        {
            for (const auto fromAudioThread : { false, true })
            {
                SCOPED_TRACE (juce::String (choice.id) + ", " + beforeName
                              + (fromAudioThread ? ", from the audio thread" : ", from the message thread"));

                focusTheHostControl();

                if (before != Before::hostControlFocused)
                    box.grabKeyboardFocus(); // as the click that opens the popup does

                if (before == Before::popupOpenedAndDismissed)
                {
                    box.showPopup();
                    pumpMessages();
                    ASSERT_TRUE (box.isPopupActive());
                    box.hidePopup();
                }

                pumpMessages();
                auto* const focusBefore = focused();
                ASSERT_EQ (focusBefore, before == Before::hostControlFocused ? &hostControl : (juce::Component*) &box);

                hostSelectsNextItem (choice, fromAudioThread);
                EXPECT_EQ (focused(), focusBefore);
            }
        }
    }
}

TEST_F (EditorFocusTest, TheUsersChoiceLeavesTheBoxWithoutFocus)
{
    // The ways a user changes a box (the boxes leave the mouse wheel off); each ends with
    // the next item selected.
    struct Way
    {
        const char* name;
        void (*choose) (juce::ComboBox&);
    };

    const Way ways[] = {
        { "popup menu",
          [] (juce::ComboBox& box)
          {
              // A click focuses the box and opens its menu; the menu closes and hands
              // its result to the box, asynchronously as the menu's callback does.
              box.grabKeyboardFocus();
              box.showPopup();
              pumpMessages();
              box.hidePopup();
              box.setSelectedItemIndex (nextItem (box));
          } },
        { "arrow key",
          [] (juce::ComboBox& box)
          {
              box.grabKeyboardFocus();
              EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
          } },
    };

    for (const auto& choice : choices)
    {
        auto& box = choice.box (*editor);

        for (const auto& way : ways)
        {
            SCOPED_TRACE (juce::String (choice.id) + " by " + way.name);

            // Start from the first item, chosen by the host.
            setParameter (choice.id, 0.0f);
            focusTheHostControl();
            ASSERT_EQ (box.getSelectedItemIndex(), 0);

            way.choose (box);
            pumpMessages();

            EXPECT_EQ (box.getSelectedItemIndex(), 1);
            EXPECT_EQ (processor->parameterState->getParameter (choice.id)->getValue(),
                       1.0f / (float) (box.getNumItems() - 1));
            EXPECT_FALSE (box.hasKeyboardFocus (true));
            EXPECT_EQ (focused(), editor.get());
        }
    }
}

TEST_F (EditorTest, AWindowThatIsNotShowingNeverAsksForTheFocus)
{
    // JUCE asserts when a component that is not on screen asks for the keyboard focus; a
    // Debug build logs each such assertion. The attachments fill the boxes while the
    // window is built, before the host shows it.
    testing::internal::CaptureStderr();

    reopenEditor();
    setParameter ("adaptive_bias", 0.0f);
    Access::qualityBox (*editor).setSelectedId (3, juce::sendNotificationSync);

    const auto log = testing::internal::GetCapturedStderr();
    EXPECT_EQ (log.find ("JUCE Assertion failure"), std::string::npos) << log;
    EXPECT_EQ (parameterValue ("oversampling_min"), 2.0f);
}
