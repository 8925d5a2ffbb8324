#include "engine/kernels/dsp_chorus.h"

#include "engine/kernels/dsp_delay.h"

#include <cstring>

void dsp_chorus::setup(unsigned char* data) {
    buffer = reinterpret_cast<float*>(data);
    if (buffer != nullptr) std::memset(buffer, 0, DSP_CHORUS_BUFFER_BYTES);
}

void dsp_chorus::process(const float* in, float* out, size_t n, float time, float feedback, float rate, float amount) {
    lfo.rate = 0.7f * dsp_delay_unit(rate);
    const float e = lfo.process(false, nullptr, nullptr);
    if (buffer == nullptr) {
        for (size_t k = 0; k < n; ++k) out[k] = 0.0f;
        return;
    }
    float d = (0.0065f * dsp_delay_unit(amount) * e + 0.0265f * dsp_delay_unit(time)) * 48000.0f;
    if (!(d >= DSP_DELAY_MIN_SAMPLES)) d = DSP_DELAY_MIN_SAMPLES;
    if (d > float(DSP_CHORUS_LENGTH)) d = float(DSP_CHORUS_LENGTH);
    const float g = 0.96f * dsp_delay_unit(feedback);
    float f = g * g;
    if (f > 0.9925f) f = 0.9925f;
    constexpr float c = 0.99856144f;
    float dly = delay_state, fb = feedback_state;
    uint32_t index = write_index;
    for (size_t k = 0; k < n; ++k) {
        dly = (dly - d) * c + d;
        fb = (fb - f) * c + f;
        float pos = float(index) - dly;
        if (pos < 0.0f) pos += float(DSP_CHORUS_LENGTH);
        if (!(pos >= 0.0f)) pos = 0.0f;
        uint32_t i = uint32_t(pos);
        const float frac = pos - float(i);
        if (i >= DSP_CHORUS_LENGTH) i = 0;
        const uint32_t i2 = i + 1 == DSP_CHORUS_LENGTH ? 0 : i + 1;
        const float r = buffer[i] + frac * (buffer[i2] - buffer[i]);
        buffer[index] = dsp_delay_line_value(fb * r + dsp_delay_input(in[k]));
        out[k] = r;
        index = index + 1 == DSP_CHORUS_LENGTH ? 0 : index + 1;
    }
    delay_state = dly;
    feedback_state = fb;
    write_index = index;
}
