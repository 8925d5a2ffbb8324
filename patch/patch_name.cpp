/*
 * Turns outside text into a short name inside a fixed-size field. Storing runs two steps in order:
 * the filter builds a string of allowed characters, then the copy moves it into the field and
 * zero-fills the rest. Both take their final length from the same UTF-8 cut, so a two-byte degree
 * sign is kept whole or dropped whole. The copy on its own checks no characters.
 */
#include "patch/patch_name.h"

#include <cstring>

bool patch_name_char_allowed(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    if (c == 0x00B0) return true;  // degree sign
    // NUL has to leave here: strchr also finds the terminator of its string and would accept it.
    if (c >= 0x80 || c == 0) return false;
    return std::strchr(" @-_+()[]{}!.;,:=$*%#&\"'/\\?|", int(c)) != nullptr;
}

static bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

size_t patch_name_utf8_cut(const char* s, size_t length, size_t max_bytes) {
    // Past this test max_bytes is below length, so s[max_bytes] can be read. For "abc" and a
    // degree sign (5 bytes) with a limit of 4, byte 4 is a continuation byte and the result is 3.
    if (length <= max_bytes) return length;
    size_t n = max_bytes;
    // Byte n starts the first character left out; if it continues a sequence, the
    // sequence began before the cut and is left out as a whole.
    while (n > 0 && is_continuation((unsigned char)s[n])) --n;
    return n;
}

std::string patch_name_filter(std::string_view utf8, size_t max_bytes) {
    std::string kept;
    kept.reserve(utf8.size() < 64 ? utf8.size() : 64);
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = (unsigned char)utf8[i];
        if (b < 0x80) {
            if (patch_name_char_allowed(b)) kept.push_back(char(b));
            ++i;
        } else if (b == 0xC2 && i + 1 < utf8.size() && (unsigned char)utf8[i + 1] == 0xB0) {
            kept.append("\xC2\xB0");
            i += 2;
        } else {
            // Any other non-ASCII character, and every stray byte of malformed input.
            ++i;
        }
    }
    // Trimming comes before the cut, so leading spaces use up none of max_bytes.
    size_t first = 0, last = kept.size();
    while (first < last && kept[first] == ' ') ++first;
    while (last > first && kept[last - 1] == ' ') --last;
    const size_t n = patch_name_utf8_cut(kept.data() + first, last - first, max_bytes);
    return kept.substr(first, n);
}

size_t patch_name_copy(void* dst_bytes, size_t dst_size, const void* src_bytes, size_t src_size) {
    if (dst_size == 0) return 0;
    char* dst = static_cast<char*>(dst_bytes);
    const char* src = static_cast<const char*>(src_bytes);
    size_t length = 0;
    while (length < src_size && src[length] != '\0') ++length;
    size_t limit = dst_size - 1;
    if (limit > PATCH_NAME_MAX_BYTES) limit = PATCH_NAME_MAX_BYTES;
    const size_t n = patch_name_utf8_cut(src, length, limit);
    std::memmove(dst, src, n);
    // n is at most dst_size - 1, so at least one zero is written and the field is terminated.
    std::memset(dst + n, 0, dst_size - n);
    return n;
}

void patch_name_store(char* field, size_t field_size, std::string_view utf8) {
    const std::string name = patch_name_filter(utf8);
    patch_name_copy(field, field_size, name.data(), name.size());
}
