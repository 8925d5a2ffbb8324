// Cost of one 48-sample block of each available oscillator type for a full voice load: 16
// objects at notes spread over the keyboard, each with the schema's default parameters, one
// block each. Reported: the time of one block for all 16 (the benchmark's time), the
// real-time factor (audio time rendered per unit of processing time: 1 ms per block), and
// the time per voice divided by the type's patch-load estimate points. Struck types are
// struck every 100 ms.
#include "engine/oscillators/synth_dsp_osc.h"
#include "patch/metapatch.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <vector>

namespace {

constexpr size_t kVoices = 16;

struct osc_voice {
    alignas(SYNTH_DSP_OSC_OBJECT_ALIGN) std::array<unsigned char, SYNTH_DSP_OSC_OBJECT_SIZE> object{};
    alignas(8) std::array<unsigned char, SYNTH_DSP_OSC_DATA_SIZE> data{};
    std::array<unsigned char, SYNTH_DSP_OSC_RECORD_SIZE> record{};
    std::array<float, SYNTH_DSP_OSC_BLOCK_SIZE> output{};
    std::array<std::array<float, SYNTH_DSP_OSC_BLOCK_SIZE>, 4> scratch{};
    std::array<float, SYNTH_DSP_OSC_PITCH_SOURCE_COUNT> pitch{};
    synth_dsp_osc* osc = nullptr;
};

void BM_Osc16Voices(benchmark::State& state) {
    const auto type = metapatch_type_osc_type_t(state.range(0));
    const metapatch_module_t& module = metapatch_section_osc_module[type];
    static const std::array<float, SYNTH_DSP_OSC_BLOCK_SIZE> silence{};
    static const std::array<float, 47> sources{};
    static const std::array<float, SYNTH_DSP_OSC_MODULATION_COUNT> modulation{};
    static const std::array<signed char, SYNTH_DSP_OSC_TRIGGER_COUNT> triggers{};

    std::vector<osc_voice> voices(kVoices);
    std::vector<synth_dsp_osc_process_param_t> params(kVoices);
    for (size_t v = 0; v < kVoices; ++v) {
        osc_voice& voice = voices[v];
        voice.record[0] = (unsigned char)type;
        for (size_t i = 1; i < module.param_count && i < voice.record.size(); ++i)
            voice.record[i] = module.params[i].default_value;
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
        const bool strike = struck && block++ % 100 == 0;
        for (size_t v = 0; v < kVoices; ++v) {
            params[v].gate_rising = strike;
            voices[v].osc->process(params[v]);
        }
        benchmark::ClobberMemory();
    }
    const double block_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        double(state.iterations());
    for (osc_voice& voice : voices) voice.osc->~synth_dsp_osc();

    const float points = module.cpu_load_function ? module.cpu_load_function(voices[0].record.data(), &module)
                                                  : module.cpu_load;
    // One block is 1 ms of audio.
    state.counters["rt_factor"] = 1e6 / block_ns;
    if (points > 0.0f) state.counters["ns_per_voice_point"] = block_ns / double(kVoices) / double(points);
}

}  // namespace

BENCHMARK(BM_Osc16Voices)
    ->ArgName("type")
    ->Arg(METAPATCH_OSC_SINE)
    ->Arg(METAPATCH_OSC_TRIANGLE)
    ->Arg(METAPATCH_OSC_SQUARE)
    ->Arg(METAPATCH_OSC_SAWTOOTH)
    ->Arg(METAPATCH_OSC_VA)
    ->Arg(METAPATCH_OSC_MEOW)
    ->Arg(METAPATCH_OSC_VEMOR_SUB)
    ->Arg(METAPATCH_OSC_VEMOR_CSAW)
    ->Arg(METAPATCH_OSC_VEMOR_MORPH)
    ->Arg(METAPATCH_OSC_VEMOR_SAWSQR)
    ->Arg(METAPATCH_OSC_VEMOR_FOLD)
    ->Arg(METAPATCH_OSC_VEMOR_SYNC)
    ->Arg(METAPATCH_OSC_VEMOR_X3)
    ->Arg(METAPATCH_OSC_VEMOR_SAWSWARM)
    ->Arg(METAPATCH_OSC_VEMOR_SAWCOMB)
    ->Arg(METAPATCH_OSC_VEMOR_BUZZ)
    ->Arg(METAPATCH_OSC_NOISE)
    ->Arg(METAPATCH_OSC_VEMOR_NOIS)
    ->Arg(METAPATCH_OSC_VEMOR_TWNQ)
    ->Arg(METAPATCH_OSC_VEMOR_CLKN)
    ->Arg(METAPATCH_OSC_VEMOR_CLOU)
    ->Arg(METAPATCH_OSC_VEMOR_PRTC)
    ->Arg(METAPATCH_OSC_VEMOR_QPSK)
    ->Arg(METAPATCH_OSC_VEMOR_TOY)
    ->Arg(METAPATCH_OSC_VEMOR_BELL)
    ->Arg(METAPATCH_OSC_VEMOR_DRUM)
    ->Arg(METAPATCH_OSC_VEMOR_KICK)
    ->Arg(METAPATCH_OSC_VEMOR_CYMB)
    ->Arg(METAPATCH_OSC_VEMOR_SNAR)
    ->Arg(METAPATCH_OSC_VEMOR_ZPDF)
    ->Arg(METAPATCH_OSC_VEMOR_VOSM)
    ->Arg(METAPATCH_OSC_VEMOR_VOWL)
    ->Arg(METAPATCH_OSC_VEMOR_VFOF)
    ->Arg(METAPATCH_OSC_VEMOR_HARM)
    ->Arg(METAPATCH_OSC_VEMOR_FM)
    ->Arg(METAPATCH_OSC_VEMOR_WTBL)
    ->Arg(METAPATCH_OSC_VEMOR_WMAP)
    ->Arg(METAPATCH_OSC_VEMOR_WLIN)
    ->Arg(METAPATCH_OSC_VEMOR_WTX4);
