/*
 * Carries a patch over MIDI in both directions. Sending writes the record, compresses it, splits
 * the stream into chunks and escapes each chunk inside its own message. Receiving removes the
 * escapes, gathers chunks in a buffer from a first-flagged message to a last-flagged one, then
 * decompresses and reads the record. The reader keeps its buffer, length and overflow mark between
 * calls, so messages must arrive in order.
 */
#include "patch/patch_sysex.h"

#include "patch/heatshrink.h"
#include "patch/patch_record.h"

void patch_sysex_writer::reset(const patch_t& patch) {
    unsigned char record[PATCH_RECORD_SIZE];
    patch_write(patch, record);
    heatshrink_encoder encoder;
    length = heatshrink_encode(&encoder, record, sizeof record, data, sizeof data);
    position = 0;
}

std::vector<unsigned char> patch_sysex_messages(const unsigned char* stream, size_t length) {
    std::vector<unsigned char> out;
    // Worst case: each stream byte escapes to two, and each message adds 8 bytes (F0, three
    // identifier bytes, model, command, flags, F7).
    out.reserve(length * 2 + (length / PATCH_SYSEX_CHUNK + 1) * 8);
    for (size_t position = 0; position < length;) {
        const size_t remaining = length - position;
        const size_t n = remaining < PATCH_SYSEX_CHUNK ? remaining : PATCH_SYSEX_CHUNK;
        out.push_back(0xF0);
        out.insert(out.end(), PATCH_SYSEX_MANUFACTURER, PATCH_SYSEX_MANUFACTURER + 3);
        out.push_back(PATCH_SYSEX_MODEL);
        out.push_back(PATCH_SYSEX_COMMAND);
        // A 60-byte stream goes out as 28, 28 and 4 bytes with flags 1, 0 and 2; a stream of up to
        // 28 bytes is one message with flags 3.
        out.push_back((unsigned char)((position == 0 ? PATCH_SYSEX_FIRST : 0) |
                                      (remaining <= PATCH_SYSEX_CHUNK ? PATCH_SYSEX_LAST : 0)));
        for (size_t i = 0; i < n; ++i) {
            const unsigned char b = stream[position + i];
            // The chunk size counts bytes before escaping, so a pair never straddles two messages.
            // 61 becomes 61 61, and E1 becomes 62 61.
            if (b == 0x61 || b == 0x62) {
                out.push_back(0x61);
                out.push_back(b);
            } else if (b >= 0x80) {
                out.push_back(0x62);
                out.push_back(b & 0x7F);
            } else {
                out.push_back(b);
            }
        }
        out.push_back(0xF7);
        position += n;
    }
    return out;
}

std::vector<unsigned char> KULDataFromPatch(const patch_t& patch) {
    patch_sysex_writer writer;
    writer.reset(patch);
    std::vector<unsigned char> out = patch_sysex_messages(writer.data, size_t(writer.length));
    writer.position = writer.length;
    return out;
}

bool patch_sysex_reader::process(const unsigned char* data, size_t count, patch_t& patch) {
    if (data == nullptr || count == 0) return false;
    const unsigned char flags = data[0];
    // A first message discards whatever an unfinished patch had collected.
    if (flags & PATCH_SYSEX_FIRST) {
        length = 0;
        overflow = false;
    }
    // Escapes do not continue into the next message: one left at the end is dropped.
    for (size_t i = 1; i < count; ++i) {
        unsigned char b = data[i];
        if (b == 0x61 || b == 0x62) {
            if (i + 1 >= count) break;
            b = b == 0x61 ? data[i + 1] : (unsigned char)(data[i + 1] | 0x80);
            ++i;
        }
        if (length < sizeof buffer)
            buffer[length++] = b;
        else
            overflow = true;  // this patch is invalid; the next first message starts afresh
    }
    // The collected bytes stay in the buffer for the next message.
    if (!(flags & PATCH_SYSEX_LAST)) return false;

    bool done = false;
    if (!overflow) {
        // The extra byte gives a 1025th output byte somewhere to go, so an overlong stream can be
        // told from one of exactly 1024 bytes.
        unsigned char record[PATCH_RECORD_SIZE + 1];
        heatshrink_decoder decoder;
        const size_t produced = heatshrink_decode(&decoder, buffer, size_t(length), record, sizeof record);
        done = produced == PATCH_RECORD_SIZE && patch_read(patch, record, produced);
    }
    // Cleared after success and failure alike, so nothing of this stream leaks into the next.
    length = 0;
    overflow = false;
    return done;
}
