// The resonator effects, comb filter, filter bank and formant filter under random bytes,
// mapped markers and hostile buses (noise, loud DC, NaN, infinities, huge values): no fault
// under the sanitizers, and finite output once the input is finite again. Then minute-long
// runs at the settings that ring the longest stay bounded.
#include "fx_fixture.h"
#include "resonant_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace resonant_test;

namespace {

const unsigned kTypes[] = {METAPATCH_FX_MODAL_RESONATOR, METAPATCH_FX_STRING_RESONATOR, METAPATCH_FX_FORMANT_FILTER,
                           METAPATCH_FX_COMB_FILTER, METAPATCH_FX_FILTER_BANK};

// One seeded generator feeds every draw, so a seed replays the same run; adding, removing or
// reordering a draw changes everything after it for that seed.
struct hostile {
    std::mt19937 rng;
    explicit hostile(uint32_t seed) : rng(seed) {}
    // Gives 0 to n - 1, so n must not be 0; `u(n) == 0` serves as a one-in-n chance.
    unsigned u(unsigned n) { return unsigned(rng() % n); }
    // Both ends are reachable: a remainder of 0 gives -1, 1000000 gives 0 and 2000000 gives 1.
    float uniform() { return float(rng() % 2000001) / 1000000.0f - 1.0f; }

    // 70 % plain values 0..127, 15 % from 128..175 and 15 % from the whole byte range. With 0x80
    // as entry 0, 160..175 are the ones that point past entry 31.
    unsigned char byte() {
        const unsigned r = u(100);
        if (r < 70) return static_cast<unsigned char>(u(128));
        if (r < 85) return static_cast<unsigned char>(0x80 + u(48));  // marks, also past entry 31
        return static_cast<unsigned char>(u(256));
    }
    // A quarter of the draws are specials; the rest lie in -1..128, so even ordinary values can
    // fall slightly outside 0..127.
    float modulation() {
        const float specials[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 300.0f, -5.0f, 127.0f};
        return u(4) == 0 ? specials[u(8)] : float(u(128)) + uniform();
    }
    float pitch() {
        const float specials[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f, 200.0f, -200.0f};
        return u(5) == 0 ? specials[u(8)] : float(u(128));
    }
    // Kinds of bus: 0 quiet noise, 1 loud noise, 2 loud DC, 3 NaN, 4 +-inf, 5 huge, 6 sine.
    float sample(unsigned kind, size_t n) {
        switch (kind) {
            case 0: return 0.5f * uniform();
            case 1: return 20.0f * uniform();
            case 2: return 100.0f;
            // The sign is drawn per sample, so both infinities can meet inside one filter state,
            // where their sum is NaN.
            case 3: return u(3) == 0 ? std::numeric_limits<float>::quiet_NaN() : uniform();
            case 4: return u(2) ? INFINITY : -INFINITY;
            // Still finite, but close to the largest float (about 3.4e38): adding two of the same
            // sign overflows to infinity.
            case 5: return (u(2) ? 1.0f : -1.0f) * 3e38f;
            // Takes kind 6, since callers draw from u(7). The phase comes from the running sample
            // count, about 314 samples a period.
            default: return float(std::sin(0.02 * double(n)));
        }
    }
};

}  // namespace

