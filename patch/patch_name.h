// Names typed by the user or read from outside (patch names, tuning names): the allowed
// character set, and the filter that every name goes through before it is stored in a
// fixed-size name field.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// At most this many bytes of UTF-8 are stored in a name field, followed by a NUL.
inline constexpr size_t PATCH_NAME_MAX_BYTES = 15;

// True for the characters a name may hold: ASCII letters and digits, the space, the at sign,
// - _ + ( ) [ ] { } ! . ; , : = $ * % # & " ' / \ ? | and the degree sign (U+00B0).
bool patch_name_char_allowed(char32_t c);

// Keeps the allowed characters of `utf8` (anything else, including malformed UTF-8, is
// dropped), trims spaces at both ends and cuts the result to at most `max_bytes` bytes
// without splitting a character.
std::string patch_name_filter(std::string_view utf8, size_t max_bytes = PATCH_NAME_MAX_BYTES);

// Filters `utf8` as above and stores it in `field` (`field_size` bytes): at most
// min(15, field_size - 1) bytes, then a NUL, then zeros up to the end of the field.
void patch_name_store(char* field, size_t field_size, std::string_view utf8);

// Copies a stored name as it stands (no filtering): the bytes of `src` up to its first NUL
// or its end (`src_size`), at most min(15, dst_size - 1) of them, never ending inside a
// UTF-8 sequence; then a NUL and zeros up to the end of `dst`. Returns the length copied.
size_t patch_name_copy(void* dst, size_t dst_size, const void* src, size_t src_size);

// Length of the longest prefix of `s` (of `length` bytes) of at most `max_bytes` bytes that
// does not end inside a UTF-8 sequence.
size_t patch_name_utf8_cut(const char* s, size_t length, size_t max_bytes);
