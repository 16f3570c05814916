#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

/** The fuzzers' inputs that every test run replays: their seeds and the input of every
    finding, below BRASQUET_FUZZ_DIR. The plug-in's own saved blocks are in corpus/ and
    reproducers/, whole VST3 component states (the wrapper's trailer included) in
    component-corpus/ and component-reproducers/. Notes (README*) and hidden files are
    not inputs. */
struct FuzzInput
{
    std::string relativePath; // "reproducers/x.bin"
    std::string testName;     // letters, digits and '_' only, as GoogleTest wants, unique
    bool componentState = false; // a whole component state rather than the plug-in's block
};

inline std::vector<FuzzInput> fuzzInputs()
{
    std::vector<FuzzInput> inputs;
    std::set<std::string> names;

    const std::pair<const char*, bool> folders[] = {
        { "corpus", false }, { "reproducers", false }, { "component-corpus", true }, { "component-reproducers", true }
    };

    for (const auto& [folder, componentState] : folders)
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

            inputs.push_back ({ std::string (folder) + "/" + file, testName, componentState });
        }
    }

    return inputs;
}

inline void PrintTo (const FuzzInput& input, std::ostream* out)
{
    *out << input.relativePath;
}
