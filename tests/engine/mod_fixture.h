// One modulator slot driven as a voice drives it: the slot's record, the voice's value
// sources, trigger and gate flags, mapping values, audio blocks and clock position, and the
// object and data memory the voice gives the slot. The module is built through the product's
// factory, synth_dsp_make_mod.
//
// Each step() is one block: the module runs on the flags as the test left them; what it
// raised is kept in `fired`, and the trigger flags are cleared for the next block as the
// voice clears them. Its output is returned as it came and stored as the slot's value source
// (MOD1 + slot) the way the voice stores it, so a slot can read its own last value.
#pragma once

#include "engine/modulators/synth_dsp_mod.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

struct mod_fixture {
    static constexpr unsigned MOD1 = 12;  // value source of the first modulator slot

    unsigned char record[SYNTH_DSP_MODULE_RECORD_SIZE] = {};
    float audio[SYNTH_DSP_MOD_AUDIO_SOURCE_COUNT][48] = {};
    float value_sources[SYNTH_DSP_VALUE_SOURCE_COUNT] = {};
    uint8_t trigger_flags[SYNTH_DSP_TRIGGER_FLAG_COUNT] = {};
    uint8_t gate_flags[SYNTH_DSP_GATE_FLAG_COUNT] = {};
    float pitch_sources[SYNTH_DSP_PITCH_SOURCE_COUNT] = {};
    float modulation[128] = {};  // larger than the 32 values a module may read
    uint32_t clock_ticks = 0;
    unsigned slot = 0;  // the slot this module sits in (0..15)

    // The trigger flags as the last step left them, before they were cleared.
    uint8_t fired[SYNTH_DSP_TRIGGER_FLAG_COUNT] = {};

    alignas(SYNTH_DSP_MOD_OBJECT_ALIGN) unsigned char object[SYNTH_DSP_MOD_OBJECT_SIZE] = {};
    std::unique_ptr<unsigned char[]> data{new unsigned char[SYNTH_DSP_MOD_DATA_SIZE]};
    synth_dsp_mod* mod = nullptr;

    mod_fixture() {
#if defined(__SSE__) || defined(__x86_64__)
        _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero and denormals-are-zero, as on the audio thread
#endif
        std::memset(data.get(), 0xA5, SYNTH_DSP_MOD_DATA_SIZE);
    }
    explicit mod_fixture(unsigned type, std::initializer_list<std::pair<unsigned, unsigned char>> bytes = {})
        : mod_fixture() {
        build(type, bytes);
    }
    ~mod_fixture() { synth_dsp_destroy_mod(mod); }
    mod_fixture(const mod_fixture&) = delete;
    mod_fixture& operator=(const mod_fixture&) = delete;

    // Destroys the module in place (if any) and builds `type` in the same memory, as the
    // voice does when a slot's type byte changes; the record's other bytes are kept unless
    // `bytes` sets them.
    synth_dsp_mod* build(unsigned type, std::initializer_list<std::pair<unsigned, unsigned char>> bytes = {}) {
        synth_dsp_destroy_mod(mod);
        record[0] = static_cast<unsigned char>(type);
        set(bytes);
        mod = synth_dsp_make_mod(metapatch_type_mod_type_t(type), object, data.get());
        return mod;
    }

    void set(std::initializer_list<std::pair<unsigned, unsigned char>> bytes) {
        for (const auto& [i, v] : bytes) record[i] = v;
    }
    // Maps parameter byte i to mapping value k, which then holds v.
    void map(unsigned i, unsigned k, float v) {
        record[i] = static_cast<unsigned char>(0x80 + k);
        modulation[k] = v;
    }

    synth_dsp_mod_process_param_t param() {
        synth_dsp_mod_process_param_t p{};
        p.out = 0.0f;
        p.record = record;
        p.module_index = static_cast<uint8_t>(16 + slot);
        for (unsigned i = 0; i < SYNTH_DSP_MOD_AUDIO_SOURCE_COUNT; ++i) p.audio[i] = audio[i];
        p.value_sources = value_sources;
        p.trigger_flags = trigger_flags;
        p.gate_flags = gate_flags;
        p.pitch_sources = pitch_sources;
        p.modulation = modulation;
        p.clock_ticks = clock_ticks;
        return p;
    }

    // One block; returns the module's output (0 for an empty slot).
    float step() {
        float out = 0.0f;
        if (mod != nullptr) {
            synth_dsp_mod_process_param_t p = param();
            mod->process(p);
            out = p.out;
        }
        value_sources[MOD1 + slot] = std::isfinite(out) ? out : 0.0f;
        std::memcpy(fired, trigger_flags, sizeof fired);
        std::memset(trigger_flags, 0, sizeof trigger_flags);
        return out;
    }

    // n blocks; their outputs.
    std::vector<float> run(unsigned n) {
        std::vector<float> outs(n);
        for (float& v : outs) v = step();
        return outs;
    }
};
