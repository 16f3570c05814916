#include <gtest/gtest.h>

#include "support/StateRestoreCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Every seed of the saved-state fuzzer and every input it ever found a fault with
// (tests/fuzz/corpus, tests/fuzz/reproducers) goes through the fuzzer's own check here,
// in every test run and every sanitizer build.

namespace
{
/** The input files, as "<folder>/<file name>", in name order; notes (README*) and hidden
    files are not inputs. */
std::vector<std::string> replayedFiles()
{
    std::vector<std::string> files;

    for (const char* folder : { "corpus", "reproducers" })
    {
        std::error_code error;

        for (const auto& entry : std::filesystem::directory_iterator (std::filesystem::path (BRASQUET_FUZZ_DIR) / folder, error))
        {
            const auto name = entry.path().filename().string();

            if (entry.is_regular_file() && name.rfind ("README", 0) != 0 && name.front() != '.')
                files.push_back (std::string (folder) + "/" + name);
        }
    }

    std::sort (files.begin(), files.end());
    return files;
}

std::string testNameOf (const ::testing::TestParamInfo<std::string>& info)
{
    auto name = info.param;
    std::replace_if (name.begin(), name.end(), [] (char c) { return ! std::isalnum ((unsigned char) c); }, '_');
    return name;
}

/** Hosts restore projects on threads of their own, with stacks far smaller than a main
    thread's: the check runs on one. */
struct HostThread : juce::Thread
{
    explicit HostThread (const juce::MemoryBlock& b) : juce::Thread ("restore", 256 * 1024), blob (b) {}

    void run() override { failure = checkStateRestore (blob.getData(), blob.getSize()); }

    const juce::MemoryBlock& blob;
    std::string failure;
};

class SavedStateReplay : public ::testing::TestWithParam<std::string>
{
};
} // namespace

TEST_P (SavedStateReplay, RestoreKeepsThePluginSoundAndItsStateStable)
{
    const auto file = juce::File (BRASQUET_FUZZ_DIR).getChildFile (GetParam());

    if (! file.existsAsFile())
        GTEST_SKIP() << GetParam() << " is gone since the tests were listed";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes)) << GetParam();

    HostThread thread (bytes);
    ASSERT_TRUE (thread.startThread());

    if (! thread.waitForThreadToExit (30000))
    {
        // A thread cannot be stopped from outside: end the run here rather than hang it.
        ADD_FAILURE() << GetParam() << ": the restore check has not finished after 30 s";
        std::fflush (stdout);
        std::_Exit (EXIT_FAILURE);
    }

    EXPECT_TRUE (thread.failure.empty()) << GetParam() << ":\n" << thread.failure;
}

INSTANTIATE_TEST_SUITE_P (FuzzInputs, SavedStateReplay, ::testing::ValuesIn (replayedFiles()), testNameOf);
