#include <gtest/gtest.h>

#include "PluginHost.h"
#include "support/FuzzInputs.h"
#include "tools/signals/TestSignals.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// Every saved-state blob of the fuzzing corpus and of the known reproducers, handed to
// the built module as the component state of a host's project, as a DAW hands it over
// when it opens that project: whatever the bytes, the plug-in either ignores them or
// takes a state that survives its own save, shows the host only values in 0..1, and
// keeps making finite audio.

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** The host's project state ("VST3PluginState", JUCE's VST3 host format) holding the
    given bytes as the plug-in component's state. The bytes end without the wrapper's
    private-data marker, so the wrapper passes them to the plug-in unchanged. */
juce::MemoryBlock hostStateHolding (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    return hostState;
}

/** What the host sees of an instance: every parameter's normalised value (the wrapper's
    Bypass included) and the component state of its next save. */
struct HostView
{
    std::vector<float> values;
    juce::MemoryBlock componentState;

    static HostView of (PluginHost::HostedPlugin& plugin)
    {
        HostView view;

        for (auto* p : plugin.getInstance().getParameters())
            view.values.push_back (p->getValue());

        view.componentState = PluginHost::HostedPlugin::componentStateOf (plugin.saveState());
        return view;
    }

    bool operator== (const HostView& other) const
    {
        return values == other.values && componentState == other.componentState;
    }
};

/** Ends the process with a message naming the file if a test runs past its limit: a
    restore that never returns would otherwise hang the whole run. */
class HangWatchdog
{
public:
    HangWatchdog (const juce::String& what, std::chrono::seconds limit)
        : watcher ([this, what, limit]
                   {
                       std::unique_lock<std::mutex> lock (mutex);

                       if (! finishedCondition.wait_for (lock, limit, [this] { return finished; }))
                       {
                           std::fprintf (stderr, "%s did not finish within %d s: the restore hangs\n",
                                         what.toRawUTF8(), (int) limit.count());
                           std::fflush (stderr);
                           std::_Exit (EXIT_FAILURE);
                       }
                   })
    {
    }

    ~HangWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }

        finishedCondition.notify_one();
        watcher.join();
    }

private:
    std::mutex mutex;
    std::condition_variable finishedCondition;
    bool finished = false;
    std::thread watcher;
};

class HostStateReplay : public ::testing::TestWithParam<FuzzInput>
{
protected:
    std::unique_ptr<PluginHost::HostedPlugin> loadPrepared()
    {
        juce::String error;
        auto plugin = PluginHost::HostedPlugin::load (PluginHost::builtBundle(), sampleRate, blockSize, error);

        if (plugin == nullptr)
        {
            ADD_FAILURE() << error;
            return {};
        }

        plugin->prepare (sampleRate, blockSize);
        return plugin;
    }

    static void processSilence (PluginHost::HostedPlugin& plugin)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        plugin.process (buffer);
    }

    static void restore (PluginHost::HostedPlugin& plugin, const juce::MemoryBlock& hostState)
    {
        plugin.restoreState (hostState);
        PluginHost::pumpMessageLoop (20);
    }
};
} // namespace

//==============================================================================
TEST_P (HostStateReplay, IgnoredOrSurvivesItsOwnSaveAndAudioStaysFinite)
{
    const juce::String relativePath (GetParam().relativePath);
    const HangWatchdog watchdog (relativePath, std::chrono::seconds (120));

    const auto file = juce::File (BRASQUET_FUZZ_DIR).getChildFile (relativePath);

    if (! file.existsAsFile())
        GTEST_SKIP() << relativePath << " is gone since the tests were listed";

    juce::MemoryBlock blob;
    ASSERT_TRUE (file.loadFileAsData (blob));

    auto plugin = loadPrepared();
    ASSERT_NE (plugin, nullptr);
    processSilence (*plugin);
    const auto before = HostView::of (*plugin);

    restore (*plugin, hostStateHolding (blob));
    processSilence (*plugin);
    const auto restored = HostView::of (*plugin);

    for (size_t i = 0; i < restored.values.size(); ++i)
    {
        const auto v = restored.values[i];
        EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f)
            << plugin->getInstance().getParameters()[(int) i]->getName (64) << " shows " << v;
    }

    if (! (restored == before))
    {
        // Taken: the saved project must bring back the same state in a new instance, and
        // that instance must save it unchanged.
        auto reopened = loadPrepared();
        ASSERT_NE (reopened, nullptr);
        processSilence (*reopened);
        restore (*reopened, plugin->saveState());
        processSilence (*reopened);
        const auto again = HostView::of (*reopened);

        ASSERT_EQ (again.values.size(), restored.values.size());

        for (size_t i = 0; i < again.values.size(); ++i)
            EXPECT_EQ (again.values[i], restored.values[i])
                << plugin->getInstance().getParameters()[(int) i]->getName (64) << " after restoring the save";

        EXPECT_TRUE (again.componentState == restored.componentState)
            << "the restored state's save differs from the save it was restored from";
    }

    // Loud material (peaks near +12 dBFS) through whatever state was taken.
    const auto loud = TestSignals::make (TestSignals::Kind::loudNoiseWithTransients, sampleRate, 8 * blockSize, 2.0f);
    juce::AudioBuffer<float> block (2, blockSize);

    for (int start = 0; start < loud.getNumSamples(); start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, loud, c, start, blockSize);

        plugin->process (block);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (c, i))) << "channel " << c << ", sample " << start + i;
    }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostStateReplay);

INSTANTIATE_TEST_SUITE_P (FuzzingFiles, HostStateReplay, ::testing::ValuesIn (fuzzInputs()),
                          [] (const ::testing::TestParamInfo<FuzzInput>& input) { return input.param.testName; });
