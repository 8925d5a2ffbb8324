// Four-point cubic (Hermite) read of a delay line whose length is a power of two.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kernels/dsp_interpolate.h"

// The line at fractional position p (taken modulo mask + 1): with x0..x3 the samples at
// floor(p) - 1 .. floor(p) + 2 and f the fraction. p must lie within a few line lengths of
// 0; the owners keep it between -1 and twice the line length.
// floor(p) is an integer of at most 24 bits here, exact as a float: it is not converted back.
inline float dsp_cubic_read(const float* line, uint32_t mask, float p) {
    const int32_t i = int32_t(p) - (p < float(int32_t(p)) ? 1 : 0);
    const float f = p - float(i);
    return dsp_interpolate_cubic(line[uint32_t(i - 1) & mask], line[uint32_t(i) & mask], line[uint32_t(i + 1) & mask],
                                 line[uint32_t(i + 2) & mask], f);
}
