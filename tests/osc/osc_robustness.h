// Runs that hold an oscillator type against everything a patch, a mapping or the engine can
// hand it, shared by the robustness tests of the oscillator families.
#pragma once

#include "osc_harness.h"

#include <cstdint>
#include <vector>

// 600 blocks with the pool refilled from `seed` before each and the gate rising every 100 ms:
// the same seed must give the same samples.
std::vector<float> osc_robustness_play(unsigned type, uint32_t seed);
// A minute of sweeps over every note, parameter byte (extremes, mapped markers, modulation
// values that are not numbers, infinite or out of range), level and trigger pattern. Returns
// the non-finite samples counted and the largest finite magnitude.
osc_stats osc_robustness_sweep(unsigned type);
// 20,000 blocks of random bytes, modulation values, notes, levels and triggers; the same
// statistics.
osc_stats osc_robustness_fuzz(unsigned type);
