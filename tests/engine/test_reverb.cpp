// The plate reverberator and the reverb effect.
#include "engine/effects/synth_dsp_fx_reverb.h"
#include "engine/kernels/dsp_reverb_elements.h"
#include "fx_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct reverb_fixture {
    std::unique_ptr<float[]> memory{new float[DSP_REVERB_BUFFER_FLOATS]};
    dsp_reverb_elements reverb;
    reverb_fixture() { reverb.reset(reinterpret_cast<unsigned char*>(memory.get())); }

    // Runs `blocks` blocks; `input(n)` gives sample n. Returns the output.
    template <class F>
    std::vector<float> run(int blocks, float time, float diffusion, float damping, F input) {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            float block[48];
            for (int i = 0; i < 48; ++i) block[i] = input(b * 48 + i);
            reverb.process(block, block, 48, time, diffusion, damping);
            out.insert(out.end(), block, block + 48);
        }
        return out;
    }
    std::vector<float> silence(int blocks, float time, float diffusion, float damping) {
        return run(blocks, time, diffusion, damping, [](int) { return 0.0f; });
    }
};

float peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    float p = 0;
    for (size_t i = from; i < x.size() && i < to; ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

bool all_finite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

TEST(Reverb, ImpulseResponseRingsThenDecaysToSilence) {
    reverb_fixture f;
    f.silence(200, 0.3f, 0.5f, 0.5f);  // let the smoothed controls settle
    const auto ir = f.run(48000 / 48 * 20, 0.3f, 0.5f, 0.5f, [](int n) { return n == 0 ? 1.0f : 0.0f; });
    EXPECT_GT(peak(ir, 0, 48000), 0.05f);         // it sounds
    EXPECT_GT(peak(ir, 12000, 24000), 1e-4f);     // with a tail beyond the direct paths
    EXPECT_LT(peak(ir, 48000 * 3, 48000 * 4), peak(ir, 0, 48000) * 1e-3f);  // -60 dB within 3 s
    EXPECT_LT(peak(ir, 48000 * 19), 1e-9f);
}

TEST(Reverb, TimeZeroDoesNotRecirculate) {
    // No feedback and no diffusion: the impulse passes the lines once, in one short burst.
    reverb_fixture f;
    f.silence(300, 0.0f, 0.0f, 0.0f);
    const auto ir = f.run(300, 0.0f, 0.0f, 0.0f, [](int n) { return n == 0 ? 1.0f : 0.0f; });
    // The direct path: the smeared first all-pass (49 + 10..90 samples) and the other five.
    const size_t direct = 213 + 318 + 526 + 2181 + 2689;
    EXPECT_EQ(peak(ir, 0, direct + 49), 0.0f);
    EXPECT_GT(peak(ir, direct + 49, direct + 49 + 100), 0.5f);
    EXPECT_LT(peak(ir, direct + 49 + 120), 1e-12f);
}

TEST(Reverb, ExtremeSettingsAndLoudDcStayFiniteAndDieAway) {
    const float ends[] = {0.0f, 1.0f};
    for (float time : ends)
        for (float diffusion : ends)
            for (float damping : ends) {
                SCOPED_TRACE(testing::Message() << time << " " << diffusion << " " << damping);
                reverb_fixture f;
                // A loud DC input for two seconds, then silence.
                const auto loud = f.run(2000, time, diffusion, damping, [](int) { return 100.0f; });
                ASSERT_TRUE(all_finite(loud));
                EXPECT_LT(peak(loud), 100.0f * 2 * 25);
                // Silence in gives silence out, even with the damping at its maximum: the
                // tail falls from one five-second window to the next (the longest time
                // rings for about a minute per 60 dB in its lowest frequencies) until it is
                // far below anything audible.
                const auto tail = f.silence(80000, time, diffusion, damping);
                ASSERT_TRUE(all_finite(tail));
                const size_t window = 48000 * 5;
                const float first = peak(tail, 0, window);
                float previous = first;
                for (size_t s = window; s + window <= tail.size(); s += window) {
                    const float p = peak(tail, s, s + window);
                    EXPECT_TRUE(p < previous || p < 1e-30f) << s / 48000 << " s: " << p << " after " << previous;
                    previous = p;
                }
                EXPECT_LT(previous, first * 1e-3f);
            }
    // Controls outside 0..1 or not a number are held to the range.
    reverb_fixture f;
    const auto odd = f.run(500, NAN, 7.0f, -3.0f, [](int n) { return n % 100 == 0 ? 1.0f : 0.0f; });
    EXPECT_TRUE(all_finite(odd));
}

TEST(Reverb, ResetClearsTheTailAndRestartsTheLfos) {
    reverb_fixture f;
    const auto first = f.run(600, 0.8f, 0.6f, 0.3f, [](int n) { return n == 0 ? 1.0f : 0.0f; });
    f.reverb.reset();
    EXPECT_EQ(peak(f.silence(50, 0.8f, 0.6f, 0.3f)), 0.0f);
    f.reverb.reset();
    const auto again = f.run(600, 0.8f, 0.6f, 0.3f, [](int n) { return n == 0 ? 1.0f : 0.0f; });
    EXPECT_EQ(first, again);

    // Without memory it stays silent.
    dsp_reverb_elements unbound;
    unbound.reset();
    float block[48];
    for (float& x : block) x = 1.0f;
    unbound.process(block, block, 48, 0.5f, 0.5f, 0.5f);
    for (float x : block) EXPECT_EQ(x, 0.0f);
}

// A tank that holds nothing but +0.0 is not run for silent input: only its write position
// and LFOs move. A reverb that is made to run every block gives the same bits throughout:
// silence from reset, a burst, silence long enough for the tank to empty and be noticed as
// empty (no recirculation, heavy damping), and a second burst that shows the write position
// and the LFOs where the full run has them. Tails that do not empty keep it running.
TEST(Reverb, ASilentTankSkipsTheWorkButNotTheBits) {
    struct Case {
        float time, diffusion, damping;
        bool empties;
    };
    // Tails reach +0.0 only where nothing holds a tiny value that its steps no longer move
    // (they flush to zero): the case without diffusion, damping or recirculation is sure to.
    const Case cases[] = {{0.0f, 0.0f, 0.0f, true}, {0.0f, 0.7f, 0.9f, false}, {0.8f, 0.5f, 0.3f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << ", diffusion " << c.diffusion);
        reverb_fixture quick, full;
        EXPECT_TRUE(quick.reverb.silent_tank);
        auto input = [](int n) {
            if (n >= 20000 && n < 20480) return 0.5f * std::sin(0.05f * (float)n);
            if (n >= 200000 && n < 200480) return 0.3f * std::sin(0.11f * (float)n);
            return 0.0f;
        };
        bool skipped = false, noticed = false;
        // Blocks of 48 samples, and of lengths that put the write position at every residue
        // where the LFOs step (they step every 32 samples of the ring).
        const int lengths[] = {48, 48, 7, 31, 1, 32, 48, 33, 64, 17};
        int b = 0;
        for (int start = 0; start < 250000; ++b) {
            const int n = lengths[b % 10];
            float x[64], y[64], z[64];
            for (int i = 0; i < n; ++i) x[i] = input(start + i);
            skipped = skipped || quick.reverb.silent_tank;
            if (start > 20480) noticed = noticed || quick.reverb.silent_tank;
            quick.reverb.process(x, y, size_t(n), c.time, c.diffusion, c.damping);
            full.reverb.silent_tank = false;
            full.reverb.process(x, z, size_t(n), c.time, c.diffusion, c.damping);
            ASSERT_EQ(std::memcmp(y, z, sizeof(float) * size_t(n)), 0) << "block " << b;
            start += n;
        }
        EXPECT_EQ(quick.reverb.write_position, full.reverb.write_position);
        EXPECT_EQ(std::memcmp(&quick.reverb.lfo1, &full.reverb.lfo1, sizeof quick.reverb.lfo1), 0);
        EXPECT_EQ(std::memcmp(&quick.reverb.lfo2, &full.reverb.lfo2, sizeof quick.reverb.lfo2), 0);
        EXPECT_TRUE(skipped);
        if (c.empties) EXPECT_TRUE(noticed);
        EXPECT_EQ(std::memcmp(quick.memory.get(), full.memory.get(), DSP_REVERB_BUFFER_BYTES), 0);
    }
}

// The network sample by sample, as plainly as it can be written: the smear, the four input
// all-passes, the tank (modulated delay, damping low-pass, two all-passes) and the delay's
// input, one sample after the other. The kernel works in runs and stages, and must give
// exactly these bits.
struct plain_reverb {
    std::vector<float> b = std::vector<float>(DSP_REVERB_BUFFER_FLOATS, 0.0f);
    uint32_t w = 0;
    dsp_reverb_elements::lfo_t lfo1{0.4999991f, 0.5f, 1.9999964f, 0.4999991f};
    dsp_reverb_elements::lfo_t lfo2{0.4999997f, 0.5f, 1.9999987f, 0.4999997f};
    float dif = 0.0f, lp = 0.0f, fb = 0.0f, e = 0.0f;

    static float clamp(float x, float lo, float hi) { return !(x >= lo) ? lo : (x > hi ? hi : x); }
    float& at(uint32_t i) { return b[i & (DSP_REVERB_BUFFER_FLOATS - 1)]; }

    void process(const float* in, float* out, size_t count, float time, float diffusion, float damping) {
        const float dt = 0.625f * clamp(diffusion, 0.0f, 1.0f), lt = 1.0f - clamp(damping, 0.0f, 1.0f);
        const float ft = 0.95f * clamp(time, 0.0f, 1.0f), c = 0.9727385f;
        dif = (dif - dt) * c + dt;
        lp = (lp - lt) * c + lt;
        fb = (fb - ft) * c + ft;
        const float g = dif, k = lp > DSP_REVERB_MIN_LOWPASS ? lp : DSP_REVERB_MIN_LOWPASS, T = fb;
        for (size_t i = 0; i < count; ++i) {
            w = (w - 1u) & (DSP_REVERB_BUFFER_FLOATS - 1);
            if ((w & 31u) == 0) {
                for (dsp_reverb_elements::lfo_t* l : {&lfo1, &lfo2}) {
                    const float n = l->coefficient * l->y0 - l->y1;
                    l->y1 = l->y0;
                    l->y0 = n;
                }
            }
            const float t = clamp(50.0f + 80.0f * lfo1.y1, 0.0f, 148.0f);
            const uint32_t ti = uint32_t(t);
            const float tf = t - float(ti), s0 = at(w + ti), s1 = at(w + ti + 1);
            at(w + 100) = s0 + (s1 - s0) * tf;
            float y = in[i];
            const uint32_t taps[4][2] = {{149, 0}, {364, 151}, {684, 366}, {1212, 686}};
            for (const auto& tap : taps) {
                const float a = at(w + tap[0]), v = y + g * a;
                at(w + tap[1]) = v;
                y = a - g * v;
            }
            const float B = clamp(6261.0f + 100.0f * lfo2.y1, 6161.0f, 6361.0f);
            const uint32_t bi = uint32_t(B);
            const float bf = B - float(bi), d0 = at(w + 6088 + bi), d1 = at(w + 6088 + bi + 1);
            e += ((y + T * (d0 + (d1 - d0) * bf)) - e) * k;
            float a = at(w + 3395), v = e - g * a;
            at(w + 1214) = v;
            y = a + g * v;
            a = at(w + 6086);
            v = y + g * a;
            at(w + 3397) = v;
            y = a - g * v;
            at(w + 6088) = y;
            out[i] = 2.0f * y;
        }
    }
};

TEST(Reverb, TheKernelKeepsTheBitsOfThePlainNetwork) {
    // Blocks of several lengths, bursts of noise between silences, moving controls, and the
    // first LFO pushed where the smear's tap reaches the write position (distance 0), far
    // back (beyond 100) and to the end of its range, so that every order the kernel may
    // choose is met.
    reverb_fixture fast;
    plain_reverb plain;
    const size_t lengths[] = {48, 48, 5, 48, 31, 64, 1, 48, 33, 17};
    const float pushed[] = {-0.75f, 0.7f, 1.4f, 0.0f};
    uint32_t noise = 2463534242u;
    size_t sample = 0;
    for (int b = 0; b < 12000; ++b) {
        if (b % 3000 == 1500) {
            const float y = pushed[(b / 3000) % 4];
            fast.reverb.lfo1.y1 = fast.reverb.lfo1.y0 = plain.lfo1.y1 = plain.lfo1.y0 = y;
        }
        const size_t n = lengths[b % 10];
        float x[64], y1[64], y2[64];
        for (size_t i = 0; i < n; ++i, ++sample) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const bool sounding = (sample / 20000) % 3 == 0;
            x[i] = sounding ? float(int32_t(noise)) * 2.3e-10f : 0.0f;
        }
        const float time = 0.3f + 0.6f * float((b / 700) % 3) / 2.0f, diffusion = float((b / 900) % 4) / 3.0f;
        const float damping = float((b / 1100) % 3) / 2.0f;
        fast.reverb.process(x, y1, n, time, diffusion, damping);
        plain.process(x, y2, n, time, diffusion, damping);
        ASSERT_EQ(std::memcmp(y1, y2, sizeof(float) * n), 0) << "block " << b;
    }
    EXPECT_EQ(std::memcmp(fast.memory.get(), plain.b.data(), DSP_REVERB_BUFFER_BYTES), 0);
    EXPECT_EQ(fast.reverb.write_position, plain.w);
}

