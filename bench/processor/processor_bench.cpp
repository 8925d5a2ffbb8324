// The whole processor as a host drives it: ZornaProcessor::processBlock called block by block
// with silent input (an instrument track), at 48 kHz and 44.1 kHz, with host blocks of 256 and
// 64 frames, no note, one note and sixteen notes held, on the default patch and on "VA Duo".
// The counters give the cost per host block and per millisecond of audio (one engine block of
// 48 samples at 48 kHz), so the two rates compare directly.
//
// A second benchmark constructs processors and reports the construction time and how much
// resident memory one instance adds.
#include "processor/zorna_processor.h"

#include "patch/patch_bank.h"
#include "patch/patch_operations.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const patch_t& factory_patch(const char* name) {
    static std::vector<patch_t> bank = [] {
        std::vector<patch_t> b(PATCH_BANK_SIZE);
        factory_bank_copy(b.data());
        return b;
    }();
    for (const patch_t& p : bank)
        if (std::strcmp(p.name, name) == 0) return p;
    static const patch_t fallback = patch_default();
    return fallback;
}

bool has_factory_patch(const char* name) { return &factory_patch(name) != &factory_patch("\x01"); }

// Resident bytes of this process.
double resident_bytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

struct HostUnderTest {
    std::unique_ptr<ZornaProcessor> p = std::make_unique<ZornaProcessor>();
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int frames;

    HostUnderTest(double rate, int block, const patch_t& patch, int voices) : buffer(2, block), frames(block) {
        midi.ensureSize(8192);
        p->setPolyphonic(true);
        p->resetCurrentPatch(patch);
        p->publishState();
        p->prepareToPlay(rate, block);
        // Past the start-up fade, the start-up resets and the first-use silence of the voices.
        run_ms(rate, 600.0);
        for (int i = 0; i < voices; ++i)
            midi.addEvent(juce::MidiMessage::noteOn(1, 36 + 3 * i, (juce::uint8)100), 0);
        run_ms(rate, 300.0);
    }
    void block() {
        buffer.clear();  // the host's input: silence
        p->processBlock(buffer, midi);
    }
    void run_ms(double rate, double ms) {
        const int n = int(ms * rate / 1000.0 / frames) + 1;
        for (int i = 0; i < n; ++i) block();
    }
};

template <typename F>
double timed_us(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

// Arguments: the host rate (48000 or 44100), the host block, the patch (0 the default patch,
// 1 "VA Duo") and the notes held.
void BM_ProcessorBlock(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int block = int(state.range(1));
    const char* const patchName = state.range(2) == 0 ? nullptr : "VA Duo";
    if (patchName != nullptr && !has_factory_patch(patchName)) {
        state.SkipWithError("the factory bank has no such patch");
        return;
    }
    HostUnderTest h(rate, block, patchName == nullptr ? patch_default() : factory_patch(patchName),
                    int(state.range(3)));
    // Room for the timings, written before the run: page faults of a growing vector between
    // the timed blocks would disturb the caches the next block finds. A very long run keeps
    // the first timings.
    std::vector<double> us(size_t(1) << 21, 0.0);
    size_t count = 0;
    for (auto _ : state) {
        const double t = timed_us([&] { h.block(); });
        if (count < us.size()) us[count++] = t;
        benchmark::DoNotOptimize(h.buffer.getReadPointer(0));
    }
    us.resize(count);
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    double sum = 0.0;
    for (double x : us) sum += x;
    const double mean = sum / double(us.size());
    const double msPerBlock = 1000.0 * block / rate;
    state.counters["block_us"] = mean;
    state.counters["median_block_us"] = us[us.size() / 2];
    // The cost of one millisecond of audio: one 48-sample engine block's worth.
    state.counters["us_per_ms"] = mean / msPerBlock;
    state.counters["ns_per_frame"] = 1000.0 * mean / block;
}
BENCHMARK(BM_ProcessorBlock)
    ->ArgNames({"rate", "block", "vaduo", "notes"})
    ->ArgsProduct({{48000, 44100}, {256, 64}, {0, 1}, {0, 1, 16}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

// Construction of one processor, timed on its own, and the resident memory that an instance
// holds once constructed (the instances are kept until the end of the run, so that freed
// memory of one does not serve the next).
void BM_ProcessorConstruct(benchmark::State& state) {
    std::vector<std::unique_ptr<ZornaProcessor>> kept;
    std::vector<double> ms, mb;
    for (auto _ : state) {
        const double before = resident_bytes();
        std::unique_ptr<ZornaProcessor> p;
        ms.push_back(timed_us([&] { p = std::make_unique<ZornaProcessor>(); }) / 1000.0);
        mb.push_back((resident_bytes() - before) / (1024.0 * 1024.0));
        state.PauseTiming();
        kept.push_back(std::move(p));
        if (kept.size() >= 8) kept.clear();
        state.ResumeTiming();
    }
    std::sort(ms.begin(), ms.end());
    std::sort(mb.begin(), mb.end());
    state.counters["construct_ms"] = ms[ms.size() / 2];
    state.counters["resident_MB"] = mb[mb.size() / 2];
    state.counters["object_MB"] = double(sizeof(ZornaProcessor)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ProcessorConstruct)->Unit(benchmark::kMillisecond)->Iterations(24);

}  // namespace

int main(int argc, char** argv) {
    _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero and denormals-are-zero
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
