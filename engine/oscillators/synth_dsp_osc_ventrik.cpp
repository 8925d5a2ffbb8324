/*
 * Renders a blown reed and bore as a feedback loop, one block at a time. The oscillator smooths
 * the controls, record() turns them with the preset and note tables into one parameter set, and
 * the waveguide derives its coefficients, fills the output buffer with the breath signal, runs
 * both cores over it and mixes them back into the same buffer. Both cores run in every block, so a
 * new note can take over the idle one while the old one fades at its own pitch. setup() has to run
 * first: it supplies the delay lines, the follower coefficient and the fade rate.
 */
#include "engine/oscillators/synth_dsp_osc_ventrik.h"

#include "engine/kernels/dsp_cubic_read.h"
#include "engine/kernels/dsp_math.h"
#include "patch/dsp_random.h"

#include <cmath>
#include <cstring>

// Parameter records of the four presets; indexes not listed are not read.
const ventrik_preset_t ventrik_presets[VENTRIK_PRESETS] = {
    // "Reed One"
    {{0.283955f, 0.328357f, 0.0f, 1.0f, 0.221532f, 0.170355f, 0.722523f, 0.254385f, 0.577501f, 0.0f, 0.0f,
      0.64601f, 0.0f, 0.0f, 0.010191f, 0.0f, 0.410903f, 0.402938f, 0.259479f, 0.64276f, 0.0f, 0.0f, 0.193925f,
      0.502065f, 0.632972f, 0.148845f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.4f,
      0.570025f, 0.0f, 0.36263f, 0.298538f, 1.0f}},
    // "Flute"
    {{0.665802f, 0.374361f, 0.0f, 0.401187f, 0.636403f, 0.155709f, 0.793305f, 1.0f, 0.709138f, 0.472915f, 0.0f,
      0.256014f, 1.0f, 0.0f, 0.415448f, 1.0f, 0.131675f, 0.614569f, 0.127976f, 0.403856f, 0.0f, 0.0f, 0.174183f,
      0.610668f, 0.32812f, 0.315289f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.229671f,
      0.500579f, 1.0f, 0.540865f, 0.4247f, 0.75029f}},
    // "Duduk"
    {{0.695065f, 0.684392f, 0.0f, 0.395022f, 0.792524f, 0.22457f, 0.793305f, 0.5f, 0.696923f, 0.495067f,
      0.547197f, 0.570975f, 0.704922f, 0.0f, 0.471999f, 0.358088f, 0.017375f, 0.724434f, 0.260793f, 0.012737f,
      0.0f, 0.0f, 0.5f, 0.851447f, 0.551066f, 0.352222f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 1.0f, 1.0f, 0.091132f, 0.691732f, 0.502117f, 0.3773f}},
    // "Tessarine"
    {{0.29223f, 1.0f, 0.0f, 0.512549f, 0.780579f, 0.038211f, 0.671017f, 1.0f, 0.798036f, 0.0f, 0.0f, 0.51407f,
      0.729366f, 0.0f, 0.0f, 1.0f, 0.0f, 0.382875f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.811223f, 0.614701f,
      0.481039f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.235385f, 0.5f,
      0.557637f, 0.878755f}},
};

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
// Per-sample coefficients of the nonlinearity follower, the length smoothing, the breath
// follower and the gate and AM followers.
constexpr float kFollowerCoefficient = 0.18325958f;
constexpr float kLengthSmoothing = 0.9305503f;
constexpr float kBreathSmoothing = 0.9942582f;
constexpr float kGateSmoothing = 0.99856144f;
// A crossfade lasts 1200 samples (25 ms).
constexpr float kFadeRate = 0.00083333333f;
constexpr float kLowestFrequency = 0.00048828125f;  // 2^-11 cycles per sample

// LFO rate factors by octave and by ratio.
constexpr float kLfoOctave[5] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
constexpr float kLfoRatio[7] = {0.5f, 0.5625f, 0.625f, 0.6666667f, 0.75f, 0.8333333f, 1.0f};

// The negated comparison is what catches a value that is not a number, since every ordered
// comparison with one is false.
float clampf(float x, float lo, float hi) {
    // A value that is not a number goes to the low end.
    if (!(x >= lo)) return lo;
    return x > hi ? hi : x;
}

// Coefficient of a one-pole filter at a cutoff of x cycles per sample.
float coefficient(float x) { return kTwoPi * clampf(x, 2.0833333e-5f, 0.14791666f); }

