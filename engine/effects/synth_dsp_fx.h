// Effect modules: the interface through which a voice runs its five effect slots.
//
// An effect lives in a fixed 1536-byte slot of its voice, owns a 393,216-byte data block of
// the voice's data area for its buffers, is built in place by synth_dsp_make_fx and renders
// one 48-sample block per call on the audio thread, in place on the Main or the Aux bus.
// Effects allocate nothing, take no lock and make no system call.
#pragma once

#include "engine/kernels/dsp_math.h"
#include "engine/synth_dsp_param.h"
#include "patch/generated/metapatch_types.h"

#include <cstddef>
#include <cstdint>
#include <new>

// Memory the voice gives every effect slot.
inline constexpr size_t SYNTH_DSP_FX_OBJECT_SIZE = 1536;
inline constexpr size_t SYNTH_DSP_FX_OBJECT_ALIGN = 16;
inline constexpr size_t SYNTH_DSP_FX_DATA_SIZE = 393216;

// Highest effect type number; 0 and anything above it is an empty slot.
inline constexpr unsigned SYNTH_DSP_FX_TYPE_MAX = 35;
inline constexpr bool synth_dsp_fx_type_valid(unsigned type) {
    return type >= 1 && type <= SYNTH_DSP_FX_TYPE_MAX;
}

inline constexpr size_t SYNTH_DSP_BLOCK_SIZE = 48;
inline constexpr unsigned SYNTH_DSP_FX_SCRATCH_COUNT = 4;

// Smoothing coefficients of the effects: per sample for send and dry/wet, per block for
// filter cutoffs and grain shapes, and for drive amounts and grain diffusion.
inline constexpr float SYNTH_DSP_FX_MIX_COEFFICIENT = 0.99856144f;
inline constexpr float SYNTH_DSP_FX_CUTOFF_COEFFICIENT = 0.8709245f;
inline constexpr float SYNTH_DSP_FX_DRIVE_COEFFICIENT = 0.9332334f;

struct synth_dsp_mapping_entry_table_t;

// What the voice hands an effect for one block.
struct synth_dsp_fx_process_param_t {
    // The voice's two buses, 48 floats each, processed in place.
    float* main_bus;
    float* aux_bus;
    // Four 48-float work blocks of undefined content: block 0 takes the wet signal.
    float* scratch[SYNTH_DSP_FX_SCRATCH_COUNT];
    // 48 zeros.
    const float* silence;
    // The stereo audio input block.
    const float* audio_in_left;
    const float* audio_in_right;
    // The slot's 20 patch bytes: byte 0 the type, byte 1 the bus, then the parameters. A
    // mapped parameter byte holds 0x80 plus a mapping index during the block.
    const unsigned char* record;
    // Global module number of the slot (11..15).
    uint8_t module_index;
    // The voice's 47 value sources.
    const float* value_sources;
    // The voice's 26 trigger flags (as raised in the previous block) and 11 gate flags.
    const uint8_t* trigger_flags;
    const uint8_t* gate_flags;
    // The 10 pitch sources in semitones, as of the previous block.
    const float* pitch_sources;
    // Five expression values.
    const float* expression_values;
    // The block's mapping values (the first 32 floats are read).
    const float* modulation;
    // The block's mapping entries (their values are `modulation`), for effects that read
    // their virtual destinations; may be null (then nothing is mapped to one).
    const synth_dsp_mapping_entry_table_t* mapping_entries;
    // Always 0.375.
    float keyfollow_reference;
    // The voice's MIDI clock position in ticks, as of the previous block.
    uint32_t clock_ticks;
};

class synth_dsp_fx {
public:
    // Effects own nothing outside their slot and data block: destroying one frees nothing.
    virtual ~synth_dsp_fx() = default;
    // Hands the effect its data block (SYNTH_DSP_FX_DATA_SIZE bytes) right after it is
    // built; effects with buffers clear what they use here.
    virtual void setup(unsigned char* data) {}
    // Renders one 48-sample block on the buses in place.
    virtual void process(synth_dsp_fx_process_param_t& param) = 0;

protected:
    synth_dsp_fx() = default;
    synth_dsp_fx(const synth_dsp_fx&) = delete;
    synth_dsp_fx& operator=(const synth_dsp_fx&) = delete;

    // Parameter i of the record, decoded (mapped bytes read their mapping value).
    static float param(const synth_dsp_fx_process_param_t& p, unsigned i) {
        return synth_dsp_param_value(p.record[i], p.modulation);
    }
    // Parameter i normalised: v/128, exactly 1.0 from 127 on.
    static float param_unit(const synth_dsp_fx_process_param_t& p, unsigned i) {
        return synth_dsp_unit(param(p, i));
    }
    // The bus this effect processes (record byte 1, never mapped: non-zero is Aux) and the
    // other one, which two-input effects read and nothing writes.
    static float* this_bus(const synth_dsp_fx_process_param_t& p) {
        return p.record[1] != 0 ? p.aux_bus : p.main_bus;
    }
    static const float* other_bus(const synth_dsp_fx_process_param_t& p) {
        return p.record[1] != 0 ? p.main_bus : p.aux_bus;
    }
};

// Builds the effect of `type` in place in `object` (SYNTH_DSP_FX_OBJECT_SIZE bytes, aligned
// to SYNTH_DSP_FX_OBJECT_ALIGN), hands it `data` (SYNTH_DSP_FX_DATA_SIZE bytes, aligned to
// 16) and returns it. Type 0, types above 35 and types whose class is not part of this
// build construct nothing and return null: the slot passes both buses unchanged.
synth_dsp_fx* synth_dsp_make_fx(metapatch_type_fx_type_t type, unsigned char* object, unsigned char* data);

// Destroys a module built by synth_dsp_make_fx in place (null does nothing).
inline void synth_dsp_destroy_fx(synth_dsp_fx* module) {
    if (module != nullptr) module->~synth_dsp_fx();
}

// Builds class T in an effect slot; every class is checked against the slot here.
template <class T>
synth_dsp_fx* synth_dsp_build_fx(unsigned char* object, unsigned char* data) {
    static_assert(sizeof(T) <= SYNTH_DSP_FX_OBJECT_SIZE, "effect class does not fit its slot");
    static_assert(alignof(T) <= SYNTH_DSP_FX_OBJECT_ALIGN, "effect class needs a stricter alignment than its slot");
    synth_dsp_fx* module = ::new (static_cast<void*>(object)) T();
    module->setup(data);
    return module;
}
