// Four-point cubic (Hermite) read of a delay line whose length is a power of two.
#pragma once

#include <cstddef>
#include <cstdint>

// The line at fractional position p (taken modulo mask + 1): with x0..x3 the samples at
// floor(p) - 1 .. floor(p) + 2 and f the fraction. p must lie within a few line lengths of
// 0; the owners keep it between -1 and twice the line length.
inline float dsp_cubic_read(const float* line, uint32_t mask, float p) {
    const float fl = float(int32_t(p) - (p < float(int32_t(p)) ? 1 : 0));
    const int32_t i = int32_t(fl);
    const float f = p - fl;
    const float x0 = line[uint32_t(i - 1) & mask];
    const float x1 = line[uint32_t(i) & mask];
    const float x2 = line[uint32_t(i + 1) & mask];
    const float x3 = line[uint32_t(i + 2) & mask];
    const float c = (x2 - x0) * 0.5f;
    const float v = x1 - x2;
    const float w = c + v;
    const float a = w + v + (x3 - x1) * 0.5f;
    const float b = w + a;
    return (((a * f) - b) * f + c) * f + x1;
}
