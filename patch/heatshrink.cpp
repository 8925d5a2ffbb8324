/*
 * Compresses and expands byte streams with two state machines that work through whatever pieces of
 * input and output the caller offers. The encoder gathers a chunk in sink, links equal bytes in
 * build_index, then lets step_search choose a literal or a back-reference, which the yield steps
 * write as bits before save_backlog makes room for more input. The decoder reads the fields with
 * get_bits and replays them through a window of its own. Poll runs a machine until it lacks input
 * or output room, and the state kept in the record lets the next call carry on from there.
 */
#include "patch/heatshrink.h"

#include <cstring>

namespace {

// The field widths must agree with the sizes in the header: distance - 1 runs over 0..255 and
// length - 1 over 0..15, which just fill 8 and 4 bits.
constexpr unsigned kWindowBits = 8, kLookaheadBits = 4;
constexpr unsigned kInputOffset = HEATSHRINK_WINDOW_SIZE;  // new input starts behind the window
constexpr uint8_t kFinishing = 1;

// A literal goes from search through tag bit and literal back to search; a back-reference goes
// through tag bit, distance and length. Search leaves this loop for the backlog when the lookahead
// runs short, or for the flush when finishing.
enum : uint8_t {
    E_NOT_FULL = 0,
    E_FILLED = 1,
    E_SEARCH = 2,
    E_YIELD_TAG_BIT = 3,
    E_YIELD_LITERAL = 4,
    E_YIELD_DISTANCE = 5,
    E_YIELD_LENGTH = 6,
    E_SAVE_BACKLOG = 7,
    E_FLUSH_BITS = 8,
    E_DONE = 9,
};

enum : uint8_t {
    D_TAG_BIT = 0,
    D_YIELD_LITERAL = 1,
    D_DISTANCE_MSB = 2,  // unused with an 8-bit window
    D_DISTANCE_LSB = 3,
    D_LENGTH_MSB = 4,    // unused with a 4-bit lookahead
    D_LENGTH_LSB = 5,
    D_YIELD_BACKREF = 6,
};

// `written` points at the caller's counter, so the count is right whenever poll returns. push does
// not check for room: the steps ask can_take_byte first.
struct Output {
    uint8_t* buf;
    size_t size;
    size_t* written;
    bool can_take_byte() const { return *written < size; }
    void push(uint8_t b) { buf[(*written)++] = b; }
};

// --- Encoder ---------------------------------------------------------------------------

void push_bits(heatshrink_encoder* e, unsigned count, uint8_t bits, Output& out) {
    // A whole byte on a byte boundary skips the bit loop. Either way at most one byte is pushed,
    // since 8 bits can complete only one, so a single room check before the call is enough.
    if (count == 8 && e->bit_mask == 0x80) {
        out.push(bits);
        return;
    }
    // Example: after a tag bit of 1, the literal 0x61 pushes 0xB0 and leaves its last bit in
    // current_byte as 0x80, with bit_mask at 0x40.
    for (int i = int(count) - 1; i >= 0; --i) {
        if (bits & (1u << i)) e->current_byte |= e->bit_mask;
        e->bit_mask >>= 1;
        if (e->bit_mask == 0) {
            e->bit_mask = 0x80;
            out.push(e->current_byte);
            e->current_byte = 0;
        }
    }
}

// Pushes at most 8 of the pending bits; returns how many.
unsigned push_outgoing_bits(heatshrink_encoder* e, Output& out) {
    unsigned count;
    uint8_t bits;
    if (e->outgoing_bits_count > 8) {
        count = 8;
        bits = uint8_t(e->outgoing_bits >> (e->outgoing_bits_count - 8));
    } else {
        count = e->outgoing_bits_count;
        bits = uint8_t(e->outgoing_bits);
    }
    if (count > 0) {
        push_bits(e, count, bits, out);
        e->outgoing_bits_count = uint8_t(e->outgoing_bits_count - count);
    }
    // Once the field is out the count is 0, so the next call returns 0; the yield steps take that
    // as the end of the field.
    return count;
}

// Links each position to the previous one with the same byte, so that a search visits only
// candidates whose first byte matches. It has to run again for each chunk, because save_backlog
// moves the bytes.
void build_index(heatshrink_encoder* e) {
    int16_t last[256];
    for (int16_t& l : last) l = -1;
    const unsigned end = kInputOffset + e->input_size;
    for (unsigned i = 0; i < end; ++i) {
        const uint8_t v = e->buffer[i];
        e->index[i] = last[v];
        last[v] = int16_t(i);
    }
}

// Longest earlier match for the bytes at `end` within the window; ties go to the nearest.
unsigned find_longest_match(const heatshrink_encoder* e, unsigned start, unsigned end, unsigned maxlen,
                            unsigned* length) {
    const uint8_t* buf = e->buffer;
    unsigned best = 0;
    int best_pos = -1;
    // The chain runs from near to far, so the first position before `start` ends the search and no
    // distance exceeds 256.
    for (int pos = e->index[end]; pos >= int(start); pos = e->index[pos]) {
        // A longer match must also agree at offset `best`, so this one test drops candidates that
        // cannot win.
        if (buf[pos + best] != buf[end + best]) continue;
        // The chain already proves the first byte equal. A match may run on past `end` into the
        // bytes being encoded: in "abababab" the third byte finds distance 2, length 6.
        unsigned len = 1;
        while (len < maxlen && buf[pos + len] == buf[end + len]) ++len;
        if (len > best) {
            best = len;
            best_pos = pos;
            if (len == maxlen) break;
        }
    }
    // A back-reference costs 13 bits and a literal 9: only matches of two or more pay.
    if (best >= 2) {
        *length = best;
        return end - unsigned(best_pos);
    }
    *length = 0;
    return 0;
}

uint8_t step_search(heatshrink_encoder* e) {
    const bool finishing = (e->flags & kFinishing) != 0;
    // Until finishing, a search needs the full 16 bytes of lookahead, or the chunk's end would cut
    // matches short: with 256 bytes held, the last position searched is 240. When finishing, the
    // limit is the last byte; for empty input it is -1, hence the signed arithmetic, and nothing
    // is encoded.
    const int limit = int(e->input_size) - int(finishing ? 1 : HEATSHRINK_LOOKAHEAD_SIZE);
    if (int(e->scan_index) > limit) return finishing ? E_FLUSH_BITS : E_SAVE_BACKLOG;
    const unsigned end = kInputOffset + e->scan_index;
    const unsigned start = end - HEATSHRINK_WINDOW_SIZE;
    unsigned maxlen = HEATSHRINK_LOOKAHEAD_SIZE;
    if (unsigned(e->input_size - e->scan_index) < maxlen) maxlen = unsigned(e->input_size - e->scan_index);
    unsigned length = 0;
    const unsigned distance = find_longest_match(e, start, end, maxlen, &length);
    if (length == 0) {
        // A literal is stepped over here, which is why yield_literal reads scan_index - 1. A match
        // is stepped over in yield_length, after its fields are written. A match_length of 0 tells
        // yield_tag_bit which of the two follows.
        ++e->scan_index;
        e->match_length = 0;
    } else {
        e->match_distance = uint16_t(distance);
        e->match_length = uint16_t(length);
    }
    return E_YIELD_TAG_BIT;
}

uint8_t yield_tag_bit(heatshrink_encoder* e, Output& out) {
    if (!out.can_take_byte()) return E_YIELD_TAG_BIT;
    if (e->match_length == 0) {
        push_bits(e, 1, 1, out);
        return E_YIELD_LITERAL;
    }
    push_bits(e, 1, 0, out);
    e->outgoing_bits = uint16_t(e->match_distance - 1);
    e->outgoing_bits_count = kWindowBits;
    return E_YIELD_DISTANCE;
}

uint8_t yield_literal(heatshrink_encoder* e, Output& out) {
    if (!out.can_take_byte()) return E_YIELD_LITERAL;
    push_bits(e, 8, e->buffer[kInputOffset + e->scan_index - 1], out);
    return E_SEARCH;
}

// A field takes two visits: the first pushes its bits, the second finds none left and loads length
// - 1 for yield_length. The second also waits for room, though it writes nothing.
uint8_t yield_distance(heatshrink_encoder* e, Output& out) {
    if (!out.can_take_byte()) return E_YIELD_DISTANCE;
    if (push_outgoing_bits(e, out) > 0) return E_YIELD_DISTANCE;
    e->outgoing_bits = uint16_t(e->match_length - 1);
    e->outgoing_bits_count = kLookaheadBits;
    return E_YIELD_LENGTH;
}

uint8_t yield_length(heatshrink_encoder* e, Output& out) {
    if (!out.can_take_byte()) return E_YIELD_LENGTH;
    if (push_outgoing_bits(e, out) > 0) return E_YIELD_LENGTH;
    e->scan_index = uint16_t(e->scan_index + e->match_length);
    e->match_length = 0;
    return E_SEARCH;
}

// The encoded bytes before the scan position become the window of the next chunk.
uint8_t save_backlog(heatshrink_encoder* e) {
    // Example: with 256 bytes held and the scan at 250, the last 6 bytes move to the start of the
    // input half and the 256 before them become the window. The search stops only past 240, so at
    // most 15 bytes carry over.
    const unsigned shift = e->scan_index;
    std::memmove(e->buffer, e->buffer + shift, sizeof e->buffer - shift);
    e->input_size = uint16_t(e->input_size - shift);
    e->scan_index = 0;
    return E_NOT_FULL;
}

// A bit_mask of 0x80 means that no partial byte is pending. Otherwise the low bits not yet set in
// current_byte are already 0 and serve as the padding.
uint8_t flush_bits(heatshrink_encoder* e, Output& out) {
    if (e->bit_mask == 0x80) return E_DONE;
    if (!out.can_take_byte()) return E_FLUSH_BITS;
    out.push(e->current_byte);
    return E_DONE;
}

// --- Decoder ---------------------------------------------------------------------------

constexpr uint16_t kNoBits = 0xFFFF;

// The next `count` (1..8) bits, or kNoBits (consuming nothing) when fewer are available.
uint16_t get_bits(heatshrink_decoder* d, unsigned count) {
    // With k unread bits bit_mask is 1 << (k - 1), so this compares k with `count`: 3 bits left
    // give 0x04, enough for a count of 3 but not for 4, which needs 0x08.
    if (d->input_size == 0 && d->bit_mask < (1u << (count - 1))) return kNoBits;
    uint16_t acc = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (d->bit_mask == 0) {
            // Reached only with input left: the check above guarantees the current byte
            // holds enough bits otherwise, and one more byte covers any count up to 8.
            if (d->input_size == 0) return kNoBits;
            d->current_byte = d->input[d->input_index++];
            // input_size marks the end of the held data, not the number of bytes left. Rewinding
            // both once everything is read gives sink its full 32 bytes again and lets 0 mean
            // empty.
            if (d->input_index == d->input_size) {
                d->input_index = 0;
                d->input_size = 0;
            }
            d->bit_mask = 0x80;
        }
        acc = uint16_t(acc << 1);
        if (d->current_byte & d->bit_mask) acc |= 1;
        d->bit_mask >>= 1;
    }
    return acc;
}

