/*
 * Each shell reads the note, smooths its two settings, converts them to the kernel's units and
 * runs the kernel once, so the settings stand still within a block. The kernels work on 16-bit
 * integer samples and turn them to float only at the output. Phases, filter integrators, the delay
 * line and the followed comb pitch stay in the kernels and carry over to the next block.
 */
#include "engine/oscillators/synth_dsp_osc_vemor_swarm.h"

#include "patch/dsp_random.h"

namespace {

constexpr float kScale = SYNTH_DSP_OSC_SAMPLE_SCALE;

// trunc of a positive increment held to 32 bits.
uint32_t increment_of(float x) {
    // The negated test also sends NaN to 0 instead of letting it reach the cast.
    if (!(x > 0.0f)) return 0u;
    if (x >= 4294967295.0f) return 0xFFFFFFFFu;
    return uint32_t(int64_t(x));
}

}  // namespace

// ---- SAWSWARM ---------------------------------------------------------------------------

dsp_vemor_sawswarm::dsp_vemor_sawswarm() {
    for (vemor_core_state& s : saw) s.phase = dsp_random();
}

void dsp_vemor_sawswarm::process(float* out, size_t count, float note, float d, int32_t o) {
    detune = d;
    cutoff_offset = o;
    static constexpr float kSpread[7] = {0.099f, 0.07261225f, 0.05030612f, 0.032081626f, 0.017938772f,
                                         0.007877549f, 0.0018979568f};
    const float base = vemor_note_increment_float(note);
    uint32_t inc[7];
    for (int k = 0; k < 7; ++k) inc[k] = increment_of((detune * kSpread[k] + 1.0f) * base);

    int32_t x = vemor_low16(synth_dsp_osc_pitch_128(note)) + cutoff_offset;
    if (x < 0) x = 0;
    if (x > 32767) x = 32767;
    const int32_t g = vemor_cutoff(x);

    for (size_t n = 0; n < count; ++n) {
        int32_t s = 0;
        for (int k = 0; k < 7; ++k) {
            if ((inc[k] >> 16) == 0) continue;
            // The core's value taken as 16 bits: a sawtooth of -4096..4095.
            const uint32_t v = uint32_t(vemor_saw_value(saw[k], inc[k])) & 0xFFFFu;
            // Bits 2 to 14 are recentred: 16384 becomes 0 and 32767 becomes 4095. Seven voices
            // reach at most 28672 in magnitude, inside 16 bits.
            s += int32_t((v >> 2) & 0x1FFFu) - 4096;
        }
        // The order matters: the low-pass takes the previous sample's band-pass, the high-pass y
        // takes the new low-pass, and the band-pass then integrates y. Clipping the band-pass
        // keeps its product with 65534 just inside 32 bits; y can exceed 16 bits, so its product
        // with g needs 64.
        lowpass = vemor_clip16(lowpass + ((bandpass * g) >> 15));
        const int32_t y = s - (((bandpass * 65534) >> 15) + lowpass);
        bandpass = vemor_clip16(bandpass + int32_t((int64_t(y) * g) >> 15));
        out[n] = float(vemor_low16(y)) * 5.340739e-05f;
    }
}

void synth_dsp_osc_vemor_sawswarm::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float m = vemor_smoothed(param, detune_, 4);
    const float u = vemor_smoothed(param, filter_, 5);
    // Never quite in unison: 0.0015 of detune at the least.
    const float d = m * m * m + 0.0015f;
    // The cutoff meets the note at 10922, a third of the range. The slope is halved above it, so
    // both sides cover about 8192 steps.
    const int32_t v = vemor_low16(vemor_to16(u));
    // The high-pass from 64 semitones below the note (0) to about 64 above (127).
    const int32_t o = ((v < 10922 ? 24 : 12) * (v - 10922)) >> 5;
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note, d, o);
}

// ---- SAWCOMB ----------------------------------------------------------------------------

