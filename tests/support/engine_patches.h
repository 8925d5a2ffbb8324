// Patches for the engine's end-to-end tests and benchmarks, built through the edit
// transactions as the editor would build them.
#pragma once

#include "patch/generated/metapatch_types.h"
#include "patch/patch.h"
#include "patch/patch_bank.h"
#include "patch/patch_operations.h"
#include "patch/patch_transaction.h"

#include <cstring>
#include <vector>

namespace engine_patches {

inline void set(patch_t& p, unsigned char section, unsigned char slot, unsigned char param, unsigned char value) {
    const patch_transaction_t t = patch_transaction_set({section, slot, param}, value);
    patch_update_t u;
    patch_update_clear(u);
    patch_transaction_process(p.sections, &t, 1, u);
}

// General module slots and some of their parameters.
enum : unsigned char {
    GENERAL_PATCH = 0,
    GENERAL_VELOCITY_ENVELOPE = 1,
    GENERAL_MIX_MAIN = 2,
    GENERAL_MIX_AUX = 3,
    GENERAL_REVERB = 4,
    MIX_OSC1 = 0,
    MIX_INPUT_LEVEL = 3,
    MIX_LEVEL = 4,
    MIX_REVERB = 5,
    MIX_INPUT_SOURCE = 7,
    REVERB_BYPASS = 0,
    REVERB_SEND = 1,
    VELENV_RELEASE_MAX = 3,
    VELENV_RELEASE_MIN = 7,
};

// The default patch with the built-in reverb bypassed, so that a voice falls silent as soon
// as its note ends.
inline patch_t dry_default() {
    patch_t p = patch_default();
    set(p, PATCH_SECTION_GENERAL, GENERAL_REVERB, REVERB_BYPASS, 1);
    return p;
}

// The heaviest patch the built modules make: three virtual-analog oscillators, the reverb
// effect in every effect slot (on both buses), both buses mixed and sent to the built-in
// reverb, sixteen modulators (LFOs, envelopes and audio followers) and all 32 mappings,
// most of them smoothed.
inline patch_t heavy() {
    patch_t p = patch_default();
    for (unsigned char i = 0; i < PATCH_OSC_SLOTS; ++i) {
        set(p, PATCH_SECTION_OSC, i, 0, METAPATCH_OSC_VA);
        set(p, PATCH_SECTION_OSC, i, 3, (unsigned char)(60 + 4 * i));   // fine: slightly apart
        set(p, PATCH_SECTION_OSC, i, 4, (unsigned char)(50 + 30 * i));  // waveform
    }
    for (unsigned char i = 0; i < PATCH_FX_SLOTS; ++i) {
        set(p, PATCH_SECTION_FX, i, 0, METAPATCH_FX_REVERB);
        set(p, PATCH_SECTION_FX, i, 1, (unsigned char)(i & 1));  // Main, Aux, Main, ...
        set(p, PATCH_SECTION_FX, i, 3, 40);                      // dry/wet
    }
    set(p, PATCH_SECTION_GENERAL, GENERAL_MIX_MAIN, MIX_LEVEL, 100);
    set(p, PATCH_SECTION_GENERAL, GENERAL_MIX_AUX, MIX_LEVEL, 100);
    set(p, PATCH_SECTION_GENERAL, GENERAL_MIX_AUX, MIX_REVERB, 100);
    set(p, PATCH_SECTION_GENERAL, GENERAL_REVERB, REVERB_SEND, 60);
    for (unsigned char i = 0; i < PATCH_MOD_SLOTS; ++i) {
        const unsigned char type = i < 8 ? METAPATCH_MOD_LFO : (i < 12 ? METAPATCH_MOD_ENV : METAPATCH_MOD_ENVELOPE_FOLLOWER);
        set(p, PATCH_SECTION_MOD, i, 0, type);
        if (type == METAPATCH_MOD_LFO) set(p, PATCH_SECTION_MOD, i, 1, (unsigned char)(30 + 8 * i));  // rate
        if (type == METAPATCH_MOD_ENVELOPE_FOLLOWER) set(p, PATCH_SECTION_MOD, i, 1, (unsigned char)(1 + i % 4));
    }
    // Every mapping slot: modulator outputs to oscillator, effect and mixer parameters.
    const metapatch_param_coords_t destinations[] = {
        {PATCH_SECTION_OSC, 0, 4}, {PATCH_SECTION_OSC, 1, 4}, {PATCH_SECTION_OSC, 2, 4},
        {PATCH_SECTION_OSC, 0, 3}, {PATCH_SECTION_OSC, 1, 3}, {PATCH_SECTION_OSC, 2, 3},
        {PATCH_SECTION_GENERAL, GENERAL_MIX_MAIN, 6}, {PATCH_SECTION_GENERAL, GENERAL_MIX_AUX, 6},
        {PATCH_SECTION_GENERAL, GENERAL_REVERB, 3},
    };
    unsigned k = 0;
    for (const metapatch_param_coords_t& d : destinations)
        metapatch_add_mapping(p.sections, (unsigned char)(12 + k++ % 16), &d, 90, 0, 64);
    for (unsigned char fx = 0; fx < PATCH_FX_SLOTS && k < 40; ++fx) {
        for (unsigned char param = 2; param <= 6; ++param) {
            const metapatch_param_coords_t d{PATCH_SECTION_FX, fx, param};
            metapatch_add_mapping(p.sections, (unsigned char)(12 + k++ % 16), &d, 70, (unsigned char)(12 + k % 16), 80);
        }
    }
    // Smoothing on most mappings.
    for (unsigned char m = 0; m < PATCH_MAPPINGS_SLOTS; ++m)
        if (m % 4 != 0) set(p, PATCH_SECTION_MAPPINGS, m, 7, (unsigned char)(20 + m));
    return p;
}

// The rhythm, logic and listening modulators, in two halves of sixteen slots (half 0 and
// half 1), stepped by the clock, listening to the buses and the audio input, and mapped to
// the oscillators' levels and waveforms.
inline patch_t rhythm(unsigned half) {
    static constexpr unsigned char types[2][16] = {
        {METAPATCH_MOD_STEPSEQUENCER, METAPATCH_MOD_EUCLIDEAN_SEQUENCER, METAPATCH_MOD_HEXADECIMAL_SEQUENCER,
         METAPATCH_MOD_ENVELOPE_FOLLOWER, METAPATCH_MOD_TIMBRE_FOLLOWER, METAPATCH_MOD_DRUM_TRIGGER,
         METAPATCH_MOD_BOUNCING_BALL, METAPATCH_MOD_BOUNCING_BALLS, METAPATCH_MOD_SPRING_DAMPER,
         METAPATCH_MOD_LOGISTIC_MAP, METAPATCH_MOD_TENT_MAP, METAPATCH_MOD_CIRCLE_MAP, METAPATCH_MOD_CHAOTIC_MAP,
         METAPATCH_MOD_CELLULAR_AUTOMATON, METAPATCH_MOD_GATE_COMBINATOR, METAPATCH_MOD_TRIGGER_COMBINATOR},
        {METAPATCH_MOD_GATE2TRIG, METAPATCH_MOD_GATE_DELAY, METAPATCH_MOD_TRIGGER_DELAY, METAPATCH_MOD_IMPULSE,
         METAPATCH_MOD_COUNT, METAPATCH_MOD_DELAY, METAPATCH_MOD_LATCH, METAPATCH_MOD_MIN, METAPATCH_MOD_MAX,
         METAPATCH_MOD_COMPARE, METAPATCH_MOD_ENVELOPE_FOLLOWER, METAPATCH_MOD_TIMBRE_FOLLOWER,
         METAPATCH_MOD_DRUM_TRIGGER, METAPATCH_MOD_DELAY, METAPATCH_MOD_GATE_DELAY, METAPATCH_MOD_TRIGGER_DELAY},
    };
    patch_t p = patch_default();
    set(p, PATCH_SECTION_OSC, 1, 0, METAPATCH_OSC_SAWTOOTH);
    for (unsigned char i = 0; i < PATCH_MOD_SLOTS; ++i) {
        const unsigned char type = types[half & 1][i];
        set(p, PATCH_SECTION_MOD, i, 0, type);
        switch (type) {
            case METAPATCH_MOD_ENVELOPE_FOLLOWER:
            case METAPATCH_MOD_TIMBRE_FOLLOWER:
            case METAPATCH_MOD_DRUM_TRIGGER:
                set(p, PATCH_SECTION_MOD, i, 1, (unsigned char)(1 + i % 4));  // input and buses
                break;
            case METAPATCH_MOD_GATE_DELAY:
            case METAPATCH_MOD_TRIGGER_DELAY:
                set(p, PATCH_SECTION_MOD, i, 1, (unsigned char)(1 + i % 4));  // a channel
                set(p, PATCH_SECTION_MOD, i, 2, (unsigned char)(10 * i));
                break;
            case METAPATCH_MOD_DELAY:
            case METAPATCH_MOD_LATCH:
            case METAPATCH_MOD_MIN:
            case METAPATCH_MOD_MAX:
            case METAPATCH_MOD_COMPARE:
            case METAPATCH_MOD_IMPULSE:
                set(p, PATCH_SECTION_MOD, i, 1, 46);  // "Random"
                break;
            default:
                break;
        }
    }
    const metapatch_param_coords_t destinations[] = {
        {PATCH_SECTION_OSC, 0, 4}, {PATCH_SECTION_OSC, 1, 4}, {PATCH_SECTION_OSC, 0, 3}, {PATCH_SECTION_OSC, 1, 3},
    };
    unsigned char k = 0;
    for (const metapatch_param_coords_t& d : destinations) metapatch_add_mapping(p.sections, (unsigned char)(12 + 3 * k++), &d, 90, 0, 64);
    return p;
}

// The factory patch of that name (the default patch when there is none).
inline patch_t factory_patch(const char* name) {
    std::vector<patch_t> bank(PATCH_BANK_SIZE);
    factory_bank_copy(bank.data());
    for (const patch_t& p : bank)
        if (std::strcmp(p.name, name) == 0) return p;
    return patch_default();
}

}  // namespace engine_patches
