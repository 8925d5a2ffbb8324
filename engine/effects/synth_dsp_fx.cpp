#include "engine/effects/synth_dsp_fx.h"

#include "engine/effects/synth_dsp_fx_resonant_filter.h"
#include "engine/effects/synth_dsp_fx_resonator.h"
#include "engine/effects/synth_dsp_fx_reverb.h"

// Every effect type number is listed here. A type whose class is not part of this build
// yet is answered like an invalid type (no module): the slot passes both buses unchanged,
// so a patch that uses it still plays the rest of its voice.
synth_dsp_fx* synth_dsp_make_fx(metapatch_type_fx_type_t type, unsigned char* object, unsigned char* data) {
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

        case METAPATCH_FX_SNARE_DRUM:
        case METAPATCH_FX_FILTER_SVF:
        case METAPATCH_FX_FILTER_LADDER:
        case METAPATCH_FX_SIMPLE_EQ:
        case METAPATCH_FX_VCA:
        case METAPATCH_FX_TREMOLO:
        case METAPATCH_FX_NOISE_GATE:
        case METAPATCH_FX_COMPRESSOR:
        case METAPATCH_FX_BOOSTER:
        case METAPATCH_FX_CROSSFADER:
        case METAPATCH_FX_CROSSFADER_DRIVE:
        case METAPATCH_FX_ROTARY_SPEAKER_STEREO:
        case METAPATCH_FX_SATURATING_AMPLIFIER:
        case METAPATCH_FX_DRIVE:
        case METAPATCH_FX_BITCRUSHER:
        case METAPATCH_FX_CROSSFOLDER:
        case METAPATCH_FX_RINGMOD:
        case METAPATCH_FX_XORMOD:
        case METAPATCH_FX_CMPMOD:
        case METAPATCH_FX_CHORUS:
        case METAPATCH_FX_PHASER:
        case METAPATCH_FX_PITCH_SHIFTER:
        case METAPATCH_FX_ROTARY_SPEAKER:
        case METAPATCH_FX_FM_OPERATOR:
        case METAPATCH_FX_DELAY:
        case METAPATCH_FX_DELAY_SYNC:
        case METAPATCH_FX_PINGPONG_DELAY:
        case METAPATCH_FX_PINGPONG_DELAY_SYNC:
        case METAPATCH_FX_GRANULAR_PROCESSOR:
            return nullptr;  // class not built yet
        case METAPATCH_FX_NONE:
        default:
            return nullptr;
    }
}
