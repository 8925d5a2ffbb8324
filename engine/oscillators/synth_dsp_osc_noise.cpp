#include "engine/oscillators/synth_dsp_osc_noise.h"

#include "engine/oscillators/noise_tables.h"
#include "patch/dsp_random.h"

namespace {

// trunc(x x 32767) of a smoothed normalised parameter (0..1), held to 0..32767.
inline int32_t param_s16(float x) {
    float v = x * 32767.0f;
    if (!(v > 0.0f)) return 0;
    if (v > 32767.0f) v = 32767.0f;
    return int32_t(v);
}

// Smoothed normalised value of parameter `index` of the slot record.
inline float smoothed(const synth_dsp_osc_process_param_t& param, float& state, unsigned index) {
    return synth_dsp_osc_smooth(state, synth_dsp_osc_normalised(synth_dsp_osc_param(param, param.record, index)));
}

// The low 32 bits of trunc(f x 2^32): the phase increment of a frequency in cycles per sample.
inline uint32_t phase_increment_of(float f) {
    const double x = double(f) * 4294967296.0;
    if (!(x > 0.0)) return 0u;
    if (x >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(x);
}

inline int32_t clip16(int32_t x) { return x < -32767 ? -32767 : (x > 32767 ? 32767 : x); }

// A resonator table read by note in 1/128 semitone: entry pitch >> 7, interpolated by the
// low 7 bits.
inline int32_t resonator_read(const uint16_t* table, int32_t pitch) {
    const int32_t i = pitch >> 7;
    const int32_t a = table[i], b = table[i + 1];
    return a + (((b - a) * (pitch & 0x7F)) >> 7);
}

inline int32_t hold_pitch(int32_t p) { return p < 1 ? 0 : (p > 16383 ? 16383 : p); }

}  // namespace

// ---- White noise ---------------------------------------------------------------------------

void synth_dsp_osc_noise::process(synth_dsp_osc_process_param_t& param) {
    for (size_t i = 0; i < SYNTH_DSP_OSC_BLOCK_SIZE; ++i)
        param.output[i] = float(dsp_random()) * 4.656613e-10f - 1.0f;
}

// ---- CLKN ----------------------------------------------------------------------------------

void dsp_braids_clkn::process(float* out, size_t count, float frequency) {
    int32_t cycle_pitch = int32_t(cycle_length) - 16384;  // -1..12123
    if (cycle_pitch > 16383) cycle_pitch = 16383;
    const uint32_t ci = 2u * dsp_braids_phase_increment(cycle_pitch);
    const uint32_t levels = quantization < 1024 ? 2u : (uint32_t(quantization) >> 10) + 1u;
    const uint32_t step = 65536u / levels;
    // The clock runs up to three octaves above the note, as far as it stays below half the
    // phase range.
    uint32_t k = phase_increment_of(frequency);
    for (int n = 0; n < 3; ++n)
        if (k < 0x80000000u) k <<= 1;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t before = clock_phase;
        clock_phase += k;
        if (clock_phase < before) {
            generator = generator * 1664525u + 1013904223u;
            const uint32_t counter_before = cycle_counter;
            cycle_counter += ci;
            uint32_t v = generator & 0xFFFFu;
            if (cycle_counter < counter_before) {
                generator = seed;
                cycle_counter = ci;
                v = seed & 0xFFFFu;
            }
            held_sample = int16_t(uint16_t((v - v % step + (step >> 1)) & 0xFFFFu));
            clock_phase = k;
        }
        out[i] = float(held_sample) * SYNTH_DSP_OSC_SAMPLE_SCALE;
    }
}

