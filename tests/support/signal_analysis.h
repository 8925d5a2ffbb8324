// Measurements of rendered audio for the tests: level, fundamental frequency, and how far a
// signal strays from a steady sine (a dropped, repeated or garbled sample shows up there).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace zorna_test {

inline double rms(const float* x, size_t n) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += (double)x[i] * x[i];
    return n == 0 ? 0.0 : std::sqrt(sum / (double)n);
}

inline bool all_finite(const float* x, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

inline bool all_zero(const float* x, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (x[i] != 0.0f) return false;
    return true;
}

namespace detail {
inline double correlation(const float* x, size_t n, double lag) {
    // Normalised correlation of x with itself shifted by a whole lag.
    const size_t l = (size_t)lag;
    if (l >= n) return 0.0;
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t i = 0; i + l < n; ++i) {
        xy += (double)x[i] * x[i + l];
        xx += (double)x[i] * x[i];
        yy += (double)x[i + l] * x[i + l];
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// Peak of the correlation near `around` (whole lags within +-radius), refined by a parabola.
inline double peak_lag(const float* x, size_t n, size_t around, size_t radius) {
    size_t best = around;
    double bestValue = -2.0;
    for (size_t l = around > radius ? around - radius : 1; l <= around + radius; ++l) {
        const double v = correlation(x, n, (double)l);
        if (v > bestValue) {
            bestValue = v;
            best = l;
        }
    }
    const double a = correlation(x, n, (double)best - 1), b = bestValue, c = correlation(x, n, (double)best + 1);
    const double denominator = a - 2.0 * b + c;
    const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return (double)best + std::clamp(shift, -0.5, 0.5);
}
}  // namespace detail

// Fundamental frequency of a periodic signal between 50 Hz and 2 kHz, in Hz (0 when none is
// found). Accurate to well below 0.1 Hz for a second of a steady tone.
inline double fundamental(const float* x, size_t n, double rate) {
    const size_t minLag = (size_t)(rate / 2000.0), maxLag = (size_t)(rate / 50.0);
    const size_t coarseN = std::min(n, maxLag * 4);
    if (coarseN <= maxLag + 2) return 0.0;
    std::vector<double> r(maxLag + 2, 0.0);
    double best = 0.0;
    for (size_t l = std::max<size_t>(minLag, 2); l <= maxLag; ++l) {
        r[l] = detail::correlation(x, coarseN, (double)l);
        best = std::max(best, r[l]);
    }
    if (best < 0.5) return 0.0;
    size_t period = 0;
    for (size_t l = std::max<size_t>(minLag, 2) + 1; l < maxLag; ++l)
        if (r[l] >= 0.9 * best && r[l] >= r[l - 1] && r[l] >= r[l + 1]) {
            period = l;
            break;
        }
    if (period == 0) return 0.0;
    // Refine over many periods: the error of one lag spreads over all of them.
    const double coarse = detail::peak_lag(x, coarseN, period, 1);
    const size_t periods = std::max<size_t>(1, (size_t)((double)n * 0.5 / coarse));
    const double lag = detail::peak_lag(x, n, (size_t)std::lround(coarse * (double)periods), 2);
    return (double)periods * rate / lag;
}

// Largest distance of the signal from the sine of frequency f that best fits it, fitted anew
// in every window of `window` samples (so a slow drift of phase or level does not count).
inline double max_sine_residual(const float* x, size_t n, double f, double rate, size_t window) {
    const double w = 2.0 * M_PI * f / rate;
    double worst = 0.0;
    for (size_t start = 0; start + window <= n; start += window) {
        // Least squares for a sin + b cos + c.
        double m[3][3] = {}, v[3] = {};
        for (size_t i = 0; i < window; ++i) {
            const double t = (double)(start + i);
            const double basis[3] = {std::sin(w * t), std::cos(w * t), 1.0};
            for (int r = 0; r < 3; ++r) {
                v[r] += basis[r] * x[start + i];
                for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
            }
        }
        // Gaussian elimination of the 3x3 system.
        for (int p = 0; p < 3; ++p) {
            for (int r = p + 1; r < 3; ++r) {
                const double k = m[r][p] / m[p][p];
                for (int c = p; c < 3; ++c) m[r][c] -= k * m[p][c];
                v[r] -= k * v[p];
            }
        }
        double s[3];
        for (int r = 2; r >= 0; --r) {
            double acc = v[r];
            for (int c = r + 1; c < 3; ++c) acc -= m[r][c] * s[c];
            s[r] = acc / m[r][r];
        }
        for (size_t i = 0; i < window; ++i) {
            const double t = (double)(start + i);
            const double fit = s[0] * std::sin(w * t) + s[1] * std::cos(w * t) + s[2];
            worst = std::max(worst, std::fabs(fit - x[start + i]));
        }
    }
    return worst;
}

}  // namespace zorna_test
