#include <gtest/gtest.h>

#include "engine/BrasquetProcessor.h"
#include "engine/StateBlobCheck.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
/** JUCE's envelope around raw bytes: magic, length field (the text's length unless
    given), the text, a zero byte. Raw bytes, so that the text can be broken UTF-8. */
std::string blob (const std::string& text, long long lengthField = -1)
{
    std::string b (8, '\0');
    const juce::uint32 magic = 0x21324356;
    const auto length = (juce::uint32) (lengthField < 0 ? (long long) text.size() : lengthField);
    std::memcpy (&b[0], &magic, 4);
    std::memcpy (&b[4], &length, 4);
    return b + text + '\0';
}

bool accepted (const std::string& b, int maxDepth = 64)
{
    return isStateBlobSafeToParse (b.data(), (int) b.size(), maxDepth);
}

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

std::string document (const std::string& children)
{
    return declaration + "<PARAMS>" + children + "</PARAMS>";
}

std::string nested (int depth, const std::string& open = "<a>", const std::string& close = "</a>")
{
    std::string s;

    for (int i = 0; i < depth; ++i)
        s += open;

    for (int i = 0; i < depth; ++i)
        s += close;

    return declaration + s;
}
} // namespace

TEST (StateBlobCheck, AcceptsWhatTheProcessorAndJucesWriterProduce)
{
    VeltrinBrasquetAudioProcessor p;
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    EXPECT_TRUE (isStateBlobSafeToParse (saved.getData(), (int) saved.getSize()));

    // Every kind of text JUCE's writer escapes, in attributes and in character data.
    juce::XmlElement root ("PARAMS");
    auto* child = root.createNewChildElement ("PARAM");
    child->setAttribute ("id", "a<b>&\"c'\x01\t\n\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5");
    root.createNewChildElement ("T")->addTextElement ("x < y && z > \"w\"\r\n");
    juce::MemoryBlock written;
    juce::AudioProcessor::copyXmlToBinary (root, written);
    EXPECT_TRUE (isStateBlobSafeToParse (written.getData(), (int) written.getSize()));
}

