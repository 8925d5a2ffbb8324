// "Snare drum": a physical model of a snare drum that the bus strikes. Four delay lines
// (the two heads and the shell between them) are coupled through rotations; a randomly
// jittered rotation imitates the snare wires rattling against the lower head, a band-pass
// in the loop damps it, and an envelope closes the band-pass once the input falls silent,
// so that the drum dies away.
// Parameters: 2 send, 3 dry/wet, 4 head tuning, 5 buzz, 6 damping, 7 position.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/kernels/dsp_fx_slot.h"

#include <cstddef>
#include <cstdint>

// Square root for x > 0 from a polynomial in the mantissa: the damping's cutoff curve is
// defined through this approximation, error included.
float dsp_snare_sqrt(float x);

struct dsp_snare_drum {
    static constexpr size_t kLineLength = 2400;
    // Byte offsets of the four lines in the data block.
    static constexpr size_t kLineOffset[4] = {0, 19200, 28800, 38400};

    struct line_t {
        float* data = nullptr;
        uint64_t length = kLineLength;
        uint64_t write = 0;
        // The line `d` samples back (d in 0..length), linearly interpolated.
        float read(float d) const;
        void write_sample(float x) {
            data[write] = x;
            if (++write >= length) write = 0;
        }
    };
    line_t a, b, c, d;
    float h1 = 0.0f, h2 = 0.0f, h3 = 0.0f, h4 = 0.0f;
    float l1 = 0.0f, l2 = 0.0f;
    float c1 = 0.91629785f, c2 = 0.02617994f;
    float rattle = 0.0f;
    float wobble = 0.0f;
    float delay_a = 0.0f, delay_d = 0.0f;
    float q = 0.0f;
    float buzz_gain = 0.0f;
    float k1 = 0.0f, k2 = 0.0f;
    float envelope = 1.0f;

    // Assigns the four lines in `data` and clears them.
    void setup(unsigned char* data);
    // tuning, buzz, damping and position in 0..1; in[] and out[] may be the same block.
    void process(const float* in, float* out, size_t count, float tuning, float buzz, float damping, float position);
};

class synth_dsp_fx_snare_drum final : public synth_dsp_fx {
public:
    void setup(unsigned char* data) override { drum.setup(data); }
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_snare_drum drum;
    dsp_fx_slot slot;
};
