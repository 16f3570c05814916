/*
 * Checks how the processor's oversamplers and look-ahead combine into the latency it reports to
 * the host, and what selecting a quality resets. Each test builds a fresh processor or re-prepares
 * one, then reads private state through the test access class: the oversamplers, the look-ahead
 * ring, the work buffer and the derived coefficients. The quality reaches the processor through
 * the "oversampling_min" parameter before preparation, or through a direct selection call after
 * it. Latency is checked both as the host sees it and as an impulse actually delayed through each
 * oversampler.
 */
#include <gtest/gtest.h>

#include "support/ProcessorAccess.h"

#include <cmath>

using Access = BrasquetProcessorTestAccess;

namespace
{
// Latency of the half-band equiripple FIR oversamplers (maximum quality, fractional
// latency) in base-rate samples as JUCE 7.0.5 reports it (the same figures as JUCE 8),
// and as the processor stores it (truncated toward zero).
constexpr float juceOversamplerLatency[3] = { 49.0f, 59.5f, 64.25f };
constexpr int storedOversamplerLatency[3] = { 49, 59, 64 };

// Sets the quality choice by plain index (0 to 3), mapped into the parameter's 0..1 range and sent
// as if from the host, so that the next preparation picks it up.
void setQuality (VeltrinBrasquetAudioProcessor& p, int index)
{
    auto* param = p.parameterState->getParameter ("oversampling_min");
    param->setValueNotifyingHost (param->convertTo0to1 ((float) index));
}

/** Records every latency the processor reports while it prepares. */
struct LatencyRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    // Only notifications flagged as latency changes are kept, in call order, so a test can see
    // every intermediate latency and not just the last one.
    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            reported.push_back (p->getLatencySamples());
    }

    std::vector<int> reported;
};
} // namespace

//==============================================================================
TEST (Oversampling, OversamplerLatenciesOfThisJuce)
{
    VeltrinBrasquetAudioProcessor p;
    p.prepareToPlay (44100.0, 512);

    for (int i = 0; i < 3; ++i)
    {
        auto& o = *Access::oversamplers (p)[i];
        std::cout << "oversampler x" << o.getOversamplingFactor() << ": getLatencyInSamples = "
                  << o.getLatencyInSamples() << std::endl;

        // Oversampler i works at 2 << i times the base rate: x2, x4 and x8 for i = 0, 1, 2.
        EXPECT_EQ (o.getOversamplingFactor(), (size_t) 2 << i);
        EXPECT_EQ (o.getLatencyInSamples(), juceOversamplerLatency[i]);
        // The processor's own table must hold the truncated value, not the fractional one the
        // oversampler reports.
        EXPECT_EQ (Access::oversamplerLatencies (p)[i], storedOversamplerLatency[i]);
    }
}

TEST (Oversampling, ImpulseThroughEachOversamplerIsDelayedByItsReportedLatency)
{
    constexpr int blockSize = 512;
    constexpr int impulseAt = 100;

    VeltrinBrasquetAudioProcessor p;
    p.prepareToPlay (48000.0, blockSize);

    for (int i = 0; i < 3; ++i)
    {
        auto& o = *Access::oversamplers (p)[i];
        // Clearing the filter history first means leftovers from preparation cannot smear the
        // measured response.
        o.reset();

        // The buffer uses the work buffer's channel count, so it matches the channel count the
        // oversamplers were prepared for; only channel 0 carries the impulse.
        juce::AudioBuffer<float> buffer (Access::workBuffer (p).getNumChannels(), blockSize);
        buffer.clear();
        buffer.setSample (0, impulseAt, 1.0f);

        juce::dsp::AudioBlock<float> block (buffer);
        auto up = o.processSamplesUp (block);
        // The upsampled block is exactly factor times longer, e.g. 512 * 8 = 4096 samples for x8.
        EXPECT_EQ (up.getNumSamples(), (size_t) blockSize * o.getOversamplingFactor());
        // Downsampling writes back into the original block, so the buffer now holds the round trip
        // at the base rate.
        o.processSamplesDown (block);

        const auto* y = buffer.getReadPointer (0);
        int peak = 0;
        double weighted = 0.0, energy = 0.0;

        // With the impulse at 100 and at most about 64 samples of delay, the whole response peak
        // lies well inside the 512-sample block.
        for (int n = 0; n < blockSize; ++n)
        {
            if (std::abs (y[n]) > std::abs (y[peak]))
                peak = n;

            weighted += (double) n * (double) y[n] * (double) y[n];
            energy += (double) y[n] * (double) y[n];
        }

        // Energy centroid: the mean of n weighted by y[n]^2, minus the impulse position. This
        // gives the delay of the filter's energy, which tracks a fractional latency better than
        // the peak index does.
        const auto centroid = weighted / energy - impulseAt;
        const auto latency = (double) o.getLatencyInSamples();
        std::cout << "x" << o.getOversamplingFactor() << ": peak delay " << peak - impulseAt << ", energy centroid "
                  << centroid << ", reported " << latency << ", gain " << std::sqrt (energy) << std::endl;

        // Peak and centroid must both sit within one sample of the reported latency, which allows
        // for fractional figures such as 59.5.
        EXPECT_NEAR (peak - impulseAt, latency, 1.0) << "factor " << o.getOversamplingFactor();
        EXPECT_NEAR (centroid, latency, 1.0) << "factor " << o.getOversamplingFactor();
        // The root of the summed squares is the response's energy gain; near 1 means the half-band
        // pair neither boosts nor loses an impulse.
        EXPECT_NEAR (std::sqrt (energy), 1.0, 0.05) << "an impulse passes with its energy";
    }
}

