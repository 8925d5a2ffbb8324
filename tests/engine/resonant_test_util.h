// Measurements shared by the resonator and resonant-filter tests: pitch by autocorrelation,
// level at one frequency, peaks and finiteness, and the audio thread's float mode.
#pragma once

#include "patch/dsp_random_testing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace resonant_test {

// Flush-to-zero and denormals-are-zero, as on the audio thread, and a repeatable pool.
inline void audio_thread_mode(uint64_t seed = 22) {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
    dsp_random_test_deterministic(seed);
}

// The period in samples (fractional) of x[from..to) near `guess`, searched within 0.6..1.6
// of it, by the normalised autocorrelation maximum with a parabolic refinement.
inline double period(const std::vector<float>& x, size_t from, size_t to, double guess) {
    const int lo = std::max(2, int(guess * 0.6)), hi = int(guess * 1.6) + 2;
    std::vector<double> r(size_t(hi + 2), 0.0);
    for (int lag = lo - 1; lag <= hi + 1; ++lag) {
        double s = 0, e0 = 0, e1 = 0;
        for (size_t n = from; n + size_t(lag) < to; ++n) {
            s += double(x[n]) * x[n + size_t(lag)];
            e0 += double(x[n]) * x[n];
            e1 += double(x[n + size_t(lag)]) * x[n + size_t(lag)];
        }
        r[size_t(lag)] = s / std::sqrt(e0 * e1 + 1e-30);
    }
    int best = lo;
    for (int lag = lo; lag <= hi; ++lag)
        if (r[size_t(lag)] > r[size_t(best)]) best = lag;
    const double a = r[size_t(best - 1)], b = r[size_t(best)], c = r[size_t(best + 1)];
    const double d = a - 2 * b + c;
    return best + (d != 0 ? 0.5 * (a - c) / d : 0.0);
}

// Cents between a measured and an expected period.
inline double cents(double measured, double expected) { return 1200.0 * std::log2(expected / measured); }

// Amplitude of the component at frequency f (cycles per sample) in x[from..to).
inline double level_at(const std::vector<float>& x, size_t from, size_t to, double f) {
    double re = 0, im = 0;
    for (size_t n = from; n < to; ++n) {
        re += x[n] * std::cos(2 * M_PI * f * double(n));
        im += x[n] * std::sin(2 * M_PI * f * double(n));
    }
    return 2.0 * std::hypot(re, im) / double(to - from);
}

inline float peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    float p = 0;
    for (size_t n = from; n < x.size() && n < to; ++n) p = std::max(p, std::fabs(x[n]));
    return p;
}

inline double rms(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0;
    for (size_t n = from; n < to; ++n) s += double(x[n]) * x[n];
    return std::sqrt(s / double(to - from));
}

inline bool all_finite(const float* x, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

// Frequency in cycles per sample of MIDI note n.
inline double note_frequency(double n) { return 440.0 * std::pow(2.0, (n - 69.0) / 12.0) / 48000.0; }

}  // namespace resonant_test
