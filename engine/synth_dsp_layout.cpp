// The voice's layout: binding to its data area, the re-arming for a new patch, and the
// in-place building of its modules.
#include "engine/synth_dsp.h"
#include "engine/synth_dsp_testing.h"

#include "patch/patch.h"

#include <atomic>
#include <cstring>

namespace {

// Null selects the built-in synth_dsp_make_* function. Relaxed order is enough because each
// pointer is used on its own and publishes no other data.
std::atomic<synth_dsp_osc_factory_fn> osc_factory{nullptr};
std::atomic<synth_dsp_fx_factory_fn> fx_factory{nullptr};
std::atomic<synth_dsp_mod_factory_fn> mod_factory{nullptr};

synth_dsp_osc* make_osc(unsigned type, unsigned char* object, unsigned char* data) {
    const auto t = metapatch_type_osc_type_t(type);
    // The pointer is loaded once into f, so the null test and the call see the same value even if
    // a store falls between them.
    const synth_dsp_osc_factory_fn f = osc_factory.load(std::memory_order_relaxed);
    return f != nullptr ? f(t, object, data) : synth_dsp_make_osc(t, object, data);
}

synth_dsp_fx* make_fx(unsigned type, unsigned char* object, unsigned char* data) {
    const auto t = metapatch_type_fx_type_t(type);
    const synth_dsp_fx_factory_fn f = fx_factory.load(std::memory_order_relaxed);
    return f != nullptr ? f(t, object, data) : synth_dsp_make_fx(t, object, data);
}

synth_dsp_mod* make_mod(unsigned type, unsigned char* object, unsigned char* data) {
    const auto t = metapatch_type_mod_type_t(type);
    const synth_dsp_mod_factory_fn f = mod_factory.load(std::memory_order_relaxed);
    return f != nullptr ? f(t, object, data) : synth_dsp_make_mod(t, object, data);
}

// The velocity envelope: attack, decay to sustain, release; the stage times, the levels of
// stages 1 and 2 and the shapes are rewritten every block.
void init_velocity_envelope(dsp_envelope& env) {
    dsp_envelope_descriptor_t& d = env.desc;
    // Clears the whole descriptor first, so fields not set below hold their defaults rather than
    // leftovers from an earlier setup.
    d = dsp_envelope_descriptor_t{};
    d.stages[0] = {0.0f, 0.0f, 0.5f};
    d.stages[1] = {1.0f, 0.0f, 0.5f};
    d.stages[2] = {0.0f, 0.0f, 0.5f};
    d.count = 3;
    d.end_level = 0.0f;
    d.sustain = 2;
    d.loop_to = 0;
    d.loop_from = 0;
    d.hard_reset = true;
    env.reset_run_state();
}

}  // namespace

// Affects only modules built afterwards; existing ones stay. The three stores are separate, so a
// build running at the same time could see a mix of new and old factories. Passing null restores
// the built-in one.
void synth_dsp_test_set_factories(synth_dsp_osc_factory_fn osc, synth_dsp_fx_factory_fn fx, synth_dsp_mod_factory_fn mod) {
    osc_factory.store(osc, std::memory_order_relaxed);
    fx_factory.store(fx, std::memory_order_relaxed);
    mod_factory.store(mod, std::memory_order_relaxed);
}

// Old and new module share the slot's object bytes, so the old one is destroyed in place before
// the new one is constructed, and earlier pointers to it become stale. The callers record osc_type
// themselves.
synth_dsp_osc* synth_dsp::rebuild_osc(size_t i, unsigned type) {
    if (osc_modules[i] != nullptr) osc_modules[i]->~synth_dsp_osc();
    osc_modules[i] = make_osc(type, osc_objects[i], osc_data[i]);
    return osc_modules[i];
}

synth_dsp_fx* synth_dsp::rebuild_fx(size_t i, unsigned type) {
    synth_dsp_destroy_fx(fx_modules[i]);
    fx_modules[i] = make_fx(type, fx_objects[i], fx_data[i]);
    return fx_modules[i];
}

synth_dsp_mod* synth_dsp::rebuild_mod(size_t i, unsigned type) {
    synth_dsp_destroy_mod(mod_modules[i]);
    mod_modules[i] = make_mod(type, mod_objects[i], mod_data[i]);
    return mod_modules[i];
}

