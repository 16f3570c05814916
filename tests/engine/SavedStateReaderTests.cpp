/*
 * Exercises the saved-state reader directly. readSavedStateDocument takes enveloped bytes and a
 * nesting limit and returns a document (root name, transport flags, parameters in order) or
 * nothing. readLeadingNumber, saturateToFloat and leadingIntegerIsNonZero turn attribute texts
 * into values. envelope wraps XML text in the binary head, and summary flattens a document to one
 * string, so two readings compare with a single equality.
 */
#include <gtest/gtest.h>

#include "engine/BrasquetProcessor.h"
#include "engine/SavedStateReader.h"
#include "support/SavedStateBlob.h"

#include <cmath>
#include <limits>
#include <string>

namespace
{
std::optional<SavedStateDocument> read (const juce::MemoryBlock& blob, int maxDepth = 64)
{
    return readSavedStateDocument (blob.getData(), (int) blob.getSize(), maxDepth);
}

std::optional<SavedStateDocument> readText (std::string_view text)
{
    return read (envelope (text));
}

/** One line a parameter: what the reader kept, in order, for comparing documents. */
std::string summary (const SavedStateDocument& d)
{
    std::string s = d.rootName + " known=" + std::to_string (d.transportKnown)
                  + " playing=" + std::to_string (d.lastTransportPlaying) + "\n";

    for (const auto& p : d.parameters)
        s += p.id + "=" + (p.value.has_value() ? juce::var (*p.value).toString().toStdString() : std::string ("none")) + "\n";

    return s;
}

std::string repeat (std::string_view s, int times)
{
    std::string r;

    for (int i = 0; i < times; ++i)
        r += s;

    return r;
}

std::string nested (int depth)
{
    // Depth counts the root itself. nested (3) is "<PARAMS><a><a></a></a></PARAMS>", three
    // elements deep, and nested (1) is the bare root.
    return "<PARAMS>" + repeat ("<a>", depth - 1) + repeat ("</a>", depth - 1) + "</PARAMS>";
}
} // namespace

//==============================================================================
TEST (SavedStateReader, ReadsEveryLayoutOfJucesWriter)
{
    // The processor's own save with moved values, then the same document written by
    // JUCE's writer in its other layouts: indented on several lines, without the
    // declaration. The reader sees the same values in all of them.
    VeltrinBrasquetAudioProcessor p;

    // Every parameter is moved to the same normalised position off its default, so a reader that
    // fell back to defaults would not match the processor's values.
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (0.3f);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    const auto own = read (saved);
    ASSERT_TRUE (own.has_value());
    EXPECT_EQ (own->rootName, "PARAMS");
    ASSERT_EQ (own->parameters.size(), 7u);
    EXPECT_EQ (own->parameters[0].id, "adaptive_bias");
    EXPECT_EQ (own->parameters[0].value, 0.5);
    EXPECT_EQ (own->parameters[2].id, "drive");
    EXPECT_EQ (own->parameters[2].value, (double) p.parameterState->getRawParameterValue ("drive")->load());

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);

    // The default format keeps the declaration and line breaks. The second drops the declaration,
    // and the third also puts everything on one line.
    const juce::XmlElement::TextFormat layouts[] = {
        {},
        juce::XmlElement::TextFormat().withoutHeader(),
        juce::XmlElement::TextFormat().singleLine().withoutHeader(),
    };

    for (const auto& layout : layouts)
    {
        const auto text = xml->toString (layout);
        SCOPED_TRACE (text.toStdString());
        const auto other = read (envelope (text));
        ASSERT_TRUE (other.has_value());
        EXPECT_EQ (summary (*other), summary (*own));
    }
}

