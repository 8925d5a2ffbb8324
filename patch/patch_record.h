// The stored patch record: the 1024-byte serialised form of a patch that the hardware
// instrument also reads. Ordinal values are written as their stable identifiers, and bytes
// that carry no parameter as 0x80, which the reader replaces with defaults.
#pragma once

#include "patch/patch.h"

#include <cstddef>

inline constexpr size_t PATCH_RECORD_SIZE = 1024;
// The reader uses bytes 0..978 of a record.
inline constexpr size_t PATCH_RECORD_MIN_SIZE = 979;
// The part of a record that bank images also carry: the name field and the 960 encoded
// section bytes (record bytes 2..978).
inline constexpr size_t PATCH_RECORD_BODY_OFFSET = 2;
inline constexpr size_t PATCH_RECORD_BODY_SIZE = 977;
inline constexpr unsigned char PATCH_RECORD_MAGIC = 0x50;  // "P"
inline constexpr unsigned char PATCH_RECORD_VERSION = 1;
inline constexpr unsigned char PATCH_RECORD_FILL = 0x80;

// Writes the record of `patch` into `out` (at least 1024 bytes) and returns 1024.
size_t patch_write(const patch_t& patch, unsigned char* out);

// True when `length` bytes at `record` begin like a record this reader accepts: at least
// 979 bytes, "P", version 0 or 1.
bool patch_record_accepted(const unsigned char* record, size_t length);

// Reads a record of `length` bytes into `patch`. False, with `patch` unchanged, for a
// record that patch_record_accepted refuses. Unknown values read as defaults; the spare
// byte of `patch` is not touched.
bool patch_read(patch_t& patch, const unsigned char* record, size_t length);

// Reads a record body (977 bytes: name field and encoded sections) into `patch` and
// returns the number of bytes consumed, 977. The caller ensures the 977 bytes exist.
size_t patch_read_body(patch_t& patch, const unsigned char* body);
