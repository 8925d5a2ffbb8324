#include "engine/modulators/synth_dsp_mod.h"

// Every modulator type number is listed here. A type whose class is not part of this build
// yet is answered like an invalid type (no module, a silent slot), so a patch that uses it
// loads and plays the rest of its voice.
synth_dsp_mod* synth_dsp_make_mod(metapatch_type_mod_type_t type, unsigned char* object, unsigned char* data) {
    if (object == nullptr) return nullptr;
    switch (type) {
        case METAPATCH_MOD_LFO_SIMPLE:
        case METAPATCH_MOD_LFO:
        case METAPATCH_MOD_SLOW_LFO:
        case METAPATCH_MOD_LFO_SYNC:
        case METAPATCH_MOD_ENV_SIMPLE:
        case METAPATCH_MOD_ENV:
        case METAPATCH_MOD_SLOW_ENV:
        case METAPATCH_MOD_STEPSEQUENCER:
        case METAPATCH_MOD_EUCLIDEAN_SEQUENCER:
        case METAPATCH_MOD_HEXADECIMAL_SEQUENCER:
        case METAPATCH_MOD_ENVELOPE_FOLLOWER:
        case METAPATCH_MOD_TIMBRE_FOLLOWER:
        case METAPATCH_MOD_DRUM_TRIGGER:
        case METAPATCH_MOD_XFORM:
        case METAPATCH_MOD_CURVE:
        case METAPATCH_MOD_QUANTIZE:
        case METAPATCH_MOD_POLARIZE:
        case METAPATCH_MOD_SMOOTH:
        case METAPATCH_MOD_ACCUMULATE:
        case METAPATCH_MOD_LUT16:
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
        case METAPATCH_MOD_TIME:
        case METAPATCH_MOD_DELAY:
        case METAPATCH_MOD_LATCH:
        case METAPATCH_MOD_MIN:
        case METAPATCH_MOD_MAX:
        case METAPATCH_MOD_COMPARE:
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
