// Random patch bytes (mapped markers, invalid types and out-of-range values included) and
// random playing into one voice for many blocks: no fault under the sanitizers, the output
// stays finite, and every block hands the working patch back as it got it.
#include "voice_fixture.h"

#include <random>

using namespace voice_test;

namespace {

struct Fuzzer {
    std::mt19937 rng;
    explicit Fuzzer(uint32_t seed) : rng(seed) {}

    unsigned u(unsigned n) { return unsigned(rng() % n); }
    bool chance(unsigned percent) { return u(100) < percent; }
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(rng() % 100000) / 100000.0f; }

    // A parameter byte: mostly in range, sometimes a mapped marker (also beyond the 32
    // entries) or any byte at all.
    unsigned char byte() {
        const unsigned r = u(100);
        if (r < 75) return static_cast<unsigned char>(u(128));
        if (r < 88) return static_cast<unsigned char>(0x80 + u(48));
        return static_cast<unsigned char>(u(256));
    }
    unsigned char pick(std::initializer_list<unsigned> values) {
        return static_cast<unsigned char>(*(values.begin() + u(unsigned(values.size()))));
    }

    void patch(unsigned char* p) {
        for (size_t b = 0; b < PATCH_SECTIONS_SIZE; ++b) p[b] = byte();
        for (size_t i = 0; i < 3; ++i)
            p[osc_slot(i)] = chance(80) ? pick({0, 34, 35, 36, 37, 38, 54, 60, 60, 1, 59}) : byte();
        for (size_t i = 0; i < 5; ++i)
            p[fx_slot(i)] = chance(70) ? pick({0, 0, 34, 5, 35, 30, 31, 32, 33, 25, 26, 27, 11, 28, 17, 1, 2, 4, 6, 3, 29}) : byte();
        for (size_t i = 0; i < 16; ++i) p[mod_slot(i)] = chance(60) ? static_cast<unsigned char>(u(48)) : byte();
        for (size_t k = 0; k < 32; ++k) {
            unsigned char* m = p + mapping(k);
            if (chance(30)) continue;  // keep the random bytes
            m[0] = static_cast<unsigned char>(u(50));
            m[1] = static_cast<unsigned char>(u(70));
            m[2] = static_cast<unsigned char>(u(14));
            m[9] = chance(50) ? static_cast<unsigned char>(u(50)) : 0;
        }
        p[PATCH_SECTIONS_SIZE] = 0;
    }
};

void fuzz_voice(uint32_t seed, int patches, int blocks_per_patch) {
    SCOPED_TRACE(seed);
    Fuzzer f(seed);
    Voice v;
    v.setup();
    for (int round = 0; round < patches; ++round) {
        f.patch(v.patch);
        if (f.chance(50)) v.dsp->reset(v.patch);
        v.metering = f.chance(50);
        for (int i = 0; i < 128; ++i) {
            v.tuning.semitones[i] = static_cast<uint8_t>(f.chance(80) ? i : f.u(256));
            v.tuning.fractions[i] = static_cast<uint16_t>(f.chance(80) ? 0 : f.u(65536));
        }
        v.input.expression_received = f.chance(30) ? 1 : 0;
        for (int b = 0; b < blocks_per_patch; ++b) {
            // Playing.
            if (f.chance(8)) v.note_on(static_cast<unsigned char>(f.u(128)), static_cast<unsigned char>(1 + f.u(127)));
            if (f.chance(6) && v.input.held.count > 0) v.note_off(v.input.held.notes[f.u(v.input.held.count)]);
            if (f.chance(5)) v.input.expression = f.uniform(0.0f, 1.0f);
            if (f.chance(5)) {
                v.input.bend = f.uniform(-1.0f, 1.0f);
                v.input.bend_semitones = v.input.bend * float(f.u(128));
            }
            if (f.chance(5)) v.input.controls[f.u(4)] = f.uniform(0.0f, 1.0f);
            if (f.chance(3)) v.input.hold ^= 1;
            v.input.clock_ticks += int32_t(f.chance(90) ? f.u(2) : f.u(100000)) - (f.chance(2) ? 50000 : 0);
            if (f.chance(2)) v.input.transport_changed = 1;
            if (f.chance(1)) ++v.input.clock_restarts;
            // The block's settings.
            v.monitor = synth_dsp_monitor_point_t(int(f.u(16)) - 2);
            v.fade_out = f.chance(3);
            v.detune = static_cast<short>(int(f.u(4001)) - 2000);
            v.master_level = f.chance(95) ? f.uniform(0.0f, 1.25f) : (f.chance(50) ? -1.0f : NAN);
            for (size_t n = 0; n < B; ++n) {
                v.in_left[n] = f.uniform(-1.0f, 1.0f);
                v.in_right[n] = f.uniform(-1.0f, 1.0f);
            }
            // Now and then a byte changes under the voice, as an edit would.
            if (f.chance(20)) v.patch[f.u(PATCH_SECTIONS_SIZE)] = f.byte();
            if (f.chance(1)) v.dsp->reset(v.patch);

            unsigned char before[PATCH_SECTIONS_SIZE + 1];
            std::memcpy(before, v.patch, sizeof before);
            v.block();
            ASSERT_EQ(std::memcmp(before, v.patch, sizeof before), 0) << "round " << round << " block " << b;
            ASSERT_TRUE(all_finite(v.out_left, B)) << "round " << round << " block " << b;
            ASSERT_TRUE(all_finite(v.out_right, B)) << "round " << round << " block " << b;
            for (size_t e = 0; e < 32; ++e) ASSERT_LT(v.dsp->live.target_offsets[e], 960);
            if (v.metering) ASSERT_TRUE(all_finite(v.meter_values, 27));
        }
    }
}

TEST(VoiceFuzz, RandomPatchesAndPlayingWithTheProductsModules) {
#ifdef ZORNA_SANITIZED
    const int patches = 150;
#else
    const int patches = 120;
#endif
    for (uint32_t seed : {1u, 2u, 3u}) fuzz_voice(seed, patches, 200);
}

// The same with probe modules in every slot type, so that module building, rebuilding and
// the module records are exercised for the types the product does not build yet.
TEST(VoiceFuzz, RandomPatchesAndPlayingWithProbeModules) {
    ProbeFactories probes;
#ifdef ZORNA_SANITIZED
    const int patches = 150;
#else
    const int patches = 120;
#endif
    for (uint32_t seed : {11u, 12u}) fuzz_voice(seed, patches, 200);
}

}  // namespace
