#include "ui/GRHistoryMeter.h"

// Placeholder bodies until the meter lands.
namespace VeltrinUI::Meters
{
GRHistoryMeter::~GRHistoryMeter() = default;
bool GRHistoryMeter::setValue (float) { return false; }
int GRHistoryMeter::getLitSegmentCount (float) const { return 0; }
void GRHistoryMeter::rebuildImages() {}
void GRHistoryMeter::paint (juce::Graphics&) {}
void GRHistoryMeter::resized() { rebuildImages(); }
}
