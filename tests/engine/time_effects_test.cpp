// What every time-based effect type shares: which buses it writes, that undefined scratch
// and garbage in its data block never reach the output, that it stays bounded at its
// highest feedback for a minute, and that random records, clocks and hostile input leave
// it finite.
#include "time_fx_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>

using namespace time_fx_test;

namespace {

struct type_t {
    unsigned char type;
    bool both_buses;  // writes Main and Aux, whatever byte 1 says
};
const type_t kTypes[] = {
    {METAPATCH_FX_DELAY, false},           {METAPATCH_FX_DELAY_SYNC, false},
    {METAPATCH_FX_PINGPONG_DELAY, true},   {METAPATCH_FX_PINGPONG_DELAY_SYNC, true},
    {METAPATCH_FX_CHORUS, false},          {METAPATCH_FX_PHASER, false},
    {METAPATCH_FX_PITCH_SHIFTER, false},   {METAPATCH_FX_TREMOLO, false},
    {METAPATCH_FX_ROTARY_SPEAKER, false},  {METAPATCH_FX_ROTARY_SPEAKER_STEREO, true},
};

// The type's record with every parameter at its schema default; byte 1 as given (for the
// ping-pong types it is the send).
std::vector<unsigned char> type_defaults(unsigned char type, unsigned char byte1) {
    switch (type) {
        case METAPATCH_FX_DELAY: return {type, byte1, 127, 64, 64, 64, 64};
        case METAPATCH_FX_DELAY_SYNC: return {type, byte1, 127, 64, 6, 64, 64};
        case METAPATCH_FX_PINGPONG_DELAY: return {type, byte1, 64, 0, 64, 64, 64};
        case METAPATCH_FX_PINGPONG_DELAY_SYNC: return {type, byte1, 64, 0, 6, 64, 64};
        case METAPATCH_FX_CHORUS: return {type, byte1, 127, 64, 64, 0, 64, 0};
        case METAPATCH_FX_PHASER: return {type, byte1, 127, 64, 64, 0};
        case METAPATCH_FX_PITCH_SHIFTER: return {type, byte1, 127, 64, 64, 64};
        default: return {type, byte1, 64, 64};  // tremolo and the rotary speakers
    }
}
std::vector<unsigned char> defaults(unsigned char type, unsigned char byte1) {
    std::vector<unsigned char> r = type_defaults(type, byte1);
    r.resize(20, 0);
    return r;
}

std::unique_ptr<runner> build(const std::vector<unsigned char>& record) { return std::make_unique<runner>(record); }

float hash_noise(size_t n, uint32_t seed) {
    uint32_t h = uint32_t(n) * 2654435761u ^ seed * 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return float(h % 200001u) / 100000.0f - 1.0f;
}

TEST(TimeEffects, EachWritesOnlyTheBusesItOwns) {
    for (const type_t& t : kTypes)
        for (unsigned char byte1 : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << int(t.type) << " byte 1 = " << int(byte1));
            auto r = build(defaults(t.type, byte1));
            ASSERT_NE(r->module, nullptr);
            const signal_fn main_in = [](size_t n) { return 0.5f * hash_noise(n, 1); };
            const signal_fn aux_in = [](size_t n) { return 0.5f * hash_noise(n, 2); };
            r->run(1500, main_in, aux_in);  // longer than the default delays
            const bool aux_is_own = byte1 != 0;
            bool main_changed = false, aux_changed = false;
            for (size_t i = 0; i < r->main_out.size(); ++i) {
                ASSERT_TRUE(std::isfinite(r->main_out[i]) && std::isfinite(r->aux_out[i])) << i;
                main_changed |= r->main_out[i] != main_in(i);
                aux_changed |= r->aux_out[i] != aux_in(i);
            }
            if (t.both_buses) {
                EXPECT_TRUE(main_changed);
                EXPECT_TRUE(aux_changed);
            } else {
                EXPECT_EQ(main_changed, !aux_is_own);
                EXPECT_EQ(aux_changed, aux_is_own);
            }
        }
}

