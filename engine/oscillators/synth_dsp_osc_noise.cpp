/*
 * Renders a family of noise and digital-noise voices, one block per call. Apart from plain white
 * noise, an oscillator object turns the note and two smoothed controls into integers once per
 * block, and its kernel renders with them in fixed point and converts to float at the output.
 * Filters, phases, counters and generators live in the kernels and carry over between blocks.
 * Phases are unsigned 32-bit and wrap freely; the clocked voices take a wrap as their tick.
 */
#include "engine/oscillators/synth_dsp_osc_noise.h"

#include "engine/oscillators/noise_tables.h"
#include "engine/oscillators/vemor_core.h"
#include "patch/dsp_random.h"

namespace {

// A random word read as signed, shifted down arithmetically.
inline int32_t random_signed(uint32_t r, int shift) { return int32_t(r) >> shift; }

// A resonator table read by note in 1/128 semitone: entry pitch >> 7, interpolated by the
// low 7 bits, as a fraction of 128 or (the resonant noise's read) of 65536.
inline int32_t resonator_read(const uint16_t* table, int32_t pitch) {
    // The pitch must lie in 0..16383, since entry i + 1 is read too, up to 128. Pitch 7744 is 60 x
    // 128 + 64, halfway between entries 60 and 61.
    const int32_t i = pitch >> 7;
    const int32_t a = table[i], b = table[i + 1];
    return a + (((b - a) * (pitch & 0x7F)) >> 7);
}
inline int32_t resonator_read16(const uint16_t* table, int32_t pitch) {
    const int32_t i = pitch >> 7;
    const int32_t a = table[i], b = table[i + 1];
    return a + (((b - a) * ((pitch << 9) & 0xFFFF)) >> 16);
}

// Keeps randomised pitches inside the range the table reads need.
inline int32_t hold_pitch(int32_t p) { return p < 1 ? 0 : (p > 16383 ? 16383 : p); }

}  // namespace

// ---- White noise ---------------------------------------------------------------------------

void synth_dsp_osc_noise::process(synth_dsp_osc_process_param_t& param) {
    // The factor below is 2^-31, so word 0 gives -1 and word 0x80000000 gives 0.
    dsp_random_run random(SYNTH_DSP_OSC_BLOCK_SIZE);
    for (size_t i = 0; i < SYNTH_DSP_OSC_BLOCK_SIZE; ++i)
        param.output[i] = float(random.next()) * 4.656613e-10f - 1.0f;
}

// ---- NOIS ----------------------------------------------------------------------------------

void dsp_braids_nois::process(float* out, size_t count, float note) {
    // The top bits of the resonance pick the table entry and the low 7 become a fraction of 65536.
    // Resonance 16448 gives entry 128 and fraction 32768, halfway to entry 129.
    const int32_t j = (resonance >> 7) & 0xFF;
    const int32_t u = (resonance * 512) & 0xFFFF;
    const int32_t damp = lut_svf_damp[j] + (((int32_t(lut_svf_damp[j + 1]) - lut_svf_damp[j]) * u) >> 16);
    const int32_t scale = lut_svf_scale[j] + (((int32_t(lut_svf_scale[j + 1]) - lut_svf_scale[j]) * u) >> 16);
    const int32_t f = vemor_cutoff(synth_dsp_osc_pitch_128(note));
    // The output gain: the resonance's scale against the cutoff, at most unity, so that a
    // resonant filter at a low cutoff does not overdrive the soft clipper.
    const int32_t g = scale < f ? int32_t(uint32_t(scale) * 32767u / uint32_t(f)) : 32767;
    // The mode fades from low-pass through band-pass to high-pass. At 8192 it is half low-pass and
    // half band-pass; at 16384 the high-pass has no weight yet.
    const int32_t a = mode;
    dsp_random_run random(count);
    for (size_t i = 0; i < count; ++i) {
        const int32_t x = random_signed(random.next(), 17);
        // The band-pass state is not clipped; its products are formed in 64 bits.
        lp = vemor_clip16(int32_t(lp + ((int64_t(f) * bp) >> 15)));
        // The order matters: the low-pass has already moved by the old band-pass, the high-pass
        // uses that new low-pass, and the band-pass is updated last.
        const int32_t hp = int32_t(x - lp - ((int64_t(damp) * bp) >> 15));
        bp = int32_t(bp + ((int64_t(hp) * f) >> 15));
        int64_t y;
        if (a < 16384)
            y = ((int64_t(lp) * (16384 - a)) >> 14) + ((int64_t(bp) * a) >> 14);
        else
            y = ((int64_t(bp) * (32767 - a)) >> 14) + ((int64_t(hp) * (a - 16384)) >> 14);
        // Limiting to 32767 keeps the product with the gain, itself at most 32767, within 32 bits.
        const int32_t yc = y < -32767 ? -32767 : (y > 32767 ? 32767 : int32_t(y));
        out[i] = float(vemor_shape32(lut_ws_soft, g * yc)) * SYNTH_DSP_OSC_SAMPLE_SCALE;
    }
}

