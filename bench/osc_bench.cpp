// Cost of one 48-sample block of each available oscillator type for a full voice load: 16
// objects at notes spread over the keyboard, each with the schema's default parameters, one
// block each. Reported: the time of one block for all 16 (the benchmark's time), the
// real-time factor (audio time rendered per unit of processing time: 1 ms per block), and
// the time per voice divided by the type's patch-load estimate points. Struck types are
// struck every 100 ms.
#include "osc_bench_voices.h"

namespace {

void BM_Osc16Voices(benchmark::State& state) { osc_bench_16_voices(state, metapatch_type_osc_type_t(state.range(0))); }

// The reed oscillator restarts a bore on every new note and crossfades the two: its voices
// change note every 100 ms.
void BM_OscVentrik16Voices(benchmark::State& state) {
    osc_bench_16_voices(state, METAPATCH_OSC_VENTRIK, nullptr, true);
}

}  // namespace

BENCHMARK(BM_Osc16Voices)
    ->ArgName("type")
    ->Arg(METAPATCH_OSC_SINE)
    ->Arg(METAPATCH_OSC_TRIANGLE)
    ->Arg(METAPATCH_OSC_SQUARE)
    ->Arg(METAPATCH_OSC_SAWTOOTH)
    ->Arg(METAPATCH_OSC_VA)
    ->Arg(METAPATCH_OSC_MEOW)
    ->Arg(METAPATCH_OSC_VEMOR_SUB)
    ->Arg(METAPATCH_OSC_VEMOR_CSAW)
    ->Arg(METAPATCH_OSC_VEMOR_MORPH)
    ->Arg(METAPATCH_OSC_VEMOR_SAWSQR)
    ->Arg(METAPATCH_OSC_VEMOR_FOLD)
    ->Arg(METAPATCH_OSC_VEMOR_SYNC)
    ->Arg(METAPATCH_OSC_VEMOR_X3)
    ->Arg(METAPATCH_OSC_VEMOR_SAWSWARM)
    ->Arg(METAPATCH_OSC_VEMOR_SAWCOMB)
    ->Arg(METAPATCH_OSC_VEMOR_BUZZ)
    ->Arg(METAPATCH_OSC_NOISE)
    ->Arg(METAPATCH_OSC_VEMOR_NOIS)
    ->Arg(METAPATCH_OSC_VEMOR_TWNQ)
    ->Arg(METAPATCH_OSC_VEMOR_CLKN)
    ->Arg(METAPATCH_OSC_VEMOR_CLOU)
    ->Arg(METAPATCH_OSC_VEMOR_PRTC)
    ->Arg(METAPATCH_OSC_VEMOR_QPSK)
    ->Arg(METAPATCH_OSC_VEMOR_TOY)
    ->Arg(METAPATCH_OSC_VEMOR_BELL)
    ->Arg(METAPATCH_OSC_VEMOR_DRUM)
    ->Arg(METAPATCH_OSC_VEMOR_KICK)
    ->Arg(METAPATCH_OSC_VEMOR_CYMB)
    ->Arg(METAPATCH_OSC_VEMOR_SNAR)
    ->Arg(METAPATCH_OSC_VEMOR_ZPDF)
    ->Arg(METAPATCH_OSC_VEMOR_VOSM)
    ->Arg(METAPATCH_OSC_VEMOR_VOWL)
    ->Arg(METAPATCH_OSC_VEMOR_VFOF)
    ->Arg(METAPATCH_OSC_VEMOR_HARM)
    ->Arg(METAPATCH_OSC_VEMOR_FM)
    ->Arg(METAPATCH_OSC_VEMOR_WTBL)
    ->Arg(METAPATCH_OSC_VEMOR_WMAP)
    ->Arg(METAPATCH_OSC_VEMOR_WLIN)
    ->Arg(METAPATCH_OSC_VEMOR_WTX4);

BENCHMARK(BM_OscVentrik16Voices);