// Prewarped one-pole gain of a cutoff given as a fraction of the sample rate.
float warp(float x) {
    // The floor keeps the gain above zero even when the loss terms add up to a negative cutoff;
    // the ceiling, a third of the sample rate, keeps the angle at or below pi/3, away from the
    // pole of the tangent.
    const float w = kPi * clampf(clampf(x, 0.0f, 1.0f), 0.00041666668f, 0.33333334f);
    const float w2 = w * w;
    // Polynomial for tan(w). A cutoff of 0.25 gives w = 0.785 and a result of 1.000; at the
    // ceiling it gives 1.668 where the tangent is 1.732.
    return w * (1.0f + w2 * (0.31755f + 0.2033f * w2));
}

// Table entry by an index that is held to the table first.
int table_index(float x, int lo, int hi) {
    // The range is tested on the float because converting an out-of-range float or a value that is
    // not a number to int is undefined.
    if (!(x >= float(lo))) return lo;
    if (x > float(hi)) return hi;
    return int(x);
}

// Read of a line `delay` samples behind its write index. The delay is held to the line (at
// least 4 samples so the four-point read never reaches the sample being written, at most
// 4 short of the length so it never reaches past the oldest); a delay that is not a number
// reads at the shortest.
[[gnu::always_inline]] inline float read_line(const float* line, uint64_t write, float delay) {
    const float d = clampf(delay, 4.0f, float(DSP_PHY_SAXOFONY_LINE) - 4.0f);
    float p = float(uint32_t(write)) - d;
    // Wraps a position before the start of the line: write index 2 with a delay of 10 gives -8,
    // which becomes 1016.
    if (p < 0.0f) p += float(DSP_PHY_SAXOFONY_LINE);
    return dsp_cubic_read(line, uint32_t(DSP_PHY_SAXOFONY_LINE - 1), p);
}

}  // namespace

// ---- Waveguide ---------------------------------------------------------------------------

template <class Rate>
float dsp_phy_saxofony<Rate>::core_t::commuted_loss_filter(float x, float mix, uint8_t type) {
    // Types 2 and 3 start with a one-pole low-pass, the others with an all-pass averaged with its
    // input, which is also a low-pass: unity at DC, zero at half the sample rate. `mix` lets that
    // share of the dry input through. Types 3 and 4 then go through a second low-pass.
    float y;
    if (type == 2 || type == 3) {
        // Trapezoidal one-pole: h1 must equal 1 / (1 + g1), so the two have to be updated
        // together, as process() does.
        const float lp = (g1 * x + s1) * h1;
        s1 += 2.0f * g1 * (x - lp);
        y = lp + (x - lp) * mix;
        if (type == 2) return y;
    } else {
        const float v = x - a * ap;
        const float allpassed = (ap + x + a * v) * 0.5f;
        ap = v;
        y = allpassed + (x - allpassed) * mix;
        if (type != 4) return y;
    }
    const float lp2 = (g2 * y + s2) * h2;
    s2 += 2.0f * g2 * (y - lp2);
    return lp2;
}

// Each core gets two adjacent lines, A then B. Without this call the line pointers are null and
// the fade rate is zero, so a crossfade would not end.
template <class Rate>
void dsp_phy_saxofony<Rate>::setup(float* lines) {
    cores_[0].line_a = lines;
    cores_[0].line_b = lines + DSP_PHY_SAXOFONY_LINE;
    cores_[1].line_a = lines + 2 * DSP_PHY_SAXOFONY_LINE;
    cores_[1].line_b = lines + 3 * DSP_PHY_SAXOFONY_LINE;
    for (core_t& c : cores_) c.follower_coefficient = kFollowerCoefficient;
    fade_rate_ = kFadeRate;
    clear_lines();
}

// Filter states, the last line reads, bore lengths and the crossfade keep their values; a note in
// progress goes on from them with empty lines.
template <class Rate>
void dsp_phy_saxofony<Rate>::clear_lines() {
    for (core_t& c : cores_) {
        std::memset(c.line_a, 0, DSP_PHY_SAXOFONY_LINE * sizeof(float));
        std::memset(c.line_b, 0, DSP_PHY_SAXOFONY_LINE * sizeof(float));
        c.write_a = 0;
        c.write_b = 0;
    }
    std::memset(envelope_, 0, sizeof envelope_);
}

