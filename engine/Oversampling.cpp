#include "engine/BrasquetProcessor.h"

#include <cmath>

namespace
{
/** One millisecond at the given rate, rounded to the nearest sample (ties to even),
    limited to what the look-ahead ring can delay. */
int lookaheadForRate (double rate, int maxSamples) noexcept
{
    const auto n = std::nearbyint (rate * 0.001);

    if (! (n >= 1.0))
        return 1;

    return n > (double) maxSamples ? maxSamples : (int) n;
}

/** exp(-1 / (tau * rate)) for a time in ms, limited to a usable one-pole range. */
float ceilingCoefficient (float ms, float rate) noexcept
{
    const auto tau = juce::jmax (ms * 0.001f, 0.00001f);
    auto c = std::exp (-1.0f / (tau * rate));

    if (! (c >= 0.000001f))
        return 0.000001f;

    return juce::jmin (c, 0.999999f);
}
} // namespace

void VeltrinBrasquetAudioProcessor::prepareOversamplers (int numChannels, int maximumBlockSize)
{
    const auto ch = juce::jmax (1, numChannels);
    const auto n = juce::jmax (1, maximumBlockSize);

    for (int s = 1; s <= 3; ++s)
    {
        oversamplers[s - 1] = std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) ch, (size_t) s, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
        oversamplers[s - 1]->initProcessing ((size_t) n);
        oversamplers[s - 1]->reset();
        oversamplerLatencies[s - 1] = (int) oversamplers[s - 1]->getLatencyInSamples();
    }

    if (workBuffer.getNumChannels() != ch || workBuffer.getNumSamples() != n)
        workBuffer.setSize (ch, n, false, false, true);

    activeOversampler = nullptr;

    lookaheadSamplesOversampled = lookaheadForRate (juce::jmax (currentSampleRate, 1.0), maxLookaheadSamples);
    lookaheadSamples = lookaheadSamplesOversampled;
    setLatencySamples (lookaheadSamples);
}

void VeltrinBrasquetAudioProcessor::selectOversampling (int index)
{
    index = juce::jlimit (0, 3, index);

    int factor = 1;
    activeOversampler = nullptr;

    if (index > 0 && oversamplers[index - 1] != nullptr)
    {
        activeOversampler = oversamplers[index - 1].get();
        factor = juce::jmax (1, (int) activeOversampler->getOversamplingFactor());
    }

    const auto fsOs = juce::jmax (1.0, (double) factor * currentSampleRate);

    // Detector high-pass: cookbook biquad, Q = 1/sqrt(2), cutoff at fsOs / 5.5, so the
    // normalised design is the same at every rate and factor.
    {
        const auto w = juce::MathConstants<double>::twoPi * (fsOs / 5.5) / fsOs;
        const auto cosw = std::cos (w);
        const auto alpha = std::sin (w) / std::sqrt (2.0);
        const auto a0 = 1.0 + alpha;
        detectorHighPassCoeffs[0] = (1.0 + cosw) / 2.0 / a0;
        detectorHighPassCoeffs[1] = -(1.0 + cosw) / a0;
        detectorHighPassCoeffs[2] = detectorHighPassCoeffs[0];
        detectorHighPassCoeffs[3] = -2.0 * cosw / a0;
        detectorHighPassCoeffs[4] = (1.0 - alpha) / a0;
    }

    // Detector first-order section: +1.5 dB from DC almost up to Nyquist. K is the
    // prewarped angular frequency of 200 Hz.
    {
        const auto k = 2.0 * fsOs * std::tan (200.0 * juce::MathConstants<double>::pi / fsOs);
        const auto g = std::pow (10.0, 0.075);
        detectorShelfCoeffs[0] = (g * k + 1.0) / (k + 1.0);
        detectorShelfCoeffs[1] = (g * k - 1.0) / (k + 1.0);
        detectorShelfCoeffs[2] = (k - 1.0) / (k + 1.0);
    }

    lookaheadSamplesOversampled = lookaheadForRate (fsOs, maxLookaheadSamples);
    lookaheadSamples = juce::jmax (1, (lookaheadSamplesOversampled + factor - 1) / factor);

    setLatencySamples (lookaheadSamples + (index > 0 ? oversamplerLatencies[index - 1] : 0));

    if (activeOversampler != nullptr)
        activeOversampler->reset();

    clearLookaheadRing();
    extraGainReductionDb[0] = extraGainReductionDb[1] = 0.0;

    const auto r = (float) fsOs;
    ceilingAttackCoeff = ceilingCoefficient (ceilingAttackMs, r);
    ceilingReleaseCoeff = ceilingCoefficient (ceilingReleaseMs, r);
}
