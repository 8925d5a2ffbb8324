#include "engine/modulators/synth_dsp_mod.h"

#include "engine/modulators/synth_dsp_mod_follower.h"
#include "engine/modulators/synth_dsp_mod_logic.h"
#include "engine/modulators/synth_dsp_mod_sequencer.h"

// Every modulator type number is listed here. A type whose class is not part of this build
// yet is answered like an invalid type (no module, a silent slot), so a patch that uses it
// loads and plays the rest of its voice.
synth_dsp_mod* synth_dsp_make_mod(metapatch_type_mod_type_t type, unsigned char* object, unsigned char* data) {
    if (object == nullptr) return nullptr;
    switch (type) {
        case METAPATCH_MOD_STEPSEQUENCER:
            return synth_dsp_build_mod<synth_dsp_mod_sequencer>(object, data);
        case METAPATCH_MOD_EUCLIDEAN_SEQUENCER:
            return synth_dsp_build_mod<synth_dsp_mod_euclidean_sequencer>(object, data);
        case METAPATCH_MOD_HEXADECIMAL_SEQUENCER:
            return synth_dsp_build_mod<synth_dsp_mod_hexadecimal_sequencer>(object, data);
        case METAPATCH_MOD_ENVELOPE_FOLLOWER:
            return synth_dsp_build_mod<synth_dsp_mod_envelope_follower>(object, data);
        case METAPATCH_MOD_TIMBRE_FOLLOWER:
            return synth_dsp_build_mod<synth_dsp_mod_timbre_follower>(object, data);
        case METAPATCH_MOD_DRUM_TRIGGER:
            return synth_dsp_build_mod<synth_dsp_mod_drum_trigger>(object, data);
        case METAPATCH_MOD_BOUNCING_BALL:
            return synth_dsp_build_mod<synth_dsp_mod_bouncing_ball>(object, data);
        case METAPATCH_MOD_BOUNCING_BALLS:
            return synth_dsp_build_mod<synth_dsp_mod_bouncing_balls>(object, data);
        case METAPATCH_MOD_SPRING_DAMPER:
            return synth_dsp_build_mod<synth_dsp_mod_spring_damper>(object, data);
        case METAPATCH_MOD_LOGISTIC_MAP:
            return synth_dsp_build_mod<synth_dsp_mod_logistic_map>(object, data);
        case METAPATCH_MOD_TENT_MAP:
            return synth_dsp_build_mod<synth_dsp_mod_tent_map>(object, data);
        case METAPATCH_MOD_CIRCLE_MAP:
            return synth_dsp_build_mod<synth_dsp_mod_circle_map>(object, data);
        case METAPATCH_MOD_CHAOTIC_MAP:
            return synth_dsp_build_mod<synth_dsp_mod_chaotic_map>(object, data);
        case METAPATCH_MOD_CELLULAR_AUTOMATON:
            return synth_dsp_build_mod<synth_dsp_mod_cellular_automaton>(object, data);
        case METAPATCH_MOD_GATE_COMBINATOR:
            return synth_dsp_build_mod<synth_dsp_mod_gate_combinator>(object, data);
        case METAPATCH_MOD_TRIGGER_COMBINATOR:
            return synth_dsp_build_mod<synth_dsp_mod_trigger_combinator>(object, data);
        case METAPATCH_MOD_GATE2TRIG:
            return synth_dsp_build_mod<synth_dsp_mod_gate2trig>(object, data);
        case METAPATCH_MOD_GATE_DELAY:
            return synth_dsp_build_mod<synth_dsp_mod_gate_delay>(object, data);
        case METAPATCH_MOD_TRIGGER_DELAY:
            return synth_dsp_build_mod<synth_dsp_mod_trigger_delay>(object, data);
        case METAPATCH_MOD_IMPULSE:
            return synth_dsp_build_mod<synth_dsp_mod_impulse>(object, data);
        case METAPATCH_MOD_COUNT:
            return synth_dsp_build_mod<synth_dsp_mod_count>(object, data);
        case METAPATCH_MOD_DELAY:
            return synth_dsp_build_mod<synth_dsp_mod_delay>(object, data);
        case METAPATCH_MOD_LATCH:
            return synth_dsp_build_mod<synth_dsp_mod_latch>(object, data);
        case METAPATCH_MOD_MIN:
            return synth_dsp_build_mod<synth_dsp_mod_min>(object, data);
        case METAPATCH_MOD_MAX:
            return synth_dsp_build_mod<synth_dsp_mod_max>(object, data);
        case METAPATCH_MOD_COMPARE:
            return synth_dsp_build_mod<synth_dsp_mod_compare>(object, data);
        case METAPATCH_MOD_LFO_SIMPLE:
        case METAPATCH_MOD_LFO:
        case METAPATCH_MOD_SLOW_LFO:
        case METAPATCH_MOD_LFO_SYNC:
        case METAPATCH_MOD_ENV_SIMPLE:
        case METAPATCH_MOD_ENV:
        case METAPATCH_MOD_SLOW_ENV:
        case METAPATCH_MOD_XFORM:
        case METAPATCH_MOD_CURVE:
        case METAPATCH_MOD_QUANTIZE:
        case METAPATCH_MOD_POLARIZE:
        case METAPATCH_MOD_SMOOTH:
        case METAPATCH_MOD_ACCUMULATE:
        case METAPATCH_MOD_LUT16:
        case METAPATCH_MOD_TIME:
        case METAPATCH_MOD_CLAMP:
        case METAPATCH_MOD_WRAP:
        case METAPATCH_MOD_FOLD:
        case METAPATCH_MOD_LERP:
        case METAPATCH_MOD_MORPH:
        case METAPATCH_MOD_CALCULATE:
            return nullptr;  // class not built yet
        case METAPATCH_MOD_NONE:
        default:
            return nullptr;
    }
}