TEST(TimeEffects, SilenceFromConstructionIsExactlyZero) {
    // The data block was all not-a-number before setup and the scratch blocks are
    // not-a-number before every block: nothing of it reaches the buses.
    for (const type_t& t : kTypes) {
        SCOPED_TRACE(int(t.type));
        std::vector<unsigned char> record = defaults(t.type, 0);
        // The longest delays and highest feedbacks, so every line position is read.
        if (t.type == METAPATCH_FX_DELAY || t.type == METAPATCH_FX_PINGPONG_DELAY) record[4] = 127;
        const bool has_feedback = t.type != METAPATCH_FX_TREMOLO && t.type != METAPATCH_FX_ROTARY_SPEAKER &&
                                  t.type != METAPATCH_FX_ROTARY_SPEAKER_STEREO && t.type != METAPATCH_FX_PITCH_SHIFTER;
        if (has_feedback) record[5] = 127;
        auto r = build(record);
        r->run(2500, zero, zero);
        for (size_t i = 0; i < r->main_out.size(); ++i) {
            ASSERT_EQ(r->main_out[i], 0.0f) << i;
            ASSERT_EQ(r->aux_out[i], 0.0f) << i;
        }
    }
}

TEST(TimeEffects, ALineNeverWrittenReadsAsACleared) {
    // The long lines are not cleared when the effect is built: whatever the data block held
    // before, the output is the very output of a cleared block, until and after the lines
    // have been filled once.
    for (unsigned char type : {METAPATCH_FX_DELAY, METAPATCH_FX_DELAY_SYNC, METAPATCH_FX_PINGPONG_DELAY,
                               METAPATCH_FX_PINGPONG_DELAY_SYNC, METAPATCH_FX_PITCH_SHIFTER, METAPATCH_FX_CHORUS,
                               METAPATCH_FX_ROTARY_SPEAKER_STEREO}) {
        SCOPED_TRACE(int(type));
        std::vector<unsigned char> record = defaults(type, type >= METAPATCH_FX_PINGPONG_DELAY ? 127 : 0);
        if (type == METAPATCH_FX_DELAY || type == METAPATCH_FX_PINGPONG_DELAY) record[4] = 127;  // one second
        runner garbage(record);  // built on a data block of not-a-number
        runner cleared(record, 0);
        const signal_fn main_in = [](size_t n) { return n < 30000 ? 0.0f : 0.5f * hash_noise(n, 7); };
        const signal_fn aux_in = [](size_t n) { return 0.5f * hash_noise(n, 8); };
        for (int b = 0; b < 3000; ++b) {
            garbage.block(main_in, aux_in);
            cleared.block(main_in, aux_in);
            auto bits = [](float x) { return std::bit_cast<uint32_t>(x); };
            for (size_t n = 0; n < 48; ++n) {
                ASSERT_EQ(bits(garbage.fx.main_bus[n]), bits(cleared.fx.main_bus[n])) << b;
                ASSERT_EQ(bits(garbage.fx.aux_bus[n]), bits(cleared.fx.aux_bus[n])) << b;
            }
            garbage.main_out.clear();
            garbage.aux_out.clear();
            cleared.main_out.clear();
            cleared.aux_out.clear();
        }
    }
}