void synth_dsp_osc_vemor_nois::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    kernel_.resonance = int16_t(vemor_to16(vemor_smoothed(param, resonance_, 4)));
    kernel_.mode = int16_t(vemor_to16(vemor_smoothed(param, mode_, 5)));
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note);
}

// ---- TWNQ ----------------------------------------------------------------------------------

void dsp_braids_twnq::process(float* out, size_t count, float note) {
    const int32_t p = synth_dsp_osc_pitch_128(note);
    int32_t pk[2];
    pk[0] = vemor_low16(p) > 0 ? p : 0;
    // In 16 bits, adding 114688 / 2 = 57344 is the same as subtracting 8192, so the second peak
    // lies from 64 semitones below the first to almost 64 above. A distance of 16384 puts both on
    // the same pitch.
    pk[1] = vemor_low16(p + ((peak_distance + 114688) >> 1));
    for (int32_t& q : pk) q = q < 0 ? 0 : (q > 16383 ? 16383 : q);
    int32_t a[2], gain[2];
    // t is the pole radius in 1/65536, from 65240 to 65495. Staying below 65536 makes the
    // resonators decay, and its square still fits in 32 unsigned bits.
    const uint32_t t = uint32_t(resonance >> 7) + 65240u;
    for (int k = 0; k < 2; ++k) {
        const int32_t c = resonator_read16(lut_resonator_cosine, pk[k]);
        gain[k] = resonator_read16(lut_resonator_gain, pk[k]);
        a[k] = int32_t((t * uint32_t(c)) >> 16);
    }
    // The squared radius in 1/32768; it must come from the same t as the cosine terms, or the
    // tuning and decay would no longer agree.
    const int32_t r2 = int32_t((t * t) >> 17);
    // The extra output gain falls as resonance rises: nearly double at resonance 0, none at 32767.
    const int32_t drive = int32_t(uint16_t(8191 - (resonance >> 2)));
    dsp_random_run random(count);
    for (size_t n = 0; n < count; ++n) {
        const int32_t x = random_signed(random.next(), 17);
        int32_t s = 0;
        for (int k = 0; k < 2; ++k) {
            // Shifting the magnitude rounds both signs towards zero. Shifting a negative product
            // directly would round it down and add a small offset to the resonator's input.
            const int32_t e = x > 0 ? (x * gain[k]) >> 16 : -(((-x) * gain[k]) >> 16);
            const int64_t next = ((int64_t(y[k]) * a[k]) >> 15) - ((int64_t(y_previous[k]) * r2) >> 15) + e;
            const int32_t v = vemor_clip16(int32_t(next));
            y_previous[k] = y[k];
            y[k] = v;
            s += v;
        }
        s = vemor_clip16(s + ((s * drive) >> 13));
        out[n] = float(vemor_shape16(lut_ws_soft, s)) * SYNTH_DSP_OSC_SAMPLE_SCALE;
    }
}

void synth_dsp_osc_vemor_twnq::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    kernel_.resonance = int16_t(vemor_to16(vemor_smoothed(param, resonance_, 4)));
    kernel_.peak_distance = int16_t(vemor_to16(vemor_smoothed(param, peak_distance_, 5)));
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note);
}

// ---- CLKN ----------------------------------------------------------------------------------