void dsp_vemor_sawcomb::process(float* out, size_t count, float note) {
    const int32_t q = vemor_low16(vemor_trunc((offset + note) * 128.0f));
    // This runs once per block. From 0 towards 7680 it goes 480, 930 and on; the flooring shift
    // lets a rise come to rest up to 15 steps below the target.
    comb_pitch = (15 * comb_pitch + q) >> 4;
    const int32_t b = vemor_low16(comb_pitch);
    uint32_t d = dsp_vemor_delay_period(b);
    // The cap is 8192 samples in 16.16, the whole line. There the fraction is 0, so the second
    // tap, which wraps round to the newest sample, has no weight.
    if (d > (1u << 29)) d = 1u << 29;
    const uint32_t di = d >> 16;
    const int32_t fr = int32_t((d & 0xFFFFu) >> 1);

    vemor_ramp f(frequency, synth_dsp_osc_frequency(note), count);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t i = vemor_increment(f.next());
        const int32_t v = (i >> 16) ? vemor_saw_core(saw, i) : 0;
        const int32_t a = buffer[(write - di) & (kLength - 1)];
        const int32_t c = buffer[(write - di - 1) & (kLength - 1)];
        const int32_t x = a + (((c - a) * fr) >> 15);
        buffer[write] = int16_t(vemor_clip16(int32_t((int64_t(x) * feedback) >> 15) + (v >> 1)));
        out[k] = float(vemor_clip16((2 * x + v) >> 1)) * kScale;
        write = (write + 1) & (kLength - 1);
    }
    frequency = synth_dsp_osc_frequency(note);
}

void synth_dsp_osc_vemor_sawcomb::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float l = synth_dsp_osc_smooth(tuning_, synth_dsp_osc_param(param, param.record, 4) - 64.0f);
    const int32_t w = vemor_to16(vemor_smoothed(param, feedback_, 5));
    // Inverting feedback below the centre, none at it, positive above.
    const int32_t e = w >> 7;
    // The low seven bits of w, doubled, interpolate the table: w = 16448 gives e = 128 and a
    // weight of 128/256, halfway to entry 129.
    const int32_t fb = lut_ws_soft[e] + ((((2 * w) & 0xFF) * (lut_ws_soft[e + 1] - lut_ws_soft[e])) >> 8);
    kernel_.offset = l;
    kernel_.feedback = fb;
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note);
}

// ---- BUZZ -------------------------------------------------------------------------------

void dsp_vemor_buzz::process(float* out, size_t count, float note, float waveform, float detune) {
    const int32_t p = synth_dsp_osc_pitch_128(note);
    int32_t p2 = vemor_low16(p + vemor_trunc(128.0f * detune));
    if (p2 <= 128) p2 = 128;
    if (p2 > 16383) p2 = 16383;
    const int32_t s = vemor_low16(vemor_to16(waveform));
    const uint32_t i1 = dsp_braids_phase_increment(p);
    const uint32_t i2 = dsp_braids_phase_increment(p2);
    // The wave and the fade to the next sparser one: lower waveform values move towards the
    // sine, and no pitch reaches a wave denser than its own.
    const int32_t m = p + ((32767 - s) >> 1);
    // Each wave spans 1024 steps, or 8 semitones. Pitch 7680 with s = 32767 gives wave 7 faded
    // halfway to wave 8; with s = 0, m is 24063, so both indices are 14 and the fade has no
    // effect.
    const int32_t w = (m >> 10) < 14 ? (m >> 10) : 14;
    const int32_t w2 = (w < 13 ? w : 13) + 1;
    const int64_t fade = (int64_t(m) * 64) & 0xFFFF;
    const int16_t* wave_a = lut_buzz_waves[w];
    const int16_t* wave_b = lut_buzz_waves[w2];
    const auto read = [&](uint32_t phase) {
        const int32_t a = vemor_read_phase(wave_a, phase);
        const int32_t b = vemor_read_phase(wave_b, phase);
        return vemor_low16(int32_t(a + ((int64_t(b - a) * fade) >> 16)));
    };
    for (size_t k = 0; k < count; ++k) {
        phase2 += i2;
        phase1 += i1;
        out[k] = float(vemor_low16((read(phase1) >> 1) + (read(phase2) >> 1))) * kScale;
    }
}

void synth_dsp_osc_vemor_buzz::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float b = vemor_smoothed(param, waveform_, 4);
    const float c = vemor_smoothed(param, detune_, 5);
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note, b, c);
}
