/*
 * Renders bell, drum, kick, cymbal and snare sounds a block at a time in integer arithmetic. A
 * class's process smooths two controls, converts them to the kernel's integer ranges, passes on a
 * strike if a trigger arrived, and then runs the kernel, which takes up the strike in the same
 * block. Bell and drum sum sine partials whose amplitudes shrink once a block, while kick and
 * snare feed decaying pulses into 16-bit state-variable filters. The cymbal has no strike and
 * filters square waves and clocked noise continuously. Phases, filter states and pulses persist
 * between blocks, so the order of these steps matters.
 */
#include "engine/oscillators/synth_dsp_osc_percussion.h"

#include "engine/oscillators/noise_tables.h"
#include "engine/oscillators/vemor_core.h"
#include "patch/dsp_random.h"

namespace {

// Phase increment of a pitch taken to 16 bits and held below the top of the table.
inline uint32_t increment_of(int32_t q) {
    q = vemor_low16(q);
    return dsp_braids_phase_increment(q < 16383 ? q : 16383);
}

// lut_svf_damp at a pitch-like index (entry q >> 7, interpolated by the low 7 bits).
inline int32_t damp_at(int32_t q) {
    if (q < 0) q = 0;
    if (q > 32767) q = 32767;
    // Example: q = 29000 gives entry 226 with 72 left over, so f is 36864 and the result lies
    // 72/128 of the way to entry 227. The clamp above keeps i at 255 or less, yet i + 1 still
    // needs a 257th entry.
    const int32_t i = q >> 7, f = (q & 0x7F) * 512;
    const int32_t a = lut_svf_damp[i], b = lut_svf_damp[i + 1];
    return a + ((f * (b - a)) >> 16);
}

// The limits are symmetric, so a filter state stored through this never holds -32768. Callers pass
// 64-bit sums because products of state and coefficient can exceed 32 bits before they are
// clipped.
inline int32_t clip64(int64_t x) { return x < -32767 ? -32767 : (x > 32767 ? 32767 : int32_t(x)); }

// The strength of a strike: the slot level, 0..1 (a level that is not a number strikes
// silently).
inline float strike_level(float level) {
    // The negated comparison also catches a level that is not a number, which a plain level <= 0
    // test would let through.
    if (!(level > 0.0f)) return 0.0f;
    return level < 1.0f ? level : 1.0f;
}

// trunc(level x amount) of a strength in 0..1.
inline int32_t scaled(float level, float amount) { return int32_t(level * amount); }

// The two-pole damping factor of a damping value: 0 at 32767, 126 at 0.
inline int32_t damping_factor(int32_t damping) {
    // Squaring makes the lower half of the range act hardest: 16384 gives d = 63 and a factor of
    // 31, only a quarter of the full 126.
    const int32_t d = (32767 - damping) >> 8;
    return (d * d) >> 7;
}

}  // namespace

// ---- BELL ----------------------------------------------------------------------------------

