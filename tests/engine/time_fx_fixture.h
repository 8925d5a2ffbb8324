// One effect of the time-based family driven block by block through synth_dsp_make_fx:
// the record is set up front, the scratch blocks are filled with not-a-number before every
// block (an effect must write them before it reads them), and the outputs of both buses
// are collected.
#pragma once

#include "fx_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

namespace time_fx_test {

// Per-sample input of a bus: sample index (from the first block run) to value.
using signal_fn = std::function<float(size_t)>;
inline float zero(size_t) { return 0.0f; }
inline signal_fn impulse_at(size_t at, float v = 1.0f) {
    return [at, v](size_t n) { return n == at ? v : 0.0f; };
}

struct runner {
    fx_fixture fx;
    synth_dsp_fx* module = nullptr;
    size_t sample = 0;  // samples run so far
    uint32_t clock = 0;
    std::vector<float> main_out, aux_out;

    // The record bytes from byte 0 (the type) on; the data block holds garbage before setup.
    explicit runner(std::initializer_list<unsigned char> bytes) : runner(std::vector<unsigned char>(bytes)) {}
    // `fill` is the byte the data block holds before the effect is built (0xFF: not-a-number
    // everywhere).
    explicit runner(const std::vector<unsigned char>& bytes, unsigned char fill = 0xFF) {
        for (size_t i = 0; i < bytes.size() && i < sizeof fx.record; ++i) fx.record[i] = bytes[i];
        std::memset(fx.data(), fill, SYNTH_DSP_FX_DATA_SIZE);
        module = fx.build();
    }
    ~runner() { synth_dsp_destroy_fx(module); }
    runner(const runner&) = delete;
    runner& operator=(const runner&) = delete;

    template <class T>
    T& as() {
        return *static_cast<T*>(module);
    }

    void block(const signal_fn& main_in, const signal_fn& aux_in) {
        for (size_t n = 0; n < 48; ++n) {
            fx.main_bus[n] = main_in(sample + n);
            fx.aux_bus[n] = aux_in(sample + n);
        }
        for (auto& s : fx.scratch)
            for (float& x : s) x = NAN;
        synth_dsp_fx_process_param_t p = fx.param();
        p.clock_ticks = clock;
        module->process(p);
        main_out.insert(main_out.end(), fx.main_bus, fx.main_bus + 48);
        aux_out.insert(aux_out.end(), fx.aux_bus, fx.aux_bus + 48);
        sample += 48;
    }
    void run(size_t blocks, const signal_fn& main_in, const signal_fn& aux_in = zero) {
        for (size_t b = 0; b < blocks; ++b) block(main_in, aux_in);
    }
    // Runs silence until the send and dry/wet followers have settled, and forgets it: the
    // next block starts at sample 0 again.
    void settle(size_t blocks = 400) {
        run(blocks, zero, zero);
        forget();
    }
    void forget() {
        main_out.clear();
        aux_out.clear();
        sample = 0;
    }
};

inline float peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    float p = 0.0f;
    for (size_t i = from; i < x.size() && i < to; ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}
inline size_t argmax(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    size_t best = from;
    for (size_t i = from; i < x.size() && i < to; ++i)
        if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
    return best;
}
inline double rms(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    double e = 0.0;
    size_t n = 0;
    for (size_t i = from; i < x.size() && i < to; ++i, ++n) e += double(x[i]) * x[i];
    return n ? std::sqrt(e / double(n)) : 0.0;
}
// Magnitude of the component at `hz` (48 kHz) of x[from, to), normalised to the amplitude.
inline double tone(const std::vector<float>& x, double hz, size_t from, size_t to) {
    double re = 0.0, im = 0.0;
    const double w = 2.0 * M_PI * hz / 48000.0;
    for (size_t i = from; i < to; ++i) {
        re += x[i] * std::cos(w * double(i));
        im += x[i] * std::sin(w * double(i));
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(to - from);
}

}  // namespace time_fx_test
