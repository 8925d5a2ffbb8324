#include "engine/synth_arpeggiator.h"

#include "patch/dsp_random.h"
#include "patch/dsp_random_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using V = std::vector<int>;

// Keys in the order they were struck; sorted they are 60 62 64 65 67.
constexpr unsigned char kKeys[5] = {64, 60, 67, 62, 65};
constexpr unsigned char kVelocities[5] = {11, 12, 13, 14, 15};

// The notes of consecutive steps when the arpeggio steps at every tick (period 1, no swing).
V play(dsp_arpeggiator_mode_t mode, unsigned n, unsigned steps, unsigned long long repeats = 1,
       signed char distance = 0, int offset = 0, const unsigned char* keys = kKeys) {
    dsp_arpeggiator arp;
    arp.reset();
    V out;
    for (unsigned t = 0; t < steps; ++t) {
        const bool stepped = arp.process(keys, kVelocities, n, t, mode, 1, 0, repeats, distance, offset, 0.5f);
        EXPECT_TRUE(stepped) << "tick " << t;
        out.push_back(arp.note);
    }
    return out;
}

// Ranks (0 = lowest key) to notes of the first n keys.
V notes_of_ranks(const V& ranks, unsigned n) {
    std::vector<int> sorted(kKeys, kKeys + n);
    std::sort(sorted.begin(), sorted.end());
    V out;
    for (int r : ranks) out.push_back(sorted[size_t(r)]);
    return out;
}

// One cycle of each pattern, as ranks of the sorted keys, for 2 to 5 keys. Empty: the
// pattern has no steps for that many keys.
struct PatternCase {
    dsp_arpeggiator_mode_t mode;
    const char* name;
    V cycle[4];  // n = 2, 3, 4, 5
};

const PatternCase kPatterns[] = {
    {DSP_ARPEGGIATOR_UP, "up", {{0, 1}, {0, 1, 2}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}}},
    {DSP_ARPEGGIATOR_DOWN, "down", {{1, 0}, {2, 1, 0}, {3, 2, 1, 0}, {4, 3, 2, 1, 0}}},
    {DSP_ARPEGGIATOR_UP_DOWN, "up_down", {{0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3, 2, 1}, {0, 1, 2, 3, 4, 3, 2, 1}}},
    {DSP_ARPEGGIATOR_DOWN_UP, "down_up", {{1, 0}, {2, 1, 0, 1}, {3, 2, 1, 0, 1, 2}, {4, 3, 2, 1, 0, 1, 2, 3}}},
    {DSP_ARPEGGIATOR_UP_AND_DOWN,
     "up_and_down",
     {{0, 1, 1, 0}, {0, 1, 2, 2, 1, 0}, {0, 1, 2, 3, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 4, 3, 2, 1, 0}}},
    {DSP_ARPEGGIATOR_DOWN_AND_UP,
     "down_and_up",
     {{1, 0, 0, 1}, {2, 1, 0, 0, 1, 2}, {3, 2, 1, 0, 0, 1, 2, 3}, {4, 3, 2, 1, 0, 0, 1, 2, 3, 4}}},
    {DSP_ARPEGGIATOR_CONVERGE, "converge", {{0, 1}, {0, 2, 1}, {0, 3, 1, 2}, {0, 4, 1, 3, 2}}},
    {DSP_ARPEGGIATOR_DIVERGE, "diverge", {{1, 0}, {1, 2, 0}, {2, 1, 3, 0}, {2, 3, 1, 4, 0}}},
    {DSP_ARPEGGIATOR_CONVERGE_DIVERGE,
     "converge_diverge",
     {{0, 1}, {0, 2, 1, 2}, {0, 3, 1, 2, 1, 3}, {0, 4, 1, 3, 2, 3, 1, 4}}},
    {DSP_ARPEGGIATOR_THUMB_UP, "thumb_up", {{0, 1}, {0, 1, 0, 2}, {0, 1, 0, 2, 0, 3}, {0, 1, 0, 2, 0, 3, 0, 4}}},
    {DSP_ARPEGGIATOR_THUMB_UP_DOWN,
     "thumb_up_down",
     {{}, {0, 1, 0, 2}, {0, 1, 0, 2, 0, 3, 0, 2}, {0, 1, 0, 2, 0, 3, 0, 4, 0, 3, 0, 2}}},
    {DSP_ARPEGGIATOR_PINKY_UP, "pinky_up", {{0, 1}, {0, 2, 1, 2}, {0, 3, 1, 3, 2, 3}, {0, 4, 1, 4, 2, 4, 3, 4}}},
    {DSP_ARPEGGIATOR_PINKY_UP_DOWN,
     "pinky_up_down",
     {{}, {0, 2, 1, 2}, {0, 3, 1, 3, 2, 3, 1, 3}, {0, 4, 1, 4, 2, 4, 3, 4, 2, 4, 1, 4}}},
};

