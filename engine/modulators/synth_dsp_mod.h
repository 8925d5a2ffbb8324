// Modulator modules: the interface through which a voice runs its sixteen modulator slots.
//
// A modulator lives in a fixed 512-byte slot of its voice, is built there in place by
// synth_dsp_make_mod and runs once per 48-sample block (1 ms) on the audio thread. Each run
// leaves one float in the record's `out`, which the voice stores as the slot's value source.
// A modulator owns nothing outside its slot and its data block, allocates nothing and takes
// no lock.
#pragma once

#include "engine/synth_dsp_param.h"
#include "patch/generated/metapatch_types.h"

#include <cstddef>
#include <cstdint>
#include <new>

// Memory the voice gives every modulator slot.
inline constexpr size_t SYNTH_DSP_MOD_OBJECT_SIZE = 512;
inline constexpr size_t SYNTH_DSP_MOD_OBJECT_ALIGN = 16;
inline constexpr size_t SYNTH_DSP_MOD_DATA_SIZE = 16384;

// Highest modulator type number; 0 and anything above it is an empty slot.
inline constexpr unsigned SYNTH_DSP_MOD_TYPE_MAX = 47;
inline constexpr bool synth_dsp_mod_type_valid(unsigned type) {
    return type >= 1 && type <= SYNTH_DSP_MOD_TYPE_MAX;
}

// Sizes of the per-voice arrays a modulator reads.
inline constexpr unsigned SYNTH_DSP_VALUE_SOURCE_COUNT = 47;
inline constexpr unsigned SYNTH_DSP_TRIGGER_FLAG_COUNT = 26;
inline constexpr unsigned SYNTH_DSP_GATE_FLAG_COUNT = 11;
inline constexpr unsigned SYNTH_DSP_PITCH_SOURCE_COUNT = 10;
inline constexpr unsigned SYNTH_DSP_MOD_AUDIO_SOURCE_COUNT = 5;
inline constexpr unsigned SYNTH_DSP_MODULE_RECORD_SIZE = 20;

// What the voice hands a modulator for one block.
struct synth_dsp_mod_process_param_t {
    // Written by the modulator: its value for this block.
    float out;
    // The slot's 20 patch bytes: byte 0 the type, then the parameters. A mapped parameter
    // byte holds 0x80 plus a mapping index during the block.
    const unsigned char* record;
    // Global module number of the slot (16..31).
    uint8_t module_index;
    // 48-float blocks by audio source: 0 zeros, 1 and 2 the audio input (left, right),
    // 3 the Main bus and 4 the Aux bus after the effects and the bus levels.
    const float* audio[SYNTH_DSP_MOD_AUDIO_SOURCE_COUNT];
    // The voice's 47 value sources.
    const float* value_sources;
    // The voice's 26 trigger flags (read and written; raised in this block) and 11 gate
    // flags (read and written; they keep their value from block to block).
    uint8_t* trigger_flags;
    uint8_t* gate_flags;
    // The 10 pitch sources.
    const float* pitch_sources;
    // The block's 32 mapping values.
    const float* modulation;
    // The voice's MIDI clock position in ticks (24 per quarter note) since the last sync reset.
    uint32_t clock_ticks;
};

class synth_dsp_mod {
public:
    // Modulators own nothing outside their slot: destroying one in place frees nothing.
    virtual ~synth_dsp_mod() = default;
    // Hands the modulator its data block (SYNTH_DSP_MOD_DATA_SIZE bytes) right after it
    // is built; only the modulators with a history override it.
    virtual void setup(unsigned char* data) {}
    // One block step; the result goes into param.out.
    virtual void process(synth_dsp_mod_process_param_t& param) = 0;

protected:
    synth_dsp_mod() = default;
    synth_dsp_mod(const synth_dsp_mod&) = delete;
    synth_dsp_mod& operator=(const synth_dsp_mod&) = delete;

    // Shared conventions of the modulator types. The bytes tested here come from the patch
    // and are range-checked before they index a flag or a value.

