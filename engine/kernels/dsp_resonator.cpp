/*
 * Renders two families of resonating voices: banks of tuned band-pass filters, and strings built
 * as a filtered feedback delay line. In both, distribute picks one voice from the trigger count,
 * hands it the input and the strike, lets the others ring on silence and passes the sum to the
 * limiter. A strike starts a filtered noise burst one period long, whose remainder carries over
 * into later blocks. The voices run one after another, so they share the work buffers. String
 * lines must be bound before the voice count changes, since clearing writes through their
 * pointers.
 */
#include "engine/kernels/dsp_resonator.h"

#include "engine/kernels/dsp_cubic_read.h"
#include "engine/kernels/dsp_resonator_tables.h"
#include "patch/dsp_random.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float kPi = 3.1415927f;

// Interpolated read of a 258-entry table (257 for lut_svf_shift) at x, held to 0..256.
float table_read(const float* table, float x) {
    // Written as a negated test so that a value that is not a number reads entry 0.
    if (!(x > 0.0f)) x = 0.0f;
    if (x > 256.0f) x = 256.0f;
    const int i = int(x);
    // x = 256 returns here, because the interpolation would read entry 257, which a 257-entry
    // table does not have.
    if (i >= 256) return table[256];
    return table[i] + (x - float(i)) * (table[i + 1] - table[i]);
}

// -1..1 from one random word.
float bipolar_noise(uint32_t word) { return float(word) * 4.656612873e-10f - 1.0f; }

// Samples of the noise burst at a strike: one period, 1/frequency, held before conversion.
uint64_t burst_length(float frequency) {
    // Frequencies are in cycles per sample, so 1/128 gives a burst of 128 samples. Negative and
    // not-a-number frequencies give 0; frequency 0 gives infinity, which the upper limit turns
    // into 1000000000.
    const float n = 1.0f / frequency;
    if (!(n > 0.0f)) return 0;
    if (n > 1.0e9f) return 1000000000u;
    return uint64_t(n);
}

// Frequency warp of the two-pole filters: tan(pi f) to within a fraction of a percent.
float warp(float f) { return f * (kPi + f * f * (10.108047f + 55.787395f * f * f)); }

float min_f(float a, float b) { return b < a ? b : a; }

}  // namespace

// Multiplies a coarse entry for the whole part of s by a fine entry for its 256ths: s = 80.5 reads
// high[80] and low[128]. The limit of 255.99 keeps the coarse index at 255 or below, and a value
// that is not a number counts as 0.
float dsp_resonator_ratio(float s) {
    if (!(s > 0.0f)) s = 0.0f;
    if (s > 255.99f) s = 255.99f;
    const int i = int(s);
    int k = int((s - float(i)) * 256.0f);
    if (k > 255) k = 255;
    return lut_pitch_ratio_high[i] * lut_pitch_ratio_low[k];
}

// ---- Mode filters -------------------------------------------------------------------------

void dsp_resonator_modal_batch_svf::clear() {
    for (int l = 0; l < 4; ++l) s1[l] = s2[l] = 0.0f;
}

