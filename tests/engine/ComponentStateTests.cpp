/*
 * Tests splitComponentState and restoreComponentState, which read a saved component stream that
 * may end in JUCE's wrapper trailer: a private ValueTree, a size field and the marker as the
 * stream's last bytes. The helpers in the anonymous namespace build streams byte by byte in JUCE's
 * ValueTree encoding, where a count is one length byte followed by that many little-endian bytes.
 * Each split result is checked for whether it is accepted, the size of the plug-in's own block and
 * an optional bypass. Other tests check that a malformed trailer refuses the whole stream, that
 * splitting allocates nothing, and that restore hands over the bypass before the plug-in's block.
 */
#include <gtest/gtest.h>

#include "engine/BrasquetProcessor.h"
#include "engine/ComponentState.h"
#include "support/AllocationCounter.h"
#include "support/ComponentStream.h"
#include "support/SavedStateBlob.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Every split in these tests reads from a fresh copy, so a read outside the stream's own bytes
// cannot land in neighbouring memory unnoticed.
ComponentStateSplit split (const juce::MemoryBlock& stream)
{
    // An exact-sized copy: under AddressSanitizer, a read past either end is a finding.
    std::vector<char> bytes ((const char*) stream.getData(), (const char*) stream.getData() + stream.getSize());
    return splitComponentState (bytes.data(), bytes.size());
}

// Builds a real plug-in state with drive set away from its default, so a later restore shows
// whether the block reached the plug-in.
juce::MemoryBlock pluginBlock()
{
    VeltrinBrasquetAudioProcessor p;
    // 0.35 is a normalised value; the restore test expects it to read back as a raw drive of 7.
    p.parameterState->getParameter ("drive")->setValueNotifyingHost (0.35f);
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Each int gives one byte, so values must fit in 0–255. For example, { 1, 2 } is a compressed
// count of 2 and { 0x81, 1 } is a count of -1, because the length byte's high bit marks a negative
// number.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;

    for (auto v : values)
        block.append (&v, 1); // little-endian: the low byte

    return block;
}

juce::MemoryBlock concat (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;

    for (const auto& part : parts)
        all.append (part.getData(), part.getSize());

    return all;
}

// Names and string values in a ValueTree end in a zero byte, so text("a") is two bytes.
juce::MemoryBlock text (const char* s)
{
    return juce::MemoryBlock (s, std::strlen (s) + 1); // with its zero byte
}

/** The wrapper's private tree as JUCE writes it, with this Bypass. */
juce::MemoryBlock treeWithBypass (const juce::var& value)
{
    juce::NamedValueSet properties;
    properties.set ("Bypass", value);
    // Built by ComponentStream from these properties, so the bytes follow JUCE's layout without
    // being written out by hand.
    return ComponentStream::privateTreeWith (properties);
}

/** "JUCEPrivateData" as a tree's name, and the empty property and child counts. */
const auto treeName = text (ComponentStream::marker);
// A compressed zero: one length byte of 0, used for empty property and child counts and for a void
// value's size.
const auto none = bytes ({ 0 });
} // namespace

//==============================================================================
TEST (ComponentState, TakesTheTrailerJucesWrapperWritesWithEachBypassValue)
{
    // Trees written by JUCE's own ValueTree writer, with "Bypass" in every scalar type
    // (a var read as a bool), beside other properties that are ignored. JUCE's reader,
    // given these trusted bytes, says what the bypass must be.
    const auto plugin = pluginBlock();

    // A default var stands for a tree with no Bypass property at all. The strings probe
    // whitespace, case, signs and digit lengths, and NaN and -0.0 probe doubles.
    const std::vector<juce::var> values {
        true, false, 1, 0, -7, (juce::int64) 1 << 40, (juce::int64) 0, 0.5, 0.0, -0.0,
        std::numeric_limits<double>::quiet_NaN(), "true", " Yes ", "TRUE", "1", "0", "12abc", "no", "", "-3", " +7 ",
        "000000000000001", "-999999999", "0000000000000", "999999999x", juce::var()
    };

    for (const auto& value : values)
    {
        juce::NamedValueSet properties;
        properties.set ("Other", 42);

        if (! value.isVoid())
            properties.set ("Bypass", value);

        // "Bypass" as another property's value must not be mistaken for the Bypass property.
        properties.set ("Text", "Bypass");
        const auto tree = ComponentStream::privateTreeWith (properties);
        // The expected bypass comes from JUCE's own reader, so the split must agree with JUCE for
        // each type and text without this test hard-coding the conversions.
        const auto expected = (bool) juce::ValueTree::readFromData (tree.getData(), tree.getSize()).getProperty ("Bypass", false);

        const auto result = split (ComponentStream::withTrailer (plugin, tree));
        const auto what = "Bypass = " + (value.isVoid() ? juce::String ("(none)") : value.toString());

        EXPECT_TRUE (result.accepted) << what;
        EXPECT_EQ (result.pluginStateSize, plugin.getSize()) << what;
        ASSERT_TRUE (result.bypass.has_value()) << what;
        // The split reports a bypass even when Bypass is absent; the expectation then is false,
        // JUCE's default here.
        EXPECT_EQ (*result.bypass, expected) << what;
    }

    // The last "Bypass" wins, as in a ValueTree; a tree that only the trailer holds.
    const auto repeated = concat ({ treeName, bytes ({ 1, 2 }), text ("Bypass"), bytes ({ 1, 1, 2 }), text ("Bypass"),
                                    bytes ({ 1, 1, 3 }), none });
    // With an empty plug-in block the trailer is the whole stream, and a plug-in size of 0 is
    // still accepted.
    const auto result = split (ComponentStream::withTrailer ({}, repeated));
    EXPECT_TRUE (result.accepted);
    EXPECT_EQ (result.pluginStateSize, 0u);
    // The property count is 2. The first Bypass is a bool-true marker (2) and the second a
    // bool-false marker (3), so the second one decides the result.
    EXPECT_EQ (result.bypass, std::optional<bool> (false));
}

