/*
 * Generates seven families of periodic waveforms, from a square or sawtooth with a sub-oscillator
 * to three stacked voices. Each wrapper reads the note, smooths its parameters, turns most of them
 * into 16-bit integers and hands one block to a kernel. Kernels advance 32-bit phases that wrap
 * once per period, and where they correct an edge themselves they split the correction between the
 * current sample and the next, so the waveform comes out one sample late. Most kernels also
 * remember the pitch or gains at the end of a block as the start of the next ramp, so each must
 * see its blocks in order.
 */
#include "engine/oscillators/synth_dsp_osc_vemor_shapes.h"

#include "engine/kernels/dsp_math.h"

#include <cmath>

namespace {

constexpr float kScale = SYNTH_DSP_OSC_SAMPLE_SCALE;

// The pulse width and the dephasing of a 16-bit width parameter: the pulse never narrower
// than 32000/32768 of a half period from either side, the two sawtooths never closer than
// 1024/65536 of a period.
uint32_t pulse_width(int32_t c) { return 0x80000000u - (uint32_t(c < 32000 ? c : 32000) << 16); }
// A c of 0 is raised to 1024 and gives 0x04000000, 1/64 of a period; 32767 gives almost half a
// period.
uint32_t dephasing(int32_t c) { return uint32_t(c > 1024 ? c : 1024) << 16; }

}  // namespace

uint32_t dsp_vemor_note_increment(float note) {
    // As a float the limit is 2^32, and the largest float below it still fits in 32 bits. The test
    // is needed because converting a larger value would be undefined. NaN fails the comparison and
    // takes the maximum too.
    const float x = vemor_note_increment_float(note);
    return x < 4294967295.0f ? uint32_t(int64_t(x)) : 0xFFFFFFFFu;
}

// ---- SUB --------------------------------------------------------------------------------

void dsp_vemor_sub::process(float* out, size_t count, float target, bool saw, uint32_t width, uint32_t shift,
                             uint32_t level) {
    vemor_ramp f(frequency, target, count);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t i = vemor_increment(f.next());
        int32_t m = 0, s = 0;
        // An increment below 65536 skips the core: the voice gives 0 and its state stands still.
        // The sub is tested separately, since its increment is two or four times smaller and
        // reaches that limit first.
        if (i >> 16) m = saw ? vemor_dephased_saw_core(main, i, width) : vemor_square_core(main, i, width);
        const uint32_t j = i >> shift;
        if (j >> 16) s = vemor_sub_core(sub, j);
        // The weights add up to 65535, so raising the sub lowers the main wave by the same amount.
        const int64_t mix = int64_t(m) * int64_t(65535u - level) + int64_t(s) * int64_t(level);
        out[k] = float(int32_t(mix >> 16)) * kScale;
    }
    // Storing the target itself rather than the ramp's last value keeps rounding errors from
    // adding up over the blocks.
    frequency = target;
}

void synth_dsp_osc_vemor_sub::process(synth_dsp_osc_process_param_t& param) {
    const float frequency = synth_dsp_osc_frequency(synth_dsp_osc_note(param));
    const int32_t c = vemor_to16(vemor_smoothed(param, pwm_, 4));
    const int32_t d = vemor_to16(vemor_smoothed(param, sub_, 5));
    // From two octaves down at full level (0) through silence (64) to one octave down (127).
    const uint32_t twice = uint32_t(2 * d);
    // The octave changes where the sub's level is 0, so the switch is not heard. For d = 0 the
    // level is 32766, for 16383 and 16384 it is 0, and for 32767 it is 32766 again. That is half
    // of 65535, so the main wave keeps at least half of the mix.
    const bool two_down = d < 16384;
    const uint32_t shift = two_down ? 2u : 1u;
    const uint32_t level = two_down ? (twice ^ 0x7FFEu) & 0xFFFFu : twice & 0x7FFEu;
    // The two shapes have separate kernels. The idle one keeps its phases and its last frequency,
    // and its next ramp starts from there.
    if (param.record[6] == 1)
        saw_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, frequency, true, dephasing(c), shift, level);
    else
        square_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, frequency, false, pulse_width(c), shift, level);
}

