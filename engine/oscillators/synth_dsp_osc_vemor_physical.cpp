/*
 * Plays four physical models block by block, each as a kernel behind a thin wrapper. A wrapper
 * reads the note, smooths two parameters into fields held in its kernel and passes them on with
 * the level, so those fields carry smoothing state from one block to the next. The plucked string
 * moves a read position through three small buffers and averages neighbouring samples as it
 * passes. The other three read circular lines at a fractional delay, run the result through a
 * nonlinearity and store it back at the write position. Within a sample their reads come before
 * the writes.
 */
#include "engine/oscillators/synth_dsp_osc_vemor_physical.h"

#include "engine/oscillators/physical_tables.h"
#include "engine/oscillators/vemor_core.h"
#include "patch/dsp_random.h"

#include <cstring>

namespace {

// The slot level as a strength or breath: 0..1, a level that is not a number reads 0.
inline float held_level(float level) {
    // The test is negated because a comparison with NaN is false, so NaN leaves here along with
    // zero and negative levels.
    if (!(level > 0.0f)) return 0.0f;
    return level < 1.0f ? level : 1.0f;
}

// Pitch of the kernels in 1/128 semitone, of the note held to 1..127.
inline int32_t pitch_of(float note) { return synth_dsp_osc_pitch_128(vemor_held_note(note)); }

// The random word's top half as a signed value.
inline int32_t random_high() { return int32_t(dsp_random()) >> 16; }

// The two samples around a fractional delay of 16.16 `delay` behind write position `w`,
// weighted by the fraction, before the final shift.
template <class T>
inline int64_t delay_read_raw(const T* line, uint32_t mask, uint32_t w, uint32_t delay) {
    // A delay of 0x28000 (2.5 samples) gives j = w - 2 and weights of 32768 for the sample at w -
    // 3 and 32767 for the one at w - 2. The weights add up to 65535. The unsigned subtraction may
    // wrap, which the mask absorbs as long as the line's length is a power of two.
    const uint32_t j = w - (delay >> 16);
    return int64_t(line[(j - 1u) & mask]) * int64_t(delay & 0xFFFFu) +
           int64_t(line[j & mask]) * int64_t(~delay & 0xFFFFu);
}

// 8-bit store of a line sample: its low 8 bits.
inline int8_t low8(int64_t x) { return int8_t(uint8_t(uint64_t(x) & 0xFFu)); }

// The limits are symmetric, so -32768 is not a possible result.
inline int32_t clip64(int64_t x) { return x < -32767 ? -32767 : (x > 32767 ? 32767 : int32_t(x)); }

// ((1 - L)^2)^2: the breath curve of the wind models.
inline float breath_curve(float level) {
    // Level 0 gives 1 and level 1 gives 0. The callers subtract the scaled curve from the same
    // scale, so breath rises steeply at first: level 0.5 gives 0.0625 and already leaves about 94%
    // of full breath.
    const float u = (1.0f - level) * (1.0f - level);
    return u * u;
}

}  // namespace

// ---- PLUK ----------------------------------------------------------------------------------