TEST (ComponentState, AStreamWithoutTheTrailerIsThePluginsBlockAlone)
{
    // Saved by a JUCE older than its bypass, or any stream that does not end in the
    // marker: all of it is the plug-in's, and the bypass stays as it is.
    const auto plugin = pluginBlock();
    // The marker without its last character, so the stream does not end in the marker.
    const auto shortMarker = concat ({ plugin, juce::MemoryBlock ("JUCEPrivateDat", 14) });
    const auto markerOnly = juce::MemoryBlock (ComponentStream::marker, ComponentStream::markerSize); // too short for a size field

    for (const auto* stream : { &plugin, &shortMarker, &markerOnly })
    {
        const auto result = split (*stream);
        EXPECT_TRUE (result.accepted);
        EXPECT_EQ (result.pluginStateSize, stream->getSize());
        EXPECT_FALSE (result.bypass.has_value());
    }

    // A null pointer with zero size is an empty stream, and it is accepted.
    const auto empty = splitComponentState (nullptr, 0);
    EXPECT_TRUE (empty.accepted);
    EXPECT_EQ (empty.pluginStateSize, 0u);
}

TEST (ComponentState, AnEmptyPrivateTreeLeavesTheBypassAlone)
{
    // What the wrapper writes for a plug-in with a bypass parameter of its own.
    const auto plugin = pluginBlock();
    // An empty tree here means a trailer whose private tree has no Bypass property.
    const auto result = split (ComponentStream::withTrailer (plugin, {}));

    EXPECT_TRUE (result.accepted);
    EXPECT_EQ (result.pluginStateSize, plugin.getSize());
    EXPECT_FALSE (result.bypass.has_value());
}

