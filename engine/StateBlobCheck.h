#pragma once

/** Whether a saved-state blob from the host may be handed to JUCE's XML parser.

    A project file can hold anything, and JUCE's parser is not written for hostile text:
    malformed UTF-8 or an unfinished character reference makes it read past the end of
    its text, some text makes it loop forever, and it descends one stack frame per
    nesting level, so a few thousand
    nested elements overflow a host thread's stack. The check reads the text exactly as
    AudioProcessor::getXmlFromBinary would (magic, length field, at most the bytes that
    are there, up to the first zero byte) and accepts only:
    - an envelope getXmlFromBinary accepts, its text well-formed UTF-8;
    - a document in the plain XML that JUCE's writer produces: comments and processing
      instructions before the root, elements with quoted attributes, character data,
      comments and CDATA sections in content, and only the five named entities and
      numeric character references; no document type declaration (its entities are
      expanded recursively), no processing instruction in content (the parser can loop
      on it forever) and nothing that JUCE's parser would read otherwise than as written;
    - elements nested at most maxNestingDepth deep (the root counts as 1).
    It never reads outside [data, data + sizeInBytes), allocates nothing and does not
    recurse. */
bool isStateBlobSafeToParse (const void* data, int sizeInBytes, int maxNestingDepth = 64) noexcept;
