/*
 * Reads a saved-state blob without JUCE's XML parser. envelopeText checks the header and cuts out
 * the text, and expat parses it while a DocumentBuilder collects the root name, the PARAM elements
 * and the internal_state flags. readSavedStateDocument returns the result only when the parse
 * succeeds and nothing is refused. Attribute numbers go through readLeadingNumber, which yields 0
 * for text holding no number; saturateToFloat and the digit helpers finish the conversions for the
 * rest of the engine.
 */
#include "engine/SavedStateReader.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace
{
constexpr std::uint32_t xmlBinaryMagic = 0x21324356; // "VC2!", as AudioProcessor::copyXmlToBinary writes it
// Four bytes of magic, then a four-byte length field.
constexpr int envelopeHeaderBytes = 8;

std::uint32_t littleEndianUInt32 (const unsigned char* p) noexcept
{
    // Assembles the bytes one by one, so the result depends neither on the host's byte order nor
    // on alignment.
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

/** The document text inside JUCE's envelope, read as AudioProcessor::getXmlFromBinary
    reads it: a block longer than its header, the magic, a length field that is positive
    as a signed 32-bit integer, at most the bytes present and the text up to the first
    zero byte. Empty when the envelope is refused. */
std::optional<std::string_view> envelopeText (const void* data, int sizeInBytes) noexcept
{
    if (data == nullptr || sizeInBytes <= envelopeHeaderBytes)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);

    if (littleEndianUInt32 (bytes) != xmlBinaryMagic)
        return {};

    // Read as signed, so a field with its top bit set is negative and refused.
    const auto lengthField = (std::int32_t) littleEndianUInt32 (bytes + 4);

    if (lengthField <= 0)
        return {};

    const auto* text = reinterpret_cast<const char*> (bytes + envelopeHeaderBytes);
    // The text ends at the length field or at the end of the block, whichever comes first: a
    // 20-byte block claiming 100 bytes yields at most 12.
    const auto available = std::min (sizeInBytes - envelopeHeaderBytes, (int) lengthField);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) available));

    return std::string_view (text, zero != nullptr ? (size_t) (zero - text) : (size_t) available);
}

bool isAsciiSpace (char c) noexcept
{
    // Space plus tab, line feed, vertical tab, form feed and carriage return, independent of the C
    // locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

char asciiLower (char c) noexcept
{
    // Only ASCII letters are folded; bytes of multi-byte UTF-8 sequences pass through unchanged.
    return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c;
}

bool startsWithIgnoringAsciiCase (std::string_view text, std::string_view word) noexcept
{
    return text.size() >= word.size() && equalsIgnoringAsciiCase (text.substr (0, word.size()), word);
}

//==============================================================================
/** Collects what the state holds from expat's events. Every callback is guarded: an
    exception must not unwind through expat's C frames, so a failed allocation stops
    the parse and refuses the document. */
class DocumentBuilder
{
public:
    DocumentBuilder (XML_Parser p, int maxDepth) noexcept : parser (p), maxNestingDepth (maxDepth)
    {
        // expat hands this pointer back to each static callback as userData.
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        // A document type declaration is the road to entity expansion; the plug-in never
        // writes one, so a document that has one is refused before anything in it is read.
        XML_SetStartDoctypeDeclHandler (parser, startDoctype);
        // Parameter entities are never parsed either.
        XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    bool wasRefused() const noexcept { return refused; }
    SavedStateDocument& getDocument() noexcept { return document; }

private:
    void refuse() noexcept
    {
        refused = true;
        // XML_FALSE makes the stop final rather than resumable, so XML_Parse reports an error and
        // no further callbacks arrive.
        XML_StopParser (parser, XML_FALSE);
    }

    static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& self = *static_cast<DocumentBuilder*> (userData);

        try
        {
            self.elementStarted (name, attributes);
        }
        catch (...)
        {
            self.refuse();
        }
    }

    static void XMLCALL endElement (void* userData, const XML_Char*)
    {
        // Each end tag balances one start, so depth stays at the current nesting level.
        --static_cast<DocumentBuilder*> (userData)->depth;
    }

    static void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<DocumentBuilder*> (userData)->refuse();
    }

    static const XML_Char* attribute (const XML_Char** attributes, const char* name) noexcept
    {
        // expat passes attributes as a null-terminated array of name/value pairs.
        for (auto** a = attributes; *a != nullptr; a += 2)
            if (std::strcmp (a[0], name) == 0)
                return a[1];

        return nullptr;
    }

    void elementStarted (const XML_Char* name, const XML_Char** attributes)
    {
        // Depth is 1 at the root. The first element past maxNestingDepth refuses the whole
        // document.
        if (++depth > maxNestingDepth)
            return refuse();

        if (depth == 1)
        {
            document.rootName = name;
            return;
        }

        // Only the root's direct children are read. Deeper elements count toward the depth limit
        // but are otherwise ignored.
        if (depth != 2)
            return;

        if (std::strcmp (name, "PARAM") == 0)
        {
            const auto* id = attribute (attributes, "id");

            // A PARAM without an id, or one repeating an id already seen, is skipped, so the first
            // element of each id wins.
            if (id == nullptr || ! seenIds.insert (id).second)
                return;

            SavedStateDocument::Parameter parameter { id, {} };

            if (const auto* value = attribute (attributes, "value"))
                parameter.value = readLeadingNumber (value);

            document.parameters.push_back (std::move (parameter));
        }
        else if (! sawInternalState && equalsIgnoringAsciiCase (name, "internal_state"))
        {
            // Only the first internal_state child is read, matched in any letter case, while PARAM
            // must match its case exactly.
            sawInternalState = true;

            auto flag = [attributes] (const char* attributeName)
            {
                const auto* text = attribute (attributes, attributeName);
                // "1" and "007" set the flag; "0", "0.5" and a missing attribute do not.
                return text != nullptr && leadingIntegerIsNonZero (text);
            };

            document.transportKnown = flag ("transportKnown");
            document.lastTransportPlaying = flag ("lastTransportPlaying");
        }
    }

    XML_Parser parser;
    const int maxNestingDepth;
    int depth = 0;
    bool refused = false, sawInternalState = false;
    std::unordered_set<std::string> seenIds;
    SavedStateDocument document;
};

