/*
 * Renders additive and two-operator FM tones with integer sines, where one cycle of phase is 2^32.
 * The oscillators smooth their parameters once per block, store them in a kernel and then render.
 * The three FM kernels share one scheme: work out both pitches, ramp the modulation index from the
 * previous call's value, and record the new index only after the loop, since the ramp needs the
 * old one.
 */
#include "engine/oscillators/synth_dsp_osc_vemor_fm.h"

namespace {

constexpr float kScale = SYNTH_DSP_OSC_SAMPLE_SCALE;

// The amount of the index at sample k of a call: a linear ramp from the stored index.
struct index_ramp {
    int32_t from;
    int64_t delta;
    int64_t step;
    index_ramp(const dsp_vemor_fm_state& s, size_t count)
        : from(s.previous_index), delta(int64_t(s.index) - s.previous_index),
          step(count > 32767 || count == 0 ? 0 : int64_t(32767 / count)) {}
    // Approaches the new index without quite reaching it: for 48 samples the step is 682, and 682
    // * 48 = 32736 of 32768. A rise of 1000 ends at 999, and the next call starts from the exact
    // index.
    int32_t at(size_t k) const { return from + int32_t((delta * step * int64_t(k + 1)) >> 15); }
};

// Carrier and modulator pitches of a call. `raise` lifts the modulator to the lowest note.
struct fm_pitches {
    int32_t carrier, modulator;
    fm_pitches(const dsp_vemor_fm_state& s, float note, bool raise) {
        const int32_t p = vemor_low16(synth_dsp_osc_pitch_128(note));
        carrier = p < 16383 ? p : 16383;
        int32_t pm = vemor_low16(p + s.ratio_offset);
        if (raise && pm < 129) pm = 128;
        modulator = pm > 16383 ? 16383 : pm;
    }
};

}  // namespace

// ---- HARM -----------------------------------------------------------------------------------

void dsp_vemor_harmonics::process(float* out, size_t count, float frequency) {
    const uint32_t p0 = uint32_t(parameter[0] < 0 ? 0 : parameter[0]);
    const uint32_t p1 = uint32_t(parameter[1] < 0 ? 0 : parameter[1]);
    // Folds the bandwidth parameter so that the peaks are narrow at both ends of its range and
    // widest in the middle. Width goes from 4, practically one harmonic, to 63 * 63 + 4 = 3973,
    // several harmonics.
    const uint32_t q = p1 < 16384 ? p1 >> 6 : (p1 >> 6) ^ 511u;
    const uint32_t s = (q * q) >> 10;
    const uint32_t width = s * s + 4u;
    const int32_t peak = int32_t((p0 * 12u) >> 7);
    // Height of the second peak, growing with the square of the parameter until it nearly equals
    // the first peak's 4194304. That peak sits at slot 6 plus half the first one's position.
    const uint32_t a2 = ((p1 * p1) >> 8) & ~127u;

    uint32_t e[kCount];
    uint32_t total = 0;
    for (int i = 0; i < kCount; ++i) {
        const int32_t x = 256 * i - peak;
        const int32_t d = 256 * i - 1536 - (peak >> 1);
        e[i] = 4194304u / (uint32_t(x * x) / width + 128u) + a2 / (uint32_t(d * d) / width + 128u);
        total += e[i];
    }
    // Scales the targets so that together they stay within 32767. Harmonics muted below still
    // count in the total, so muting one does not make the others louder.
    const uint32_t g = 2147483647u / (total ? total : 1u);
    const uint32_t inc = vemor_increment(frequency);

    int32_t target[kCount];
    for (int i = 0; i < kCount; ++i) {
        // Silent from a quarter of the sample rate up.
        const uint32_t limit = (16384u / uint32_t(i + 1) + 1u) * 65536u;
        target[i] = inc >= limit ? 0 : int32_t((int64_t(e[i]) * g) >> 16);
    }

    for (size_t n = 0; n < count; ++n) {
        phase += inc;
        int32_t sum = 0;
        uint32_t ph = 0;
        for (int i = 0; i < kCount; ++i) {
            // Repeated addition gives harmonic i the phase (i + 1) * phase, and wrap-around keeps
            // it exact.
            ph += phase;
            const int32_t a = amplitude[i];
            // Moves 1/256 of the way per sample to avoid clicks. The shift rounds down, so a
            // rising amplitude stops up to 255 short while a falling one reaches its target.
            amplitude[i] = a + ((target[i] - a) >> 8);
            sum += (a * vemor_sine(ph)) >> 15;
        }
        out[n] = float(vemor_clip16(sum)) * kScale;
    }
}