TEST(Arpeggiator, PatternsPlayTheirNoteOrderForTwoToFiveKeys) {
    for (const PatternCase& c : kPatterns) {
        for (unsigned n = 2; n <= 5; ++n) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(n) + " keys");
            const V& cycle = c.cycle[n - 2];
            if (cycle.empty()) {
                // No pattern for this many keys: no note is ever chosen.
                EXPECT_EQ(play(c.mode, n, 6), V(6, 0));
                continue;
            }
            V expected = notes_of_ranks(cycle, n);
            const V once = expected;
            expected.insert(expected.end(), once.begin(), once.end());  // it wraps around
            EXPECT_EQ(play(c.mode, n, unsigned(expected.size())), expected);
        }
    }
}

TEST(Arpeggiator, OrderModePlaysTheKeysAsTheyWereStruck) {
    for (unsigned n = 2; n <= 5; ++n) {
        V expected(kKeys, kKeys + n);
        expected.insert(expected.end(), kKeys, kKeys + n);
        EXPECT_EQ(play(DSP_ARPEGGIATOR_ORDER, n, 2 * n), expected) << n << " keys";
    }
}

TEST(Arpeggiator, RandomModePlaysTheKeyTheRandomWordPicks) {
    uint32_t words[DSP_RANDOM_POOL_SIZE] = {};
    const uint32_t picks[] = {0, 3, 7, 4, 12, 1};  // high halves of the words drawn
    for (size_t i = 0; i < 6; ++i) words[i] = (picks[i] << 16) | 0xBEEFu;
    for (unsigned n = 2; n <= 5; ++n) {
        dsp_random_test_fill(words);
        V expected;
        for (uint32_t r : picks) expected.push_back(kKeys[r % n]);  // positions in arrival order
        EXPECT_EQ(play(DSP_ARPEGGIATOR_RANDOM, n, 6), expected) << n << " keys";
    }
}

TEST(Arpeggiator, OneKeyPlaysOnEveryStepInEveryMode) {
    for (int mode = 0; mode <= 15; ++mode) EXPECT_EQ(play(dsp_arpeggiator_mode_t(mode), 1, 4), V(4, 64)) << mode;
    // Without a pattern, two keys play nothing.
    EXPECT_EQ(play(DSP_ARPEGGIATOR_NO_PATTERN, 2, 4), V(4, 0));
}

TEST(Arpeggiator, PatternPositionsStayInsideTheList) {
    // Any step number, in range of the pattern or not, gives a position in the list.
    for (unsigned long long n = 0; n <= 32; ++n) {
        unsigned long long sorted[32];
        for (unsigned long long i = 0; i < n; ++i) sorted[i] = n - 1 - i;
        for (int mode = 0; mode <= 16; ++mode)
            for (unsigned long long k = 0; k < 200; ++k)
                EXPECT_LT(dsp_arpeggiator_pattern_get(dsp_arpeggiator_mode_t(mode), n, k, sorted, 123456),
                          n < 2 ? 1 : n)
                    << mode << " " << n << " " << k;
    }
}

