/*
 * Covers the rules for patch names: which characters are allowed, how typed text is filtered,
 * trimmed and cut to a byte limit, and how a name is put into a fixed field. Storing filters the
 * text first, while copying takes bytes that are already stored and only bounds them. Limits count
 * UTF-8 bytes, not characters, which matters for the degree sign with its two bytes.
 */
#include "patch/patch_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(PatchName, FiltersTrimsAndCuts) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Warm Pad", "Warm Pad"},
        {"   Centred  ", "Centred"},
        {"tab\there\nnow", "tabherenow"},
        {"\xC3\xA4rger Bass", "rger Bass"},               // letters outside ASCII are dropped
        {"\xE2\x82\xAC 5", "5"},                           // so is the euro sign; then trimmed
        {"-_+()[]{}!.;,:=$", "-_+()[]{}!.;,:="},           // 16 allowed signs: the first 15
        {"*%#&\"'/\\?|@", "*%#&\"'/\\?|@"},
        {"<>~^`", ""},
        {"20\xC2\xB0" "C", "20\xC2\xB0" "C"},              // the degree sign is allowed
        {"1234567890123\xC2\xB0", "1234567890123\xC2\xB0"},  // 15 bytes exactly
        {"12345678901234\xC2\xB0", "12345678901234"},      // never cut inside a character
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},
        {"\xC2", ""},                                      // malformed input is dropped
        {"a\xB0" "b\xC2", "ab"},
        {"\xC3\xB0x", "x"},
        {"", ""},
        {"     ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(patch_name_filter(c.in), c.out) << c.in;
    EXPECT_EQ(patch_name_filter("abcdefgh", 4), "abcd");
}

TEST(PatchName, StoresIntoFixedFieldsWithZerosAfterTheName) {
    char field[17];
    // Filling with 'x' first proves that the bytes behind the name are really written as zeros.
    std::memset(field, 'x', sizeof field);
    patch_name_store(field, sizeof field, "  Glass Harp  ");
    const char expected[17] = "Glass Harp";
    EXPECT_EQ(0, std::memcmp(field, expected, sizeof field));

    char tuning[16];
    std::memset(tuning, 'x', sizeof tuning);
    patch_name_store(tuning, sizeof tuning, "Werckmeister III+");
    EXPECT_STREQ(tuning, "Werckmeister II");
    EXPECT_EQ(tuning[15], 0);

    char small[5];
    // Four bytes remain beside the NUL; "abc" and the sign need five.
    patch_name_store(small, sizeof small, "abc\xC2\xB0");
    EXPECT_STREQ(small, "abc");
}

TEST(PatchName, CopiesStoredNamesWithinTheirFields) {
    // All 17 bytes are used and no NUL ends them, so the copy must stop by the field size.
    const char src[17] = {'L', 'o', 'n', 'g', 'N', 'a', 'm', 'e', 'W', 'i', 't', 'h', 'o', 'u', 't', 'N', 'U'};
    char dst[17];
    EXPECT_EQ(patch_name_copy(dst, sizeof dst, src, sizeof src), 15u);
    EXPECT_STREQ(dst, "LongNameWithout");
    EXPECT_EQ(dst[16], 0);
    // Copying is not filtering: the bytes stand as they are.
    const char odd[] = "a<b>";
    patch_name_copy(dst, sizeof dst, odd, sizeof odd);
    EXPECT_STREQ(dst, "a<b>");
}

TEST(PatchName, AllowedCharacters) {
    for (char32_t c : {U'a', U'Z', U'0', U' ', U'@', U'|', U'\\', U'"', U'\'', U'\u00B0'})
        EXPECT_TRUE(patch_name_char_allowed(c)) << unsigned(c);
    // U+00B1 directly follows the degree sign, so the exception has to be for that one character
    // and not a range.
    for (char32_t c : {U'\0', U'\t', U'<', U'>', U'~', U'^', U'`', U'\u00E4', U'\u20AC', U'\u00B1'})
        EXPECT_FALSE(patch_name_char_allowed(c)) << unsigned(c);
}

}  // namespace
