// Small numeric functions shared by effects, kernels and oscillators.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

// True when every one of the n samples is +0.0 (a negative zero counts as sound: it would
// carry its sign through the processing that follows).
inline bool dsp_all_positive_zero(const float* x, size_t n) {
    uint32_t bits = 0;
    for (size_t i = 0; i < n; ++i) bits |= std::bit_cast<uint32_t>(x[i]);
    return bits == 0;
}

// Cubic soft clipper: x (x^2 + 27) / (9 x^2 + 27) on -3..3, where it reaches -1 and +1 with
// zero slope, and -1 / +1 beyond. A value that is not a number comes out as -1, so it never
// travels on into filter states or delay lines.
inline float soft_clip(float x) {
    if (!(x >= -3.0f)) return -1.0f;
    if (x > 3.0f) return 1.0f;
    const float x2 = x * x;
    return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}

// Fast approximation of 2^x through the float bit pattern. Several parameter curves are
// defined through this approximation, error included, so it is not to be replaced by an
// exact power. Inputs below -126 give about 2^-126; inputs above 128 and infinities give
// the largest finite float; a value that is not a number gives about 2^-126.
inline float fast_pow2(float x) {
    float c = x >= -126.0f ? x : -126.0f;
    if (c > 128.0f) c = 128.0f;
    // c lies in -126..128 here, so the integer conversion truncates exactly like trunc()
    // without a library call (the baseline x86-64 target has no rounding instruction).
    float z = c - float(int32_t(c));
    if (c < 0.0f) z += 1.0f;  // same as x < 0, and NaN reads as -126
    float v = (c + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z) * 8388608.0f;
    // Held to the patterns of the positive finite floats before the conversion.
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 2139094912.0f) v = 2139094912.0f;
    return std::bit_cast<float>(uint32_t(int32_t(v)));
}
