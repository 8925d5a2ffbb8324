// Cost of the modulator types: one block of 16 instances of a type (one per voice), each
// with the schema's default record and moving inputs, and the same time per voice-block
// divided by the type's points in the patch load estimate (`per_point`, in seconds). Every
// type that builds a module is measured.
#include "engine/modulators/synth_dsp_mod.h"
#include "patch/metapatch_cpu_load.h"
#include "support/engine_patches.h"
#include "support/mod_types.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr unsigned kVoices = 16;


// One voice's worth of what a modulator reads.
struct voice_inputs {
    alignas(SYNTH_DSP_MOD_OBJECT_ALIGN) unsigned char object[SYNTH_DSP_MOD_OBJECT_SIZE];
    unsigned char record[SYNTH_DSP_MODULE_RECORD_SIZE];
    float audio[SYNTH_DSP_MOD_AUDIO_SOURCE_COUNT][48];
    float value_sources[SYNTH_DSP_VALUE_SOURCE_COUNT];
    uint8_t trigger_flags[SYNTH_DSP_TRIGGER_FLAG_COUNT];
    uint8_t gate_flags[SYNTH_DSP_GATE_FLAG_COUNT];
    float pitch_sources[SYNTH_DSP_PITCH_SOURCE_COUNT];
    float modulation[32];
    synth_dsp_mod_process_param_t param;
    synth_dsp_mod* mod;
};

void BM_ModBlock(benchmark::State& state) {
    const auto type = metapatch_type_mod_type_t(state.range(0));
    // The default record of the type, as the editor makes it, in the second modulator slot
    // (the default patch has a Simple LFO in the first); its load points are what it adds.
    patch_t patch = patch_default();
    const float base_load = metapatch_cpu_load(patch.sections);
    engine_patches::set(patch, PATCH_SECTION_MOD, 1, 0, (unsigned char)type);
    const float points = metapatch_cpu_load(patch.sections) - base_load;
    const unsigned char* defaults = patch.sections + PATCH_MOD_OFFSET + PATCH_MOD_STRIDE;

    auto voices = std::make_unique<voice_inputs[]>(kVoices);
    std::unique_ptr<unsigned char[]> data(new unsigned char[SYNTH_DSP_MOD_DATA_SIZE * kVoices]);
    std::memset(data.get(), 0, SYNTH_DSP_MOD_DATA_SIZE * kVoices);
    for (unsigned v = 0; v < kVoices; ++v) {
        voice_inputs& in = voices[v];
        std::memset(&in, 0, sizeof in);
        std::memcpy(in.record, defaults, sizeof in.record);
        // The audio followers listen to silence by default; a second argument picks their source.
        if (state.range(1) > 0) in.record[1] = (unsigned char)state.range(1);
        for (unsigned s = 0; s < SYNTH_DSP_VALUE_SOURCE_COUNT; ++s) in.value_sources[s] = 0.01f * float((s * 7 + v) % 100);
        for (unsigned k = 0; k < 48; ++k)
            for (unsigned a = 1; a < SYNTH_DSP_MOD_AUDIO_SOURCE_COUNT; ++a) in.audio[a][k] = 0.3f * std::sin(0.1f * float(k + a));
        in.gate_flags[1] = 1;
        in.mod = synth_dsp_make_mod(type, in.object, data.get() + SYNTH_DSP_MOD_DATA_SIZE * v);
        if (in.mod == nullptr) {
            state.SkipWithError("type not built");
            return;
        }
    }
    // The records the voices hand their modulators; only the inputs change between blocks.
    for (unsigned v = 0; v < kVoices; ++v) {
        voice_inputs& in = voices[v];
        synth_dsp_mod_process_param_t& p = in.param;
        p = {};
        p.record = in.record;
        p.module_index = uint8_t(17);
        for (unsigned a = 0; a < SYNTH_DSP_MOD_AUDIO_SOURCE_COUNT; ++a) p.audio[a] = in.audio[a];
        p.value_sources = in.value_sources;
        p.trigger_flags = in.trigger_flags;
        p.gate_flags = in.gate_flags;
        p.pitch_sources = in.pitch_sources;
        p.modulation = in.modulation;
    }
    uint32_t block = 0;
    for (auto _ : state) {
        ++block;
        // Moving inputs: a value source drifts, the gate opens and closes every half second
        // with a note trigger, the clock runs at 125 beats a minute.
        const float drift = float(block & 127) * 0.0078125f;
        const uint8_t gate = (block >> 9) & 1 ? 0 : 1;
        const uint8_t trigger = (block & 511) == 0;
        for (unsigned v = 0; v < kVoices; ++v) {
            voice_inputs& in = voices[v];
            in.value_sources[1 + v] = drift;
            in.gate_flags[1] = gate;
            in.trigger_flags[1] = in.trigger_flags[2] = in.trigger_flags[3] = trigger;
            in.param.clock_ticks = block / 20;
            in.mod->process(in.param);
            in.value_sources[13] = in.param.out;
        }
        benchmark::ClobberMemory();
    }
    for (unsigned v = 0; v < kVoices; ++v) synth_dsp_destroy_mod(voices[v].mod);
    state.counters["points"] = points;
    if (points > 0.0f)
        state.counters["per_point"] = benchmark::Counter(double(kVoices) * double(points),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}

void register_types() {
    for (unsigned char t : kBuiltModTypes) {
        const std::string name = std::string("BM_ModBlock16/") + metapatch_section_mod_module[t].id;
        benchmark::RegisterBenchmark(name.c_str(), BM_ModBlock)->Args({t, 0});
    }
    // The three audio followers on a busy Main bus (audio source 3).
    for (metapatch_type_mod_type_t t :
         {METAPATCH_MOD_ENVELOPE_FOLLOWER, METAPATCH_MOD_TIMBRE_FOLLOWER, METAPATCH_MOD_DRUM_TRIGGER}) {
        const std::string name = std::string("BM_ModBlock16/") + metapatch_section_mod_module[t].id + "_main_bus";
        benchmark::RegisterBenchmark(name.c_str(), BM_ModBlock)->Args({t, 3});
    }
}
const int registered = (register_types(), 0);

}  // namespace
