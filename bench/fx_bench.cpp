// Cost of one 48-sample block of the filter, level, tone and dynamics effects, run as 16
// voices run them, at their defaults and at their costliest settings (oversampling 4x,
// look-ahead 10 ms, sidechain); see fx_block_bench.h for the counters.
#include "fx_block_bench.h"

namespace {

using fx_block_bench::bench_case;

const bench_case kCases[] = {
    {METAPATCH_FX_FILTER_SVF, "defaults", {}},
    {METAPATCH_FX_FILTER_SVF, "bandpass_resonant", {{3, 2}, {5, 127}}},
    {METAPATCH_FX_FILTER_LADDER, "defaults", {}},
    {METAPATCH_FX_FILTER_LADDER, "bp2_resonant", {{3, 9}, {5, 127}}},
    {METAPATCH_FX_VCA, "defaults", {}},
    {METAPATCH_FX_DRIVE, "defaults", {}},
    {METAPATCH_FX_DRIVE, "oversampling_2x", {{4, 1}}},
    {METAPATCH_FX_DRIVE, "oversampling_4x", {{4, 2}}},
    {METAPATCH_FX_CROSSFADER, "defaults", {}},
    {METAPATCH_FX_SIMPLE_EQ, "defaults", {}},
    {METAPATCH_FX_SATURATING_AMPLIFIER, "defaults", {}},
    {METAPATCH_FX_SATURATING_AMPLIFIER, "oversampling_2x", {{4, 1}}},
    {METAPATCH_FX_SATURATING_AMPLIFIER, "oversampling_4x", {{4, 2}}},
    {METAPATCH_FX_BITCRUSHER, "defaults", {}},
    {METAPATCH_FX_BITCRUSHER, "deepest", {{3, 127}, {4, 127}}},
    {METAPATCH_FX_COMPRESSOR, "defaults", {}},
    {METAPATCH_FX_COMPRESSOR, "lookahead_10ms_sidechain_knee", {{3, 1}, {8, 127}, {10, 2}}},
    {METAPATCH_FX_NOISE_GATE, "defaults", {}},
    {METAPATCH_FX_NOISE_GATE, "lookahead_10ms_sidechain", {{3, 1}, {11, 2}}},
    {METAPATCH_FX_BOOSTER, "defaults", {}},
};

const int kRegistered = fx_block_bench::register_cases(kCases);

}  // namespace