TEST(ReverbEffect, ProcessesItsOwnBusWithSendAndDryWet) {
    for (unsigned char bus : {0, 1, 2}) {
        SCOPED_TRACE(int(bus));
        fx_fixture fx;
        fx.record[0] = METAPATCH_FX_REVERB;
        fx.record[1] = bus;  // non-zero selects the Aux bus
        fx.record[2] = 127;  // send
        fx.record[3] = 64;   // dry/wet
        fx.record[4] = 60;
        fx.record[5] = 64;
        fx.record[6] = 40;
        synth_dsp_fx* reverb = fx.build();
        ASSERT_NE(reverb, nullptr);
        float* own = bus ? fx.aux_bus : fx.main_bus;
        float* other = bus ? fx.main_bus : fx.aux_bus;
        float energy = 0;
        for (int b = 0; b < 400; ++b) {
            for (int i = 0; i < 48; ++i) {
                fx.main_bus[i] = fx.aux_bus[i] = (b == 0 && i == 0) ? 1.0f : 0.0f;
                fx.aux_bus[i] *= 0.5f;
            }
            const float other_before = other[0];
            synth_dsp_fx_process_param_t p = fx.param();
            reverb->process(p);
            EXPECT_EQ(other[0], other_before);
            for (int i = 0; i < 48; ++i) energy += own[i] * own[i];
        }
        // The other bus is never written; this bus carries the tail.
        EXPECT_GT(energy, 1e-4f);
        synth_dsp_destroy_fx(reverb);
    }
}

