/*
 * Turns an effect type number into a running module inside memory the voice already owns. Each
 * listed type selects a synth_dsp_build_fx instantiation, which checks the class against the slot
 * at compile time, constructs it in place and calls setup with the data block before the pointer
 * is returned. Nothing here destroys an earlier occupant, so a live module must go through
 * synth_dsp_destroy_fx before its slot is built again.
 */
#include "engine/effects/synth_dsp_fx.h"

#include "engine/effects/synth_dsp_fx_cross.h"
#include "engine/effects/synth_dsp_fx_delays.h"
#include "engine/effects/synth_dsp_fx_dynamics.h"
#include "engine/effects/synth_dsp_fx_filters.h"
#include "engine/effects/synth_dsp_fx_fm.h"
#include "engine/effects/synth_dsp_fx_granular.h"
#include "engine/effects/synth_dsp_fx_level.h"
#include "engine/effects/synth_dsp_fx_modulation.h"
#include "engine/effects/synth_dsp_fx_resonant_filter.h"
#include "engine/effects/synth_dsp_fx_resonator.h"
#include "engine/effects/synth_dsp_fx_reverb.h"
#include "engine/effects/synth_dsp_fx_rotary.h"
#include "engine/effects/synth_dsp_fx_snare.h"
#include "engine/effects/synth_dsp_fx_tone.h"

