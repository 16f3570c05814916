#include <gtest/gtest.h>

#include "PluginHost.h"
#include "support/AllocationCounter.h"
#include "tools/signals/TestSignals.h"

#include <cmath>

// Audio through the built module, as a DAW runs it: parameters set and the plug-in
// activated through the VST3 host, blocks processed under the callback lock.

namespace
{
constexpr int hostBlock = 256;
const char* const qualities[] = { "Standard", "High", "Ultra", "Max" };

std::unique_ptr<PluginHost::HostedPlugin> loadPrepared (double rate, int quality, float ceilingDb = -0.3f)
{
    juce::String error;
    auto plugin = PluginHost::HostedPlugin::load (PluginHost::builtBundle(), rate, hostBlock, error);

    if (plugin == nullptr)
    {
        ADD_FAILURE() << error;
        return {};
    }

    plugin->setParameterText ("oversampling_min", qualities[quality]);
    plugin->setParameterText ("ceiling", juce::String (ceilingDb));

    // Rendered as a DAW's export: offline, the plug-in never lightens its detector for a
    // slow block, so the results do not depend on how busy the machine is.
    plugin->getInstance().setNonRealtime (true);
    plugin->prepare (rate, hostBlock);
    return plugin;
}

void processBlockAt (PluginHost::HostedPlugin& plugin, const juce::AudioBuffer<float>& input, int start,
                     juce::AudioBuffer<float>& block, bool bypassed = false)
{
    for (int c = 0; c < 2; ++c)
        block.copyFrom (c, 0, input, c, start, hostBlock);

    if (bypassed)
        plugin.processBypassed (block);
    else
        plugin.process (block);
}

/** Runs a whole signal through the plug-in in host-sized blocks, bypassed or not. */
juce::AudioBuffer<float> renderThrough (PluginHost::HostedPlugin& plugin, const juce::AudioBuffer<float>& input,
                                        bool bypassed = false)
{
    juce::AudioBuffer<float> output (input);
    juce::AudioBuffer<float> block (2, hostBlock);

    for (int start = 0; start + hostBlock <= input.getNumSamples(); start += hostBlock)
    {
        processBlockAt (plugin, input, start, block, bypassed);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, block, c, 0, hostBlock);
    }

    return output;
}

struct FakePlayHead : juce::AudioPlayHead
{
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }
};
} // namespace

//==============================================================================
TEST (HostedBlockProcessing, AnImpulseComesOutAfterTheLatencyTheHostSees)
{
    for (auto rate : { 44100.0, 96000.0 })
    {
        for (int quality = 0; quality < 4; ++quality)
        {
            auto plugin = loadPrepared (rate, quality);
            ASSERT_NE (plugin, nullptr);
            const auto latency = plugin->getLatencySamples();

            juce::AudioBuffer<float> impulse (2, hostBlock * 4);
            impulse.clear();
            impulse.setSample (0, 300, 0.5f);
            impulse.setSample (1, 300, -0.5f);
            const auto out = renderThrough (*plugin, impulse);

            // At "Ultra" and "Max" the filters' delay has a fraction (half and a quarter of a
            // sample) that the whole-sample latency leaves out.
            for (int c = 0; c < 2; ++c)
                EXPECT_NEAR (TestSignals::loudestSample (out, c) - 300, latency, 1)
                    << rate << " Hz, " << qualities[quality] << ", channel " << c;
        }
    }
}

TEST (HostedBlockProcessing, LoudMusicNeverPassesTheCeilingAtAnyQuality)
{
    constexpr double rate = 48000.0;
    const auto music = TestSignals::loudMusic (rate, (int) rate * 6); // peaks at +6 dBFS

    for (int quality = 0; quality < 4; ++quality)
    {
        for (auto ceilingDb : { -1.0f, -0.1f })
        {
            auto plugin = loadPrepared (rate, quality, ceilingDb);
            ASSERT_NE (plugin, nullptr);
            const auto out = renderThrough (*plugin, music);
            const auto peak = juce::jmax (out.getMagnitude (0, 0, out.getNumSamples()),
                                          out.getMagnitude (1, 0, out.getNumSamples()));

            EXPECT_LE (peak, juce::Decibels::decibelsToGain (ceilingDb))
                << qualities[quality] << ", ceiling " << ceilingDb << " dB: peak "
                << juce::Decibels::gainToDecibels (peak) << " dBFS";
            EXPECT_GT (peak, juce::Decibels::decibelsToGain (ceilingDb - 1.0f)) << qualities[quality];
        }
    }
}