namespace {

// What every sample of a block shares in a core pass.
struct core_block_t {
    float growl4;
    float reed_factor;
    float reed_gain;
    float reed_bias;
    float drive;
    float d1, d2;
    float length_modulation;
    float split;
    float am_mix;
    bool am_invert;
    bool bore_mode;
    int8_t nonlinearity;
    uint8_t loss_filter_type;
};

// One sample of both cores from breath sample x (and breath envelope e) into y[0] and y[1].
// Every step is taken for both cores before the next: each core's sample waits on its own
// feedback chain (line read, loss filter, reed, length), and with the two chains side by
// side the processor works on one while the other waits.
template <class Core>
[[gnu::always_inline]] inline void core_step(Core* c, float x, float e, const float* lfo_increment,
                                             const core_block_t& k, float* y) {
    float sine[2], b[2], fl[2], dl[2], q[2], b2[2], z[2], hp[2] = {0.0f, 0.0f};
    for (int n = 0; n < 2; ++n) {
        c[n].lfo_phase += lfo_increment[n];
        // One subtraction is enough as long as the increment stays below one cycle per sample.
        if (c[n].lfo_phase > 1.0f) c[n].lfo_phase -= 1.0f;
        sine[n] = lut_sine_interpolate(c[n].lfo_phase);
        // Growl is a sine modulation of the breath. Its depth is the fourth power of the control,
        // so a growl of 0.5 gives a depth of 0.0625.
        b[n] = (k.growl4 * sine[n] + 1.0f) * x;
    }
    for (int n = 0; n < 2; ++n) {
        // read_a and read_b were fetched at the end of the previous sample, which is what lets the
        // loop be computed without solving for its own output.
        fl[n] = c[n].commuted_loss_filter(c[n].read_a, 0.01f, k.loss_filter_type) * k.reed_factor;
        dl[n] = fl[n] - c[n].read_b;
        // q is the breath minus the difference of the two bore waves. It drives the reed, and
        // later serves the length follower and the amplitude modulation.
        q[n] = b[n] - dl[n];
    }
    for (int n = 0; n < 2; ++n) {
        const float m = clampf(q[n] * k.reed_gain + k.reed_bias, -1.0f, 1.0f);
        b2[n] = b[n] - 0.5f * q[n] * (soft_clip(2.0f * m + 0.5f) + m);
    }
    if (k.bore_mode) {
        for (int n = 0; n < 2; ++n) {
            // The cubic reaches -1 and 1 with zero slope at u = -1 and 1, so it joins the flat
            // parts without a corner.
            const float u = b2[n] - 0.5f * k.drive;
            float cl;
            if (u < -1.0f)
                cl = -1.0f;
            else if (u > 1.0f)
                cl = 1.0f;
            else
                cl = (1.5f - 0.5f * u * u) * u;
            // hp_state is a low-pass of the signal, and subtracting it leaves the high-pass. In
            // bore mode the returning wave goes through this filter too; in the other mode it is
            // subtracted afterwards, unfiltered.
            c[n].hp_state += (cl - fl[n] - c[n].hp_state) * c[n].hp_coefficient;
            z[n] = cl - fl[n] - c[n].hp_state;
        }
    } else {
        for (int n = 0; n < 2; ++n) {
            const float h = soft_clip(k.d2 * b2[n]) * k.d1;
            c[n].hp_state += (h - c[n].hp_state) * c[n].hp_coefficient;
            hp[n] = h - c[n].hp_state;
            z[n] = hp[n] - fl[n];
        }
    }
    float out[2];
    for (int n = 0; n < 2; ++n) {
        // All-pass with one state and one multiplication by g. k1 and k2 are reciprocals, so the
        // input and output gains cancel and the loop gain is unchanged.
        const float z1 = c[n].k1 * z[n];
        const float t = (z1 - c[n].allpass_state) * c[n].g;
        out[n] = (t + c[n].allpass_state) * c[n].k2;
        c[n].allpass_state = z1 + t;
    }
    for (int n = 0; n < 2; ++n) {
        float nl;
        // Picks what bends the bore length: the squared LFO, the clipped reed output, the
        // rectified reed pressure or nothing. hp stays zero in bore mode, hence the switch to b2
        // there.
        switch (k.nonlinearity) {
            case 3: nl = sine[n] * sine[n]; break;
            case 2: nl = soft_clip(2.5f * (k.bore_mode ? b2[n] : hp[n])); break;
            case 1: nl = std::fabs(soft_clip(2.5f * q[n])); break;
            default: nl = 0.0f; break;
        }
        c[n].follower += (nl - c[n].follower) * c[n].follower_coefficient;
    }
    float lm[2], r[2];
    for (int n = 0; n < 2; ++n) {
        // The length glides to its target sample by sample, so a new pitch does not make the read
        // position jump.
        c[n].length = (c[n].length - c[n].target_length) * kLengthSmoothing + c[n].target_length;
        float stretch = c[n].follower * k.length_modulation + 1.0f;
        if (!(stretch >= 0.001f)) stretch = 0.001f;
        lm[n] = c[n].length * stretch;
        // Line B takes the `split` share and line A the rest: a length of 200 at a split of 0.33
        // gives 66 and 134 samples. read_line() holds the two parts to its range separately.
        r[n] = lm[n] * k.split;
    }
    for (int n = 0; n < 2; ++n) {
        // Both reads come before the writes below, while the slot at the write index still holds
        // the oldest sample.
        c[n].read_b = read_line(c[n].line_b, c[n].write_b, r[n]);
        c[n].read_a = read_line(c[n].line_a, c[n].write_a, lm[n] - r[n]);
    }
    for (int n = 0; n < 2; ++n) {
        // The filtered output of line A enters line B, and the newly shaped sample enters line A,
        // which closes the loop.
        c[n].line_b[c[n].write_b] = fl[n];
        c[n].write_b = (c[n].write_b + 1) & (DSP_PHY_SAXOFONY_LINE - 1);
        c[n].line_a[c[n].write_a] = out[n];
        c[n].write_a = (c[n].write_a + 1) & (DSP_PHY_SAXOFONY_LINE - 1);
    }
    for (int n = 0; n < 2; ++n) {
        // At am_mix 0 the output is the wave difference alone. At 1 it becomes -q * dl, or (q + 2)
        // * dl when inverted.
        const float a8 = (q[n] + 1.0f) * dl[n];
        const float o = dl[n] + (k.am_invert ? a8 : -a8) * k.am_mix;
        // In bore mode the breath envelope scales the output; the added 0.1 keeps the ringing bore
        // audible once the breath has stopped.
        y[n] = o * (k.bore_mode ? e + 0.1f : 0.5f);
    }
}

}  // namespace