TEST (SavedStateReader, KeepsOnlyWhatTheStateHolds)
{
    const auto document = readText (
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- saved -->\n"
        "<Settings version=\"2\">text where an element would be"
        "<PARAM id=\"drive\" value=\" 3abc\" extra=\"x\">inner<PARAM id=\"trim\" value=\"9\"/></PARAM>"
        "<PARAM id=\"drive\" value=\"7\"/>"           // a second element of an id is dropped
        "<PARAM value=\"4\"/>"                        // no id
        "<param id=\"ceiling\" value=\"-1\"/>"        // names are matched exactly
        "<Other id=\"ceiling\" value=\"-1\"/>"
        "<PARAM id=\"future\" value=\"&#x31;2&amp;\"/>" // character references are decoded
        "<PARAM id=\"ceiling\"/>"
        "<PARAM id=\"stereo_link\" value=\"nan\"/>"
        "<?pi in content?><![CDATA[<PARAM id=\"output_trim\" value=\"5\"/>]]>"
        "<INTERNAL_state transportKnown=\" -2x\" LastTransportPlaying=\"1\"/>"
        "<internal_state transportKnown=\"0\" lastTransportPlaying=\"1\"/>"
        "</Settings><!-- after -->\n");

    ASSERT_TRUE (document.has_value());
    // Traced: " 3abc" reads as 3 and the PARAM nested inside drive is not read. A PARAM without
    // value keeps its id with no value, and "nan" reads 0. The CDATA section and processing
    // instruction yield no element. The first internal element is taken despite its capitals: "
    // -2x" makes transportKnown true, its capitalised LastTransportPlaying is not read, and the
    // later lowercase element is ignored.
    EXPECT_EQ (summary (*document), "Settings known=1 playing=0\n"
                                    "drive=3.0\n"
                                    "future=12.0\n"
                                    "ceiling=none\n"
                                    "stereo_link=0.0\n");

    // A comment that seems to close where it opens runs on to the next "-->", as XML
    // says: nothing inside it is read, however it nests.
    const auto commented = readText ("<PARAMS><!-->" + nested (1000) + "<PARAM id=\"drive\" value=\"9\"/>-->"
                                     "<!--->--><PARAM id=\"trim\" value=\"1\"/></PARAMS>");
    ASSERT_TRUE (commented.has_value());
    // "<!-->" opens a comment whose ">" is only text, and "<!--->" holds just "->". So the
    // 1000-deep nesting and the drive element are skipped, and only trim is read.
    EXPECT_EQ (summary (*commented), "PARAMS known=0 playing=0\ntrim=1.0\n");
}