// Padding yields no output: of at most 7 zero bits one reads as a tag, and the 6 left fall short
// of the 8 distance bits.
uint8_t d_tag_bit(heatshrink_decoder* d) {
    const uint16_t bit = get_bits(d, 1);
    if (bit == kNoBits) return D_TAG_BIT;
    if (bit) return D_YIELD_LITERAL;
    d->output_distance = 0;
    return D_DISTANCE_LSB;
}

uint8_t d_yield_literal(heatshrink_decoder* d, Output& out) {
    // Room is checked before get_bits, which consumes what it returns; in the other order a full
    // output would lose the byte.
    if (!out.can_take_byte()) return D_YIELD_LITERAL;
    const uint16_t byte = get_bits(d, 8);
    if (byte == kNoBits) return D_YIELD_LITERAL;
    const uint8_t c = uint8_t(byte);
    // head_index is masked only on use. Its own wrap at 65536 is a multiple of 256, so the slot
    // stays right.
    d->window[d->head_index++ & (HEATSHRINK_WINDOW_SIZE - 1)] = c;
    out.push(c);
    return D_TAG_BIT;
}

uint8_t d_distance(heatshrink_decoder* d) {
    const uint16_t bits = get_bits(d, kWindowBits);
    if (bits == kNoBits) return D_DISTANCE_LSB;
    d->output_distance = uint16_t(bits + 1);
    d->output_count = 0;
    return D_LENGTH_LSB;
}

