#include "engine/kernels/dsp_reverb_elements.h"

#include "engine/kernels/dsp_math.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kMask = DSP_REVERB_BUFFER_FLOATS - 1;
static_assert(DSP_REVERB_BUFFER_FLOATS % 32 == 0 && (DSP_REVERB_BUFFER_FLOATS & kMask) == 0);
constexpr float kControlCoefficient = 0.9727385f;

float clamp01(float x) {
    if (!(x >= 0.0f)) return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

// Integer part of a delay offset that is meant to lie in lo..hi; held there first.
float clamp_offset(float t, float lo, float hi) {
    if (!(t >= lo)) return lo;
    return t > hi ? hi : t;
}

}  // namespace

void dsp_reverb_elements::reset(unsigned char* data) {
    buffer = data != nullptr ? ::new (static_cast<void*>(data)) float[DSP_REVERB_BUFFER_FLOATS] : nullptr;
    reset();
}

void dsp_reverb_elements::reset() {
    if (buffer != nullptr) std::memset(buffer, 0, DSP_REVERB_BUFFER_BYTES);
    write_position = 0;
    // Sine oscillators advanced every 32 samples: about 0.4515 Hz and 0.2734 Hz.
    lfo1 = {0.4999991f, 0.5f, 1.9999964f, 0.4999991f};
    lfo2 = {0.4999997f, 0.5f, 1.9999987f, 0.4999997f};
    diffusion_state = lowpass_state = feedback_state = 0.0f;
    lowpass = 0.0f;
    silent_tank = buffer != nullptr;
    silent_writes = 0;
}

namespace {

// The two LFOs' step, every 32 samples.
inline void step_lfos(dsp_reverb_elements::lfo_t& a, dsp_reverb_elements::lfo_t& b) {
    const float n1 = a.coefficient * a.y0 - a.y1;
    a.y1 = a.y0;
    a.y0 = n1;
    const float n2 = b.coefficient * b.y0 - b.y1;
    b.y1 = b.y0;
    b.y0 = n2;
}

uint32_t float_bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

}  // namespace

void dsp_reverb_elements::advance_silent(float* out, size_t count) {
    // The write position moves back one float a sample and the LFOs step at every sample
    // that brings it onto a multiple of 32: after k samples it is w - k (the ring's length
    // is a multiple of 32), so the steps fall at the k of w's residue modulo 32, 32 apart.
    const uint32_t w = write_position;
    const uint32_t first = (w & 31u) != 0 ? (w & 31u) : 32u;
    for (size_t k = first; k <= count; k += 32) step_lfos(lfo1, lfo2);
    std::memset(out, 0, count * sizeof(float));
    write_position = (w - uint32_t(count)) & kMask;
}

void dsp_reverb_elements::process(const float* in, float* out, size_t count, float time, float diffusion,
                                  float damping) {
    if (buffer == nullptr) {
        for (size_t i = 0; i < count; ++i) out[i] = 0.0f;
        return;
    }
    const bool silent_in = dsp_all_positive_zero(in, count);
    const float dif_target = 0.625f * clamp01(diffusion);
    const float lp_target = 1.0f - clamp01(damping);
    const float fb_target = 0.95f * clamp01(time);
    diffusion_state = (diffusion_state - dif_target) * kControlCoefficient + dif_target;
    lowpass_state = (lowpass_state - lp_target) * kControlCoefficient + lp_target;
    feedback_state = (feedback_state - fb_target) * kControlCoefficient + fb_target;
    const float g = diffusion_state;
    const float k = lowpass_state > DSP_REVERB_MIN_LOWPASS ? lowpass_state : DSP_REVERB_MIN_LOWPASS;
    const float T = feedback_state;
    if (silent_in && silent_tank) {
        advance_silent(out, count);
        return;
    }
    silent_tank = false;
    if (silent_in)
        run<true>(in, out, count, g, k, T);
    else {
        silent_writes = 0;
        run<false>(in, out, count, g, k, T);
    }
}

