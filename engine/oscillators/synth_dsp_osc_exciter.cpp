/*
 * Three noise and impact sources share a few helpers: a low-pass set from table entries, a level
 * follower and the random generator. The bow flips a random square and blends it with noise, the
 * wind reads a noise recording at a jumping position and smears it through all-pass delays, and
 * the strike picks one of three methods by its mallet value. The oscillator classes only turn
 * parameters into 0..1 controls and pass them to their kernel, which keeps the state between
 * blocks. The wind kernel needs reset() to give it delay memory before its first block.
 */
#include "engine/oscillators/synth_dsp_osc_exciter.h"

#include "engine/kernels/dsp_resonator.h"
#include "engine/oscillators/exciter_samples.h"
#include "engine/oscillators/physical_tables.h"
#include "patch/dsp_random.h"

#include <cstring>

namespace dsp_exciter_elements_private {
std::atomic<const int8_t*> sample_data{sample_data_impl};
std::atomic<const int8_t*> noise_sample{noise_sample_impl};
}  // namespace dsp_exciter_elements_private

// The argument has no effect. Relaxed order is enough because each pointer is used on its own and
// leads to a built-in table.
void dsp_compressed_data_use(bool) {
    // No second set of samples exists: both choices play the built-in tables.
    dsp_exciter_elements_private::sample_data.store(dsp_exciter_elements_private::sample_data_impl,
                                                    std::memory_order_relaxed);
    dsp_exciter_elements_private::noise_sample.store(dsp_exciter_elements_private::noise_sample_impl,
                                                     std::memory_order_relaxed);
}

namespace {

// The level as a gain: 0..1, a level that is not a number reads 0.
inline float held_level(float level) {
    if (!(level > 0.0f)) return 0.0f;
    return level < 1.0f ? level : 1.0f;
}

// Index (int)(256 x x) of a 0..1 control into the 257-entry low-pass tables.
inline int table_index(float x) {
    // The result stays within 0..256: a control of 1 reads the last entry, and one that is not a
    // number reads the first.
    if (!(x > 0.0f)) return 0;
    const float k = 256.0f * x;
    return k < 256.0f ? int(k) : 256;
}

// A random word as a value in -1..1.
inline float random_bipolar() { return float(dsp_random()) * 4.656612873e-10f - 1.0f; }

// The follower of the exciters' level, per sample.
constexpr float kFollower = 0.9942582f;

}  // namespace

// ---- Low-pass ------------------------------------------------------------------------------

void dsp_exciter_elements_lowpass::set(float timbre) {
    // g and h are taken at the same index because process() uses them together in one solution of
    // the filter loop; a damping of 2 leaves no resonant peak.
    const int k = table_index(timbre);
    g = lut_approx_svf_g[k];
    h = lut_approx_svf_h[k];
    r = 2.0f;
}

void dsp_exciter_elements_lowpass::process(float* block, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // u is the step of the first integrator, solved for the current input rather than the
        // previous output. Each state then moves by twice its step, so s1 and s2 must be updated
        // after bp and lp are known.
        const float u = h * g * (block[i] - (r + g) * s1 - s2);
        const float bp = s1 + u;
        const float lp = s2 + g * bp;
        s1 = bp + u;
        s2 = lp + g * bp;
        block[i] = lp;
    }
}

// ---- Bow -----------------------------------------------------------------------------------

void dsp_exciter_elements_bow::process(float* out, size_t count, bool trigger, float timbre, float pressure) {
    // Later flips only change the polarity, so the size of 0.5 set here lasts.
    if (trigger) sign = 0.5f;
    const float p2 = pressure * pressure;
    const float e = p2 * p2;
    const float flip = 0.125f * e + 0.0001f;
    for (size_t i = 0; i < count; ++i) {
        const float u = random_bipolar();
        if (u < flip) sign = -sign;
        // Equals sign * (1 - e) + (u - 0.5) * e. At pressure 0 only the square is left and at 1
        // only the noise; at 0.5 the fourth power gives e = 0.0625, still about 94 percent square.
        out[i] = (u - 0.5f - sign) * e + sign;
    }
    lowpass.set(timbre);
    lowpass.process(out, count);
}

// The level is not used here, while wind and strike pass theirs to the kernel.
void synth_dsp_osc_bow::process(synth_dsp_osc_process_param_t& param) {
    const float timbre = synth_dsp_osc_normalised(synth_dsp_osc_param(param, param.record, 1));
    const float pressure = synth_dsp_osc_normalised(synth_dsp_osc_param(param, param.record, 2));
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, param.gate_rising, timbre, pressure);
}

// ---- Wind ----------------------------------------------------------------------------------

