// Outside text for the framework's XML parser. The parser and the framework's UTF-8 strings
// trust their input to be valid UTF-8: an invalid sequence makes them read past the end of
// the text. Every document that comes from outside (a host's saved state, a file, the
// clipboard) goes through here, which checks the bytes before any framework code sees them.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// The longest document text taken from outside. A whole state (200 patches, eight tunings)
// is some 300 kB.
inline constexpr size_t ZORNA_XML_TEXT_MAX_BYTES = size_t(16) << 20;

// True when the `n` bytes are well-formed UTF-8: no stray or missing continuation bytes, no
// over-long forms, no surrogates, nothing above U+10FFFF.
bool zorna_utf8_valid(const unsigned char* bytes, size_t n);

// The deepest nesting of elements taken from outside. The framework's parser goes one level
// deeper into the stack for each level of elements, so a text of nothing but "<a>" would
// overflow the stack long before any length bound; our documents nest four levels at most.
inline constexpr size_t ZORNA_XML_MAX_DEPTH = 256;

// True when the elements of the text nest no deeper than `limit` as the framework's parser
// would see them. Never an underestimate: every "<" that could open an element counts, and
// only closings outside comments, CDATA sections, processing instructions and quoted
// attribute values count back.
bool zorna_xml_depth_within(const unsigned char* text, size_t n, size_t limit);

// The document in `n` bytes of outside text, or null (and the parser never sees the bytes)
// when they are longer than ZORNA_XML_TEXT_MAX_BYTES, not valid UTF-8 or nested deeper than
// ZORNA_XML_MAX_DEPTH. The text ends at its first NUL byte, if any, as a framework string
// would end.
std::unique_ptr<juce::XmlElement> ZornaParseXmlText(const void* bytes, size_t n);

// The document in a block made by the framework's copyXmlToBinary (the 32-bit magic, the
// 32-bit length of the text, the text), or null when the block does not hold a valid text of
// the length it states.
std::unique_ptr<juce::XmlElement> ZornaXmlFromStateBlock(const void* data, size_t size);

// The document in a file of outside text, or null when the file cannot be read, is longer
// than ZORNA_XML_TEXT_MAX_BYTES or is not valid UTF-8 (a UTF-8 byte-order mark is skipped).
std::unique_ptr<juce::XmlElement> ZornaParseXmlFile(const juce::File& file);

// A fixed-size text field of a record (a patch or tuning name, up to its first NUL) as a
// framework string. Names read from stored records are not filtered, so a field that is not
// valid UTF-8 keeps only its printable ASCII bytes.
juce::String ZornaTextOfField(const char* field, size_t size);
