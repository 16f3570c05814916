#include "engine/ComponentState.h"
#include "engine/SavedStateReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace
{
constexpr std::string_view privateDataMarker { "JUCEPrivateData" }; // also the private tree's name
constexpr std::string_view bypassProperty { "Bypass" };
constexpr std::size_t int64Bytes = 8;

/** juce::var's stream markers (juce_Variant.cpp), for the scalar types JUCE writes. */
enum VarMarker : std::uint8_t
{
    varInt = 1,
    varBoolTrue = 2,
    varBoolFalse = 3,
    varDouble = 4,
    varString = 5,
    varInt64 = 6
};

std::uint64_t littleEndianUInt64 (const unsigned char* p) noexcept
{
    std::uint64_t v = 0;

    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];

    return v;
}

bool isPrintableAscii (std::string_view text) noexcept
{
    for (auto c : text)
        if (c < 0x20 || c > 0x7e)
            return false;

    return true;
}

/** A string value read as a bool the way juce::var reads it: its leading integer
    (String::getIntValue, the C library's atoi) is not zero, or the text without
    surrounding white space is "true" or "yes", ignoring case. JUCE decodes other text
    (malformed UTF-8 included) and trims and compares it by the host's locale, and atoi
    wraps or saturates a number too long for an int by the platform's width of long; so
    only printable ASCII with at most nine significant digits, where every host reads
    the same, is taken. Empty when the text is not. */
std::optional<bool> stringAsBool (std::string_view text) noexcept
{
    const auto digits = significantLeadingDigits (text);

    if (! isPrintableAscii (text) || digits > 9)
        return {};

    if (digits > 0)
        return true;

    while (! text.empty() && text.front() == ' ')
        text.remove_prefix (1);

    while (! text.empty() && text.back() == ' ')
        text.remove_suffix (1);

    return equalsIgnoringAsciiCase (text, "true") || equalsIgnoringAsciiCase (text, "yes");
}

/** Reads JUCE's binary stream forms from a fixed range; every read fails, rather than
    going past the end, when the bytes are not there. */
class BoundedReader
{
public:
    BoundedReader (const unsigned char* data, std::size_t size) noexcept : next (data), remaining (size) {}

    bool atEnd() const noexcept { return remaining == 0; }

    bool bytes (std::size_t count, const unsigned char*& start) noexcept
    {
        if (count > remaining)
            return false;

        start = next;
        next += count;
        remaining -= count;
        return true;
    }

    bool byte (std::uint8_t& value) noexcept
    {
        const unsigned char* p = nullptr;

        if (! bytes (1, p))
            return false;

        value = *p;
        return true;
    }

    /** OutputStream::writeCompressedInt's form: a byte with the count of value bytes
        (at most 4) and the sign in its top bit, then the magnitude, little-endian. */
    bool compressedInt (std::int64_t& value) noexcept
    {
        std::uint8_t sizeByte = 0;
        const unsigned char* p = nullptr;

        if (! byte (sizeByte))
            return false;

        const auto count = (std::size_t) (sizeByte & 0x7f);

        if (count > 4 || ! bytes (count, p))
            return false;

        std::uint32_t magnitude = 0;

        for (std::size_t i = count; i-- > 0;)
            magnitude = (magnitude << 8) | p[i];

        value = (sizeByte & 0x80) != 0 ? -(std::int64_t) magnitude : (std::int64_t) magnitude;
        return true;
    }

    /** A count: a compressed integer that is not negative. */
    bool count (std::int64_t& value) noexcept
    {
        return compressedInt (value) && value >= 0;
    }

    /** OutputStream::writeString's form: UTF-8 text ending in a zero byte. */
    bool string (std::string_view& text) noexcept
    {
        const auto* end = static_cast<const unsigned char*> (std::memchr (next, 0, remaining));

        if (end == nullptr)
            return false;

        const auto length = (std::size_t) (end - next);
        text = std::string_view (reinterpret_cast<const char*> (next), length);
        next += length + 1;
        remaining -= length + 1;
        return true;
    }

private:
    const unsigned char* next;
    std::size_t remaining;
};

/** One property value, a scalar as juce::var writes it, read as the bool it gives; false
    when the bytes are not such a value. A string whose reading as a bool is not the same
    on every host leaves value empty (it only matters for the bypass). */