    // Parameter i of the record, decoded (mapped bytes read their mapping value).
    static float param(const synth_dsp_mod_process_param_t& p, unsigned i) {
        return synth_dsp_param_value(p.record[i], p.modulation);
    }
    // Parameter i as v/128 (exactly 1.0 from 127 on).
    static float param_unit(const synth_dsp_mod_process_param_t& p, unsigned i) {
        return synth_dsp_unit(param(p, i));
    }
    // Parameter i as v/64 - 1 (exactly 1.0 at 127).
    static float param_bipolar(const synth_dsp_mod_process_param_t& p, unsigned i) {
        return synth_dsp_bipolar(param(p, i));
    }
    // Value source s (raw byte); sources beyond the list read 0.
    static float value_source(const synth_dsp_mod_process_param_t& p, unsigned s) {
        return s < SYNTH_DSP_VALUE_SOURCE_COUNT ? p.value_sources[s] : 0.0f;
    }
    // Trigger t fires in this block: its flag is 1 (or, with `any_nonzero`, not 0).
    // Triggers beyond the list never fire.
    static bool trigger_fired(const synth_dsp_mod_process_param_t& p, unsigned t, bool any_nonzero = false) {
        if (t >= SYNTH_DSP_TRIGGER_FLAG_COUNT) return false;
        return any_nonzero ? p.trigger_flags[t] != 0 : p.trigger_flags[t] == 1;
    }
    // Gate g is open: its flag is not 0 (or, with `exactly_one`, is 1). Gates beyond the
    // list are closed.
    static bool gate_open(const synth_dsp_mod_process_param_t& p, unsigned g, bool exactly_one = false) {
        if (g >= SYNTH_DSP_GATE_FLAG_COUNT) return false;
        return exactly_one ? p.gate_flags[g] == 1 : p.gate_flags[g] != 0;
    }
    // Trigger output n (1..6: trigger channels 1..4, arpeggiator step, sync reset) fires by
    // raising trigger flag 19 + n; 0 and values above 6 do nothing.
    static void fire_trigger(synth_dsp_mod_process_param_t& p, unsigned n) {
        if (n >= 1 && n <= 6) p.trigger_flags[19 + n] = 1;
    }
    // Trigger flag of output n, for the few types that rewrite their channel; null for an
    // output that addresses nothing.
    static uint8_t* trigger_output_flag(synth_dsp_mod_process_param_t& p, unsigned n) {
        return n >= 1 && n <= 6 ? &p.trigger_flags[19 + n] : nullptr;
    }
    // Gate output n (1..4: GATE1..GATE4) is gate flag 6 + n; null for 0 and above 4.
    static uint8_t* gate_output_flag(synth_dsp_mod_process_param_t& p, unsigned n) {
        return n >= 1 && n <= 4 ? &p.gate_flags[6 + n] : nullptr;
    }
};

// Builds the modulator of `type` in place in `object` (SYNTH_DSP_MOD_OBJECT_SIZE bytes,
// aligned to SYNTH_DSP_MOD_OBJECT_ALIGN), hands it `data` (SYNTH_DSP_MOD_DATA_SIZE bytes)
// and returns it. Type 0, types above 47 and types whose class is not part of this build
// construct nothing and return null: the slot stays silent.
synth_dsp_mod* synth_dsp_make_mod(metapatch_type_mod_type_t type, unsigned char* object, unsigned char* data);

// Destroys a module built by synth_dsp_make_mod in place (null does nothing).
inline void synth_dsp_destroy_mod(synth_dsp_mod* module) {
    if (module != nullptr) module->~synth_dsp_mod();
}

// Builds class T in a modulator slot; every class is checked against the slot here.
template <class T>
synth_dsp_mod* synth_dsp_build_mod(unsigned char* object, unsigned char* data) {
    static_assert(sizeof(T) <= SYNTH_DSP_MOD_OBJECT_SIZE, "modulator class does not fit its slot");
    static_assert(alignof(T) <= SYNTH_DSP_MOD_OBJECT_ALIGN, "modulator class needs a stricter alignment than its slot");
    synth_dsp_mod* module = ::new (static_cast<void*>(object)) T();
    module->setup(data);
    return module;
}
