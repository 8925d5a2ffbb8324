// Cost of one 48-sample block of the two-input drive and cross-modulation effects, run as 16
// voices run them, at 1x, 2x and 4x (the ring modulator in both modes); see
// fx_block_bench.h for the counters.
#include "fx_block_bench.h"

namespace {

using fx_block_bench::bench_case;

const bench_case kCases[] = {
    {METAPATCH_FX_CROSSFADER_DRIVE, "1x", {}},
    {METAPATCH_FX_CROSSFADER_DRIVE, "2x", {{6, 1}}},
    {METAPATCH_FX_CROSSFADER_DRIVE, "4x", {{6, 2}}},
    {METAPATCH_FX_CROSSFOLDER, "1x", {}},
    {METAPATCH_FX_CROSSFOLDER, "2x", {{6, 1}}},
    {METAPATCH_FX_CROSSFOLDER, "4x", {{6, 2}}},
    {METAPATCH_FX_RINGMOD, "digital_1x", {}},
    {METAPATCH_FX_RINGMOD, "digital_2x", {{7, 1}}},
    {METAPATCH_FX_RINGMOD, "digital_4x", {{7, 2}}},
    {METAPATCH_FX_RINGMOD, "analog_1x", {{6, 1}}},
    {METAPATCH_FX_RINGMOD, "analog_2x", {{6, 1}, {7, 1}}},
    {METAPATCH_FX_RINGMOD, "analog_4x", {{6, 1}, {7, 2}}},
    {METAPATCH_FX_XORMOD, "1x", {}},
    {METAPATCH_FX_XORMOD, "2x", {{6, 1}}},
    {METAPATCH_FX_XORMOD, "4x", {{6, 2}}},
    {METAPATCH_FX_CMPMOD, "1x", {}},
    {METAPATCH_FX_CMPMOD, "2x", {{6, 1}}},
    {METAPATCH_FX_CMPMOD, "4x", {{6, 2}}},
};

const int kRegistered = fx_block_bench::register_cases(kCases);

}  // namespace