bool readScalarAsBool (BoundedReader& in, std::optional<bool>& value) noexcept
{
    std::int64_t size = 0;
    std::uint8_t marker = 0;
    const unsigned char* p = nullptr;

    if (! in.count (size) || size == 0 || ! in.byte (marker))
        return false;

    const auto payload = (std::size_t) size - 1;

    switch (marker)
    {
        case varBoolTrue:
        case varBoolFalse:
            value = marker == varBoolTrue;
            return payload == 0;

        case varInt:
            if (payload != 4 || ! in.bytes (4, p))
                return false;

            value = (p[0] | p[1] | p[2] | p[3]) != 0;
            return true;

        case varInt64:
            if (payload != 8 || ! in.bytes (8, p))
                return false;

            value = littleEndianUInt64 (p) != 0;
            return true;

        case varDouble:
        {
            if (payload != 8 || ! in.bytes (8, p))
                return false;

            const auto bits = littleEndianUInt64 (p);
            double d = 0.0;
            std::memcpy (&d, &bits, sizeof (d));
            value = d != 0.0; // as juce::var: NaN reads as true
            return true;
        }

        case varString:
        {
            // The text and its zero byte.
            if (payload == 0 || ! in.bytes (payload, p) || p[payload - 1] != 0)
                return false;

            value = stringAsBool (std::string_view (reinterpret_cast<const char*> (p), std::strlen (reinterpret_cast<const char*> (p))));
            return true;
        }

        default:
            return false; // void, undefined, arrays, binary data: never written here
    }
}

/** The wrapper's private tree, as ValueTree::writeToStream writes it; its bypass (false
    when it has none, as the wrapper reads a missing property), or empty when the bytes
    are not that tree. The last "Bypass" wins, as in a ValueTree. */
std::optional<bool> readPrivateTree (const unsigned char* data, std::size_t size) noexcept
{
    BoundedReader in (data, size);
    std::string_view name;
    std::int64_t numProperties = 0, numChildren = 0;

    if (! in.string (name) || name != privateDataMarker || ! in.count (numProperties))
        return {};

    bool bypass = false;

    // Every property takes at least three bytes, so a claimed count larger than the
    // bytes runs out of them long before the loop could take long.
    for (std::int64_t i = 0; i < numProperties; ++i)
    {
        std::string_view property;
        std::optional<bool> value;

        // JUCE compares names as decoded UTF-8, so malformed bytes could spell "Bypass":
        // names are taken as printable ASCII only, as the wrapper writes them.
        if (! in.string (property) || property.empty() || ! isPrintableAscii (property)
            || ! readScalarAsBool (in, value))
            return {};

        if (property == bypassProperty)
        {
            if (! value.has_value())
                return {};

            bypass = *value;
        }
    }

    if (! in.count (numChildren) || numChildren != 0 || ! in.atEnd())
        return {};

    return bypass;
}
} // namespace

//==============================================================================
ComponentStateSplit splitComponentState (const void* data, std::size_t size) noexcept
{
    ComponentStateSplit split;
    const auto* bytes = static_cast<const unsigned char*> (data);

    if (bytes == nullptr)
        size = 0;

    const auto markerSize = privateDataMarker.size();

    if (size < markerSize + int64Bytes
        || std::memcmp (bytes + size - markerSize, privateDataMarker.data(), markerSize) != 0)
    {
        split.accepted = true;
        split.pluginStateSize = size;
        return split;
    }

    // Bytes before the size field: the plug-in's block, the zero separator and the tree.
    const auto beforeSizeField = size - markerSize - int64Bytes;
    const auto treeSize = littleEndianUInt64 (bytes + beforeSizeField);

    if (beforeSizeField < int64Bytes || treeSize > beforeSizeField - int64Bytes)
        return split;

    const auto treeStart = beforeSizeField - (std::size_t) treeSize;
    const auto separatorStart = treeStart - int64Bytes;

    if (littleEndianUInt64 (bytes + separatorStart) != 0)
        return split;

    if (treeSize > 0)
    {
        split.bypass = readPrivateTree (bytes + treeStart, (std::size_t) treeSize);

        if (! split.bypass.has_value())
            return split;
    }

    split.accepted = true;
    split.pluginStateSize = separatorStart;
    return split;
}

bool restoreComponentState (juce::AudioProcessor& plugin, const void* data, int sizeInBytes,
                            const std::function<void (bool)>& restoreBypass)
{
    const auto split = splitComponentState (data, sizeInBytes > 0 ? (std::size_t) sizeInBytes : 0);

    if (! split.accepted)
        return false;

    if (split.bypass.has_value() && restoreBypass)
        restoreBypass (*split.bypass);

    if (split.pluginStateSize > 0)
        plugin.setStateInformation (data, (int) split.pluginStateSize);

    return true;
}