uint8_t d_length(heatshrink_decoder* d) {
    const uint16_t bits = get_bits(d, kLookaheadBits);
    if (bits == kNoBits) return D_LENGTH_LSB;
    d->output_count = uint16_t(bits + 1);
    return D_YIELD_BACKREF;
}

// Copies what fits and keeps the rest in output_count: a 16-byte reference with room for 10
// resumes with 6. The distance counts back from head_index, which moves along, so it stays valid
// between calls.
uint8_t d_yield_backref(heatshrink_decoder* d, Output& out) {
    size_t count = out.size - *out.written;
    if (count == 0) return D_YIELD_BACKREF;
    if (d->output_count < count) count = d->output_count;
    // The mask wraps positions below zero to the window's end: head 0 with distance 1 reads slot
    // 255.
    constexpr unsigned mask = HEATSHRINK_WINDOW_SIZE - 1;
    for (size_t i = 0; i < count; ++i) {
        // Overlapping copies repeat the bytes just written; unwritten window bytes read as 0.
        const uint8_t c = d->window[unsigned(d->head_index - d->output_distance) & mask];
        out.push(c);
        d->window[d->head_index & mask] = c;
        ++d->head_index;
    }
    d->output_count = uint16_t(d->output_count - count);
    return d->output_count == 0 ? D_TAG_BIT : D_YIELD_BACKREF;
}

}  // namespace