TEST(FxResonantFuzz, HostileBytesAndBusesNeverFaultAndRecover) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        hostile h(seed);
        audio_thread_mode(seed);
        for (unsigned type : kTypes) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " type " << type);
            fx_fixture fx;
            // Set before build(), which picks the module from this byte. Later changes touch bytes
            // 1..19 only, so the type always matches the module built.
            fx.record[0] = static_cast<unsigned char>(type);
            for (unsigned i = 1; i < 20; ++i) fx.record[i] = h.byte();
            synth_dsp_fx* m = fx.build();
            ASSERT_NE(m, nullptr);
            size_t n = 0;
            for (int round = 0; round < 12; ++round) {
                const unsigned kind = h.u(7);
                // Describes the main bus only. The check after process() is skipped in these
                // rounds, and applies from the very first block of the next ordinary round, with
                // no time allowed to settle.
                const bool hostile_round = kind >= 3 && kind <= 5;
                for (int b = 0; b < 40; ++b) {
                    if (h.u(10) == 0) fx.record[1 + h.u(19)] = h.byte();
                    if (h.u(8) == 0) fx.record[8] = static_cast<unsigned char>(h.u(256));  // voices
                    if (h.u(8) == 0) fx.record[12] = static_cast<unsigned char>(h.u(256));  // quality
                    for (float& v : fx.modulation) v = h.modulation();
                    for (float& v : fx.pitch_sources) v = h.pitch();
                    for (auto& t : fx.trigger_flags) t = static_cast<uint8_t>(h.u(3) == 0 ? 1 : 0);
                    for (int i = 0; i < 48; ++i, ++n) {
                        fx.main_bus[i] = h.sample(kind, n);
                        // The kind is drawn anew for each sample here, so the aux bus can carry
                        // NaN or infinities even in an ordinary round. That is why the check in
                        // the loop wants record byte 1 at 0.
                        fx.aux_bus[i] = h.sample(h.u(7), n);
                    }
                    for (auto* s : fx.scratch)
                        for (int i = 0; i < 48; ++i) s[i] = std::numeric_limits<float>::quiet_NaN();
                    auto p = fx.param();
                    m->process(p);
                    // Right after a hostile round: nothing of it was kept.
                    if (!hostile_round && fx.record[1] == 0)
                        ASSERT_TRUE(all_finite(fx.main_bus, 48)) << "round " << round << " block " << b;
                }
            }
            // Finite input once more: finite output, on both buses.
            fx.pitch_sources[0] = 64.0f;
            // Mapped bytes now read finite values. The record keeps whatever random bytes the last
            // block left, so recovery is tested at those settings.
            for (float& v : fx.modulation) v = 64.0f;
            for (int b = 0; b < 50; ++b) {
                // Both buses are refilled for each block because the module writes its output in
                // place; they share one draw per sample.
                for (int i = 0; i < 48; ++i) fx.main_bus[i] = fx.aux_bus[i] = h.sample(0, n++);
                auto p = fx.param();
                m->process(p);
                ASSERT_TRUE(all_finite(fx.main_bus, 48)) << b;
                ASSERT_TRUE(all_finite(fx.aux_bus, 48)) << b;
            }
            // The module lives in the fixture's own storage, so it has to be destroyed before `fx`
            // leaves scope.
            synth_dsp_destroy_fx(m);
        }
    }
}

TEST(FxResonantStability, MinuteLongRunsAtTheLongestRingingSettingsStayBounded) {
    struct Case {
        const char* name;
        unsigned type;
        // (record byte, value) pairs. Bytes not listed stay 0 from the fixture; schema defaults
        // are not applied here.
        std::initializer_list<std::pair<unsigned, unsigned char>> bytes;
        int input;  // 0 noise, 1 a sine on the first band
        float bound;
    };
    const Case cases[] = {
        {"modal damping 0", METAPATCH_FX_MODAL_RESONATOR,
         {{2, 127}, {3, 127}, {5, 127}, {6, 0}, {8, 3}, {9, 0}, {10, 48}, {11, 64}, {12, 4}}, 0, 1.5f},
        {"string damping 0", METAPATCH_FX_STRING_RESONATOR,
         {{2, 127}, {3, 127}, {4, 127}, {5, 127}, {6, 0}, {8, 3}, {9, 0}, {10, 40}, {11, 64}}, 0, 1.5f},
        {"comb feedback 0", METAPATCH_FX_COMB_FILTER, {{2, 127}, {3, 127}, {4, 0}, {5, 0}, {6, 60}, {7, 64}}, 0, 1.01f},
        {"comb feedback 127", METAPATCH_FX_COMB_FILTER, {{2, 127}, {3, 127}, {4, 127}, {5, 0}, {6, 60}, {7, 64}}, 0, 1.01f},
        {"bank resonance 127", METAPATCH_FX_FILTER_BANK,
         {{2, 0}, {3, 127}, {4, 69}, {8, 64}, {12, 127}, {16, 127}, {17, 0}, {18, 0}, {19, 0}}, 1, 1.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio_thread_mode();
        fx_fixture fx;
        fx.pitch_sources[0] = 64.0f;
        fx.record[0] = static_cast<unsigned char>(c.type);
        for (auto [i, v] : c.bytes) fx.record[i] = v;
        synth_dsp_fx* m = fx.build();
        // Reseeded for each case, so a case's noise does not depend on the cases before it.
        std::mt19937 rng(7);
        float highest = 0;
        size_t n = 0;
        // 60000 blocks of 48 samples are 2,880,000 samples, one minute at 48 kHz.
        for (int b = 0; b < 60000; ++b) {
            // Either input peaks at 0.5, so a bound of 1.01 allows about twice the input level.
            // `n` runs on across blocks, which keeps the sine free of jumps.
            for (int i = 0; i < 48; ++i, ++n)
                fx.main_bus[i] = c.input == 0 ? float(rng() % 20001) / 20000.0f - 0.5f
                                              : 0.5f * float(std::sin(2 * M_PI * (440.0 / 48000.0) * double(n)));
            auto p = fx.param();
            m->process(p);
            // Must come before the peak update: std::max(highest, NaN) returns `highest`, so a NaN
            // would otherwise go unnoticed.
            ASSERT_TRUE(all_finite(fx.main_bus, 48)) << b;
            for (float v : fx.main_bus) highest = std::max(highest, std::fabs(v));
        }
        EXPECT_LE(highest, c.bound);
        synth_dsp_destroy_fx(m);
    }
}
