// Cost of one 48-sample block of the resonator effects, the comb filter, the filter bank
// and the formant filter for a full voice load: 16 instances at notes spread over the
// keyboard (the pitch source follows the note), noise on the bus, one block each. Range
// argument `worst` 0 plays the schema's defaults; 1 the costliest settings: the modal type
// at "Highest" with three ringing voices, the string type with three ringing voices,
// structure 127 (dispersion) and a low pitch. Reported as for the oscillators: the time of
// one block for all 16, the real-time factor and the time per voice per load-estimate point.
#include "engine/effects/synth_dsp_fx.h"
#include "patch/metapatch.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <random>
#include <vector>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

constexpr size_t kVoices = 16;

struct fx_voice {
    alignas(SYNTH_DSP_FX_OBJECT_ALIGN) std::array<unsigned char, SYNTH_DSP_FX_OBJECT_SIZE> object{};
    std::unique_ptr<float[]> data{new float[SYNTH_DSP_FX_DATA_SIZE / sizeof(float)]};
    std::array<unsigned char, 20> record{};
    std::array<float, 48> main{}, aux{};
    std::array<std::array<float, 48>, 4> scratch{};
    std::array<float, 10> pitch{};
    std::array<uint8_t, 26> triggers{};
    synth_dsp_fx* fx = nullptr;
    synth_dsp_fx_process_param_t param{};
};

void BM_ResonantFx16Voices(benchmark::State& state) {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero and denormals-are-zero
#endif
    const auto type = metapatch_type_fx_type_t(state.range(0));
    const bool worst = state.range(1) != 0;
    const metapatch_module_t& module = metapatch_section_fx_module[type];
    static const std::array<float, 48> silence{};
    static const std::array<float, 47> sources{};
    static const std::array<uint8_t, 11> gates{};
    static const std::array<float, 5> expression{};
    static const std::array<float, 32> modulation{};
    std::mt19937 rng(1);

    std::vector<fx_voice> voices(kVoices);
    for (size_t v = 0; v < kVoices; ++v) {
        fx_voice& voice = voices[v];
        voice.record[0] = (unsigned char)type;
        for (size_t i = 1; i < module.param_count && i < voice.record.size(); ++i)
            voice.record[i] = module.params[i].default_value;
        voice.pitch.fill(36.0f + 4.0f * float(v));
        voice.pitch[0] = 64.0f;
        if (worst && type == METAPATCH_FX_MODAL_RESONATOR) {
            voice.record[8] = 3;
            voice.record[12] = 4;
        }
        if (worst && type == METAPATCH_FX_STRING_RESONATOR) {
            voice.record[4] = 127;
            voice.record[8] = 3;
            voice.pitch[1] = 31.0f + float(v % 4);  // the longest lines read every sample
        }
        voice.fx = synth_dsp_make_fx(type, voice.object.data(), reinterpret_cast<unsigned char*>(voice.data.get()));
        if (!voice.fx) {
            state.SkipWithError("type not available");
            return;
        }
        auto& p = voice.param;
        p.main_bus = voice.main.data();
        p.aux_bus = voice.aux.data();
        for (int i = 0; i < 4; ++i) p.scratch[i] = voice.scratch[size_t(i)].data();
        p.silence = silence.data();
        p.audio_in_left = p.audio_in_right = silence.data();
        p.record = voice.record.data();
        p.module_index = 11;
        p.value_sources = sources.data();
        p.trigger_flags = voice.triggers.data();
        p.gate_flags = gates.data();
        p.pitch_sources = voice.pitch.data();
        p.expression_values = expression.data();
        p.modulation = modulation.data();
        p.keyfollow_reference = 0.375f;
        // Strike every voice of the resonators once, so that all of them ring.
        for (int b = 0; b < 200; ++b) {
            voice.triggers[1] = b % 50 == 0 ? 1 : 0;
            for (float& x : voice.main) x = float(rng() % 2001) / 2000.0f - 0.5f;
            voice.fx->process(p);
        }
        voice.triggers[1] = 0;
    }
    std::array<float, 48> noise{};
    for (float& x : noise) x = float(rng() % 2001) / 2000.0f - 0.5f;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (fx_voice& voice : voices) {
            voice.main = noise;
            voice.fx->process(voice.param);
        }
        benchmark::ClobberMemory();
    }
    const double block_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        double(state.iterations());
    for (fx_voice& voice : voices) synth_dsp_destroy_fx(voice.fx);

    const float points = module.cpu_load_function ? module.cpu_load_function(voices[0].record.data(), &module)
                                                  : module.cpu_load;
    state.counters["rt_factor"] = 1e6 / block_ns;
    if (points > 0.0f) state.counters["ns_per_voice_point"] = block_ns / double(kVoices) / double(points);
    state.counters["points"] = points;
}

}  // namespace

BENCHMARK(BM_ResonantFx16Voices)
    ->ArgNames({"type", "worst"})
    ->Args({METAPATCH_FX_MODAL_RESONATOR, 0})
    ->Args({METAPATCH_FX_MODAL_RESONATOR, 1})
    ->Args({METAPATCH_FX_STRING_RESONATOR, 0})
    ->Args({METAPATCH_FX_STRING_RESONATOR, 1})
    ->Args({METAPATCH_FX_COMB_FILTER, 0})
    ->Args({METAPATCH_FX_FILTER_BANK, 0})
    ->Args({METAPATCH_FX_FORMANT_FILTER, 0});
