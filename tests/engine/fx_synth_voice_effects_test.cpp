// What the FM operator, the snare drum and the granular processor owe the voice: the
// other bus stays bit for bit as it was, the NaN the scratch blocks hold never reaches the
// output, and hostile records, mapping values and buses break nothing, with finite output
// once the input is finite again.
#include "fx_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

// Three effect types run block by block, 48 samples per call, through the same tests: noise on
// both buses, random hostile state, pure silence, and long runs at extreme settings. In the
// block-by-block tests the order is fixed: fill the buses, poison the scratch blocks, build the
// process parameters, call the module, then look at the buses. The random test draws its data from
// one seeded generator, so the seed in a failure's trace names the run to repeat.
const metapatch_type_fx_type_t kTypes[] = {
    METAPATCH_FX_FM_OPERATOR,
    METAPATCH_FX_SNARE_DRUM,
    METAPATCH_FX_GRANULAR_PROCESSOR,
};

// A small xorshift generator: each step scrambles the 64-bit state and hands out its upper half.
// All draws share that state, so adding or removing one changes everything drawn after it.
struct rng {
    uint64_t s;
    // The state must not be zero, because the shifts and xors would then yield zero forever. The
    // added 1 covers seed 0, which starts at state 1.
    explicit rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 32);
    }
    // The result lies in 0 to n - 1; n must not be zero, since it is the divisor.
    uint32_t below(uint32_t n) { return next() % n; }
    // Keeps 24 bits, which a float holds exactly, so the result never rounds up to 1: the largest
    // is 16777215 / 16777216.
    float unit() { return float(next() >> 8) * (1.0f / 16777216.0f); }
};

// Five of the seven draws give a bad or out-of-range value; 5 and 6 fall to the default, an
// ordinary value from 0 up to but not including 127.
float hostile_value(rng& r) {
    const float inf = std::numeric_limits<float>::infinity();
    switch (r.below(7)) {
        case 0: return NAN;
        case 1: return r.below(2) ? inf : -inf;
        case 2: return r.below(2) ? 1e30f : -1e30f;
        case 3: return -5.0f;
        case 4: return 1e4f;
        default: return r.unit() * 127.0f;
    }
}

void hostile_bus(rng& r, float* bus) {
    // One shape holds for the whole block, so a constant level or a full block of infinities
    // occurs as well as mixed samples. Shape 5 takes the default and gives silence.
    const int shape = int(r.below(6));
    const float dc = (r.below(2) ? 1.0f : -1.0f) * 50.0f * r.unit();
    for (int i = 0; i < 48; ++i) {
        switch (shape) {
            case 0: bus[i] = 2 * r.unit() - 1; break;
            case 1: bus[i] = dc; break;
            // NaN lands on about one sample in eight, between ordinary noise.
            case 2: bus[i] = r.below(8) ? 2 * r.unit() - 1 : NAN; break;
            case 3: bus[i] = r.below(2) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity(); break;
            case 4: bus[i] = (r.below(2) ? 1e30f : -1e30f) * r.unit(); break;
            default: bus[i] = 0.0f; break;
        }
    }
}

}  // namespace

TEST(FxSynthVoiceEffects, OtherBusUntouchedAndScratchNeverLeaks) {
    for (auto type : kTypes)
        for (unsigned char bus : {0, 1}) {
            SCOPED_TRACE(testing::Message() << metapatch_section_fx_module[type].name << " bus " << int(bus));
            fx_player f(type, {{1, bus}});
            f.fx.pitch_sources[1] = 60.0f;
            f.fx.expression[1] = 1.0f;
            // Different seeds keep the two buses unlike each other, so copying or mixing one into
            // the other would show up in the comparison.
            fx_noise a(3), b(4);
            for (int block = 0; block < 400; ++block) {
                float other_in[48];
                for (int i = 0; i < 48; ++i) {
                    f.own()[i] = 0.8f * a();
                    other_in[i] = f.other()[i] = 0.8f * b();
                }
                // Repeated before every block, so a block can't lean on scratch contents left by
                // the one before.
                f.fx.poison_scratch();
                synth_dsp_fx_process_param_t p = f.fx.param();
                f.module->process(p);
                // Compares bits, not values: even a zero that changed its sign would fail, though
                // == would accept it.
                ASSERT_EQ(std::memcmp(other_in, f.other(), sizeof other_in), 0) << "block " << block;
                for (int i = 0; i < 48; ++i) ASSERT_TRUE(std::isfinite(f.own()[i])) << "block " << block;
            }
        }
}

