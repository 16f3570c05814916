#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace juce
{
class AudioProcessor;
}

/** The VST3 component state as the host hands it back, split into what JUCE's VST3
    wrapper appended and what the plug-in saved.

    The wrapper saves the plug-in's own block followed by a trailer of its own:

        [plug-in state][int64 0][private tree][int64 size of the private tree]["JUCEPrivateData"]

    where the private tree is a ValueTree in JUCE's binary form, named "JUCEPrivateData",
    holding the wrapper's "Bypass" flag. Every byte of it comes from a project file or a
    preset, so it is read here by a bounded reader rather than by ValueTree: the size
    field must fit in the bytes before it (without wrap-around), the separator must be
    zero, and the tree must be laid out as JUCE writes it: its name, a count of properties
    each with a printable ASCII name and a scalar value (bool, int, int64, double or
    string), and no children, filling its size exactly. A "Bypass" held as a string is
    taken only where every host reads it alike (printable ASCII, at most nine significant
    digits). A stream that ends in the marker but is not laid out so is refused whole. A
    stream without the marker (saved by a JUCE older than its bypass) is the plug-in's
    block alone. */
struct ComponentStateSplit
{
    /** False when the stream is refused: nothing of it may be restored. */
    bool accepted = false;

    /** The length of the plug-in's own block at the start of the stream; never more
        than the stream holds. */
    std::size_t pluginStateSize = 0;

    /** The wrapper's bypass, when the trailer holds a private tree: its "Bypass" value
        as a juce::var reads as a bool (false when the tree has none). Empty when there is
        no trailer, or a trailer with an empty private tree (as JUCE writes it for a
        plug-in with a bypass parameter of its own). */
    std::optional<bool> bypass;
};

/** Splits a component state. Never throws, never reads outside [data, data + size), does
    not recurse and allocates nothing. */
ComponentStateSplit splitComponentState (const void* data, std::size_t size) noexcept;

/** Restores a component state as JUCE's VST3 wrapper receives it from the host: split
    as above; when accepted, the bypass (if the trailer holds one) is handed to
    restoreBypass, then the plug-in's own block, if not empty, to the plug-in's
    setStateInformation. A refused stream reaches neither. Returns whether the stream was
    accepted. The wrapper's setState calls this, and the tests and the fuzzer drive it the
    same way. */
bool restoreComponentState (juce::AudioProcessor& plugin, const void* data, int sizeInBytes,
                            const std::function<void (bool)>& restoreBypass);