// Four band-pass filters on the same input, each with its own tuning and level. Their sum is added
// to out, so the caller clears out beforehand. The states are kept in locals for the loop and
// stored back at the end; q must not be 0.
void dsp_resonator_modal_batch_svf::process(const float* in, float* out, size_t count, const float frequency[4],
                                            const float q[4], const float gain[4]) {
    float g[4], g2[4], k[4], h[4], a[4], b1[4], b2[4];
    for (int l = 0; l < 4; ++l) {
        g[l] = warp(frequency[l]);
        // k g + 1 equals 1 + g/q + g^2, the divisor that solves the filter's feedback within the
        // same sample instead of one sample late. With g = 1 and q = 1, k is 2 and h is 1/3.
        k[l] = 1.0f / q[l] + g[l];
        h[l] = 1.0f / (k[l] * g[l] + 1.0f);
        g2[l] = 2.0f * g[l];
        a[l] = gain[l];
        b1[l] = s1[l];
        b2[l] = s2[l];
    }
#if defined(__SSE2__)
    // The four lanes as one vector: the same operations in the same order per lane.
    const __m128 vg = _mm_loadu_ps(g), vk = _mm_loadu_ps(k), vh = _mm_loadu_ps(h), vg2 = _mm_loadu_ps(g2);
    const __m128 va = _mm_loadu_ps(a);
    __m128 v1 = _mm_loadu_ps(b1), v2 = _mm_loadu_ps(b2);
    for (size_t n = 0; n < count; ++n) {
        const __m128 x = _mm_set1_ps(in[n] * 0.125f);
        const __m128 u = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(x, _mm_add_ps(_mm_mul_ps(vk, v1), v2)), vg), vh);
        const __m128 bp = _mm_add_ps(v1, u);
        // The low-pass output would be v2 + g bp and the next state that plus g bp again, so a
        // single step of 2 g bp covers both.
        v2 = _mm_add_ps(v2, _mm_mul_ps(vg2, bp));
        v1 = _mm_add_ps(bp, u);
        // (lane 0 + lane 1) + (lane 2 + lane 3) of bp x gain.
        const __m128 y = _mm_mul_ps(bp, va);
        // The shuffle swaps neighbouring lanes, so lane 0 of pairs holds y0 + y1 and lane 2 holds
        // y2 + y3; movehl then brings lane 2 down for the last addition.
        const __m128 pairs = _mm_add_ps(y, _mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128 sum = _mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs));
        out[n] += _mm_cvtss_f32(sum);
    }
    _mm_storeu_ps(b1, v1);
    _mm_storeu_ps(b2, v2);
#else
    for (size_t n = 0; n < count; ++n) {
        const float x = in[n] * 0.125f;
        float bp[4];
        for (int l = 0; l < 4; ++l) {
            const float u = (x - (k[l] * b1[l] + b2[l])) * g[l] * h[l];
            bp[l] = b1[l] + u;
            b2[l] += g2[l] * bp[l];
            b1[l] = bp[l] + u;
        }
        // The brackets follow the order of the vector sum above; regrouping them would change the
        // rounding.
        out[n] += (bp[0] * a[0] + bp[1] * a[1]) + (bp[2] * a[2] + bp[3] * a[3]);
    }
#endif
    for (int l = 0; l < 4; ++l) {
        s1[l] = b1[l];
        s2[l] = b2[l];
    }
}

void dsp_resonator_modal_batch_svf::process_groups(dsp_resonator_modal_batch_svf* groups, unsigned n_groups,
                                                   const float* in, float* out, size_t count, const float* frequency,
                                                   const float* q, const float* gain) {
#if defined(__SSE2__)
    // The groups side by side, sample by sample: each group's filter is a chain of
    // dependent operations, and running the chains of all groups in one pass lets them
    // overlap instead of waiting for each other.
    constexpr unsigned kMax = 6;
    // Bounds the local vector arrays: six groups of four lanes are the 24 modes a modal voice
    // prepares.
    if (n_groups > kMax) n_groups = kMax;
    __m128 vg[kMax], vk[kMax], vgh[kMax], vg2[kMax], va[kMax], v1[kMax], v2[kMax];
    for (unsigned j = 0; j < n_groups; ++j) {
        float g[4], k[4], h[4];
        for (int l = 0; l < 4; ++l) {
            g[l] = warp(frequency[4 * j + l]);
            k[l] = 1.0f / q[4 * j + l] + g[l];
            h[l] = 1.0f / (k[l] * g[l] + 1.0f);
        }
        vg[j] = _mm_loadu_ps(g);
        vk[j] = _mm_loadu_ps(k);
        vgh[j] = _mm_loadu_ps(h);
        vg2[j] = _mm_add_ps(vg[j], vg[j]);
        va[j] = _mm_loadu_ps(gain + 4 * j);
        // These are aligned loads, so s1 and s2 of every group must lie on 16-byte boundaries; the
        // gains use an unaligned load and need not.
        v1[j] = _mm_load_ps(groups[j].s1);
        v2[j] = _mm_load_ps(groups[j].s2);
    }
    for (size_t n = 0; n < count; ++n) {
        const __m128 x = _mm_set1_ps(in[n] * 0.125f);
        __m128 acc = _mm_setzero_ps();
        for (unsigned j = 0; j < n_groups; ++j) {
            const __m128 u =
                _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(x, _mm_add_ps(_mm_mul_ps(vk[j], v1[j]), v2[j])), vg[j]), vgh[j]);
            const __m128 bp = _mm_add_ps(v1[j], u);
            v2[j] = _mm_add_ps(v2[j], _mm_mul_ps(vg2[j], bp));
            v1[j] = _mm_add_ps(bp, u);
            // The groups are summed lane by lane, so that one horizontal sum per sample serves all
            // of them.
            acc = _mm_add_ps(acc, _mm_mul_ps(bp, va[j]));
        }
        const __m128 pairs = _mm_add_ps(acc, _mm_shuffle_ps(acc, acc, _MM_SHUFFLE(2, 3, 0, 1)));
        out[n] += _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
    }
    for (unsigned j = 0; j < n_groups; ++j) {
        _mm_store_ps(groups[j].s1, v1[j]);
        _mm_store_ps(groups[j].s2, v2[j]);
    }
