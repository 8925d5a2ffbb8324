// Cost of one 48-sample block of the organ and reed oscillators for a full voice load,
// measured as in osc_bench.cpp; the types that take the level themselves get a new gate
// every 100 ms.
#include "osc_bench_voices.h"

namespace {

void BM_OscOrganReed16Voices(benchmark::State& state) {
    osc_bench_16_voices(state, metapatch_type_osc_type_t(state.range(0)));
}

}  // namespace

BENCHMARK(BM_OscOrganReed16Voices)
    ->ArgName("type")
    ->Arg(METAPATCH_OSC_TONEWHEEL_ORGAN)
    ->Arg(METAPATCH_OSC_MELODICA)
    ->Arg(METAPATCH_OSC_ELECTROFUSE)
    ->Arg(METAPATCH_OSC_BAGPIPE)
    ->Arg(METAPATCH_OSC_CORROBOREE);
