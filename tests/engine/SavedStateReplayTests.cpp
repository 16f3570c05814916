#include <gtest/gtest.h>

#include "support/FuzzInputs.h"
#include "support/HostThread.h"
#include "support/StateRestoreCheck.h"

#include <juce_core/juce_core.h>

#include <string>

// Every seed of the saved-state fuzzers and every input they ever found a fault with
// (tests/fuzz/corpus, reproducers, component-corpus, component-reproducers) goes through
// its fuzzer's own check here, in every test run and every sanitizer build, on a
// host-sized thread.

namespace
{
class SavedStateReplay : public ::testing::TestWithParam<FuzzInput>
{
};
} // namespace

TEST_P (SavedStateReplay, RestoreKeepsThePluginSoundAndItsStateStable)
{
    const auto& path = GetParam().relativePath;
    const auto file = juce::File (BRASQUET_FUZZ_DIR).getChildFile (path);

    if (! file.existsAsFile())
        GTEST_SKIP() << path << " is gone since the tests were listed";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes)) << path;

    std::string failure;
    const auto componentState = GetParam().componentState;
    runOnHostSizedThread (path + ": the restore check", [&] {
        failure = componentState ? checkComponentStateRestore (bytes.getData(), bytes.getSize())
                                 : checkStateRestore (bytes.getData(), bytes.getSize());
    });

    EXPECT_TRUE (failure.empty()) << path << ":\n" << failure;
}

INSTANTIATE_TEST_SUITE_P (FuzzInputs, SavedStateReplay, ::testing::ValuesIn (fuzzInputs()),
                          [] (const ::testing::TestParamInfo<FuzzInput>& input) { return input.param.testName; });
