// Cost of the voice manager's MIDI decoding and block step for dense input.
#include "engine/synth_poly.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// One block's worth of busy MIDI: a chord change, controllers, bend, pressure and a clock tick.
std::vector<unsigned char> busy_block(unsigned i) {
    const unsigned char n = (unsigned char)(48 + i % 24);
    return {0x90, n, 100, (unsigned char)(n + 4), 90, (unsigned char)(n + 7), 80,
            0x80, (unsigned char)(n - 1), 0, (unsigned char)(n + 3), 0, (unsigned char)(n + 6), 0,
            0xB0, 1, (unsigned char)(i & 127), 11, (unsigned char)((i * 3) & 127),
            0xE0, (unsigned char)(i & 127), 0x40, 0xD0, (unsigned char)(i & 127), 0xF8};
}

void BM_MidiAndBlock(benchmark::State& state) {
    synth_mapping_t mapping = synth_mapping_default();
    auto poly = std::make_unique<synth_poly>(mapping);
    unsigned char patch[960] = {};
    float in[SYNTH_BLOCK_SIZE] = {}, left[SYNTH_BLOCK_SIZE], right[SYNTH_BLOCK_SIZE];
    std::vector<std::vector<unsigned char>> blocks;
    for (unsigned i = 0; i < 64; ++i) blocks.push_back(busy_block(i));
    unsigned t = 0;
    for (auto _ : state) {
        const auto& b = blocks[t % blocks.size()];
        poly->process_midi(b.data(), b.size(), t);
        poly->process(patch, t, double(t), nullptr, in, in, left, right);
        benchmark::DoNotOptimize(left[0]);
        ++t;
    }
}
BENCHMARK(BM_MidiAndBlock);

}  // namespace