template <class Rate>
void dsp_phy_saxofony<Rate>::core_pass(const float* x, float* y0, float* y1, size_t count,
                                       const dsp_phy_saxofony_t& s, float ao) {
    // lfo_octave runs from -2 to 2 and is shifted to an index of 0 to 4. The rate multiplies the
    // LFO frequency that each core took when its note started.
    const float rate = kLfoOctave[table_index(float(s.lfo_octave) + 2.0f, 0, 4)] *
                       kLfoRatio[table_index(float(s.lfo_ratio), 0, 6)];
    const float growl2 = s.growl * s.growl;
    core_block_t k;
    k.growl4 = growl2 * growl2;
    k.reed_factor = s.reed_offset - 0.05f * s.pressure;
    k.reed_gain = 0.5f * ao * s.reed_gain_per_level + s.reed_gain;
    k.reed_bias = s.reed_bias;
    k.drive = s.drive;
    k.d1 = d1_;
    k.d2 = d2_;
    k.length_modulation = s.length_modulation;
    k.split = s.split;
    k.am_mix = s.am_mix;
    k.am_invert = s.am_invert;
    k.bore_mode = s.bore_mode;
    k.nonlinearity = s.nonlinearity;
    k.loss_filter_type = uint8_t(s.loss_filter_type);
    const float lfo[2] = {cores_[0].lfo_frequency * rate, cores_[1].lfo_frequency * rate};
    for (size_t j = 0; j < count; ++j) {
        float y[2];
        core_step(cores_, x[j], envelope_[j], lfo, k, y);
        y0[j] = y[0];
        y1[j] = y[1];
    }
}