void dsp_braids_pluk::process(float* out, size_t count, float note, float new_strength, float damping_value,
                              float position_value) {
    const int32_t p = pitch_of(note);
    const uint32_t inc = dsp_braids_phase_increment(p < 16383 ? p : 16383);
    const uint32_t m = inc & ~1u;

    // A pluck takes over the next string in the rotation, the one plucked longest ago, while the
    // other two ring on. The strength is kept in a field because the noise burst below can last
    // into later blocks, where new_strength is 0.
    if (new_strength != 0.0f) {
        strength = new_strength;
        current = uint8_t(current >= 2 ? 0 : current + 1);
        string_state& s = strings[current];
        int32_t k = 0;
        // High notes get a shorter string, so that the read position advances only about two
        // samples at most per output sample at the plucked pitch. For m = 0x3000000 the loop ends
        // with k = 3: the size is 128 and the step is 0x3000000 / 2^25 = 1.5 samples.
        if (m > 0x800000u) {
            k = 1;
            for (uint32_t x = m; x > 0x1000001u; x >>= 1) ++k;
        }
        s.shift = k;
        s.size = 1024 >> k;
        s.mask = s.size - 1;
        s.read = 0;
        // Twice the plucked increment: a later bend can raise this string by one octave and no
        // further, as its size is fixed now.
        s.max_increment = m << 1;
        s.increment = m;
        const int32_t v = vemor_to16(position_value);
        // The burst covers 1/8 of the string for v = 0 and about 7/8 for v = 32767. With a size of
        // 1024 that is 128 to 895 samples.
        s.excitation = int32_t((int64_t((v >> 1) + v + 8192) * s.size) >> 16);
    }
    {
        string_state& s = strings[current];
        // Only the current string follows the note; the other two keep the increment they last
        // had. Before its first pluck a string has a max_increment of 0 and stands still.
        s.increment = s.max_increment < m ? s.max_increment : m;
    }

    const int32_t d = vemor_to16(damping_value);
    int32_t loss = 0;
    // In the lower half of d each averaged sample also loses level. With d = 0 and a low note,
    // loss is close to 4096, a factor of about 0.875. The loss shrinks as the increment grows,
    // because a high string passes the same samples more often per second, but w keeps it from
    // vanishing.
    if (d < 16384) {
        int32_t w = 4096 - int32_t(inc >> 14);
        if (w < 256) w = 256;
        loss = ((16384 - d) * w) >> 14;
    }
    // In the upper half of d, averaging is skipped at random to lengthen the decay. At d = 16384
    // the limit is 67584, above any 16-bit word, so each step still averages. At d = 32767 it is
    // 4127, so only about one step in 16 does.
    const uint32_t keep_limit = uint32_t(131072 - 31 * (d >> 3));

    // The block's random words, drawn from the pool at once: every excitation sample and
    // every step of a read position takes one, in the order of the loop below, and how many
    // depends on the phases and counters alone, so a dry run of them counts the words first.
    // A block that would take more than the buffer (only at extreme bends) draws as it goes.
    constexpr size_t kBatch = 2048;
    uint32_t batch[kBatch];
    size_t batch_next = 0;
    bool batched = false;
    {
        // The dry run works on copies and must take the same branches as the main loop. If the two
        // differ, batch_next no longer matches the words that were drawn.
        size_t total = 0;
        int32_t excitation[3], read[3];
        uint32_t phase[3];
        for (int j = 0; j < 3; ++j)
            excitation[j] = strings[j].excitation, read[j] = strings[j].read, phase[j] = strings[j].phase;
        for (size_t n = 0; n < count && total <= kBatch; ++n) {
            for (int j = 0; j < 3; ++j) {
                const string_state& s = strings[j];
                if (excitation[j] > 0) {
                    --excitation[j];
                    ++total;
                    continue;
                }
                phase[j] += s.increment;
                const int32_t t = int32_t(((phase[j] >> (uint32_t(s.shift) + 22u)) + 2u) & uint32_t(s.mask));
                total += uint32_t(t - read[j]) & uint32_t(s.mask);
                read[j] = t;
            }
        }
        if (total <= kBatch) {
            dsp_random_fill(batch, total);
            batched = true;
        }
    }

    for (size_t n = 0; n < count; ++n) {
        int32_t sum = 0;
        for (int j = 0; j < 3; ++j) {
            string_state& s = strings[j];
            int16_t* b = buffers[j];
            // While the burst lasts the phase stands still and the noise itself is the output. The
            // buffer is filled from the highest index down to 0, each value being three parts
            // noise and one part what the string held before.
            if (s.excitation > 0) {
                --s.excitation;
                const int32_t r = batched ? int32_t(batch[batch_next++]) >> 16 : random_high();
                const int32_t smoothed = (r * 3 + b[s.excitation]) >> 2;
                const int32_t v = vemor_trunc(float(smoothed) * strength);
                b[s.excitation] = int16_t(v);
                sum += int16_t(v);
                continue;
            }
            s.phase += s.increment;
            const uint32_t shift = uint32_t(s.shift);
            // The target lies two samples past the playback index e, so b[e] and b[e + 1] have
            // both been through this pass before they are interpolated below.
            const int32_t t = int32_t(((s.phase >> (shift + 22u)) + 2u) & uint32_t(s.mask));
            int32_t i = s.read;
            // Every step of the read position draws a word, used or not (the pool's sequence
            // must not depend on the damping).
            const uint32_t steps = uint32_t(t - i) & uint32_t(s.mask);
            // The distance is taken modulo the size and is at most 1023, so own is large enough.
            // It can be large right after a burst, because a pluck resets read to 0 but not the
            // phase.
            if (steps > 0) {
                uint32_t own[1024];
                const uint32_t* words = own;
                if (batched) {
                    words = batch + batch_next;
                    batch_next += steps;
                } else {
                    dsp_random_fill(own, steps);
                }
                for (uint32_t k = 0; k < steps; ++k) {
                    const int32_t a = b[i], c = b[(i + 1) & s.mask];
                    const uint32_t u = words[k] & 0xFFFFu;
                    if (d < 16384 || u <= keep_limit) {
                        const int32_t avg = (a + c) / 2;
                        b[i] = int16_t(loss == 0 ? avg : (avg * (32768 - loss)) >> 15);
                        // The entry after the last one mirrors entry 0, so the interpolation can
                        // read b[e + 1] at the end of the string without masking. This is why a
                        // buffer holds 1025 samples.
                        if (i == 0) b[s.size] = b[0];
                    }
                    i = (i + 1) & s.mask;
                }
            }
            s.read = t;
            const uint32_t h = s.phase >> shift;
            const uint32_t e = h >> 22;
            const int64_t frac = int64_t((h >> 6) & 0xFFFFu);
            sum += vemor_low16(int32_t(b[e] + ((frac * (b[e + 1] - b[e])) >> 16)));
        }
        out[n] = float(vemor_clip16(sum)) * SYNTH_DSP_OSC_SAMPLE_SCALE;
    }
}

