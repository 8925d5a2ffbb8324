// Constant tables of the plucked, bowed and blown oscillators and of the exciters. Generated
// by tools/gen_physical_tables.py into physical_tables.cpp.
#pragma once

#include <cstdint>

// Friction factor of the bow (per 32768) by rubbing speed: 32768 up to entry 17, then
// falling about as the inverse of the speed to 65 at entry 255.
extern const uint16_t lut_bow_friction[256];
// Bore low-pass coefficient (per 4096) by pitch in semitones: about 30 x 2^(k/12) up to
// entry 78, 2867 from entry 79 on.
extern const uint16_t lut_bore_lowpass[128];
// The flute's jet nonlinearity: 0 at entry 0, a dip to -12479 at 80, through 0 at 128, up to
// 32767 from entry 176 on.
extern const int16_t lut_jet[256];
// The exciters' low-pass at cutoff index k (32 Hz x 10^(2.7 k / 256)): g = tan(pi f / 48000),
// h = 1 / (1 + 2 g + g^2), and a make-up gain falling from 630 to 1.4674.
extern const float lut_approx_svf_g[257];
extern const float lut_approx_svf_h[257];
extern const float lut_approx_svf_gain[257];
