#include "engine/StateBlobCheck.h"

#include <juce_core/juce_core.h>

#include <cstring>

namespace
{
constexpr juce::uint32 xmlBinaryMagic = 0x21324356; // "VC2!", as AudioProcessor::copyXmlToBinary writes it
constexpr int envelopeHeaderBytes = 8;

/** Walks the document text once, front to back, keeping only the nesting depth. It
    accepts the XML that JUCE's writer produces and refuses everything that JUCE's parser
    would read differently from a standard parser, so that on every accepted text both
    see the same elements at the same depths. The text is well-formed UTF-8. */
class DocumentScanner
{
public:
    DocumentScanner (const char* begin, const char* end) noexcept : p (begin), textEnd (end) {}

    bool isAcceptable (int maxNestingDepth) noexcept
    {
        // Prolog: white space, comments and processing instructions (the declaration is one).
        for (;;)
        {
            skipWhitespace();

            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                break;
            }
        }

        if (peek() != '<')
            return false;

        int depth = 0;

        for (;;)
        {
            // At the '<' of a start tag.
            ++p;

            if (++depth > maxNestingDepth || ! skipName())
                return false;

            bool empty = false;

            for (;;)
            {
                skipWhitespace();

                if (startsWith ("/>"))
                {
                    p += 2;
                    empty = true;
                    break;
                }

                if (peek() == '>')
                {
                    ++p;
                    break;
                }

                if (! skipName())
                    return false;

                skipWhitespace();

                if (peek() != '=')
                    return false;

                ++p;
                skipWhitespace();

                if (! skipQuotedValue())
                    return false;
            }

            if (empty && --depth == 0)
                return true; // the parser reads nothing after the root element

            // Content up to the next start tag, closing the elements that end before it.
            for (;;)
            {
                if (p >= textEnd)
                    return false;

                if (peek() == '&')
                {
                    if (! skipReference())
                        return false;

                    continue;
                }

                if (peek() != '<')
                {
                    ++p; // bytes of a multi-byte character are never '<' or '&'
                    continue;
                }

                if (startsWith ("<!--"))
                {
                    if (! skipPast ("-->"))
                        return false;
                }
                else if (peek (1) == '?')
                {
                    // JUCE's parser never gets past a processing instruction in content that
                    // text follows: it skips it as white space, then steps back before it to
                    // read the text, and again. Its writer never puts one there.
                    return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    if (! skipPast ("]]>"))
                        return false;
                }
                else if (startsWith ("</"))
                {
                    // JUCE's parser takes everything up to the next '>' as the end tag.
                    if (! skipPast (">"))
                        return false;

                    if (--depth == 0)
                        return true;
                }
                else if (peek (1) == '!')
                {
                    return false; // a document type declaration or another markup declaration
                }
                else
                {
                    break; // a child element
                }
            }
        }
    }

private:
    const char* p;
    const char* const textEnd;

    char peek (int offset = 0) const noexcept { return p + offset < textEnd ? p[offset] : '\0'; }

    bool startsWith (const char* s) const noexcept
    {
        const auto n = std::strlen (s);
        return (size_t) (textEnd - p) >= n && std::memcmp (p, s, n) == 0;
    }

    bool startsWithIgnoringCase (const char* s) const noexcept
    {
        const auto n = std::strlen (s);

        if ((size_t) (textEnd - p) < n)
            return false;

        for (size_t i = 0; i < n; ++i)
            if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) p[i]) != (juce::juce_wchar) s[i])
                return false;

        return true;
    }

    /** Moves past the next occurrence of the terminator; false when there is none. */
    bool skipPast (const char* terminator) noexcept
    {
        const auto n = std::strlen (terminator);

        for (; textEnd - p >= (std::ptrdiff_t) n; ++p)
        {
            if (std::memcmp (p, terminator, n) == 0)
            {
                p += n;
                return true;
            }
        }

        return false;
    }

    void skipWhitespace() noexcept
    {
        while (p < textEnd && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    /** The characters JUCE's parser takes into element and attribute names. */
    static bool isNameCharacter (juce::juce_wchar c) noexcept
    {
        if (c < 128)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                   || c == '-' || c == ':' || c == '.';

        return c >= 160 && juce::CharacterFunctions::isLetterOrDigit (c);
    }

    /** Moves past a name as JUCE's parser reads it; false when there is none. */
    bool skipName() noexcept
    {
        const auto start = p;

        while (p < textEnd)
        {
            // The UTF-8 is well-formed, so a character never runs past the end.
            juce::CharPointer_UTF8 next (p);

            if (! isNameCharacter (next.getAndAdvance()))
                break;

            p = next.getAddress();
        }

        return p != start;
    }

    bool skipQuotedValue() noexcept
    {
        const auto quote = peek();

        if (quote != '"' && quote != '\'')
            return false;

        ++p;

        while (p < textEnd)
        {
            if (*p == quote)
            {
                ++p;
                return true;
            }

            if (*p == '<')
                return false;

            if (*p == '&')
            {
                if (! skipReference())
                    return false;
            }
            else
            {
                ++p;
            }
        }

        return false;
    }

    /** A named entity of the five that need no declaration, or a character reference to a
        character that exists: the only references JUCE's parser can read safely. */
    bool skipReference() noexcept
    {
        ++p; // '&'

        for (auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWithIgnoringCase (named))
            {
                p += std::strlen (named);
                return true;
            }
        }

        if (peek() != '#')
            return false;

        ++p;
        const auto hex = peek() == 'x' || peek() == 'X';

        if (hex)
            ++p;

        juce::int64 code = 0;
        int digits = 0;

        for (;; ++p)
        {
            const auto value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) peek())
                                   : (peek() >= '0' && peek() <= '9' ? peek() - '0' : -1);

            if (value < 0)
                break;

            if (++digits > (hex ? 8 : 12))
                return false;

            code = code * (hex ? 16 : 10) + value;
        }

        if (digits == 0 || peek() != ';' || code < 1 || code > 0x10ffff)
            return false;

        ++p;
        return true;
    }
};
} // namespace

bool isStateBlobSafeToParse (const void* data, int sizeInBytes, int maxNestingDepth) noexcept
{
    if (data == nullptr || sizeInBytes <= envelopeHeaderBytes)
        return false;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlBinaryMagic)
        return false;

    // The text getXmlFromBinary parses: as many bytes as the length field says, but never
    // more than follow it, and up to the first zero byte (where JUCE's string ends).
    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declaredLength <= 0)
        return false;

    const auto* text = bytes + envelopeHeaderBytes;
    const auto available = juce::jmin (sizeInBytes - envelopeHeaderBytes, declaredLength);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) available));
    const auto* textEnd = zero != nullptr ? zero : text + available;

    if (! juce::CharPointer_UTF8::isValidString (text, (int) (textEnd - text)))
        return false;

    return DocumentScanner (text, textEnd).isAcceptable (maxNestingDepth);
}
