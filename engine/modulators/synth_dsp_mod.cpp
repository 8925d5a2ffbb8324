#include "engine/modulators/synth_dsp_mod.h"

#include "engine/modulators/synth_dsp_mod_lfo_env.h"
#include "engine/modulators/synth_dsp_mod_transform.h"

// Every modulator type number is listed here. A type whose class is not part of this build
// yet is answered like an invalid type (no module, a silent slot), so a patch that uses it
// loads and plays the rest of its voice.
synth_dsp_mod* synth_dsp_make_mod(metapatch_type_mod_type_t type, unsigned char* object, unsigned char* data) {
    if (object == nullptr) return nullptr;
    switch (type) {
        // LFOs, envelopes and the time ramp.
        case METAPATCH_MOD_LFO_SIMPLE:
            return synth_dsp_build_mod<synth_dsp_mod_lfo_simple>(object, data);
        case METAPATCH_MOD_LFO:
            return synth_dsp_build_mod<synth_dsp_mod_lfo>(object, data);
        case METAPATCH_MOD_SLOW_LFO:
            return synth_dsp_build_mod<synth_dsp_mod_slow_lfo>(object, data);
        case METAPATCH_MOD_LFO_SYNC:
            return synth_dsp_build_mod<synth_dsp_mod_lfo_sync>(object, data);
        case METAPATCH_MOD_ENV_SIMPLE:
            return synth_dsp_build_mod<synth_dsp_mod_env_simple>(object, data);
        case METAPATCH_MOD_ENV:
            return synth_dsp_build_mod<synth_dsp_mod_env>(object, data);
        case METAPATCH_MOD_SLOW_ENV:
            return synth_dsp_build_mod<synth_dsp_mod_slow_env>(object, data);
        case METAPATCH_MOD_TIME:
            return synth_dsp_build_mod<synth_dsp_mod_time>(object, data);
        // Value transforms.
        case METAPATCH_MOD_XFORM:
            return synth_dsp_build_mod<synth_dsp_mod_xform>(object, data);
        case METAPATCH_MOD_CURVE:
            return synth_dsp_build_mod<synth_dsp_mod_curve>(object, data);
        case METAPATCH_MOD_QUANTIZE:
            return synth_dsp_build_mod<synth_dsp_mod_quantize>(object, data);
        case METAPATCH_MOD_POLARIZE:
            return synth_dsp_build_mod<synth_dsp_mod_polarize>(object, data);
        case METAPATCH_MOD_SMOOTH:
            return synth_dsp_build_mod<synth_dsp_mod_smooth>(object, data);
        case METAPATCH_MOD_ACCUMULATE:
            return synth_dsp_build_mod<synth_dsp_mod_accumulate>(object, data);
        case METAPATCH_MOD_LUT16:
            return synth_dsp_build_mod<synth_dsp_mod_lut16>(object, data);
        case METAPATCH_MOD_CLAMP:
            return synth_dsp_build_mod<synth_dsp_mod_clamp>(object, data);
        case METAPATCH_MOD_WRAP:
            return synth_dsp_build_mod<synth_dsp_mod_wrap>(object, data);
        case METAPATCH_MOD_FOLD:
            return synth_dsp_build_mod<synth_dsp_mod_fold>(object, data);
        case METAPATCH_MOD_LERP:
            return synth_dsp_build_mod<synth_dsp_mod_lerp>(object, data);
        case METAPATCH_MOD_MORPH:
            return synth_dsp_build_mod<synth_dsp_mod_morph>(object, data);
        case METAPATCH_MOD_CALCULATE:
            return synth_dsp_build_mod<synth_dsp_mod_calculate>(object, data);
        case METAPATCH_MOD_STEPSEQUENCER:
        case METAPATCH_MOD_EUCLIDEAN_SEQUENCER:
        case METAPATCH_MOD_HEXADECIMAL_SEQUENCER:
        case METAPATCH_MOD_ENVELOPE_FOLLOWER:
        case METAPATCH_MOD_TIMBRE_FOLLOWER:
        case METAPATCH_MOD_DRUM_TRIGGER:
        case METAPATCH_MOD_BOUNCING_BALL:
        case METAPATCH_MOD_BOUNCING_BALLS:
        case METAPATCH_MOD_SPRING_DAMPER:
        case METAPATCH_MOD_LOGISTIC_MAP:
        case METAPATCH_MOD_TENT_MAP:
        case METAPATCH_MOD_CIRCLE_MAP:
        case METAPATCH_MOD_CHAOTIC_MAP:
        case METAPATCH_MOD_CELLULAR_AUTOMATON:
        case METAPATCH_MOD_GATE_COMBINATOR:
        case METAPATCH_MOD_TRIGGER_COMBINATOR:
        case METAPATCH_MOD_GATE2TRIG:
        case METAPATCH_MOD_GATE_DELAY:
        case METAPATCH_MOD_TRIGGER_DELAY:
        case METAPATCH_MOD_IMPULSE:
        case METAPATCH_MOD_COUNT:
        case METAPATCH_MOD_DELAY:
        case METAPATCH_MOD_LATCH:
        case METAPATCH_MOD_MIN:
        case METAPATCH_MOD_MAX:
        case METAPATCH_MOD_COMPARE:
            return nullptr;  // class not built yet
        case METAPATCH_MOD_NONE:
        default:
            return nullptr;
    }
}
