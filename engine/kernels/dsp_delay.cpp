#include "engine/kernels/dsp_delay.h"

#include <cstring>

namespace {

float delay_samples(float time_seconds) {
    float d = 48000.0f * dsp_delay_unit(time_seconds);
    return d < DSP_DELAY_MIN_SAMPLES ? DSP_DELAY_MIN_SAMPLES : d;
}

// The line read `delay` samples before `index`, by linear interpolation.
float read_line(const float* line, uint32_t index, float delay) {
    float pos = float(index) - delay;
    if (pos < 0.0f) pos += float(DSP_DELAY_LENGTH);
    if (!(pos >= 0.0f)) pos = 0.0f;
    uint32_t i = uint32_t(pos);
    const float frac = pos - float(i);
    if (i >= DSP_DELAY_LENGTH) i = 0;  // a position rounded up to the end of the ring
    const uint32_t i2 = i + 1 == DSP_DELAY_LENGTH ? 0 : i + 1;
    return line[i] + frac * (line[i2] - line[i]);
}

}  // namespace

void dsp_delay::setup(unsigned char* data) {
    buffer = reinterpret_cast<float*>(data);
    if (buffer != nullptr) std::memset(buffer, 0, DSP_DELAY_BUFFER_BYTES);
    first_call = true;
}

void dsp_delay::process(const float* in, float* out, size_t n, float time_seconds, float feedback, float damping) {
    if (buffer == nullptr) {
        for (size_t k = 0; k < n; ++k) out[k] = 0.0f;
        return;
    }
    const float d = delay_samples(time_seconds);
    const float fb_target = dsp_delay_unit(feedback) * dsp_delay_unit(feedback);
    float c = dsp_delay_unit(damping);
    if (c > DSP_DELAY_MAX_DAMPING) c = DSP_DELAY_MAX_DAMPING;
    if (first_call) {
        first_call = false;
        time.jump(d);
        feedback_state = fb_target;
    } else {
        time.retarget(d);
    }
    float fb = feedback_state, y = damping_state;
    uint32_t index = write_index;
    for (size_t k = 0; k < n; ++k) {
        const float dly = time.step(DSP_DELAY_TIME_COEFFICIENT);
        fb = (fb - fb_target) * DSP_DELAY_FEEDBACK_COEFFICIENT + fb_target;
        const float r = read_line(buffer, index, dly);
        y = (y - r) * c + r;
        const float x = in[k];
        buffer[index] = dsp_delay_line_value(fb * y + dsp_delay_input(x));
        out[k] = y;
        index = index + 1 == DSP_DELAY_LENGTH ? 0 : index + 1;
    }
    feedback_state = fb;
    damping_state = y;
    write_index = index;
}

void dsp_delay_pingpong::setup(unsigned char* data) {
    line1 = reinterpret_cast<float*>(data);
    line2 = line1 != nullptr ? line1 + DSP_DELAY_LENGTH : nullptr;
    if (line1 != nullptr) std::memset(line1, 0, 2 * DSP_DELAY_BUFFER_BYTES);
    first_call = true;
}

void dsp_delay_pingpong::process(const float* in1, const float* in2, float* out1, float* out2, size_t count,
                                 float time_seconds, float feedback, float damping) {
    if (line1 == nullptr) {
        for (size_t k = 0; k < count; ++k) out1[k] = out2[k] = 0.0f;
        return;
    }
    const float d = delay_samples(time_seconds);
    const float fb_target = dsp_delay_unit(feedback) * dsp_delay_unit(feedback);
    float c = dsp_delay_unit(damping);
    if (c > DSP_DELAY_MAX_DAMPING) c = DSP_DELAY_MAX_DAMPING;
    if (first_call) {
        first_call = false;
        time.jump(d);
        feedback_state = fb_target;
    } else {
        time.retarget(d);
    }
    float fb = feedback_state, s1 = damping_state1, s2 = damping_state2;
    uint32_t index = uint32_t(write_index % DSP_DELAY_LENGTH);
    for (size_t k = 0; k < count; ++k) {
        const float dly = time.step(DSP_DELAY_TIME_COEFFICIENT);
        fb = (fb - fb_target) * DSP_DELAY_FEEDBACK_COEFFICIENT + fb_target;
        float o = read_line(line1, index, dly);
        o = (s1 - o) * c + o;
        s1 = o;
        float m = read_line(line2, index, dly);
        m = (s2 - m) * c + m;
        s2 = m;
        const float x1 = in1[k], x2 = in2[k];
        line1[index] = dsp_delay_line_value(fb * m + dsp_delay_input(x1));
        line2[index] = dsp_delay_line_value(fb * o + dsp_delay_input(x2));
        out1[k] = o;
        out2[k] = m;
        index = index + 1 == DSP_DELAY_LENGTH ? 0 : index + 1;
    }
    feedback_state = fb;
    damping_state1 = s1;
    damping_state2 = s2;
    write_index = index;
}
