// LZSS compression of stored patch records in the heatshrink stream format with a window of
// 256 bytes and a lookahead of 16 bytes. Encoder and decoder are fixed-size records driven
// through sink / poll / finish; neither allocates.
//
// Stream: bits most significant first; a literal is a 1 bit and the byte; a back-reference
// is a 0 bit, 8 bits of distance - 1 and 4 bits of length - 1; the last byte is padded with
// 0 bits. There is no header and no end marker: containers carry the stream length.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr unsigned HEATSHRINK_WINDOW_SIZE = 256;
inline constexpr unsigned HEATSHRINK_LOOKAHEAD_SIZE = 16;
inline constexpr unsigned HEATSHRINK_DECODER_INPUT_SIZE = 32;

enum heatshrink_sink_result : int {
    HEATSHRINK_SINK_OK = 0,
    HEATSHRINK_SINK_FULL = 1,  // decoder input buffer full, nothing taken
    HEATSHRINK_SINK_ERROR_NULL = -1,
    HEATSHRINK_SINK_ERROR_MISUSE = -2,
};
enum heatshrink_poll_result : int {
    HEATSHRINK_POLL_EMPTY = 0,  // no more output for now
    HEATSHRINK_POLL_MORE = 1,   // the output buffer is full and more output is pending
    HEATSHRINK_POLL_ERROR_NULL = -1,
    HEATSHRINK_POLL_ERROR_MISUSE = -2,
};
enum heatshrink_finish_result : int {
    HEATSHRINK_FINISH_DONE = 0,
    HEATSHRINK_FINISH_MORE = 1,
    HEATSHRINK_FINISH_ERROR_NULL = -1,
};

struct heatshrink_encoder {
    uint16_t input_size;     // bytes of new input held, 0..256
    uint16_t scan_index;     // next byte to encode within the new input
    uint16_t match_length;
    uint16_t match_distance;
    uint16_t outgoing_bits;  // bits of a back-reference field not yet written
    uint8_t outgoing_bits_count;
    uint8_t flags;           // bit 0: finishing
    uint8_t state;
    uint8_t current_byte;
    uint8_t bit_mask;        // next bit to set in current_byte; 0x80 when it is empty
    int16_t index[2 * HEATSHRINK_WINDOW_SIZE];  // previous position of the same byte, or -1
    uint8_t buffer[2 * HEATSHRINK_WINDOW_SIZE]; // window, then new input
};

struct heatshrink_decoder {
    uint16_t input_size;
    uint16_t input_index;
    uint16_t output_count;   // bytes of a back-reference still to copy
    uint16_t output_distance;
    uint16_t head_index;     // write position in the window
    uint8_t state;
    uint8_t current_byte;
    uint8_t bit_mask;
    uint8_t input[HEATSHRINK_DECODER_INPUT_SIZE];
    uint8_t window[HEATSHRINK_WINDOW_SIZE];
};

void heatshrink_encoder_reset(heatshrink_encoder* e);
heatshrink_sink_result heatshrink_encoder_sink(heatshrink_encoder* e, const uint8_t* in, size_t size, size_t* taken);
heatshrink_poll_result heatshrink_encoder_poll(heatshrink_encoder* e, uint8_t* out, size_t size, size_t* written);
heatshrink_finish_result heatshrink_encoder_finish(heatshrink_encoder* e);

void heatshrink_decoder_reset(heatshrink_decoder* d);
heatshrink_sink_result heatshrink_decoder_sink(heatshrink_decoder* d, const uint8_t* in, size_t size, size_t* taken);
heatshrink_poll_result heatshrink_decoder_poll(heatshrink_decoder* d, uint8_t* out, size_t size, size_t* written);
heatshrink_finish_result heatshrink_decoder_finish(heatshrink_decoder* d);

// The driving loops every container uses: sink what the sink takes, finish once all input
// is in, poll into the rest of the output. They return the number of bytes written, at most
// `out_size`; the decoder stops when the output is full. `e` and `d` are reset first.
size_t heatshrink_encode(heatshrink_encoder* e, const uint8_t* in, size_t size, uint8_t* out, size_t out_size);
size_t heatshrink_decode(heatshrink_decoder* d, const uint8_t* in, size_t size, uint8_t* out, size_t out_size);
