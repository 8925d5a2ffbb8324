#include "engine/kernels/dsp_chorus.h"

#include "engine/kernels/dsp_delay.h"
#include "engine/kernels/dsp_fx_slot.h"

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
    // The followers in closed form over the block: the distance to the target shrinks by
    // c^(k+1) at sample k.
    const auto& powers = dsp_fx_slot_detail::powers;
    static_assert(dsp_fx_slot_detail::coefficient == 0.99856144f);
    uint32_t index = write_index;
    float dly = delay_state, fb = feedback_state;
    for (size_t k0 = 0; k0 < n; k0 += dsp_fx_slot_detail::chunk) {
        const size_t m = n - k0 < dsp_fx_slot_detail::chunk ? n - k0 : dsp_fx_slot_detail::chunk;
        float delays[dsp_fx_slot_detail::chunk], gains[dsp_fx_slot_detail::chunk], r[dsp_fx_slot_detail::chunk];
        const float dd = dly - d, df = fb - f;
        for (size_t k = 0; k < m; ++k) {
            delays[k] = d + dd * powers.p[k];
            gains[k] = f + df * powers.p[k];
        }
        dly = delays[m - 1];
        fb = gains[m - 1];
        auto read = [&](uint32_t at, float delay) {
            float pos = float(at) - delay;
            if (pos < 0.0f) pos += float(DSP_CHORUS_LENGTH);
            if (!(pos >= 0.0f)) pos = 0.0f;
            uint32_t i = uint32_t(pos);
            const float frac = pos - float(i);
            if (i >= DSP_CHORUS_LENGTH) i = 0;
            const uint32_t i2 = i + 1 == DSP_CHORUS_LENGTH ? 0 : i + 1;
            return buffer[i] + frac * (buffer[i2] - buffer[i]);
        };
        auto wrap = [](uint32_t i) { return i >= DSP_CHORUS_LENGTH ? i - DSP_CHORUS_LENGTH : i; };
        // The delay moves monotonically within a block. From 49 samples on (48 and a margin
        // for rounding) no read reaches a position the block writes, so all reads can go
        // first; while the delay still glides up from 0 after construction, reads and writes
        // alternate sample by sample.
        if (delays[0] >= 49.0f && delays[m - 1] >= 49.0f) {
            for (size_t k = 0; k < m; ++k) r[k] = read(wrap(index + uint32_t(k)), delays[k]);
            for (size_t k = 0; k < m; ++k) {
                const float x = in[k0 + k];
                buffer[wrap(index + uint32_t(k))] = dsp_delay_line_value(gains[k] * r[k] + dsp_delay_input(x));
                out[k0 + k] = r[k];
            }
        } else {
            for (size_t k = 0; k < m; ++k) {
                const uint32_t at = wrap(index + uint32_t(k));
                const float v = read(at, delays[k]);
                buffer[at] = dsp_delay_line_value(gains[k] * v + dsp_delay_input(in[k0 + k]));
                out[k0 + k] = v;
            }
        }
        index = wrap(index + uint32_t(m));
    }
    delay_state = dly;
    feedback_state = fb;
    write_index = index;
}