//==============================================================================
TEST (Oversampling, LatencyTablePerRateAndQuality)
{
    // Expected latency per quality 0..3: the look-ahead alone at quality 0, then the look-ahead
    // plus the truncated oversampler latency. At 44100 Hz the look-ahead is 44 until quality 3,
    // where it becomes 45.
    struct Case { double rate; int latency[4]; };
    const Case cases[] = {
        { 44100.0, { 44, 44 + 49, 44 + 59, 45 + 64 } },
        { 48000.0, { 48, 48 + 49, 48 + 59, 48 + 64 } },
        { 96000.0, { 96, 96 + 49, 96 + 59, 96 + 64 } },
    };

    for (const auto& c : cases)
    {
        for (int quality = 0; quality < 4; ++quality)
        {
            // A new processor per case, so each preparation starts from a clean state and nothing
            // carries over from the previous quality.
            VeltrinBrasquetAudioProcessor p;
            setQuality (p, quality);
            p.prepareToPlay (c.rate, 512);
            EXPECT_EQ (p.getLatencySamples(), c.latency[quality]) << c.rate << " Hz, quality " << quality;
        }
    }
}

// Preparation announces the latency twice: first the bare look-ahead of 44 samples, then 44 + 49
// once the x2 oversampler is counted.
TEST (Oversampling, PreparationReportsTheLookAheadFirstThenTheFullLatency)
{
    VeltrinBrasquetAudioProcessor p;
    setQuality (p, 1);
    LatencyRecorder recorder;
    p.addListener (&recorder);
    p.prepareToPlay (44100.0, 512);
    p.removeListener (&recorder);

    EXPECT_EQ (recorder.reported, (std::vector<int> { 44, 44 + storedOversamplerLatency[0] }));
}