TEST (ComponentState, RefusesWholeATrailerThatIsNotLaidOutAsJuceWritesIt)
{
    const auto plugin = pluginBlock();
    const auto good = ComponentStream::privateTree (true);
    // The plug-in block, the 8-byte separator and the tree. Sizes just off this value are the
    // refused cases below.
    const auto before = (juce::uint64) (plugin.getSize() + 8 + good.getSize()); // bytes before the size field
    // A property name followed by a one-byte var (size 1) whose marker 2 is bool true.
    const auto bypassTrue = concat ({ text ("Bypass"), bytes ({ 1, 1, 2 }) });

    struct Case
    {
        const char* what;
        juce::MemoryBlock stream;
    };

    // Each case breaks one rule. "-100" wraps to 2^64 - 100, and the 2^40 and 2^63 sizes go far
    // past the stream, so the size field must be range-checked.
    const Case cases[] = {
        // The size field: it must leave room for the separator before the tree.
        { "size one past the separator", ComponentStream::withTrailer (plugin, good, before - 7) },
        { "size eight past the bytes before it", ComponentStream::withTrailer (plugin, good, before + 8) },
        { "size 2^40 + 2^28", ComponentStream::withTrailer (plugin, good, ((juce::uint64) 1 << 40) + (1 << 28)) },
        { "size -100", ComponentStream::withTrailer (plugin, good, (juce::uint64) -100) },
        { "size 2^63", ComponentStream::withTrailer (plugin, good, (juce::uint64) 1 << 63) },
        { "size 0 without room for the separator", concat ({ bytes ({ 0, 0, 0 }), juce::MemoryBlock (8, true), juce::MemoryBlock (ComponentStream::marker, ComponentStream::markerSize) }) },
        { "a separator that is not zero", ComponentStream::withTrailer (plugin, good, {}, 1) },
        { "a tree that ends before its child count", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1 }), bypassTrue })) },
        // The tree's layout.
        { "another name", ComponentStream::withTrailer (plugin, concat ({ text ("JUCEPrivateDatA"), bytes ({ 1, 1 }), bypassTrue, none })) },
        { "no name", ComponentStream::withTrailer (plugin, concat ({ none, none, none })) },
        { "a child", ComponentStream::withTrailer (plugin, concat ({ treeName, none, bytes ({ 1, 1 }), text ("a"), none, none })) },
        { "children claimed, none there", ComponentStream::withTrailer (plugin, concat ({ treeName, none, bytes ({ 4, 0xff, 0xff, 0xff, 0x7f }) })) },
        { "a negative child count", ComponentStream::withTrailer (plugin, concat ({ treeName, none, bytes ({ 0x81, 1 }) })) },
        { "a negative property count", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 0x81, 1 }), none })) },
        { "more properties claimed than there are", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 2 }), bypassTrue, none })) },
        { "a five-byte count", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 5, 1, 0, 0, 0, 0 }), bypassTrue, none })) },
        { "an empty property name", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1 }), none, bytes ({ 1, 1, 2 }), none })) },
        // Names and Bypass texts that JUCE would read by the host's locale or platform.
        { "an overlong UTF-8 'B' in Bypass", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1, 0xc1, 0x82 }), text ("ypass"), bytes ({ 1, 1, 2 }), none })) },
        { "a control character in a name", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1 }), text ("By\tpass"), bytes ({ 1, 1, 2 }), none })) },
        { "a Bypass text with an em space", ComponentStream::withTrailer (plugin, treeWithBypass (juce::String (juce::CharPointer_UTF8 ("true\xe2\x80\x83")))) },
        { "a Bypass text with a tab", ComponentStream::withTrailer (plugin, treeWithBypass ("\ttrue")) },
        { "a Bypass text of 2^32", ComponentStream::withTrailer (plugin, treeWithBypass ("4294967296")) },
        { "a Bypass text of ten digits", ComponentStream::withTrailer (plugin, treeWithBypass ("-1000000000")) },
        { "bytes after the tree", ComponentStream::withTrailer (plugin, concat ({ good, none })) },
        { "a name without its zero byte", ComponentStream::withTrailer (plugin, juce::MemoryBlock (ComponentStream::marker, ComponentStream::markerSize)) },
        // Property values other than the scalars JUCE writes, or not their size.
        { "a void value", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1 }), text ("Bypass"), none, none })) },
        { "an undefined value", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1 }), text ("Bypass"), bytes ({ 1, 1, 9 }), none })) },
        { "an array", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1 }), text ("Bypass"), bytes ({ 1, 2, 7, 0 }), none })) },
        { "nested arrays", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1 }), text ("Bypass"), bytes ({ 1, 1, 7, 1, 1, 1, 1, 7, 0 }), none })) },
        { "binary data claiming 2 GB", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1 }), text ("Bypass"), bytes ({ 4, 0xff, 0xff, 0xff, 0x7f, 8, 0, 0 }), none })) },
        // Sizes that disagree with the type (read by the type's size, these would be taken).
        { "an int of three bytes", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1 }), text ("Bypass"), bytes ({ 1, 4, 1, 1, 0, 0, 0 }), none })) },
        { "a bool with a payload", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1 }), text ("Bypass"), bytes ({ 1, 2, 2, 0 }) })) },
        { "a double cut short", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1 }), text ("Bypass"), bytes ({ 1, 9, 4, 0, 0, 0 }) })) },
        { "a string without its zero byte", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1 }), text ("Bypass"), bytes ({ 1, 3, 5, '1', '1' }), none })) },
        { "a string claiming more than there is", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1 }), text ("Bypass"), bytes ({ 4, 0xff, 0xff, 0xff, 0x7f, 5, '1', 0 }), none })) },
        { "an unknown type", ComponentStream::withTrailer (plugin, concat ({ treeName, bytes ({ 1, 1 }), text ("Other"), bytes ({ 1, 1, 42 }), none })) },
    };

    // A refused stream must also report a plug-in size of 0. A bad trailer is not trimmed off and
    // the rest handed on as if it were the plug-in's block.
    for (const auto& c : cases)
    {
        const auto result = split (c.stream);
        EXPECT_FALSE (result.accepted) << c.what;
        EXPECT_EQ (result.pluginStateSize, 0u) << c.what;
    }

    // The well-formed tree itself is taken, so that the cases above fail for their fault.
    EXPECT_TRUE (split (ComponentStream::withTrailer (plugin, good)).accepted);
}

