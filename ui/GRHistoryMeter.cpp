/*
 * Shows gain reduction as a row of segments lit from the left, with 24 dB lighting all of them.
 * rebuildImages runs on each resize, and from paint when there is no background. It draws a
 * background with every segment unlit, plus one overlay image for each lit count, and stores the
 * segment bounds and the value text area. setValue clamps and stores the reading and returns true
 * only when the printed tenth or the lit count changed. paint draws the background, then the
 * overlay for the lit count, then the value text.
 */
#include "ui/GRHistoryMeter.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

namespace VeltrinUI::Meters
{
namespace
{
    // Full scale for both the lit count and the clamp in setValue; maxTenths is the same 24 dB
    // counted in tenths.
    constexpr float fullScaleDb = 24.0f;
    constexpr int maxTenths = 240;
    constexpr int maxSegments = 40;
    constexpr int segmentGap = 3;
    constexpr float minSegmentWidth = 6.0f;
    constexpr float panelInset = 12.0f;
    constexpr float titleStripHeight = 20.0f;
    constexpr int textAreaHeight = 18;
    // Alphas applied to each segment's colour; the unlit ones are drawn into the background image.
    constexpr float litAlpha = 0.58f, unlitAlpha = 0.06f;

    /** Nearest integer, halves away from zero (juce::roundToInt rounds halves to even). */
    int roundHalfAway (float value)
    {
        return (int) std::round (value);
    }

    void fillSegment (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour)
    {
        g.setColour (colour);
        // The radius is capped at half the smaller side, so a 3 px wide segment gets 1.5 px
        // corners instead of 2.
        g.fillRoundedRectangle (bounds, std::min ({ 2.0f, bounds.getWidth() / 2.0f, bounds.getHeight() / 2.0f }));
    }
}

GRHistoryMeter::~GRHistoryMeter() = default;

bool GRHistoryMeter::setValue (float gainReductionDb)
{
    // Negative, NaN and infinite readings show as 0 dB, and anything over full scale shows as 24,
    // e.g. 30 becomes 24.
    const auto shown = (! std::isfinite (gainReductionDb) || gainReductionDb < 0.0f)
                           ? 0.0f
                           : std::min (gainReductionDb, fullScaleDb);
    currentDb = shown;

    // Tracks the printed one-decimal value, so 3.04 gives 30 and 3.06 gives 31, which returns true
    // even if no segment changes.
    const auto tenths = juce::jlimit (0, maxTenths, juce::roundToInt (shown * 10.0f));
    const auto lit = getLitSegmentCount (shown);

    // currentDb has already been updated, even when this returns false.
    if (tenths == currentTenths && lit == litSegments)
        return false;

    currentTenths = tenths;
    litSegments = lit;
    return true;
}

int GRHistoryMeter::getLitSegmentCount (float db) const
{
    // segments is empty before the first rebuild and at zero size, which gives 0.
    const auto numSegments = (int) segments.size();

    // The negated test also turns NaN away.
    if (numSegments == 0 || ! (db > 0.0f))
        return 0;

    // Compared before the conversion, so an infinite value cannot overflow the int.
    const auto count = std::ceil (db / fullScaleDb * (float) numSegments);
    // With 40 segments, 3 dB gives ceil(5.0) = 5 and 3.1 dB gives ceil(5.17) = 6, so any reading
    // above zero lights at least one segment.
    return count < (float) numSegments ? (int) count : numSegments;
}

void GRHistoryMeter::rebuildImages()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // JUCE does not allow empty images: an empty meter keeps a null background, draws
    // nothing, and paint simply finds nothing to rebuild from.
    backgroundImage = (w > 0 && h > 0) ? juce::Image (juce::Image::ARGB, w, h, true) : juce::Image();
    // Cleared before the size test, so a zero-size meter keeps no stale segments or overlays.
    litImages.clear();
    segments.clear();
    valueTextArea = {};

    if (w <= 0 || h <= 0)
        return;