namespace {

// Delay-line taps, in floats from the write position: where each all-pass reads (its tail)
// and writes (its head), the smear's copy, and the tank delay.
constexpr uint32_t kAp1Read = 149;  // its head is the write position itself
constexpr uint32_t kSmearWrite = 100;
constexpr uint32_t kAp2Read = 364, kAp2Write = 151;
constexpr uint32_t kAp3Read = 684, kAp3Write = 366;
constexpr uint32_t kAp4Read = 1212, kAp4Write = 686;
constexpr uint32_t kAp5Read = 3395, kAp5Write = 1214;
constexpr uint32_t kAp6Read = 6086, kAp6Write = 3397;
constexpr uint32_t kDelayWrite = 6088;

// The samples are worked through in runs of at most this many. The four input all-passes
// take one stage at a time over the whole run, the tank then goes sample by sample. Every
// tap a stage reads lies further back than the run is long (the closest is the first
// all-pass's tail, 49 floats behind the smear's copy), so within a run no stage reads what a
// later stage writes, and what it reads of an earlier stage the stage order already gives:
// the smear reads the first all-pass's fresh heads, and each all-pass reads its tail just
// before the next one writes its head two floats on. Each value is therefore computed from
// exactly the operands, and with exactly the operations, of one sample-by-sample loop; only
// the order in which independent values are computed changes, and with it the long chain
// from the input through every all-pass that kept the processor waiting at each sample.
constexpr size_t kRun = 48;
static_assert(kRun < kAp1Read - kSmearWrite, "a run may not reach the smear's copy");

typedef float v4 __attribute__((vector_size(16)));
typedef uint32_t u4 __attribute__((vector_size(16)));

inline v4 load4(const float* p) {
    v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, v4 v) { std::memcpy(p, &v, sizeof v); }

// One input all-pass over a run, in the order of memory (the run's last sample first).
// `tail` and `head` are the ring positions of the run's last sample; y is the signal in and
// out. Each sample on its own: v = y + g a goes to the head and y becomes a - g v.
template <bool kWatch>
inline void allpass_run(float* b, uint32_t tail, uint32_t head, float* y, size_t n, float g, uint32_t& written) {
    size_t j = 0;
    if (tail + n <= DSP_REVERB_BUFFER_FLOATS && head + n <= DSP_REVERB_BUFFER_FLOATS) {
        // Neither tap wraps round the ring: four samples at a time.
        const float* a_in = b + tail;
        float* v_out = b + head;
        const v4 gv = {g, g, g, g};
        u4 bits = {};
        for (; j + 4 <= n; j += 4) {
            const v4 a = load4(a_in + j);
            const v4 v = load4(y + j) + gv * a;
            store4(v_out + j, v);
            store4(y + j, a - gv * v);
            if constexpr (kWatch) {
                u4 vb;
                std::memcpy(&vb, &v, sizeof vb);
                bits |= vb;
            }
        }
        if constexpr (kWatch) written |= bits[0] | bits[1] | bits[2] | bits[3];
    }
    for (; j < n; ++j) {
        const float a = b[(tail + j) & kMask];
        const float v = y[j] + g * a;
        b[(head + j) & kMask] = v;
        y[j] = a - g * v;
        if constexpr (kWatch) written |= float_bits(v);
    }
}

}  // namespace