// The strength is nonzero only in a block with a trigger, so a trigger at level 0 starts no pluck.
// The damping is inverted because the kernel's scale runs from short to long decay.
void synth_dsp_osc_vemor_pluk::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float damping = vemor_smoothed(param, kernel_.damping, 4);
    const float position = vemor_smoothed(param, kernel_.position, 5);
    const float strength = synth_dsp_osc_trigger(param, 6) ? held_level(param.level) : 0.0f;
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note, strength, 1.0f - damping, position);
}

// ---- BOWD ----------------------------------------------------------------------------------

void dsp_braids_bowd::process(float* out, size_t count, float note, bool clear, float friction_value,
                              float position_value, float level) {
    if (clear) {
        std::memset(bridge, 0, 1024);
        std::memset(nut, 0, 4096);
        bridge_filter = out1 = out2 = 0;
    }
    level = held_level(level);
    const int32_t p = pitch_of(note);
    // The loop is the period less two samples, split between the two lines. The bridge gets 6/256
    // of it at position 0 and 69/256 at the top, and the nut gets the rest.
    uint32_t delay = dsp_vemor_delay_period(p) - 0x20000u;
    uint32_t r = (delay >> 8) * uint32_t((vemor_to16(position_value) >> 9) + 6);
    uint32_t t = delay - r;
    // A note too low for the lines goes up by octaves until both parts fit, keeping their
    // proportion.
    while (r > 0x3FF0000u || t > 0xFFF0000u) {
        delay >>= 1;
        r >>= 1;
        t = delay - r;
    }
    // A higher friction value lowers the slope from 172 to 45, which stretches the friction curve
    // over a wider range of speed differences.
    const int64_t g = (172 - (vemor_to16(friction_value) >> 8)) & 0xFFFF;
    const int64_t a = vemor_trunc(level * 5242.0f);

    uint32_t w = write;
    for (size_t n = 0; n < count; ++n, ++w) {
        const int64_t x = delay_read_raw(bridge, 1023u, w, r) >> 16;
        const int64_t y = delay_read_raw(nut, 4095u, w, t) >> 16;
        // The bridge end loses high frequencies through a one-pole low-pass. It also brings the
        // 8-bit line sample up to the 16-bit scale of the junction.
        bridge_filter = int32_t((int64_t(bridge_filter) * 18022 + x * 3586048) >> 15);
        // v is the bow's speed minus the string's, whose two incoming waves are reflected with
        // their sign turned. The table gives the share of v that the bow passes on. Each line then
        // receives that share plus the wave reflected from the other line.
        const int64_t v = a + 256 * y + bridge_filter;
        int64_t z = (v * g) >> 5;
        if (z < 0) z = -z;
        if (z > 0x1FFFF) z = 0x1FFFF;
        const int64_t vb = (int64_t(lut_bow_friction[(z >> 9) & 0xFF]) * v) >> 15;
        nut[w & 4095u] = low8((vb - bridge_filter) >> 8);
        bridge[w & 1023u] = low8((vb - 256 * y) >> 8);
        // A resonator shapes the output only and does not feed the lines. Subtracting out2, the
        // state of two samples ago, cancels a constant offset, so it must be used before the shift
        // below.
        const int64_t o = ((int64_t(out2) * -2959) >> 12) + ((int64_t(out1) * 6948) >> 12) + ((x * 1677568) >> 15);
        out[n] = float(clip64(o - out2)) * level * SYNTH_DSP_OSC_SAMPLE_SCALE;
        out2 = out1;
        out1 = int32_t(o);
    }
    write = uint16_t(w & 4095u);
}

