// Rhythm and listening modulators end to end, through the voice manager alone: a counter and
// two sequencers stepped by the internal clock, an envelope follower on the Main bus and a
// drum trigger on the audio input. Values are read from the voices' value sources and the
// snapshot's trigger times, as the editor sees them.
#include "poly_fixture.h"
#include "support/engine_patches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using engine_patches::set;

constexpr unsigned char SYNC_1_16 = 16;  // trigger source "Sync (1/16)"
constexpr unsigned TC1 = 20, TC2 = 21, TC3 = 22;
constexpr unsigned VS_MOD1 = 12;

void load(PolyRig& rig, const patch_t& p) { std::memcpy(rig.patch, p.sections, sizeof rig.patch); }

TEST(RhythmModulatorsPoly, ClockSteppedCounterAndSequencersPlayTheirPatternsAndFire) {
    PolyRig rig;
    rig.poly->tempo = 120;  // a sixteenth is 6 ticks, 125 blocks
    patch_t p = engine_patches::dry_default();
    // MOD1: count to 4 with wrap, end trigger on channel 1.
    set(p, PATCH_SECTION_MOD, 0, 0, METAPATCH_MOD_COUNT);
    set(p, PATCH_SECTION_MOD, 0, 1, SYNC_1_16);
    set(p, PATCH_SECTION_MOD, 0, 2, 4);
    set(p, PATCH_SECTION_MOD, 0, 3, 1);
    set(p, PATCH_SECTION_MOD, 0, 4, 0);
    set(p, PATCH_SECTION_MOD, 0, 5, 1);
    // MOD2: 5 beats in 8 steps, beats on channel 2.
    set(p, PATCH_SECTION_MOD, 1, 0, METAPATCH_MOD_EUCLIDEAN_SEQUENCER);
    set(p, PATCH_SECTION_MOD, 1, 1, 80);
    set(p, PATCH_SECTION_MOD, 1, 2, 13);
    set(p, PATCH_SECTION_MOD, 1, 3, SYNC_1_16);
    set(p, PATCH_SECTION_MOD, 1, 5, 0);
    set(p, PATCH_SECTION_MOD, 1, 6, 2);
    // MOD3: four steps.
    const unsigned char steps[4] = {32, 64, 96, 127};
    set(p, PATCH_SECTION_MOD, 2, 0, METAPATCH_MOD_STEPSEQUENCER);
    set(p, PATCH_SECTION_MOD, 2, 1, 4);
    set(p, PATCH_SECTION_MOD, 2, 2, SYNC_1_16);
    set(p, PATCH_SECTION_MOD, 2, 3, 0);
    for (unsigned char k = 0; k < 4; ++k) set(p, PATCH_SECTION_MOD, 2, (unsigned char)(4 + k), steps[k]);
    load(rig, p);

    rig.block(0);
    rig.feed({0x90, 60, 100}, 1);
    const float step_value[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const bool beat[8] = {true, false, true, false, true, true, false, true};
    unsigned steps_seen = 0;
    for (unsigned t = 1; t <= 2100; ++t) {
        rig.block(t);
        const patch_snapshot_t& s = *rig.poly->snapshot();
        // The first sixteenth comes one period after the clock's origin at block 0.
        const unsigned k = t / 125;
        const bool step_block = t % 125 == 0;
        steps_seen += step_block;
        SCOPED_TRACE(t);
        ASSERT_FLOAT_EQ(s.value_sources[VS_MOD1], float(k % 4) / 3.0f);
        ASSERT_EQ(s.value_sources[VS_MOD1 + 1], k == 0 ? 0.0f : (beat[(k - 1) % 8] ? 1.0f : 0.0f));
        ASSERT_EQ(s.value_sources[VS_MOD1 + 2], step_value[k % 4]);
        // The end trigger fires as the count wraps, the beat trigger on every beat.
        if (step_block) {
            ASSERT_EQ(s.trigger_times[TC1] == t, k % 4 == 0);
            ASSERT_EQ(s.trigger_times[TC2] == t, beat[(k - 1) % 8]);
        } else {
            ASSERT_NE(s.trigger_times[TC1], t);
            ASSERT_NE(s.trigger_times[TC2], t);
        }
    }
    EXPECT_EQ(steps_seen, 16u);
}

TEST(RhythmModulatorsPoly, EnvelopeFollowerOnTheMainBusRisesWhileANoteSoundsAndFallsAfter) {
    PolyRig rig;
    patch_t p = engine_patches::dry_default();
    set(p, PATCH_SECTION_MOD, 0, 0, METAPATCH_MOD_ENVELOPE_FOLLOWER);
    set(p, PATCH_SECTION_MOD, 0, 1, 3);  // Main bus
    load(rig, p);
    rig.block(0);
    int voice = -1;
    std::vector<float> level;
    for (unsigned t = 1; t <= 1200; ++t) {
        if (t == 100) rig.feed({0x90, 60, 100}, t);
        if (t == 600) rig.feed({0x80, 60, 0}, t);
        rig.block(t);
        if (t == 100) voice = rig.voice_of(60);
        level.push_back(voice < 0 ? 0.0f : rig.poly->renderer.voice(size_t(voice)).live.value_sources[VS_MOD1]);
    }
    ASSERT_GE(voice, 0);
    auto at = [&](unsigned t) { return level[t - 1]; };
    EXPECT_EQ(at(99), 0.0f);
    EXPECT_GT(at(150), 0.5f);  // the sine at velocity 100 comes out well above the floor
    for (unsigned t = 150; t < 600; ++t) EXPECT_GT(at(t), 0.5f) << t;
    // After the note the level falls steadily to nothing.
    for (unsigned t = 610; t < 1200; ++t) EXPECT_LE(at(t), at(t - 1)) << t;
    EXPECT_LT(at(700), 0.5f * at(599));
    EXPECT_EQ(at(1200), 0.0f);
}

TEST(RhythmModulatorsPoly, DrumTriggerOnTheAudioInputFiresOncePerHit) {
    PolyRig rig;
    patch_t p = engine_patches::dry_default();
    set(p, PATCH_SECTION_MOD, 0, 0, METAPATCH_MOD_DRUM_TRIGGER);
    set(p, PATCH_SECTION_MOD, 0, 1, 1);  // audio input, left
    set(p, PATCH_SECTION_MOD, 0, 6, 3);  // trigger channel 3
    load(rig, p);
    rig.block(0);
    rig.feed({0x90, 60, 100}, 1);
    // A decaying 150 Hz hit every 300 ms from block 100 on, and silence in between.
    std::vector<unsigned> fired;
    uint32_t last = rig.poly->snapshot()->trigger_times[TC3];
    for (unsigned t = 1; t <= 2000; ++t) {
        for (unsigned i = 0; i < 48; ++i) {
            const unsigned n = t >= 100 ? ((t - 100) % 300) * 48 + i : 0;
            rig.in_left[i] = t >= 100 ? 0.8f * std::exp(-float(n) / 1440.0f) * std::sin(0.02f * float(n)) : 0.0f;
        }
        rig.block(t);
        const uint32_t now = rig.poly->snapshot()->trigger_times[TC3];
        if (now != last) fired.push_back(now);
        last = now;
    }
    std::vector<unsigned> hits;
    for (unsigned t = 100; t <= 2000; t += 300) hits.push_back(t);
    ASSERT_EQ(fired.size(), hits.size());
    for (size_t h = 0; h < hits.size(); ++h) {
        EXPECT_GE(fired[h], hits[h]) << h;
        EXPECT_LE(fired[h], hits[h] + 2) << h;
    }
}

}  // namespace