// The zeroed window matters to the stream: the decoder starts from the same 256 zeros, so
// references may reach back before the first byte. Sixteen leading zero bytes thus become distance
// 1, length 16, or 0x00 0x78 as a whole stream.
void heatshrink_encoder_reset(heatshrink_encoder* e) {
    if (e == nullptr) return;
    std::memset(e, 0, sizeof *e);
    e->bit_mask = 0x80;
    e->state = E_NOT_FULL;
}

// Takes no more than the input half has room for, so `taken` may be below `size`. A full chunk
// must be polled before more is accepted, and after finish only a reset reopens the sink; a
// refused call leaves `taken` unchanged.
heatshrink_sink_result heatshrink_encoder_sink(heatshrink_encoder* e, const uint8_t* in, size_t size, size_t* taken) {
    if (e == nullptr || in == nullptr || taken == nullptr) return HEATSHRINK_SINK_ERROR_NULL;
    if ((e->flags & kFinishing) != 0 || e->state != E_NOT_FULL) return HEATSHRINK_SINK_ERROR_MISUSE;
    const size_t room = HEATSHRINK_WINDOW_SIZE - e->input_size;
    const size_t n = size < room ? size : room;
    std::memcpy(e->buffer + kInputOffset + e->input_size, in, n);
    *taken = n;
    e->input_size = uint16_t(e->input_size + n);
    if (n == room) e->state = E_FILLED;
    return HEATSHRINK_SINK_OK;
}

// EMPTY asks for more input or, after finish, says that the stream is complete. Unlike the
// decoder's poll, this one rejects an output size of 0.
heatshrink_poll_result heatshrink_encoder_poll(heatshrink_encoder* e, uint8_t* out_buf, size_t size, size_t* written) {
    if (e == nullptr || out_buf == nullptr || written == nullptr) return HEATSHRINK_POLL_ERROR_NULL;
    if (size == 0) return HEATSHRINK_POLL_ERROR_MISUSE;
    *written = 0;
    Output out{out_buf, size, written};
    for (;;) {
        const uint8_t in_state = e->state;
        switch (in_state) {
            case E_NOT_FULL: return HEATSHRINK_POLL_EMPTY;
            case E_FILLED:
                build_index(e);
                e->state = E_SEARCH;
                break;
            case E_SEARCH: e->state = step_search(e); break;
            case E_YIELD_TAG_BIT: e->state = yield_tag_bit(e, out); break;
            case E_YIELD_LITERAL: e->state = yield_literal(e, out); break;
            case E_YIELD_DISTANCE: e->state = yield_distance(e, out); break;
            case E_YIELD_LENGTH: e->state = yield_length(e, out); break;
            case E_SAVE_BACKLOG: e->state = save_backlog(e); break;
            case E_FLUSH_BITS:
                e->state = flush_bits(e, out);
                if (e->state == E_DONE) return HEATSHRINK_POLL_EMPTY;
                break;
            case E_DONE: return HEATSHRINK_POLL_EMPTY;
            default: return HEATSHRINK_POLL_ERROR_MISUSE;
        }
        // A state that cannot advance waits for room in the output.
        if (e->state == in_state && *written == size) return HEATSHRINK_POLL_MORE;
    }
}

// Makes even a partly filled chunk ready to search, but writes nothing itself: the caller polls
// and may call again to see whether the end was reached.
heatshrink_finish_result heatshrink_encoder_finish(heatshrink_encoder* e) {
    if (e == nullptr) return HEATSHRINK_FINISH_ERROR_NULL;
    e->flags |= kFinishing;
    if (e->state == E_NOT_FULL) e->state = E_FILLED;
    return e->state == E_DONE ? HEATSHRINK_FINISH_DONE : HEATSHRINK_FINISH_MORE;
}

// All zeros is a working start: state 0 is D_TAG_BIT, and a bit_mask of 0 makes the first get_bits
// load a byte.
void heatshrink_decoder_reset(heatshrink_decoder* d) {
    if (d == nullptr) return;
    std::memset(d, 0, sizeof *d);
}

