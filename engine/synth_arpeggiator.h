// The arpeggiator of a voice: turns the keys held on the voice (or its latched keys) into a
// sequence of single notes in time with the clock, in fifteen patterns.
#pragma once

#include "engine/synth_input.h"

#include <cstdint>

// The Arpeggiator module's `mode` values; 15 (and any larger value) has no pattern.
enum dsp_arpeggiator_mode_t : unsigned char {
    DSP_ARPEGGIATOR_UP = 0,
    DSP_ARPEGGIATOR_DOWN = 1,
    DSP_ARPEGGIATOR_UP_DOWN = 2,
    DSP_ARPEGGIATOR_DOWN_UP = 3,
    DSP_ARPEGGIATOR_UP_AND_DOWN = 4,
    DSP_ARPEGGIATOR_DOWN_AND_UP = 5,
    DSP_ARPEGGIATOR_CONVERGE = 6,
    DSP_ARPEGGIATOR_DIVERGE = 7,
    DSP_ARPEGGIATOR_CONVERGE_DIVERGE = 8,
    DSP_ARPEGGIATOR_THUMB_UP = 9,
    DSP_ARPEGGIATOR_THUMB_UP_DOWN = 10,
    DSP_ARPEGGIATOR_PINKY_UP = 11,
    DSP_ARPEGGIATOR_PINKY_UP_DOWN = 12,
    DSP_ARPEGGIATOR_ORDER = 13,
    DSP_ARPEGGIATOR_RANDOM = 14,
    DSP_ARPEGGIATOR_NO_PATTERN = 15,
};

struct dsp_arpeggiator {
    uint64_t repeat;          // current repetition of the pattern
    uint64_t step;            // current step within the pattern
    uint32_t last_step_time;  // clock time (ticks) of the last step
    uint8_t note;             // note of the current step
    uint8_t velocity;         // velocity of the current step
    uint8_t has_notes;        // the note list was not empty at the last call
    uint8_t swing_phase;      // toggles at every step
    uint8_t running;
    uint8_t gate;             // the current note sounds

    // Back to the idle state of a new voice.
    void reset();
    // Advances the arpeggio to `time` (clock ticks); true when a step was taken in this call.
    // Afterwards `note`, `velocity`, `gate` and `has_notes` are the outputs. At most the
    // first 32 entries of the lists are read.
    bool process(const unsigned char* notes, const unsigned char* velocities, unsigned long long count,
                 unsigned int time, dsp_arpeggiator_mode_t mode, unsigned int period, unsigned int gate_time,
                 unsigned long long repeats, signed char distance, int offset, float swing);
};

// Position in the note list of the note to play at step k (0 <= k < the pattern length) of
// the pattern of `mode` over n notes, `sorted` holding the positions ordered by note, lowest
// first; `random` is used by the random mode. 0 for fewer than two notes, and for a step
// outside the pattern.
unsigned long long dsp_arpeggiator_pattern_get(dsp_arpeggiator_mode_t mode, unsigned long long n, unsigned long long k,
                                               const unsigned long long* sorted, unsigned int random);

// The rate that steps only on the voice's "Arpeggiator step" trigger ("Trigger").
inline constexpr unsigned char DSP_ARPEGGIATOR_RATE_TRIGGER = 14;
// Step period in MIDI clock ticks of a `rate` value ("4/1" 384 .. "1/32T" 2); 0 for the
// trigger rate and for any value beyond the table.
unsigned int dsp_arpeggiator_period(unsigned char rate);

// Patch byte offset of the Arpeggiator module (general slot 5) and of its `enabled` byte.
inline constexpr unsigned SYNTH_ARPEGGIATOR_OFFSET = 80;
inline constexpr unsigned SYNTH_ARPEGGIATOR_ENABLED_OFFSET = 87;
inline constexpr unsigned char SYNTH_ARPEGGIATOR_LATCH = 2;

// One block's settings of the Arpeggiator module. `mode`, `rate`, `repeats` and `enabled` are
// read raw; `gate`, `swing`, `distance` and `offset` are parameter values 0..127 with their
// modulation applied (the voice resolves mapped bytes).
struct synth_arpeggiator_settings_t {
    unsigned char mode;
    unsigned char rate;
    unsigned char repeats;
    unsigned char enabled;
    float gate;
    float swing;
    float distance;
    float offset;
};

// The settings as the patch stores them, without modulation; `patch` points at the section
// bytes. A byte outside 0..127 reads as 127 for the four parameter values.
synth_arpeggiator_settings_t synth_arpeggiator_settings_from_patch(const unsigned char* patch);

// One block of a voice's arpeggiator: plays the latched list when the module latches, else
// the held keys, at clock position `ticks` (since the voice's sync origin). At the trigger
// rate it steps only when `step_triggered` (a modulator raised the voice's "Arpeggiator
// step" trigger in the previous block). True when the voice is to raise its "Arpeggiator
// step" trigger (a step at a clocked rate).
bool synth_arpeggiator_block(dsp_arpeggiator& arpeggiator, const synth_arpeggiator_settings_t& settings,
                             const synth_input_t& input, unsigned int ticks, bool step_triggered);
