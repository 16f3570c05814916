#include "engine/BrasquetProcessor.h"

// Placeholder until the limiter core lands.
void VeltrinBrasquetAudioProcessor::processLimiterSample (float* const*, int, int, double, double, double, double,
                                                          double, double*) noexcept
{
}
