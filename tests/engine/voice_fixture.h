// One voice driven directly, with its data area, a working patch, an input record with its
// own note storage and manager, and small probe modules that tests place in the slots
// through the voice's factory seam.
#pragma once

#include "engine/synth_dsp.h"
#include "engine/synth_dsp_testing.h"
#include "patch/patch_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace voice_test {

constexpr size_t B = SYNTH_DSP_BLOCK_SIZE;

// Byte offsets of the slots of the working patch.
constexpr size_t osc_slot(size_t i) { return PATCH_OSC_OFFSET + PATCH_OSC_STRIDE * i; }
constexpr size_t fx_slot(size_t i) { return PATCH_FX_OFFSET + PATCH_FX_STRIDE * i; }
constexpr size_t mod_slot(size_t i) { return PATCH_MOD_OFFSET + PATCH_MOD_STRIDE * i; }
constexpr size_t mapping(size_t k) { return PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * k; }

// ---- Probe modules ------------------------------------------------------------------------

// What the probes report back. Reset by the fixture.
struct probe_log_t {
    struct build_t {
        char kind;  // 'o', 'f', 'm'
        unsigned type;
        const unsigned char* object;
        const unsigned char* data;
    };
    std::vector<build_t> builds;
    int destroyed = 0;
    // The last record each oscillator slot was given.
    synth_dsp_osc_process_param_t osc_record[3]{};
    unsigned char osc_record_bytes[3][20]{};
    bool osc_own_record[3]{};
    int osc_calls[3]{};
};
inline probe_log_t& probe_log() {
    static probe_log_t log;
    return log;
}

// Oscillator probe: a constant output of (byte 4) / 100; type 2 reports that it uses the
// level internally; type 3 rewrites the level to (byte 5) / 100 during `process`.
class probe_osc : public synth_dsp_osc {
public:
    explicit probe_osc(unsigned type) : type_(type) {}
    ~probe_osc() override { ++probe_log().destroyed; }
    void setup(unsigned char* data) override { data_ = data; }
    void process(synth_dsp_osc_process_param_t& p) override {
        const size_t slot = p.module_index - 8u;
        probe_log().osc_record[slot] = p;
        std::memcpy(probe_log().osc_record_bytes[slot], p.record, 20);
        probe_log().osc_own_record[slot] = p.own_record != nullptr;
        ++probe_log().osc_calls[slot];
        ++blocks_;
        const float v = float(p.record[4]) / 100.0f;
        for (size_t n = 0; n < B; ++n) p.output[n] = v;
        if (type_ == 3) p.level = float(p.record[5]) / 100.0f;
    }
    bool uses_level_internally() const override { return type_ == 2; }
    unsigned type_;
    unsigned blocks_ = 0;
    unsigned char* data_ = nullptr;
};

// Effect probe: adds (byte 2) / 100 to its bus (byte 1 selects Aux) and counts its blocks
// in the first bytes of its data block; type 7 fills its whole data block instead.
class probe_fx : public synth_dsp_fx {
public:
    explicit probe_fx(unsigned type) : type_(type) {}
    ~probe_fx() override { ++probe_log().destroyed; }
    void setup(unsigned char* data) override { data_ = data; }
    void process(synth_dsp_fx_process_param_t& p) override {
        ++blocks_;
        float* bus = p.record[1] != 0 ? p.aux_bus : p.main_bus;
        const float v = float(p.record[2]) / 100.0f;
        for (size_t n = 0; n < B; ++n) bus[n] += v;
        last_clock_ticks = p.clock_ticks;
        last_input_sum = p.scratch[1][0];
    }
    unsigned type_;
    unsigned blocks_ = 0;
    unsigned char* data_ = nullptr;
    uint32_t last_clock_ticks = 0;
    float last_input_sum = 0.0f;
};

// Modulator probe, by type:
//  1: out = value source (byte 1) + 1 (a copy of another slot's output, plus one);
//  2: raises trigger flag (byte 1) every block;
//  3: out = (byte 1) / 100; with byte 2 non-zero also writes gate flag 6 + byte 2;
//  4: out = the clock ticks of its record;
//  5: out = (byte 1) 0: not a number, 1: +infinity, 2: -infinity, else the largest float.
class probe_mod : public synth_dsp_mod {
public:
    explicit probe_mod(unsigned type) : type_(type) {}
    ~probe_mod() override { ++probe_log().destroyed; }
    void setup(unsigned char* data) override { data_ = data; }
    void process(synth_dsp_mod_process_param_t& p) override {
        ++blocks_;
        switch (type_) {
            case 1: p.out = p.value_sources[p.record[1] % 47] + 1.0f; break;
            case 2: p.trigger_flags[p.record[1] % 26] = 1; break;
            case 3:
                p.out = float(p.record[1]) / 100.0f;
                if (p.record[2] >= 1 && p.record[2] <= 4) p.gate_flags[6 + p.record[2]] = 1;
                break;
            case 4: p.out = float(p.clock_ticks); break;
            case 5: {
                const float values[4] = {std::nanf(""), HUGE_VALF, -HUGE_VALF, 3.4028235e38f};
                p.out = values[p.record[1] < 3 ? p.record[1] : 3];
                break;
            }
            default: p.out = 0.0f;
        }
    }
    unsigned type_;
    unsigned blocks_ = 0;
    unsigned char* data_ = nullptr;
};

