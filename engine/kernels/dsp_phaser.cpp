#include "engine/kernels/dsp_phaser.h"

#include "engine/kernels/dsp_delay.h"

void dsp_phaser::process(const float* in, float* out, size_t n, float rate, float feedback) {
    lfo.rate = 0.7f * dsp_delay_unit(rate);
    const float c = lfo.process(false, nullptr, nullptr);
    const float a = 0.02416667f * c + 0.042500004f;
    const float g = 0.995f * dsp_delay_unit(feedback);
    const float q = g * g;
    float as = coefficient_state, qs = feedback_state, y = last;
    float s0 = stages[0], s1 = stages[1], s2 = stages[2], s3 = stages[3], s4 = stages[4], s5 = stages[5];
    for (size_t k = 0; k < n; ++k) {
        as = (as - a) * 0.99985605f + a;
        qs = (qs - q) * 0.99856144f + q;
        const float f = (1.0f - as) / (1.0f + as);
        // The loop's input is held like a delay line's, so no state takes a value that is
        // not finite or grows past what the loop can carry.
        float x = dsp_delay_line_value(qs * y + dsp_delay_input(in[k]));
        y = s0 - f * x; s0 = x + f * y; x = y;
        y = s1 - f * x; s1 = x + f * y; x = y;
        y = s2 - f * x; s2 = x + f * y; x = y;
        y = s3 - f * x; s3 = x + f * y; x = y;
        y = s4 - f * x; s4 = x + f * y; x = y;
        y = s5 - f * x; s5 = x + f * y;
        out[k] = y;
    }
    coefficient_state = as;
    feedback_state = qs;
    last = y;
    stages[0] = s0; stages[1] = s1; stages[2] = s2; stages[3] = s3; stages[4] = s4; stages[5] = s5;
}