void dsp_braids_bell::process(float* out, size_t count, float note) {
    const int32_t p = synth_dsp_osc_pitch_128(note);
    // After a strike every partial is retuned; otherwise three a block, in rotation.
    uint32_t first, end;
    // The strike branch leaves refresh_index at 0, so the rotation starts afresh from partial 0 in
    // the block after the strike.
    if (strike) {
        strike = 0;
        first = refresh_index;
        end = refresh_end;
    } else {
        first = refresh_index;
        end = first + 3 < 11 ? first + 3 : 11;
        // The last group is cut short at partial 10, and the wrap then shifts the start: 0, 3, 6,
        // 9, 1, 4, 7, 10, 2, 5, 8 and back to 0. A gliding note therefore reaches the partials in
        // different blocks.
        refresh_index = uint8_t((first + 3) % 11);
        refresh_end = uint8_t(end);
    }
    for (uint32_t k = first; k < end && k < 11; ++k) {
        // Odd partials move up and even ones down by the same amount, so the control spreads them
        // apart without shifting the whole bell.
        const int32_t spread = (k & 1u) ? inharmonicity : -inharmonicity;
        increments[k] = increment_of(lut_bell_partials[k] + p + spread);
    }
    // From 32000 up the decay is skipped entirely and the bell holds its amplitudes until the next
    // strike. Below that, c moves each partial's factor from its long decay (c = 0) to 126/128 of
    // the way to its short one. The factor is applied once per block, so decay times scale with
    // the block length.
    if (damping <= 31999) {
        const int32_t c = damping_factor(damping);
        for (int k = 0; k < 11; ++k) {
            const int32_t l = lut_bell_decay_long[k], s = lut_bell_decay_short[k];
            const int32_t f = l - (((l - s) * c) >> 7);
            amplitudes[k] = (f * amplitudes[k]) >> 16;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        int32_t sum = 0;
        for (int k = 0; k < 11; ++k) {
            phases[k] += increments[k];
            sum += (vemor_sine(phases[k]) * amplitudes[k]) >> 17;
        }
        out[i] = float(vemor_clip16(sum)) * SYNTH_DSP_OSC_SAMPLE_SCALE;
    }
}

void synth_dsp_osc_vemor_bell::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float d = vemor_smoothed(param, damping_, 4);
    const float i = vemor_smoothed(param, inharmonicity_, 5);
    // The control is inverted: 0 becomes 32767, which sustains, and 1 becomes 0, the fastest
    // decay.
    kernel_.damping = int16_t(vemor_to_int(32767.0f - d * 32767.0f));
    kernel_.inharmonicity = int16_t(vemor_to16(i) >> 7);
    if (synth_dsp_osc_trigger(param, 6)) {
        const float level = strike_level(param.level);
        for (int k = 0; k < 11; ++k) {
            // A quarter cycle puts each sine at its peak, so the partials start aligned and the
            // strike has a hard attack. The amplitudes are overwritten rather than added to, so a
            // strike at level 0 silences a ringing bell.
            kernel_.phases[k] = 0x40000000u;
            kernel_.amplitudes[k] = scaled(level, float(lut_bell_amplitudes[k]));
        }
        kernel_.refresh_index = 0;
        kernel_.refresh_end = 11;
        kernel_.strike = 1;
    }
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note);
}

// ---- DRUM ----------------------------------------------------------------------------------

void dsp_braids_drum::process(float* out, size_t count, float note) {
    const int32_t p = synth_dsp_osc_pitch_128(note);
    // On a strike the caller has already written the new targets, so the decay must be skipped or
    // it would overwrite them with the faded old amplitudes. At a damping of 32000 or more the
    // targets stay as they are and the drum sustains.
    if (strike) {
        strike = 0;
    } else if (damping < 32000) {
        const int32_t c = damping_factor(damping);
        // Higher partials die sooner. At c = 126 the factors per block are 65091/65536 (about
        // 0.993) for partial 0 and 62363/65536 (about 0.952) for partial 5.
        target[0] = ((65533 - ((c * 450) >> 7)) * current[0]) >> 16;
        for (int k = 1; k <= 4; ++k) target[k] = ((65531 - ((c * 816) >> 7)) * current[k]) >> 16;
        target[5] = ((65516 - ((c * 3204) >> 7)) * current[5]) >> 16;
    }
    static constexpr int32_t offsets[6] = {0, 0, 1041, 1747, 1846, 3072};
    for (int k = 0; k < 6; ++k) increments[k] = increment_of(p + offsets[k]);

    // The noise cutoff follows both the note and the brightness. The clamp keeps q >> 8 within
    // 0..127, so the interpolation reads at most entry 128.
    int32_t q = p + (brightness >> 2) - 1536;
    q = q < 0 ? 0 : (q > 32767 ? 32767 : q);
    const int32_t fa = lut_svf_cutoff[q >> 8], fb = lut_svf_cutoff[(q >> 8) + 1];
    const int32_t f = fa + ((((q & 0xFF) << 8) * (fb - fa)) >> 16);
    const int32_t amount = brightness < 12888 ? brightness + 4096 : 16384;
    // In the upper half of the brightness range the noise moves from partial 1 to partial 3: at
    // 24576 ring is 6444, which leaves 12288 - 6444 = 5844 for partial 1.
    const int32_t ring = brightness < 16384 ? 0 : (brightness * 12888 - 211156992) >> 14;

    // The amplitudes glide from the previous block's to this block's targets, reaching them
    // at the block's last sample.
    const int32_t ramp_step = 65536 / int32_t(count);
    int32_t ramp = 0;
    dsp_random_run random(count);
    for (size_t i = 0; i < count; ++i) {
        ramp += ramp_step;
        int32_t x = int32_t(random.next()) >> 16;
        x = x < -16384 ? -16384 : (x > 16384 ? 16384 : x);
        int32_t partial[6];
        int32_t sum = 0;
        for (int k = 0; k < 6; ++k) {
            phases[k] += increments[k];
            const int32_t a = current[k] + int32_t((int64_t(target[k] - current[k]) * ramp) >> 16);
            partial[k] = (a * vemor_sine(phases[k])) >> 16;
            sum += partial[k];
        }
        noise[0] += ((x - noise[0]) * f) >> 15;
        noise[1] += ((noise[0] - noise[1]) * f) >> 15;
        noise[2] += ((noise[1] - noise[2]) * f) >> 15;
        const int32_t z = noise[2];
        // Multiplying the filtered noise by a partial centres it on that partial's pitch, and it
        // fades as the partial does. Partial 0 is added at full weight besides its share in sum,
        // so the fundamental stays when a low brightness reduces the rest.
        const int64_t s = int64_t(partial[0]) + ((int64_t(sum) * amount) >> 14) +
                          ((((int64_t(partial[3]) * z) >> 9) * ring) >> 14) +
                          ((((int64_t(partial[1]) * z) >> 8) * (12288 - ring)) >> 14);
        out[i] = float(clip64(s)) * SYNTH_DSP_OSC_SAMPLE_SCALE;
    }
    // The next block's decay starts from current, so it has to hold the amplitudes this block
    // ended on.
    for (int k = 0; k < 6; ++k) current[k] = target[k];
}

