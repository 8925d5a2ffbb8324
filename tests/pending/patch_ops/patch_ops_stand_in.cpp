// Temporary stand-in, used only until the patch branch that provides these functions is merged.
#include "patch/patch_name.h"
#include "patch/patch_operations.h"

#include <cstring>

// Makes the empty patch and reduces UTF-8 names to a small character set within a byte limit. The
// filter drops characters first, then trims spaces, then cuts, so removed bytes don't use up the
// limit.
patch_t patch_default() {
    patch_t p{};
    std::strcpy(p.name, "(empty)");
    return p;
}

bool patch_name_char_allowed(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    if (c == 0xB0) return true;
    // strchr also finds the terminating zero, hence the separate test for c.
    return c < 0x80 && std::strchr(" -_+()[]{}!.;,:=$*%#&/\\?|\"'@", (int)c) != nullptr && c != 0;
}

std::string patch_name_filter(std::string_view s, size_t max_bytes) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = (unsigned char)s[i];
        if (b < 0x80) {
            if (patch_name_char_allowed(b)) out += (char)b;
            ++i;
        } else if (b == 0xC2 && i + 1 < s.size() && (unsigned char)s[i + 1] == 0xB0) {
            out += s.substr(i, 2);
            i += 2;
        } else {
            // Skips the continuation bytes too, so a rejected character goes whole.
            ++i;
            while (i < s.size() && ((unsigned char)s[i] & 0xC0) == 0x80) ++i;
        }
    }
    const size_t first = out.find_first_not_of(' ');
    // Without this return, substr would throw on a name with nothing but spaces left.
    if (first == std::string::npos) return {};
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    // Fourteen letters and a degree sign make 16 bytes: a limit of 15 would split the sign, so the
    // cut moves back to 14.
    size_t cut = out.size() < max_bytes ? out.size() : max_bytes;
    while (cut > 0 && cut < out.size() && ((unsigned char)out[cut] & 0xC0) == 0x80) --cut;
    return out.substr(0, cut);
}
