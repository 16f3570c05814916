// Coverage-guided fuzzing of the saved state a host hands to the plug-in: every input
// goes through the same restore check as the replayed corpus in the unit tests, and a
// failed check aborts, so that libFuzzer keeps the input as a finding.
// Built twice: as the plug-in's own block (setStateInformation), and, with
// BRASQUET_FUZZ_COMPONENT_STATE, as the whole VST3 component state that JUCE's wrapper
// receives, its private-data trailer included.

#include "support/StateRestoreCheck.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // JUCE's parameter tree needs a message manager for as long as instances are made.
    // It is never shut down: JUCE's own statics, made after it, would be gone by then.
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    (void) juceInitialiser;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
   #if BRASQUET_FUZZ_COMPONENT_STATE
    const auto failure = checkComponentStateRestore (data, size);
   #else
    const auto failure = checkStateRestore (data, size);
   #endif

    if (! failure.empty())
    {
        std::fprintf (stderr, "Saved-state check failed:\n%s", failure.c_str());
        std::abort();
    }

    return 0;
}
