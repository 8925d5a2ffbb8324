// Cost of the modulator types: one block of 16 instances of a type (one per voice), each
// with the schema's default record and moving inputs, and the same time per voice-block
// divided by the type's points in the patch load estimate (`per_point`, in seconds).
#include "engine/modulators/synth_dsp_mod.h"
#include "patch/metapatch_cpu_load.h"
#include "support/engine_patches.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr unsigned kVoices = 16;

// The types measured; a type the factory does not build yet is reported as skipped.
constexpr metapatch_type_mod_type_t kTypes[] = {
    METAPATCH_MOD_LFO_SIMPLE, METAPATCH_MOD_LFO,      METAPATCH_MOD_SLOW_LFO,   METAPATCH_MOD_LFO_SYNC,
    METAPATCH_MOD_ENV_SIMPLE, METAPATCH_MOD_ENV,      METAPATCH_MOD_SLOW_ENV,   METAPATCH_MOD_TIME,
    METAPATCH_MOD_XFORM,      METAPATCH_MOD_CURVE,    METAPATCH_MOD_QUANTIZE,   METAPATCH_MOD_POLARIZE,
    METAPATCH_MOD_SMOOTH,     METAPATCH_MOD_ACCUMULATE, METAPATCH_MOD_LUT16,    METAPATCH_MOD_CLAMP,
    METAPATCH_MOD_WRAP,       METAPATCH_MOD_FOLD,     METAPATCH_MOD_LERP,       METAPATCH_MOD_MORPH,
    METAPATCH_MOD_CALCULATE,
    METAPATCH_MOD_GATE_COMBINATOR, METAPATCH_MOD_TRIGGER_COMBINATOR, METAPATCH_MOD_GATE2TRIG, METAPATCH_MOD_GATE_DELAY,
    METAPATCH_MOD_TRIGGER_DELAY, METAPATCH_MOD_IMPULSE,     METAPATCH_MOD_COUNT,      METAPATCH_MOD_DELAY,
    METAPATCH_MOD_LATCH,      METAPATCH_MOD_MIN,        METAPATCH_MOD_MAX,        METAPATCH_MOD_COMPARE,
    METAPATCH_MOD_STEPSEQUENCER, METAPATCH_MOD_EUCLIDEAN_SEQUENCER, METAPATCH_MOD_HEXADECIMAL_SEQUENCER,
    METAPATCH_MOD_LOGISTIC_MAP, METAPATCH_MOD_TENT_MAP,   METAPATCH_MOD_CIRCLE_MAP, METAPATCH_MOD_CHAOTIC_MAP,
    METAPATCH_MOD_CELLULAR_AUTOMATON, METAPATCH_MOD_ENVELOPE_FOLLOWER, METAPATCH_MOD_TIMBRE_FOLLOWER,
    METAPATCH_MOD_DRUM_TRIGGER, METAPATCH_MOD_BOUNCING_BALL, METAPATCH_MOD_BOUNCING_BALLS, METAPATCH_MOD_SPRING_DAMPER,
};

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
    uint32_t block = 0;
    for (auto _ : state) {
        ++block;
        for (unsigned v = 0; v < kVoices; ++v) {
            voice_inputs& in = voices[v];
            // Moving inputs: every value source drifts, the gate opens and closes, the clock runs.
            in.value_sources[(block + v) % SYNTH_DSP_VALUE_SOURCE_COUNT] = float((block * 13 + v) & 127) * 0.0078125f;
            in.gate_flags[1] = (block >> 9) & 1 ? 0 : 1;
            std::memset(in.trigger_flags, 0, sizeof in.trigger_flags);
            in.trigger_flags[1] = (block & 511) == 0;
            in.trigger_flags[2] = in.trigger_flags[1];
            synth_dsp_mod_process_param_t p{};
            p.record = in.record;
            p.module_index = uint8_t(17);
            for (unsigned a = 0; a < SYNTH_DSP_MOD_AUDIO_SOURCE_COUNT; ++a) p.audio[a] = in.audio[a];
            p.value_sources = in.value_sources;
            p.trigger_flags = in.trigger_flags;
            p.gate_flags = in.gate_flags;
            p.pitch_sources = in.pitch_sources;
            p.modulation = in.modulation;
            p.clock_ticks = block / 20;  // 125 bpm
            in.mod->process(p);
            in.value_sources[13] = p.out;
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
    for (metapatch_type_mod_type_t t : kTypes) {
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
