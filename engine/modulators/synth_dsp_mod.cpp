/*
 * Turns a modulator type number, known only at run time, into an object of the matching class. One
 * switch picks the class and passes the caller's two memory pointers to a builder template
 * instantiated for it; the family headers supply the class names the cases use. The result comes
 * back as a synth_dsp_mod pointer, so callers need not name the concrete class, and it is null
 * when there is no object storage or no modulator for the number. The function keeps no state
 * between calls.
 */
#include "engine/modulators/synth_dsp_mod.h"

#include "engine/modulators/synth_dsp_mod_follower.h"
#include "engine/modulators/synth_dsp_mod_lfo_env.h"
#include "engine/modulators/synth_dsp_mod_logic.h"
#include "engine/modulators/synth_dsp_mod_sequencer.h"
#include "engine/modulators/synth_dsp_mod_transform.h"

// Every modulator type number is listed here, by family.
synth_dsp_mod* synth_dsp_make_mod(metapatch_type_mod_type_t type, unsigned char* object, unsigned char* data) {
    // Tested before the type, so null storage gives nullptr even for a valid type and the builder
    // is not entered with it. `data` is not tested here: it goes on unchanged, null included, for
    // the builder and the class to deal with.
    if (object == nullptr) return nullptr;
    // A template argument has to be fixed at compile time, so each class needs its own written-out
    // call. Every modulator case returns at once, so the order of the cases and the family
    // grouping have no effect on the result.
    switch (type) {
        // LFOs, envelopes and the time ramp.
        case METAPATCH_MOD_LFO_SIMPLE:
            // The simple, full, slow and synced LFOs are separate classes, not settings of one
            // class, so changing the type means building another object. The three envelopes below
            // follow the same pattern.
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
        // Sequencers, chaotic maps and the cellular automaton.
        case METAPATCH_MOD_STEPSEQUENCER:
            // The one case whose class name does not follow its enumerator: STEPSEQUENCER builds
            // synth_dsp_mod_sequencer, with no "step" in the name.
            return synth_dsp_build_mod<synth_dsp_mod_sequencer>(object, data);
        case METAPATCH_MOD_EUCLIDEAN_SEQUENCER:
            return synth_dsp_build_mod<synth_dsp_mod_euclidean_sequencer>(object, data);
        case METAPATCH_MOD_HEXADECIMAL_SEQUENCER:
            return synth_dsp_build_mod<synth_dsp_mod_hexadecimal_sequencer>(object, data);
        case METAPATCH_MOD_LOGISTIC_MAP:
            return synth_dsp_build_mod<synth_dsp_mod_logistic_map>(object, data);
        case METAPATCH_MOD_TENT_MAP:
            return synth_dsp_build_mod<synth_dsp_mod_tent_map>(object, data);
        case METAPATCH_MOD_CIRCLE_MAP:
            return synth_dsp_build_mod<synth_dsp_mod_circle_map>(object, data);
        case METAPATCH_MOD_CHAOTIC_MAP:
            // A type of its own beside the logistic, tent and circle maps, not a fallback for
            // them.
            return synth_dsp_build_mod<synth_dsp_mod_chaotic_map>(object, data);
        case METAPATCH_MOD_CELLULAR_AUTOMATON:
            return synth_dsp_build_mod<synth_dsp_mod_cellular_automaton>(object, data);
        // Audio followers and physical simulations.
        case METAPATCH_MOD_ENVELOPE_FOLLOWER:
            return synth_dsp_build_mod<synth_dsp_mod_envelope_follower>(object, data);
        case METAPATCH_MOD_TIMBRE_FOLLOWER:
            return synth_dsp_build_mod<synth_dsp_mod_timbre_follower>(object, data);
        case METAPATCH_MOD_DRUM_TRIGGER:
            return synth_dsp_build_mod<synth_dsp_mod_drum_trigger>(object, data);
        case METAPATCH_MOD_BOUNCING_BALL:
            // Differs from the next case by a single letter, in both the enumerator and the class;
            // the two must stay paired, since a swap would still compile.
            return synth_dsp_build_mod<synth_dsp_mod_bouncing_ball>(object, data);
        case METAPATCH_MOD_BOUNCING_BALLS:
            return synth_dsp_build_mod<synth_dsp_mod_bouncing_balls>(object, data);
        case METAPATCH_MOD_SPRING_DAMPER:
            return synth_dsp_build_mod<synth_dsp_mod_spring_damper>(object, data);
        // Triggers, gates, counters, delays and memories.
        case METAPATCH_MOD_GATE_COMBINATOR:
            return synth_dsp_build_mod<synth_dsp_mod_gate_combinator>(object, data);
        case METAPATCH_MOD_TRIGGER_COMBINATOR:
            return synth_dsp_build_mod<synth_dsp_mod_trigger_combinator>(object, data);
        case METAPATCH_MOD_GATE2TRIG:
            return synth_dsp_build_mod<synth_dsp_mod_gate2trig>(object, data);
        case METAPATCH_MOD_GATE_DELAY:
            // Gate delay, trigger delay and the plain delay further down are three different
            // classes.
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
            // Min, max and compare are listed with this family, not with the value transforms
            // above.
            return synth_dsp_build_mod<synth_dsp_mod_min>(object, data);
        case METAPATCH_MOD_MAX:
            return synth_dsp_build_mod<synth_dsp_mod_max>(object, data);
        case METAPATCH_MOD_COMPARE:
            return synth_dsp_build_mod<synth_dsp_mod_compare>(object, data);
        // Shares the exit below: "no modulator" is a valid request whose answer is nullptr, so
        // callers have to expect a null result in normal use.
        case METAPATCH_MOD_NONE:
        default:
            // Also reached by any number without a case. Because of the default label, compilers'
            // usual switch warning stays quiet about an enumerator not listed, so a new type added
            // to the enum alone builds and then yields nullptr here. The builder is not called on
            // this path, and the result looks the same as for null storage.
            return nullptr;
    }
}
