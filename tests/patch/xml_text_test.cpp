// Outside text reaches the framework's XML parser only as well-formed UTF-8 of the length it
// states: the checks themselves, and the state block and file forms built on them.
#include "patch/zorna_xml_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

TEST(XmlText, Utf8IsCheckedByteForByte) {
    const std::pair<Bytes, bool> cases[] = {
        {"", true},
        {"plain <ASCII> text", true},
        {"\xC2\xB0 degree, \xE2\x82\xAC euro, \xF0\x9F\x8E\xB9 keyboard", true},
        {"\xEF\xBF\xBF \xF4\x8F\xBF\xBF", true},  // U+FFFF and U+10FFFF, the highest
        {"\xED\x9F\xBF \xEE\x80\x80", true},      // just below and above the surrogates
        {"<a>\xFF", false},
        {"\x80", false},                  // a continuation byte on its own
        {"\xE2\x82", false},              // cut short at the end
        {"\xE2\x82<", false},             // cut short before another character
        {"\xF0\x9F\x8E", false},
        {"\xC0\xAF", false},              // over-long forms of "/"
        {"\xC1\xBF", false},
        {"\xE0\x80\xAF", false},
        {"\xF0\x80\x80\xAF", false},
        {"\xED\xA0\x80", false},          // a surrogate
        {"\xF4\x90\x80\x80", false},      // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFE", false},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        // In a buffer of exactly its size, so that a read past it is caught under the sanitizer.
        const std::vector<unsigned char> bytes(text.begin(), text.end());
        EXPECT_EQ(zorna_utf8_valid(bytes.data(), bytes.size()), valid);
        const std::string document = "<Doc name=\"" + text + "\"/>";
        const std::vector<unsigned char> doc(document.begin(), document.end());
        EXPECT_EQ(ZornaParseXmlText(doc.data(), doc.size()) != nullptr, valid);
    }
}

// The framework's wrapping: "VC2!", the text's length (little-endian), the text.
std::vector<unsigned char> block(const Bytes& text, uint32_t statedLength) {
    std::vector<unsigned char> b(8 + text.size());
    const unsigned char header[8] = {'V', 'C', '2', '!', (unsigned char)statedLength, (unsigned char)(statedLength >> 8),
                                     (unsigned char)(statedLength >> 16), (unsigned char)(statedLength >> 24)};
    std::memcpy(b.data(), header, 8);
    if (!text.empty()) std::memcpy(b.data() + 8, text.data(), text.size());
    return b;
}

TEST(XmlText, AStateBlockHoldsValidTextOfItsStatedLength) {
    const Bytes doc = "<State bankIndex=\"3\"/>";
    const uint32_t n = (uint32_t)doc.size();
    auto parsed = ZornaXmlFromStateBlock(block(doc + '\0', n).data(), doc.size() + 9);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->getIntAttribute("bankIndex"), 3);
    const std::pair<std::vector<unsigned char>, const char*> refused[] = {
        {block("<a>\xFF", 5), "the text <a> and 0xFF"},
        {{0x56, 0x43, 0x32, 0x21, 0x05, 0x00, 0x00, 0x00, 0x3C, 0x61, 0x3E, 0xFF, 0x00}, "the same with its NUL"},
        {block(doc, n + 1), "a length one past the end"},
        {block(doc, 0xFFFFFFFFu), "a length far past the end"},
        {block(doc, 0), "no length"},
        {block("<State name=\"\xC0\xAF\"/>", 19), "an over-long form"},
        {block("<State name=\"\xE2\x82\"/>", 18), "a cut sequence"},
        {block("", 0), "no text"},
        {{'V', 'C', '2', '!', 1, 0, 0}, "a cut header"},
        {block(doc, n), "a length that covers the document"},  // accepted: the control
    };
    for (const auto& [bytes, what] : refused) {
        SCOPED_TRACE(what);
        const bool control = std::string(what) == "a length that covers the document";
        EXPECT_EQ(ZornaXmlFromStateBlock(bytes.data(), bytes.size()) != nullptr, control);
    }
    auto wrong = block(doc, n);
    wrong[0] = 'W';
    EXPECT_EQ(ZornaXmlFromStateBlock(wrong.data(), wrong.size()), nullptr) << "another magic";
    // Only the stated length is read: a longer text after it does not count.
    EXPECT_NE(ZornaXmlFromStateBlock(block(doc + "\xFF\xFF", n).data(), doc.size() + 10), nullptr);
}