heatshrink_sink_result heatshrink_decoder_sink(heatshrink_decoder* d, const uint8_t* in, size_t size, size_t* taken) {
    if (d == nullptr || in == nullptr || taken == nullptr) return HEATSHRINK_SINK_ERROR_NULL;
    // Space already read is not reused piecemeal: with 32 bytes held and 10 of them read, there is
    // no room until get_bits has read the rest.
    const size_t room = HEATSHRINK_DECODER_INPUT_SIZE - d->input_size;
    if (room == 0) {
        *taken = 0;
        return HEATSHRINK_SINK_FULL;
    }
    const size_t n = size < room ? size : room;
    std::memcpy(d->input + d->input_size, in, n);
    d->input_size = uint16_t(d->input_size + n);
    *taken = n;
    return HEATSHRINK_SINK_OK;
}

heatshrink_poll_result heatshrink_decoder_poll(heatshrink_decoder* d, uint8_t* out_buf, size_t size, size_t* written) {
    if (d == nullptr || out_buf == nullptr || written == nullptr) return HEATSHRINK_POLL_ERROR_NULL;
    *written = 0;
    Output out{out_buf, size, written};
    for (;;) {
        const uint8_t in_state = d->state;
        switch (in_state) {
            case D_TAG_BIT: d->state = d_tag_bit(d); break;
            case D_YIELD_LITERAL: d->state = d_yield_literal(d, out); break;
            case D_DISTANCE_LSB: d->state = d_distance(d); break;
            case D_LENGTH_LSB: d->state = d_length(d); break;
            case D_YIELD_BACKREF: d->state = d_yield_backref(d, out); break;
            default: return HEATSHRINK_POLL_ERROR_MISUSE;
        }
        // An unchanged state means the step lacks input or room. A full output reports MORE even
        // if the input has run out too; a further poll with room then returns EMPTY.
        if (d->state == in_state) return *written == size ? HEATSHRINK_POLL_MORE : HEATSHRINK_POLL_EMPTY;
    }
}

heatshrink_finish_result heatshrink_decoder_finish(heatshrink_decoder* d) {
    if (d == nullptr) return HEATSHRINK_FINISH_ERROR_NULL;
    if (d->state == D_YIELD_BACKREF) return HEATSHRINK_FINISH_MORE;
    // Bits left in current_byte do not count as pending, since padding may leave up to 7 of them.
    return d->input_size == 0 ? HEATSHRINK_FINISH_DONE : HEATSHRINK_FINISH_MORE;
}

// Literals are the worst case at 9 bits a byte, so 256 bytes need at most 288. If `out` fills
// first, the rest is dropped and the return is `out_size`, just as for an exact fit.
size_t heatshrink_encode(heatshrink_encoder* e, const uint8_t* in, size_t size, uint8_t* out, size_t out_size) {
    heatshrink_encoder_reset(e);
    size_t sunk = 0, produced = 0;
    // Each pass either takes input or ends; the bound only guards against misuse.
    for (size_t pass = 0; pass <= size + 2 && produced < out_size; ++pass) {
        if (sunk < size) {
            size_t taken = 0;
            heatshrink_encoder_sink(e, in + sunk, size - sunk, &taken);
            sunk += taken;
        }
        // Finish has to precede the poll: a last chunk of under 256 bytes would otherwise stay in
        // E_NOT_FULL and give no output.
        if (sunk == size) heatshrink_encoder_finish(e);
        heatshrink_poll_result r;
        do {
            size_t written = 0;
            r = heatshrink_encoder_poll(e, out + produced, out_size - produced, &written);
            produced += written;
        } while (r == HEATSHRINK_POLL_MORE && produced < out_size);
        if (sunk == size) {
            heatshrink_encoder_finish(e);
            break;
        }
    }
    return produced;
}

size_t heatshrink_decode(heatshrink_decoder* d, const uint8_t* in, size_t size, uint8_t* out, size_t out_size) {
    heatshrink_decoder_reset(d);
    size_t sunk = 0, produced = 0;
    while (produced < out_size) {
        size_t taken = 0;
        if (sunk < size) {
            heatshrink_decoder_sink(d, in + sunk, size - sunk, &taken);
            sunk += taken;
        }
        if (sunk == size) heatshrink_decoder_finish(d);
        const size_t before = produced;
        heatshrink_poll_result r;
        do {
            size_t written = 0;
            r = heatshrink_decoder_poll(d, out + produced, out_size - produced, &written);
            produced += written;
        } while (r == HEATSHRINK_POLL_MORE && produced < out_size);
        // With all input in, the poll above has decoded what it could, and a token cut off by the
        // end of `in` adds nothing. The second test stops a pass that neither took input nor wrote
        // output from repeating forever.
        if (sunk == size || (taken == 0 && produced == before)) break;
    }
    return produced;
}
