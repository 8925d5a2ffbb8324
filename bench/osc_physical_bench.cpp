// Cost of one 48-sample block of the plucked, bowed and blown models, the exciters and the
// resonators for a full voice load, measured as in osc_bench.cpp; the modal resonator also
// at its costliest setting.
#include "osc_bench_voices.h"

namespace {

// The modal resonator's costliest form: three voices at the highest quality (all 24 modes).
void heavy_modal(unsigned char* record) {
    record[8] = 3;
    record[9] = 4;
}

void BM_OscPhysical16Voices(benchmark::State& state) {
    osc_bench_16_voices(state, metapatch_type_osc_type_t(state.range(0)), state.range(1) != 0 ? heavy_modal : nullptr);
}

}  // namespace

BENCHMARK(BM_OscPhysical16Voices)
    ->ArgNames({"type", "heavy"})
    ->Args({METAPATCH_OSC_VEMOR_PLUK, 0})
    ->Args({METAPATCH_OSC_VEMOR_BOWD, 0})
    ->Args({METAPATCH_OSC_VEMOR_BLOW, 0})
    ->Args({METAPATCH_OSC_VEMOR_FLUT, 0})
    ->Args({METAPATCH_OSC_BOW, 0})
    ->Args({METAPATCH_OSC_WIND, 0})
    ->Args({METAPATCH_OSC_STRIKE, 0})
    ->Args({METAPATCH_OSC_MODAL_RESONATOR, 0})
    ->Args({METAPATCH_OSC_MODAL_RESONATOR, 1})
    ->Args({METAPATCH_OSC_STRING_RESONATOR, 0});
