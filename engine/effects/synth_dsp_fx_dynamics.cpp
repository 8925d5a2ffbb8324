/*
 * Turns a detector signal into a gain in decibels and applies that gain to the audio, one block at
 * a time. The compressor and gate kernels read the undelayed detector but can apply the gain to a
 * delayed copy of the input, so the gain starts moving before the sound that caused it comes out.
 * Their followers are members that carry over from block to block. The effect classes smooth the
 * controls, choose the detector bus and mix the result with the dry bus, while the booster derives
 * its time constants from the signal and works in place.
 */
#include "engine/effects/synth_dsp_fx_dynamics.h"

#include <cmath>
#include <cstring>

namespace {

// Curves given by their points at 0, 1, 2, ... (read at 3 x a control, or 4 x the ratio),
// each with its last point repeated as a guard.
constexpr float kRatio[] = {1.0f, 1.5f, 2.0f, 5.0f, 64.0f, 64.0f};
// One-pole coefficients, the share of the distance to the target that is left after one sample.
// For example 0.97938216 is about exp(-1/48), a time constant of 48 samples or 1 ms at 48 kHz.
constexpr float kCompressorAttack[] = {0.12451447f, 0.97938216f, 0.99791884f, 0.99997914f, 0.99997914f};
constexpr float kCompressorRelease[] = {0.97938216f, 0.99979168f, 0.99997914f, 0.99999303f, 0.99999303f};
constexpr float kGateAttack[] = {0.2370265f, 0.99712497f, 0.99856144f, 0.99904072f, 0.99904072f};
constexpr float kGateHoldSeconds[] = {0.001f, 0.01f, 0.1f, 1.0f, 1.0f};
constexpr float kGateRelease[] = {0.2370265f, 0.97161889f, 0.99856144f, 0.99985605f, 0.99985605f};

// A ratio that reaches the last point is infinite. The per-block smoothing never quite
// arrives at it, so the top of the range is taken as the limit.
constexpr float kInfiniteRatio = 63.99f;

inline float square(float x) { return x * x; }

}  // namespace

// `data` must hold DSP_LOOKAHEAD_BYTES, be aligned for floats and outlive this object's use of it.
// A null pointer leaves the line unbound, and process then delivers silence.
void dsp_lookahead_line::setup(unsigned char* data) {
    line = reinterpret_cast<float*>(data);
    write = 0;
    if (line != nullptr) std::memset(line, 0, DSP_LOOKAHEAD_BYTES);
}

void dsp_lookahead_line::process(const float* in, float* delayed, size_t count, size_t delay) {
    if (line == nullptr) {
        for (size_t i = 0; i < count; ++i) delayed[i] = 0.0f;
        return;
    }
    // The read index adds the length before it subtracts the delay, so the unsigned value cannot
    // wrap: w = 10 with a delay of 48 reads 1882.
    uint64_t w = write % DSP_LOOKAHEAD_LENGTH;
    for (size_t i = 0; i < count; ++i) {
        line[w] = dsp_safe_sample(in[i]);
        // Read the sample written `delay` samples before this one.
        delayed[i] = line[(w + DSP_LOOKAHEAD_LENGTH - delay) % DSP_LOOKAHEAD_LENGTH];
        w = w + 1 == DSP_LOOKAHEAD_LENGTH ? 0 : w + 1;
    }
    write = w;
}

