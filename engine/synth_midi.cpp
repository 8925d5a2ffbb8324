/*
 * Finds message lengths from the status byte, follows registered parameter selection through
 * controller messages, and writes tuning entries into a table. Both tuning functions go through
 * apply_entry, which masks the note to 0..127 and the values to their 7 and 14 bits.
 */
#include "engine/synth_midi.h"

unsigned char midi_msg_size(unsigned char status) {
    if (status < 0x80) return 1;
    if (status < 0xC0) return 3;
    if (status < 0xE0) return 2;
    if (status < 0xF0) return 3;
    switch (status) {
    case 0xF0: return 0;
    case 0xF1: return 2;
    case 0xF2: return 3;
    case 0xF3: return 2;
    case 0xF7: return 0;
    default: return 1;  // F4..F6 and the real-time bytes
    }
}

bool midi_rpn_parser_generic::process(unsigned char controller, unsigned char v) {
    switch (controller) {
    case 101:
        parameter_msb = v;
        // 255 means no value yet, so the previous parameter's value is not taken for the new
        // one's.
        value = 255;
        return false;
    case 100:
        parameter_lsb = v;
        value = 255;
        return false;
    case 6:
        // Both halves start at 255, which blocks data entry until each has been selected; 127 with
        // 127 is the null parameter.
        if (parameter_msb < 128 && parameter_lsb < 128 && !(parameter_msb == 127 && parameter_lsb == 127)) {
            value = v;
            return true;
        }
        return false;
    default:
        return false;
    }
}

namespace {

void apply_entry(tuning_table_t& table, unsigned note, unsigned char xx, unsigned char yy, unsigned char zz) {
    const bool keep = xx == 127 && (((unsigned(yy) << 7) | zz) & 0x3FFFu) == 0x3FFFu;
    if (keep) return;
    table.semitones[note & 0x7F] = uint8_t(xx & 0x7F);
    // High byte 64 and low byte 0 give 8192, half a semitone.
    table.fractions[note & 0x7F] = uint16_t(((unsigned(yy) << 7) & 0x3FFFu) | (zz & 0x7Fu));
}

}  // namespace

void midi_tuning_apply_dump(tuning_table_t& table, const unsigned char* data) {
    for (unsigned n = 0; n < 128; ++n) apply_entry(table, n, data[3 * n], data[3 * n + 1], data[3 * n + 2]);
}

void midi_tuning_apply_note_changes(tuning_table_t& table, const unsigned char* bytes, unsigned long long length) {
    if (length < 1) return;
    // bytes[0] is the change count; the entries that are really there are applied.
    const unsigned char* entry = bytes + 1;
    // A length of 10 leaves 9 bytes: two entries are applied and the last byte is ignored.
    for (unsigned long long left = length - 1; left >= 4; left -= 4, entry += 4)
        apply_entry(table, entry[0], entry[1], entry[2], entry[3]);
}