void synth_dsp_osc_vemor_drum::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float d = vemor_smoothed(param, damping_, 4);
    const float b = vemor_smoothed(param, brightness_, 5);
    kernel_.brightness = int16_t(vemor_to16(b));
    kernel_.damping = int16_t(vemor_to_int(32767.0f - d * 32767.0f));
    if (synth_dsp_osc_trigger(param, 6)) {
        static constexpr float amounts[6] = {16986.0f, 2654.0f, 3981.0f, 5308.0f, 3981.0f, 2985.0f};
        const float level = strike_level(param.level);
        // Only the targets are written; current still holds the old amplitudes, which both the
        // phase test below and the kernel's glide depend on.
        for (int k = 0; k < 6; ++k) kernel_.target[k] = scaled(level, amounts[k]);
        // A drum still sounding keeps its phases, so a new strike does not click.
        if (kernel_.current[0] < 1024)
            for (uint32_t& phase : kernel_.phases) phase = 0x40000000u;
        kernel_.strike = 1;
    }
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note);
}

// ---- KICK ----------------------------------------------------------------------------------

void dsp_braids_kick::set_up_pulses() {
    // strike() copies delay + 1 into the counter, so the delays must be in place before it is
    // called. The decays are per 4096 a sample: the body keeps about 0.815 of its state each
    // sample, the gate 0.75.
    if (set_up) return;
    set_up = 1;
    body.delay = 0;
    body.decay = 3340;
    gate.delay = 48;
    gate.decay = 3072;
    pitch.delay = 192;
    pitch.decay = 4093;
}

void dsp_braids_kick::process(float* out, size_t count, float note) {
    set_up_pulses();
    const uint32_t d0 = 65535u - 2u * uint32_t(decay);
    // A cubic curve of the decay control: 0 gives r = 16257, 16384 gives 30593 and 32767 gives
    // 32640. With decay in 0..32767 the unsigned products stay within 32 bits.
    const int32_t r = 32640 - int32_t((((d0 * d0) >> 16) * d0) >> 18);
    const int32_t e = damp_at(r);
    const uint32_t t2 = (uint32_t(tone) * uint32_t(tone)) / 32768u;
    const int32_t h = int32_t((t2 * t2) >> 16);
    // The tone enters by its fourth power: 0 gives w = 128, 16384 gives 3200 and 32767 gives
    // 49274. As a share of 32768 the last is about 1.5, so the output filter overshoots but
    // remains stable, being below 2.
    const int32_t w = 3 * h + 128;
    const int32_t f = int32_t(uint16_t(synth_dsp_osc_pitch_128(note)));
    for (size_t i = 0; i < count; ++i) {
        // Read before gate.step(), so the constant push lasts 49 samples, including the one on
        // which the delayed pulse fires. The pitch pulse is read after its step and raises the
        // cutoff pitch for 192 samples.
        const int32_t g = gate.counting() ? 16384 : 0;
        const int32_t u = body.step();
        const int32_t v = gate.step();
        pitch.step();
        const int32_t o = pitch.counting() ? 2176 : 0;
        int32_t cutoff = vemor_cutoff(f + o);
        // Large positive swings of the low-pass state raise both cutoff and damping. With accent
        // 34, lp = 16384 adds 68 to the cutoff and 1792 to the damping, against 8 and 0 at rest.
        const int32_t accent_level = lp > 4096 ? lp : 2048;
        cutoff += (accent * (accent_level >> 4)) >> 9;
        const int32_t damping = e + ((accent_level - 2048) >> 3);
        // The low-pass state is updated first and the band-pass line uses the new value; swapping
        // them changes the filter's response and stability.
        lp = int16_t(clip64(lp + ((int64_t(bp) * cutoff) >> 15)));
        const int64_t x = int64_t(g) + u + v;
        bp = int16_t(clip64(bp + ((cutoff * (x - lp - ((int64_t(bp) * damping) >> 15))) >> 15)));
        output = clip64(output + (((((x >> 4) + bp - output)) * w) >> 15));
        out[i] = float(output) * SYNTH_DSP_OSC_SAMPLE_SCALE;
    }
}

