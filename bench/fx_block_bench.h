// One 48-sample block of an effect type run as 16 voices run it (16 instances, each on its
// own noise on both buses), registered per (type, setting). Beside the time of the 16
// blocks it reports the time per voice-block (ns_per_voice) and per voice-block per
// patch-load point (ns_per_point, shown in seconds with an SI prefix: "52n" is 52 ns).
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "patch/metapatch.h"
#include "patch/metapatch_cpu_load.h"
#include "patch/patch.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fx_block_bench {


inline constexpr int kVoices = 16;

using settings_t = std::vector<std::pair<unsigned, unsigned char>>;

// Clears the 20 bytes first, so bytes past the type's last parameter stay 0. Parameter i lands in
// byte i and byte 0 holds the type, which is why the loop starts at 1. A type's param_count must
// not exceed 20.
inline void defaults(metapatch_type_fx_type_t type, unsigned char* record) {
    std::memset(record, 0, 20);
    const metapatch_module_t& m = metapatch_section_fx_module[type];
    for (unsigned i = 1; i < m.param_count; ++i) record[i] = m.params[i].default_value;
    record[0] = (unsigned char)type;
}

// The patch-load points of one effect slot with this record.
inline float load_points(const unsigned char* record) {
    // Both patches are zero except for the effect record, so subtracting their loads cancels
    // whatever an all-zero patch costs.
    std::vector<unsigned char> patch(PATCH_SECTIONS_SIZE, 0), empty(PATCH_SECTIONS_SIZE, 0);
    std::memcpy(&patch[PATCH_FX_OFFSET], record, 20);
    return metapatch_cpu_load(patch.data()) - metapatch_cpu_load(empty.data());
}

// param holds pointers into this struct and module lives inside object, so a voice must stay at
// one address; the benchmark keeps each behind a unique_ptr, and growing the vector moves only the
// pointers.
struct voice_t {
    alignas(SYNTH_DSP_FX_OBJECT_ALIGN) unsigned char object[SYNTH_DSP_FX_OBJECT_SIZE];
    std::unique_ptr<float[]> data{new float[SYNTH_DSP_FX_DATA_SIZE / sizeof(float)]()};
    float main_bus[48], aux_bus[48], scratch[4][48], silence[48] = {}, in_l[48] = {}, in_r[48] = {};
    float value_sources[47] = {}, pitch[10] = {}, expression[5] = {}, modulation[32] = {};
    uint8_t triggers[26] = {}, gates[11] = {};
    unsigned char record[20];
    synth_dsp_fx* module = nullptr;
    synth_dsp_fx_process_param_t param{};
};

inline void BM_FxBlock16Voices(benchmark::State& state, metapatch_type_fx_type_t type, settings_t settings) {
    std::vector<std::unique_ptr<voice_t>> voices;
    uint32_t seed = 12345;
    // 1024 blocks of 48 samples. Offsets advance in steps of 48, so a copy never runs past the
    // end.
    std::vector<float> noise(48 * 1024);
    for (float& x : noise) {
        seed = seed * 1664525u + 1013904223u;
        // The factor is about 2^-31, which maps the signed 32-bit value to -1..1 before scaling to
        // 0.7.
        x = float(int32_t(seed)) * 4.656613e-10f * 0.7f;
    }
    for (int v = 0; v < kVoices; ++v) {
        auto voice = std::make_unique<voice_t>();
        defaults(type, voice->record);
        // Each pair is (record byte, value) laid over the defaults: {4, 2} writes 2 to byte 4. The
        // index is not checked and must be below 20.
        for (const auto& s : settings) voice->record[s.first] = s.second;
        voice->pitch[0] = 64.0f;
        // Spreads the voices from 36 to 81, three apart.
        voice->pitch[1] = float(36 + 3 * v);
        voice->module = synth_dsp_make_fx(type, voice->object, reinterpret_cast<unsigned char*>(voice->data.get()));
        if (!voice->module) {
            state.SkipWithError("type not available");
            return;
        }
        synth_dsp_fx_process_param_t& p = voice->param;
        p.main_bus = voice->main_bus;
        p.aux_bus = voice->aux_bus;
        for (int k = 0; k < 4; ++k) p.scratch[k] = voice->scratch[k];
        p.silence = voice->silence;
        p.audio_in_left = voice->in_l;
        p.audio_in_right = voice->in_r;
        p.record = voice->record;
        p.module_index = 11;
        p.value_sources = voice->value_sources;
        p.trigger_flags = voice->triggers;
        p.gate_flags = voice->gates;
        p.pitch_sources = voice->pitch;
        p.expression_values = voice->expression;
        p.modulation = voice->modulation;
        p.keyfollow_reference = 0.375f;
        voices.push_back(std::move(voice));
    }
    size_t at = 0;
    for (auto _ : state) {
        for (auto& voice : voices) {
            // Both buses are refilled before every call, so no voice processes its previous output
            // again; the copies count in the measured time.
            std::memcpy(voice->main_bus, &noise[at], sizeof voice->main_bus);
            // The aux bus reads seven blocks ahead of the main bus, so the two never carry the
            // same samples in one call.
            std::memcpy(voice->aux_bus, &noise[(at + 48 * 7) % noise.size()], sizeof voice->aux_bus);
            at = (at + 48) % noise.size();
            voice->module->process(voice->param);
            benchmark::DoNotOptimize(voice->main_bus);
        }
        benchmark::ClobberMemory();
    }
    const float points = load_points(voices[0]->record);
    // The inverted rate is elapsed time / (iterations * 16): an iteration of 8 us gives 500 ns per
    // voice, and at 5 points 100 ns per point.
    state.counters["ns_per_voice"] =
        benchmark::Counter(kVoices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["ns_per_point"] = benchmark::Counter(
        kVoices * points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["points"] = points;
    // Modules are destroyed while the storage they were built in still exists; the voices vector
    // frees it on return.
    for (auto& voice : voices) synth_dsp_destroy_fx(voice->module);
}

struct bench_case {
    metapatch_type_fx_type_t type;
    const char* setting;
    settings_t settings;
};

// Registers BM_Fx16Voices/<type id>/<setting> for every case.
template <size_t N>
int register_cases(const bench_case (&cases)[N]) {
    for (const bench_case& c : cases) {
        const std::string name =
            std::string("BM_Fx16Voices/") + metapatch_section_fx_module[c.type].id + "/" + c.setting;
        benchmark::RegisterBenchmark(name.c_str(), BM_FxBlock16Voices, c.type, c.settings);
    }
    // The value only lets a namespace-scope constant call this during static initialization. The
    // case table must be defined above that constant in the same source file, because its vectors
    // are also built at run time.
    return 0;
}

}  // namespace fx_block_bench
