#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace VeltrinUI::Meters
{
    /** Shows one gain-reduction value (0..24 dB) as a row of up to 40 segments with
        the value as text. Everything that does not depend on the value is rendered
        into images when the size changes. Message thread only. */
    class GRHistoryMeter : public juce::Component
    {
    public:
        ~GRHistoryMeter() override;

        /** Stores a new gain reduction in dB; returns true when the picture changed and
            the caller should repaint. */
        bool setValue (float gainReductionDb);

        /** Segments lit for this value with the current segments. */
        int getLitSegmentCount (float db) const;

        /** Rebuilds segments, text area and images for the current size. */
        void rebuildImages();

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        struct Segment
        {
            juce::Rectangle<float> bounds;
            juce::Colour litColour;
            juce::Colour unlitColour;
        };

        float currentDb = 0.0f;
        int currentTenths = 0;
        int litSegments = 0;
        std::vector<Segment> segments;
        juce::Rectangle<int> valueTextArea;
        juce::Image backgroundImage;
        std::vector<juce::Image> litImages;

        friend struct GRHistoryMeterTestAccess;
    };
}
