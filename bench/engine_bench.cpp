// The engine's cost per 48-sample block (1 ms of audio at 48 kHz) through synth_poly::process,
// with 1, 4, 8 and 16 sounding voices on the default patch, on the heaviest patch the built
// modules make and on "VA Duo", and the block that rebuilds all 16 voices. Each block is timed
// on its own, so the counters give the median and the 99th percentile as well as the mean, and
// the real-time factor: audio time rendered per unit of processing time (1000 us per block).
#include "engine/synth_poly.h"
#include "patch/patch_bank.h"
#include "support/engine_patches.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr double kBlockMicroseconds = 1000.0;

struct EngineUnderTest {
    synth_mapping_t mapping = synth_mapping_default();
    std::unique_ptr<synth_poly> poly = std::make_unique<synth_poly>(mapping);
    patch_t patch;
    float in_left[SYNTH_BLOCK_SIZE] = {}, in_right[SYNTH_BLOCK_SIZE] = {};
    float out_left[SYNTH_BLOCK_SIZE], out_right[SYNTH_BLOCK_SIZE];
    unsigned time = 0;

    explicit EngineUnderTest(const patch_t& p) : patch(p) {
        poly->touch_memory();
        for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
            in_left[k] = 0.1f * float(int(k % 12) - 6);
            in_right[k] = -in_left[k];
        }
        blocks(300);  // the start-up resets and the voices' first-use silence
    }
    void block() {
        poly->process(patch.sections, time, double(time), nullptr, in_left, in_right, out_left, out_right);
        ++time;
    }
    void blocks(int n) {
        for (int i = 0; i < n; ++i) block();
    }
    // Strikes n notes a few semitones apart and lets them settle.
    void play(int n) {
        for (int i = 0; i < n; ++i) {
            const unsigned char on[3] = {0x90, (unsigned char)(36 + 3 * i), 100};
            poly->process_midi(on, 3, time);
        }
        blocks(200);
    }
    int sounding() const {
        int s = 0;
        for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v) s += poly->renderer.is_voice_sounding(v) ? 1 : 0;
        return s;
    }
};

void report(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    double sum = 0.0;
    for (double x : us) sum += x;
    const double mean = sum / double(us.size());
    const double median = us[us.size() / 2];
    const double p99 = us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))];
    state.counters["mean_us"] = mean;
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    state.counters["rt_factor"] = kBlockMicroseconds / mean;
    state.counters["rt_factor_p99"] = kBlockMicroseconds / p99;
}

template <typename F>
double timed(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

patch_t bench_patch(int64_t which) {
    if (which == 1) return engine_patches::heavy();
    if (which == 2) return engine_patches::factory_patch("VA Duo");
    return patch_default();
}

// Arguments: the patch (0 the default patch, 1 the heavy patch, 2 "VA Duo") and the sounding
// voices.
void BM_EngineBlock(benchmark::State& state) {
    EngineUnderTest e(bench_patch(state.range(0)));
    const int voices = int(state.range(1));
    e.play(voices);
    if (e.sounding() != voices) {
        state.SkipWithError("the voices do not all sound");
        return;
    }
    std::vector<double> us;
    us.reserve(1 << 20);
    for (auto _ : state) {
        us.push_back(timed([&] { e.block(); }));
        benchmark::DoNotOptimize(e.out_left);
        // Notes are held for good: the voices keep sounding while the benchmark runs.
    }
    if (e.sounding() != voices) state.SkipWithError("a voice stopped sounding");
    report(state, us);
}
BENCHMARK(BM_EngineBlock)
    ->ArgNames({"patch", "voices"})
    ->ArgsProduct({{0, 1, 2}, {1, 4, 8, 16}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

// No note held, silent audio input: what an idle instance costs per block, the waiting
// voice included (0 the default patch, 2 "VA Duo").
void BM_EngineIdle(benchmark::State& state) {
    EngineUnderTest e(bench_patch(state.range(0)));
    std::memset(e.in_left, 0, sizeof e.in_left);
    std::memset(e.in_right, 0, sizeof e.in_right);
    e.blocks(300);
    std::vector<double> us;
    us.reserve(1 << 20);
    for (auto _ : state) {
        us.push_back(timed([&] { e.block(); }));
        benchmark::DoNotOptimize(e.out_left);
    }
    report(state, us);
}
BENCHMARK(BM_EngineIdle)->ArgName("patch")->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The default patch with a ping-pong delay (two one-second lines) in every effect slot: the
// most line memory a patch can make a reset clear.
patch_t pingpong_everywhere() {
    patch_t p = patch_default();
    for (unsigned char i = 0; i < PATCH_FX_SLOTS; ++i) {
        engine_patches::set(p, PATCH_SECTION_FX, i, 0, METAPATCH_FX_PINGPONG_DELAY);
        engine_patches::set(p, PATCH_SECTION_FX, i, 3, 64);  // both buses sent
    }
    return p;
}

// The block that rebuilds all 16 voices (the hard reset; a soft reset's last block does the
// same work after the voices have faded), from the heavy patch (0) or with a ping-pong delay
// in every effect slot (1).
void BM_EngineFullReset(benchmark::State& state) {
    EngineUnderTest e(state.range(0) == 0 ? engine_patches::heavy() : pingpong_everywhere());
    e.play(16);
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        e.poly->renderer.needs_hard_reset();
        us.push_back(timed([&] { e.block(); }));
        state.PauseTiming();
        e.blocks(2);
        state.ResumeTiming();
    }
    report(state, us);
}
BENCHMARK(BM_EngineFullReset)->ArgName("pingpong")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