void synth_dsp_osc_vemor_clkn::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float c = smoothed(param, cycle_length_, 4);
    float l = c * 12123.79f + 16383.5f;
    if (!(l > 16383.0f)) l = 16383.0f;
    if (l > 28507.0f) l = 28507.0f;
    const int32_t length = int32_t(l);
    const int32_t q = param_s16(smoothed(param, quantization_, 5));
    // Small movements of the smoothed controls leave the sequence alone.
    if (length - kernel_.cycle_length > 16 || kernel_.cycle_length - length > 16)
        kernel_.cycle_length = int16_t(length);
    if (q - kernel_.quantization > 64 || kernel_.quantization - q > 64) kernel_.quantization = int16_t(q);
    if (synth_dsp_osc_trigger(param, 6)) kernel_.seed = dsp_random();
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, synth_dsp_osc_frequency(note));
}

// ---- PRTC ----------------------------------------------------------------------------------

void dsp_braids_prtc::process(float* out, size_t count, float note) {
    const int32_t p = synth_dsp_osc_pitch_128(note);
    const int32_t base[3] = {p + 1536, p + 2432, p + 1936};
    for (size_t i = 0; i < count; ++i) {
        const uint32_t r = dsp_random();
        if (int32_t(r & 0x7FFFFFu) < density) {
            amplitude = 65535;
            const int32_t d = (int32_t(r & 0xFFFu) - 2048) * randomization;
            int32_t pitch[3] = {base[0] + ((3 * d) >> 17), base[1] + (d >> 15),
                                base[2] + ((randomization * (int32_t((r >> 15) & 0x1FFFu) - 4096)) >> 16)};
            for (int k = 0; k < 3; ++k) {
                const int32_t q = hold_pitch(pitch[k]);
                cosine[k] = (resonator_read(lut_resonator_cosine, q) * 32636) >> 15;
                gain[k] = resonator_read(lut_resonator_gain, q);
            }
        }
        const int32_t e = (int32_t(int16_t(uint16_t(r & 0xFFFFu))) * int32_t(amplitude)) >> 16;
        amplitude = uint16_t((uint32_t(amplitude) * 64763u) >> 16);
        int32_t sum = 0;
        for (int k = 0; k < 3; ++k) {
            resonator& z = resonators[k];
            const int32_t y = clip16(((z.y * cosine[k]) >> 15) + (gain[k] * e) / 65536 - ((z.y_previous * 32506) >> 15));
            z.y_previous = z.y;
            z.y = y;
            sum += y;
        }
        out[i] = float(clip16(sum)) * SYNTH_DSP_OSC_SAMPLE_SCALE;
    }
}

void synth_dsp_osc_vemor_prtc::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    kernel_.density = param_s16(smoothed(param, density_, 4)) + 1024;
    kernel_.randomization = param_s16(smoothed(param, randomization_, 5));
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note);
}

// ---- TOY* ----------------------------------------------------------------------------------

void dsp_braids_toy::process(float* out, size_t count, float frequency) {
    const uint32_t q = phase_increment_of(frequency) >> 2;
    const uint32_t m = crush_mask;
    static constexpr int32_t weights[4] = {10530, 14751, 16384, 14751};
    for (size_t i = 0; i < count; ++i) {
        int32_t sum = 0;
        for (uint32_t j = 1; j <= 4; ++j) {
            if (hold_counter < hold_period) {
                ++hold_counter;
            } else {
                hold_counter = 1;
                const uint32_t top = (phase + j * q) >> 24;
                held_value = uint8_t((((top ^ (m << 1)) & ~m) + (m >> 1)) & 0xFFu);
            }
            sum += int32_t(held_value) * weights[j - 1];
        }
        out[i] = float(int16_t(uint16_t(uint32_t((sum >> 8) - 28208) & 0xFFFFu))) * SYNTH_DSP_OSC_SAMPLE_SCALE;
        phase += 4u * q;
    }
}

void synth_dsp_osc_vemor_toy::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    kernel_.hold_period = uint16_t(512 - (param_s16(smoothed(param, clock_rate_, 4)) >> 6));
    kernel_.crush_mask = uint8_t((param_s16(smoothed(param, bit_crushing_, 5)) >> 8) & 0xFF);
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, synth_dsp_osc_frequency(note));
}