void dsp_compressor::process_with_time_constants(const float* in, const float* detector, float* delayed, float* out,
                                                 size_t count, float threshold, float ratio, float knee, float makeup,
                                                 float attack, float release, unsigned lookahead, bool clip,
                                                 bool auto_makeup) {
    if (count > SYNTH_DSP_BLOCK_SIZE) count = SYNTH_DSP_BLOCK_SIZE;
    const float r_value = synth_dsp_fx_curve(kRatio, 4.0f * ratio);
    // A slope is output dB per input dB above the threshold. Ratio 0.5 reads the curve at 2,
    // giving 2:1 and slope 0.5; slope 0 holds the output at the threshold.
    const float slope = r_value >= kInfiniteRatio ? 0.0f : 1.0f / r_value;
    const float h = 60.0f * square(1.0f - threshold);  // the threshold is -h dB
    // Automatic makeup is scaled by the reduction a 0 dB signal would get: threshold 0.5 gives h =
    // 15, and with slope 0.5 full makeup is 7.5 dB.
    const float m = auto_makeup ? (h - slope * h) * makeup : 20.0f * square(makeup);
    const float width = 18.0f * square(knee);
    // A zero width would divide by zero; the other value is harmless because the knee branch below
    // is then never chosen.
    const float k = width > 0.0f ? (slope - 1.0f) / (2.0f * width) : 0.5f * (slope - 1.0f);
    const float* source = in;
    if (lookahead == 1 || lookahead == 2) {
        lookahead_line.process(in, delayed, count, lookahead == 1 ? 48 : 480);
        source = delayed;
    }
    // In three passes, so that only the follower waits for the sample before: the static
    // curve, the gain reduction, then the gain. `count` is at most one block.
    float db[SYNTH_DSP_BLOCK_SIZE];
    for (size_t i = 0; i < count; ++i) {
        const float u = dsp_level_db(std::fabs(dsp_safe_sample(detector[i])));
        const float v = u + h;
        const float above = v * slope - h;
        const float knee_curve = u + k * square(v + 0.5f * width);
        // The quadratic meets both straight parts at half the width on either side of the
        // threshold, so the curve has no jump. Without a knee, h = 15, slope 0.5 and u = -5 give v
        // = 10, w = -10 and 5 dB of reduction.
        const float w = 2.0f * v <= -width ? u : 2.0f * v > width ? above : knee_curve;
        db[i] = u - w;
    }
    float state = reduction;
    for (size_t i = 0; i < count; ++i) {
        const float r = db[i];
        // Reduction that must grow uses the attack coefficient, reduction that may shrink the
        // release. A coefficient of 0 jumps straight to the target.
        state = r + (state - r) * (r < state ? release : attack);
        db[i] = m - state;
    }
    reduction = state;
    for (size_t i = 0; i < count; ++i) {
        // The detector has been read completely by now, which is why `out` may share its buffer.
        const float y = dsp_db_gain(db[i]) * source[i];
        out[i] = clip ? soft_clip(y) : y;
    }
}

void dsp_noise_gate::process(const float* in, const float* detector, float* delayed, float* out, size_t count,
                             float threshold, float hysteresis, float attenuation, float attack, float hold_time,
                             float release, unsigned lookahead, bool inverted) {
    if (count > SYNTH_DSP_BLOCK_SIZE) count = SYNTH_DSP_BLOCK_SIZE;
    const float a = synth_dsp_fx_curve(kGateAttack, 3.0f * attack);
    // Hold runs from about 48 samples at control 0 to 48000 at control 1.
    const int32_t h = int32_t(48000.0f * synth_dsp_fx_curve(kGateHoldSeconds, 3.0f * hold_time));
    const float c = synth_dsp_fx_curve(kGateRelease, 3.0f * release);
    const float t = -60.0f * square(1.0f - threshold);
    // The closing level lies beyond the opening one so that a level hovering near the threshold
    // does not chatter. Threshold and hysteresis 0.5 open at -15 dB and close below -21 dB, or
    // above -9 dB when inverted.
    const float f = inverted ? t + 24.0f * square(hysteresis) : t - 24.0f * square(hysteresis);
    // The closed gate sits at -e dB: attenuation 0 gives -60 dB, which dsp_db_gain turns into
    // exact silence, and 1 leaves the signal at full level.
    const float e = 60.0f * square(1.0f - attenuation);
    const float* source = in;
    if (lookahead == 1 || lookahead == 2) {
        lookahead_line.process(in, delayed, count, lookahead == 1 ? 72 : 480);
        source = delayed;
    }
    // In passes, so that each follower waits only for itself: the level, its decibels, the
    // gate's state and envelope, then the gain. `count` is at most one block.
    float x[SYNTH_DSP_BLOCK_SIZE];
    float e_state = level;
    for (size_t i = 0; i < count; ++i) {
        const float d = std::fabs(dsp_safe_sample(detector[i]));
        e_state = (e_state - d) * 0.9857073f + d;
        x[i] = e_state;
    }
    // Saved before the next pass overwrites x with decibels, since the follower runs on linear
    // magnitudes.
    level = e_state;
    for (size_t i = 0; i < count; ++i) x[i] = dsp_level_db(x[i]);
    for (size_t i = 0; i < count; ++i) {
        const float j = x[i];
        if (!open && (inverted ? j <= t : j >= t)) {
            open = true;
            hold = h;
        }
        // The hold counts from the moment of opening and is not restarted while the level stays
        // up. Closing is tested only once it has run out.
        if (hold > 0)
            --hold;
        else if (open && (inverted ? j > f : j < f))
            open = false;
        const float o = open ? 1.0f : 0.0f;
        envelope = (envelope - o) * (open ? a : c) + o;
        // The envelope moves the gain linearly in decibels: halfway open with e = 60 is -30 dB.
        x[i] = envelope * e - e;
    }
    for (size_t i = 0; i < count; ++i) out[i] = dsp_db_gain(x[i]) * source[i];
}