// clear is false here, so a new note starts on whatever the lines still hold. The level sets the
// bow speed and also scales the output.
void synth_dsp_osc_vemor_bowd::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float friction = vemor_smoothed(param, kernel_.friction, 4);
    const float position = vemor_smoothed(param, kernel_.position, 5);
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note, false, friction, position, param.level);
}

// ---- BLOW ----------------------------------------------------------------------------------

void dsp_braids_blow::process(float* out, size_t count, float note, bool clear, float pressure_value,
                              float geometry_value, float level) {
    if (clear) {
        std::memset(bore, 0, 2048 * sizeof(int16_t));
        filter = 0;
        previous = 0;
    }
    level = held_level(level);
    const int32_t p = pitch_of(note);
    // Half a period less one sample: the wave comes back inverted, so two trips make one period.
    uint32_t delay = (dsp_vemor_delay_period(p) >> 1) - 0x10000u;
    while (delay > 0x7FF0000u) delay >>= 1;

    // Breath runs from 0 to 26214. The noise is scaled by it further down, so no breath also means
    // no noise.
    const int64_t e = vemor_trunc(26214.0f - breath_curve(level) * 26214.0f);
    const int64_t k = (28000 - (vemor_to16(pressure_value) >> 1)) & 0xFFFF;
    // The output filter follows both note and geometry. For p = 7680 the index is held at 0 when
    // geometry is 0 and reaches 123 when geometry is 32767.
    int32_t j = ((p + (vemor_to16(geometry_value) >> 1)) - 8192) >> 7;
    if (j < 0) j = 0;
    if (j > 127) j = 127;
    const int64_t coefficient = lut_bore_lowpass[j];
    // The two branches meet at level 0.25, where both give about 7.63e-06, so the gain has no
    // jump. Below that it stays constant and does not fade to zero.
    const float gain = level < 0.25f ? 7.629627e-06f : level * 4.0711693e-05f - 2.5482955e-06f;

    for (size_t n = 0; n < count; ++n) {
        const uint32_t w = uint32_t(write) + uint32_t(n);
        const int64_t h = e + ((((int64_t(random_high()) * k) >> 15) * e) >> 15);
        // The shift by 17 halves the sample, so previous + b is the mean of two neighbouring
        // reads, a mild low-pass in the loop.
        const int64_t b = delay_read_raw(bore, 2047u, w, delay) >> 17;
        const int64_t q = (((previous + b) * -3891) >> 12) - h;
        int64_t z = (q * -1229) >> 12;
        // With 22938 added, these limits become -32767 and 32767, which keeps the reed's
        // reflection factor within -1 to 1.
        if (z < -55705) z = -55705;
        if (z > 9829) z = 9829;
        // The reed step: the product shifted, then the breath added.
        const int32_t o = clip64((((z + 22938) * q) >> 15) + h);
        bore[w & 2047u] = int16_t(o);
        // The filter is heard but stays outside the loop, as the bore stores o.
        filter = int16_t(vemor_low16(int32_t((int64_t(filter) * (4096 - coefficient) + int64_t(o) * coefficient) >> 12)));
        previous = int32_t(b);
        out[n] = float(filter) * gain;
    }
    write = uint16_t((uint32_t(write) + uint32_t(count)) & 2047u);
}