TEST(TimeEffects, AMinuteAtTheHighestFeedbackStaysBounded) {
    struct Case {
        unsigned char type;
        unsigned char damping;
        bool dc;
    };
    std::vector<Case> cases;
    for (unsigned char type : {METAPATCH_FX_DELAY, METAPATCH_FX_PINGPONG_DELAY, METAPATCH_FX_PINGPONG_DELAY_SYNC})
        for (unsigned char damping : {0, 64})
            for (bool dc : {false, true}) cases.push_back({type, damping, dc});
    for (unsigned char type : {METAPATCH_FX_CHORUS, METAPATCH_FX_PHASER})
        for (bool dc : {false, true}) cases.push_back({type, 0, dc});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " damping " << int(c.damping) << " dc " << c.dc);
        std::vector<unsigned char> record = defaults(c.type, 127);
        if (c.type == METAPATCH_FX_CHORUS || c.type == METAPATCH_FX_PHASER) {
            record[1] = 0;
            record[5] = 127;  // feedback
        } else {
            record[1] = c.type == METAPATCH_FX_DELAY ? 0 : 127;  // bus, or the ping-pong send
            record[3] = c.type == METAPATCH_FX_DELAY ? 127 : 64;  // full wet, or both buses sent
            record[5] = 127;
            record[6] = c.damping;
        }
        record[c.type == METAPATCH_FX_DELAY || c.type >= METAPATCH_FX_PINGPONG_DELAY ? 2 : 3] = 127;
        auto r = build(record);
        const uint32_t seed = c.type;
        const signal_fn in = c.dc ? signal_fn([](size_t) { return 0.9f; })
                                  : signal_fn([seed](size_t n) { return 0.9f * hash_noise(n, seed); });
        float highest = 0.0f;
        for (int b = 0; b < 60000; ++b) {
            r->block(in, in);
            for (size_t n = 0; n < 48; ++n) {
                const float m = r->fx.main_bus[n], a = r->fx.aux_bus[n];
                ASSERT_TRUE(std::isfinite(m) && std::isfinite(a)) << b;
                highest = std::max(highest, std::max(std::fabs(m), std::fabs(a)));
            }
            r->forget();  // keep no minute of output
        }
        // The lines hold +-4 at most and the bus mixes that with the 0.9 input; the phaser's
        // loop input is held the same way, and its all-pass chain may ring above it.
        EXPECT_LE(highest, c.type == METAPATCH_FX_PHASER ? 16.0f : 4.0f + 0.9f);
        EXPECT_GT(highest, 0.1f);
    }
}

// Random records and clocks, and buses that now and then carry not-a-number, infinities,
// huge values and loud DC: no fault, and the output is finite in every block whose input
// is finite.
TEST(TimeEffects, FuzzedRecordsClocksAndInputs) {
    std::mt19937 rng(2024);
    auto u = [&](unsigned n) { return unsigned(rng() % n); };
    const float hostile[] = {NAN, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             3e38f, -3e38f, 1e20f, 1e-40f};
#ifdef ZORNA_SANITIZED
    const int rounds = 60;
#else
    const int rounds = 200;
#endif
    for (int round = 0; round < rounds; ++round) {
        const type_t& t = kTypes[u(10)];
        SCOPED_TRACE(testing::Message() << "round " << round << " type " << int(t.type));
        std::vector<unsigned char> record(20);
        record[0] = t.type;
        for (size_t i = 1; i < 20; ++i) {
            const unsigned k = u(100);
            record[i] = static_cast<unsigned char>(k < 60 ? u(128) : k < 85 ? 0x80 + u(48) : u(256));
        }
        auto r = build(record);
        ASSERT_NE(r->module, nullptr);
        for (float& m : r->fx.modulation) {
            const unsigned k = u(10);
            m = k < 6 ? float(u(128)) : k == 6 ? NAN : k == 7 ? -1e9f : k == 8 ? 1e9f : float(u(128)) + 0.5f;
        }
        uint32_t clock = rng();
        for (int b = 0; b < 400; ++b) {
            // The clock runs, stops, jumps and rewinds.
            const unsigned k = u(100);
            clock += k < 70 ? u(3) : k < 80 ? 0 : k < 90 ? uint32_t(u(100000)) : uint32_t(-int32_t(u(100000)));
            r->clock = clock;
            if (u(50) == 0) r->fx.record[1 + u(19)] = static_cast<unsigned char>(u(256));
            const unsigned mode = u(100);
            const float h = hostile[u(7)];
            const bool finite_block = mode >= 20 || std::isfinite(h);
            const signal_fn in = mode < 10   ? signal_fn([h](size_t) { return h; })
                                 : mode < 20 ? signal_fn([h](size_t n) { return n % 7 == 0 ? h : 0.3f; })
                                 : mode < 30 ? signal_fn([](size_t) { return 50.0f; })
                                             : signal_fn([b](size_t n) { return hash_noise(n, uint32_t(b)); });
            r->block(in, mode < 5 ? zero : in);
            if (finite_block) {
                for (size_t n = 0; n < 48; ++n) {
                    ASSERT_TRUE(std::isfinite(r->fx.main_bus[n])) << "block " << b << " mode " << mode << " " << h;
                    ASSERT_TRUE(std::isfinite(r->fx.aux_bus[n])) << "block " << b << " mode " << mode << " " << h;
                }
            }
            r->forget();
        }
    }
}

}  // namespace