// Keeps pointers into data, which must therefore hold SYNTH_DSP_DATA_SIZE bytes and outlive their
// use. No module is built here.
unsigned long long synth_dsp::setup(unsigned char* data) {
    init_velocity_envelope(velocity_envelope);

    // Slots lie back to back: slot 2 starts two SYNTH_DSP_OSC_DATA_SIZE steps past the oscillator
    // offset.
    for (size_t i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
        osc_data[i] = data + SYNTH_DSP_OSC_DATA_OFFSET + SYNTH_DSP_OSC_DATA_SIZE * i;
    for (size_t i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
        fx_data[i] = data + SYNTH_DSP_FX_DATA_OFFSET + SYNTH_DSP_FX_DATA_SIZE * i;
    for (size_t i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
        mod_data[i] = data + SYNTH_DSP_MOD_DATA_OFFSET + SYNTH_DSP_MOD_DATA_SIZE * i;
    // Binds the reverb to its memory before clear_run_state calls its reset without an argument.
    reverb.reset(data + SYNTH_DSP_REVERB_DATA_OFFSET);

    clear_run_state();
    // clear_run_state zeroes this delay's counter, input and output but not its length, so setting
    // it once here survives later resets.
    expression_gate_delay.delay = 16;
    return SYNTH_DSP_DATA_SIZE;
}

// Destroys no module; it only forgets which types are built.
void synth_dsp::clear_run_state() {
    clock_restart = 1;
    std::memset(trigger_flags, 0, sizeof trigger_flags);
    arpeggiator.reset();
    std::memset(live.gate_flags, 0, sizeof live.gate_flags);
    std::memset(live.value_sources, 0, sizeof live.value_sources);
    reverb.reset();

    current_note = previous_note = penultimate_note = 64;
    velocity_envelope.reset_run_state();
    smoothed_bend = 0.0f;
    previous_gate = previous_delayed_gate = 0;
    expression_gate_delay.counter = 0;
    expression_gate_delay.input = expression_gate_delay.output = 0;
    // With no previous gate, an oscillator whose level is above zero in the next block gets a
    // rising gate.
    std::memset(osc_previous_gate, 0, sizeof osc_previous_gate);
    reverb_send_main = reverb_send_aux = reverb_send = 0.0f;
    for (synth_dsp_osc_gain_t& g : osc_gain) g = {0.0f, 0.0f, 0.0f};
    input_main_gain = input_aux_gain = 0.0f;
    // Starting from zero, the followers in process ramp these gains up instead of stepping to
    // their targets.
    volume_gain = fade_gain = 0.0f;
    main_level = aux_level = 0.0f;
    envelope_velocity = 0.0f;
    std::memset(clock_last_tick, 0, sizeof clock_last_tick);

    // Type 0 differs from any real type, so process rebuilds a slot even when the patch asks for
    // the type it had before.
    std::memset(osc_type, 0, sizeof osc_type);
    std::memset(osc_requested_type, 0, sizeof osc_requested_type);
    std::memset(fx_type, 0, sizeof fx_type);
    std::memset(mod_type, 0, sizeof mod_type);
}

// Needs setup first, because the builds hand each module its slot's data pointer.
void synth_dsp::reset(const unsigned char* patch) {
    // Every slot whose type byte is not 0 is built afresh; a slot whose byte is 0 keeps its
    // old object unused until another type is built there.
    clear_run_state();

    // A replicant slot builds its own instance of the type of the nearest earlier slot that
    // is not a replicant; with no such slot it builds nothing.
    const unsigned char* osc = patch + PATCH_OSC_OFFSET;
    for (size_t i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i) {
        const unsigned char t = osc[PATCH_OSC_STRIDE * i];
        osc_requested_type[i] = t;
        unsigned char e = t;
        // Reads only entries this ascending loop has already written. With types A, replicant,
        // replicant, slot 2 looks at slot 1, then slot 0, and takes A. If the walk ends at an
        // empty slot, e is 0 and nothing is built.
        for (size_t k = i; e == METAPATCH_OSC_TYPE_REPLICANT && k > 0; --k) e = osc_requested_type[k - 1];
        if (i == 0 && e == METAPATCH_OSC_TYPE_REPLICANT) continue;
        if (e != 0) {
            // Stores the resolved type, not the patch byte, because process resolves replicants
            // likewise and compares with this; a match keeps the module built here.
            osc_type[i] = e;
            rebuild_osc(i, e);
        }
    }
    for (size_t i = 0; i < SYNTH_DSP_FX_SLOTS; ++i) {
        const unsigned char t = patch[PATCH_FX_OFFSET + PATCH_FX_STRIDE * i];
        if (t != 0) {
            // Recorded so that the first block finds the type unchanged and runs this module
            // without building it again.
            fx_type[i] = t;
            rebuild_fx(i, t);
        }
    }
    for (size_t i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i) {
        const unsigned char t = patch[PATCH_MOD_OFFSET + PATCH_MOD_STRIDE * i];
        // An empty slot keeps the type 0 that clear_run_state gave it.
        if (t != 0) {
            mod_type[i] = t;
            rebuild_mod(i, t);
        }
    }
}