// ---- CSAW -------------------------------------------------------------------------------

void dsp_vemor_csaw::process(float* out, size_t count, float target, int32_t notch, int32_t e) {
    // The notch takes 0 to 3/8 of the period: 32767 * 49152 is about 0.375 * 2^32.
    notch_width = uint32_t(notch) * 49152u;
    shift = (32767 - e) >> 4;
    // The notch floor runs from -2048 to 6143 on the sawtooth's scale of 0..16383, while shift
    // falls from 2047 to 0 to offset part of the change in mean level.
    depth = (e >> 2) - 2048;
    // The factor is 1/48, so the glide arrives at the target after 48 samples.
    const float step = (target - frequency) * 0.020833334f;
    float f = frequency;
    for (size_t k = 0; k < count; ++k) {
        f += step;
        const uint32_t i = vemor_increment(f);
        if ((i >> 16) == 0) {
            out[k] = 0.0f;
            continue;
        }
        // The notch is never narrower than 8 increments; where 8 increments are more than a
        // period the notch takes the whole period.
        const uint64_t narrowest = uint64_t(i) * 8u;
        // The widening stays for the rest of the block; the next call sets the width afresh from
        // the parameter.
        if (notch_width < narrowest) notch_width = narrowest > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(narrowest);
        // The output is the value prepared one sample ago, so an edge found now can still be
        // smoothed on both of its sides.
        int32_t value = next;
        phase += i;
        const uint32_t p = phase;
        const int32_t saw = int32_t(p >> 18);
        int32_t n = 0;
        // Corrects a jump of step_size that happened overshoot phase units before this sample. One
        // part goes into the value being output, the other into n for the next sample.
        const auto edge = [&](int32_t step_size, uint32_t overshoot) {
            const uint32_t t = vemor_step_position(overshoot, i);
            value += (step_size * int32_t(vemor_step_a(t))) >> 15;
            n += (-(step_size * int32_t(vemor_step_b(t)))) >> 15;
        };
        bool wrap_check = true;
        // high is false while the wave sits on the notch floor. Below notch_width it is still
        // there, so there is no edge to correct and the wrap test is skipped.
        if (!high) {
            if (p >= notch_width) {
                edge(vemor_low16(saw - floor), p - notch_width);
                high = true;
            } else {
                wrap_check = false;
            }
        }
        // A phase smaller than its increment has just wrapped. The jump goes from the sawtooth's
        // top, 16383, to the new depth. floor takes that depth only here, so a changed parameter
        // does not cause a step inside a notch.
        if (wrap_check && p < i) {
            edge(vemor_low16(depth - 16383), p);
            floor = depth;
            high = false;
            if (p >= notch_width) {
                edge(vemor_low16(saw - floor), p - notch_width);
                high = true;
            }
        }
        next = n + (p < notch_width ? floor : saw);
        // Centres the wave and scales it by 13/8. Before edge corrections the result lies between
        // -29954 and 29947, which fits 16 bits.
        out[k] = float(vemor_low16((13 * (2 * value + shift - 16384)) >> 3)) * kScale;
    }
    frequency = target;
}

void synth_dsp_osc_vemor_csaw::process(synth_dsp_osc_process_param_t& param) {
    const float frequency = synth_dsp_osc_frequency(synth_dsp_osc_note(param));
    const int32_t w = vemor_low16(vemor_to16(vemor_smoothed(param, notch_, 4)));
    const int32_t e = vemor_to16(vemor_smoothed(param, depth_, 5));
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, frequency, w, e);
}

// ---- MORPH ------------------------------------------------------------------------------