#else
    // Each group adds its own output over the whole block and reads `in` afresh, so `in` must not
    // overlap `out`.
    for (unsigned j = 0; j < n_groups; ++j)
        groups[j].process(in, out, count, frequency + 4 * j, q + 4 * j, gain + 4 * j);
#endif
}

// Low-pass of the same structure as the mode filters, storing its output instead of adding it.
// Each input sample is read before the output is written, so it can run in place, as the modal
// voice does on its work buffer.
void dsp_resonator_private::svf_lp_dirty::process(const float* in, float* out, size_t count, float cutoff,
                                                  float q) {
    // A shorter warp than warp(), without the fifth-power term, so high cutoffs come out a little
    // low: at 0.25 it gives 0.943 where the exact tangent is 1.
    const float g = cutoff * (kPi + 10.108047f * cutoff * cutoff);
    const float k = 1.0f / q + g;
    const float h = 1.0f / (k * g + 1.0f);
    float a = s1, b = s2;
    for (size_t n = 0; n < count; ++n) {
        const float u = (in[n] - k * a - b) * g * h;
        const float bp = a + u;
        const float lp = b + g * bp;
        a = bp + u;
        b = lp + g * bp;
        out[n] = lp;
    }
    s1 = a;
    s2 = b;
}

// ---- Modal voice ----------------------------------------------------------------------------

void dsp_resonator_modal::clear_filters() {
    // Only filter memory is reset; the remaining length of a noise burst is kept.
    for (auto& g : group) g.clear();
    lowpass = {};
}

