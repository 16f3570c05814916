#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** What a saved-state blob from the host says, and nothing more.

    A project file can hold anything, so the bytes a host hands to setStateInformation
    are read here as untrusted input: JUCE's envelope is unwrapped (magic "VC2!", a
    length field, at most the bytes present, the text up to the first zero byte) and the
    text is parsed by expat, a parser written and fuzzed for hostile input. The document
    is refused whole when it is not well-formed XML (malformed or overlong UTF-8, a
    repeated attribute, unbalanced or unfinished markup), when it has a document type
    declaration, or when elements nest deeper than maxNestingDepth (the root counts as
    1). Of an accepted document only what the plug-in's state holds is kept: the root's
    name, the id and value of the root's "PARAM" children, and the two flags of the
    root's first "internal_state" child (its name matched ignoring case). Everything
    else, text, comments, other elements and attributes, is read past and dropped. */
struct SavedStateDocument
{
    struct Parameter
    {
        std::string id;

        /** The "value" attribute read as a number (readLeadingNumber: text that is not
            a number, and NaN, read as 0; never NaN); empty when the element has none. */
        std::optional<double> value;
    };

    /** The root element's name, UTF-8. */
    std::string rootName;

    /** The root's "PARAM" children that have an "id", in document order; only the first
        element of each id is kept. Ids that name no parameter are kept too. */
    std::vector<Parameter> parameters;

    /** The first "internal_state" child's "transportKnown" and "lastTransportPlaying"
        attributes (names matched exactly) as flags: true when the text's leading decimal
        integer is not zero. False when the element or the attribute is missing. */
    bool transportKnown = false;
    bool lastTransportPlaying = false;
};

/** Reads a saved-state blob; empty when it is refused. Never throws, never reads outside
    [data, data + sizeInBytes), does not recurse, and allocates in proportion to the text. */
std::optional<SavedStateDocument> readSavedStateDocument (const void* data, int sizeInBytes,
                                                          int maxNestingDepth = 64) noexcept;

/** The leading decimal number of a text, as JUCE's String::getDoubleValue reads it but
    defined for every input: leading white space is skipped, then an optional sign and
    digits with an optional decimal point and exponent are read, and anything after them
    (a unit, say) is ignored. "inf" reads as infinity (with its sign); "nan", and text
    that does not begin with a number, read as 0. Magnitudes past the double range read
    as infinity, those below it as 0. Never NaN. */
double readLeadingNumber (std::string_view text) noexcept;

/** A number read by readLeadingNumber, narrowed to float without overflowing: beyond
    float's range it saturates to the largest float of its sign (a parameter then limits
    it to its own range). */
float saturateToFloat (double value) noexcept;

/** Whether a text's leading decimal integer (after white space and an optional sign) is
    not zero, however many digits it has: how the internal flags are read. */
bool leadingIntegerIsNonZero (std::string_view text) noexcept;

/** How many significant digits (leading zeros not counted) a text's leading decimal
    integer has, after white space and an optional sign: 0 when it is zero or missing. */
std::size_t significantLeadingDigits (std::string_view text) noexcept;

/** Whether two texts are equal, ignoring the case of ASCII letters. */
bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b) noexcept;