void dsp_vemor_morph::process(float* out, size_t count, float note, int32_t v, int32_t a) {
    // Regions of the waveform: triangle to sawtooth, square to sawtooth, then a narrowing
    // pulse. The pulse width is set only in the last region.
    if (v <= 10922) {
        first_is_square = false;
        // The sawtooth's share grows from 0 to 65532 as v goes from 0 to 10922.
        balance = uint32_t(6 * v);
    } else if (v <= 21845) {
        first_is_square = true;
        // Here the share falls again: v = 10923 gives 65535 and v = 21845 gives 3. The wave is
        // thus almost pure sawtooth on both sides of the first boundary, where the other
        // oscillator changes shape.
        balance = uint32_t(1 - 6 * v) & 0xFFFFu;
    } else {
        first_is_square = true;
        balance = 0;
        // v = 21846 gives c = 0, a square wave, and v = 32767 gives 32763, which is held to 32000,
        // the narrowest pulse.
        const int32_t c = int32_t(uint32_t(3 * v - 2) & 0xFFFFu);
        pulse_width = 0x80000000u - (uint32_t(c < 32000 ? c : 32000) << 16);
    }
    // Raising a lowers the cutoff from 128 semitones above the note to nearly the note itself, and
    // at the same time raises the share of the shaped signal.
    cutoff_offset = 16384 - (a >> 1);
    tone = 2 * a;

    const int32_t p = vemor_low16(synth_dsp_osc_pitch_128(note));
    int32_t c = p + cutoff_offset;
    if (c < 1) c = 0;
    if (c > 32767) c = 32767;
    const int64_t g = vemor_cutoff(c);
    int32_t drive = tone;
    // Above p = 10240 the drive drops by 16 per pitch unit, so the shaper adds fewer harmonics to
    // high notes. A full tone of 65534 reaches 0 at p = 14336, 32 semitones higher.
    if (p >= 10241) {
        const int32_t d = tone - 16 * p + 163840;
        drive = d > 0 ? d : 0;
    }
    drive &= 0xFFFF;

    for (size_t k = 1; k <= count; ++k) {
        // 682 * 48 is 32736, just short of 32768, so the ramp stops slightly before p after 48
        // samples. Storing p after the loop closes the gap.
        int32_t q = vemor_low16(pitch + (((p - pitch) * int32_t(682 * k)) >> 15));
        if (q > 16383) q = 16383;
        const uint32_t i = dsp_braids_phase_increment(q);
        int32_t t1 = 0, t2 = 0;
        if (!first_is_square)
            t1 = vemor_triangle_core(first.phase, i);
        else if (i >> 16)
            t1 = vemor_square_core(first, i, pulse_width);
        if (i >> 16) t2 = vemor_saw_core(second, i);
        const int32_t x = int32_t((int64_t(t2) * balance + int64_t(t1) * (65535u - balance)) >> 16);
        // The low-pass feeds only the shaper; the dry part of the mix is x, unfiltered. It runs
        // even at a drive of 0, so its state is current when the drive comes back.
        filter = vemor_clip16(filter + int32_t((int64_t(x - filter) * g) >> 15));
        const int32_t y = vemor_shape16(lut_ws_moderate, filter);
        const int64_t mix = int64_t(x) * (65535 - drive) + int64_t(y) * drive;
        out[k - 1] = float(int32_t(mix >> 16)) * kScale;
    }
    pitch = p;
}

void synth_dsp_osc_vemor_morph::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const int32_t v = vemor_low16(vemor_to16(vemor_smoothed(param, waveform_, 4)));
    const int32_t a = vemor_low16(vemor_to16(vemor_smoothed(param, tone_, 5)));
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note, v, a);
}

// ---- SAWSQR -----------------------------------------------------------------------------

void dsp_vemor_sawsqr::process(float* out, size_t count, float target, float target_waveform, uint32_t dephase,
                                uint32_t width) {
    vemor_ramp f(frequency, target, count);
    vemor_ramp a(waveform, target_waveform, count);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t i = vemor_increment(f.next());
        int32_t w = 0, v = 0;
        if (i >> 16) {
            // Both waves run whatever the blend is, so neither phase falls behind while it is
            // inaudible. The square is reduced to about 0.58 of its level.
            w = vemor_dephased_saw_core(saw, i, dephase);
            v = (vemor_square_core(square, i, width) * 0x9400) >> 16;
        }
        float blend = a.next() * 65535.0f;
        // The negated test also turns NaN into 0, which matters because converting NaN to an
        // integer is undefined.
        if (!(blend > 0.0f)) blend = 0.0f;
        if (blend > 65535.0f) blend = 65535.0f;
        const int64_t c = int64_t(blend) & 0xFFFF;
        out[k] = float(int32_t((int64_t(v) * c + int64_t(w) * (65535 - c)) >> 16)) * kScale;
    }
    frequency = target;
    waveform = target_waveform;
}

