#include "engine/kernels/dsp_pitch_shifter.h"

#include "engine/kernels/dsp_delay.h"
#include "engine/kernels/dsp_math.h"

#include <cmath>
#include <cstring>

void dsp_pitch_shifter::setup(unsigned char* data) {
    buffer = reinterpret_cast<float*>(data);
    if (buffer != nullptr) std::memset(buffer, 0, DSP_PITCH_SHIFTER_BUFFER_BYTES);
}

void dsp_pitch_shifter::process(const float* in, float* out, size_t n, float pitch, float time) {
    if (buffer == nullptr) {
        for (size_t k = 0; k < n; ++k) out[k] = 0.0f;
        return;
    }
    const float octaves = std::floor(240.0f * dsp_delay_unit(pitch) - 120.0f) * 0.00833333f;
    const float c = 1.0f - fast_pow2(octaves);
    const float t = dsp_delay_unit(time);
    constexpr uint32_t mask = DSP_PITCH_SHIFTER_LENGTH - 1;
    float g = gain, w = window, l = phase;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t index = (counter + uint32_t(k)) & mask;
        const float x = dsp_delay_input(in[k]);
        buffer[index] = dsp_delay_line_value(x);
        const float g_previous = g;
        g = 0.995842f * g + 0.00415802f;
        w = 0.995842f * w + 195.59328f * t + 3.9916995f;
        l = std::fmod(l + c + w, w);
        if (!(l >= 0.0f)) l = 0.0f;  // fmod keeps the sign; rounding can leave -0 or a hair below
        const uint32_t m = uint32_t(l);
        const float a = (l - float(m)) * buffer[(index - m - 1) & mask] + (float(m + 1) - l) * buffer[(index - m) & mask];
        const float wl = w + l;
        const uint32_t j = uint32_t(wl);
        const float b = (wl - float(j)) * buffer[(index - j - 1) & mask] + (float(j + 1) - wl) * buffer[(index - j) & mask];
        float fade = l * 0.0010416667f;
        if (fade > 1.0f) fade = 1.0f;
        const float v = b + (a - b) * fade;
        out[k] = v * g + (0.995842f - 0.995842f * g_previous) * x;
    }
    gain = g;
    window = w;
    phase = l;
    counter += uint32_t(n);
}