TEST(ReverbEffect, DryWetAndSendLaws) {
    auto render = [](unsigned char send, unsigned char dry_wet, float* last_block) {
        fx_fixture fx;
        fx.record[0] = METAPATCH_FX_REVERB;
        fx.record[2] = send;
        fx.record[3] = dry_wet;
        fx.record[4] = 38;
        fx.record[5] = 64;
        fx.record[6] = 64;
        synth_dsp_fx* reverb = fx.build();
        for (int b = 0; b < 800; ++b) {
            for (int i = 0; i < 48; ++i) fx.main_bus[i] = float(std::sin((b * 48 + i) * 0.05));
            synth_dsp_fx_process_param_t p = fx.param();
            reverb->process(p);
        }
        for (int i = 0; i < 48; ++i) last_block[i] = fx.main_bus[i];
        synth_dsp_destroy_fx(reverb);
    };
    float out[48];
    // Dry/wet 0: the bus passes unchanged.
    render(127, 0, out);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(out[i], float(std::sin((799 * 48 + i) * 0.05))) << i;
    // Send 0 and full wet: nothing reaches the reverb, so the bus ends up silent.
    render(0, 127, out);
    for (int i = 0; i < 48; ++i) EXPECT_NEAR(out[i], 0.0f, 1e-4f) << i;
    // Full wet: the dry signal is gone, the reverb's output is there.
    render(127, 127, out);
    float e = 0;
    for (float x : out) e += x * x;
    EXPECT_GT(e, 1e-3f);
}