template <class Rate>
void dsp_phy_saxofony<Rate>::process(float* out, size_t count, float* work1, float* work2, bool gate, bool retrigger,
                                     const dsp_phy_saxofony_t& s) {
    // envelope_ holds one block, so a larger count would write past its end.
    if (count > SYNTH_DSP_OSC_BLOCK_SIZE) count = SYNTH_DSP_OSC_BLOCK_SIZE;
    const float f0 = synth_dsp_osc_frequency(s.bore_note);
    const float fc = f0 > kLowestFrequency ? f0 : kLowestFrequency;
    const float ao = f0 < kLowestFrequency ? 0.0f : s.pressure;
    const float length = 1.0f / fc - 1.0f;

    // Squaring the controls gives finer steps at the low end. At 48 kHz the low-pass runs from 500
    // to 6500 Hz and the high-pass from 20 to 3520 Hz for controls of 0 to 1.
    c_n1_ = coefficient(0.125f * s.noise_lowpass * s.noise_lowpass + 0.010416667f);
    c_n2_ = coefficient(0.072916664f * s.noise_highpass * s.noise_highpass + 0.00041666668f);

    const float m = s.bend * (kPi * 0.5f);
    // The polynomial approximates sin(m), so the bend adds up to bend_depth to the tone. With no
    // bend, a tone of 0 to 1 puts the cutoff at 5 to 105 Hz at 48 kHz.
    const float hp = coefficient((m * s.bend_depth * (1.0f + m * m * (0.00761f * m * m - 0.16605f)) + s.tone) *
                                     0.0020833334f +
                                 0.00010416667f);
    for (core_t& c : cores_) c.hp_coefficient = hp;

    if (retrigger || pending_) {
        // Both cores are sounding during a fade, so the restart waits. Several requests merge into
        // one, which starts in the first block after the fade and uses that block's note.
        if (fading_) {
            pending_ = true;
        } else {
            // The other core keeps its note, LFO frequency and target length, so the old note
            // fades out without changing pitch.
            current_ ^= 1;
            core_t& c = cores_[current_];
            c.bore_note = s.bore_note;
            c.frequency_clamp = fc;
            c.lfo_frequency = synth_dsp_osc_frequency(s.lfo_note);
            c.target_length = length;
            pending_ = false;
            fade_in_ = 0.0f;
            fade_out_ = 1.0f;
            fading_ = true;
        }
    }

    // Input gain d2 and output gain d1 move in opposite directions and add up to 2.4: a drive of 0
    // gives 0.641 and 1.759, a drive of 1 gives 1.199 and 1.201.
    d1_ = 1.759f - 0.558f * s.drive;
    d2_ = 0.641f + 0.558f * s.drive;

    const float f = (s.pressure + s.loss_a) * 0.025f;
    const float u = 0.020833334f * ao - 0.0033333339f + f;
    const float v = 0.022916667f * s.loss_b + f + 0.047916666f * ao - 0.012395834f;
    for (core_t& c : cores_) {
        // The cutoffs rise with the pressure and with the core's own note (0.007874 is 1/127), so
        // during a crossfade the two cores are damped differently.
        const float t = (c.bore_note * 0.007874016f + s.loss) * (f + 0.10208333f);
        c.g1 = warp(v + t);
        c.h1 = 1.0f / (1.0f + c.g1);
        c.g2 = warp(t + u);
        c.h2 = 1.0f / (1.0f + c.g2);
        c.a = (c.g1 - 1.0f) / (c.g1 + 1.0f);
    }

    // This is how a glide reaches the bore. It waits for the fade to end, and it has to follow the
    // restart above, which sets fading_ and changes current_.
    if (!fading_) cores_[current_].target_length = length;

    // The limit of 0.999 keeps both divisions below away from zero. An amount of 0.194 gives g =
    // -0.612, k1 = 2.04 and k2 = 0.49.
    const float g = clampf(2.0f * s.allpass_amount - 1.0f, -0.999f, 0.999f);
    const float k1 = std::sqrt((1.0f - g) / (1.0f + g));
    const float k2 = std::sqrt((1.0f + g) / (1.0f - g));
    for (core_t& c : cores_) {
        c.g = g;
        c.k1 = k1;
        c.k2 = k2;
    }

    // Breath: the smoothed pressure with a lift on its rises, and band-passed noise.
    float* x = out;
    for (size_t i = 0; i < count; ++i) {
        pressure_ = (pressure_ - s.pressure) * kBreathSmoothing + s.pressure;
        const float delta = pressure_ - pressure_previous_;
        pressure_previous_ = pressure_;
        // The square root reaches 1 at a pressure of about 0.71 and is held there; above that,
        // just the lift on rising pressure can push the envelope higher.
        float e = clampf(std::sqrt(1.4f * pressure_), -1.0f, 1.0f) + (delta > 0.0f ? 0.998f * delta : 0.0f);
        if (e < 0.0001f) e = 0.0f;
        envelope_[i] = e;
        // The factor is 2^-31, which maps an unsigned 32-bit number to -1..1.
        const float n = float(dsp_random()) * 4.656612873e-10f - 1.0f;
        // Noise shaping lowers the noise as the pressure rises. The difference of the two cascaded
        // low-passes below is the noise band.
        n1_ += ((1.0f - std::sqrt(pressure_) * s.noise_shaping) * n - n1_) * c_n1_;
        n2_ += (n1_ - n2_) * c_n2_;
        x[i] = std::sqrt(1.4f * e) * s.noise_amount * (n1_ - n2_) + e * (1.0f - 0.1f * s.noise_amount);
    }

    // The breath lies in `out` until the mixing loop overwrites it, so the work blocks must not
    // overlap that buffer.
    core_pass(x, work1, work2, count, s, ao);

    const float* y_current = current_ == 0 ? work1 : work2;
    const float* y_other = current_ == 0 ? work2 : work1;
    const float gate_target = gate ? 1.0f : 0.0f;
    for (size_t j = 0; j < count; ++j) {
        if (fading_) {
            fade_out_ -= fade_rate_;
            fade_in_ += fade_rate_;
            // The weights are set to exactly 1 and 0 at the end, so rounding left over from 1200
            // small steps does not stay in the mix.
            if (fade_out_ <= 0.00001f || fade_in_ >= 1.0f) {
                fade_in_ = 1.0f;
                fade_out_ = 0.0f;
                fading_ = false;
            }
        }
        gate_follower_ = (gate_follower_ - gate_target) * kGateSmoothing + gate_target;
        am_follower_ = (am_follower_ - s.am_target) * kGateSmoothing + s.am_target;
        // The two fade weights are linear and add up to 1. An am_target of 0 leaves the gain at 1,
        // and a closed gate fades out whatever still rings in the bore.
        out[j] = (am_follower_ + 1.0f) * gate_follower_ * (fade_in_ * y_current[j] + fade_out_ * y_other[j]);
    }
}

