#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>

/** Deterministic stereo test material for the limiter: real-looking signals whose
    peaks go well over a typical ceiling. Every generator gives the same samples for the
    same arguments. Used by the tests, the benchmarks and the render tool, which needs no
    audio files to show the limiter at work. */
namespace TestSignals
{
enum class Kind
{
    musicLike,               // kick, bass, chords, hats and snare, slightly different per side
    loudNoiseWithTransients, // white noise around -8 dBFS with short bursts up to about +6 dBFS
    bassHeavyMix,            // 45 Hz and 90 Hz dominating a little top end
    sineAboveCeiling         // a steady 997 Hz sine at 1.4 (about +3 dBFS)
};

inline const char* name (Kind kind)
{
    switch (kind)
    {
        case Kind::musicLike:               return "music-like";
        case Kind::loudNoiseWithTransients: return "loud noise with transients";
        case Kind::bassHeavyMix:            return "bass-heavy mix";
        case Kind::sineAboveCeiling:        return "sine above the ceiling";
    }

    return "";
}

/** numSamples of two-channel audio of the given kind at the given rate, scaled by gain. */
inline juce::AudioBuffer<float> make (Kind kind, double sampleRate, int numSamples, float gain = 1.0f)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    std::mt19937 random (1234u);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    const auto twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) i / sampleRate;
        double left = 0.0, right = 0.0;

        switch (kind)
        {
            case Kind::musicLike:
            {
                // Kick every 0.5 s with a falling pitch, snare on the off-beat.
                const auto beat = std::fmod (t, 0.5);
                const auto kick = std::exp (-beat * 18.0) * std::sin (twoPi * (45.0 * beat + 60.0 * (1.0 - std::exp (-beat * 30.0)) / 30.0));
                const auto offBeat = std::fmod (t + 0.25, 0.5);
                const auto snare = std::exp (-offBeat * 25.0) * (double) white (random);
                const auto bass = 0.35 * std::sin (twoPi * 55.0 * t) * (0.6 + 0.4 * std::sin (twoPi * 0.5 * t));
                const auto chord = 0.12 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.2 * t + 0.3)
                                           + std::sin (twoPi * 329.6 * t + 1.1));
                const auto hats = 0.05 * (double) white (random) * std::exp (-std::fmod (t, 0.125) * 60.0);

                left = 0.7 * kick + 0.35 * snare + bass + chord + hats;
                right = 0.7 * kick + 0.3 * snare + bass + 0.8 * chord - hats + 0.05 * std::sin (twoPi * 1500.0 * t);
                break;
            }

            case Kind::loudNoiseWithTransients:
            {
                const auto burst = std::fmod (t, 0.2) < 0.002 ? 4.0 : 1.0;
                left = 0.4 * burst * (double) white (random);
                right = 0.4 * burst * (double) white (random);
                break;
            }

            case Kind::bassHeavyMix:
            {
                const auto low = 0.7 * std::sin (twoPi * 45.0 * t) + 0.4 * std::sin (twoPi * 90.0 * t + 0.5);
                const auto top = 0.05 * std::sin (twoPi * 2500.0 * t) + 0.02 * (double) white (random);
                left = low + top;
                right = low - top;
                break;
            }

            case Kind::sineAboveCeiling:
                left = right = 1.4 * std::sin (twoPi * 997.0 * t);
                break;
        }

        buffer.setSample (0, i, (float) left * gain);
        buffer.setSample (1, i, (float) right * gain);
    }

    return buffer;
}

/** Loud music-like material, a strong low kick with transients on top, scaled so that its
    highest peak sits at peakDb (dBFS): +6 dBFS unless asked otherwise. */
inline juce::AudioBuffer<float> loudMusic (double sampleRate, int numSamples, float peakDb = 6.0f)
{
    auto buffer = make (Kind::musicLike, sampleRate, numSamples);
    const auto peak = buffer.getMagnitude (0, numSamples);

    if (peak > 0.0f)
        buffer.applyGain (juce::Decibels::decibelsToGain (peakDb) / peak);

    return buffer;
}
/** A finished, loudness-maximised master: music-like material with a broadband layer,
    driven hard into a clip at peakDb (dBFS). Many samples sit exactly at the clip level,
    and its inter-sample peaks lie well above it. */
inline juce::AudioBuffer<float> clippedMaster (double sampleRate, int numSamples, float peakDb)
{
    auto buffer = make (Kind::musicLike, sampleRate, numSamples, 2.5f);
    std::mt19937 random (4321u);
    std::uniform_real_distribution<float> white (-0.5f, 0.5f);
    const auto clip = juce::Decibels::decibelsToGain (peakDb);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, juce::jlimit (-clip, clip, buffer.getSample (c, i) + white (random)));

    return buffer;
}

/** Index of the sample with the largest magnitude in one channel (the first of equals):
    where an impulse comes out. */
inline int loudestSample (const juce::AudioBuffer<float>& b, int channel)
{
    int at = 0;

    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (channel, i)) > std::abs (b.getSample (channel, at)))
            at = i;

    return at;
}
} // namespace TestSignals