TEST(ReverbEffect, MappedParametersAreDecoded) {
    // Dry/wet mapped to a mapping value of 0 behaves like a dry/wet byte of 0.
    fx_fixture fx;
    fx.record[0] = METAPATCH_FX_REVERB;
    fx.record[2] = 127;
    fx.record[3] = 0x80 + 5;
    fx.modulation[5] = -20.0f;  // held to 0
    fx.record[4] = 0x80 + 40;   // beyond the mapping values: reads 0
    synth_dsp_fx* reverb = fx.build();
    for (int b = 0; b < 50; ++b) {
        for (int i = 0; i < 48; ++i) fx.main_bus[i] = 0.25f;
        synth_dsp_fx_process_param_t p = fx.param();
        reverb->process(p);
        for (int i = 0; i < 48; ++i) ASSERT_EQ(fx.main_bus[i], 0.25f);
    }
    synth_dsp_destroy_fx(reverb);
}

TEST(ReverbEffect, ARebuiltEffectStartsFromSilence) {
    // The engine never clears a data block: building the effect clears its memory, so a
    // new effect does not replay the tail the previous one left there.
    fx_fixture fx;
    fx.record[0] = METAPATCH_FX_REVERB;
    fx.record[2] = 127;
    fx.record[3] = 127;
    fx.record[4] = 120;
    fx.record[5] = 64;
    fx.record[6] = 64;
    synth_dsp_fx* reverb = fx.build();
    for (int b = 0; b < 200; ++b) {
        for (int i = 0; i < 48; ++i) fx.main_bus[i] = (b == 0 && i == 0) ? 1.0f : 0.0f;
        synth_dsp_fx_process_param_t p = fx.param();
        reverb->process(p);
    }
    float e = 0;
    for (float x : fx.main_bus) e += x * x;
    ASSERT_GT(e, 0.0f);  // still ringing
    synth_dsp_destroy_fx(reverb);

    reverb = fx.build();
    for (int b = 0; b < 400; ++b) {
        for (float& x : fx.main_bus) x = 0.0f;
        synth_dsp_fx_process_param_t p = fx.param();
        reverb->process(p);
        for (float x : fx.main_bus) ASSERT_EQ(x, 0.0f) << b;
    }
    synth_dsp_destroy_fx(reverb);
}