// Builds the excitation in work and then rings the modes with it. The input is copied because the
// buffer it comes from is shared and must stay unchanged. out is cleared here since the mode
// filters add to it, so work and out must be separate buffers.
void dsp_resonator_modal::process(const float* in, float* work, float* out, size_t count, float frequency,
                                  float structure, float brightness, float damping, float position, float strike,
                                  dsp_resonator_modal_resolution_t resolution) {
    std::memcpy(work, in, count * sizeof(float));
    std::memset(out, 0, count * sizeof(float));

    // Bends brightness so that it rises quickly at first and flattens towards 1: 0.5 gives 0.75.
    const float b = (2.0f - brightness) * brightness;
    float cutoff;
    // strike is nonzero only in the block of the strike. That block ties the cutoff to the note's
    // frequency and uses the higher resonance below; later blocks use a cutoff that does not
    // depend on the note, even while the burst still runs.
    if (strike != 0.0f) {
        cutoff = min_f(frequency * dsp_resonator_ratio(96.0f * b + 80.0f), 0.499f);
        noise_left = burst_length(frequency);
        noise_amplitude = strike;
    } else {
        cutoff = min_f(0.4f * dsp_resonator_ratio(108.0f * b + 20.0f), 0.499f);
    }
    if (noise_left > 0) {
        // A burst longer than the block is spread over several: 128 samples in blocks of 48 are
        // taken as 48, 48 and 32.
        const size_t n = noise_left < count ? size_t(noise_left) : count;
        noise_left -= n;
        dsp_random_run random(n);
        for (size_t j = 0; j < n; ++j) work[j] += bipolar_noise(random.next()) * noise_amplitude;
    }
    lowpass.process(work, work, count, cutoff, strike != 0.0f ? 1.5f : 0.8f);

    // The count must be at most 24, the size of the lane arrays, and a multiple of four, because
    // the filters run in groups of four.
    const unsigned modes = dsp_resonator_mode_count(resolution);

    // Mode amplitudes along the structure from the excitation point: an approximate cosine
    // oscillator stepped once per mode.
    float amp[24];
    {
        // The three ranges piece together parabolas that approximate t = 2 cos(2 pi position):
        // position 0 gives 2, 0.25 gives 0, 0.5 gives -2 and 1 gives 2 again. Within 0..1 the size
        // of t never passes 2, which keeps the recurrence below from growing.
        float x = position - 0.25f, sign;
        if (x < 0.0f) {
            x = -x;
            sign = 16.0f;
        } else if (x <= 0.5f) {
            sign = -16.0f;
        } else {
            x = position - 0.75f;
            sign = 16.0f;
        }
        const float t = sign * x * (1.0f - 2.0f * x);
        // Starting from 0.5 and half the cosine of one step back, y runs through 0.5 cos(2 pi k
        // position), so amp lies in about 0..1. At position 0.5, t is -2 and amp alternates 1, 0,
        // 1, 0, silencing every second mode.
        float y_prev = 0.25f * t, y = 0.5f;
        for (unsigned k = 0; k < modes; ++k) {
            amp[k] = y + 0.5f;
            const float next = t * y - y_prev;
            y_prev = y;
            y = next;
        }
    }

    float stiffness = table_read(lut_stiffness, structure * 256.0f);
    float q = 500.0f * table_read(dsp_resonator_modal_lut_4_decades, (1.0f - damping) * 256.0f);
    const float b2 = (1.0f - 0.3f * (1.0f - damping)) * (1.0f - 0.3f * structure) * brightness;
    // Factor applied to q from each mode to the next, 0.15 for b2 = 0 up to 1 for b2 = 1. At b2 =
    // 0.5 it is 0.7875, so higher modes die away sooner in a duller sound.
    const float q_loss = 0.85f * b2 * (2.0f - b2) + 0.15f;

    float stretch = 1.0f, harmonic = frequency;
    float lane_f[24], lane_q[24], lane_g[24];
    for (unsigned k = 0; k < modes; ++k) {
        // Mode k sits at (k + 1) times the frequency, times the stretch gathered so far: with
        // stiffness s the first three are f, 2f(1 + s) and 3f(1 + 1.98s) for positive s. Those
        // past the limit stay at 0.49.
        const float f = min_f(stretch * harmonic, 0.49f);
        lane_f[k] = f;
        // Resonance grows with f, which keeps the bandwidth f / lane_q near 1 / q, so modes with
        // equal q ring about equally long. The added 1 keeps the filter's 1 / q finite.
        lane_q[k] = f * q + 1.0f;
        // Fades modes out towards half the sample rate; those held at 0.49 keep only 0.02 of their
        // amplitude.
        lane_g[k] = (1.0f - 2.0f * f) * amp[k];
        stretch += stiffness;
        stiffness *= stiffness < 0.0f ? 0.93f : 0.98f;
        harmonic += frequency;
        q *= q_loss;
    }
    dsp_resonator_modal_batch_svf::process_groups(group, modes / 4, work, out, count, lane_f, lane_q, lane_g);
}

// ---- Distribution and limiter -------------------------------------------------------------

