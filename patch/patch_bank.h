// Bank images: up to 200 patches in one byte string. Variant "b" (written and read) holds
// each patch as a 16-bit length and the heatshrink stream of its stored record; variant
// "B" (only read) holds 200 uncompressed record bodies.
#pragma once

#include "patch/patch.h"

#include <cstddef>
#include <cstdint>

inline constexpr size_t PATCH_BANK_SIZE = 200;
// A compressed record never exceeds the 1540-byte buffers of its readers.
inline constexpr size_t PATCH_BANK_STREAM_MAX = 1540;

// Bytes an image of `count` patches may need.
inline constexpr size_t patch_bank_image_capacity(size_t count) { return 2 + count * (2 + PATCH_BANK_STREAM_MAX); }

// Writes a "b" version 1 image of `count` patches into `out`, which holds at least
// patch_bank_image_capacity(count) bytes; returns the image length.
size_t patch_bank_write(const patch_t* patches, uint64_t count, unsigned char* out);

// Reads an image of `length` bytes into `patches` (room for 200). Returns how many patches
// were read: patches 0 .. result - 1 are replaced, the others are not touched. Reading stops
// at the first record that fails a check; 0 means nothing could be read.
size_t patch_bank_read(patch_t* patches, const unsigned char* image, size_t length);

// The factory bank compiled into the program, a "b" image of 200 patches.
extern const unsigned char factory_bank_data[];
extern const size_t factory_bank_size;

// Fills 200 patches from the factory bank; the slots it leaves empty get patch_default().
void factory_bank_copy(patch_t* bank);
