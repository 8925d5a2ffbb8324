// How the editor describes a tuning before it becomes a table: a reference pitch and one of
// five kinds of description (twelve-tone from the reference, cents per pitch class, an
// explicit table, a scale, equal divisions of the octave). A definition is built when the user
// picks or imports a tuning, turned into the 128-note `tuning_table_t` that is written into a
// tuning slot, and dropped; it is never stored.
//
// Pure computation on plain values in single precision: no allocation, no state, no failure.
// Every float-to-integer step clamps first, and NaN goes to the lower bound.
#pragma once

#include "patch/zorna_state.h"

#include <cstdint>

// The pitch that anchors a tuning: the MIDI note that sounds at `frequency_mhz` millihertz.
struct tuning_reference_t {
    uint32_t frequency_mhz;  // 440000 is 440 Hz
    uint8_t note;            // 0..127; larger values are taken as 127
};

// The MIDI note on which degree 0 of a scale lies.
using tuning_scale_base_t = uint8_t;

// One step of a scale: a ratio numerator/denominator when `is_ratio` is exactly 1, otherwise a
// pitch in 1/16384 semitone.
struct tuning_scale_step_t {
    union {
        struct {
            uint16_t numerator;
            uint16_t denominator;
        };
        int32_t pitch;
    };
    uint8_t is_ratio;

    static constexpr tuning_scale_step_t ratio(uint16_t n, uint16_t d) {
        tuning_scale_step_t s{};
        s.numerator = n;
        s.denominator = d;
        s.is_ratio = 1;
        return s;
    }
    static constexpr tuning_scale_step_t pitch_units(int32_t p) {
        tuning_scale_step_t s{};
        s.pitch = p;
        s.is_ratio = 0;
        return s;
    }

    // The step's pitch above degree 0 in semitones: 12 log2(n/d) for a ratio (0 when either
    // is 0), pitch / 16384 otherwise.
    float semitones() const;
};

inline constexpr unsigned TUNING_SCALE_MAX_STEPS = 47;

// A scale in the manner of a scale file: step i is degree i+1 above degree 0, and the last
// used step is the period.
struct tuning_scale_t {
    tuning_scale_step_t steps[TUNING_SCALE_MAX_STEPS];
    uint8_t count;  // steps used, 0..47; larger values are taken as 47

    // The scale laid over the 128 notes so that the reference note sounds at the reference
    // frequency and degree 0 falls on `base` and every `count`-th note from it.
    tuning_table_t tuning_table(tuning_reference_t reference, tuning_scale_base_t base) const;
};

enum tuning_kind : uint8_t {
    TUNING_KIND_NONE = 0,
    TUNING_KIND_REFERENCE = 1,  // twelve-tone equal temperament from the reference
    TUNING_KIND_CENTS = 2,      // twelve-tone with a cents offset per pitch class
    TUNING_KIND_TABLE = 3,      // an explicit table
    TUNING_KIND_SCALE = 4,      // a scale
    TUNING_KIND_EDO = 5,        // N equal divisions of the octave
};

struct tuning_definition_t {
    union payload_t {
        int8_t cents[12];  // kind 2, index 0 is C (the pitch class of note 0)
        tuning_table_t table;   // kind 3
        tuning_scale_t scale;   // kind 4
        uint32_t divisions;     // kind 5
    } payload;
    tuning_reference_t reference;
    tuning_scale_base_t base;  // read by kind 4 only
    uint8_t kind;              // a tuning_kind; other values give the identity table

    // The definition's table; never fails.
    tuning_table_t tuning_table() const;
};
static_assert(sizeof(tuning_definition_t::payload_t) == sizeof(tuning_table_t));

// The table that the 384 frequency-data bytes of a MIDI Tuning Standard bulk dump describe
// (128 entries of semitone, fraction high 7 bits, fraction low 7 bits; only the low 7 bits of
// each byte count). A no-change entry 7F 7F 7F leaves the note at its identity entry.
tuning_table_t tuning_table_from_mts_dump_data(const unsigned char* data);

// A definition with the reference 440 Hz at note 69 and base 60, as every built-in choice and
// import uses; its payload is zero.
tuning_definition_t tuning_definition_make(uint8_t kind);

// Stores pitch p (semitones on the MIDI note scale) as note n's entry: clamped to
// lowest..127 (NaN to `lowest`), semitone truncated, fraction (p - semitone) x 16384 truncated.
void tuning_table_store_pitch(tuning_table_t& table, unsigned note, float pitch, float lowest = 0.0f);
