#include "engine/kernels/dsp_rotary_speaker.h"

#include "engine/kernels/dsp_delay.h"

#include <cstring>

namespace {

// Writes x and reads the line DSP_ROTARY_DELAY + m samples back (m held to -1..1), by
// linear interpolation. The read never reaches the sample just written: the delay stays
// between 238 and 240 samples, well inside the 256-sample line.
[[gnu::always_inline]] inline float write_and_read(float* line, uint64_t& write, float x, float m) {
    constexpr uint32_t mask = DSP_ROTARY_LINE_LENGTH - 1;
    const uint32_t w = uint32_t(write) & mask;
    line[w] = dsp_delay_line_value(dsp_delay_input(x));
    write = (w + 1) & mask;
    if (!(m >= -1.0f)) m = -1.0f;
    if (m > 1.0f) m = 1.0f;
    // DSP_ROTARY_DELAY + m samples before w; adding the line length keeps it positive.
    const float p = float(w + DSP_ROTARY_LINE_LENGTH) - DSP_ROTARY_DELAY - m;
    const uint32_t i = uint32_t(p);
    const float frac = p - float(i);
    return line[i & mask] + frac * (line[(i + 1) & mask] - line[i & mask]);
}

}  // namespace

void dsp_rotary_speaker::setup(unsigned char* data) {
    line1 = reinterpret_cast<float*>(data);
    line2 = reinterpret_cast<float*>(data + DSP_ROTARY_LINE2_OFFSET);
    std::memset(line1, 0, DSP_ROTARY_LINE_LENGTH * sizeof(float));
    std::memset(line2, 0, DSP_ROTARY_LINE_LENGTH * sizeof(float));
    write1 = write2 = 0;
}

void dsp_rotary_speaker::process(float in1, float in2, float depth, float& out1, float& out2) {
    if (line1 == nullptr || line2 == nullptr) {
        out1 = out2 = 0.0f;
        return;
    }
    const float r1 = write_and_read(line1, write1, in1, depth);
    const float r2 = write_and_read(line2, write2, in2, depth);
    const float a = (1.0f - depth) * r1;
    const float b = (1.0f + depth) * r2;
    out1 = 0.7f * b + a;
    out2 = 0.7f * a + b;
}

void dsp_rotary_speaker::process(const float* in1, const float* in2, const float* depth, float* out1, float* out2,
                                 size_t n) {
    if (line1 == nullptr || line2 == nullptr) {
        for (size_t k = 0; k < n; ++k) out1[k] = out2[k] = 0.0f;
        return;
    }
    for (size_t k = 0; k < n; ++k) {
        const float m = depth[k];
        const float r1 = write_and_read(line1, write1, in1[k], m);
        const float r2 = write_and_read(line2, write2, in2[k], m);
        const float a = (1.0f - m) * r1;
        const float b = (1.0f + m) * r2;
        out1[k] = 0.7f * b + a;
        out2[k] = 0.7f * a + b;
    }
}