void dsp_resonator_limit(float& envelope, float* out, size_t count) {
    float env = envelope;
    for (size_t n = 0; n < count; ++n) {
        const float x = out[n];
        const float a = std::fabs(x);
        // A sample that is not a number counts as 0 here, so it cannot lodge in the envelope.
        const float e = (a > 0.0f ? a : 0.0f) - env;
        // Rises with a time constant of about 20 samples and falls with one of about 50000, so the
        // gain recovers slowly after a peak.
        env += e * (e > 0.0f ? 0.05f : 0.00002f);
        const float gain = env > 1.0f ? 0.8f / env : 0.8f;
        const float y = x * gain;
        const float y2 = y * y;
        out[n] = y * (y2 + 27.0f) / (9.0f * y2 + 27.0f);
    }
    envelope = env;
}

namespace {

// The three-voice distribution of both families: the voice of the trigger count takes the
// input, the strike and the new frequency; the others ring on silence at their last one; a
// voice never struck (frequency 0) is skipped. `run(i, in, frequency, strike)` renders
// voice i into voice_out.
template <class Run>
void distribute(float* frequency, uint64_t voice_count, float& envelope, float f, const float* input,
                const float* silence, const float* voice_out, float* out, size_t count, float strike,
                uint64_t trigger_count, Run&& run) {
    // A count outside 1..3 falls back to one voice, which also keeps the modulo from dividing by
    // zero. With three voices, trigger count 4 selects voice 1.
    const uint64_t voices = voice_count >= 1 && voice_count <= 3 ? voice_count : 1;
    const uint64_t v = trigger_count % voices;
    std::memset(out, 0, count * sizeof(float));
    for (uint64_t i = 0; i < voices; ++i) {
        const float fi = i == v ? f : frequency[i];
        if (fi == 0.0f) continue;
        run(i, i == v ? input : silence, fi, i == v ? strike : 0.0f);
        // voice_out is reused for each voice, so run must overwrite the whole block rather than
        // add to it.
        for (size_t n = 0; n < count; ++n) out[n] += voice_out[n];
    }
    // Stored in every block, so when the trigger count moves on, this voice keeps ringing at the
    // last frequency it was given.
    frequency[v] = f;
    dsp_resonator_limit(envelope, out, count);
}

}  // namespace

void dsp_resonator_modals::process(const float* input, const float* silence, float* work, float* voice_out,
                                   float* out, size_t count, float f, float structure, float brightness,
                                   float damping, float position, float strike,
                                   dsp_resonator_modal_resolution_t resolution, uint64_t trigger_count) {
    distribute(frequency, voice_count, limiter_envelope, f, input, silence, voice_out, out, count, strike,
               trigger_count, [&](uint64_t i, const float* in, float fi, float s) {
                   voice[i].process(in, work, voice_out, count, fi, structure, brightness, damping, position, s,
                                    resolution);
               });
}

// ---- String ---------------------------------------------------------------------------------

namespace {

// Linear read of the string line at p (>= -1, below twice the length).
// As the cubic read, floor(p) is exact as a float and is not converted back.
inline float linear_read(const float* line, uint32_t mask, float p) {
    // The conversion truncates towards zero, so one is taken off for negative fractions: p = -0.25
    // gives i = -1 and f = 0.75, and the mask turns -1 into the last entry of the line.
    const int32_t i = int32_t(p) - (p < float(int32_t(p)) ? 1 : 0);
    const float f = p - float(i);
    const float a = line[uint32_t(i) & mask];
    const float b = line[uint32_t(i + 1) & mask];
    return a + (b - a) * f;
}

}  // namespace