void dsp_braids_clkn::process(float* out, size_t count, float frequency) {
    int32_t cycle_pitch = int32_t(cycle_length) - 16384;  // -1..12123
    if (cycle_pitch > 16383) cycle_pitch = 16383;
    // This is added once per clock tick, so a larger cycle_length makes the counter wrap sooner
    // and the repeating sequence shorter.
    const uint32_t ci = 2u * dsp_braids_phase_increment(cycle_pitch);
    // Gives 2 to 32 levels: a quantization of 1024 still gives 2, and 32767 gives 32 with a step
    // of 2048.
    const uint32_t levels = quantization < 1024 ? 2u : (uint32_t(quantization) >> 10) + 1u;
    const uint32_t step = 65536u / levels;
    // The clock runs up to three octaves above the note, as far as it stays below half the
    // phase range.
    uint32_t k = vemor_increment(frequency);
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
                // Restarting from the seed makes the same values repeat. The counter is set to one
                // increment instead of keeping its remainder, so the repeats have equal length
                // while the controls stand still.
                generator = seed;
                cycle_counter = ci;
                v = seed & 0xFFFFu;
            }
            // Takes the middle of the quantization step. With 2 levels the step is 32768: 10000
            // becomes 16384, and 40000 becomes 49152, which reads as -16384 in 16 bits.
            held_sample = int16_t(vemor_low16(v - v % step + (step >> 1)));
            // Dropping the remainder makes the clock period a whole number of samples. With k =
            // 0x30000000 there is a tick exactly every 5 samples, where keeping it would average
            // 5.33.
            clock_phase = k;
        }
        out[i] = float(held_sample) * SYNTH_DSP_OSC_SAMPLE_SCALE;
    }
}

void synth_dsp_osc_vemor_clkn::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float c = vemor_smoothed(param, cycle_length_, 4);
    float l = c * 12123.79f + 16383.5f;
    // The negated comparison also catches NaN before the conversion to an integer.
    if (!(l > 16383.0f)) l = 16383.0f;
    if (l > 28507.0f) l = 28507.0f;
    const int32_t length = int32_t(l);
    const int32_t q = vemor_to16(vemor_smoothed(param, quantization_, 5));
    // Small movements of the smoothed controls leave the sequence alone.
    if (length - kernel_.cycle_length > 16 || kernel_.cycle_length - length > 16)
        kernel_.cycle_length = int16_t(length);
    // A change of up to 64 is ignored, a small part of the 1024 that separate two level counts, so
    // a control resting near a boundary does not flicker.
    if (q - kernel_.quantization > 64 || kernel_.quantization - q > 64) kernel_.quantization = int16_t(q);
    // The new seed is heard when the current cycle ends, because the running generator is left
    // alone.
    if (synth_dsp_osc_trigger(param, 6)) kernel_.seed = dsp_random();
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, synth_dsp_osc_frequency(note));
}

// ---- PRTC ----------------------------------------------------------------------------------

void dsp_braids_prtc::process(float* out, size_t count, float note) {
    const int32_t p = synth_dsp_osc_pitch_128(note);
    // The three resonators sit 12, 19 and 15.125 semitones above the note.
    const int32_t base[3] = {p + 1536, p + 2432, p + 1936};
    dsp_random_run random(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t r = random.next();
        // The chance of a new particle is density / 2^23 per sample. Density runs from 1024 to
        // 33791, about 6 to 193 particles a second at 48 kHz.
        if (int32_t(r & 0x7FFFFFu) < density) {
            amplitude = 65535;
            // The first two resonators share this offset and move together; the third draws its
            // own from other bits. The shifts limit the movement to 12 semitones for the first and
            // 16 for the others.
            const int32_t d = (int32_t(r & 0xFFFu) - 2048) * randomization;
            int32_t pitch[3] = {base[0] + ((3 * d) >> 17), base[1] + (d >> 15),
                                base[2] + ((randomization * (int32_t((r >> 15) & 0x1FFFu) - 4096)) >> 16)};
            for (int k = 0; k < 3; ++k) {
                const int32_t q = hold_pitch(pitch[k]);
                // 32636 / 32768 is the pole radius, and the 32506 / 32768 used in the filter below
                // is its square, so change them together. The resonator states are not cleared,
                // and earlier particles ring on at the new tuning.
                cosine[k] = (resonator_read(lut_resonator_cosine, q) * 32636) >> 15;
                gain[k] = resonator_read(lut_resonator_gain, q);
            }
        }
        const int32_t e = (vemor_low16(r) * int32_t(amplitude)) >> 16;
        // The burst halves in about 58 samples. The product can exceed a signed 32-bit integer, so
        // it is formed unsigned.
        amplitude = uint16_t((uint32_t(amplitude) * 64763u) >> 16);
        int32_t sum = 0;
        for (int k = 0; k < 3; ++k) {
            resonator& z = resonators[k];
            const int32_t y =
                vemor_clip16(((z.y * cosine[k]) >> 15) + (gain[k] * e) / 65536 - ((z.y_previous * 32506) >> 15));
            z.y_previous = z.y;
            z.y = y;
            sum += y;
        }
        out[i] = float(vemor_clip16(sum)) * SYNTH_DSP_OSC_SAMPLE_SCALE;
    }
}

