#include <gtest/gtest.h>

#include "PluginHost.h"
#include "support/ComponentStream.h"
#include "support/FuzzInputs.h"
#include "tools/signals/TestSignals.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void processSilence (PluginHost::HostedPlugin& plugin)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    plugin.process (buffer);
}

void restore (PluginHost::HostedPlugin& plugin, const juce::MemoryBlock& hostState)
{
    plugin.restoreState (hostState);
    PluginHost::pumpMessageLoop (20);
}

/** Loud material (peaks near +12 dBFS) through whatever state the plug-in holds: every
    sample out must be finite. */
void expectFiniteOutputForLoudInput (PluginHost::HostedPlugin& plugin)
{
    const auto loud = TestSignals::make (TestSignals::Kind::loudNoiseWithTransients, sampleRate, 8 * blockSize, 2.0f);
    juce::AudioBuffer<float> block (2, blockSize);

    for (int start = 0; start < loud.getNumSamples(); start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, loud, c, start, blockSize);

        plugin.process (block);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (c, i))) << "channel " << c << ", sample " << start + i;
    }
}

/** A fuzzing input file's bytes; empty (and the test skipped) if it is gone. */
juce::MemoryBlock loadFuzzInput (const juce::String& relativePath)
{
    juce::MemoryBlock blob;
    const auto file = juce::File (BRASQUET_FUZZ_DIR).getChildFile (relativePath);

    if (file.existsAsFile())
    {
        EXPECT_TRUE (file.loadFileAsData (blob)) << relativePath;
    }

    return blob;
}

/** A test of one fuzzing input file: its bytes, and a watchdog that ends the run if the
    test hangs. Skipped when the file is gone since the tests were listed. */
class FuzzFileTest : public ::testing::TestWithParam<FuzzInput>
{
protected:
    void SetUp() override
    {
        watchdog = std::make_unique<HangWatchdog> (relativePath, std::chrono::seconds (120));
        blob = loadFuzzInput (relativePath);

        if (blob.isEmpty())
            GTEST_SKIP() << relativePath << " is gone since the tests were listed";
    }

    const juce::String relativePath { GetParam().relativePath };
    std::unique_ptr<HangWatchdog> watchdog;
    juce::MemoryBlock blob;
};

class HostStateReplay : public FuzzFileTest
{
};
} // namespace

//==============================================================================
TEST_P (HostStateReplay, IgnoredOrSurvivesItsOwnSaveAndAudioStaysFinite)
{
    auto plugin = loadPrepared();
    ASSERT_NE (plugin, nullptr);
    processSilence (*plugin);
    const auto before = HostView::of (*plugin);

    restore (*plugin, PluginHost::HostedPlugin::hostStateHolding (blob));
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

    expectFiniteOutputForLoudInput (*plugin);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostStateReplay);

INSTANTIATE_TEST_SUITE_P (FuzzingFiles, HostStateReplay, ::testing::ValuesIn (fuzzInputs()),
                          [] (const ::testing::TestParamInfo<FuzzInput>& input) { return input.param.testName; });

//==============================================================================
// The wrapper's own trailer behind the plug-in's block ("JUCEPrivateData", with the
// wrapper's bypass), read by the module's patched wrapper.

namespace
{
/** A prepared instance moved away from its defaults and bypassed, so that whatever a
    restore changes shows. */
std::unique_ptr<PluginHost::HostedPlugin> loadMovedAndBypassed (bool bypassed = true)
{
    auto plugin = loadPrepared();

    if (plugin == nullptr)
        return {};

    plugin->setParameterText ("drive", "3");
    plugin->setParameterText ("oversampling_min", "High");
    plugin->setParameter ("Bypass", bypassed ? 1.0f : 0.0f);
    processSilence (*plugin); // parameter changes reach the component with a block
    PluginHost::pumpMessageLoop (20);
    EXPECT_EQ (plugin->findParameter ("Bypass")->getValue(), bypassed ? 1.0f : 0.0f);
    return plugin;
}

/** The plug-in's values as texts, and the bypass, for a failure message. */
juce::String describe (PluginHost::HostedPlugin& plugin)
{
    juce::String s;

    for (auto* p : plugin.getInstance().getParameters())
        s << p->getName (64) << "=" << p->getCurrentValueAsText() << " ";

    return s;
}

std::vector<FuzzInput> componentReproducers()
{
    auto inputs = fuzzInputs();
    inputs.erase (std::remove_if (inputs.begin(), inputs.end(),
                                  [] (const FuzzInput& i) { return i.relativePath.rfind ("component-reproducers/", 0) != 0; }),
                  inputs.end());
    return inputs;
}

class HostDamagedTrailer : public FuzzFileTest
{
};
} // namespace