void synth_dsp_osc_vemor_harm::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float c = vemor_smoothed(param, frequency_, 4);
    const float b = vemor_smoothed(param, bandwidth_, 5);
    kernel_.parameter[0] = int16_t(vemor_to16(c));
    kernel_.parameter[1] = int16_t(vemor_to16(b));
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, synth_dsp_osc_frequency(note));
}

// ---- FM ---------------------------------------------------------------------------------------

void dsp_vemor_fm::process(float* out, size_t count, float note) {
    const fm_pitches p(*this, note, true);
    const uint32_t ic = dsp_braids_phase_increment(p.carrier);
    const uint32_t im = dsp_braids_phase_increment(p.modulator) >> 1;
    const index_ramp ramp(*this, count);
    for (size_t k = 0; k < count; ++k) {
        modulator_phase += im;
        carrier_phase += ic;
        const int32_t m = vemor_sine(modulator_phase);
        // Full index and full sine shift the carrier by about one whole cycle either way; negative
        // products wrap into backward shifts.
        const uint32_t pm = uint32_t(int64_t(ramp.at(k)) * m) << 2;
        out[k] = float(vemor_sine(carrier_phase + pm)) * kScale;
    }
    previous_index = index;
}

void dsp_vemor_fbfm::process(float* out, size_t count, float note) {
    const fm_pitches p(*this, note, true);
    const uint32_t ic = dsp_braids_phase_increment(p.carrier);
    const uint32_t im = dsp_braids_phase_increment(p.modulator) >> 1;
    // Less feedback for higher modulators, where it would only add noise.
    int32_t att = 32767 - 4 * vemor_trunc(float(ratio_offset) + note);
    // A negative sum would exceed unity and is held there. From a sum of 8192 up the factor is 0,
    // which leaves the carrier a plain sine.
    if (att < 0) att = 0;
    if (att > 32767) att = 32767;
    const index_ramp ramp(*this, count);
    for (size_t k = 0; k < count; ++k) {
        carrier_phase += ic;
        modulator_phase += im;
        // The previous carrier output shifts the modulator by at most an eighth of a cycle, since
        // 32768 * 2^14 is 2^29.
        const int32_t m = vemor_sine(modulator_phase + (uint32_t(previous_sample) << 14));
        const int32_t a = int32_t((int64_t(ramp.at(k)) * att) >> 15);
        const int32_t y = vemor_sine(carrier_phase + uint32_t(int64_t(a) * m * 2));
        previous_sample = y;
        out[k] = float(y) * kScale;
    }
    previous_index = index;
}

void dsp_vemor_wtfm::process(float* out, size_t count, float note) {
    const fm_pitches p(*this, note, false);
    const uint32_t ic = dsp_braids_phase_increment(p.carrier);
    // The loop multiplies this by about 129 on average, so the modulator runs near a quarter of
    // its pitch's increment.
    const uint32_t im = dsp_braids_phase_increment(p.modulator) >> 9;
    const index_ramp ramp(*this, count);
    for (size_t k = 0; k < count; ++k) {
        const int32_t m = vemor_sine(modulator_phase);
        carrier_phase += ic;
        const int32_t y = vemor_sine(carrier_phase + uint32_t(int64_t(ramp.at(k)) * m * 2));
        // The output bends the modulator's speed between 65 and 192 times its increment.
        modulator_phase += im * uint32_t((y >> 9) + 129);
        out[k] = float(y) * kScale;
    }
    previous_index = index;
}

void synth_dsp_osc_vemor_fm::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float x = vemor_smoothed(param, index_, 4);
    const float r = vemor_smoothed(param, ratio_, 5);
    const float v = synth_dsp_osc_param(param, param.record, 7);
    // 64 is the centre and gives 0. The top value is set to 1 explicitly, because the formula
    // would give only 0.984 at 127.
    const float t = synth_dsp_osc_smooth(fine_, v < 127.0f ? v * 0.015625f - 1.0f : 1.0f);

    // The ratio range spans 128 semitones, so the fine control reaches about 1.28 semitones either
    // way.
    float ratio = r + t * 0.01f;
    if (!(ratio > 0.0f)) ratio = 0.0f;
    if (ratio > 1.0f) ratio = 1.0f;
    const int16_t index = int16_t(vemor_to16(x));
    // From 52 semitones below the carrier to 76 above.
    const int16_t offset = int16_t((vemor_low16(vemor_to16(ratio)) >> 1) - 6656);

    // Only the selected kernel is updated. The others keep their phases and last index, and resume
    // from them when chosen again.
    const auto run = [&](auto& kernel) {
        kernel.index = index;
        kernel.ratio_offset = offset;
        kernel.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note);
    };
    switch (param.record[6]) {
        case VEMOR_FM_FEEDBACK: run(fbfm_); break;
        case VEMOR_FM_CHAOTIC: run(wtfm_); break;
        default: run(fm_); break;
    }
}