void synth_dsp_osc_vemor_sawsqr::process(synth_dsp_osc_process_param_t& param) {
    const float frequency = synth_dsp_osc_frequency(synth_dsp_osc_note(param));
    const int32_t b = vemor_low16(vemor_to16(vemor_smoothed(param, timbre_, 4)));
    const float a = vemor_smoothed(param, waveform_, 5);
    // One parameter drives both shapes: as b rises, the two sawtooths move apart towards half a
    // period and the pulse narrows from a square.
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, frequency, a, dephasing(b), pulse_width(b));
}

// ---- FOLD -------------------------------------------------------------------------------

void dsp_vemor_fold::process(float* out, size_t count, float note, int32_t g, uint32_t balance) {
    const float target = synth_dsp_osc_frequency(note);
    const int32_t p = vemor_low16(synth_dsp_osc_pitch_128(note));
    // The folds' gains fall over the top octaves so that their harmonics stay below Nyquist.
    int32_t as = 0, at = 0;
    // The sine gain is 32767 up to p = 11776 and falls to 1 at 17237. The triangle gain starts
    // falling earlier, at 10240, and is 0 from 14921 on.
    if (p < 17238) {
        as = 103423 - (6 * p > 70656 ? 6 * p : 70656);
        at = p < 14922 ? 104447 - (7 * p > 71680 ? 7 * p : 71680) : 0;
    }
    const int32_t gs = (as * g) >> 15, gt = (g * at) >> 15;
    vemor_ramp f(frequency, target, count);
    // Maps a gain of 0..32767 to 2048..32767. The floor of 2048 keeps a signal going into the
    // folder when the fold amount is 0.
    const auto scaled = [](int32_t v) { return int32_t((int64_t(v) * 61440 + (int64_t(1) << 27)) >> 16); };
    for (size_t k = 1; k <= count; ++k) {
        // Half the increment, because each output sample is made from two steps of the phase.
        // Folding at twice the rate and averaging the pair reduces aliasing.
        const uint32_t j = (vemor_increment(f.next()) >> 1) & 0x7FFFFFFFu;
        const int32_t r = int32_t(682 * k);
        const int32_t gain_s = scaled(vemor_low16(sine_gain + ((r * (gs - sine_gain)) >> 15)));
        const int32_t gain_t = scaled(vemor_low16(triangle_gain + ((r * (gt - triangle_gain)) >> 15)));

        const uint32_t p1 = sine_phase + j, p2 = p1 + j;
        sine_phase = p2;
        // Each half is shifted before the addition, so the sum is an average and stays in the
        // range of a single sample.
        const int32_t sine_pair = (vemor_shape32(lut_ws_sine_fold, vemor_sine(p1) * gain_s) >> 1) +
                                  (vemor_shape32(lut_ws_sine_fold, vemor_sine(p2) * gain_s) >> 1);

        const uint32_t t1 = triangle_phase + j, t2 = t1 + j;
        triangle_phase = t2;
        // Builds a triangle from the phase: 0 gives -32768, a quarter period 0 and half a period
        // 32767. In the second half the XOR mirrors the ramp so that it falls.
        const auto tri = [](uint32_t t) {
            const uint32_t t16 = ((t >> 15) & 0xFFFEu) ^ ((t & 0x80000000u) ? 0xFFFFu : 0u);
            return vemor_low16(t16 + 32768u);
        };
        const int32_t tri_pair = (vemor_shape32(lut_ws_tri_fold, tri(t1) * gain_t) >> 1) +
                                 (vemor_shape32(lut_ws_tri_fold, tri(t2) * gain_t) >> 1);

        const int64_t mix = int64_t(tri_pair) * balance + int64_t(sine_pair) * (65535u - balance);
        out[k - 1] = float(int32_t(mix >> 16)) * kScale;
    }
    // The gains are stored along with the frequency, since all three are ramped from here in the
    // next block.
    frequency = target;
    sine_gain = gs;
    triangle_gain = gt;
}