// Every effect type number is listed here. A type whose class is not part of this build
// yet is answered like an invalid type (no module): the slot passes both buses unchanged,
// so a patch that uses it still plays the rest of its voice.
synth_dsp_fx* synth_dsp_make_fx(metapatch_type_fx_type_t type, unsigned char* object, unsigned char* data) {
    // Tested before the switch because placement new needs real storage. The data pointer has no
    // such test and reaches setup as given.
    if (object == nullptr) return nullptr;
    switch (type) {
        case METAPATCH_FX_REVERB:
            return synth_dsp_build_fx<synth_dsp_fx_reverb>(object, data);
        case METAPATCH_FX_MODAL_RESONATOR:
            return synth_dsp_build_fx<synth_dsp_fx_modal_resonator>(object, data);
        case METAPATCH_FX_STRING_RESONATOR:
            return synth_dsp_build_fx<synth_dsp_fx_string_resonator>(object, data);
        case METAPATCH_FX_FORMANT_FILTER:
            return synth_dsp_build_fx<synth_dsp_fx_formant_filter>(object, data);
        case METAPATCH_FX_COMB_FILTER:
            return synth_dsp_build_fx<synth_dsp_fx_comb_filter>(object, data);
        case METAPATCH_FX_FILTER_BANK:
            return synth_dsp_build_fx<synth_dsp_fx_filter_bank>(object, data);
        case METAPATCH_FX_TREMOLO:
            return synth_dsp_build_fx<synth_dsp_fx_tremolo>(object, data);
        case METAPATCH_FX_ROTARY_SPEAKER_STEREO:
            return synth_dsp_build_fx<synth_dsp_fx_rotary_speaker_stereo>(object, data);
        case METAPATCH_FX_CHORUS:
            return synth_dsp_build_fx<synth_dsp_fx_chorus>(object, data);
        case METAPATCH_FX_PHASER:
            return synth_dsp_build_fx<synth_dsp_fx_phaser>(object, data);
        case METAPATCH_FX_PITCH_SHIFTER:
            return synth_dsp_build_fx<synth_dsp_fx_pitch_shifter>(object, data);
        case METAPATCH_FX_ROTARY_SPEAKER:
            return synth_dsp_build_fx<synth_dsp_fx_rotary_speaker>(object, data);
        case METAPATCH_FX_DELAY:
            return synth_dsp_build_fx<synth_dsp_fx_delay>(object, data);
        // Starts at 0.5 s until the meter has a valid division. A quarter note (24 ticks) at 120
        // BPM measures about 500 blocks, so the line's time is not restarted; at 150 BPM it
        // measures about 400 and jumps to 0.4 s.
        case METAPATCH_FX_DELAY_SYNC:
            return synth_dsp_build_fx<synth_dsp_fx_delay_sync>(object, data);
        // Unlike the single-bus delay, this reads record byte 1 as its send level and writes both
        // buses, so parameter bytes do not carry over between the two types.
        case METAPATCH_FX_PINGPONG_DELAY:
            return synth_dsp_build_fx<synth_dsp_fx_pingpong_delay>(object, data);
        case METAPATCH_FX_PINGPONG_DELAY_SYNC:
            return synth_dsp_build_fx<synth_dsp_fx_pingpong_delay_sync>(object, data);
        case METAPATCH_FX_FILTER_SVF:
            return synth_dsp_build_fx<synth_dsp_fx_filter_svf>(object, data);
        case METAPATCH_FX_FILTER_LADDER:
            return synth_dsp_build_fx<synth_dsp_fx_filter_ladder>(object, data);
        case METAPATCH_FX_VCA:
            return synth_dsp_build_fx<synth_dsp_fx_vca>(object, data);
        case METAPATCH_FX_DRIVE:
            return synth_dsp_build_fx<synth_dsp_fx_drive>(object, data);
        case METAPATCH_FX_CROSSFADER:
            return synth_dsp_build_fx<synth_dsp_fx_crossfader>(object, data);
        case METAPATCH_FX_SIMPLE_EQ:
            return synth_dsp_build_fx<synth_dsp_fx_simple_eq>(object, data);
        case METAPATCH_FX_SATURATING_AMPLIFIER:
            return synth_dsp_build_fx<synth_dsp_fx_saturating_amplifier>(object, data);
        case METAPATCH_FX_BITCRUSHER:
            return synth_dsp_build_fx<synth_dsp_fx_bitcrusher>(object, data);
        case METAPATCH_FX_COMPRESSOR:
            return synth_dsp_build_fx<synth_dsp_fx_compressor>(object, data);
        case METAPATCH_FX_NOISE_GATE:
            return synth_dsp_build_fx<synth_dsp_fx_noise_gate>(object, data);
        case METAPATCH_FX_BOOSTER:
            return synth_dsp_build_fx<synth_dsp_fx_booster>(object, data);
        // This type and the four after it override no setup, so the data block goes unused and
        // their state lives in the object.
        case METAPATCH_FX_CROSSFADER_DRIVE:
            return synth_dsp_build_fx<synth_dsp_fx_crossfader_drive>(object, data);
        case METAPATCH_FX_CROSSFOLDER:
            return synth_dsp_build_fx<synth_dsp_fx_crossfolder>(object, data);
        // Covers both the digital and the diode ring, chosen per block by record byte 6, so
        // switching needs no rebuild.
        case METAPATCH_FX_RINGMOD:
            return synth_dsp_build_fx<synth_dsp_fx_ringmod>(object, data);
        // With inputs 1.0 and 0.5 the XOR term is 32767 ^ 16383 = 16384, about 0.5; equal inputs
        // give 0.
        case METAPATCH_FX_XORMOD:
            return synth_dsp_build_fx<synth_dsp_fx_xormod>(object, data);
        // A settled operator of 0.5 gives position 1.4975, about halfway between the second and
        // third comparisons.
        case METAPATCH_FX_CMPMOD:
            return synth_dsp_build_fx<synth_dsp_fx_cmpmod>(object, data);
        case METAPATCH_FX_FM_OPERATOR:
            return synth_dsp_build_fx<synth_dsp_fx_fm_operator>(object, data);
        case METAPATCH_FX_SNARE_DRUM:
            return synth_dsp_build_fx<synth_dsp_fx_snare_drum>(object, data);
        case METAPATCH_FX_GRANULAR_PROCESSOR:
            return synth_dsp_build_fx<synth_dsp_fx_granular_processor>(object, data);

        // Leaves the object memory untouched. Because of the default, a new type number without
        // its own case compiles quietly and yields an empty slot.
        case METAPATCH_FX_NONE:
        default:
            return nullptr;
    }
}