// One delay loop per string step: read the line a period back, add the excitation, remove the
// offset, low-pass and write back. Very low notes run the loop at a reduced rate and interpolate
// the output between its steps.
void dsp_resonator_string::process(const float* excitation, float* out, size_t count, bool dispersion,
                                   float frequency, float nonlinearity, float brightness, float damping,
                                   float position) {
    if (!(frequency > 0.0f) || line == nullptr || dispersion_line == nullptr) {
        std::memset(out, 0, count * sizeof(float));
        return;
    }
    float delay = 1.0f / frequency;
    if (!(delay >= 4.0f)) delay = 4.0f;
    if (delay > 1020.0f) delay = 1020.0f;
    // Periods above 1020 samples slow the loop down instead of lengthening it: a frequency of
    // 1/2040 gives delay 1020 and ratio 0.5, one string step for every two outputs. Otherwise
    // ratio and phase are set to 1, so each output sample takes exactly one step and is not
    // interpolated.
    float ratio = delay * frequency;
    if (ratio >= 0.9999f) {
        resampling_phase = 1.0f;
        ratio = 1.0f;
    }

    float b = brightness * brightness;
    float cutoff = min_f(24.0f + 24.0f * b + 48.0f * damping * damping, 84.0f);
    float damping_f = min_f(frequency * dsp_resonator_ratio(cutoff + 128.0f), 0.499f);
    // Over the last twentieth of the damping range t goes from 0 to 1 and opens the loop filter
    // almost completely, up to a cutoff of 0.4999, so the string loses very little per round.
    if (damping > 0.95f) {
        const float t = 20.0f * damping - 19.0f;
        b += (1.0f - b) * t;
        damping_f += (0.4999f - damping_f) * t;
        cutoff += (128.0f - cutoff) * t;
    }
    damping_g = warp(damping_f);
    damping_r = 2.0f;
    // With r = 2 the divisor is (1 + g)^2, a low-pass without a resonant peak, so the filter
    // raises no frequency above unity gain in the loop.
    damping_h = 1.0f / ((damping_g + 2.0f) * damping_g + 1.0f);

    const float ap_gain = -0.618f * nonlinearity / (std::fabs(nonlinearity) + 0.15f);
    // Folds position around the middle: 0.5 gives 0.5, 0.25 and 0.75 both give 0.255, and the ends
    // are held at 0.02.
    const float tap_target = [&] {
        const float t = 0.5f - 0.98f * std::fabs(position - 0.5f);
        return t > 0.02f ? t : 0.02f;
    }();
    const float d2 = (2.0f - nonlinearity) * nonlinearity;
    const float dn = nonlinearity > 0.75f ? 4.0f * nonlinearity - 3.0f : 0.0f;
    float span = delay * 0.0033333334f;
    if (span < 1.0f) span = 1.0f;
    if (span > 2.1f) span = 2.1f;
    const float comp = 1.0f - table_read(lut_svf_shift, cutoff);
    const float noise_rate = b * b * 0.94f + 0.06f;
    const float g = damping_g, r = damping_r, h = damping_h;
    const uint32_t mask = DSP_RESONATOR_STRING_LINE - 1;
    const uint32_t dmask = DSP_RESONATOR_DISPERSION_LINE - 1;

    // The state in locals for the loop: the lines are written through pointers and the
    // random draw is a call, and either would make the compiler reload every member.
    float phase = resampling_phase;
    // The dispersion draws a word at every sample the resampling computes: a dry run of the
    // phase counts them, so that they come from the pool at once.
    size_t draws = 0;
    if (dispersion) {
        // This must repeat the phase arithmetic of the main loop operation for operation; a
        // different rounding could count a different number of string steps than the loop then
        // draws words for.
        float p = phase;
        for (size_t j = 0; j < count; ++j) {
            p += ratio;
            if (p <= 1.0f) continue;
            p -= 1.0f;
            ++draws;
        }
    }
    dsp_random_run random(draws);
    for (size_t j = 0; j < count; ++j) {
        phase += ratio;
        if (phase <= 1.0f) {
            out[j] = previous + (current - previous) * phase;
            continue;
        }
        constexpr float c = 0.9305503f;
        // These followers advance once per string step, not per output sample, moving about 7% of
        // the remaining distance each time, so changes of pitch or position glide.
        smoothed_delay = (smoothed_delay - delay) * c + delay;
        smoothed_position = (smoothed_position - tap_target) * c + tap_target;
        smoothed_compensation = (smoothed_compensation - comp) * c + comp;
        phase -= 1.0f;

        const float w = float(line_write);
        // The read comes before this sample's write, so a read `main` samples behind the
        // write index already closes a loop of `main` samples: the damping filter's phase
        // delay makes up the rest of the period (the compensation), and nothing else is
        // taken off, else every string plays a sample short (three quarters of a semitone
        // sharp at the top of the keyboard).
        float main = smoothed_compensation * smoothed_delay;
        float read;
        if (!dispersion) {
            read = dsp_cubic_read(line, mask, w + main);
        } else {
            // Drawn before the choice of read below, so that every string step uses one word, as
            // counted. The noise wanders between -1.5 and 0.5, and it moves the delay only when dn
            // is above 0, that is for nonlinearity above 0.75.
            const float u = float(random.next()) * 4.656612873e-10f;
            dispersion_noise += (u - 1.5f - dispersion_noise) * noise_rate;
            main *= dispersion_noise * dn * dn * 0.1f + 1.0f;
            const float ap = d2 * 0.225f * main;
            // The negative gain makes the all-pass delay low frequencies by less than ap samples,
            // so only part of ap is taken off the main read. With main = 400, d2 = 1 and span =
            // 1.333, ap is 90 and m2 about 359.
            const float m2 = main - (0.408f - 0.0693f * d2) * span * ap;
            // Splits too short for the all-pass fall back to the plain read; at d2 = 1 that
            // happens for main below about 17.8 samples.
            if (ap < 4.0f || m2 < 4.0f) {
                read = dsp_cubic_read(line, mask, w + main);
            } else {
                const float s = linear_read(line, mask, w + m2);
                const float y = dispersion_line[(dispersion_write + uint64_t(ap)) & dmask];
                const float x = y * ap_gain + s;
                // The same gain feeds back here and forward two lines on, which makes the section
                // all-pass: it changes the delay of each frequency but not its level.
                dispersion_line[dispersion_write] = x;
                dispersion_write = (dispersion_write - 1) & dmask;
                read = y - x * ap_gain;
            }
        }
        float s = read + excitation[j];
        // Whatever enters the loop comes round again, so the sum is held to -20..20 and a value
        // that is not a number is replaced by 0.
        if (!(s > -20.0f)) s = s == s ? -20.0f : 0.0f;
        if (s > 20.0f) s = 20.0f;

        // Blocks constant offsets, which the low-pass would let through undiminished and the loop
        // would keep circulating.
        const float y = s - dc_input + dc_coefficient * dc_output;
        dc_input = s;
        dc_output = y;

        const float uu = h * g * (y - (r + g) * s1 - s2);
        const float bp = s1 + uu;
        const float lp = s2 + g * bp;
        s1 = bp + uu;
        s2 = lp + g * bp;

        line[line_write] = lp;
        // The write index runs downwards, so a read at line_write plus d reaches d steps into the
        // past.
        line_write = (line_write - 1) & mask;

        previous = current;
        // Subtracting a second tap thins out the harmonics that fit whole periods into its
        // distance: at half the delay, roughly the even ones.
        current = lp - linear_read(line, mask, float(line_write) + smoothed_position * smoothed_delay);
        out[j] = previous + (current - previous) * phase;
    }
    resampling_phase = phase;
}

