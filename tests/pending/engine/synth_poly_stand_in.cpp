// Temporary stand-in, used only until the engine branch that provides synth_poly is merged.
#include "engine/synth_poly.h"

#include <cstring>

// Scans MIDI for program changes, and answers each render call with zeroed outputs and a record of
// its arguments. The reset and sound-off calls only count themselves; the running status survives
// them.
synth_poly::synth_poly(synth_mapping_t& mapping) : mapping_(mapping) {}

void synth_poly::process_midi(const unsigned char* bytes, unsigned long long length, unsigned int) {
    for (unsigned long long i = 0; i < length; ++i) {
        const unsigned char b = bytes[i];
        // Real-time bytes may fall inside another message, so they must not replace its running
        // status.
        if (b >= 0xF8) continue;
        if (b & 0x80) {
            running_status_ = b;
            continue;
        }
        // C5 07 09 reports 7, then 9, without the channel; data after F0 fails the test.
        if ((running_status_ & 0xF0) == 0xC0 && on_program_change) on_program_change(b);
    }
}

void synth_poly::process(const unsigned char* patch, unsigned int time, double time_precise,
                         const double* song_position, const float*, const float*, float* out_left,
                         float* out_right) {
    std::memset(out_left, 0, SYNTH_BLOCK_SIZE * sizeof(float));
    std::memset(out_right, 0, SYNTH_BLOCK_SIZE * sizeof(float));
    ++blocks;
    last_patch = patch;
    last_time = time;
    last_time_precise = time_precise;
    last_had_song_position = song_position != nullptr;
    last_song_position = song_position != nullptr ? *song_position : 0.0;
    snapshot_.block_time = time;
}

void synth_poly::all_sound_off() { ++sound_offs; }
void synth_poly::needs_reset() { ++soft_resets; }
void synth_poly::reset() { ++hard_resets; }