TEST (ComponentState, AllocatesNothingWhateverTheTreeClaims)
{
    const auto plugin = pluginBlock();
    // A child count of 0x7fffffff with no children after it. A reader that reserved room for the
    // claimed count would allocate here.
    const auto claimsChildren = ComponentStream::withTrailer (plugin, concat ({ treeName, none, bytes ({ 4, 0xff, 0xff, 0xff, 0x7f }) }));

    juce::MemoryBlock deep (treeName);

    // A chain of 100000 nested children: 0 properties, 1 child, then a child named "a" whose name
    // is ended by the next repeat's zero byte. The literal is split in two because "\x01a" would
    // read as a single hex escape.
    for (int i = 0; i < 100000; ++i)
        deep.append ("\x00\x01\x01" "a", 4);

    const auto deeplyNested = ComponentStream::withTrailer (plugin, deep);
    const auto saved = ComponentStream::saved (plugin, true);

    for (const auto* stream : { &claimsChildren, &deeplyNested, &saved })
    {
        // The streams are built before this point, so only the split's own allocations are
        // counted.
        const AllocationCounter::ScopedCount count;
        const auto result = splitComponentState (stream->getData(), stream->getSize());
        // Only the well-formed saved stream is accepted; both hostile streams are refused without
        // allocating or recursing through them.
        EXPECT_EQ (result.accepted, stream == &saved);
        EXPECT_EQ (count.allocations(), 0u);
    }
}

//==============================================================================
TEST (ComponentState, RestoreHandsOverTheBypassThenExactlyThePluginsBlock)
{
    // The plug-in gets exactly its own block, and only from a stream that is taken.
    struct Recording : VeltrinBrasquetAudioProcessor
    {
        // Records each size the restore hands to the plug-in, then restores as usual so the drive
        // value can be checked.
        void setStateInformation (const void* data, int size) override
        {
            sizes.push_back (size);
            VeltrinBrasquetAudioProcessor::setStateInformation (data, size);
        }

        std::vector<int> sizes;
    };

    const auto plugin = pluginBlock(); // drive 7
    const auto driveOf = [] (Recording& p) { return p.parameterState->getRawParameterValue ("drive")->load(); };

    struct Case
    {
        const char* what;
        juce::MemoryBlock stream;
        bool accepted;
        std::vector<int> pluginSizes;
        std::vector<bool> bypassCalls;
    };

    const Case cases[] = {
        { "saved with bypass on", ComponentStream::saved (plugin, true), true, { (int) plugin.getSize() }, { true } },
        { "saved with bypass off", ComponentStream::saved (plugin, false), true, { (int) plugin.getSize() }, { false } },
        { "no trailer", plugin, true, { (int) plugin.getSize() }, {} },
        { "a trailer alone", ComponentStream::saved ({}, true), true, {}, { true } },
        { "size past the stream", ComponentStream::withTrailer (plugin, ComponentStream::privateTree (true), 1u << 20), false, {}, {} },
        { "a tree with a child", ComponentStream::withTrailer (plugin, concat ({ treeName, none, bytes ({ 1, 1 }), text ("a"), none, none })), false, {}, {} },
    };

    for (const auto& c : cases)
    {
        Recording p;
        std::vector<bool> bypassCalls;
        // The stream size is passed as an int, as setStateInformation takes it, and each bypass
        // the restore reports is recorded in order.
        const auto accepted = restoreComponentState (p, c.stream.getData(), (int) c.stream.getSize(),
                                                     [&] (bool b) { bypassCalls.push_back (b); });

        EXPECT_EQ (accepted, c.accepted) << c.what;
        EXPECT_EQ (p.sizes, c.pluginSizes) << c.what;
        EXPECT_EQ (bypassCalls, c.bypassCalls) << c.what;
        // A fresh processor's drive reads 0, so 7 appears only when the plug-in actually received
        // its block. This shows that refused streams leave the plug-in untouched.
        EXPECT_FLOAT_EQ (driveOf (p), c.pluginSizes.empty() ? 0.0f : 7.0f) << c.what;
    }
}