// Writes through both line pointers without testing them, so bind_lines must have run. Any burst
// still pending is dropped too.
void dsp_resonator_string_voice::clear_lines() {
    std::memset(string.line, 0, DSP_RESONATOR_STRING_LINE * sizeof(float));
    std::memset(string.dispersion_line, 0, DSP_RESONATOR_DISPERSION_LINE * sizeof(float));
    noise_s1 = noise_s2 = 0.0f;
    noise_left = 0;
}

void dsp_resonator_string_voice::process(const float* in, float* work, float* out, size_t count, float frequency,
                                         float structure, float brightness, float damping, float position,
                                         float strike) {
    // The burst filter is set at the strike and kept until the next one. The glide is set to 1 and
    // falls back to damping block by block: with damping 0.5 it is about 0.935 in this block, so a
    // note starts brighter than it continues.
    if (strike != 0.0f) {
        const float m = 72.0f * brightness * (2.0f - brightness) + 92.0f;
        const float c = min_f(4.0f * frequency * strike * dsp_resonator_ratio(m), 0.499f);
        noise_g = warp(c);
        noise_r = 2.0f;
        noise_h = 1.0f / ((2.0f + noise_g) * noise_g + 1.0f);
        noise_left = burst_length(frequency);
        noise_amplitude = strike;
        damping_glide = 1.0f;
    }
    const size_t n = noise_left < count ? size_t(noise_left) : count;
    noise_left -= n;
    dsp_random_run random(n);
    for (size_t j = 0; j < n; ++j) work[j] = bipolar_noise(random.next()) * noise_amplitude;
    // The filter below runs on through these zeros, so the burst's tail rings out instead of being
    // cut.
    for (size_t j = n; j < count; ++j) work[j] = 0.0f;

    const float g = noise_g, r = noise_r, h = noise_h;
    float a = noise_s1, b = noise_s2;
    for (size_t j = 0; j < count; ++j) {
        const float u = h * g * (work[j] - ((r + g) * a + b));
        const float bp = a + u;
        const float lp = b + g * bp;
        a = bp + u;
        b = lp + g * bp;
        // The input joins after the burst filter, so only the noise is shaped by it.
        work[j] = lp + in[j];
    }
    noise_s1 = a;
    noise_s2 = b;

    // Structure 0..1 puts m in 0.24..0.94, so dispersion is on throughout. Up to m = 0.26 the
    // nonlinearity stays 0, then it rises from there without a jump: structure 0.5 gives about
    // 0.446.
    const float m = 0.7f * structure + 0.24f;
    float nonlinearity;
    if (m <= 0.0f)
        nonlinearity = 0.0f;
    else if (m >= 0.24f)
        nonlinearity = m > 0.26f ? 0.94594496f * structure - 0.027026994f : 0.0f;
    else
        nonlinearity = 2.9162f * structure;
    damping_glide = (damping_glide - damping) * 0.8709245f + damping;
    string.process(work, out, count, m > 0.0f, frequency, nonlinearity, damping_glide * brightness, damping,
                   position);
}

