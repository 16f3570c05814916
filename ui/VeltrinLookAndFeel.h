#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace VeltrinUI
{
    /** The plug-in's look: knobs, the toggle button, combo boxes and pop-up menus, and
        the cached editor background with its noise texture. Message thread only. */
    class VeltrinLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        VeltrinLookAndFeel();
        ~VeltrinLookAndFeel() override;

        /** Draws the editor background at (0, 0), rendering it through renderBackground
            only when the cache is empty or of another size. */
        void drawCachedBackground (juce::Graphics& g, int width, int height,
                                   std::function<void (juce::Graphics&)> renderBackground);

        /** Forgets the rendered background; the next drawCachedBackground renders again. */
        void invalidateBackgroundCache();

        /** Draws the seeded noise texture at (0, 0), making it first when needed. */
        void drawBackgroundTexture (juce::Graphics& g, int width, int height);

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
        void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
        void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                const juce::Colour* textColour) override;
        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                           int buttonW, int buttonH, juce::ComboBox&) override;
        void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    private:
        juce::Image noiseTexture;
        juce::Image backgroundCache;
        std::unordered_map<std::uint32_t, juce::Image> knobImageCache;

        friend struct VeltrinLookAndFeelTestAccess;

        JUCE_DECLARE_NON_COPYABLE (VeltrinLookAndFeel)
    };
}