TEST (Oversampling, SelectionPerQualityAndRate)
{
    // lookaheadOversampled is the look-ahead in oversampled samples. The lookahead column matches
    // it divided by the factor and rounded up, e.g. 352.8 rounds to 353 at x8, and 353 / 8 =
    // 44.125 gives 45.
    struct Case { double rate; int index, factor, lookaheadOversampled, lookahead; float attack, release; };
    const Case cases[] = {
        { 44100.0, 0, 1, 44, 44, 0.8928125f, 0.99954659f },
        { 44100.0, 1, 2, 88, 44, 0.9448876f, 0.99977327f },
        { 44100.0, 2, 4, 176, 44, 0.9720533f, 0.99988663f },
        { 44100.0, 3, 8, 353, 45, 0.9859276f, 0.99994331f },
        { 48000.0, 0, 1, 48, 48, 0.9010751f, 0.99958342f },
        { 48000.0, 1, 2, 96, 48, 0.9492498f, 0.99979169f },
        { 48000.0, 2, 4, 192, 48, 0.9742945f, 0.99989584f },
        { 48000.0, 3, 8, 384, 48, 0.9870636f, 0.99994792f },
        // Out-of-range indexes are clamped.
        { 44100.0, -5, 1, 44, 44, 0.8928125f, 0.99954659f },
        { 44100.0, 7, 8, 353, 45, 0.9859276f, 0.99994331f },
        // Beyond 4094 kHz the look-ahead is cut to what the ring can hold.
        { 768000.0, 3, 8, 4094, 512, 0.9991864f, 0.99999674f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, index " + juce::String (c.index));
        VeltrinBrasquetAudioProcessor p;
        p.prepareToPlay (c.rate, 512);
        // Selecting after preparation must give the same figures as choosing the quality before
        // it.
        Access::selectOversampling (p, c.index);

        const auto clamped = juce::jlimit (0, 3, c.index);
        auto* active = Access::activeOversampler (p);
        // Quality 0 has no oversampler; quality k uses oversampler k - 1.
        EXPECT_EQ (active, clamped == 0 ? nullptr : Access::oversamplers (p)[clamped - 1].get());
        EXPECT_EQ (active == nullptr ? 1 : (int) active->getOversamplingFactor(), c.factor);
        EXPECT_EQ (Access::lookaheadSamplesOversampled (p), c.lookaheadOversampled);
        EXPECT_EQ (Access::lookaheadSamples (p), c.lookahead);
        // The reported latency equals the base-rate look-ahead plus, when oversampling, the stored
        // integer oversampler latency.
        EXPECT_EQ (p.getLatencySamples(), c.lookahead + (clamped == 0 ? 0 : storedOversamplerLatency[clamped - 1]));
        EXPECT_NEAR (Access::ceilingAttackCoeff (p), c.attack, 2.0e-7f);
        EXPECT_NEAR (Access::ceilingReleaseCoeff (p), c.release, 2.0e-7f);
    }
}

TEST (Oversampling, FirstPreparationAlreadyUsesTheChosenQuality)
{
    VeltrinBrasquetAudioProcessor p;
    setQuality (p, 1);
    p.prepareToPlay (44100.0, 512);

    // Quality 1 chosen before the first preparation is active right after it, with the x2 ceiling
    // coefficients from the selection table.
    EXPECT_EQ (Access::activeOversampler (p), Access::oversamplers (p)[0].get());
    EXPECT_NEAR (Access::ceilingAttackCoeff (p), 0.9448876f, 2.0e-7f);
    EXPECT_NEAR (Access::ceilingReleaseCoeff (p), 0.99977327f, 2.0e-7f);

    // A not-a-number quality selects "Standard".
    p.parameterState->getRawParameterValue ("oversampling_min")->store (std::numeric_limits<float>::quiet_NaN());
    // A context-change re-preparation reads the quality again; NaN falls back to quality 0, so
    // only the 44-sample look-ahead remains.
    Access::reprepareForContextChange (p);
    EXPECT_EQ (Access::activeOversampler (p), nullptr);
    EXPECT_EQ (p.getLatencySamples(), 44);
}

// The detector filters are designed at a fixed rate, so the coefficients must not change with the
// sample rate or the oversampling factor.
TEST (Oversampling, DetectorFilterCoefficientsAreTheSameAtEveryRate)
{
    struct Setting { double rate; int index; };
    const Setting settings[] = { { 44100.0, 0 }, { 96000.0, 3 }, { 48000.0, 1 }, { 44100.0, 3 } };

    for (const auto& s : settings)
    {
        SCOPED_TRACE (juce::String (s.rate) + " Hz, index " + juce::String (s.index));
        VeltrinBrasquetAudioProcessor p;
        p.prepareToPlay (s.rate, 256);
        Access::selectOversampling (p, s.index);

        const auto& hp = Access::detectorHighPassCoeffs (p);
        EXPECT_NEAR (hp[0], 0.4306868, 1.0e-7);
        EXPECT_NEAR (hp[1], -0.8613736, 1.0e-7);
        // The high-pass numerator is symmetric, b2 == b0, as in the cookbook form.
        EXPECT_EQ (hp[2], hp[0]);
        EXPECT_NEAR (hp[3], -0.5056150, 1.0e-7);
        EXPECT_NEAR (hp[4], 0.2171321, 1.0e-7);

        // Cookbook high-pass: no DC, unity at Nyquist.
        EXPECT_NEAR (hp[0] + hp[1] + hp[2], 0.0, 1.0e-12);
        // At Nyquist (z = -1) the gain is (b0 - b1 + b2) / (1 - a1 + a2), with hp[3] and hp[4]
        // taken as a1 and a2.
        EXPECT_NEAR ((hp[0] - hp[1] + hp[2]) / (1.0 - hp[3] + hp[4]), 1.0, 1.0e-12);

        const auto& shelf = Access::detectorShelfCoeffs (p);
        EXPECT_NEAR (shelf[0], 1.188352, 1.0e-6);
        EXPECT_NEAR (shelf[1], 1.186762, 1.0e-6);
        EXPECT_NEAR (shelf[2], 0.998410, 1.0e-6);

        // +1.5 dB at DC: (c0 + c1) / (1 + c2).
        EXPECT_NEAR ((shelf[0] + shelf[1]) / (1.0 + shelf[2]), std::pow (10.0, 0.075), 1.0e-9);
    }
}

TEST (Oversampling, SelectionClearsTheLookAheadAndResetsOnlyTheChosenOversampler)
{
    VeltrinBrasquetAudioProcessor p;
    p.prepareToPlay (44100.0, 64);

    // Fills every row of the look-ahead ring and sets nonzero gain reduction, so the test can see
    // exactly what selection clears.
    for (auto& row : Access::lookaheadBuffer (p))
        std::fill (std::begin (row), std::end (row), 0.25f);
    Access::lookaheadWriteIndex (p) = 30;
    Access::extraGainReductionDb (p)[0] = Access::extraGainReductionDb (p)[1] = 2.0;
    Access::followerGainReductionDb (p)[0] = 2.0;

    Access::selectOversampling (p, 2);

    for (auto& row : Access::lookaheadBuffer (p))
        for (auto v : row)
            ASSERT_EQ (v, 0.0f);
    // Selection rewinds the ring's write index and zeroes the extra gain reduction on both
    // channels, but keeps the follower's gain reduction.
    EXPECT_EQ (Access::lookaheadWriteIndex (p), 0);
    EXPECT_EQ (Access::extraGainReductionDb (p)[0], 0.0);
    EXPECT_EQ (Access::extraGainReductionDb (p)[1], 0.0);
    EXPECT_EQ (Access::followerGainReductionDb (p)[0], 2.0);

    // Send a tone through the chosen oversampler, select it again: its filters are reset,
    // so silence in gives silence out.
    auto& o = *Access::activeOversampler (p);
    juce::AudioBuffer<float> buffer (2, 64);

    for (int n = 0; n < 64; ++n)
        buffer.setSample (0, n, std::sin (0.3f * (float) n));

    juce::dsp::AudioBlock<float> block (buffer);
    // Running a tone through first loads the filters with non-zero history.
    o.processSamplesUp (block);
    o.processSamplesDown (block);

    Access::selectOversampling (p, 2);
    buffer.clear();
    o.processSamplesUp (block);
    o.processSamplesDown (block);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

// One processor is reused across layouts, so each preparation must resize the work buffer to the
// current bus layout and block size.
TEST (Oversampling, WorkBufferFollowsThePreparedLayoutAndSize)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set layout; int blockSize, expectedChannels, expectedSamples; };
    const Case cases[] = {
        { Set::stereo(), 512, 2, 512 },
        { Set::stereo(), 0, 2, 1 },
        { Set::stereo(), -4, 2, 1 },
        { Set::mono(), 2048, 1, 2048 },
        { Set::create5point1(), 128, 6, 128 },
    };

    VeltrinBrasquetAudioProcessor p;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.layout);
        layout.outputBuses.add (c.layout);
        // The layout must be accepted before preparation, or the channel expectations would not
        // apply.
        ASSERT_TRUE (p.setBusesLayout (layout));

        p.prepareToPlay (48000.0, c.blockSize);
        EXPECT_EQ (Access::workBuffer (p).getNumChannels(), c.expectedChannels);
        EXPECT_EQ (Access::workBuffer (p).getNumSamples(), c.expectedSamples);
    }
}