TEST(XmlText, RandomBlocksNeverReachBeyondTheirBytes) {
    std::mt19937 rng(1616);
    const Bytes doc = "<State bankIndex=\"3\" name=\"\xC2\xB0\"><Bank/></State>";
    for (int k = 0; k < 3000; ++k) {
        std::vector<unsigned char> b = block(doc, (uint32_t)doc.size());
        const int changes = 1 + int(rng() % 4);
        for (int c = 0; c < changes; ++c) b[8 + rng() % doc.size()] = (unsigned char)(rng() % 2 ? 0x80 | rng() : rng());
        if (rng() % 4 == 0) b.resize(rng() % b.size());
        if (rng() % 4 == 0) b[4] = (unsigned char)rng();
        std::vector<unsigned char> exact(b.begin(), b.end());  // exactly its size
        const auto parsed = ZornaXmlFromStateBlock(exact.data(), exact.size());
        if (parsed != nullptr) {
            const uint32_t length = uint32_t(exact[4]) | uint32_t(exact[5]) << 8 | uint32_t(exact[6]) << 16 | uint32_t(exact[7]) << 24;
            ASSERT_LE(length, exact.size() - 8);
            ASSERT_TRUE(zorna_utf8_valid(exact.data() + 8, std::min<size_t>(length, strnlen((const char*)exact.data() + 8, length))));
        }
    }
}

Bytes repeated(const Bytes& s, size_t n) {
    Bytes out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

bool parses(const Bytes& text) { return ZornaParseXmlText(text.data(), text.size()) != nullptr; }

// The parser goes one level deeper into the stack per level of elements: a short text of
// nested elements would overflow it, so nesting is bounded before the parser sees a text.
TEST(XmlText, NestingDeeperThanTheBoundIsRefusedBeforeTheParserRecurses) {
    const size_t bound = ZORNA_XML_MAX_DEPTH;
    EXPECT_TRUE(parses(repeated("<a>", bound) + repeated("</a>", bound)));
    EXPECT_TRUE(parses("<r>" + repeated("<b x=\"1\"/>", 5000) + repeated("<c></c>", 5000) + "</r>")) << "wide, not deep";
    EXPECT_FALSE(parses(repeated("<a>", bound + 1) + repeated("</a>", bound + 1)));
    EXPECT_FALSE(parses(repeated("<a>", 200000))) << "300 kB that would overflow the stack";
    // Closings that the parser does not read as closings do not count back.
    for (const Bytes& hidden : {Bytes("<!-- </a> -->"), Bytes("<![CDATA[</a>]]>"), Bytes("<?p </a> ?>"),
                                Bytes("<b v=\"</a>\"/>"), Bytes("<b v='/>'>")}) {
        SCOPED_TRACE(hidden);
        EXPECT_FALSE(parses(repeated("<a>" + hidden, bound + 10)));
        std::vector<unsigned char> bytes(hidden.begin(), hidden.end());
        EXPECT_TRUE(zorna_xml_depth_within(bytes.data(), bytes.size(), 2));
    }
}

TEST(XmlText, FilesAreCheckedBeforeTheParserSeesThem) {
    const juce::File dir = juce::File::createTempFile("zorna-xml-text");
    ASSERT_TRUE(dir.createDirectory());
    const auto write = [&](const char* name, const Bytes& bytes) {
        const juce::File f = dir.getChildFile(name);
        f.replaceWithData(bytes.data(), bytes.size());
        return f;
    };
    EXPECT_NE(ZornaParseXmlFile(write("good.xml", "<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>")), nullptr);
    EXPECT_NE(ZornaParseXmlFile(write("bom.xml", "\xEF\xBB\xBF<PROPERTIES/>")), nullptr);
    EXPECT_EQ(ZornaParseXmlFile(write("bad.xml", "<PROPERTIES><VALUE name=\"\xFF")), nullptr);
    EXPECT_EQ(ZornaParseXmlFile(write("cut.xml", "<PROPERTIES/>\xF0\x9F")), nullptr);
    EXPECT_EQ(ZornaParseXmlFile(dir.getChildFile("missing.xml")), nullptr);
    dir.deleteRecursively();
}

}  // namespace