// The member functions are defined in this source file, so a further rate type needs its own
// instantiation here to link.
template class dsp_phy_saxofony<dsp_phy_1x>;

// ---- Preset mapping ------------------------------------------------------------------------

dsp_phy_reed_one::dsp_phy_reed_one() : preset_(&ventrik_presets[0]), tables_(&ventrik_note_tables[0]) {}

// Controls are added to or scaled by preset values and per-note table entries, then mostly held to
// the range the waveguide expects. Table 0 is indexed by the truncated note, the other tables by
// the rounded one.
dsp_phy_saxofony_t dsp_phy_reed_one::record(float note, float level, float bend, float loss, float noise, float growl,
                                            float am) const {
    const float* r = preset_->r;
    const float a = clampf(note, float(VENTRIK_LOWEST_NOTE), float(VENTRIK_HIGHEST_NOTE));
    const int truncated = int(a);
    const int i = int(a + 0.5f) & 127;
    auto T = [&](int table, int index) { return tables_->t[table][index]; };

    dsp_phy_saxofony_t s{};
    s.pressure = clampf(level * (r[36] > 0.01f ? 1.0f - clampf(bend * r[36], -1.0f, 1.0f) : 1.0f), 0.0f, 1.0f);
    // r[23] rounds to a shift of -1, 0 or 1 octave and r[24] adds -12 to 12 semitones. For "Reed
    // One" they give 0 and 24 * 0.633 - 12 = 3.19 semitones, before the table entry.
    s.bore_note = clampf(a - 12.0f + 24.0f * r[24] + T(0, truncated) + 12.0f * std::round(2.0f * r[23] - 1.0f) +
                             (r[38] < 0.5f ? 2.0f * r[37] * bend : 0.0f),
                         32.0f, 116.0f);
    s.bend = bend;
    // r[38] decides where a bend goes: below 0.5 it moves the pitch by up to 2 * r[37] semitones,
    // otherwise it moves the high-pass cutoff.
    s.bend_depth = r[38] >= 0.5f ? r[37] : 0.0f;
    const float v = soft_clip(kTwoPi * r[0] - kPi);
    // The table entry is added with the sign of v, so a positive entry pushes the offset away from
    // zero on either side.
    s.reed_offset = clampf(v + (v < 0.0f ? -0.25f : 0.25f) * T(1, i), -1.0f, 1.0f);
    s.split = r[1];
    s.noise_amount = clampf(noise + r[16], 0.0f, 1.0f);
    s.noise_shaping = r[41];
    s.reed_gain = r[25];
    s.reed_gain_per_level = r[40];
    s.reed_bias = 0.75f * r[19] + 0.16f;
    s.growl = clampf(growl + r[2] + T(2, i), 0.0f, 1.0f);
    s.lfo_note = a;
    // Adding 0.5 before truncation rounds to the nearest step. "Reed One" has r[4] = 0.2215, so
    // 1.386 becomes index 1 and octave -1, half the LFO rate.
    s.lfo_octave = int8_t(table_index(4.0f * r[4] + 0.5f, 0, 4) - 2);
    s.lfo_ratio = uint8_t(table_index(6.0f * r[3] + 0.5f, 0, 6));
    s.length_modulation =
        clampf(r[5] - 0.25f * level * level * (2.0f * clampf(T(3, i) + r[39], 0.0f, 1.0f) - 1.0f), 0.0f, 1.0f);
    s.nonlinearity = int8_t(table_index(3.0f * r[6] + 0.5f, 0, 3));
    // An amplitude modulation control of 0.5 leaves the preset's own value; the loss control is
    // centred on 0.5 in the same way.
    s.am_mix = clampf(2.0f * am - 1.0f + r[11], 0.0f, 1.0f);
    s.am_invert = r[12] >= 0.5f;
    s.drive = r[7];
    s.tone = r[14] * r[14];
    s.bore_mode = r[15] >= 0.5f;
    s.loss_a = r[9];
    s.loss_b = r[10];
    s.loss = clampf(r[40] * (loss - 0.5f) + 0.25f * T(4, i), 0.0f, 1.0f);
    // Gives types 1 to 5: r[8] = 0.5775 in "Reed One" makes 3.81, so type 3, the two low-passes in
    // series.
    s.loss_filter_type = table_index(4.0f * r[8] + 1.5f, 1, 5);
    s.allpass_amount = clampf(r[22], 0.0f, 1.0f);
    s.noise_lowpass = r[17];
    s.noise_highpass = r[18];
    s.am_target = T(5, i);
    return s;
}