void dsp_exciter_elements_private::diffuser::process(float* block, size_t count) {
    constexpr float c = 0.625f;
    float* l = line;
    int32_t p = write;
    // The mask wraps both ways: offset -1 at position 0 lands on cell 1023.
    auto at = [l, &p](int32_t offset) -> float& { return l[(p + offset) & 1023]; };
    for (size_t i = 0; i < count; ++i) {
        const float a1 = at(124);
        const float m1 = block[i] + c * a1;
        at(-1) = m1;
        const float y1 = a1 - c * m1;
        const float a2 = at(305);
        const float m2 = y1 + c * a2;
        at(126) = m2;
        const float y2 = a2 - c * m2;
        const float a3 = at(575);
        const float m3 = y2 + c * a3;
        at(307) = m3;
        const float y3 = a3 - c * m3;
        const float a4 = at(1020);
        const float m4 = y3 + c * a4;
        at(577) = m4;
        block[i] = a4 - c * m4;
        p = p == 0 ? 1023 : p - 1;
    }
    write = p;
}

// The caller keeps ownership of the memory, which must hold 1024 floats, be aligned for them and
// outlive its use here. Clearing it removes the tail of earlier sound.
void dsp_exciter_elements_blow::reset(unsigned char* line) {
    diffuser.line = reinterpret_cast<float*>(line);
    std::memset(line, 0, 1024 * sizeof(float));
    diffuser.write = 0;
}

void dsp_exciter_elements_blow::process(float* out, size_t count, float level, float timbre, float flow, float color) {
    level = held_level(level);
    const float rate = dsp_resonator_ratio(72.0f * timbre + 68.0f);
    // The phase has 17 fraction bits, so a rate of 1 advances exactly one recorded sample.
    const auto step = uint32_t(int32_t(rate * 131072.0f));  // rate is at most 2
    // Color moves the start by up to 8192 samples. With the read reaching 32768 beyond it, the
    // table needs at least 40961 entries.
    const int8_t* s = dsp_exciter_elements_private::noise_sample.load(std::memory_order_relaxed) +
                      uint64_t(color * 8192.0f);
    const uint32_t restart = uint32_t(int32_t(flow * 32767.0f)) << 17;
    for (size_t i = 0; i < count; ++i) {
        // The unsigned phase wraps at 2^32: the read stays within 32768 samples of the start.
        const uint32_t k = phase >> 17;
        const float a = float(s[k]), b = float(s[k + 1]);
        float x = (a + (b - a) * float(phase & 0x1FFFFu) * 7.6293945e-06f) * 0.007874016f;
        phase += step;
        // Holds for about 1 percent of random words, so the read jumps back to the point set by
        // flow every 100 samples on average.
        if (dsp_random() <= 42949671u) phase = restart;
        follower = (follower - level) * kFollower + level;
        out[i] = x * follower;
    }
    // The diffuser comes after the level follower, so its stored sound rings on after the level
    // has dropped to 0.
    diffuser.process(out, count);
}

void synth_dsp_osc_wind::process(synth_dsp_osc_process_param_t& param) {
    const float timbre = synth_dsp_osc_normalised(synth_dsp_osc_param(param, param.record, 1));
    const float color = synth_dsp_osc_normalised(synth_dsp_osc_param(param, param.record, 2));
    const float flow = synth_dsp_osc_normalised(synth_dsp_osc_param(param, param.record, 3));
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, param.level, timbre, flow, color);
}

// ---- Strike --------------------------------------------------------------------------------

