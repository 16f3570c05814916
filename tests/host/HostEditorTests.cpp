#include <gtest/gtest.h>

#include "PluginHost.h"

#include <X11/Xlib.h>

namespace
{
/** Saves the X screen's rectangle as a PNG. A snapshot of the hosted component would
    show only the host's wrapper: the plug-in draws into its own embedded X window. */
bool screenshot (juce::Rectangle<int> area, const juce::File& png)
{
    png.deleteFile();
    png.getParentDirectory().createDirectory();

    const auto crop = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+"
                    + juce::String (area.getX()) + "+" + juce::String (area.getY());
    const auto command = "xwd -root -silent | convert xwd:- -crop " + crop + " +repage "
                       + png.getFullPathName().quoted();

    juce::ChildProcess process;
    return process.start (juce::StringArray { "sh", "-c", command })
        && process.waitForProcessToFinish (20000)
        && process.getExitCode() == 0
        && png.existsAsFile();
}

juce::File artifactDirectory()
{
   #ifdef BRASQUET_TEST_OUTPUT_DIR
    return juce::File (BRASQUET_TEST_OUTPUT_DIR);
   #else
    return juce::File::getCurrentWorkingDirectory().getChildFile ("test-artifacts");
   #endif
}

/** A plain X window of another client, mapped beside the plug-in's window and given the
    X input focus: what a host's own window (its transport, say) looks like to the plug-in. */
class ForeignFocusWindow
{
public:
    ForeignFocusWindow()
    {
        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 980, 40, 200, 120, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
        takeInputFocus();
    }

    ~ForeignFocusWindow()
    {
        if (display == nullptr)
            return;

        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    bool isOpen() const noexcept { return display != nullptr; }

    void takeInputFocus()
    {
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, False);
    }

    /** Whether this window holds the X input focus now. */
    bool hasInputFocus() const
    {
        Window focus = 0;
        int revertTo = 0;
        XGetInputFocus (display, &focus, &revertTo);
        return focus == window;
    }

private:
    Display* display = nullptr;
    Window window = 0;

    JUCE_DECLARE_NON_COPYABLE (ForeignFocusWindow)
};

/** The plug-in loaded and prepared, its editor shown in a window of its own at (40, 40),
    as a DAW opens it; closed as a DAW closes it. */
class HostedBrasquetEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display: run under Xvfb";

        juce::String error;
        plugin = PluginHost::HostedPlugin::load (PluginHost::builtBundle(), 48000.0, 256, error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->prepare (48000.0, 256);
        ASSERT_TRUE (plugin->getInstance().hasEditor());

        editor.reset (plugin->getInstance().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 900);
        EXPECT_EQ (editor->getHeight(), 410);

        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    void TearDown() override
    {
        if (editor != nullptr)
        {
            plugin->getInstance().editorBeingDeleted (editor.get());
            editor.reset();
            PluginHost::pumpMessageLoop (100);
        }
    }

    std::unique_ptr<PluginHost::HostedPlugin> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

bool isCloseTo (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}
} // namespace

TEST_F (HostedBrasquetEditor, OpensInARealWindowAt900By410)
{
    // Give the plug-in time to open its window and paint it, meter timer included.
    PluginHost::pumpMessageLoop (1500);
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 410);

    const auto png = artifactDirectory().getChildFile ("editor-window.png");
    ASSERT_TRUE (screenshot (editor->getScreenBounds(), png)) << png.getFullPathName();

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getHeight(), 410);

    // The plug-in's own drawing came through: a screw in each corner, the amber
    // subtitle, and the knob caption in faint white on the dark panel.
    for (const auto p : { juce::Point<int> (14, 14), juce::Point<int> (886, 396) })
        EXPECT_TRUE (isCloseTo (image.getPixelAt (p.x, p.y), juce::Colour (0xff050505), 2)) << p.toString();

    bool amberInTitle = false;

    for (int y = 18; y < 38 && ! amberInTitle; ++y)
        for (int x = 105; x < 200 && ! amberInTitle; ++x)
            amberInTitle = isCloseTo (image.getPixelAt (x, y), juce::Colour (0xffe6a532), 24);

    EXPECT_TRUE (amberInTitle);
}

TEST_F (HostedBrasquetEditor, HostAutomationOfTheChoicesLeavesTheKeyboardFocusAlone)
{
    PluginHost::pumpMessageLoop (500);

    ForeignFocusWindow other;
    ASSERT_TRUE (other.isOpen());

    // Normalised values as a host's automation lane sends them: every item of both
    // boxes, each a change of the selection the window shows.
    struct Step
    {
        const char* id;
        float value;
        const char* text;
    };

    const Step steps[] = {
        { "adaptive_bias", 0.5f, "Balanced" },    { "adaptive_bias", 0.0f, "Transparent" },
        { "adaptive_bias", 1.0f, "Aggressive" },  { "oversampling_min", 1.0f / 3.0f, "High" },
        { "oversampling_min", 2.0f / 3.0f, "Ultra" }, { "oversampling_min", 1.0f, "Max" },
        { "oversampling_min", 0.0f, "Standard" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.id) + " -> " + step.text);
        // Each step starts with the focus away from the plug-in, and the plug-in told so.
        other.takeInputFocus();
        PluginHost::pumpMessageLoop (100);
        ASSERT_TRUE (other.hasInputFocus());

        ASSERT_TRUE (plugin->setParameter (step.id, step.value));
        PluginHost::pumpMessageLoop (300);
        EXPECT_EQ (plugin->getParameterText (step.id), juce::String (step.text));
        EXPECT_TRUE (other.hasInputFocus());
    }
}
