#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Headless rendering for the UI kit's tests: components and drawing calls go into
    images, which are kept as PNG files under the build's test-artifacts folder. */
namespace UiTest
{
inline juce::File artifactFile (const juce::String& name)
{
    const juce::File folder (BRASQUET_TEST_OUTPUT_DIR);
    folder.createDirectory();
    return folder.getChildFile (name);
}

inline void savePng (const juce::Image& image, const juce::String& name)
{
    auto file = artifactFile (name);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
}

/** The component as painted on an opaque backdrop, at scale 1. */
inline juce::Image render (juce::Component& component, juce::Colour backdrop = juce::Colour (0xff0d0d0d))
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (backdrop);
    component.paintEntireComponent (g, false);
    return image;
}

inline bool sameColour (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance
        && std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
}

/** Expected result of laying a translucent colour over an opaque one. */
inline juce::Colour over (juce::Colour base, juce::Colour layer)
{
    return base.overlaidWith (layer);
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
}

/** Readable colours and rectangles in failure messages. */
namespace juce
{
inline void PrintTo (const Colour& c, std::ostream* os)
{
    *os << c.toDisplayString (true);
}

template <typename ValueType>
void PrintTo (const Rectangle<ValueType>& r, std::ostream* os)
{
    *os << "(" << r.toString() << ")";
}
}
