// Patches as MIDI system-exclusive messages: the stored record, compressed, cut into chunks
// of 28 bytes and escaped so that every payload byte is below 0x80.
//
// Message: F0, the manufacturer identifier (3 bytes), 70, 10, flags (bit 0: first message of
// a patch, bit 1: last message), the escaped chunk, F7. Escapes: a stream byte 61 or 62 is
// sent as 61 and the byte; a byte of 80 or more as 62 and the byte & 7F.
#pragma once

#include "patch/patch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Our MIDI manufacturer identifier.
inline constexpr unsigned char PATCH_SYSEX_MANUFACTURER[3] = {0x00, 0x5A, 0x51};
inline constexpr unsigned char PATCH_SYSEX_MODEL = 0x70;  // receivers also accept 71 and 72
inline constexpr unsigned char PATCH_SYSEX_COMMAND = 0x10;
inline constexpr unsigned char PATCH_SYSEX_FIRST = 1, PATCH_SYSEX_LAST = 2;
inline constexpr size_t PATCH_SYSEX_CHUNK = 28;
inline constexpr size_t PATCH_SYSEX_BUFFER = 1540;

// The compressed stream of one patch, framed message by message.
struct patch_sysex_writer {
    unsigned char data[PATCH_SYSEX_BUFFER];
    uint64_t length = 0;    // bytes of the stream
    uint64_t position = 0;  // bytes already framed

    // Writes and compresses the record of `patch`.
    void reset(const patch_t& patch);
};

// All messages of `patch`, back to back.
std::vector<unsigned char> KULDataFromPatch(const patch_t& patch);
// The messages that carry a compressed stream of `length` bytes (none for an empty stream).
std::vector<unsigned char> patch_sysex_messages(const unsigned char* stream, size_t length);

// Reassembles the chunks of consecutive messages and decodes the patch.
struct patch_sysex_reader {
    unsigned char buffer[PATCH_SYSEX_BUFFER];
    uint64_t length = 0;
    bool overflow = false;  // the stream of the patch being collected outgrew the buffer

    // `data`: a message from its flags byte up to, not including, F7 (`count` bytes).
    // True when this message completed a patch, which has been written into `patch`;
    // otherwise `patch` is unchanged.
    bool process(const unsigned char* data, size_t count, patch_t& patch);
};
