// Cost of one 48-sample block of an oscillator type for a full voice load: 16 objects at
// notes spread over the keyboard, each with the schema's default parameters, one block each. Reported: the time of one block for all 16 (the benchmark's time), the
// real-time factor (audio time rendered per unit of processing time: 1 ms per block), and
// the time per voice divided by the type's patch-load estimate points. Struck types are
// struck every 100 ms.
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"
#include "patch/metapatch.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <vector>

inline constexpr size_t kOscBenchVoices = 16;

struct osc_bench_voice {
    alignas(SYNTH_DSP_OSC_OBJECT_ALIGN) std::array<unsigned char, SYNTH_DSP_OSC_OBJECT_SIZE> object{};
    alignas(8) std::array<unsigned char, SYNTH_DSP_OSC_DATA_SIZE> data{};
    std::array<unsigned char, SYNTH_DSP_OSC_RECORD_SIZE> record{};
    std::array<float, SYNTH_DSP_OSC_BLOCK_SIZE> output{};
    std::array<std::array<float, SYNTH_DSP_OSC_BLOCK_SIZE>, 4> scratch{};
    std::array<float, SYNTH_DSP_OSC_PITCH_SOURCE_COUNT> pitch{};
    synth_dsp_osc* osc = nullptr;
};

// Runs 16 voices of `type`; `configure`, when given, edits each voice's record after the
// defaults are set. With `note_changes`, every voice moves to another note every 100 ms
// (alternately up and down a fourth) with the pitch-changed trigger, as a melody played
// legato does.
inline void osc_bench_16_voices(benchmark::State& state, metapatch_type_osc_type_t type,
                                void (*configure)(unsigned char* record) = nullptr, bool note_changes = false) {
    const metapatch_module_t& module = metapatch_section_osc_module[type];
    static const std::array<float, SYNTH_DSP_OSC_BLOCK_SIZE> silence{};
    static const std::array<float, 47> sources{};
    static const std::array<float, SYNTH_DSP_OSC_MODULATION_COUNT> modulation{};
    std::array<signed char, SYNTH_DSP_OSC_TRIGGER_COUNT> triggers{};

    std::vector<osc_bench_voice> voices(kOscBenchVoices);
    std::vector<synth_dsp_osc_process_param_t> params(kOscBenchVoices);
    for (size_t v = 0; v < kOscBenchVoices; ++v) {
        osc_bench_voice& voice = voices[v];
        voice.record[0] = (unsigned char)type;
        for (size_t i = 1; i < module.param_count && i < voice.record.size(); ++i)
            voice.record[i] = module.params[i].default_value;
        if (configure) configure(voice.record.data());
        // Notes 36..96, four semitones apart.
        voice.pitch.fill(36.0f + 4.0f * float(v));
        voice.pitch[0] = 64.0f;
        voice.osc = synth_dsp_make_osc(type, voice.object.data(), voice.data.data());
        if (!voice.osc) {
            state.SkipWithError("type not available");
            return;
        }
        params[v] = {voice.output.data(), voice.scratch[0].data(), voice.scratch[1].data(), voice.scratch[2].data(),
                     voice.scratch[3].data(), silence.data(), silence.data(), silence.data(), voice.record.data(), 8,
                     sources.data(), triggers.data(), voice.pitch.data(), modulation.data(), 1.0f, 0.0f, true,
                     false, 0, nullptr};
    }
    // Struck types (those that take the level as their strike strength) are struck again
    // every 100 ms, so that they are measured sounding, not decayed to silence.
    const bool struck = voices[0].osc->uses_level_internally();
    size_t block = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const size_t b = block++;
        const bool change = note_changes && b % 100 == 0;
        const bool strike = struck && b % 100 == 0;
        triggers[1] = change ? 1 : 0;
        for (size_t v = 0; v < kOscBenchVoices; ++v) {
            if (change) voices[v].pitch.fill(36.0f + 4.0f * float(v) + ((b / 100) % 2 == 1 ? 5.0f : 0.0f));
            if (change) voices[v].pitch[0] = 64.0f;
            params[v].gate_rising = strike;
            voices[v].osc->process(params[v]);
        }
        benchmark::ClobberMemory();
    }
    const double block_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        double(state.iterations());
    for (osc_bench_voice& voice : voices) voice.osc->~synth_dsp_osc();

    const float points = module.cpu_load_function ? module.cpu_load_function(voices[0].record.data(), &module)
                                                  : module.cpu_load;
    // One block is 1 ms of audio.
    state.counters["rt_factor"] = 1e6 / block_ns;
    if (points > 0.0f) state.counters["ns_per_voice_point"] = block_ns / double(kOscBenchVoices) / double(points);
}
