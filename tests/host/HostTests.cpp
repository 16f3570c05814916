/*
 * Checks the built bundle the way a host sees it, through the PluginHost harness. The fixture
 * loads the bundle and prepares it at 48 kHz with 256-sample blocks; each test then reads the
 * description, buses and parameter list, sets values by number or text, saves and restores state,
 * or re-prepares and watches the reported latency. Tests call processSilence after changing
 * parameters and before saving or checking, because the hosted component picks up parameter
 * changes with a block.
 */
#include <gtest/gtest.h>

#include "PluginHost.h"

namespace
{
/** The built bundle, loaded and activated as a host does before it plays. */
class HostedBrasquet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If the load fails, the assertion ends SetUp here, gtest skips the test body, and the
        // loader's error text goes into the failure message.
        juce::String error;
        plugin = PluginHost::HostedPlugin::load (PluginHost::builtBundle(), 48000.0, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;
        // Uses the same rate and block size passed to load, so the instance is active before any
        // test runs.
        plugin->prepare (48000.0, blockSize);
    }

    // Drops the instance after each test, so every test starts from a fresh load with default
    // values.
    void TearDown() override { plugin.reset(); }

    juce::AudioPluginInstance& instance() { return plugin->getInstance(); }

    // Sends one cleared stereo block through the plug-in so that pending parameter changes reach
    // the component.
    void processSilence()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        plugin->process (buffer);
    }

    // Used both by load/prepare and by the latency tests, which call prepare again at other rates.
    static constexpr int blockSize = 256;
    std::unique_ptr<PluginHost::HostedPlugin> plugin;
};

/** The plug-in's own XML document inside a host state. */
std::unique_ptr<juce::XmlElement> pluginDocumentOf (const juce::MemoryBlock& hostState)
{
    const auto component = PluginHost::HostedPlugin::componentStateOf (hostState);
    // getXmlFromBinary reads its own length header, so the wrapper's section after the plug-in
    // block is ignored; it returns null if the block is not in that binary XML form.
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}
} // namespace

