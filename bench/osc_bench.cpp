// Cost of one 48-sample block of each available oscillator type at a middle note.
#include "engine/oscillators/synth_dsp_osc.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

void BM_OscBlock(benchmark::State& state) {
    alignas(SYNTH_DSP_OSC_OBJECT_ALIGN) static unsigned char object[SYNTH_DSP_OSC_OBJECT_SIZE];
    static unsigned char data[SYNTH_DSP_OSC_DATA_SIZE];
    const auto type = metapatch_type_osc_type_t(state.range(0));
    std::array<unsigned char, SYNTH_DSP_OSC_RECORD_SIZE> record{};
    record = {type, 1, 64, 64, 64, 40, 64};
    std::array<float, SYNTH_DSP_OSC_BLOCK_SIZE> output{}, scratch{}, silence{};
    std::array<float, SYNTH_DSP_OSC_PITCH_SOURCE_COUNT> pitch{};
    pitch.fill(57.0f);
    pitch[0] = 64.0f;
    std::array<float, 47> sources{};
    std::array<float, SYNTH_DSP_OSC_MODULATION_COUNT> modulation{};
    std::array<signed char, SYNTH_DSP_OSC_TRIGGER_COUNT> triggers{};
    synth_dsp_osc_process_param_t p{output.data(), scratch.data(), scratch.data(), scratch.data(), scratch.data(),
                                    silence.data(), silence.data(), silence.data(), record.data(), 8,
                                    sources.data(), triggers.data(), pitch.data(), modulation.data(), 1.0f, 0.0f,
                                    true, false, 0, nullptr};
    synth_dsp_osc* osc = synth_dsp_make_osc(type, object, data);
    if (!osc) {
        state.SkipWithError("type not available");
        return;
    }
    for (auto _ : state) {
        osc->process(p);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    osc->~synth_dsp_osc();
}

}  // namespace

BENCHMARK(BM_OscBlock)
    ->Arg(METAPATCH_OSC_SINE)
    ->Arg(METAPATCH_OSC_TRIANGLE)
    ->Arg(METAPATCH_OSC_SQUARE)
    ->Arg(METAPATCH_OSC_SAWTOOTH)
    ->Arg(METAPATCH_OSC_VA)
    ->Arg(METAPATCH_OSC_MEOW);
