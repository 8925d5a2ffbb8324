/*
 * Reads one circular line at two delays a window apart and crossfades between the two reads. setup
 * must bind the line first; until then process writes silence. process turns pitch into a drift of
 * the delay per sample and picks the variant of shift once per block: until all 65536 positions
 * have been written, reads at or past `written` must give 0.
 */
#include "engine/kernels/dsp_pitch_shifter.h"

#include "engine/kernels/dsp_delay.h"
#include "engine/kernels/dsp_math.h"

#include <cmath>

void dsp_pitch_shifter::setup(unsigned char* data) {
    buffer = reinterpret_cast<float*>(data);
    counter = 0;
    written = 0;
}

namespace {

template <bool full>
void shift(dsp_pitch_shifter& s, const float* in, float* out, size_t n, float c, float t) {
    constexpr uint32_t mask = DSP_PITCH_SHIFTER_LENGTH - 1;
    float* const buffer = s.buffer;
    float g = s.gain, w = s.window, l = s.phase;
    uint32_t written = s.written;
    auto at = [&](uint32_t i) { return full || i < written ? buffer[i] : 0.0f; };
    for (size_t k = 0; k < n; ++k) {
        const uint32_t index = (s.counter + uint32_t(k)) & mask;
        const float x = dsp_delay_input(in[k]);
        buffer[index] = dsp_delay_line_value(x);
        if (!full && index >= written) written = index + 1;
        const float g_previous = g;
        g = 0.995842f * g + 0.00415802f;
        w = 0.995842f * w + 195.59328f * t + 3.9916995f;
        // fmod(l + c + w, w): the sum lies between w - 1 and about 2w, where one exact
        // subtraction gives the same result; std::fmod only for the rare sum past 2w.
        l = l + c + w;
        if (l >= w) l = l < 2.0f * w ? l - w : std::fmod(l, w);
        if (!(l >= 0.0f)) l = 0.0f;
        const uint32_t m = uint32_t(l);
        const float a = (l - float(m)) * at((index - m - 1) & mask) + (float(m + 1) - l) * at((index - m) & mask);
        const float wl = w + l;
        const uint32_t j = uint32_t(wl);
        const float b = (wl - float(j)) * at((index - j - 1) & mask) + (float(j + 1) - wl) * at((index - j) & mask);
        // When l wraps between w and 0, the output passes between tap a at delay w and tap b at
        // delay w + 0, so the read position does not jump. From l = 960 on tap b drops out, which
        // limits the delays that count to about 48000 + 960 samples.
        float fade = l * 0.0010416667f;
        if (fade > 1.0f) fade = 1.0f;
        const float v = b + (a - b) * fade;
        out[k] = v * g + (0.995842f - 0.995842f * g_previous) * x;
    }
    s.gain = g;
    s.window = w;
    s.phase = l;
    s.written = written;
    s.counter += uint32_t(n);
}

}  // namespace

void dsp_pitch_shifter::process(const float* in, float* out, size_t n, float pitch, float time) {
    if (buffer == nullptr) {
        for (size_t k = 0; k < n; ++k) out[k] = 0.0f;
        return;
    }
    // Pitch 0.75 gives floor(60) / 120 = 0.5 octave, so c is about 1 - 1.414 = -0.414 and the
    // delay shrinks.
    const float octaves = std::floor(240.0f * dsp_delay_unit(pitch) - 120.0f) * 0.00833333f;
    const float c = 1.0f - fast_pow2(octaves);
    const float t = dsp_delay_unit(time);
    if (written >= DSP_PITCH_SHIFTER_LENGTH)
        shift<true>(*this, in, out, n, c, t);
    else
        shift<false>(*this, in, out, n, c, t);
}