TEST(Arpeggiator, RepeatsShiftByTheDistanceAndClampAtTheTop) {
    EXPECT_EQ(play(DSP_ARPEGGIATOR_UP, 3, 10, 3, 12), (V{60, 64, 67, 72, 76, 79, 84, 88, 91, 60}));
    const unsigned char high[3] = {110, 115, 120};
    EXPECT_EQ(play(DSP_ARPEGGIATOR_UP, 3, 7, 2, 12, 0, high), (V{110, 115, 120, 122, 127, 127, 110}));
    // A downward distance stops at note 0.
    const unsigned char low[1] = {10};
    EXPECT_EQ(play(DSP_ARPEGGIATOR_UP, 1, 4, 3, -7, 0, low), (V{10, 3, 0, 10}));
}

TEST(Arpeggiator, OffsetRotatesWhereThePatternStarts) {
    // Offset -1 with three keys going up: the highest key first, then the lowest.
    EXPECT_EQ(play(DSP_ARPEGGIATOR_UP, 3, 4, 1, 0, -1), (V{67, 60, 64, 67}));
    EXPECT_EQ(play(DSP_ARPEGGIATOR_UP, 3, 4, 1, 0, 8), (V{67, 60, 64, 67}));  // 8 mod 3 = 2
    EXPECT_EQ(play(DSP_ARPEGGIATOR_UP_DOWN, 3, 4, 1, 0, -3), (V{64, 67, 64, 60}));
    EXPECT_EQ(play(DSP_ARPEGGIATOR_UP_DOWN, 3, 4, 1, 0, -8), (V{60, 64, 67, 64}));  // a whole turn
}

// A voice's input record with its own note storage.
struct VoiceInput {
    unsigned char storage[6][SYNTH_NOTE_LIST_CAPACITY]{};
    synth_input_t in{};
    VoiceInput() {
        in.held = {storage[0], storage[1], 0};
        in.latched = {storage[2], storage[3], 0};
        in.chord = {storage[4], storage[5], 0};
    }
    void hold(std::initializer_list<int> notes) {
        in.held.count = 0;
        for (int n : notes) {
            in.held.notes[in.held.count] = (unsigned char)n;
            in.held.velocities[in.held.count++] = 100;
        }
    }
};

synth_arpeggiator_settings_t settings_with(unsigned char mode, unsigned char rate, float gate, float swing,
                                           unsigned char repeats = 1, float distance = 64, float offset = 64,
                                           unsigned char enabled = 1) {
    return {mode, rate, repeats, enabled, gate, swing, distance, offset};
}

// Tick-by-tick trace of one block per tick: step ticks, and the ticks the gate is open.
struct Trace {
    V steps, gate_open, notes;
};
Trace run(const synth_arpeggiator_settings_t& s, const synth_input_t& in, unsigned ticks) {
    dsp_arpeggiator arp;
    arp.reset();
    Trace t;
    for (unsigned tick = 0; tick < ticks; ++tick) {
        if (synth_arpeggiator_block(arp, s, in, tick, false)) {
            t.steps.push_back(int(tick));
            t.notes.push_back(arp.note);
        }
        if (arp.gate) t.gate_open.push_back(int(tick));
    }
    return t;
}

