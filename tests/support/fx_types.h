// The effect types whose class is built: the factory tests check that exactly these build a
// module, the factory-bank test holds every patch's effect slots to them, and the
// allocation test runs them.
#pragma once

#include "patch/generated/metapatch_types.h"

inline constexpr unsigned char kBuiltFxTypes[] = {
    METAPATCH_FX_REVERB,
    // Filters.
    METAPATCH_FX_FILTER_SVF, METAPATCH_FX_FILTER_LADDER,
    // Level: VCA, overdrive, cross-fader.
    METAPATCH_FX_VCA, METAPATCH_FX_DRIVE, METAPATCH_FX_CROSSFADER,
    // Tone: simple EQ, amplifier, bitcrusher.
    METAPATCH_FX_SIMPLE_EQ, METAPATCH_FX_SATURATING_AMPLIFIER, METAPATCH_FX_BITCRUSHER,
    // Dynamics.
    METAPATCH_FX_COMPRESSOR, METAPATCH_FX_NOISE_GATE, METAPATCH_FX_BOOSTER,
    // Delays.
    METAPATCH_FX_DELAY, METAPATCH_FX_DELAY_SYNC, METAPATCH_FX_PINGPONG_DELAY, METAPATCH_FX_PINGPONG_DELAY_SYNC,
    // Modulation effects: chorus, phaser, pitch shifter, tremolo.
    METAPATCH_FX_CHORUS, METAPATCH_FX_PHASER, METAPATCH_FX_PITCH_SHIFTER, METAPATCH_FX_TREMOLO,
    // Rotary speakers.
    METAPATCH_FX_ROTARY_SPEAKER, METAPATCH_FX_ROTARY_SPEAKER_STEREO,
    // Resonators and resonant filters.
    METAPATCH_FX_MODAL_RESONATOR, METAPATCH_FX_STRING_RESONATOR, METAPATCH_FX_COMB_FILTER, METAPATCH_FX_FILTER_BANK,
    METAPATCH_FX_FORMANT_FILTER,
    // Two-input drive and cross-modulation.
    METAPATCH_FX_CROSSFADER_DRIVE, METAPATCH_FX_CROSSFOLDER, METAPATCH_FX_RINGMOD, METAPATCH_FX_XORMOD,
    METAPATCH_FX_CMPMOD,
    // FM operator, snare drum, granular processor.
    METAPATCH_FX_FM_OPERATOR, METAPATCH_FX_SNARE_DRUM, METAPATCH_FX_GRANULAR_PROCESSOR,
};
