// The whole engine driven as the processor drives it: MIDI bytes in, one 48-sample block per
// millisecond out, with the rendered audio kept for inspection.
#pragma once

#include "poly_fixture.h"
#include "support/engine_patches.h"

#include <cmath>
#include <cstring>
#include <vector>

struct EngineRig : PolyRig {
    unsigned now = 0;  // time in ms of the next block
    std::vector<float> left, right;

    // Settles the engine on `p`: the first blocks carry out the start-up resets and let the
    // voices through their first-use silence.
    explicit EngineRig(const patch_t& p = engine_patches::dry_default(), uint64_t polyphony = 16,
                       unsigned char polyphonic = 1) {
        set_patch(p);
        poly->polyphony = polyphony;
        poly->polyphonic = polyphonic;
        run(300);
    }

    void set_patch(const patch_t& p) { std::memcpy(patch, p.sections, PATCH_SECTIONS_SIZE); }

    void on(int note, int velocity = 100, int channel = 0) { feed({0x90 | channel, note, velocity}, now); }
    void off(int note, int channel = 0) { feed({0x80 | channel, note, 0}, now); }
    void cc(int controller, int value, int channel = 0) { feed({0xB0 | channel, controller, value}, now); }

    // Renders n blocks; returns the largest magnitude of their samples.
    float run(int n) {
        float peak = 0.0f;
        for (int i = 0; i < n; ++i) {
            block(double(now));
            for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
                left.push_back(out_left[k]);
                right.push_back(out_right[k]);
                peak = std::fmax(peak, std::fmax(std::fabs(out_left[k]), std::fabs(out_right[k])));
            }
            ++now;
        }
        return peak;
    }

    // Sample index of the start of block `ms`.
    static size_t at(unsigned ms) { return size_t(ms) * SYNTH_BLOCK_SIZE; }
    // Largest magnitude of the rendered samples [from, to).
    float peak(size_t from, size_t to) const {
        float p = 0.0f;
        for (size_t i = from; i < to && i < left.size(); ++i) p = std::fmax(p, std::fmax(std::fabs(left[i]), std::fabs(right[i])));
        return p;
    }
    // Largest step between neighbouring samples in [from, to): a click shows as a step far
    // above what the tones themselves make.
    float max_step(size_t from, size_t to) const {
        float s = 0.0f;
        for (size_t i = from < 1 ? 1 : from; i < to && i < left.size(); ++i)
            s = std::fmax(s, std::fmax(std::fabs(left[i] - left[i - 1]), std::fabs(right[i] - right[i - 1])));
        return s;
    }
    bool all_finite() const {
        for (size_t i = 0; i < left.size(); ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) return false;
        return true;
    }
    int used_voices() const {
        int n = 0;
        for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v) n += poly->renderer.is_voice_used(v) ? 1 : 0;
        return n;
    }
};