V range(int from, int to) {  // from..to inclusive
    V v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

V concat(std::initializer_list<V> parts) {
    V out;
    for (const V& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ArpeggiatorBlock, QuarterRateStepsEveryTwentyFourTicksWithHalfGate) {
    VoiceInput v;
    v.hold({60, 64, 67});
    const Trace t = run(settings_with(DSP_ARPEGGIATOR_UP_DOWN, 6, 32, 64), v.in, 100);
    EXPECT_EQ(t.steps, (V{0, 24, 48, 72, 96}));
    EXPECT_EQ(t.notes, (V{60, 64, 67, 64, 60}));
    // Gate 32 of a 24-tick step: open while at most 12 ticks have passed.
    EXPECT_EQ(t.gate_open, concat({range(0, 12), range(24, 36), range(48, 60), range(72, 84), range(96, 99)}));
}

TEST(ArpeggiatorBlock, RateTableGivesThePeriodInTicks) {
    const unsigned periods[14] = {384, 288, 192, 96, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2};
    VoiceInput v;
    v.hold({60});
    for (unsigned char rate = 0; rate < 14; ++rate) {
        EXPECT_EQ(dsp_arpeggiator_period(rate), periods[rate]);
        const Trace t = run(settings_with(0, rate, 32, 64), v.in, 2 * periods[rate] + 1);
        EXPECT_EQ(t.steps, (V{0, int(periods[rate]), int(2 * periods[rate])})) << int(rate);
    }
}

TEST(ArpeggiatorBlock, SwingAlternatesLongAndShortSteps) {
    VoiceInput v;
    v.hold({60, 64});
    struct Case {
        float swing;
        V steps;
    };
    const Case cases[] = {
        {96, {0, 36, 48, 84, 96}},    // 0.75: 1.5 and 0.5 periods, the long one first
        {32, {0, 12, 48, 60, 96}},    // 0.25: 0.5 and 1.5 periods
        {64, {0, 24, 48, 72, 96}},    // even
        {127, {0, 48, 49}},           // 1.0: 2 periods, then none (the next step comes at once)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swing);
        EXPECT_EQ(run(settings_with(0, 6, 32, c.swing), v.in, 97).steps, c.steps);
    }
}

TEST(ArpeggiatorBlock, GateSetsHowLongEachNoteSounds) {
    VoiceInput v;
    v.hold({60});
    struct Case {
        float gate;
        V open;
    };
    const Case cases[] = {
        {0, {0, 24}},                                       // only the step's own tick
        {16, concat({range(0, 6), {24}})},                  // a quarter of the step
        {64, range(0, 24)},                                 // the whole step, then the next
        {127, range(0, 24)},                                // twice the step: never closes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gate);
        EXPECT_EQ(run(settings_with(0, 6, c.gate, 64), v.in, 25).gate_open, c.open);
    }
}

TEST(ArpeggiatorBlock, ParametersMapToRepeatsDistanceAndOffset) {
    VoiceInput v;
    v.hold({64, 60, 67});
    // Repeats 3 at distance P 76 (+12 semitones).
    EXPECT_EQ(run(settings_with(DSP_ARPEGGIATOR_UP, 12, 32, 64, 3, 76), v.in, 30).notes,
              (V{60, 64, 67, 72, 76, 79, 84, 88, 91, 60}));
    // Offset P 56 is -1: the highest key first; P 127 is +8.
    EXPECT_EQ(run(settings_with(DSP_ARPEGGIATOR_UP, 12, 32, 64, 1, 64, 56), v.in, 9).notes, (V{67, 60, 64}));
    EXPECT_EQ(run(settings_with(DSP_ARPEGGIATOR_UP, 12, 32, 64, 1, 64, 127), v.in, 9).notes, (V{67, 60, 64}));
    // Offset P 60 is -0.5, which truncates to no offset.
    EXPECT_EQ(run(settings_with(DSP_ARPEGGIATOR_UP, 12, 32, 64, 1, 64, 60), v.in, 9).notes, (V{60, 64, 67}));
}

TEST(ArpeggiatorBlock, EmptyingTheListStopsAtOnceAndTheNextKeyRestarts) {
    VoiceInput v;
    v.hold({60, 64, 67});
    dsp_arpeggiator arp;
    arp.reset();
    const auto s = settings_with(DSP_ARPEGGIATOR_UP, 6, 64, 64);
    for (unsigned tick = 0; tick < 30; ++tick) synth_arpeggiator_block(arp, s, v.in, tick, false);
    EXPECT_EQ(arp.note, 64);
    EXPECT_TRUE(arp.gate);
    v.hold({});
    EXPECT_FALSE(synth_arpeggiator_block(arp, s, v.in, 30, false));
    EXPECT_FALSE(arp.gate);
    EXPECT_FALSE(arp.running);
    EXPECT_FALSE(arp.has_notes);
    v.hold({67, 62});
    EXPECT_TRUE(synth_arpeggiator_block(arp, s, v.in, 31, false));
    EXPECT_EQ(arp.note, 62);  // step 0 of the pattern again
    EXPECT_TRUE(arp.gate);
    EXPECT_TRUE(arp.has_notes);
    EXPECT_FALSE(synth_arpeggiator_block(arp, s, v.in, 54, false));
    EXPECT_TRUE(synth_arpeggiator_block(arp, s, v.in, 55, false));
    EXPECT_EQ(arp.note, 67);
}

TEST(ArpeggiatorBlock, LatchPlaysTheLatchedListElseTheHeldKeys) {
    VoiceInput v;
    v.hold({60});
    v.in.latched.count = 2;
    v.in.latched.notes[0] = 70;
    v.in.latched.notes[1] = 72;
    v.in.latched.velocities[0] = v.in.latched.velocities[1] = 90;
    EXPECT_EQ(run(settings_with(0, 12, 32, 64, 1, 64, 64, 2), v.in, 9).notes, (V{70, 72, 70}));
    EXPECT_EQ(run(settings_with(0, 12, 32, 64, 1, 64, 64, 1), v.in, 9).notes, (V{60, 60, 60}));
    EXPECT_EQ(run(settings_with(0, 12, 32, 64, 1, 64, 64, 0), v.in, 9).notes, (V{60, 60, 60}));
}

TEST(ArpeggiatorBlock, TriggerRateStepsOnlyOnTheStepTrigger) {
    // "Trigger" and any rate byte beyond the table (a torn edit or a bad file).
    for (unsigned char rate : {14, 15, 100, 255}) {
        SCOPED_TRACE(int(rate));
        VoiceInput v;
        v.hold({60, 64, 67});
        dsp_arpeggiator arp;
        arp.reset();
        const auto s = settings_with(DSP_ARPEGGIATOR_UP, rate, 32, 64);
        V notes;
        for (unsigned tick = 0; tick < 200; ++tick) {
            const bool triggered = tick == 10 || tick == 150 || tick == 151;
            // A step on the trigger never raises the step trigger itself.
            EXPECT_FALSE(synth_arpeggiator_block(arp, s, v.in, tick, triggered));
            if (triggered) notes.push_back(arp.note);
        }
        EXPECT_EQ(notes, (V{60, 64, 67}));
        EXPECT_TRUE(arp.gate);  // open until the next trigger
        // Releasing the keys closes the gate at once, trigger or not.
        v.hold({});
        synth_arpeggiator_block(arp, s, v.in, 200, false);
        EXPECT_FALSE(arp.gate);
        EXPECT_FALSE(arp.running);
    }
}

TEST(ArpeggiatorBlock, SettingsAreReadFromTheArpeggiatorModuleBytes) {
    unsigned char patch[960] = {};
    const unsigned char arp[8] = {2, 7, 40, 96, 3, 76, 200, 2};
    std::memcpy(patch + 80, arp, 8);
    const synth_arpeggiator_settings_t s = synth_arpeggiator_settings_from_patch(patch);
    EXPECT_EQ(s.mode, 2);
    EXPECT_EQ(s.rate, 7);
    EXPECT_EQ(s.gate, 40.0f);
    EXPECT_EQ(s.swing, 96.0f);
    EXPECT_EQ(s.repeats, 3);
    EXPECT_EQ(s.distance, 76.0f);
    EXPECT_EQ(s.offset, 127.0f);  // a byte beyond the range reads as the top
    EXPECT_EQ(s.enabled, 2);
}

TEST(ArpeggiatorBlock, OutOfRangeParameterValuesAreHeldToTheirRange) {
    VoiceInput v;
    v.hold({60});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Gate, swing, distance and offset given as NaN or far outside 0..127 behave as 0 or 127.
    EXPECT_EQ(run(settings_with(0, 6, nan, nan, 1, nan, nan), v.in, 25).steps,
              run(settings_with(0, 6, 0, 0, 1, 0, 0), v.in, 25).steps);
    EXPECT_EQ(run(settings_with(0, 6, 1e9f, 64, 2, 1e9f, -1e9f), v.in, 49).gate_open,
              run(settings_with(0, 6, 127, 64, 2, 127, 0), v.in, 49).gate_open);
}

}  // namespace