// Lets unique_ptr free the parser on every exit from readSavedStateDocument, including an exit
// through an exception.
struct ParserDeleter
{
    void operator() (XML_Parser p) const noexcept { XML_ParserFree (p); }
};
} // namespace

//==============================================================================
std::optional<SavedStateDocument> readSavedStateDocument (const void* data, int sizeInBytes, int maxNestingDepth) noexcept
{
    const auto text = envelopeText (data, sizeInBytes);

    // XML_Parse takes an int length, so longer text is refused rather than cut short.
    if (! text.has_value() || text->size() > (size_t) std::numeric_limits<int>::max())
        return {};

    try
    {
        // The envelope promises UTF-8: a declaration that names another encoding does not
        // change how the bytes are read.
        std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

        if (parser == nullptr)
            return {};

        DocumentBuilder builder (parser.get(), maxNestingDepth);

        // The whole text goes in one final call. A parse error or any refusal discards everything
        // collected.
        if (XML_Parse (parser.get(), text->data(), (int) text->size(), XML_TRUE) != XML_STATUS_OK || builder.wasRefused())
            return {};

        return std::move (builder.getDocument());
    }
    catch (...)
    {
        return {};
    }
}

//==============================================================================
double readLeadingNumber (std::string_view text) noexcept
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    const auto n = text.size();
    // Reads past the end as a zero byte, so the scanner never indexes out of range.
    auto at = [text, n] (size_t i) { return i < n ? text[i] : '\0'; };

    size_t i = 0;

    while (i < n && isAsciiSpace (text[i]))
        ++i;

    const bool negative = at (i) == '-';

    if (negative || at (i) == '+')
        ++i;

    // Any text starting with "inf" after the sign, such as "Infinity" or "inf123", gives a signed
    // infinity.
    if (startsWithIgnoringAsciiCase (text.substr (i), "inf"))
        return negative ? -infinity : infinity;

    const auto mantissaStart = i;
    size_t integerDigits = 0, fractionDigits = 0;

    while (isDigit (at (i)))
        ++i, ++integerDigits;

    if (at (i) == '.')
        for (++i; isDigit (at (i)); ++i)
            ++fractionDigits;

    // "nan", a lone sign or point, or no number at all.
    if (integerDigits + fractionDigits == 0)
        return 0.0;

    const auto mantissaEnd = i;
    long long exponent = 0; // saturated: only its order matters past the double range
    bool exponentNegative = false;

    if (at (i) == 'e' || at (i) == 'E')
    {
        auto j = i + 1;
        exponentNegative = at (j) == '-';

        if (exponentNegative || at (j) == '+')
            ++j;

        if (isDigit (at (j)))
        {
            for (; isDigit (at (j)); ++j)
                exponent = std::min (exponent * 10 + (at (j) - '0'), 1000000LL);

            // Without a digit after it, the "e" is not part of the number, so "2e" and "2e+" both
            // read as 2.
            i = j;
        }
    }

    double value = 0.0;
    // from_chars sees only the unsigned mantissa and exponent found above; the sign is applied at
    // the end.
    const auto result = std::from_chars (text.data() + mantissaStart, text.data() + i, value, std::chars_format::general);

    if (result.ec == std::errc::result_out_of_range)
    {
        // Past the double range either way: the decimal order of the first significant
        // digit, plus the exponent, tells which way.
        long long order = 0;
        bool significant = false;

        for (size_t k = mantissaStart, position = 0; k < mantissaEnd && ! significant; ++k)
        {
            if (text[k] == '.')
                continue;

            if (text[k] != '0')
            {
                significant = true;
                // Decimal order of the first nonzero digit: in "0.0012" the 1 sits at digit
                // position 3, giving 1 - 1 - 3 = -3.
                order = (long long) integerDigits - 1 - (long long) position;
            }

            ++position;
        }

        order += exponentNegative ? -exponent : exponent;
        // For "1e400" the order is 0 + 400, giving infinity; for "0.0012e-400" it is -403, giving
        // 0.
        value = (significant && order > 0) ? infinity : 0.0;
    }
    else if (result.ec != std::errc())
    {
        value = 0.0;
    }

    return negative ? -value : value;
}

float saturateToFloat (double value) noexcept
{
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    // Infinities become the largest finite float of their sign.
    return (float) std::clamp (value, -largest, largest);
}

std::size_t significantLeadingDigits (std::string_view text) noexcept
{
    size_t i = 0, count = 0;

    while (i < text.size() && isAsciiSpace (text[i]))
        ++i;

    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;

    for (; i < text.size() && isDigit (text[i]); ++i)
        if (count > 0 || text[i] != '0')
            ++count;

    return count;
}

bool leadingIntegerIsNonZero (std::string_view text) noexcept
{
    return significantLeadingDigits (text) > 0;
}

bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower (a[i]) != asciiLower (b[i]))
            return false;

    return true;
}