void synth_dsp_osc_vemor_fold::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const int32_t g = vemor_low16(vemor_to16(vemor_smoothed(param, fold_, 4)));
    const uint32_t balance = (uint32_t(vemor_to16(vemor_smoothed(param, waveform_, 5))) * 2u) & 0xFFFFu;
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note, g, balance);
}

// ---- SYNC -------------------------------------------------------------------------------

void dsp_vemor_sync::process(float* out, size_t count, float target, bool saw, float r, float b, uint32_t width) {
    ratio = r;
    balance = b;
    master_width = slave_width = width;
    const uint32_t w = slave_width;
    vemor_ramp f(frequency, target, count);
    for (size_t k = 0; k < count; ++k) {
        const float fm = f.next();
        const uint32_t i = vemor_increment(fm);
        float fs = ratio * fm;
        // The slave's frequency is held to at least 0.95. The negated test catches NaN as well.
        if (!(fs < 0.95f)) fs = 0.95f;

        // Master, and where in this sample it wrapped (1..129 in 1/128 of a sample; 0: no wrap).
        float m = 0.0f;
        uint32_t z = 0;
        if (i >> 16) {
            const uint32_t p = master.phase + i;
            // p is how far the master has run past its wrap, here in units of 1/128 of the
            // increment: p = 0 gives 1, a wrap right at the sample. It has to be worked out before
            // the core below advances the phase.
            if (p < i) z = p / (i / 128u) + 1u;
            const int32_t s =
                saw ? vemor_dephased_saw_core(master, i, master_width) : vemor_square_core(master, i, master_width);
            m = float(s) * kScale;
        }

        // Slave.
        const uint32_t j = vemor_increment(fs);
        const uint32_t h = j >> 16;
        float s = 0.0f;
        if (h) {
            // As in the other kernels, the output was prepared one sample ago, and only the edge
            // corrections are added to it now.
            int32_t value = slave.next;
            int32_t n = 0;
            bool pending = true;
            uint32_t d = 0;
            if (z > 0) {
                // Where the slave was when the master reset it, and where it is after.
                const uint32_t g = slave.phase + uint32_t(66047 - 512 * int32_t(z)) * h;
                // The slave's own edges count only if one came before the reset, that is, if g
                // wrapped or passed w while the slave was low. Otherwise the reset cut them off
                // and the block further down is skipped.
                pending = g < slave.phase || (g >= w && !slave.high);
                const uint32_t tr = z - 1 >= 128 ? 65535u : 512u * (z - 1);
                d = 512u * (z - 1) * h;
                if (!saw) {
                    // A square makes a jump at the reset only if it was in its high part; a low
                    // one is already at the level where a new period starts.
                    if (g >= w) {
                        value -= int32_t(vemor_step_a(tr));
                        n = int32_t(vemor_step_b(tr));
                    }
                } else {
                    // The height of the jump at the reset: the two summed sawtooths at phase 0
                    // minus the same sum at g.
                    const int32_t step = int32_t((0u - w) >> 18) - int32_t(g >> 18) - int32_t((g - w) >> 18);
                    value -= (int32_t(vemor_step_a(tr)) * step) >> 15;
                    n = -((-(int32_t(vemor_step_b(tr)) * step)) >> 15);
                }
            }
            slave.phase += j;
            const uint32_t ps = slave.phase;
            // A slave that is low and still below w has no edge in this sample.
            if (pending && (slave.high || ps >= w)) {
                const uint32_t e = ps - w;
                if (!saw) {
                    if (!slave.high) {
                        slave.high = true;
                        const uint32_t t = vemor_step_position(e, j);
                        value += int32_t(vemor_step_a(t));
                        n -= int32_t(vemor_step_b(t));
                    }
                    // At high ratios one sample can hold several edges, so they are handled in
                    // time order: the rise at w, the wrap, and then another rise if the new phase
                    // is already past w.
                    if (ps < j) {
                        slave.high = false;
                        uint32_t t = vemor_step_position(ps, j);
                        value -= int32_t(vemor_step_a(t));
                        n += int32_t(vemor_step_b(t));
                        if (ps >= w) {
                            slave.high = true;
                            t = vemor_step_position(e, j);
                            value += int32_t(vemor_step_a(t));
                            n -= int32_t(vemor_step_b(t));
                        }
                    }
                } else {
                    // Each of the two sawtooths makes half of the full jump, so each edge gets
                    // half of the correction.
                    const auto half_b = [](uint32_t t) { return int32_t((vemor_step_b(t) + 1u) >> 1); };
                    if (!slave.high) {
                        slave.high = true;
                        const uint32_t t = vemor_step_position(e, j);
                        value -= int32_t((t * t) >> 19);
                        n += half_b(t);
                    }
                    if (ps < j) {
                        slave.high = false;
                        uint32_t t = vemor_step_position(ps, j);
                        n += half_b(t);
                        value -= int32_t((t * t) >> 19);
                        if (ps >= w) {
                            slave.high = true;
                            t = vemor_step_position(e, j);
                            n += half_b(t);
                            value -= int32_t((t * t) >> 19);
                        }
                    }
                }
            }
            // The reset is applied last, because the edge tests above need the phase and high flag
            // from before it.
            if (z > 0) {
                slave.phase = d;
                slave.high = false;
            } else {
                d = slave.phase;
            }
            // Prepares the uncorrected wave at the sample's final phase, d, plus the second half
            // of the edge corrections.
            if (!saw)
                slave.next = d < w ? n : n + 32767;
            else
                slave.next = n + int32_t(d >> 18) + int32_t((d - w) >> 18);
            s = float(vemor_s16(value)) * kScale;
        }
        // A balance of 0 leaves only the master and 1 only the slave.
        out[k] = ((s - m) * balance + m) * 0.75f;
    }
    frequency = target;
}

