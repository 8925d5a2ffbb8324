// Temporary stand-in, used only until the patch branch that provides this header is merged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr size_t PATCH_NAME_MAX_BYTES = 15;

bool patch_name_char_allowed(char32_t c);
std::string patch_name_filter(std::string_view utf8, size_t max_bytes = PATCH_NAME_MAX_BYTES);