// Carves one block into a string line and a dispersion line for each voice in turn. The voices
// keep pointers into data, so it must outlive them and be aligned for floats.
void dsp_resonator_strings::bind_lines(unsigned char* data) {
    std::memset(data, 0, DSP_RESONATOR_STRINGS_DATA_BYTES);
    float* p = reinterpret_cast<float*>(data);
    for (auto& v : voice) {
        v.string.line = p;
        p += DSP_RESONATOR_STRING_LINE;
        v.string.dispersion_line = p;
        p += DSP_RESONATOR_DISPERSION_LINE;
    }
}

void dsp_resonator_strings::process(const float* input, const float* silence, float* work, float* voice_out,
                                    float* out, size_t count, float f, float structure, float brightness,
                                    float damping, float position, float strike, uint64_t trigger_count) {
    distribute(frequency, voice_count, limiter_envelope, f, input, silence, voice_out, out, count, strike,
               trigger_count, [&](uint64_t i, const float* in, float fi, float s) {
                   voice[i].process(in, work, voice_out, count, fi, structure, brightness, damping, position, s);
               });
}

void dsp_resonator_modals::set_voice_count(unsigned raw) {
    const uint64_t voices = raw == 0 ? 1 : (raw > 3 ? 3 : raw);
    // An unchanged count returns early, so repeated calls do not cut ringing voices.
    if (voices == voice_count) return;
    voice_count = voices;
    for (int i = 0; i < 3; ++i) {
        // Frequency 0 makes distribute skip the voice until a trigger selects it.
        frequency[i] = 0.0f;
        voice[i].clear_filters();
    }
}

void dsp_resonator_strings::set_voice_count(unsigned raw) {
    // Values above 3 become 2 here, whereas the modal voices hold them to 3.
    const uint64_t voices = raw > 3 ? 2 : (raw < 2 ? 1 : raw);
    if (voices == voice_count) return;
    voice_count = voices;
    for (auto& v : voice) v.clear_lines();
}
