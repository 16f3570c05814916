#pragma once

#include <cmath>

#include <juce_core/juce_core.h>

/** Scales tanh(1.25 z) so that it reaches 1 at the ceiling. */
inline const float softClipNormaliser = 1.0f / std::tanh (1.25f);

/** The ceiling in dB as the linear amplitude that the clip holds to; 0 (no ceiling) when
    it is not finite or not above 0. */
inline float ceilingDbToLinear (double ceilingDb) noexcept
{
    const auto linear = (float) std::pow (10.0, ceilingDb / 20.0);
    return std::isfinite (linear) && linear > 0.0f ? linear : 0.0f;
}

/** A sample that is not finite becomes silence. */
inline float finiteOrZero (float sample) noexcept
{
    return std::isfinite (sample) ? sample : 0.0f;
}

/** Holds a sample at or under a linear ceiling c. Samples within +-c pass unchanged;
    beyond the ceiling a quintic blend over |sample/c| from 1 to 1.05 moves the sample
    toward a normalised tanh curve that itself lies beyond the ceiling, and the result is
    limited to +-c, so everything past the ceiling comes out exactly at it with its sign.
    Nothing happens when c <= 0. clipNormaliser is 1 / tanh(1.25) (softClipNormaliser). */
inline void softClipToCeiling (float& sample, float ceilingLinear, float clipNormaliser) noexcept
{
    if (! (ceilingLinear > 0.0f))
        return;

    const auto z = sample / ceilingLinear;
    const auto a = juce::jlimit (0.0f, 1.0f, (std::abs (z) - 1.0f) / 0.05f);

    // Within the ceiling the blend weight is 0 and the sample stays as it is.
    if (a > 0.0f)
    {
        const auto target = std::tanh (1.25f * z) * clipNormaliser * ceilingLinear;
        const auto blend = ((6.0f * a - 15.0f) * a + 10.0f) * (a * a * a);
        sample = sample + (target - sample) * blend;
    }

    sample = juce::jlimit (-ceilingLinear, ceilingLinear, sample);
}