inline synth_dsp_osc* probe_osc_factory(metapatch_type_osc_type_t type, unsigned char* object, unsigned char* data) {
    if (type == 0 || type >= 60) return nullptr;
    probe_log().builds.push_back({'o', unsigned(type), object, data});
    synth_dsp_osc* m = ::new (static_cast<void*>(object)) probe_osc(type);
    m->setup(data);
    return m;
}
inline synth_dsp_fx* probe_fx_factory(metapatch_type_fx_type_t type, unsigned char* object, unsigned char* data) {
    if (type == 0 || type > 35) return nullptr;
    probe_log().builds.push_back({'f', unsigned(type), object, data});
    synth_dsp_fx* m = ::new (static_cast<void*>(object)) probe_fx(type);
    m->setup(data);
    return m;
}
inline synth_dsp_mod* probe_mod_factory(metapatch_type_mod_type_t type, unsigned char* object, unsigned char* data) {
    if (type == 0 || type > 47) return nullptr;
    probe_log().builds.push_back({'m', unsigned(type), object, data});
    synth_dsp_mod* m = ::new (static_cast<void*>(object)) probe_mod(type);
    m->setup(data);
    return m;
}

// ---- The voice ------------------------------------------------------------------------------

struct aligned_free {
    void operator()(unsigned char* p) const { std::free(p); }
};

struct Voice {
    std::unique_ptr<unsigned char, aligned_free> data{
        static_cast<unsigned char*>(std::aligned_alloc(SYNTH_DSP_DATA_ALIGN, SYNTH_DSP_DATA_SIZE))};
    std::unique_ptr<synth_dsp> dsp{new synth_dsp{}};
    unsigned char patch[PATCH_SECTIONS_SIZE + 1]{};
    unsigned char storage[6][SYNTH_NOTE_LIST_CAPACITY]{};
    synth_input_t input{};
    synth_input_manager manager;
    tuning_table_t tuning = tuning_table_identity();
    float in_left[B]{}, in_right[B]{};
    float out_left[B]{}, out_right[B]{};
    float mapping_values[32]{};
    float meter_values[27]{};
    synth_dsp_audio_snapshotter snapshotter{};
    bool metering = false;
    synth_dsp_monitor_point_t monitor = SYNTH_DSP_MONITOR_NONE;
    float master_level = 1.0f;
    bool fade_out = false;
    short detune = 0;
    unsigned time = 1000;
    bool last_result = false;

    Voice() {
        std::memset(data.get(), 0xA5, SYNTH_DSP_DATA_SIZE);
        input.held = {storage[0], storage[1], 0};
        input.latched = {storage[2], storage[3], 0};
        input.chord = {storage[4], storage[5], 0};
        input.note = 64;
        manager.bind(&input);
        const patch_t def = patch_default();
        std::memcpy(patch, def.sections, PATCH_SECTIONS_SIZE);
    }

    unsigned long long setup() { return dsp->setup(data.get()); }

    // One block at the current time; the time then moves on by 1 ms.
    bool block() {
        dsp->live.mapping_values = metering ? mapping_values : nullptr;
        dsp->live.meter_values = metering ? meter_values : nullptr;
        last_result = dsp->process(input, in_left, in_right, out_left, out_right, patch, master_level, fade_out,
                                   detune, time, tuning, metering ? &snapshotter : nullptr, monitor);
        dsp->live.mapping_values = nullptr;
        dsp->live.meter_values = nullptr;
        input.retrigger = 0;
        input.transport_changed = 0;
        ++time;
        return last_result;
    }
    void blocks(int n) {
        for (int i = 0; i < n; ++i) block();
    }

    void note_on(unsigned char note, unsigned char velocity) {
        manager.on_note_on(note, velocity, time);
        input.retrigger = 1;
    }
    void note_off(unsigned char note) { manager.on_note_off(note, 0, time, true); }

    float vs(unsigned index) const { return dsp->live.value_sources[index]; }
    bool trigger(unsigned index) const { return dsp->trigger_flags[index] != 0; }

    // Clears every module slot and mapping of the working patch.
    void clear_slots() {
        for (size_t i = 0; i < 3; ++i) patch[osc_slot(i)] = 0;
        for (size_t i = 0; i < 5; ++i) patch[fx_slot(i)] = 0;
        for (size_t i = 0; i < 16; ++i) patch[mod_slot(i)] = 0;
        for (size_t k = 0; k < 32; ++k) patch[mapping(k)] = 0;
    }
    // Sets mapping k (source, destination module list id, destination parameter position,
    // amount); the other bytes keep their defaults.
    void set_mapping(size_t k, unsigned char source, unsigned char module, unsigned char param, unsigned char amount) {
        unsigned char* m = patch + mapping(k);
        m[0] = source;
        m[1] = module;
        m[2] = param;
        m[3] = amount;
    }
};

// Installs the probe factories for the duration of a test.
struct ProbeFactories {
    ProbeFactories() {
        probe_log() = probe_log_t{};
        synth_dsp_test_set_factories(probe_osc_factory, probe_fx_factory, probe_mod_factory);
    }
    ~ProbeFactories() { synth_dsp_test_set_factories(nullptr, nullptr, nullptr); }
};

inline bool all_finite(const float* x, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

}  // namespace voice_test