void synth_dsp_osc_vemor_prtc::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    // The added 1024 keeps particles coming when the control is at zero.
    kernel_.density = vemor_to16(vemor_smoothed(param, density_, 4)) + 1024;
    kernel_.randomization = vemor_to16(vemor_smoothed(param, randomization_, 5));
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note);
}

// ---- TOY* ----------------------------------------------------------------------------------

void dsp_braids_toy::process(float* out, size_t count, float frequency) {
    // A quarter of the increment, because four sub-samples are taken for one output sample.
    const uint32_t q = vemor_increment(frequency) >> 2;
    const uint32_t m = crush_mask;
    // The weights sum to 56416, so after the shift by 8 a held byte spans about 0..56195.
    // Subtracting 28208, half the weight sum, centres the output near zero.
    static constexpr int32_t weights[4] = {10530, 14751, 16384, 14751};
    for (size_t i = 0; i < count; ++i) {
        int32_t sum = 0;
        for (uint32_t j = 1; j <= 4; ++j) {
            if (hold_counter < hold_period) {
                ++hold_counter;
            } else {
                // Starts at 1 because the refreshing sub-sample counts as the first held one; with
                // a period of 1 each sub-sample is refreshed.
                hold_counter = 1;
                const uint32_t top = (phase + j * q) >> 24;
                // Bits set in the mask are removed and half the mask is added to keep the level
                // central. With mask 127 two values remain: top 200 gives 63 and top 100 gives
                // 191.
                held_value = uint8_t((((top ^ (m << 1)) & ~m) + (m >> 1)) & 0xFFu);
            }
            sum += int32_t(held_value) * weights[j - 1];
        }
        out[i] = float(vemor_low16((sum >> 8) - 28208)) * SYNTH_DSP_OSC_SAMPLE_SCALE;
        phase += 4u * q;
    }
}

void synth_dsp_osc_vemor_toy::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    // Control 0 holds a value for 512 sub-samples, or 128 output samples; full scale brings that
    // down to 1.
    kernel_.hold_period = uint16_t(512 - (vemor_to16(vemor_smoothed(param, clock_rate_, 4)) >> 6));
    kernel_.crush_mask = uint8_t((vemor_to16(vemor_smoothed(param, bit_crushing_, 5)) >> 8) & 0xFF);
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, synth_dsp_osc_frequency(note));
}

// ---- CLOU ----------------------------------------------------------------------------------