void dsp_phy_reed_one::process(float* out, float* work1, float* work2, float note, bool gate, bool retrigger,
                               float level, float bend, float loss, float noise, float growl, float am) {
    const dsp_phy_saxofony_t s = record(note, level, bend, loss, noise, growl, am);
    waveguide_.process(out, SYNTH_DSP_OSC_BLOCK_SIZE, work1, work2, gate, retrigger, s);
}

// ---- Oscillator ----------------------------------------------------------------------------

void synth_dsp_osc_ventrik::setup(unsigned char* data) {
    // The data block has to be aligned for float and hold DSP_PHY_SAXOFONY_DATA_FLOATS of them.
    reed_.waveguide().setup(reinterpret_cast<float*>(data));
}

void synth_dsp_osc_ventrik::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    // A new pitch restarts the bore on the idle core, unless the voice glides to it.
    const bool retrigger = param.trigger_flags[1] != 0 && param.voice_flag == 0;
    const unsigned char* rec = param.record;
    synth_dsp_osc_smooth(loss_, synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, 4)));
    synth_dsp_osc_smooth(noise_, synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, 5)));
    synth_dsp_osc_smooth(growl_, synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, 6)));
    synth_dsp_osc_smooth(am_, synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, 7)));

    const uint8_t preset = rec[8];
    // preset_ starts at 255, so the first block normally selects its preset. The raw byte is
    // stored, so an out-of-range value, which plays preset 0, does not clear the lines again in
    // each block.
    if (preset != preset_) {
        const size_t k = preset >= 1 && preset <= 3 ? preset : 0;
        reed_.select(ventrik_presets[k], ventrik_note_tables[k]);
        reed_.waveguide().clear_lines();
        preset_ = preset;
    }

    float level = param.level;
    // Written so that a level that is not a number becomes 0, which also closes the gate below.
    if (!(level > 0.0f)) level = 0.0f;
    if (level > 1.0f) level = 1.0f;
    // The bend is fixed at 0 here, so the bend terms of record() and of the high-pass drop out.
    reed_.process(param.output, param.scratch1, param.scratch2, note, level > 0.0f, retrigger, level, 0.0f, loss_,
                  noise_, growl_, am_);
}