TEST (StateBlobCheck, DocumentsTable)
{
    struct Case { const char* what; std::string blob; bool accepted; };
    const Case cases[] = {
        // What the parser reads as plain XML.
        { "no declaration", blob ("<PARAMS/>"), true },
        { "comments, instructions and white space around and inside",
          blob ("<!-- c --> <?pi x?>\n<PARAMS a='1'\tb=\"2\" ><!-- <x> -->text<![CDATA[<z>]]></PARAMS>"), true },
        { "the five entities in any case and character references",
          blob (document ("<P v=\"&amp;&LT;&gt;&quot;&apos;&#65;&#x1F3B5;\">&amp;&#10;</P>")), true },
        { "other names, foreign elements, text after the root",
          blob (declaration + "<SETTINGS><x.y-z:w_1/><Q9/></SETTINGS> trailing <junk"), true },
        { "length past the end: only the bytes there", blob (document ("<P/>"), 5000), true },
        { "a zero byte ends the text", blob (document ("<P/>") + std::string (1, '\0') + "\xff<<<"), true },

        // Envelopes getXmlFromBinary refuses anyway.
        { "too short", std::string ("VC2!\x01\0\0\0", 8), false },
        { "wrong magic", "WC2!" + blob (document ("")).substr (4), false },
        { "zero length", blob (document (""), 0), false },
        { "negative length", blob (document (""), 0x80000100), false },
        { "length ending inside the declaration", blob (document ("<P/>"), 30), false },

        // Bytes JUCE's string and parser would read past their end.
        { "lead byte at the end of a value", blob (document ("<P v=\"\xf0\"/>")), false },
        { "lead byte before the closing zero", blob (document ("<P/>") + "\xe2\x82"), false },
        { "lone continuation byte", blob (document ("<P v=\"\x80\"/>")), false },
        { "byte that starts no character", blob (document ("<P>\xff</P>")), false },
        { "character beyond U+10FFFF", blob (document ("<P>\xf4\x90\x80\x80</P>")), false },
        { "unfinished hexadecimal reference", blob (document ("<P v=\"&#x")), false },
        { "reference without a semicolon", blob (document ("<P v=\"&#65\"/>")), false },
        { "reference to no character", blob (document ("<P v=\"&#0;&#x110000;\"/>")), false },
        { "reference with too many digits", blob (document ("<P>&#0000000000065;</P>")), false },

        // What the parser reads otherwise than as written.
        { "processing instruction in content", blob (document ("<?" "?>text")), false },
        { "document type with entities",
          blob ("<!DOCTYPE r [<!ENTITY e \"<a>&e;</a>\">]><PARAMS>&e;</PARAMS>"), false },
        { "entity that is not declared", blob (document ("<P>&nbsp;</P>")), false },
        { "entity name made of markup", blob (document ("&<a><a><a>;")), false },
        { "markup declaration in content", blob (document ("<!ELEMENT x ANY>")), false },
        { "unquoted attribute", blob (document ("<P v=1>")), false },
        { "attribute without a value", blob (document ("<P v>")), false },
        { "'<' in a value", blob (document ("<P v=\"<\"/>")), false },
        { "white space before the name", blob (document ("< P/>")), false },
        { "comment inside a tag", blob (document ("<P <!-- x -->/>")), false },
        { "unclosed root", blob (declaration + "<PARAMS><P/>"), false },
        { "unterminated comment", blob (document ("<!-- ")), false },
        { "unterminated CDATA", blob (declaration + "<PARAMS><![CDATA[ x"), false },
        { "not XML", blob ("these are not the settings"), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (accepted (c.blob), c.accepted) << c.what;
}

TEST (StateBlobCheck, NestingDepthIsBounded)
{
    // The root is the first level; empty elements and closed siblings do not add up.
    EXPECT_TRUE (accepted (blob (nested (64))));
    EXPECT_FALSE (accepted (blob (nested (65))));
    EXPECT_TRUE (accepted (blob (nested (3))));
    EXPECT_FALSE (accepted (blob (nested (3)), 2));
    std::string opens, closes;

    for (int i = 0; i < 63; ++i)
    {
        opens += "<a x='/>'>";
        closes += "</a>";
    }

    EXPECT_TRUE (accepted (blob (declaration + opens + "<b/>" + closes)));
    EXPECT_FALSE (accepted (blob (declaration + opens + "<b><c/></b>" + closes)));
    EXPECT_TRUE (accepted (blob (declaration + "<r>" + std::string (20000, ' ') + "<a/><b></b><c/></r>"), 2));

    // A '/>' inside a value ends nothing.
    EXPECT_FALSE (accepted (blob (nested (65, "<a x='/>'>"))));
    EXPECT_FALSE (accepted (blob (nested (30000))));
}

TEST (StateBlobCheck, WhatItAcceptsJuceParsesNoDeeperThanTheBound)
{
    // Random documents made of the pieces that make a lenient parser and a simple check
    // disagree: markup inside values, comments and sections, stray quotes and ends of
    // tags. Whatever the check accepts must come out of JUCE's parser no deeper than the
    // bound (and, under AddressSanitizer, be read without a stray access).
    const std::vector<std::string> wellFormed = { "<a>", "<a>", "<a>", "<a>", "</a>", "<a/>", "<a x='/>'>",
                                                  "<a x=\"'>\">", "<!-- <a> -->", "<![CDATA[<a>]]>", "&amp;",
                                                  "text", "\xc3\xa9" };
    auto anything = wellFormed;

    for (auto* piece : { "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "&", ";", "'", "\"", "/>", ">", "<", " ",
                         "=", "\xf0" })
        anything.push_back (piece);

    std::mt19937 random (77u);
    int parsed = 0, deepestParsed = 0;

    auto depthOf = [] (const juce::XmlElement& root)
    {
        int deepest = 0;
        std::vector<std::pair<const juce::XmlElement*, int>> stack { { &root, 1 } };

        while (! stack.empty())
        {
            const auto [e, depth] = stack.back();
            stack.pop_back();
            deepest = std::max (deepest, depth);

            for (auto* child : e->getChildIterator())
                if (! child->isTextElement())
                    stack.push_back ({ child, depth + 1 });
        }

        return deepest;
    };

    for (int iteration = 0; iteration < 20000; ++iteration)
    {
        const auto& pieces = iteration % 2 == 0 ? wellFormed : anything;
        std::string text = declaration + "<r>";

        for (int n = 0, count = 1 + (int) (random() % 300); n < count; ++n)
            text += pieces[random() % pieces.size()];

        // Close what is open often enough that many documents are whole.
        for (int n = 0, count = (int) (random() % 200); n < count; ++n)
            text += "</a>";

        text += "</r>";
        const auto b = blob (text);

        if (! accepted (b))
            continue;

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (b.data(), (int) b.size()))
        {
            ++parsed;
            deepestParsed = std::max (deepestParsed, depthOf (*xml));
            ASSERT_LE (depthOf (*xml), 64) << text;
        }
    }

    // Many documents, some of them close to the bound.
    EXPECT_GT (parsed, 1000);
    EXPECT_GT (deepestParsed, 48);
}