TEST(FxSynthVoiceEffects, HostileRecordsMappingsAndBusesBreakNothing) {
    for (auto type : kTypes)
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(testing::Message() << metapatch_section_fx_module[type].name << " seed " << seed);
            rng r(seed);
            fx_player f(type, {}, uint32_t(seed));
            auto randomise = [&] {
                // Starts at 1 because byte 0 holds the effect type, which must keep matching the
                // module already built. Byte 1, the bus choice, is randomised too, so the effect
                // may change buses in the middle of a run.
                for (unsigned i = 1; i < 20; ++i) {
                    switch (r.below(4)) {
                        // Covers 0x80 to 0xFF, while only 32 modulation values are filled below;
                        // 0x80 + 40, for example, points beyond them.
                        case 0: f.fx.record[i] = (unsigned char)(0x80 + r.below(128)); break;  // markers past 31 too
                        case 1: f.fx.record[i] = r.below(2) ? 0 : 127; break;
                        default: f.fx.record[i] = (unsigned char)r.below(128); break;
                    }
                }
                for (int k = 0; k < 10; ++k) f.fx.pitch_sources[k] = r.below(4) ? 127.0f * r.unit() : hostile_value(r);
                f.fx.expression[1] = r.below(4) ? r.unit() : hostile_value(r);
                for (size_t e = 0; e < 4; ++e) {
                    f.fx.entries.target[e] = nullptr;
                    f.fx.entries.virtual_module[e] = (unsigned char)(11 + r.below(3));
                    f.fx.entries.saved[e] = (unsigned char)r.below(2);
                    f.fx.entries.value[e] = r.below(3) ? r.unit() : hostile_value(r);
                }
            };
            randomise();
            for (int block = 0; block < 1500; ++block) {
                // Redraws about every 30 blocks, some 50 times in 1500, so settings also jump
                // while the module still carries state from the previous ones.
                if (r.below(30) == 0) randomise();
                for (int k = 0; k < 32; ++k) f.fx.modulation[k] = hostile_value(r);
                hostile_bus(r, f.fx.main_bus);
                hostile_bus(r, f.fx.aux_bus);
                f.fx.poison_scratch();
                synth_dsp_fx_process_param_t p = f.fx.param();
                // Output isn't checked in this phase, as the input itself may be NaN or infinite;
                // the call only has to return. Whatever state it leaves behind is carried into the
                // finite phase.
                f.module->process(p);
            }
            // Finite input and controls again (the record stays as random as it was).
            for (int k = 0; k < 32; ++k) f.fx.modulation[k] = r.unit() * 127.0f;
            for (int k = 0; k < 10; ++k) f.fx.pitch_sources[k] = 127.0f * r.unit();
            f.fx.expression[1] = r.unit();
            // Only the values need replacing: the other entry fields are never made non-finite.
            for (size_t e = 0; e < 4; ++e) f.fx.entries.value[e] = r.unit();
            for (int block = 0; block < 40; ++block) {
                for (int i = 0; i < 48; ++i) {
                    f.fx.main_bus[i] = 2 * r.unit() - 1;
                    f.fx.aux_bus[i] = 2 * r.unit() - 1;
                }
                f.fx.poison_scratch();
                synth_dsp_fx_process_param_t p = f.fx.param();
                f.module->process(p);
                if (block < 2) continue;  // the converters' histories pass
                for (int i = 0; i < 48; ++i) {
                    // Both buses are checked because the random bus byte may select either one,
                    // and the unselected one must still hold its finite input.
                    ASSERT_TRUE(std::isfinite(f.fx.main_bus[i])) << "block " << block;
                    ASSERT_TRUE(std::isfinite(f.fx.aux_bus[i])) << "block " << block;
                }
            }
        }
}

TEST(FxSynthVoiceEffects, SilenceFromConstructionGivesExactZeros) {
    // The operator is an oscillator and plays on a silent bus; the others only answer
    // their input. Defaults and loud settings, both buses.
    for (auto type : kTypes) {
        if (type == METAPATCH_FX_FM_OPERATOR) continue;
        for (unsigned char bus : {0, 1})
            for (unsigned char level : {64, 127}) {
                SCOPED_TRACE(testing::Message() << metapatch_section_fx_module[type].name << " bus " << int(bus)
                                                << " level " << int(level));
                fx_settings s{{1, bus}};
                // Bytes 0 and 1 are left out, being the type and the bus; every later parameter
                // gets the same level.
                for (unsigned i = 2; i < fx_param_count(type); ++i) s.push_back({i, level});
                fx_player f(type, s);
                for (float x : f.play(2000, [](long) { return 0.0f; })) ASSERT_EQ(x, 0.0f);
            }
    }
}

TEST(FxSynthVoiceEffects, ExtremeSettingsStayBoundedForAMinute) {
    // A minute of loud noise at each extreme, then a minute of silence.
    const struct {
        metapatch_type_fx_type_t type;
        fx_settings settings;
    } cases[] = {
        {METAPATCH_FX_SNARE_DRUM, {{2, 127}, {3, 127}, {4, 0}, {5, 0}, {6, 127}, {7, 127}}},
        {METAPATCH_FX_SNARE_DRUM, {{2, 127}, {3, 127}, {4, 127}, {5, 127}, {6, 0}, {7, 0}}},
        {METAPATCH_FX_GRANULAR_PROCESSOR, {{2, 127}, {3, 127}, {6, 127}, {9, 127}, {12, 127}}},
        {METAPATCH_FX_GRANULAR_PROCESSOR, {{2, 127}, {3, 127}, {6, 127}, {7, 1}, {9, 127}, {12, 127}, {11, 127}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << metapatch_section_fx_module[c.type].name << " case " << (&c - cases));
        fx_player f(c.type, c.settings);
        fx_noise noise(21);
        // 60 * 1000 blocks of 48 samples are 2,880,000 samples, one minute at 48 kHz.
        const auto loud = f.play(60 * 1000, [&](long) { return noise(); });
        ASSERT_TRUE(fx_all_finite(loud));
        // A loose ceiling against noise within about one: it catches feedback that runs away, not
        // a change in loudness.
        EXPECT_LT(fx_peak(loud), 100.0f);
        // The same player goes on, so the state built up by the loud minute feeds the silent one,
        // and a loop that grows without input would show here.
        const auto quiet = f.play(60 * 1000, [](long) { return 0.0f; });
        ASSERT_TRUE(fx_all_finite(quiet));
        EXPECT_LT(fx_peak(quiet), 100.0f);
    }
}