void dsp_braids_clou::process(float* out, size_t count, float frequency) {
    const uint32_t inc = vemor_increment(frequency);
    for (grain& g : grains) {
        // Grains end and start at block boundaries. A zero increment marks an idle grain, which is
        // considered again in the next block.
        if (g.window_phase > 0x1000000u || g.window_increment == 0) {
            g.window_increment = 0;
            // Two random bits must both be zero, so an idle grain starts with a chance of one in
            // four per block; this scatters the starts.
            if ((dsp_random() & 0xC000u) == 0) {
                g.window_increment = uint32_t(lut_grain_rate[density >> 7]) << 3;
                g.window_phase = 0;
                // The product wraps to 32 bits and its top 9 bits give 0..511, each adding 1/256
                // of the increment. The result lies between the note and nearly three times its
                // frequency; randomization 0 leaves the note itself.
                const uint32_t r = dsp_random();
                // Randomisation spreads the grains' pitches upwards, wrapping as it may.
                g.phase_increment = inc + ((r * uint32_t(randomization)) >> 23) * (inc >> 8);
            }
        }
    }
    for (size_t i = 0; i < count; ++i) {
        int32_t sum = 0;
        for (grain& g : grains) {
            g.phase += g.phase_increment;
            g.window_phase += g.window_increment;
            // A full window of 65535 times a sine peak of 32767 just fits in 32 bits and gives
            // 16383, half of full scale. Overlapping grains can exceed full scale, hence the clip
            // below.
            sum += (int32_t(lut_grain_window[g.window_phase >> 16]) * vemor_sine(g.phase)) >> 17;
        }
        out[i] = float(vemor_clip16(sum)) * SYNTH_DSP_OSC_SAMPLE_SCALE;
    }
}

void synth_dsp_osc_vemor_clou::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    kernel_.density = int16_t(vemor_to16(vemor_smoothed(param, density_, 4)));
    kernel_.randomization = int16_t(vemor_to16(vemor_smoothed(param, randomization_, 5)));
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, synth_dsp_osc_frequency(note));
}

// ---- QPSK ----------------------------------------------------------------------------------

void dsp_braids_qpsk::process(float* out, size_t count, float note) {
    const int32_t p = vemor_low16(synth_dsp_osc_pitch_128(note));
    const uint32_t ic = dsp_braids_phase_increment(p < 16383 ? p : 16383);
    // The symbol clock runs 44 semitones below the carrier at baud 0, 12 below at full baud:
    // below note 0 for low notes.
    int32_t c = vemor_low16(p + ((baud + 491521) >> 3) - 1536);
    // At baud 16384 the clock is 28 semitones below the carrier: 63488 reads as -2048 in 16 bits,
    // and another 1536 is taken off.
    if (c > 16383) c = 16383;
    const uint32_t is = dsp_braids_phase_increment(c);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t before = symbol_phase;
        symbol_phase += is;
        if (symbol_phase < before) {
            ++symbol_counter;
            // A byte holds four 2-bit symbols, sent lowest first, so a new one is loaded on every
            // fourth tick and shifted on the others.
            if (symbol_counter % 4 != 0) {
                current_byte = uint8_t(current_byte >> 2);
            } else if (symbol_counter >= 1088) {
                // A frame is 1088 symbols: 32 zeros, 16 alternating 1 and 2 (0x99), 16 alternating
                // 0 and 3 (0xCC), then 1024 of data.
                symbol_counter = 0;
                current_byte = 0;
            } else if (symbol_counter < 32) {
                current_byte = 0;
            } else if (symbol_counter < 48) {
                current_byte = 0x99;
            } else if (symbol_counter < 64) {
                current_byte = 0xCC;
            } else {
                // The byte is the newly smoothed value shifted down by 7, formed in one step. From
                // 0 with modulation 16384 the smoother moves to 4096 and the byte is 32.
                const int32_t old = data_smoother;
                data_smoother = (3 * data_smoother + modulation) >> 2;
                current_byte = uint8_t(((3 * old + modulation) >> 9) & 0xFF);
            }
        }
        const uint32_t s = current_byte & 3u;
        const int32_t carrier = vemor_sine(carrier_phase + 0x40000000u);
        // Symbols 0 and 2 sum to 1.41 of the sine's peak: clipped, not wrapped to 16 bits.
        out[i] = float(vemor_clip16(((carrier * lut_qpsk_i[s]) >> 15) + ((carrier * lut_qpsk_q[s]) >> 15))) *
                 SYNTH_DSP_OSC_SAMPLE_SCALE;
        carrier_phase += ic;
    }
}

void synth_dsp_osc_vemor_qpsk::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    kernel_.baud = int16_t(vemor_to16(vemor_smoothed(param, baud_, 4)));
    kernel_.modulation = int16_t(vemor_to16(vemor_smoothed(param, modulation_, 5)));
    // Restarts the frame. The byte in progress is still shifted out for three ticks before the
    // zeros are loaded at count 4.
    if (synth_dsp_osc_trigger(param, 6)) kernel_.symbol_counter = 0;
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note);
}
