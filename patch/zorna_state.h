// The whole persistent state of the synthesizer and the records it is made of: tuning
// tables, tuning slots and the MIDI input mapping.
#pragma once

#include "patch/patch.h"

#include <cstddef>
#include <cstdint>

// MIDI note -> pitch: the semitone each note sounds at, and a fraction in 1/16384 semitone.
// The identity table maps note n to semitone n with fraction 0.
struct tuning_table_t {
    uint8_t semitones[128];
    uint16_t fractions[128];
};
static_assert(sizeof(tuning_table_t) == 384);

// One stored tuning: its table and a name of at most 15 characters, NUL-terminated.
inline constexpr size_t ZORNA_TUNING_NAME_SIZE = 16;
struct ZornaTuning_t {
    tuning_table_t table;
    char name[ZORNA_TUNING_NAME_SIZE];
};
static_assert(sizeof(ZornaTuning_t) == 400);

// Controller numbers in the mapping: 0..127 a MIDI controller, 128 channel pressure, 129 none.
inline constexpr unsigned char SYNTH_MAPPING_CC_PRESSURE = 128;
inline constexpr unsigned char SYNTH_MAPPING_CC_NONE = 129;
// Channel 16 receives every channel.
inline constexpr unsigned char SYNTH_MAPPING_CHANNEL_ALL = 16;

// The MIDI input mapping.
struct synth_mapping_t {
    unsigned char exprCC[3];     // controllers that set the expression
    unsigned char ctrlCC[4][2];  // two controllers for each of controls A..D
    unsigned char volumeCC;      // sets the master level
    unsigned char holdPedalCC;
    unsigned char bendRange;     // semitones of full pitch bend
    unsigned char channel;       // 0..15, or 16 for every channel
    unsigned char mpeBendRange;  // semitones of full per-note bend in MPE
    int32_t mpePressure;         // 0 nowhere, 1 expression, 2..5 control A..D
    int32_t mpeSlide;            // same, for controller 74
};
static_assert(sizeof(synth_mapping_t) == 24);

inline constexpr size_t ZORNA_TUNING_SLOTS = 8;
inline constexpr size_t ZORNA_BANK_SIZE = 200;

// The persistent state.
struct ZornaState_t {
    ZornaTuning_t tunings[ZORNA_TUNING_SLOTS];
    patch_t bank[ZORNA_BANK_SIZE];
    patch_t currentPatch;
    synth_mapping_t mapping;
    uint64_t bankIndex;           // 0..199
    uint64_t globalTuningIndex;   // 0..7
    uint16_t internalClockTempo;  // 5..500 BPM
    bool polyphonic;
    bool mpe;
    unsigned char polyphony;  // 1..16
    bool forceInternalClock;
    unsigned char masterVolume;  // 0..255
    double internalClock;
    bool inAdvancedView;
    bool simpleMatrixIsAlternate;
    bool mtsESPClient;
};

// The identity tuning table and the default MIDI mapping.
tuning_table_t tuning_table_identity();
synth_mapping_t synth_mapping_default();