TEST (SavedStateReader, RefusesWhatIsNotWellFormedOrNotPlain)
{
    struct Case { const char* what; std::string text; };
    // Each text gets a valid envelope, so every refusal comes from the XML or its UTF-8, not the
    // head. The overlong-'<' literal is split so the hex escape stops before "a".
    const Case cases[] = {
        { "empty text", "" },
        { "cut-off end tag", "<PARAMS><PARAM id=\"drive\" value=\"9\"/></PARAMS" },
        { "unclosed root", "<PARAMS><PARAM id=\"drive\" value=\"9\"/>" },
        { "text before the root", "x<PARAMS/>" },
        { "a second root", "<PARAMS/><PARAMS/>" },
        { "repeated attribute", "<PARAMS><PARAM id=\"drive\" value=\"5\" value=\"7\"/></PARAMS>" },
        { "overlong '<' in content", "<PARAMS>\xC0\xBC" "a></PARAMS>" },
        { "overlong byte in a name", "<PARAMS><P\xC0\xAF/></PARAMS>" },
        { "lead byte without continuation", "<PARAMS><P v=\"\xF0\"/></PARAMS>" },
        { "surrogate encoded in UTF-8", "<PARAMS><P v=\"\xED\xA0\x80\"/></PARAMS>" },
        { "processing instruction closing where it opens", "<PARAMS><?>" + nested (100) + "?></PARAMS>" },
        { "comment ending in three dashes", "<PARAMS><!--->" + nested (100) + "---></PARAMS>" },
        { "unknown entity", "<PARAMS><PARAM id=\"drive\" value=\"&x;\"/></PARAMS>" },
        { "reference to a character XML forbids", "<PARAMS><PARAM id=\"&#0;\" value=\"1\"/></PARAMS>" },
        { "unfinished character reference", "<PARAMS><PARAM id=\"drive\" value=\"&#x" },
        { "document type declaration",
          "<!DOCTYPE PARAMS [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]><PARAMS id=\"&b;\"/>" },
        { "external document type", "<!DOCTYPE PARAMS SYSTEM \"file:///etc/passwd\"><PARAMS/>" },
        { "nested 65 deep", nested (65) },
        { "nested 100000 deep", nested (100000) },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (readText (c.text).has_value()) << c.what;

    // The limit is inclusive: 64 levels pass with the default limit, and with a limit of 7 an
    // 8-deep document is refused while a limit of 8 accepts it.
    EXPECT_TRUE (readText (nested (64)).has_value());
    EXPECT_FALSE (read (envelope (nested (8)), 7).has_value());
    EXPECT_TRUE (read (envelope (nested (8)), 8).has_value());
}

TEST (SavedStateReader, EnvelopeAsJuceReadsIt)
{
    const std::string text = "<PARAMS><PARAM id=\"drive\" value=\"9\"/></PARAMS>";

    auto withZeroInside = envelope (text + std::string (1, '\0') + "garbage");
    EXPECT_TRUE (read (withZeroInside).has_value()); // the text ends at the first zero byte

    // A stated length past the text is accepted because only the bytes present are read. A length
    // one byte short cuts the end tag and is refused, as are a zero length and one with its top
    // bit set.
    EXPECT_TRUE (read (envelope (text, 100000)).has_value()); // only the bytes present
    EXPECT_FALSE (read (envelope (text, (juce::int64) text.size() - 1)).has_value());
    EXPECT_FALSE (read (envelope (text, 0)).has_value());
    EXPECT_FALSE (read (envelope (text, 0x80000000)).has_value());

    auto wrongMagic = envelope (text);
    static_cast<char*> (wrongMagic.getData())[3] = '?';
    EXPECT_FALSE (read (wrongMagic).has_value());

    // A null pointer, a block of only the 8-byte head, and a negative size all read as nothing
    // rather than as an empty document.
    EXPECT_FALSE (readSavedStateDocument (nullptr, 100).has_value());
    EXPECT_FALSE (readSavedStateDocument (envelope (text).getData(), 8).has_value());
    EXPECT_FALSE (readSavedStateDocument (envelope (text).getData(), -5).has_value());
}

TEST (SavedStateReader, NumbersAndFlagsHaveADefinedReading)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Case { const char* text; double expected; };
    // Leading whitespace and one sign are skipped, then digits, fraction and exponent are read up
    // to the first character that does not fit. Text with no leading digit reads 0, and an
    // exponent without digits is ignored ("1e+" is 1). NaN texts read 0, infinity texts and
    // overflow give ±inf, and underflow gives 0. Decimals round to the nearest double, so the long
    // 0.1000... text is exactly 0.1.
    const Case cases[] = {
        { "-3.5 dB", -3.5 }, { "12 %", 12.0 }, { " \t\n+7", 7.0 }, { "loud", 0.0 }, { "", 0.0 },
        { ".", 0.0 }, { "-", 0.0 }, { "- 5", 0.0 }, { ".5", 0.5 }, { "5.", 5.0 }, { "007", 7.0 },
        { "1e3", 1000.0 }, { "1e", 1.0 }, { "1e+", 1.0 }, { "2E-2x", 0.02 }, { "1.5.5", 1.5 },
        { "0x10", 0.0 }, { "nan", 0.0 }, { "-NaN", 0.0 }, { "inf", inf }, { "-Infinity", -inf },
        { "1e9999999999", inf }, { "-1e9999999999", -inf }, { "1e-9999999999", 0.0 }, { "0e99999999999", 0.0 },
        { "1.7976931348623157e308", std::numeric_limits<double>::max() }, { "1.8e308", inf },
        { "0.00000000000000000000000000001e-300", 0.0 }, { "100000000000000000000000000000e280", inf },
        { "0.1000000000000000055511151231257827", 0.1 }, { "-0.3000001907348633", -0.3000001907348633 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readLeadingNumber (c.text), c.expected) << "\"" << c.text << "\"";

    const std::string manyDigits = "1" + std::string (400, '0');
    // 401 digits alone overflow to infinity, yet followed by e-400 they read exactly 1.0, so the
    // result depends on the whole number rather than on the digits read first.
    EXPECT_EQ (readLeadingNumber (manyDigits), inf);
    EXPECT_EQ (readLeadingNumber ("0." + std::string (400, '0') + "1"), 0.0);
    EXPECT_EQ (readLeadingNumber (manyDigits + "e-400"), 1.0);

    // Doubles beyond float range, infinities included, are clamped to ±float max; values in range
    // pass through.
    EXPECT_EQ (saturateToFloat (1.0e300), std::numeric_limits<float>::max());
    EXPECT_EQ (saturateToFloat (-inf), -std::numeric_limits<float>::max());
    EXPECT_EQ (saturateToFloat (-2.5), -2.5f);

    struct Flag { const char* text; bool expected; };
    // Only a leading sign and decimal digits count. "true" has no digits, and "0x1" and "000" have
    // integer part 0, so all are false. Any non-zero digit run is true however long, so values too
    // large for 32 or 64 bits still count as non-zero.
    const Flag flags[] = {
        { "1", true }, { "0", false }, { " -1", true }, { "+1", true }, { "true", false }, { "2", true },
        { "0x1", false }, { "000", false }, { "4294967296", true }, { "99999999999999999999999", true }, { "", false },
    };

    for (const auto& f : flags)
        EXPECT_EQ (leadingIntegerIsNonZero (f.text), f.expected) << "\"" << f.text << "\"";
}