void synth_dsp_osc_vemor_blow::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float pressure = vemor_smoothed(param, kernel_.pressure, 4);
    const float geometry = vemor_smoothed(param, kernel_.geometry, 5);
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note, false, pressure, geometry, param.level);
}

// ---- FLUT ----------------------------------------------------------------------------------

void dsp_braids_flut::process(float* out, size_t count, float note, bool clear, float pressure_value,
                              float geometry_value, float level) {
    if (clear) {
        std::memset(bore, 0, 4096);
        std::memset(jet, 0, 1024);
        bore_filter = dc_blocker = previous_filter = 0;
    }
    level = held_level(level);
    const int32_t p = pitch_of(note);
    const uint32_t delay = (dsp_vemor_delay_period(p) << 1) - 0x20000u;
    // The jet takes 48/256 to 79/256 of the total delay, the bore the rest. Both are halved
    // together until they fit, which keeps the ratio.
    uint32_t jd = uint32_t((vemor_to16(geometry_value) >> 10) + 48) * (delay >> 8);
    uint32_t kd = delay - jd;
    while (kd > 0xFFF0000u || jd > 0x3FF0000u) {
        kd >>= 1;
        jd >>= 1;
    }
    const int64_t coefficient = lut_bore_lowpass[(p >> 7) & 127];
    const int64_t breath = 2 * int64_t(vemor_trunc(17039.0f - breath_curve(level) * 17039.0f));
    const int64_t k = (2100 - (vemor_to16(pressure_value) >> 4)) & 0xFFFF;

    for (size_t n = 0; n < count; ++n) {
        const uint32_t w = uint32_t(write) + uint32_t(n);
        const int64_t x = delay_read_raw(bore, 4095u, w, kd) >> 16;
        // Equals the 8-bit jet sample times 512. Held to 0..0xFFFE, it gives table indices up to
        // 254, and negative samples read entry 0.
        int64_t j = (delay_read_raw(jet, 1023u, w, jd) >> 7) & ~int64_t(0x1FF);
        const int64_t r = random_high();
        const int32_t h = int32_t((int64_t(bore_filter) * (4096 - coefficient) - coefficient * 512 * x) >> 12);
        bore_filter = h;
        // A high-pass with a pole near 0.99 keeps the steady breath from building up in the loop.
        // It needs the previous h, so previous_filter is updated only at the end of the sample.
        dc_blocker = int32_t((int64_t(h) - previous_filter) + ((int64_t(dc_blocker) * 4055) >> 12));
        const int64_t g = dc_blocker;
        jet[w & 1023u] = low8((((((r * k) >> 12) * breath) >> 15) + breath - (g >> 1)) >> 9);
        if (j < 0) j = 0;
        if (j > 0xFFFE) j = 0xFFFE;
        bore[w & 4095u] = low8((int64_t(lut_jet[j >> 8]) + (g >> 1)) >> 9);
        out[n] = float(x * 64) * SYNTH_DSP_OSC_SAMPLE_SCALE;
        previous_filter = h;
    }
    // Kept unmasked: the 16-bit wrap at 65536 is a multiple of both line lengths, so positions
    // stay continuous.
    write = uint16_t(uint32_t(write) + uint32_t(count));
}

void synth_dsp_osc_vemor_flut::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float pressure = vemor_smoothed(param, kernel_.pressure, 4);
    const float geometry = vemor_smoothed(param, kernel_.geometry, 5);
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note, false, pressure, geometry, param.level);
}
