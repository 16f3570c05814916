#include "ui/EditorLayout.h"

namespace VeltrinUI
{
namespace
{
    // Fixed control sizes: only their positions follow the editor's size.
    constexpr int largeKnobWidth = 110, largeKnobHeight = 128;
    constexpr int smallKnobWidth = 76, smallKnobHeight = 98;
    constexpr int characterBoxWidth = 122, smallBoxWidth = 104, boxHeight = 28;

    constexpr int sideColumnWidth = 80;
    constexpr int contentInset = 10;
    constexpr int topRowHeight = 160, meterRowHeight = 92, rowGap = 14;
    constexpr int topStripHeight = 32;
    constexpr int largeKnobNudge = 18;
    constexpr int meterRowTopStrip = 8, meterPanelSideInset = 28, meterPanelEdgeInset = 4, meterInset = 6;
    constexpr int bottomBandHeight = 110;

    /** Takes up to wanted pixels from what is left; all values may be negative. */
    int takeUpTo (int wanted, int available) { return std::min (available, wanted); }

    /** Offset that centres a span of the given size in an extent; truncates toward zero. */
    int centredOffset (int extent, int size) { return (extent - size) / 2; }
}

EditorLayout calculateEditorLayout (int width, int height)
{
    EditorLayout layout;

    // Side columns stay empty: they only push the content inward.
    const auto leftColumn = takeUpTo (sideColumnWidth, width);
    const auto rightColumn = takeUpTo (sideColumnWidth, width - leftColumn);
    const auto centreWidth = width - leftColumn - rightColumn;

    const auto x0 = leftColumn + contentInset;
    const auto y0 = contentInset;
    const auto aw = std::max (0, centreWidth - 2 * contentInset);
    const auto ah = std::max (0, height - 2 * contentInset);

    const auto topRow = takeUpTo (topRowHeight, ah);
    const auto meterRow = takeUpTo (meterRowHeight, ah - topRow);
    const auto gap = takeUpTo (rowGap, ah - topRow - meterRow);
    const auto bottomArea = ah - topRow - meterRow - gap;
    const auto bottomY = y0 + topRow + meterRow + gap;

    // Top row: drive and ceiling, each centred in its half and nudged toward the middle.
    const auto strip = takeUpTo (topStripHeight, topRow);
    const auto knobY = y0 + strip + centredOffset (topRow - strip, largeKnobHeight) + 2;
    const auto leftHalf = std::min (aw, aw / 2);
    const auto rightHalf = aw - leftHalf;

    layout.driveKnob = { x0 + centredOffset (leftHalf, largeKnobWidth) + largeKnobNudge, knobY,
                         largeKnobWidth, largeKnobHeight };
    layout.ceilingKnob = { x0 + leftHalf + centredOffset (rightHalf, largeKnobWidth) - largeKnobNudge, knobY,
                           largeKnobWidth, largeKnobHeight };

    // Meter row: the panel, and the meter inset within it.
    const auto meterStrip = takeUpTo (meterRowTopStrip, meterRow);
    layout.meterPanel = { x0 + meterPanelSideInset,
                          y0 + topRow + meterStrip + meterPanelEdgeInset,
                          std::max (0, aw - 2 * meterPanelSideInset),
                          std::max (0, meterRow - meterStrip - 2 * meterPanelEdgeInset) };
    layout.meter = { layout.meterPanel.getX() + meterInset,
                     layout.meterPanel.getY() + meterInset,
                     std::max (0, layout.meterPanel.getWidth() - 2 * meterInset),
                     std::max (0, layout.meterPanel.getHeight() - 2 * meterInset) };

    // Bottom band: two small knobs in the first two fifths, the three boxes centred in the rest.
    const auto bandY = bottomY + centredOffset (bottomArea, bottomBandHeight);
    const auto fifth = aw / 5;
    const auto firstColumn = std::min (aw, fifth);
    const auto secondColumn = std::min (aw - firstColumn, fifth);
    const auto restWidth = aw - firstColumn - secondColumn;
    const auto smallKnobY = bandY + centredOffset (bottomBandHeight, smallKnobHeight);

    layout.inputKnob = { x0 + centredOffset (firstColumn, smallKnobWidth), smallKnobY,
                         smallKnobWidth, smallKnobHeight };
    layout.outputKnob = { x0 + firstColumn + centredOffset (secondColumn, smallKnobWidth), smallKnobY,
                          smallKnobWidth, smallKnobHeight };

    constexpr auto boxesWidth = characterBoxWidth + 2 * smallBoxWidth;
    const auto spacing = std::max (10, (restWidth - boxesWidth) / 4);
    const auto boxX = x0 + firstColumn + secondColumn + centredOffset (restWidth, boxesWidth + 2 * spacing);
    const auto boxY = bandY + centredOffset (bottomBandHeight, boxHeight);

    layout.characterBox = { boxX, boxY, characterBoxWidth, boxHeight };
    layout.linkButton = { layout.characterBox.getRight() + spacing, boxY, smallBoxWidth, boxHeight };
    layout.qualityBox = { layout.linkButton.getRight() + spacing, boxY, smallBoxWidth, boxHeight };

    return layout;
}
}
