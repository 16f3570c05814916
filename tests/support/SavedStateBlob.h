#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <string>
#include <string_view>

/** JUCE's saved-state envelope around any bytes: the magic "VC2!", the length, the text
    and a zero byte. The length field can be given explicitly to build broken envelopes;
    the text is taken as raw bytes, so it can hold what no juce::String can (malformed or
    overlong UTF-8). */
inline juce::MemoryBlock envelope (std::string_view text, juce::int64 lengthField = -1)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) (lengthField < 0 ? (juce::uint32) text.size() : (juce::uint32) lengthField));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock envelope (const juce::String& text, juce::int64 lengthField = -1)
{
    return envelope (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), lengthField);
}

inline juce::MemoryBlock envelope (const char* text, juce::int64 lengthField = -1)
{
    return envelope (std::string_view (text), lengthField);
}

inline juce::MemoryBlock envelope (const std::string& text, juce::int64 lengthField = -1)
{
    return envelope (std::string_view (text), lengthField);
}
