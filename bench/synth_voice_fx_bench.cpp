// Cost of one 48-sample block of the FM operator, the snare drum and the granular
// processor, run as 16 voices run them, at their defaults and at their worst case; see
// fx_block_bench.h for the counters.
#include "fx_block_bench.h"

namespace {

using fx_block_bench::bench_case;

const bench_case kCases[] = {
    {METAPATCH_FX_FM_OPERATOR, "default", {}},
    {METAPATCH_FX_FM_OPERATOR, "2x", {{11, 1}}},
    {METAPATCH_FX_FM_OPERATOR, "4x_selfmod", {{11, 2}, {8, 127}, {9, 127}}},
    {METAPATCH_FX_SNARE_DRUM, "default", {}},
    {METAPATCH_FX_SNARE_DRUM, "buzz_damped", {{5, 127}, {6, 127}, {7, 127}}},
    {METAPATCH_FX_GRANULAR_PROCESSOR, "default", {}},
    {METAPATCH_FX_GRANULAR_PROCESSOR, "density127", {{6, 127}, {9, 127}, {12, 100}}},
    {METAPATCH_FX_GRANULAR_PROCESSOR, "density127_random_reverse", {{6, 127}, {7, 1}, {10, 1}, {5, 127}}},
};

const int kRegistered = fx_block_bench::register_cases(kCases);

// Building the granular processor in its slot: it clears its ring and its one-second buffer.
void BM_GranularSetup(benchmark::State& state) {
    alignas(SYNTH_DSP_FX_OBJECT_ALIGN) static unsigned char object[SYNTH_DSP_FX_OBJECT_SIZE];
    static std::unique_ptr<float[]> data{new float[SYNTH_DSP_FX_DATA_SIZE / sizeof(float)]()};
    for (auto _ : state) {
        synth_dsp_fx* m = synth_dsp_make_fx(METAPATCH_FX_GRANULAR_PROCESSOR, object,
                                            reinterpret_cast<unsigned char*>(data.get()));
        benchmark::DoNotOptimize(m);
        synth_dsp_destroy_fx(m);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GranularSetup);

}  // namespace