TEST_P (HostDamagedTrailer, ChangesNothingAndAudioStaysFinite)
{
    // A stream that ends in the wrapper's marker but whose trailer is not what the wrapper
    // writes (a size that does not fit, a private tree that is not the wrapper's) is
    // refused whole: parameters, bypass and the next save stay as they were.
    auto plugin = loadMovedAndBypassed();
    ASSERT_NE (plugin, nullptr);
    const auto before = HostView::of (*plugin);
    const auto textsBefore = describe (*plugin);

    restore (*plugin, PluginHost::HostedPlugin::hostStateHolding (blob));
    processSilence (*plugin);

    EXPECT_TRUE (HostView::of (*plugin) == before) << "before: " << textsBefore << "\nafter:  " << describe (*plugin);
    expectFiniteOutputForLoudInput (*plugin);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostDamagedTrailer);

INSTANTIATE_TEST_SUITE_P (ComponentReproducers, HostDamagedTrailer, ::testing::ValuesIn (componentReproducers()),
                          [] (const ::testing::TestParamInfo<FuzzInput>& input) { return input.param.testName; });

TEST (HostComponentState, StreamsSavedBeforeTheReaderRestoreTheirBypassAndSaveTheSameBytes)
{
    // Component states saved through JUCE's own trailer reader and writer (before the
    // wrapper was patched): drive 7, ceiling -1.5 dB, Balanced, bypass on or off. Each
    // restores, bypass included, into an instance that starts the other way, and its
    // next save is the same bytes.
    for (const bool bypassed : { true, false })
    {
        const auto saved = loadFuzzInput (bypassed ? "component-corpus/saved-with-bypass-on.bin"
                                                   : "component-corpus/saved-with-bypass-off.bin");
        ASSERT_FALSE (saved.isEmpty());

        auto plugin = loadMovedAndBypassed (! bypassed);
        ASSERT_NE (plugin, nullptr);

        restore (*plugin, PluginHost::HostedPlugin::hostStateHolding (saved));
        processSilence (*plugin);

        EXPECT_EQ (plugin->findParameter ("Bypass")->getValue(), bypassed ? 1.0f : 0.0f) << "bypass " << (int) bypassed;
        EXPECT_EQ (plugin->getParameterText ("drive"), "7.0 %");
        EXPECT_EQ (plugin->getParameterText ("ceiling"), "-1.5 dB");
        EXPECT_EQ (plugin->getParameterText ("adaptive_bias"), "Balanced");
        EXPECT_EQ (plugin->getParameterText ("oversampling_min"), "Standard");
        EXPECT_TRUE (PluginHost::HostedPlugin::componentStateOf (plugin->saveState()) == saved)
            << "bypass " << (int) bypassed << ": the save differs from the stream it restored";
    }
}

TEST (HostComponentState, AStreamWithoutTheTrailerRestoresThePluginAndKeepsTheBypass)
{
    // As a JUCE older than its bypass saved it: the plug-in's block alone.
    const auto saved = loadFuzzInput ("component-corpus/saved-with-bypass-off.bin");
    const auto treeSize = ComponentStream::treeSizeFieldOf (saved.getData(), saved.getSize());
    ASSERT_TRUE (treeSize.has_value());
    const auto pluginSize = saved.getSize() - ComponentStream::markerSize - 16 - (size_t) *treeSize;
    const juce::MemoryBlock pluginBlock (saved.getData(), pluginSize);

    auto plugin = loadMovedAndBypassed (true);
    ASSERT_NE (plugin, nullptr);

    restore (*plugin, PluginHost::HostedPlugin::hostStateHolding (pluginBlock));
    processSilence (*plugin);

    EXPECT_EQ (plugin->getParameterText ("drive"), "7.0 %");
    EXPECT_EQ (plugin->getParameterText ("oversampling_min"), "Standard");
    EXPECT_EQ (plugin->findParameter ("Bypass")->getValue(), 1.0f);
}
