#include "editor/EditorTestFixture.h"

#include "ui/Palette.h"

namespace
{
/** What the editor's own paint draws (background and captions), without its children. */
juce::Image paintEditor (VeltrinBrasquetAudioProcessorEditor& editor)
{
    juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paint (g);
    return image;
}

/** The static background alone, rendered as the look-and-feel's cache renders it. */
juce::Image paintBackgroundOnly (VeltrinBrasquetAudioProcessorEditor& editor)
{
    juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    BrasquetEditorTestAccess::paintBackground (editor, g);
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** Pixels just outside the meter panel's body, on its frame. */
const juce::Point<int> meterFrameProbes[] = { { 116, 220 }, { 783, 220 }, { 400, 180 } };

bool showsMeterFrame (const juce::Image& image)
{
    for (const auto p : meterFrameProbes)
        if (image.getPixelAt (p.x, p.y) != VeltrinUI::Palette::panel)
            return false;

    return true;
}
} // namespace

TEST_F (EditorTest, ControlsAndMeterSitAtTheLayoutRectangles)
{
    struct Case
    {
        juce::Component& (*control) (VeltrinBrasquetAudioProcessorEditor&);
        juce::Rectangle<int> expected;
    };

    const Case cases[] = {
        { [] (auto& e) -> juce::Component& { return Access::driveSlider (e); }, { 233, 44, 110, 128 } },
        { [] (auto& e) -> juce::Component& { return Access::ceilingSlider (e); }, { 557, 44, 110, 128 } },
        { [] (auto& e) -> juce::Component& { return Access::inputSlider (e); }, { 124, 289, 76, 98 } },
        { [] (auto& e) -> juce::Component& { return Access::outputSlider (e); }, { 268, 289, 76, 98 } },
        { [] (auto& e) -> juce::Component& { return Access::characterBox (e); }, { 404, 324, 122, 28 } },
        { [] (auto& e) -> juce::Component& { return Access::linkButton (e); }, { 551, 324, 104, 28 } },
        { [] (auto& e) -> juce::Component& { return Access::qualityBox (e); }, { 680, 324, 104, 28 } },
        { [] (auto& e) -> juce::Component& { return Access::grMeter (e); }, { 124, 188, 652, 64 } },
    };

    for (const auto& c : cases)
    {
        auto& control = c.control (*editor);
        SCOPED_TRACE (control.getName());
        EXPECT_EQ (control.getBounds(), c.expected);
        EXPECT_TRUE (control.isVisible());
        EXPECT_EQ (control.getParentComponent(), editor.get());
    }

    EXPECT_EQ (Access::meterPanelBounds (*editor), juce::Rectangle<int> (118, 182, 664, 76));

    // The meter lets clicks through to the window.
    editor->setVisible (true);
    EXPECT_EQ (editor->getComponentAt (450, 220), editor.get());
}

TEST_F (EditorTest, CaptionsSitAboveTheirControls)
{
    const juce::Rectangle<int> captionAreas[] = {
        { 233, 24, 110, 16 },   // GLUE
        { 557, 24, 110, 16 },   // CEILING
        { 124, 275, 76, 16 },   // INPUT
        { 268, 275, 76, 16 },   // OUTPUT
        { 404, 308, 122, 16 },  // CHARACTER
        { 680, 308, 104, 16 },  // QUALITY
    };

    const auto painted = paintEditor (*editor);
    const auto background = paintBackgroundOnly (*editor);

    // Everything paint adds to the background lies in a caption area, and each area
    // holds some of it.
    int inArea[std::size (captionAreas)] {};

    for (int y = 0; y < painted.getHeight(); ++y)
    {
        for (int x = 0; x < painted.getWidth(); ++x)
        {
            if (painted.getPixelAt (x, y) == background.getPixelAt (x, y))
                continue;

            bool inside = false;

            for (size_t i = 0; i < std::size (captionAreas); ++i)
            {
                if (captionAreas[i].contains (x, y))
                {
                    ++inArea[i];
                    inside = true;
                }
            }

            ASSERT_TRUE (inside) << "caption ink at " << x << ", " << y;
        }
    }

    for (size_t i = 0; i < std::size (captionAreas); ++i)
        EXPECT_GT (inArea[i], 10) << captionAreas[i].toString();
}

TEST_F (EditorTest, BackgroundIsRenderedOncePerSizeAndAgainAfterResized)
{
    const auto first = paintEditor (*editor);
    EXPECT_TRUE (showsMeterFrame (first));

    for (const auto p : { juce::Point<int> (14, 14), juce::Point<int> (886, 14), juce::Point<int> (14, 396),
                          juce::Point<int> (886, 396) })
        EXPECT_EQ (first.getPixelAt (p.x, p.y), VeltrinUI::Palette::backgroundDeep) << "screw at " << p.toString();

    // Without a meter panel to draw, a second paint at the same size still shows the
    // panel: the cached background is reused, not rendered again.
    Access::meterPanelBounds (*editor) = {};
    EXPECT_TRUE (samePixels (paintEditor (*editor), first));

    // Rendered again, the background has no panel...
    Access::lookAndFeel (*editor)->invalidateBackgroundCache();
    EXPECT_FALSE (showsMeterFrame (paintEditor (*editor)));

    // ...until resized lays the window out and invalidates the cache.
    editor->resized();
    EXPECT_TRUE (samePixels (paintEditor (*editor), first));
}
