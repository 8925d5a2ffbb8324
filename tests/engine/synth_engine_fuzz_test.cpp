// The whole engine under random patches (generated, factory, heavy and raw bytes), random
// MIDI streams and random processor settings between blocks, for many blocks: no fault under
// the sanitizers, the output stays finite (and within full scale with the limiter on), the
// voices hear the patch they are given, and the live state stays within its ranges.
#include "engine_fixture.h"
#include "support/engine_random.h"
#include "patch/metapatch_random.h"
#include "patch/patch_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

using engine_random::Random;
using engine_random::midi;
using engine_random::random_patch;

// Draws from the same generator as the run, so each call the engine makes shifts the random values
// that follow. The pointer must be set before the engine can ask for a detune.
struct Tuner : ZornaExternalTuner {
    Random* random;
    // Mostly a few semitones either way, sometimes anything a 16-bit value holds.
    short ZornaExternalTunerDetuned(unsigned char) const override {
        // The usual range is -1000 to 1000. The rare branch keeps the low 16 bits, so large
        // negative values occur too.
        return random->chance(90) ? short(int(random->below(2001)) - 1000) : short(uint16_t(random->next()));
    }
};

// One rig lives through all rounds, so a new patch meets the voices, tails and settings the last
// one left.
void fuzz_engine(uint64_t seed, int rounds, int blocks_per_round) {
    SCOPED_TRACE(seed);
    static patch_t bank[PATCH_BANK_SIZE];
    factory_bank_copy(bank);
    Random r{seed};
    Tuner tuner;
    tuner.random = &r;
    tuning_table_t odd_tuning = tuning_table_identity();
    // A random byte gives semitone values up to 255, beyond the highest MIDI note 127.
    for (size_t n = 0; n < 128; ++n) {
        odd_tuning.semitones[n] = (uint8_t)r.next();
        odd_tuning.fractions[n] = (uint16_t)r.next();
    }
    PolyRig rig;
    synth_poly& poly = *rig.poly;
    unsigned time = 0;
    double song_position = 0.0;
    synth_live_view_t view;
    int sounding_blocks = 0, busy_blocks = 0;

    for (int round = 0; round < rounds; ++round) {
        random_patch(r, rig.patch, bank);
        // Half the rounds fade the old patch out before the new one is taken; the others change
        // the patch under sounding voices.
        if (r.chance(50)) poly.needs_reset();
        for (int b = 0; b < blocks_per_round; ++b) {
            SCOPED_TRACE(testing::Message() << "round " << round << " block " << b);
            // The processor's settings.
            if (r.permille(3)) poly.polyphony = r.chance(80) ? 1 + r.below(16) : r.next();
            // Three in a thousand blocks is about one change per round of 400 blocks, so a setting
            // usually lasts for many blocks.
            if (r.permille(3)) poly.polyphonic = (unsigned char)r.below(2);
            if (r.permille(2)) poly.mpe = (unsigned char)r.below(2);
            if (r.permille(5)) {
                const float levels[] = {0.0f, 0.5f, 1.0f, 160.0f / 255.0f, -1.0f, 7.0f,
                                        std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity()};
                poly.level = levels[r.below(8)];
            }
            if (r.permille(5)) poly.tempo = r.chance(50) ? r.below(400) : r.next();
            if (r.permille(5)) poly.standalone = (unsigned char)r.below(2);
            // The engine gets plain pointers to the tuner and the table. Both are declared before
            // the rig, so they outlive it.
            if (r.permille(5)) poly.external_tuner = r.chance(50) ? &tuner : nullptr;
            if (r.permille(5)) poly.tuning_table = r.chance(50) ? &odd_tuning : nullptr;
            // Gives -2 to 13, so negative points are tried as well.
            if (r.chance(3)) poly.set_monitor_point(synth_dsp_monitor_point_t(int(r.below(16)) - 2));
            if (r.permille(3)) poly.needs_reset();
            if (r.permille(2)) poly.all_sound_off();
            if (r.permille(1)) poly.reset();
            // No call announces this edit; the memcmp after the block checks that process() picked
            // it up.
            if (r.chance(10)) rig.patch[r.below(PATCH_SECTIONS_SIZE)] = (unsigned char)r.next();
            for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
                rig.in_left[k] = r.uniform(-1.0f, 1.0f) * (r.chance(1) ? 20.0f : 1.0f);
                rig.in_right[k] = r.uniform(-1.0f, 1.0f);
            }
            // n is drawn once, from 0 to 3. The messages carry the previous block's time, since
            // time moves on only below.
            for (int m = 0, n = r.chance(40) ? int(r.below(4)) : 0; m < n; ++m) rig.feed(midi(r), time);

            // The block, at a time that mostly moves on by 1 ms.
            const unsigned step = r.chance(97) ? 1 : r.below(3000);
            // The random jump may go backwards, and the unsigned sum wraps to 0 past its maximum.
            time = r.chance(1) ? r.next() : time + step;
            double precise = double(time) + 0.25;
            if (r.chance(1)) precise = r.chance(50) ? -5.0 : std::numeric_limits<double>::quiet_NaN();
            const double positions[] = {std::numeric_limits<double>::quiet_NaN(), -1.0e30, 1.0e30, -7.5};
            // A NaN stays NaN and 1e30 absorbs the 0.05, so a bad position lasts until the next
            // draw from the table, about 20 blocks later.
            song_position = r.chance(95) ? song_position + 0.05 : positions[r.below(4)];
            const bool with_position = r.chance(30);
            poly.process(rig.patch, time, precise, with_position ? &song_position : nullptr, rig.in_left, rig.in_right,
                         rig.out_left, rig.out_right);

            for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
                // Must precede the full-scale check: fmax ignores a NaN when its other argument is
                // a number. A failure leaves this function only, so the next seed still runs.
                ASSERT_TRUE(std::isfinite(rig.out_left[k]) && std::isfinite(rig.out_right[k]));
                if (poly.standalone) ASSERT_LE(std::fmax(std::fabs(rig.out_left[k]), std::fabs(rig.out_right[k])), 1.0f);
            }
            // During a pending soft reset the renderer still holds the old patch, so the two may
            // differ until it is done.
            if (!poly.renderer.is_soft_reset_pending())
                ASSERT_EQ(std::memcmp(poly.renderer.working_patch(), rig.patch, PATCH_SECTIONS_SIZE), 0);
            const patch_snapshot_t* s = poly.snapshot();
            for (size_t e = 0; e < PATCH_SNAPSHOT_MAPPING_ENTRIES; ++e) ASSERT_LT(s->target_offsets[e], 960);
            // Written as two positive comparisons, so a NaN meter fails too.
            for (size_t m = 0; m < SYNTH_DSP_METER_COUNT; ++m)
                ASSERT_TRUE(poly.renderer.meter_values()[m] >= 0.0f && poly.renderer.meter_values()[m] <= 1.0f);
            // No block runs during the read, so it has to succeed.
            if (r.chance(5)) ASSERT_TRUE(poly.read_live_view(view));
            float peak = 0.0f;
            for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) peak = std::fmax(peak, std::fabs(rig.out_left[k]));
            sounding_blocks += peak > 0.01f ? 1 : 0;
            int used = 0;
            for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v) used += poly.renderer.is_voice_used(v) ? 1 : 0;
            busy_blocks += used >= 4 ? 1 : 0;
        }
    }
    // The run did play: much of it sounds, and often on several voices at once.
    const int total = rounds * blocks_per_round;
    std::printf("seed %d: %d of %d blocks sounding, %d with 4 voices or more\n", int(seed), sounding_blocks, total, busy_blocks);
    // Keeps a silent engine from passing: of 16000 blocks, at least 1067 must sound.
    EXPECT_GT(sounding_blocks, total / 15);
    EXPECT_GT(busy_blocks, total / 15);
}

TEST(EngineFuzz, RandomPatchesMidiAndSettings) {
    const int rounds = 40;  // of 400 blocks: some 3 s under the sanitizers
    // Fixed seeds let a failure be repeated; the traces name its seed, round and block.
    for (uint64_t seed : {1u, 2u, 3u, 4u}) fuzz_engine(seed, rounds, 400);
}

}  // namespace