void synth_dsp_osc_vemor_kick::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    kernel_.decay = int16_t(vemor_to16(vemor_smoothed(param, decay_, 4)));
    kernel_.tone = int16_t(vemor_to16(vemor_smoothed(param, tone_, 5)));
    // The pulses get their timings before the first strike, so that the first note of a new
    // oscillator kicks like every later one.
    kernel_.set_up_pulses();
    const float level = strike_level(param.level);
    // A strike at level 0 is silent: its fixed gate term alone would click, so it is not made.
    if (level > 0.0f && synth_dsp_osc_trigger(param, 6)) {
        // The body pushes up at once and the gate pulse pulls down 48 samples later. A strike adds
        // to what is left of the pulse state, so quick repeats build on each other.
        kernel_.body.strike(scaled(level, 275251.19f));
        kernel_.gate.strike(scaled(level, -13763.399f));
        kernel_.pitch.strike(scaled(level, 18000.0f));
        kernel_.accent = 34;
    }
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note);
}

// ---- CYMB ----------------------------------------------------------------------------------

void dsp_braids_cymbal::process(float* out, size_t count, float note) {
    if (!set_up) {
        set_up = 1;
        damping1 = 14751;
        damping2 = 33089;
    }
    const int32_t p = synth_dsp_osc_pitch_128(note);
    const int32_t half = p >> 1;
    // The cap on half holds the sum at 5120 + 11263 = 16383, the highest pitch increment_of
    // accepts.
    const uint32_t b = increment_of(5120 + (half < 11263 ? half : 11263));
    const uint32_t l = b >> 10;
    // Six square waves at inharmonic ratios; the products wrap as the integer circuit does.
    const uint32_t increments[6] = {b, (l * 24273u) >> 4, (l * 12561u) >> 4, (l * 18417u) >> 4,
                                    (l * 22452u) >> 4, (l * 31858u) >> 4};
    const uint32_t h = 24u * b;
    const int64_t c = cutoff;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t before = noise_phase;
        noise_phase += h;
        // A new noise value is drawn only when the phase wraps, and is held in between, so the
        // noise gets coarser as the note falls.
        if (noise_phase < before) noise_generator = noise_generator * 1664525u + 1013904223u;
        lp1 = int16_t(clip64(lp1 + ((c * bp1) >> 15)));
        int32_t high = 0;
        for (int k = 0; k < 6; ++k) {
            phases[k] += increments[k];
            high += int32_t(phases[k] >> 31);
        }
        // Centres the count of high squares: 0 gives -16383, 3 gives 0 and 6 gives 16383.
        const int64_t m = int64_t(high) * 5461 - 16383;
        bp1 = int16_t(clip64(bp1 + (((m - lp1 - ((int64_t(damping1) * bp1) >> 15)) * c) >> 15)));
        lp2 = int16_t(clip64(lp2 + ((c * bp2) >> 15)));
        int64_t hp = int64_t(noise_generator >> 17) - lp2 - ((int64_t(damping2) * bp2) >> 15) - 16384;
        bp2 = int16_t(clip64(bp2 + ((hp * c) >> 15)));
        // The band-pass update above uses the unclipped high-pass value; clipping comes afterwards
        // and affects only the tone cross-fade from bp1 to hp.
        hp = clip64(hp);
        out[i] = float(vemor_low16(int32_t(bp1 + (((hp - bp1) * tone) >> 15)))) * SYNTH_DSP_OSC_SAMPLE_SCALE;
    }
}

void synth_dsp_osc_vemor_cymb::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const int32_t v = vemor_to16(vemor_smoothed(param, filter_, 4));
    const int32_t a = lut_svf_cutoff[v >> 8], b = lut_svf_cutoff[(v >> 8) + 1];
    kernel_.cutoff = a + ((((v << 8) & 0xFE00) * (b - a)) >> 16);
    kernel_.tone = int16_t(vemor_to16(vemor_smoothed(param, tone_, 5)));
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note);
}