template <bool kWatch>
void dsp_reverb_elements::run(const float* in, float* out, size_t count, float g, float k, float T) {
    float* const b = buffer;
    uint32_t written = 0;  // the bits of every value written, while watching
    float e = lowpass;
    for (size_t done = 0; done < count; done += kRun) {
        const size_t n = count - done < kRun ? count - done : kRun;
        const uint32_t w0 = write_position;
        // The ring position of the run's last sample: every tap of the run starts there.
        const uint32_t last = (w0 - (uint32_t)n) & kMask;

        // With sixteen voices the rings of their reverbs are far more than the caches hold,
        // so the stretches of every tap this run touches are asked for at once, and arrive
        // together rather than one stage after another.
        // The first stage touches one stretch (the first all-pass's heads and tails, the
        // smear's taps and copies and the second all-pass's heads); each later all-pass reads
        // two floats before the next one writes, so one stretch serves both; the tank delay is
        // read where the second LFO has it now (it moves by less than a float a run).
        {
            for (uint32_t j = 0; j < kAp2Write + (uint32_t)n + 16u; j += 16u)
                __builtin_prefetch(b + ((last + j) & kMask), 1);
            const float Bd = clamp_offset(6261.0f + 100.0f * lfo2.y1, 6161.0f, 6361.0f);
            const uint32_t taps[] = {kAp2Read, kAp3Read, kAp4Read, kAp5Read, kAp6Read, kDelayWrite + uint32_t(Bd)};
            for (uint32_t tap : taps)
                for (uint32_t j = 0; j < (uint32_t)n + 16u; j += 16u)
                    __builtin_prefetch(b + ((last + tap + j) & kMask), 1);
        }

        // y in the order of memory: y[j] is sample n - 1 - j of the run.
        float y[kRun];
        for (size_t j = 0; j < n; ++j) y[j] = in[done + n - 1 - j];

        // The smear and the first all-pass, sample by sample as before: the smear reads the
        // heads the all-pass has just written. Both LFOs step here, and the tank delay's
        // offset for every sample is kept for the tank.
        // The two modulated distances move only when the LFOs step, so they are worked out
        // then rather than at every sample.
        uint32_t tank_index[kRun];
        float tank_fraction[kRun];
        uint32_t ti = 0, bi = 0;
        float tf = 0.0f, bf = 0.0f;
        auto distances = [&] {
            const float t = clamp_offset(50.0f + 80.0f * lfo1.y1, 0.0f, 148.0f);
            ti = uint32_t(t);
            tf = t - float(ti);
            const float Bd = clamp_offset(6261.0f + 100.0f * lfo2.y1, 6161.0f, 6361.0f);
            bi = uint32_t(Bd);
            bf = Bd - float(bi);
        };
        distances();
        // Where the smear's tap lies at least one float behind the write position all run
        // long, it reads only heads of earlier samples, so the first all-pass may run first,
        // four samples at a time, and the smear after it: the all-pass reads tails 149
        // floats back, further than the smear's copies of this run (100 back) can reach.
        // The LFOs step at most twice in a run; their distances are looked at ahead on
        // copies.
        bool smear_behind = ti >= 1;
        {
            dsp_reverb_elements::lfo_t a1 = lfo1, a2 = lfo2;
            const uint32_t first = (w0 & 31u) != 0 ? (w0 & 31u) : 32u;
            for (size_t k = first; k <= n && smear_behind; k += 32) {
                step_lfos(a1, a2);
                smear_behind = uint32_t(clamp_offset(50.0f + 80.0f * a1.y1, 0.0f, 148.0f)) >= 1;
            }
        }
        uint32_t w = w0;
        // One sample's LFO step, smear and tank delay distance; `w` is its write position.
        auto smear_sample = [&](size_t j) {
            if ((w & 31u) == 0) {
                step_lfos(lfo1, lfo2);
                distances();
            }
            const float s0 = b[(w + ti) & kMask], s1 = b[(w + ti + 1) & kMask];
            const float smear = s0 + (s1 - s0) * tf;
            b[(w + kSmearWrite) & kMask] = smear;
            if constexpr (kWatch) written |= float_bits(smear);
            tank_index[j] = bi;
            tank_fraction[j] = bf;
        };
        if (smear_behind) {
            allpass_run<kWatch>(b, (last + kAp1Read) & kMask, last, y, n, g, written);
            for (size_t i = 0; i < n; ++i) {
                w = (w - 1u) & kMask;
                smear_sample(n - 1 - i);
            }
        } else {
            // Sample by sample: the smear, then the first all-pass.
            for (size_t i = 0; i < n; ++i) {
                w = (w - 1u) & kMask;
                const size_t j = n - 1 - i;
                smear_sample(j);
                const float a = b[(w + kAp1Read) & kMask];
                const float v = y[j] + g * a;
                b[w] = v;
                if constexpr (kWatch) written |= float_bits(v);
                y[j] = a - g * v;
            }
        }
        allpass_run<kWatch>(b, (last + kAp2Read) & kMask, (last + kAp2Write) & kMask, y, n, g, written);
        allpass_run<kWatch>(b, (last + kAp3Read) & kMask, (last + kAp3Write) & kMask, y, n, g, written);
        allpass_run<kWatch>(b, (last + kAp4Read) & kMask, (last + kAp4Write) & kMask, y, n, g, written);

        // The tank, sample by sample in their order: the modulated delay, the damping
        // low-pass (the one recursion of the network), the two long all-passes and the
        // delay's input. Across samples only the low-pass waits for its previous value.
        {
            const uint32_t ap5_tail = last + kAp5Read, ap5_head = last + kAp5Write;
            const uint32_t ap6_tail = last + kAp6Read, ap6_head = last + kAp6Write;
            const uint32_t delay = last + kDelayWrite;
            for (size_t j = n; j-- > 0;) {
                const uint32_t p = delay + (uint32_t)j + tank_index[j];
                const float d0 = b[p & kMask], d1 = b[(p + 1u) & kMask];
                const float d = d0 + (d1 - d0) * tank_fraction[j];
                e += ((y[j] + T * d) - e) * k;

                float a = b[(ap5_tail + j) & kMask];
                float v = e - g * a;
                b[(ap5_head + j) & kMask] = v;
                float t = a + g * v;
                if constexpr (kWatch) written |= float_bits(v);

                a = b[(ap6_tail + j) & kMask];
                v = t + g * a;
                b[(ap6_head + j) & kMask] = v;
                t = a - g * v;
                if constexpr (kWatch) written |= float_bits(v) | float_bits(t);

                b[(delay + j) & kMask] = t;
                out[done + n - 1 - j] = 2.0f * t;
            }
        }
        write_position = w;
    }
    lowpass = e;
    if constexpr (kWatch) {
        written |= float_bits(e);
        if (written != 0) {
            silent_writes = 0;
        } else {
            silent_writes += (uint32_t)count;
            if (silent_writes >= DSP_REVERB_BUFFER_FLOATS) silent_tank = true;
        }
    }
}

template void dsp_reverb_elements::run<true>(const float*, float*, size_t, float, float, float);
template void dsp_reverb_elements::run<false>(const float*, float*, size_t, float, float, float);