void dsp_exciter_elements_strike::process(float* out, size_t count, bool gate, bool trigger, float level,
                                          float timbre, float mallet) {
    using namespace dsp_exciter_elements_private;
    level = held_level(level);
    float gain;
    if (mallet <= 0.33f) {
        // Recorded strikes: a cross-fade of two neighbours of the family.
        const float rate = dsp_resonator_ratio(70.0f * timbre + 93.0f);
        const auto step = uint32_t(rate * 65536.0f);  // rate is at most 2^(35/12)
        const float f = 8.0f - 24.0f * mallet;
        const int fi = int(f);
        // At mallet 0, f is 8; capping m at 7 with x = 1 plays the same last recording without
        // needing a boundary past index 9. A mallet of 0.1 gives f = 5.6, a mix of 40 percent
        // recording 5 and 60 percent recording 6.
        const int m = fi >= 8 ? 7 : fi;
        const float x = fi >= 8 ? 1.0f : f - float(fi);
        const int8_t* data = sample_data.load(std::memory_order_relaxed);
        const int8_t* sa = data + sample_boundaries[m];
        const int8_t* sb = data + sample_boundaries[m + 1];
        const uint32_t la = uint32_t(sample_boundaries[m + 1] - sample_boundaries[m]);
        const uint32_t lb = uint32_t(sample_boundaries[m + 2] - sample_boundaries[m + 1]);
        if (trigger) phase = 0;
        for (size_t n = 0; n < count; ++n) {
            const uint32_t i = phase >> 16;
            const float u = float(phase & 0xFFFFu) * 1.5258789e-05f;
            const float a = i + 1 < la ? float(sa[i]) + float(sa[i + 1] - sa[i]) * u : 0.0f;
            const float b = i + 1 < lb ? float(sb[i]) + float(sb[i + 1] - sb[i]) * u : 0.0f;
            // The phase stops once both recordings have ended, so it cannot wrap round and play
            // the strike again. The shorter one reads as 0 in the meantime.
            if (i + 1 < la || i + 1 < lb) phase += step;
            out[n] = (a + (b - a) * x) * 0.0078125f;
        }
        gain = 1.2f * level;
    } else if (mallet >= 0.66f) {
        // Bouncing particles, ever closer (or, now and then, further apart) while the energy
        // lasts.
        if (trigger) {
            const float d = random_bipolar();
            // Starts between 0.4 and 1, and the zero countdown drops the first particle on the
            // first sample if the gate is open.
            interval = 1.0f - 0.6f * d * d;
            particle_countdown = 0;
            energy = 1.0f;
        }
        std::memset(out, 0, count * sizeof(float));
        // With the gate closed the output is silent and the countdown, interval and energy stand
        // still.
        if (gate) {
            const float g = lut_approx_svf_gain[table_index(timbre)];
            const float e3 = 2.98f - 3.0f * mallet;
            // The share of energy kept per particle: 0.5 at mallet 0.66, about 0.88 at 0.83 and
            // nearly 1 at the top, where the bouncing lasts longest.
            const float decay = 1.0f - 0.5f * e3 * e3;
            for (size_t n = 0; n < count; ++n) {
                if (particle_countdown > 0) {
                    --particle_countdown;
                    continue;
                }
                const float d = random_bipolar();
                const float s = 0.5f * d * d + 1.05f;
                if (dsp_random() < 0xB3333301u) {
                    // Taken for 30 percent of the 70 percent that get here, so about 21 percent of
                    // particles shorten the interval and 49 percent leave it alone.
                    if (dsp_random() <= 1288490239u) {
                        interval /= s;
                        if (interval < 0.02f) interval = 0.02f;
                    }
                } else {
                    interval *= s;
                    // The ceiling sinks as energy is spent, so even this branch can bring
                    // particles closer: at energy 0.1 an interval of 0.9 is cut to 0.35.
                    if (interval > energy + 0.25f) interval = energy + 0.25f;
                }
                // An interval of 1 waits 7200 samples; the floor of 0.02 waits 144, which bounds
                // how dense the particles can get.
                particle_countdown = int32_t(interval * 7200.0005f);
                const float w = 1.0f - energy;
                // Closer particles are also quieter, as the interval scales them; at energy 0.5
                // the other factor is still 0.75.
                out[n] = (1.0f - w * w) * interval * g;
                energy *= decay;
            }
        }
        gain = level;
    } else {
        // One impulse, later for a larger mallet value.
        const float g = lut_approx_svf_gain[table_index(timbre)];
        std::memset(out, 0, count * sizeof(float));
        if (trigger) {
            const float t = 3.0f * mallet - 0.99f;
            // Mallet 0.5 gives t = 0.51 and a countdown of 1129. The minimum of 64 exceeds a
            // 48-sample block, so the main impulse cannot overwrite the small random tap placed at
            // out[0].
            impulse_countdown = int32_t(t * t * 4096.0f) + 64;
            out[0] = (0.15f - 0.4f * float(dsp_random()) * 2.3283064e-10f) * g;
        }
        for (size_t n = 0; n < count; ++n) {
            if (impulse_countdown > 0 && --impulse_countdown == 0) out[n] = g;
        }
        gain = level;
    }
    const float k = 2.5f * gain;
    // A trigger jumps straight to the full gain so that the attack is not softened; between
    // triggers, level changes glide.
    if (trigger) follower = k;
    for (size_t n = 0; n < count; ++n) {
        follower = (follower - k) * kFollower + k;
        out[n] *= follower;
    }
    // Recorded strikes skip the filter, since timbre already sets their playback rate. The bound
    // must match the one that selects them above.
    if (mallet > 0.33f) {
        lowpass.set(timbre);
        lowpass.process(out, count);
    }
}

void synth_dsp_osc_strike::process(synth_dsp_osc_process_param_t& param) {
    const float timbre = synth_dsp_osc_normalised(synth_dsp_osc_param(param, param.record, 1));
    const float mallet = synth_dsp_osc_normalised(synth_dsp_osc_param(param, param.record, 2));
    const bool trigger = synth_dsp_osc_trigger(param, 3);
    // A level above 0 serves as the gate, so the particles pause whenever the level is 0.
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, param.level > 0.0f, trigger, param.level, timbre, mallet);
}
