#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

/** The saved-state fuzzer's inputs that every test run replays: its seeds and the input
    of every finding, in the folders corpus/ and reproducers/ below BRASQUET_FUZZ_DIR.
    Notes (README*) and hidden files are not inputs. */
struct FuzzInput
{
    std::string relativePath; // "reproducers/x.bin"
    std::string testName;     // letters, digits and '_' only, as GoogleTest wants, unique
};

inline std::vector<FuzzInput> fuzzInputs()
{
    std::vector<FuzzInput> inputs;
    std::set<std::string> names;

    for (const char* folder : { "corpus", "reproducers" })
    {
        std::vector<std::string> files;
        std::error_code error;

        for (const auto& entry : std::filesystem::directory_iterator (std::filesystem::path (BRASQUET_FUZZ_DIR) / folder, error))
        {
            const auto name = entry.path().filename().string();

            if (entry.is_regular_file() && name.rfind ("README", 0) != 0 && name.front() != '.')
                files.push_back (name);
        }

        std::sort (files.begin(), files.end());

        for (const auto& file : files)
        {
            auto testName = std::string (folder) + "_" + file;
            std::replace_if (testName.begin(), testName.end(), [] (char c) { return ! std::isalnum ((unsigned char) c); }, '_');

            while (! names.insert (testName).second)
                testName += "_";

            inputs.push_back ({ std::string (folder) + "/" + file, testName });
        }
    }

    return inputs;
}

inline void PrintTo (const FuzzInput& input, std::ostream* out)
{
    *out << input.relativePath;
}
