// Cost of every designed factory patch at a full voice load: 16 notes held (struck again
// every half second, so that the patches whose notes die away keep 16 voices busy), one
// 48-sample block through synth_poly::process per iteration. The time column is the cost
// per block; `per_point` is that cost per voice divided by the patch's load estimate
// (metapatch_cpu_load), the figure that keeps a patch at the hardware's full budget within
// ten times real time on one core when it stays at or below 60 ns. `sounding` is the mean
// number of voices that sounded (a mono patch or one with few voices sounds fewer).
//
//   build/bench/zorna-bench --benchmark_filter=BM_FactoryPatch
#include "engine/synth_poly.h"
#include "patch/metapatch_cpu_load.h"
#include "patch/patch_bank.h"
#include "patch/patch_operations.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned kVoices = 16;
constexpr unsigned kRestrikeBlocks = 500;

const std::vector<patch_t>& bank() {
    static const std::vector<patch_t> b = [] {
        std::vector<patch_t> v(PATCH_BANK_SIZE);
        factory_bank_copy(v.data());
        return v;
    }();
    return b;
}

struct HeldVoices {
    synth_mapping_t mapping = synth_mapping_default();
    std::unique_ptr<synth_poly> poly = std::make_unique<synth_poly>(mapping);
    tuning_table_t identity{};
    const patch_t& patch;
    float in_left[SYNTH_BLOCK_SIZE] = {}, in_right[SYNTH_BLOCK_SIZE] = {};
    float out_left[SYNTH_BLOCK_SIZE], out_right[SYNTH_BLOCK_SIZE];
    unsigned time = 0;

    explicit HeldVoices(const patch_t& p) : patch(p) {
        for (unsigned n = 0; n < 128; ++n) identity.semitones[n] = (uint8_t)n;
        poly->tuning_table = &identity;
        poly->level = 160.0f / 255.0f;
        poly->touch_memory();
        for (int i = 0; i < 300; ++i) block();  // the start-up resets
        strike();
        for (int i = 0; i < 200; ++i) block();
    }
    void block() {
        poly->process(patch.sections, time, double(time), nullptr, in_left, in_right, out_left, out_right);
        ++time;
    }
    // Sixteen notes two semitones apart from C2, released and struck again.
    void strike() {
        for (unsigned i = 0; i < kVoices; ++i) {
            const unsigned char off[3] = {0x80, (unsigned char)(36 + 2 * i), 0};
            poly->process_midi(off, 3, time);
        }
        for (unsigned i = 0; i < kVoices; ++i) {
            const unsigned char on[3] = {0x90, (unsigned char)(36 + 2 * i), 100};
            poly->process_midi(on, 3, time);
        }
    }
    unsigned sounding() const {
        unsigned s = 0;
        for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v) s += poly->renderer.is_voice_sounding(v) ? 1u : 0u;
        return s;
    }
};

void BM_FactoryPatch(benchmark::State& state, size_t slot) {
    const patch_t& patch = bank()[slot];
    HeldVoices e(patch);
    const float load = metapatch_cpu_load(patch.sections);
    double sounding = 0.0;
    uint64_t blocks = 0;
    for (auto _ : state) {
        if (++blocks % kRestrikeBlocks == 0) e.strike();
        e.block();
        benchmark::DoNotOptimize(e.out_left);
        benchmark::DoNotOptimize(e.out_right);
        if (blocks % 64 == 0) {
            state.PauseTiming();
            sounding += e.sounding();
            state.ResumeTiming();
        }
    }
    state.counters["load"] = load;
    state.counters["sounding"] = blocks >= 64 ? sounding / double(blocks / 64) : double(e.sounding());
    if (load > 0.0f)
        state.counters["per_point"] = benchmark::Counter(double(kVoices) * double(load),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}

void register_patches() {
    const std::vector<patch_t>& b = bank();
    for (size_t i = 0; i < b.size(); ++i) {
        if (patch_is_empty(b[i])) continue;
        char number[8];
        std::snprintf(number, sizeof number, "%03zu ", i);
        const std::string name = std::string("BM_FactoryPatch/") + number + b[i].name;
        benchmark::RegisterBenchmark(name.c_str(), [i](benchmark::State& state) { BM_FactoryPatch(state, i); })
            ->Unit(benchmark::kNanosecond);
    }
}
const int registered = (register_patches(), 0);

}  // namespace