void synth_dsp_osc_vemor_sync::process(synth_dsp_osc_process_param_t& param) {
    const float frequency = synth_dsp_osc_frequency(synth_dsp_osc_note(param));
    const float v = vemor_smoothed(param, sync_, 4);
    const float b = vemor_smoothed(param, balance_, 5);
    const int32_t e = vemor_to16(vemor_smoothed(param, pwm_, 7));
    // From the master's frequency (0) to about 40 times it (127).
    const float ratio = fast_pow2(v * 5.3333335f);
    if (param.record[6] == 1)
        saw_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, frequency, true, ratio, b, dephasing(e));
    else
        square_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, frequency, false, ratio, b, pulse_width(e));
}

// ---- X3 ---------------------------------------------------------------------------------

template <dsp_vemor_x3_shape Shape>
void dsp_vemor_x3<Shape>::process(float* out, size_t count, float target) {
    // The glide is linear in pitch and divides by count, so count must not be 0.
    const float step = (target - note) / float(count);
    float c = note;
    const float offsets[3] = {0.0f, offset2, offset3};
    // Without a glide every sample plays the same three increments.
    uint32_t held[3];
    // These increments hold only for a step of exactly 0; otherwise the loop works out new ones
    // for each sample.
    for (int v = 0; v < 3; ++v) held[v] = dsp_vemor_note_increment(v == 0 ? c : vemor_held_note(c + offsets[v]));
    for (size_t k = 0; k < count; ++k) {
        // The step comes before the sample, so the last sample of the block plays the target.
        c += step;
        int32_t sum = 0;
        for (int v = 0; v < 3; ++v) {
            const uint32_t i =
                step == 0.0f ? held[v] : dsp_vemor_note_increment(v == 0 ? c : vemor_held_note(c + offsets[v]));
            vemor_core_state& s = voice[v];
            int32_t sample = 0;
            if constexpr (Shape == dsp_vemor_x3_shape::square) {
                if (i >> 16) sample = vemor_sub_core(s, i);
            } else if constexpr (Shape == dsp_vemor_x3_shape::sawtooth) {
                if (i >> 16) sample = vemor_saw_core(s, i);
            } else if constexpr (Shape == dsp_vemor_x3_shape::triangle) {
                // The triangle takes two half steps and adds two half-scale values, which averages
                // a pair of samples at twice the rate. It is not silenced at very small
                // increments, unlike the square and sawtooth.
                const uint32_t j = (i >> 1) & 0x7FFFFFFFu;
                const uint32_t q = s.phase;
                sample = vemor_low16(vemor_tri_half(q + j) + vemor_tri_half(q + 2u * j));
                s.phase = q + 2u * j;
            } else {
                s.phase += i;
                sample = vemor_sine(s.phase);
            }
            // 21/64 is just under a third: three voices at 32767 give 3 * 10751 = 32253, which
            // still fits 16 bits.
            sum += (sample * 21) >> 6;
        }
        out[k] = float(vemor_low16(sum)) * kScale;
    }
    note = target;
}