    {
        juce::Graphics g (backgroundImage);
        g.fillAll (Palette::backgroundDeep);

        const juce::Rectangle<float> inner (panelInset, panelInset,
                                            std::max (0.0f, (float) w - 2.0f * panelInset),
                                            std::max (0.0f, (float) h - 2.0f * panelInset));
        g.setColour (juce::Colours::black.withAlpha (0.28f));
        g.fillRoundedRectangle (inner, 4.0f);

        // Shading bands at the top and bottom of the inner panel.
        {
            g.saveState();
            // The clip is saved and restored around the bands, so the drawing that follows is not
            // clipped.
            g.reduceClipRegion (roundHalfAway (inner.getX()), roundHalfAway (inner.getY()),
                                roundHalfAway (inner.getWidth()), roundHalfAway (inner.getHeight()));

            // The band is 18% of the inner height and at least 2 px, e.g. 68 px gives 12.24, which
            // rounds to 12.
            const auto band = (float) std::max (2, roundHalfAway (inner.getHeight() * 0.18f));
            const auto centreX = inner.getCentreX();

            g.setGradientFill ({ juce::Colours::black.withAlpha (0.45f), centreX, inner.getY(),
                                 juce::Colours::transparentBlack, centreX, inner.getY() + band, false });
            g.fillRect (inner.withHeight (band));

            g.setGradientFill ({ juce::Colours::transparentBlack, centreX, inner.getBottom() - band,
                                 juce::Colours::black.withAlpha (0.35f), centreX, inner.getBottom(), false });
            g.fillRect (juce::Rectangle<float> (inner.getX(), inner.getBottom() - band, inner.getWidth(), band));

            g.restoreState();
        }

        // Segments: as many 3 px-spaced segments as fit at 6 px or more, up to 40. The width
        // is rounded before the pitch is formed, so the row may run a little past the panel.
        const auto numSegments = juce::jlimit (1, maxSegments,
                                               (int) std::floor ((inner.getWidth() + (float) segmentGap)
                                                                / (minSegmentWidth + (float) segmentGap)));
        // For an inner width of 300: floor(303 / 9) = 33 segments, (300 - 96) / 33 = 6.18 rounds
        // to 6, and the pitch is 9, so the row spans 294 px.
        const auto exactWidth = std::max (minSegmentWidth,
                                          (inner.getWidth() - (float) (segmentGap * (numSegments - 1)))
                                              / (float) numSegments);
        const auto segmentWidth = roundHalfAway (exactWidth);
        const auto pitch = segmentWidth + segmentGap;
        const auto rowY = roundHalfAway (inner.getY() + titleStripHeight);
        const auto rowHeight = roundHalfAway (std::max (0.0f, inner.getHeight() - titleStripHeight));
        const auto rowX = roundHalfAway (inner.getX());

        segments.reserve ((size_t) numSegments);

        for (int i = 0; i < numSegments; ++i)
        {
            // Colours run from meterLow on the first segment to meterHigh on the last; a single
            // segment takes meterLow.
            const auto proportion = numSegments > 1 ? (float) i / (float) (numSegments - 1) : 0.0f;
            const auto colour = Palette::meterLow.interpolatedWith (Palette::meterHigh, proportion);
            const juce::Rectangle<int> bounds (rowX + i * pitch, rowY, segmentWidth, rowHeight);

            // Both colours are kept with the bounds, so the overlay pass repaints the same
            // rectangles lit.
            segments.push_back ({ bounds.toFloat(), colour.withAlpha (litAlpha), colour.withAlpha (unlitAlpha) });
            fillSegment (g, segments.back().bounds, segments.back().unlitColour);
        }

        // Title on the left half, value text (drawn per paint) on the right half.
        const auto panelX = roundHalfAway (inner.getX());
        const auto panelY = roundHalfAway (inner.getY());
        const auto panelWidth = roundHalfAway (inner.getWidth());
        const auto half = panelWidth / 2;

        g.setFont (makeFont (11.0f));
        g.setColour (juce::Colours::white.withAlpha (0.4f));
        const juce::Rectangle<int> titleArea (panelX + 4, panelY + 2, std::max (0, half - 4), textAreaHeight);
        g.drawText ("GAIN REDUCTION", titleArea, juce::Justification::left, false);

        // Kept for paint, which draws the number over the cached images on every frame.
        valueTextArea = { panelX + half, panelY + 2, std::max (0, panelWidth - half - 4), textAreaHeight };

        // Sheen over the top of the whole meter.
        const auto sheenHeight = (float) std::max (2, roundHalfAway ((float) h * 0.3f));
        g.setGradientFill ({ juce::Colours::white.withAlpha (0.06f), (float) w * 0.5f, 0.0f,
                             juce::Colours::transparentWhite, (float) w * 0.5f, sheenHeight, false });
        // The sheen is baked into the background, so lit overlays drawn later in paint cover it.
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    }

    // One image per lit count, so a paint never draws segments one by one.
    litImages.resize (segments.size() + 1);

    // Index n holds the first n segments lit on a transparent image; index 0 stays null and paint
    // never draws it.
    for (size_t n = 1; n < litImages.size(); ++n)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);

        for (size_t i = 0; i < n; ++i)
            fillSegment (g, segments[i].bounds, segments[i].litColour);

        litImages[n] = image;
    }

    // The segment count may have changed with the size, so the lit count is worked out again from
    // the stored reading.
    litSegments = getLitSegmentCount (currentDb);
}

void GRHistoryMeter::paint (juce::Graphics& g)
{
    // At zero size the rebuild leaves the background null, so every paint tries again.
    if (! backgroundImage.isValid())
        rebuildImages();

    g.drawImageAt (backgroundImage, 0, 0);

    if (! litImages.empty() && litSegments >= 0)
    {
        // Clamped to the last overlay in case litSegments is larger than it.
        const auto shownCount = std::min (litSegments, (int) litImages.size() - 1);

        if (shownCount > 0)
            g.drawImageAt (litImages[(size_t) shownCount], 0, 0);
    }

    if (valueTextArea.getWidth() >= 1 && valueTextArea.getHeight() >= 1)
    {
        g.setFont (makeFont (juce::Font::getDefaultMonospacedFontName(), 11.0f));
        g.setColour (Palette::accent.withAlpha (0.65f));
        // Printed with one decimal, e.g. 3.06 shows as "3.1 dB".
        g.drawText (juce::String (currentDb, 1) + " dB", valueTextArea, juce::Justification::right, false);
    }
}

void GRHistoryMeter::resized()
{
    // Every resize redraws all overlays: 41 full-size images when there are 40 segments.
    rebuildImages();
}
}
