// The modulator types whose class is built, by family: the factory tests check that exactly
// these build a module, and the allocation test and the benchmarks run each of them.
#pragma once

#include "patch/generated/metapatch_types.h"

inline constexpr unsigned char kBuiltModTypes[] = {
    // LFOs, envelopes and the time ramp.
    METAPATCH_MOD_LFO_SIMPLE, METAPATCH_MOD_LFO, METAPATCH_MOD_SLOW_LFO, METAPATCH_MOD_LFO_SYNC,
    METAPATCH_MOD_ENV_SIMPLE, METAPATCH_MOD_ENV, METAPATCH_MOD_SLOW_ENV, METAPATCH_MOD_TIME,
    // Value transforms.
    METAPATCH_MOD_XFORM, METAPATCH_MOD_CURVE, METAPATCH_MOD_QUANTIZE, METAPATCH_MOD_POLARIZE,
    METAPATCH_MOD_SMOOTH, METAPATCH_MOD_ACCUMULATE, METAPATCH_MOD_LUT16, METAPATCH_MOD_CLAMP,
    METAPATCH_MOD_WRAP, METAPATCH_MOD_FOLD, METAPATCH_MOD_LERP, METAPATCH_MOD_MORPH,
    METAPATCH_MOD_CALCULATE,
};