//==============================================================================
TEST_F (HostedBrasquet, IdentityAndBuses)
{
    const auto& d = plugin->getDescription();
    EXPECT_EQ (d.name, "Brasquet");
    EXPECT_EQ (d.manufacturerName, "Veltrin");
    EXPECT_EQ (d.version, "0.0.1");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);

    EXPECT_EQ (instance().getName(), "Brasquet");
    EXPECT_FALSE (instance().acceptsMidi());
    EXPECT_FALSE (instance().producesMidi());
    EXPECT_EQ (instance().getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (instance().hasEditor());

    ASSERT_EQ (instance().getBusCount (true), 1);
    ASSERT_EQ (instance().getBusCount (false), 1);
    EXPECT_EQ (instance().getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance().getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance().getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance().getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST_F (HostedBrasquet, SevenParametersThenTheWrappersBypass)
{
    struct Expected { const char* id; const char* name; float defaultValue; const char* defaultText; };
    const Expected expected[] = {
        { "drive", "Glue", 0.0f, "0.0 %" },
        { "ceiling", "Ceiling", 0.95f, "-0.3 dB" },
        { "adaptive_bias", "Adaptive Bias", 1.0f, "Aggressive" },
        { "trim", "Input", 0.5f, "0.0 dB" },
        { "output_trim", "Output", 0.5f, "0.0 dB" },
        { "stereo_link", "Stereo Link", 1.0f, "ON" },
        { "oversampling_min", "Oversampling Min", 0.0f, "Standard" },
    };

    const auto& params = instance().getParameters();
    // Order matters: the loop pairs params[i] with expected[i], and Bypass must come last at index
    // 7.
    ASSERT_EQ (params.size(), 8) << "seven parameters and Bypass, no program parameter";

    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (expected[i].id);
        auto* p = params[i];
        EXPECT_EQ (p, plugin->findParameter (expected[i].id));
        EXPECT_EQ (p->getName (128), expected[i].name);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        // Defaults are normalised: ceiling at 0.95 over its -6..0 dB span gives -6 + 0.95 × 6 =
        // -0.3 dB; trim at 0.5 over -20..20 dB gives 0 dB.
        EXPECT_NEAR (p->getDefaultValue(), expected[i].defaultValue, 1.0e-6f);
        EXPECT_NEAR (p->getValue(), expected[i].defaultValue, 1.0e-6f);
        EXPECT_EQ (p->getCurrentValueAsText(), expected[i].defaultText);
        EXPECT_FALSE (p->isMetaParameter());
    }

    auto* bypass = params[7];
    EXPECT_EQ (bypass->getName (128), "Bypass");
    EXPECT_EQ (bypass, instance().getBypassParameter());
    EXPECT_EQ (bypass->getValue(), 0.0f);
}

TEST_F (HostedBrasquet, ValueTextsAsTheHostShowsThem)
{
    struct Case { const char* id; float normalised; const char* text; };
    // Choice parameters map evenly onto 0..1: the four oversampling items sit at 0, 1/3, 2/3 and
    // 1. Drive at 0.5 shows 10 % because its full range is 0..20 %.
    const Case cases[] = {
        { "drive", 0.5f, "10.0 %" },
        { "drive", 1.0f, "20.0 %" },
        { "ceiling", 0.0f, "-6.0 dB" },
        { "ceiling", 1.0f, "0.0 dB" },
        { "trim", 0.0f, "-20.0 dB" },
        { "output_trim", 1.0f, "20.0 dB" },
        { "adaptive_bias", 0.0f, "Transparent" },
        { "adaptive_bias", 0.5f, "Balanced" },
        { "stereo_link", 0.0f, "OFF" },
        { "oversampling_min", 1.0f / 3.0f, "High" },
        { "oversampling_min", 2.0f / 3.0f, "Ultra" },
        { "oversampling_min", 1.0f, "Max" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (plugin->findParameter (c.id)->getText (c.normalised, 128), c.text) << c.id << " at " << c.normalised;
}

TEST_F (HostedBrasquet, ParametersSetByTextThroughTheHost)
{
    struct Case { const char* id; const char* typed; const char* shown; float normalised; };
    // Typed values outside the range are clamped: "35" gives drive 20 % (1.0) and "-25" gives trim
    // -20 dB (0.0). Values inside the range map linearly: ceiling (-1.5 + 6) / 6 = 0.75, and drive
    // 12.5 / 20 = 0.625.
    const Case cases[] = {
        { "ceiling", "-1.5 dB", "-1.5 dB", 0.75f },
        { "drive", "12.5 %", "12.5 %", 0.625f },
        { "drive", "35", "20.0 %", 1.0f },
        { "trim", "-25", "-20.0 dB", 0.0f },
        { "adaptive_bias", "balanced", "Balanced", 0.5f },
        { "stereo_link", "off", "OFF", 0.0f },
        { "oversampling_min", "Max", "Max", 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " \"" + c.typed + "\"");
        ASSERT_TRUE (plugin->setParameterText (c.id, c.typed));
        EXPECT_EQ (plugin->getParameterText (c.id), c.shown);
        EXPECT_NEAR (plugin->findParameter (c.id)->getValue(), c.normalised, 1.0e-5f);
    }
}

TEST_F (HostedBrasquet, StateRoundTripThroughTheVst3Boundary)
{
    plugin->setParameterText ("drive", "6.5");
    plugin->setParameterText ("ceiling", "-2 dB");
    plugin->setParameterText ("adaptive_bias", "Transparent");
    plugin->setParameterText ("trim", "3 dB");
    plugin->setParameterText ("output_trim", "-1.25 dB");
    plugin->setParameterText ("stereo_link", "OFF");
    plugin->setParameterText ("oversampling_min", "Ultra");
    processSilence();

    const auto saved = plugin->saveState();

    // What crossed the boundary: the plug-in's own block, then the wrapper's section.
    const auto component = PluginHost::HostedPlugin::componentStateOf (saved);
    // The plug-in block is the 4-byte "VC2!" tag, a 4-byte length, that many XML bytes and a zero
    // byte, so it spans 9 + length bytes; the size check must come before reading the length.
    ASSERT_GT (component.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (component.getData());
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");

    juce::uint32 length = 0;
    std::memcpy (&length, bytes + 4, 4);
    // The strict inequality makes sure the terminating zero exists and that at least one byte of
    // the wrapper's section follows it.
    ASSERT_LT (8 + length + 1, component.getSize());
    EXPECT_EQ (bytes[8 + length], 0);

    // The wrapper's section (its bypass state) ends with its marker.
    const juce::String marker ("JUCEPrivateData");
    // Everything after the 9 + length bytes of the plug-in block is the wrapper's section. It must
    // be longer than the marker, because the marker sits at the very end of the section.
    const auto sectionSize = component.getSize() - 9 - length;
    ASSERT_GT (sectionSize, (size_t) marker.length());
    EXPECT_EQ (juce::String (bytes + component.getSize() - (size_t) marker.length(), (size_t) marker.length()), marker);

    const auto document = pluginDocumentOf (saved);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "PARAMS");
    auto valueOf = [&document] (const char* id)
    {
        for (auto* e : document->getChildWithTagNameIterator ("PARAM"))
            if (e->getStringAttribute ("id") == id)
                return e->getDoubleAttribute ("value");
        // An id that is not found returns -1000, which lies outside every parameter's range, so
        // EXPECT_NEAR fails instead of matching by chance.
        return -1000.0;
    };
    EXPECT_NEAR (valueOf ("drive"), 6.5, 1.0e-5);
    EXPECT_NEAR (valueOf ("ceiling"), -2.0, 1.0e-5);
    // The document stores plain values, not normalised ones: choices are stored as their index
    // (Transparent = 0, Ultra = 2), and OFF is stored as 0.
    EXPECT_NEAR (valueOf ("adaptive_bias"), 0.0, 1.0e-5);
    EXPECT_NEAR (valueOf ("trim"), 3.0, 1.0e-5);
    EXPECT_NEAR (valueOf ("output_trim"), -1.25, 1.0e-5);
    EXPECT_NEAR (valueOf ("stereo_link"), 0.0, 1.0e-5);
    EXPECT_NEAR (valueOf ("oversampling_min"), 2.0, 1.0e-5);
    EXPECT_NE (document->getChildByName ("internal_state"), nullptr);

    // Change everything, then restore.
    for (auto* p : instance().getParameters())
        if (p != instance().getBypassParameter())
            p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.1f : 0.9f);
    // The loop moves each parameter except Bypass to 0.1 if it was above 0.5, otherwise to 0.9, so
    // every value leaves its saved setting; the ceiling check confirms the change took effect.
    processSilence();
    EXPECT_NE (plugin->getParameterText ("ceiling"), "-2.0 dB");

    plugin->restoreState (saved);
    PluginHost::pumpMessageLoop (50);

    // output_trim was set to -1.25 dB but shows "-1.3 dB", because the text rounds to one decimal
    // place.
    const std::pair<const char*, const char*> expectedTexts[] = {
        { "drive", "6.5 %" }, { "ceiling", "-2.0 dB" }, { "adaptive_bias", "Transparent" }, { "trim", "3.0 dB" },
        { "output_trim", "-1.3 dB" }, { "stereo_link", "OFF" }, { "oversampling_min", "Ultra" },
    };

    for (const auto& [id, text] : expectedTexts)
        EXPECT_EQ (plugin->getParameterText (id), text) << id;

    // The plug-in itself holds the restored values: its next save is the saved one.
    processSilence();
    // A byte-for-byte match with the block saved earlier shows that the restore reached the
    // plug-in's own state, including its internal_state, and not just the parameter values.
    EXPECT_EQ (PluginHost::HostedPlugin::componentStateOf (plugin->saveState()), component);
}

TEST_F (HostedBrasquet, LatencyTableAsTheHostSeesIt)
{
    // Each row lists the latency at one rate for the four qualities in order. The Standard figure
    // is the rate divided by 1000 (44, 48, 96), and every higher quality adds to it.
    struct Case { double rate; int latency[4]; };
    const Case cases[] = {
        { 44100.0, { 44, 93, 103, 109 } },
        { 48000.0, { 48, 97, 107, 112 } },
        { 96000.0, { 96, 145, 155, 160 } },
    };
    const char* const qualities[] = { "Standard", "High", "Ultra", "Max" };

    for (const auto& c : cases)
    {
        for (int q = 0; q < 4; ++q)
        {
            // The quality is set before prepare, so each prepare runs with the new minimum
            // oversampling.
            plugin->setParameterText ("oversampling_min", qualities[q]);
            plugin->prepare (c.rate, blockSize);

            // prepare waits until the latency stays put; on a loaded machine the
            // plug-in's notification may come later still.
            PluginHost::pumpMessageLoopUntil ([&] { return plugin->getLatencySamples() == c.latency[q]; }, 3000);
            // Reached either when the poll succeeds or when its 3000 ms timeout runs out; if it
            // timed out, this check reports the figure the host still shows.
            EXPECT_EQ (plugin->getLatencySamples(), c.latency[q]) << c.rate << " Hz, " << qualities[q];
        }
    }
}

TEST_F (HostedBrasquet, LatencyReachesTheHostOnlyThroughTheMessageLoop)
{
    plugin->setParameterText ("oversampling_min", "Max");
    // Activates the instance directly instead of through the harness's prepare, which would wait
    // for the latency to settle. The value 48 is left over from the fixture's 48 kHz Standard
    // prepare, and 109 is the 44.1 kHz Max figure from the table above.
    plugin->release();
    instance().prepareToPlay (44100.0, blockSize);

    // Right after activation the host still shows the previous figure...
    EXPECT_EQ (instance().getLatencySamples(), 48);

    // ...and sees the new one once the plug-in's notification has been dispatched.
    EXPECT_TRUE (PluginHost::pumpMessageLoopUntil ([this] { return instance().getLatencySamples() == 109; }, 3000));
    // The test activated the instance itself, so it deactivates it itself before TearDown drops
    // the instance.
    instance().releaseResources();
}
