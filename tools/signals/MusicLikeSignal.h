#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>

/** Loud, music-like test material that needs no audio files: a strong low kick on every
    beat, a bass line, a noise bed with some stereo width and bright transients on the
    off-beats, scaled so that its highest peak sits at peakDb (dBFS). The same seed
    always gives the same signal. Used by the tests, the benchmarks and the render tool. */
inline juce::AudioBuffer<float> makeMusicLikeSignal (int numChannels, int numSamples, double sampleRate,
                                                     float peakDb = 6.0f, juce::int64 seed = 1)
{
    juce::AudioBuffer<float> out (juce::jmax (1, numChannels), juce::jmax (0, numSamples));
    out.clear();

    if (numSamples <= 0 || ! (sampleRate > 0.0))
        return out;

    juce::Random random (seed);
    const auto twoPi = juce::MathConstants<double>::twoPi;
    const auto beat = 0.5; // seconds, 120 beats per minute
    const auto bassNotes = std::array<double, 4> { 55.0, 55.0, 65.41, 49.0 };

    // A one-pole low-pass turns white noise into a darker, music-like bed.
    const auto bedCoeff = std::exp (-twoPi * 2000.0 / sampleRate);
    double bed[2] { 0.0, 0.0 };
    double previousHat = 0.0;
    double kickPhase = 0.0, bassPhase = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) i / sampleRate;
        const auto beatIndex = (int) (t / beat);
        const auto inBeat = t - beatIndex * beat;

        // Kick: a sine falling from 120 Hz to 45 Hz with a quarter-second decay.
        const auto kickFreq = 45.0 + 75.0 * std::exp (-inBeat / 0.03);
        kickPhase += twoPi * kickFreq / sampleRate;
        if (inBeat * sampleRate < 1.0)
            kickPhase = 0.0;
        const auto kick = 1.4 * std::sin (kickPhase) * std::exp (-inBeat / 0.25);

        // Bass: a note per beat, with a little second harmonic.
        bassPhase += twoPi * bassNotes[(size_t) (beatIndex % 4)] / sampleRate;
        const auto bass = 0.35 * (std::sin (bassPhase) + 0.3 * std::sin (2.0 * bassPhase));

        // Off-beat transient: bright noise with a fast decay.
        const auto offBeat = inBeat - beat * 0.5;
        const auto white = random.nextDouble() * 2.0 - 1.0;
        const auto hat = white - previousHat; // first difference: a bright, high-passed noise
        previousHat = white;
        const auto snap = offBeat >= 0.0 ? 0.9 * hat * std::exp (-offBeat / 0.04) : 0.0;

        for (auto& b : bed)
            b = (1.0 - bedCoeff) * (random.nextDouble() * 2.0 - 1.0) + bedCoeff * b;

        // Even channels take the left lane, odd ones the right.
        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            const auto lane = c % 2;
            const auto width = lane == 0 ? 1.0 : 0.8;
            out.setSample (c, i, (float) (kick + bass + 3.0 * bed[lane] + snap * width));
        }
    }

    const auto peak = out.getMagnitude (0, numSamples);

    if (peak > 0.0f)
        out.applyGain (juce::Decibels::decibelsToGain (peakDb) / peak);

    return out;
}
