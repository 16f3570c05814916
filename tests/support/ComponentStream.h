#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstring>
#include <optional>

/** VST3 component states as JUCE's VST3 wrapper writes them (JuceVST3Component's
    getStateInformation): the plug-in's block, an int64 0, the wrapper's private tree in
    ValueTree's binary form, an int64 with that tree's size, then "JUCEPrivateData".
    Written with JUCE's own writer; the pieces can be given apart to build damaged ones. */
namespace ComponentStream
{
/** The marker that ends the stream, also the private tree's name. */
constexpr const char* marker = "JUCEPrivateData";
constexpr std::size_t markerSize = 15;

/** A private tree with the given properties, as the wrapper writes its own. */
inline juce::MemoryBlock privateTreeWith (const juce::NamedValueSet& properties)
{
    juce::ValueTree tree (marker);

    for (const auto& p : properties)
        tree.setProperty (p.name, p.value, nullptr);

    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

/** The wrapper's private tree as it writes it, with its "Bypass" flag. */
inline juce::MemoryBlock privateTree (bool bypassed)
{
    juce::NamedValueSet properties;
    properties.set ("Bypass", bypassed);
    return privateTreeWith (properties);
}

/** The size field of a stream that ends in the marker, read as it stands (not checked
    against the stream); empty when the stream does not end so. */
inline std::optional<juce::uint64> treeSizeFieldOf (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    if (size < markerSize + 8 || std::memcmp (bytes + size - markerSize, marker, markerSize) != 0)
        return {};

    juce::uint64 field = 0;
    std::memcpy (&field, bytes + size - markerSize - 8, 8);
    return juce::ByteOrder::swapIfBigEndian (field);
}

/** The plug-in's block followed by the trailer around the given tree bytes; the size
    field and the separator are the tree's size and 0 unless given. */
inline juce::MemoryBlock withTrailer (const juce::MemoryBlock& pluginState, const juce::MemoryBlock& tree,
                                      std::optional<juce::uint64> sizeField = {}, juce::int64 separator = 0)
{
    juce::MemoryOutputStream out;
    out.write (pluginState.getData(), pluginState.getSize());
    out.writeInt64 (separator);
    out.write (tree.getData(), tree.getSize());
    out.writeInt64 ((juce::int64) sizeField.value_or ((juce::uint64) tree.getSize()));
    out << marker;
    return out.getMemoryBlock();
}

/** Exactly what the wrapper saves for a plug-in block and a bypass state. */
inline juce::MemoryBlock saved (const juce::MemoryBlock& pluginState, bool bypassed)
{
    return withTrailer (pluginState, privateTree (bypassed));
}
} // namespace ComponentStream