// ---- SNAR ----------------------------------------------------------------------------------

void dsp_braids_snare::process(float* out, size_t count, float note, float strength) {
    if (!set_up) {
        set_up = 1;
        static constexpr uint32_t delays[3] = {0, 48, 48}, decays[3] = {1536, 3072, 1200};
        for (int k = 0; k < 3; ++k) {
            pulses[k].delay = delays[k];
            pulses[k].decay = decays[k];
        }
        pulses[3].delay = 0;
        pulses[4].delay = 0;
        damping3 = 33089;
    }
    const int32_t p = synth_dsp_osc_pitch_128(note);
    const int32_t excess = snappy > 16384 ? snappy - 16384 : 0;
    // Higher notes shorten the noise and snappy above half offsets that. With snappy at half or
    // less, p = 1536 gives e = 0 and a pulse decay of 4095, while p = 3072 gives e = -1536 and
    // 4094, which halves the noise in about 1400 samples instead of 2800.
    const int32_t e = vemor_low16(excess - (p - 1536));
    const int32_t u = (e < 16383 ? e : 16383) + 49152;
    damping1 = int16_t(damp_at(29000 + (u >> 5)));
    damping2 = int16_t(damp_at(26500 + (u >> 5)));
    pulses[3].decay = pulses[4].decay = uint32_t((u >> 14) + 4092);

    // Strikes come after the set-up because they read the delays. A trigger at level 0 looks the
    // same as no trigger, so the snare keeps ringing.
    if (strength != 0.0f) {
        static constexpr float amounts[5] = {491520.0f, -32768.0f, 13107.0f, 29184.0f, 512.0f};
        for (int k = 0; k < 5; ++k) pulses[k].strike(scaled(strength, amounts[k]));
    }
    const int32_t c[3] = {vemor_cutoff(p), vemor_cutoff(p + 1536), vemor_cutoff(p + 6144)};
    // The tone balances the two body filters: equal at 0, and 5617 against 38383 at 32767.
    const int32_t w1 = 22000 - (tone >> 1), w2 = 22000 + (tone >> 1);
    const int32_t damping[2] = {damping1, damping2};
    dsp_random_run random(count);
    for (size_t i = 0; i < count; ++i) {
        const int32_t a0 = pulses[0].step();
        const int32_t a1 = pulses[1].step();
        // These pushes last 48 samples and do not scale with the strength, so a soft strike keeps
        // their full thump.
        const int32_t e1 = pulses[1].counting() ? 2621 : 0;
        const int32_t a2 = pulses[2].step();
        const int32_t e2 = pulses[2].counting() ? 13107 : 0;
        const uint32_t r = random.next();
        const int32_t a3 = pulses[3].step();
        const int32_t a4 = pulses[4].step();

        const int64_t x[2] = {int64_t(e1) + a0 + a1, int64_t(e2) + a2};
        for (int k = 0; k < 2; ++k) {
            lp[k] = int16_t(clip64(lp[k] + ((int64_t(c[k]) * bp[k]) >> 15)));
            bp[k] = int16_t(clip64(bp[k] + ((c[k] * (x[k] - lp[k] - ((int64_t(bp[k]) * damping[k]) >> 15))) >> 15)));
        }
        // Both noise pulses decay alike, so snappy sets only the noise level: a full strike at
        // 16384 starts at 255 + 14592 = 14847.
        const int64_t envelope = ((int64_t(a4) * (32767 - snappy)) >> 15) + ((int64_t(a3) * snappy) >> 15);
        const int64_t x3 = (int64_t(int32_t(r) >> 16) * envelope) >> 15;
        lp[2] = int16_t(clip64(lp[2] + ((int64_t(c[2]) * bp[2]) >> 15)));
        bp[2] = int16_t(clip64(bp[2] + (((x3 - lp[2] - ((int64_t(bp[2]) * damping3) >> 15)) * c[2]) >> 15)));
        const int64_t s = bp[2] + ((w1 * (bp[0] + (x[0] >> 4))) >> 15) + ((w2 * (bp[1] + (x[1] >> 4))) >> 15);
        out[i] = float(clip64(s)) * SYNTH_DSP_OSC_SAMPLE_SCALE;
    }
}

void synth_dsp_osc_vemor_snar::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    kernel_.tone = int16_t(vemor_to16(vemor_smoothed(param, tone_, 4)));
    kernel_.snappy = int16_t(vemor_to16(vemor_smoothed(param, snappy_, 5)));
    const float strength = synth_dsp_osc_trigger(param, 6) ? strike_level(param.level) : 0.0f;
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note, strength);
}