TEST (HostedBlockProcessing, AClippedMasterJustUnderTheCeilingStaysUnderIt)
{
    // A finished master that already sits just under the ceiling leaves the limiter at
    // rest, so at every oversampled quality it goes the quiet way, where only the filters
    // touch it. Their half- and quarter-sample delays and their ringing turn its
    // inter-sample peaks into sample peaks: without a clip after them these came out up
    // to 4.8 dB over the ceiling. A master 0.05 dB under it lies on the quiet test's edge
    // (the parameter holds -0.3 dB as -0.3000002) and goes the limiter's way.
    constexpr double rate = 48000.0;

    for (auto ceilingDb : { -0.3f, -1.5f })
    {
        for (auto marginDb : { 0.05f, 0.1f, 0.5f })
        {
            const auto master = TestSignals::clippedMaster (rate, (int) rate * 2, ceilingDb - marginDb);

            for (int quality = 0; quality < 4; ++quality)
            {
                auto plugin = loadPrepared (rate, quality, ceilingDb);
                ASSERT_NE (plugin, nullptr);
                const auto out = renderThrough (*plugin, master);
                const auto ceiling = juce::Decibels::decibelsToGain (ceilingDb);
                int over = 0;
                float peak = 0.0f;

                for (int c = 0; c < 2; ++c)
                {
                    for (int i = 0; i < out.getNumSamples(); ++i)
                    {
                        const auto a = std::abs (out.getSample (c, i));
                        over += a > ceiling ? 1 : 0;
                        peak = juce::jmax (peak, a);
                    }
                }

                EXPECT_EQ (over, 0) << qualities[quality] << ", ceiling " << ceilingDb << " dB, master "
                                    << marginDb << " dB under it: peak " << juce::Decibels::gainToDecibels (peak)
                                    << " dBFS";

                // The master is passed on, not turned down: its peaks still reach close to the
                // ceiling.
                EXPECT_GT (peak, juce::Decibels::decibelsToGain (ceilingDb - marginDb - 0.5f)) << qualities[quality];
            }
        }
    }
}

TEST (HostedBlockProcessing, BypassKeepsTheReportedDelay)
{
    constexpr double rate = 48000.0;

    // Music well under the ceiling, kept below 12 kHz, so that the oversampling filters
    // pass it unchanged: the limiter has nothing to do.
    auto music = TestSignals::loudMusic (rate, (int) rate * 2, -12.0f);

    for (int c = 0; c < 2; ++c)
    {
        for (int pass = 0; pass < 4; ++pass)
        {
            juce::IIRFilter lowPass;
            lowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 12000.0));
            lowPass.processSamples (music.getWritePointer (c), music.getNumSamples());
        }
    }

    for (int quality = 0; quality < 4; ++quality)
    {
        auto processing = loadPrepared (rate, quality);
        auto bypassing = loadPrepared (rate, quality);
        ASSERT_NE (processing, nullptr);
        ASSERT_NE (bypassing, nullptr);
        const auto latency = bypassing->getLatencySamples();

        const auto processed = renderThrough (*processing, music);
        const auto bypassed = renderThrough (*bypassing, music, true);
        double signal = 0.0, residual = 0.0;

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < music.getNumSamples(); ++i)
            {
                const auto delayedInput = i >= latency ? music.getSample (c, i - latency) : 0.0f;
                ASSERT_EQ (bypassed.getSample (c, i), delayedInput) << qualities[quality] << ", sample " << i;

                const auto difference = (double) processed.getSample (c, i) - (double) bypassed.getSample (c, i);
                signal += (double) bypassed.getSample (c, i) * bypassed.getSample (c, i);
                residual += difference * difference;
            }
        }

        // Processed and bypassed audio null where the processed delay is a whole number of
        // samples: exactly at "Standard" (the limiter at rest passes the audio untouched),
        // to the filters' ripple at "High". At "Ultra" and "Max" the filters delay by a
        // further half and quarter sample, which no whole-sample delay can match.
        const auto nullDb = 10.0 * std::log10 (residual / signal);

        if (quality == 0)
            EXPECT_EQ (residual, 0.0);
        else if (quality == 1)
            EXPECT_LT (nullDb, -60.0);
        else
            EXPECT_LT (nullDb, -12.0) << qualities[quality];
    }
}

TEST (HostedBlockProcessing, ProcessingAddsNoAllocationToTheWrappers)
{
    // JUCE's VST3 wrapper itself allocates on every block (it copies a channel mapping
    // that holds a std::vector while it maps the host's buses), around processBlock and
    // processBlockBypassed alike. The plug-in must add nothing to that: not in steady
    // blocks at any quality, not in blocks that re-prepare on a transport change.
    constexpr double rate = 48000.0;
    const auto music = TestSignals::loudMusic (rate, hostBlock * 16);

    for (int quality = 0; quality < 4; ++quality)
    {
        auto plugin = loadPrepared (rate, quality);
        ASSERT_NE (plugin, nullptr);
        FakePlayHead head;
        plugin->getInstance().setPlayHead (&head);
        juce::AudioBuffer<float> block (2, hostBlock);

        renderThrough (*plugin, music); // the host's own queues settle

        auto allocationsOf = [&] (int n, bool bypassed)
        {
            AllocationCounter::ScopedCount count;
            processBlockAt (*plugin, music, n * hostBlock, block, bypassed);
            return count.allocations();
        };

        const auto wrappersOwn = allocationsOf (0, true);

        for (int n = 1; n < 16; ++n)
        {
            head.playing = (n / 4) % 2 == 1; // starts and stops re-prepare
            EXPECT_EQ (allocationsOf (n, false), wrappersOwn) << qualities[quality] << ", block " << n;
        }

        plugin->getInstance().setPlayHead (nullptr);
    }
}
