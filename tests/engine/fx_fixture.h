// A voice's worth of effect inputs for one effect slot: two buses, scratch blocks, the
// audio input, mapping values and a slot record, with the object and data memory the voice
// would give the slot.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/synth_dsp.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

struct fx_fixture {
    float main_bus[48] = {};
    float aux_bus[48] = {};
    float scratch[4][48] = {};
    float silence[48] = {};
    float input_left[48] = {};
    float input_right[48] = {};
    unsigned char record[20] = {};
    float value_sources[47] = {};
    uint8_t trigger_flags[26] = {};
    uint8_t gate_flags[11] = {};
    float pitch_sources[10] = {};
    float expression[5] = {};
    float modulation[128] = {};  // larger than the 32 values a module may read
    // The block's mapping entries as the voice hands them over: all free here (tests fill
    // the ones they map; `value` is separate from `modulation`).
    synth_dsp_mapping_entry_table_t entries = free_entries();
    static synth_dsp_mapping_entry_table_t free_entries() {
        synth_dsp_mapping_entry_table_t t{};
        for (auto& m : t.virtual_module) m = 64;
        return t;
    }

    alignas(SYNTH_DSP_FX_OBJECT_ALIGN) unsigned char object[SYNTH_DSP_FX_OBJECT_SIZE] = {};
    std::unique_ptr<float[]> data_storage{new float[SYNTH_DSP_FX_DATA_SIZE / sizeof(float)]};
    unsigned char* data() { return reinterpret_cast<unsigned char*>(data_storage.get()); }

    synth_dsp_fx_process_param_t param() {
        synth_dsp_fx_process_param_t p{};
        p.main_bus = main_bus;
        p.aux_bus = aux_bus;
        for (int i = 0; i < 4; ++i) p.scratch[i] = scratch[i];
        p.silence = silence;
        p.audio_in_left = input_left;
        p.audio_in_right = input_right;
        p.record = record;
        p.module_index = 11;
        p.value_sources = value_sources;
        p.trigger_flags = trigger_flags;
        p.gate_flags = gate_flags;
        p.pitch_sources = pitch_sources;
        p.expression_values = expression;
        p.modulation = modulation;
        p.mapping_entries = &entries;
        p.keyfollow_reference = 0.375f;
        p.clock_ticks = 0;
        return p;
    }

    // The engine's scratch blocks hold whatever the previous module left: NaN here, so a
    // module that reads one before writing it shows at once.
    void poison_scratch() {
        for (auto& block : scratch)
            for (float& x : block) x = NAN;
    }
    // The engine never clears a data block: garbage bytes (NaN, infinities, huge values and
    // noise among them), so a module that uses memory it did not clear shows.
    void garble_data(uint32_t seed = 1) {
        unsigned char* d = data();
        for (size_t i = 0; i < SYNTH_DSP_FX_DATA_SIZE; ++i) {
            seed = seed * 1664525u + 1013904223u;
            d[i] = (unsigned char)(seed >> 24);
        }
    }

    // Builds the slot's module for the record's type byte.
    synth_dsp_fx* build() {
        return synth_dsp_make_fx(metapatch_type_fx_type_t(record[0]), object, data());
    }
};
