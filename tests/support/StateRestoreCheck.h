#pragma once

#include <cstddef>
#include <string>

/** Restores arbitrary bytes as saved state, as a host does, and checks what must hold
    whatever the bytes are. Shared by the saved-state fuzzer and the replay of its corpus
    and reproducers in the unit tests, so both check exactly the same.

    Through the plug-in's factory, an instance is prepared (48 kHz, blocks of 512), its
    state saved, the bytes restored and one stereo block processed; then:
    - no exception leaves any call into the plug-in;
    - every parameter's raw value is finite and within its range, after the restore and
      after the block;
    - bytes the saved-state reader refuses change nothing: the parameters' values and
      the saved bytes are those from before;
    - the state saved then, restored in a second new instance, gives the same values
      and saves to exactly the same bytes;
    - loud input (+12 dBFS) afterwards comes out finite in every sample.

    Needs a message manager (JUCE's parameter tree starts a timer); may run on any
    thread. Returns a description of every failure, or an empty string when all holds. */
std::string checkStateRestore (const void* data, std::size_t size);

/** The same check for bytes handed over as the VST3 component state, as JUCE's VST3
    wrapper receives them from the host (restoreComponentState: the wrapper's trailer
    behind the plug-in's block). The instances start bypassed; besides the above:
    - a stream the trailer reader refuses changes nothing, the bypass included;
    - an accepted one sets the bypass its trailer holds, or leaves it as it was;
    - saves are the component state the wrapper writes, and the second instance (which
      starts with the other bypass) must come back with the same bypass too. */
std::string checkComponentStateRestore (const void* data, std::size_t size);
