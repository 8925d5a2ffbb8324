// Cost of one 48-sample block (or one control step) of the shared modulation and effect
// kernels, as a voice runs them.
#include "engine/effects/synth_dsp_fx.h"
#include "engine/kernels/dsp_envelope.h"
#include "engine/kernels/dsp_filter_ladder_multimode.h"
#include "engine/kernels/dsp_lfo.h"
#include "engine/kernels/dsp_reverb_elements.h"
#include "engine/kernels/dsp_sample_rate_converter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// `offset` is the block number, so consecutive calls give one unbroken sine: block 1 ends at
// sample 95 (phase 0.95) and block 2 starts at sample 96 (phase 0.96).
void fill(float* block, int offset) {
    for (int i = 0; i < 48; ++i) block[i] = 0.5f * std::sin(0.01f * float(offset * 48 + i));
}

void BM_ReverbBlock(benchmark::State& state) {
    // Allocated and handed to reset before the loop, so neither is timed; declared before
    // `reverb`, it also outlives it.
    std::unique_ptr<float[]> memory(new float[DSP_REVERB_BUFFER_FLOATS]);
    dsp_reverb_elements reverb;
    reverb.reset(reinterpret_cast<unsigned char*>(memory.get()));
    float block[48];
    int n = 0;
    for (auto _ : state) {
        fill(block, n++);
        // Input and output are the same array, so the block must be refilled in each iteration, or
        // the reverb would be fed its own output. The refill is therefore part of the measured
        // time.
        reverb.process(block, block, 48, 0.3f, 0.5f, 0.5f);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_ReverbBlock);

template <size_t R>
void BM_OversampledBlock(benchmark::State& state) {
    dsp_sample_rate_converter_fx<R> src;
    float block[48];
    int n = 0;
    for (auto _ : state) {
        fill(block, n++);
        // The callback works in place on as many samples as the converter passes, so it must use
        // `count` and not assume 48.
        src.process(block, block, [](float* b, size_t count) {
            for (size_t i = 0; i < count; ++i) b[i] = soft_clip(3.0f * b[i]);
        });
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_OversampledBlock<2>);
BENCHMARK(BM_OversampledBlock<4>);

// The converters alone.
template <size_t R>
void BM_ConvertersOnly(benchmark::State& state) {
    dsp_sample_rate_converter_fx<R> src;
    float block[48];
    int n = 0;
    for (auto _ : state) {
        fill(block, n++);
        // With an empty callback, the gap to BM_OversampledBlock at the same R is roughly the
        // price of the clipper.
        src.process(block, block, [](float*, size_t) {});
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_ConvertersOnly<2>);
BENCHMARK(BM_ConvertersOnly<4>);

void BM_LadderBlock(benchmark::State& state) {
    dsp_filter_ladder_multimode ladder;
    float block[48];
    int n = 0;
    for (auto _ : state) {
        fill(block, n++);
        for (int i = 0; i < 48; ++i) {
            // Set again for every sample, with the first argument rising from 0.2 to 0.247 over
            // the block, so the figure includes the coefficient update as well as the filter.
            ladder.set_coefficients(0.2f + 0.001f * float(i), 0.7f);
            block[i] = ladder.process(block[i], true);
        }
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_LadderBlock);

void BM_ControlStep(benchmark::State& state) {
    dsp_lfo lfo;
    lfo.variation = 0.8f;
    dsp_envelope env;
    env.desc.count = 3;
    env.desc.sustain = 2;
    env.desc.stages[0] = {0, 0.3f, 0.3f};
    env.desc.stages[1] = {1, 0.4f, 0.7f};
    env.desc.stages[2] = {0.5f, 0.4f, 0.5f};
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lfo.process(false, nullptr, nullptr));
        // The first argument is true for 700 steps and false for the next 324, repeating every
        // 1024: n = 1723 masks to 699 and is true, n = 1724 masks to 700 and is false.
        benchmark::DoNotOptimize(env.process((n++ & 1023) < 700, false, nullptr));
    }
}
BENCHMARK(BM_ControlStep);

}  // namespace
