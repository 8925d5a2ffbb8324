// MIDI message pieces shared by the engine's input decoding and the tuning readers: message
// lengths, the registered-parameter parser, per-channel controller state, and the MIDI
// Tuning Standard entries.
#pragma once

#include "patch/zorna_state.h"

#include <cstdint>

// One channel or system message: status and up to two data bytes (0 beyond the message).
struct midi_msg_t {
    unsigned char status;
    unsigned char data1;
    unsigned char data2;
};

// Length of a message by its status byte: 80..BF and E0..EF 3, C0..DF 2, F0 0 (open length),
// F1 2, F2 3, F3 2, F4..F6 1, F7 0, F8..FF and data bytes 1.
unsigned char midi_msg_size(unsigned char status);

// Registered parameter numbers: controllers 101 and 100 select the parameter, controller 6
// (data entry) sets its value.
struct midi_rpn_parser_generic {
    unsigned char parameter_msb = 255;
    unsigned char parameter_lsb = 255;
    unsigned char value = 255;

    // True when the controller completes a value for a selected, non-null parameter.
    bool process(unsigned char controller, unsigned char value);
    // The selected parameter as MSB << 8 | LSB.
    uint16_t parameter() const { return uint16_t(parameter_msb << 8 | parameter_lsb); }
};

// The last controller values of one MIDI channel, which a new note on it starts with.
struct synth_channel_state_t {
    float expression;  // 0..1
    float bend;        // -1..1
    float controls[4]; // 0..1
};

// MIDI Tuning Standard: a note entry is three 7-bit bytes, semitone, fraction high and
// fraction low (the fraction in 1/16384 semitone); semitone 127 with fraction 0x3FFF leaves
// the note as it is.
inline constexpr unsigned MIDI_TUNING_DUMP_BYTES = 384;
// Applies the 128 entries (384 bytes) of a bulk tuning dump to `table`.
void midi_tuning_apply_dump(tuning_table_t& table, const unsigned char* data);
// Applies single-note tuning changes: `bytes` starts at the change count (not used), then
// 4-byte entries (key, semitone, fraction high, fraction low) follow. Reads only the
// complete entries within `length` bytes; a length of 0 or 1 reads nothing.
void midi_tuning_apply_note_changes(tuning_table_t& table, const unsigned char* bytes, unsigned long long length);