// The template's body is in a .cpp file, so each shape used elsewhere needs its instantiation
// here, or the program will not link.
template struct dsp_vemor_x3<dsp_vemor_x3_shape::square>;
template struct dsp_vemor_x3<dsp_vemor_x3_shape::sawtooth>;
template struct dsp_vemor_x3<dsp_vemor_x3_shape::triangle>;
template struct dsp_vemor_x3<dsp_vemor_x3_shape::sine>;

void dsp_vemor_x3_ring::process(float* out, size_t count, float note) {
    // The ring has no glide: the three increments are fixed for the block and a new note takes
    // effect at its start.
    note = vemor_held_note(note);
    const uint32_t i1 = dsp_vemor_note_increment(note);
    const uint32_t i2 = dsp_vemor_note_increment(vemor_held_note(note + offset2));
    const uint32_t i3 = dsp_vemor_note_increment(vemor_held_note(note + offset3));
    for (size_t k = 0; k < count; ++k) {
        phase2 += i2;
        phase3 += i3;
        // The first sine is read a quarter period ahead of its phase.
        const int32_t s1 = vemor_sine(phase1 + i1 + 0x40000000u);
        const int32_t s2 = vemor_sine(phase2);
        const int32_t s3 = vemor_sine(phase3);
        phase1 += i1;
        // With 16-bit sines the triple product stays within about 2^29. Its top byte is therefore
        // between -32 and 31, and the XOR turns that into table indices from 96 to 159. The next 8
        // bits interpolate towards the following entry.
        const uint32_t y = uint32_t(s3 * ((s2 * s1) >> 16));
        const uint32_t e = ((y >> 24) & 0xFFu) ^ 0x80u;
        const int32_t fr = int32_t((y >> 16) & 0xFFu);
        const int32_t a = lut_ws_soft[e], b = lut_ws_soft[e + 1];
        out[k] = float(a + ((fr * (b - a)) >> 8)) * kScale;
    }
}

void synth_dsp_osc_vemor_x3::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float l = synth_dsp_osc_smooth(pitch2_, synth_dsp_osc_param(param, param.record, 4) - 64.0f);
    const float o = synth_dsp_osc_smooth(pitch3_, synth_dsp_osc_param(param, param.record, 5) - 64.0f);
    const float dv = synth_dsp_osc_param(param, param.record, 7);
    // 0 gives -1, 64 gives 0 and 127 is set to exactly 1, as the formula would stop just short of
    // it. Halved, the detune is at most half a semitone.
    const float d = synth_dsp_osc_smooth(detune_, dv < 127.0f ? dv * 0.015625f - 1.0f : 1.0f) * 0.5f;
    // Whole semitones (half away from zero) for the gliding shapes, the exact offsets for the ring.
    const float l_round = std::round(l), o_round = std::round(o);
    float* out = param.output;
    const size_t n = SYNTH_DSP_OSC_BLOCK_SIZE;
    // The detune is subtracted from the second voice and added to the third, so the two move in
    // opposite directions. The offsets must be set before process, which reads them at its start.
    const auto run = [&](auto& kernel) {
        kernel.offset2 = l_round - d;
        kernel.offset3 = o_round + d;
        kernel.process(out, n, note);
    };
    // Each shape has its own kernel with its own phases and last note, so a shape chosen again
    // glides from the note it last played.
    switch (param.record[6]) {
        case 1:
            run(saw_);
            break;
        case 2:
            run(triangle_);
            break;
        case 3:
            run(sine_);
            break;
        case 4:
            ring_.offset2 = l - d;
            ring_.offset3 = o + d;
            ring_.process(out, n, note);
            break;
        default:
            run(square_);
            break;
    }
}