void dsp_compressor_autotime::process(const float* in, size_t count) {
    // An empty block keeps the previous coefficients and avoids dividing by zero below.
    if (in == nullptr || count == 0) return;
    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        const float x = dsp_safe_sample(in[i]);
        const float e = x * x;
        // The peak rises at once to a louder sample and decays at the rate of the mean, so peak /
        // mean is near 1 for a constant level and large after a transient.
        peak = std::fmax(0.99928045f * peak + 0.0007195473f * e, e);
        mean = 0.99928045f * mean + 0.0007195473f * e;
        const float crest = mean != 0.0f ? peak / mean : 0.0f;
        sum += crest > 0.0f ? crest : 0.0f;
    }
    const float a = sum / float(count);
    // A higher crest shortens both times, with release ten times slower than attack. An average of
    // 1 gives an attack coefficient near 0.99928, an average of 10 about 0.9928.
    attack = fast_pow2(-0.0010384398f * a);
    release = fast_pow2(-0.00010384398f * a);
}

void synth_dsp_fx_compressor::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    constexpr float c = SYNTH_DSP_FX_CUTOFF_COEFFICIENT;
    synth_dsp_fx_smooth(makeup, param_unit(p, 9), c);
    synth_dsp_fx_smooth(threshold, param_unit(p, 4), c);
    synth_dsp_fx_smooth(ratio, param_unit(p, 5), c);
    const float attack_control = param_unit(p, 6);
    const float attack = attack_control == 0.0f ? 0.0f : synth_dsp_fx_curve(kCompressorAttack, 3.0f * attack_control);
    const float release_byte = param(p, 7);
    // The factor is 3/128, so byte 64 reads the curve at 1.5; 127 is set to 3 by hand because it
    // would only reach 2.98.
    const float release =
        synth_dsp_fx_curve(kCompressorRelease, release_byte >= 127.0f ? 3.0f : 0.0234375f * release_byte);
    const unsigned lookahead = p.record[10] == 1 || p.record[10] == 2 ? p.record[10] : 0;
    const float* detector = p.record[3] != 0 ? other_bus(p) : bus;
    // The wet signal goes to scratch[0] and the delayed input to scratch[1], leaving the bus
    // untouched as the dry signal for the mix.
    compressor.process_with_time_constants(bus, detector, p.scratch[1], p.scratch[0], SYNTH_DSP_BLOCK_SIZE,
                                           threshold, ratio, param_unit(p, 8), makeup, attack, release, lookahead,
                                           true, true);
    mix.process(bus, p.scratch[0], param_unit(p, 2));
}

void synth_dsp_fx_noise_gate::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    constexpr float c = SYNTH_DSP_FX_CUTOFF_COEFFICIENT;
    synth_dsp_fx_smooth(threshold, param_unit(p, 4), c);
    synth_dsp_fx_smooth(hysteresis, param_unit(p, 8), c);
    synth_dsp_fx_smooth(attenuation, param_unit(p, 9), c);
    const unsigned lookahead = p.record[11] == 1 || p.record[11] == 2 ? p.record[11] : 0;
    const float* detector = p.record[3] != 0 ? other_bus(p) : bus;
    // Threshold, hysteresis and attenuation arrive smoothed; attack, hold and release are taken
    // directly from their parameters for this block.
    gate.process(bus, detector, p.scratch[1], p.scratch[0], SYNTH_DSP_BLOCK_SIZE, threshold, hysteresis, attenuation,
                 param_unit(p, 5), param_unit(p, 6), param_unit(p, 7), lookahead, p.record[10] != 0);
    mix.process(bus, p.scratch[0], param_unit(p, 2));
}

void synth_dsp_fx_booster::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    constexpr float c = SYNTH_DSP_FX_CUTOFF_COEFFICIENT;
    // The distance from the centre sets the ratio in both directions: 0 gives 1:1 and so no
    // reduction, 0.5 gives 2:1.
    const float b = synth_dsp_fx_smooth(boost, synth_dsp_bipolar(param(p, 3)), c);
    const float s = synth_dsp_fx_smooth(sensitivity, param_unit(p, 2), c);
    // This must run before the compressor, which overwrites the bus it measures.
    autotime.process(bus, SYNTH_DSP_BLOCK_SIZE);
    // Below the centre it compresses without makeup (it tames the signal), above it
    // compresses and adds makeup in proportion. There is no dry/wet stage.
    compressor.process_with_time_constants(bus, bus, nullptr, bus, SYNTH_DSP_BLOCK_SIZE, 1.0f - s, std::fabs(b), 0.0f,
                                           b > 0.0f ? b : 0.0f, autotime.attack, autotime.release, 0, true, true);
}
