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
};

const int kRegistered = fx_block_bench::register_cases(kCases);

}  // namespace
