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
        if (n - i <= extra) return false;  // cut short
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> ZornaParseXmlText(const void* bytes, size_t n) {
    if (bytes == nullptr || n == 0 || n > ZORNA_XML_TEXT_MAX_BYTES) return nullptr;
    const auto* text = static_cast<const unsigned char*>(bytes);
    if (const void* nul = std::memchr(text, 0, n)) n = size_t(static_cast<const unsigned char*>(nul) - text);
    if (n == 0 || !zorna_utf8_valid(text, n)) return nullptr;
    return juce::parseXML(juce::String::fromUTF8(reinterpret_cast<const char*>(text), int(n)));
}

std::unique_ptr<juce::XmlElement> ZornaXmlFromStateBlock(const void* data, size_t size) {
    // "VC2!", the framework's mark of a wrapped document, as a little-endian number.
    constexpr uint32_t kMagic = 0x21324356;
    if (data == nullptr || size <= 8) return nullptr;
    const auto* b = static_cast<const unsigned char*>(data);
    const auto le32 = [](const unsigned char* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    if (le32(b) != kMagic) return nullptr;
    const uint32_t length = le32(b + 4);
    if (length == 0 || length > size - 8) return nullptr;
    return ZornaParseXmlText(b + 8, length);
}

std::unique_ptr<juce::XmlElement> ZornaParseXmlFile(const juce::File& file) {
    if (!file.existsAsFile() || file.getSize() > (juce::int64)ZORNA_XML_TEXT_MAX_BYTES) return nullptr;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) || bytes.getSize() > ZORNA_XML_TEXT_MAX_BYTES) return nullptr;
    const auto* text = static_cast<const unsigned char*>(bytes.getData());
    size_t n = bytes.getSize();
    if (n >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) text += 3, n -= 3;
    return ZornaParseXmlText(text, n);
}

juce::String ZornaTextOfField(const char* field, size_t size) {
    size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    if (zorna_utf8_valid(reinterpret_cast<const unsigned char*>(field), n)) return juce::String::fromUTF8(field, int(n));
    juce::String ascii;
    for (size_t i = 0; i < n; ++i)
        if (field[i] >= 0x20 && field[i] < 0x7F) ascii += juce::String::charToString(juce::juce_wchar(field[i]));
    return ascii;
}
