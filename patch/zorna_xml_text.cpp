/*
 * Checks raw XML bytes before JUCE parses them. Wrapped state blocks and files are first reduced
 * to their text, then both go through ZornaParseXmlText, which tests size, UTF-8 and nesting depth
 * in that order and returns null on refusal. The same UTF-8 test decides how fixed-size name
 * fields become strings.
 */
#include "patch/zorna_xml_text.h"

#include <cstdint>
#include <cstring>

bool zorna_utf8_valid(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        const unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) lo = 0xA0;       // over-long below U+0800
            else if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) lo = 0x90;       // over-long below U+10000
            else if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;  // a continuation byte, C0/C1 (over-long) or F5..FF
        }
        // n - i includes the lead byte, so extra + 1 bytes are needed. This must precede the reads
        // of the following bytes.
        if (n - i <= extra) return false;  // cut short
        // For example, ED A0 80 would encode the surrogate U+D800 and is refused because A0
        // exceeds 9F.
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

bool zorna_xml_depth_within(const unsigned char* s, size_t n, size_t limit) {
    const auto starts = [&](size_t i, const char* with) {
        const size_t k = std::strlen(with);
        // Callers keep i at most n; otherwise the unsigned difference would wrap and the
        // comparison would read past the end.
        return n - i >= k && std::memcmp(s + i, with, k) == 0;
    };
    // The end of a region that the parser skips whole, or n when it does not end.
    const auto skip_to = [&](size_t i, const char* end) {
        const size_t k = std::strlen(end);
        for (; n - i >= k; ++i)
            if (std::memcmp(s + i, end, k) == 0) return i + k;
        return n;
    };
    // A "<" that may open an element. Those in regions that the parser may skip count too
    // (and are never counted back): counting one it skips only errs on the safe side.
    const auto may_open = [&](size_t i) {
        return s[i] == '<' && (i + 1 >= n || (s[i + 1] != '/' && s[i + 1] != '!' && s[i + 1] != '?'));
    };
    // Depth cannot exceed the number of openings, so text with few of them is accepted without
    // walking its structure.
    size_t opens = 0;
    for (size_t i = 0; i < n; ++i) opens += may_open(i);
    if (opens <= limit) return true;

    size_t depth = 0;
    const auto skipped = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) depth += may_open(k);
        return to;
    };
    size_t i = 0;
    while (i < n && depth <= limit) {
        if (s[i] != '<') {
            ++i;
        } else if (starts(i, "<!--")) {
            i = skipped(i + 4, skip_to(i + 4, "-->"));
        } else if (starts(i, "<![CDATA[")) {
            i = skipped(i + 9, skip_to(i + 9, "]]>"));
        } else if (starts(i, "<?")) {
            i = skipped(i + 2, skip_to(i + 2, "?>"));
        } else if (starts(i, "<!")) {
            // Tested after comments and CDATA, which also start with "<!" but may contain ">"
            // before their end.
            i = skipped(i + 2, skip_to(i + 2, ">"));
        } else if (starts(i, "</")) {
            const size_t end = skip_to(i + 2, ">");
            skipped(i + 2, end);
            // A surplus end tag is ignored; decrementing at 0 would wrap the unsigned depth to a
            // huge value.
            if (depth > 0) --depth;
            i = end;
        } else {
            // An element's tag: quoted values are skipped whole, "/>" closes it again, and a
            // "<" outside quotes ends a tag cut short (it is the next item).
            ++depth;
            ++i;
            while (i < n) {
                if (s[i] == '>') {
                    ++i;
                    break;
                }
                if (s[i] == '<') break;
                if (s[i] == '"' || s[i] == '\'') {
                    const unsigned char quote = s[i];
                    size_t end = i + 1;
                    while (end < n && s[end] != quote) ++end;
                    // Continues after the closing quote. When the quote is never closed, end is n
                    // and i becomes n + 1, which ends both loops.
                    i = skipped(i + 1, end) + 1;
                    continue;
                }
                if (s[i] == '/' && i + 1 < n && s[i + 1] == '>') {
                    // Undoes the increment made at the start of this tag: "<a><b/></a>" takes the
                    // depth through 1, 2, 1 and 0.
                    --depth;
                    i += 2;
                    break;
                }
                ++i;
            }
        }
    }
    return depth <= limit;
}

std::unique_ptr<juce::XmlElement> ZornaParseXmlText(const void* bytes, size_t n) {
    if (bytes == nullptr || n == 0 || n > ZORNA_XML_TEXT_MAX_BYTES) return nullptr;
    const auto* text = static_cast<const unsigned char*>(bytes);
    // Cuts the text at the first NUL, so the checks below cover exactly the bytes that are parsed.
    if (const void* nul = std::memchr(text, 0, n)) n = size_t(static_cast<const unsigned char*>(nul) - text);
    if (n == 0 || !zorna_utf8_valid(text, n) || !zorna_xml_depth_within(text, n, ZORNA_XML_MAX_DEPTH)) return nullptr;
    return juce::parseXML(juce::String::fromUTF8(reinterpret_cast<const char*>(text), int(n)));
}

std::unique_ptr<juce::XmlElement> ZornaXmlFromStateBlock(const void* data, size_t size) {
    // "VC2!", the framework's mark of a wrapped document, as a little-endian number.
    constexpr uint32_t kMagic = 0x21324356;
    // The header is 8 bytes, the mark and the text length. Requiring more than that also keeps
    // size - 8 below from wrapping.
    if (data == nullptr || size <= 8) return nullptr;
    const auto* b = static_cast<const unsigned char*>(data);
    const auto le32 = [](const unsigned char* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    if (le32(b) != kMagic) return nullptr;
    const uint32_t length = le32(b + 4);
    // The stated length may be shorter than the block; bytes after it are ignored.
    if (length == 0 || length > size - 8) return nullptr;
    return ZornaParseXmlText(b + 8, length);
}

std::unique_ptr<juce::XmlElement> ZornaParseXmlFile(const juce::File& file) {
    if (!file.existsAsFile() || file.getSize() > (juce::int64)ZORNA_XML_TEXT_MAX_BYTES) return nullptr;
    juce::MemoryBlock bytes;
    // The size is tested again because the file can change between the first test and the load.
    if (!file.loadFileAsData(bytes) || bytes.getSize() > ZORNA_XML_TEXT_MAX_BYTES) return nullptr;
    const auto* text = static_cast<const unsigned char*>(bytes.getData());
    size_t n = bytes.getSize();
    // Skips the UTF-8 byte order mark; a file holding nothing else is then refused as empty.
    if (n >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) text += 3, n -= 3;
    return ZornaParseXmlText(text, n);
}

juce::String ZornaTextOfField(const char* field, size_t size) {
    // The field may be full without a NUL, so the scan also stops at size.
    size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    if (zorna_utf8_valid(reinterpret_cast<const unsigned char*>(field), n)) return juce::String::fromUTF8(field, int(n));
    // Invalid UTF-8 is reduced to its printable ASCII: the bytes 41 E9 42 give "AB".
    juce::String ascii;
    for (size_t i = 0; i < n; ++i)
        if (field[i] >= 0x20 && field[i] < 0x7F) ascii += juce::String::charToString(juce::juce_wchar(field[i]));
    return ascii;
}
