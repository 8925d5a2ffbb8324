// The waveguide model interpreter with small models of our own: key scales, mappings,
// pitch-correction zones, the start and release of a note, the read-head cross-fade, the
// period limit and the edge voice.
#include "engine/kernels/dsp_math.h"
#include "engine/oscillators/dsp_phybuilder.h"
#include "engine/oscillators/synth_dsp_osc.h"
#include "osc_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// A model that speaks: the brass vector, over the whole keyboard, with nothing attached.
dsp_phybuilder_model_t plain_model() {
    // The model is returned by value, so each test edits its own copy. The pitch table and the
    // edge voice keep their brass settings; a test that depends on either has to set it itself.
    dsp_phybuilder_model_t m = dsp_phybuilder_model_brass;
    m.key_scales = nullptr;
    m.mappings = nullptr;
    m.biquads = nullptr;
    // The counts go to zero together with the pointers, so parameters reach the interpreter as a
    // test set them, with no key scale or mapping added on top.
    m.key_scale_count = m.mapping_count = m.biquad_count = 0;
    m.low_key = 1;
    m.high_key = 127;
    m.params[8] = m.params[9] = 0.5f;  // in tune with the note
    return m;
}

// Owns the raw memory the handle works in: the core lives inside the struct and its line pointers
// lead into the buffer. Don't copy a runner, because the copied core would still point into the
// first runner's buffer. State carries over from one run to the next, so a test that needs a fresh
// start makes a new runner.
struct runner {
    alignas(dsp_phybuilder_core) unsigned char core[sizeof(dsp_phybuilder_core)];
    // The non-zero fill makes the reset test meaningful: a byte that reset failed to clear would
    // still read 0xAB.
    std::vector<unsigned char> buffer = std::vector<unsigned char>(DSP_PHYBUILDER_BUFFER_BYTES, 0xAB);
    dsp_phybuilder handle;
    dsp_phybuilder_in_t in{1.0f, 60.0f, 0.0f, 60, 0};
    dsp_phybuilder_macros_t macros{};
    float out[SYNTH_DSP_OSC_BLOCK_SIZE];

    runner() { handle.reset(core, buffer.data()); }
    dsp_phybuilder_core& state() { return *handle.core(); }
    // Takes effect at the next run and leaves the level alone. The pitch keeps its fraction while
    // the note number drops it, so 65.5 gives note 65.
    void note(float pitch) {
        in.pitch = pitch;
        in.note = (unsigned char)int(pitch);
    }
    // Runs `blocks` blocks; returns the peak of the last one.
    double run(const dsp_phybuilder_model_t& m, size_t blocks = 1) {
        // The peak is overwritten on each pass, not accumulated, so earlier blocks are rendered
        // but not reported. A test that needs the maximum over a stretch must call this one block
        // at a time. Zero blocks give 0.
        double peak = 0.0;
        for (size_t b = 0; b < blocks; ++b) {
            handle.process(m, in, macros, out);
            peak = osc_measure(out, SYNTH_DSP_OSC_BLOCK_SIZE).peak;
        }
        return peak;
    }
};

// The 52 parameters the interpreter builds for one block.
std::vector<float> params_of(const dsp_phybuilder_model_t& m, const dsp_phybuilder_in_t& in,
                             const dsp_phybuilder_macros_t& macros) {
    // A new runner for each call keeps one table row from influencing the next; no audio is
    // rendered.
    runner r;
    std::vector<float> p(DSP_PHYBUILDER_PARAM_COUNT);
    r.state().apply_keyscales_mappings(m, in, false, macros, p.data());
    return p;
}

// Rises steeply and then flattens, scaled so that 0 maps to 0 and 1 to 1. At t = 1/3 it has
// already reached about 0.954.
double concave(double t) { return (1 - std::pow(10.0, -4 * t)) / (1 - 1e-4); }
// The mirror image of the concave curve, 1 - concave(1 - t): at t = 1/3 it is still only about
// 0.002.
double convex(double t) { return (std::pow(10.0, -4 * (1 - t)) - 1e-4) / (1 - 1e-4); }

}  // namespace

TEST(Phybuilder, HandleNeverResetWritesZeros) {
    dsp_phybuilder handle;
    float out[SYNTH_DSP_OSC_BLOCK_SIZE];
    // Starting from ones shows that the handle really writes zeros and doesn't just leave the
    // output untouched.
    std::fill(std::begin(out), std::end(out), 1.0f);
    handle.process(plain_model(), {1.0f, 60.0f, 0.0f, 60, 0}, {}, out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(Phybuilder, ResetClearsTheLinesAndPointsIntoTheBlock) {
    runner r;
    EXPECT_TRUE(std::all_of(r.buffer.begin(), r.buffer.end(), [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(reinterpret_cast<unsigned char*>(r.state().lines[0]), r.buffer.data());
    EXPECT_EQ(reinterpret_cast<unsigned char*>(r.state().lines[1]), r.buffer.data() + 16384);
    EXPECT_EQ(r.state().blocks_since_trigger, 65535u);
}

// The interpolated value is added to the base of 0.5 and the sum is clamped. Pitch 50 lies
// half-way between 0.1 at key 40 and 0.3 at key 60, so 0.2 is added and 0.7 results. Beyond the
// outer keys the end values hold.
TEST(Phybuilder, KeyScalesInterpolateBetweenBreakpoints) {
    const struct {
        const char* what;
        unsigned char keys[8];
        float values[8];
        unsigned char count, target;
        float pitch, expected;  // value of the target (base 0.5)
    } cases[] = {
        {"below the first key", {40, 60, 80}, {0.1f, 0.3f, -0.2f}, 3, 5, 30.0f, 0.6f},
        {"half-way to the second", {40, 60, 80}, {0.1f, 0.3f, -0.2f}, 3, 5, 50.0f, 0.7f},
        {"at a breakpoint", {40, 60, 80}, {0.1f, 0.3f, -0.2f}, 3, 5, 60.0f, 0.8f},
        {"fraction of a key", {40, 60, 80}, {0.1f, 0.3f, -0.2f}, 3, 5, 65.5f, 0.8f - 0.5f * 5.5f / 20.0f},
        {"above the last key", {40, 60, 80}, {0.1f, 0.3f, -0.2f}, 3, 5, 100.0f, 0.3f},
        {"one breakpoint", {60}, {0.25f}, 1, 5, 20.0f, 0.75f},
        {"equal keys take the later value", {60, 60}, {0.2f, 0.4f}, 2, 5, 60.0f, 0.9f},
        {"sum clamped to 1", {0}, {0.9f}, 1, 5, 60.0f, 1.0f},
        {"empty record", {40, 60}, {0.3f, 0.3f}, 0, 5, 60.0f, 0.5f},
        {"target beyond the vector", {40, 60}, {0.3f, 0.3f}, 2, 52, 60.0f, 0.5f},
    };
    for (const auto& c : cases) {
        dsp_phybuilder_key_scale_t ks{};
        std::copy(std::begin(c.keys), std::end(c.keys), ks.keys);
        std::copy(std::begin(c.values), std::end(c.values), ks.values);
        // Only this many of the eight breakpoints count. With a count of 0 the parameter must keep
        // its base although keys and values are filled in.
        ks.count = c.count;
        ks.target = c.target;
        dsp_phybuilder_model_t m = plain_model();
        m.params[5] = 0.5f;
        m.key_scales = &ks;
        m.key_scale_count = 1;
        // The scale must follow the fractional pitch, not the note number: at 65.5 the result is
        // 0.6625, whereas note 65 would give 0.675.
        const std::vector<float> p = params_of(m, {1.0f, c.pitch, 0.0f, (unsigned char)int(c.pitch), 0}, {});
        EXPECT_NEAR(p[5], c.expected, 1e-6) << c.what;
    }
}

// The target moves by (offset + scale x second source) times the shaped source. In the scaled row
// that is (0.1 + 0.4 x 0.5) x 0.5 = 0.15, giving 0.65.
TEST(Phybuilder, MappingsShapeScaleAndSignTheirSource) {
    // At one third the three curves lie far apart (about 0.954, 0.333 and 0.002), so a mixed-up
    // shape can't pass.
    const float third = 1.0f / 3.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        unsigned char source, scale_source;
        // A curve of 0 is concave, 0.5 linear and 1 convex, with blends between. The source is
        // placed between in_a and in_b, which may run backwards: 0.375 in a range from 0.75 to
        // 0.25 sits at 0.75. A negative source is placed by its magnitude and gets its sign back
        // afterwards.
        float offset, scale, curve, in_a, in_b;
        float macro0, bend;
        double expected;  // target (base 0.5)
    } cases[] = {
        {"linear", 13, 0, 0.3f, 0.0f, 0.5f, 0.0f, 1.0f, third, 0.0f, 0.5 + 0.3 / 3},
        {"concave", 13, 0, 0.3f, 0.0f, 0.0f, 0.0f, 1.0f, third, 0.0f, 0.5 + 0.3 * concave(1.0 / 3)},
        {"convex", 13, 0, 0.3f, 0.0f, 1.0f, 0.0f, 1.0f, third, 0.0f, 0.5 + 0.3 * convex(1.0 / 3)},
        {"half concave", 13, 0, 0.3f, 0.0f, 0.25f, 0.0f, 1.0f, third, 0.0f,
         0.5 + 0.3 * 0.5 * (concave(1.0 / 3) + 1.0 / 3)},
        {"narrow range", 13, 0, 0.3f, 0.0f, 0.5f, 0.25f, 0.75f, 0.5f, 0.0f, 0.65},
        {"inverted range", 13, 0, 0.3f, 0.0f, 0.5f, 0.75f, 0.25f, 0.375f, 0.0f, 0.5 + 0.3 * 0.75},
        {"negative source", 3, 0, 0.3f, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f, -0.5f, 0.35},
        {"negative source, inverted", 3, 0, 0.3f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, -0.25f, 0.5 - 0.3 * 0.75},
        {"scaled by a source", 13, 4, 0.1f, 0.4f, 0.5f, 0.0f, 1.0f, 0.5f, -0.5f, 0.5 + (0.1 + 0.4 * 0.5) * 0.5},
        {"amount held to -1", 13, 0, -3.0f, 0.0f, 0.5f, 0.0f, 1.0f, 0.25f, 0.0f, 0.25},
        {"zero-width range, at it", 13, 0, 0.3f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.8},
        {"zero-width range, below it", 13, 0, 0.3f, 0.0f, 0.5f, 0.5f, 0.5f, 0.49f, 0.0f, 0.5},
        {"not-a-number source", 13, 0, 0.3f, 0.0f, 0.5f, 0.0f, 1.0f, nan, 0.0f, 0.5},
        {"empty record", 0, 0, 0.3f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 0.5},
    };
    for (const auto& c : cases) {
        dsp_phybuilder_mapping_t mp{c.offset, c.scale, c.curve, c.in_a, c.in_b, c.source, c.scale_source, 7, 0};
        dsp_phybuilder_model_t m = plain_model();
        m.params[7] = 0.5f;
        m.mappings = &mp;
        m.mapping_count = 1;
        dsp_phybuilder_macros_t macros{};
        // Source 13 reads this first macro; source 3 reads the bend.
        macros.values[0] = c.macro0;
        const std::vector<float> p = params_of(m, {1.0f, 60.0f, c.bend, 60, 0}, macros);
        EXPECT_NEAR(p[7], c.expected, 2e-5) << c.what;
    }
    // A target beyond the vector changes nothing.
    dsp_phybuilder_mapping_t mp{1.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1, 0, 52, 0};
    dsp_phybuilder_model_t m = plain_model();
    m.mappings = &mp;
    m.mapping_count = 1;
    const std::vector<float> p = params_of(m, {1.0f, 60.0f, 0.0f, 60, 0}, {});
    // Index 52 is one past the last parameter. Comparing the whole vector exactly also catches a
    // write that lands on some other parameter.
    for (size_t i = 0; i < DSP_PHYBUILDER_PARAM_COUNT; ++i) EXPECT_EQ(p[i], m.params[i]) << i;
}

// The three thresholds pick a pair of columns by level, and the pitch above the low key picks the
// row. Pitch 50 with low key 40 reads row 10, that is 10, 110 and 310 cents; level 0.35 is
// half-way from 0.2 to 0.5 and gives 60 cents. The function returns semitones, hence the factor
// 0.01.
TEST(Phybuilder, PitchCorrectionChoosesZonesAndInterpolates) {
    // Row k holds (k, 100 + k, 300 + k) cents.
    dsp_phybuilder_pitch_row_t table[DSP_PHYBUILDER_KEY_POSITIONS];
    for (size_t k = 0; k < DSP_PHYBUILDER_KEY_POSITIONS; ++k)
        table[k][0] = int16_t(k), table[k][1] = int16_t(100 + k), table[k][2] = int16_t(300 + k);
    const struct {
        const char* what;
        // When two thresholds coincide, a level exactly on them takes the upper end of the lower
        // pair. With 0.6 and 0.6, level 0.6 gives 110 cents and 0.61 jumps to 310.
        float z0, z1, z2, pitch, level;
        double cents;
    } cases[] = {
        {"below the first threshold", 0.2f, 0.5f, 0.8f, 50.0f, 0.1f, 10.0},
        {"first pair, part way", 0.2f, 0.5f, 0.8f, 50.0f, 0.35f, 10.0 + 50.0},
        {"exactly at a threshold: the lower pair", 0.2f, 0.5f, 0.8f, 50.0f, 0.5f, 110.0},
        {"second pair, part way", 0.2f, 0.5f, 0.8f, 50.0f, 0.65f, 110.0 + 100.0},
        {"above the last threshold", 0.2f, 0.5f, 0.8f, 50.0f, 0.9f, 310.0},
        {"between two keys", 0.2f, 0.5f, 0.8f, 50.25f, 0.1f, 10.25},
        {"below the range: position 0", 0.2f, 0.5f, 0.8f, 20.0f, 0.9f, 300.0},
        {"above the range: its top", 0.2f, 0.5f, 0.8f, 110.0f, 0.9f, 300.0 + 60.0},
        {"zero-width zone, at it", 0.5f, 0.5f, 0.8f, 50.0f, 0.5f, 110.0},
        {"zero-width zone, below it", 0.5f, 0.5f, 0.8f, 50.0f, 0.4f, 10.0},
        {"zero-width upper zone, at it", 0.2f, 0.6f, 0.6f, 50.0f, 0.6f, 110.0},
        {"zero-width upper zone, above it", 0.2f, 0.6f, 0.6f, 50.0f, 0.61f, 310.0},
    };
    dsp_phybuilder_model_t m = plain_model();
    m.pitch_table = table;
    m.low_key = 40;
    // Pitches outside the range are held to its ends, so 110 reads row 60, the row of key 100.
    m.high_key = 100;
    for (const auto& c : cases) {
        float p[DSP_PHYBUILDER_PARAM_COUNT] = {};
        p[49] = c.z0, p[50] = c.z1, p[51] = c.z2;
        EXPECT_NEAR(dsp_phybuilder_pitch_correction(m, c.pitch, c.level, p), c.cents * 0.01, 1e-4) << c.what;
    }
    m.pitch_table = nullptr;
    float p[DSP_PHYBUILDER_PARAM_COUNT] = {};
    EXPECT_EQ(dsp_phybuilder_pitch_correction(m, 60.0f, 0.5f, p), 0.0f);
}

TEST(Phybuilder, NoteStartsAfterSixteenSilentBlocksAndFadesIn) {
    const dsp_phybuilder_model_t m = plain_model();
    runner r;
    for (int b = 0; b < 16; ++b) EXPECT_EQ(r.run(m), 0.0) << "block " << b;
    // This is the seventeenth block, the first one allowed to sound.
    const double first = r.run(m);
    EXPECT_GT(first, 0.0);
    const double steady = r.run(m, 300);
    // The gain follows its target with 0.99856144 per sample: 6.7 % of the way after a block.
    EXPECT_LT(first, 0.15 * steady);
    EXPECT_GT(steady, 0.05);
}

TEST(Phybuilder, LegatoCrossFadeLastsItsTimeAndAChangeWaitsForIt) {
    const struct {
        const char* what;
        // All four lengths in the table fit 48 + 4752 x p samples, rounded. At 48 samples a block,
        // 2424 samples take 50.5 blocks and so end in the 51st.
        float p41, p42;
        int settle_blocks;  // blocks of the first note before the change
        int fade_blocks;    // blocks in which the cross-fade runs
    } cases[] = {
        {"after the start, p41 = 0.5: 2424 samples", 0.5f, 0.0f, 100, 51},
        {"after the start, p41 = 0.25: 1236 samples", 0.25f, 1.0f, 100, 26},
        {"after the start, p41 = 0.9: 4325 samples", 0.9f, 0.0f, 100, 91},
        {"within the first 16 blocks p42 sets it: 286 samples", 1.0f, 0.05f, 5, 6},
    };
    for (const auto& c : cases) {
        dsp_phybuilder_model_t m = plain_model();
        m.params[41] = c.p41;
        m.params[42] = c.p42;
        runner r;
        r.note(60.0f);
        r.run(m, size_t(c.settle_blocks));
        // The first note must not be fading itself, or the count below would include part of an
        // older fade.
        EXPECT_FALSE(r.state().fading) << c.what;
        r.note(62.0f);
        int blocks = 0;
        // The change is only noticed when a block runs, so the flag is tested after each one. The
        // block in which the fade ends is counted too, and the cap stops a fade that never
        // finishes.
        do {
            r.run(m);
            ++blocks;
        } while (r.state().fading && blocks < 1000);
        EXPECT_EQ(blocks, c.fade_blocks) << c.what;
    }

    // A second change during the fade waits for its end, then fades on its own.
    dsp_phybuilder_model_t m = plain_model();
    m.params[41] = 0.5f;
    runner r;
    r.run(m, 100);
    r.note(62.0f);
    r.run(m, 10);
    r.note(64.0f);
    r.run(m);
    EXPECT_TRUE(r.state().pending);
    r.run(m, 40);  // the first fade ends within its 51st block
    EXPECT_TRUE(r.state().pending);
    EXPECT_FALSE(r.state().fading);
    // One block is enough to pick up the waiting change: the pending flag clears and the new fade
    // starts within it.
    r.run(m);
    EXPECT_FALSE(r.state().pending);
    EXPECT_TRUE(r.state().fading);
    EXPECT_EQ(r.state().previous_note, 64);

    // With the voice flag (glide) the period moves without a fade.
    runner g;
    g.run(m, 100);
    g.in.voice_flag = 1;
    g.note(62.0f);
    g.run(m);
    // Checking after a single block suffices, since a fade at this p41 would still be running for
    // 50 more.
    EXPECT_FALSE(g.state().fading);
}

TEST(Phybuilder, ReleaseFadesOverItsDuration) {
    // The breath stops at once; the output gain falls over fast_pow2(13 p40) + 1 blocks, so
    // a longer release still sounds 30 blocks on, and every release ends in silence.
    double at_30[2] = {};
    const float releases[2] = {0.0f, 0.6f};
    for (int k = 0; k < 2; ++k) {
        dsp_phybuilder_model_t m = plain_model();
        m.params[40] = releases[k];
        // A release of 0 gives 2 blocks and 0.6 gives about 224, because 2 to the power 7.8 is
        // roughly 223.
        const double blocks = fast_pow2(13.0f * releases[k]) + 1.0;
        runner r;
        const double sounding = r.run(m, 400);
        EXPECT_GT(sounding, 0.05);
        r.in.level = 0.0f;
        at_30[k] = r.run(m, 30);
        r.run(m, size_t(blocks) + 300);
        EXPECT_LT(r.run(m), 1e-4 * sounding) << releases[k];
    }
    // After 30 blocks the short release is long over while the other has covered only about an
    // eighth of its time.
    EXPECT_GT(at_30[1], 3.0 * at_30[0]);
}

TEST(Phybuilder, PeriodBeyondTheLinesIsSilent) {
    // The pitch offset p8 = 0 takes the note 48 semitones down, below 11.7 Hz.
    dsp_phybuilder_model_t m = plain_model();
    m.params[8] = 0.0f;
    runner r;
    r.note(50.0f);
    double peak = 0.0;
    // Taking the maximum over single blocks covers the whole run, so a brief sound at the start
    // would be caught as well. Pitch 50 drops to 2 here, about 9.2 Hz.
    for (int b = 0; b < 500; ++b) peak = std::max(peak, r.run(m));
    EXPECT_EQ(peak, 0.0);
    // Without the offset it plays.
    m.params[8] = 0.5f;
    runner s;
    s.note(50.0f);
    EXPECT_GT(s.run(m, 500), 0.01);
}

// With p37 = 0.5 the blend reaches 10 keys into the range. Key 45 is half-way between the low key
// 40 and the inner limit 50, so the sine has amplitude 0.5; outside the range it is at full level.
TEST(Phybuilder, EdgeVoiceBlendsOutsideAndNearTheEndOfTheRange) {
    const struct {
        const char* what;
        unsigned char edge_voice;
        float p37, pitch;
        double amplitude;  // of the edge sine, with the model's own output muted
    } cases[] = {
        {"below the range", 2, 0.5f, 30.0f, 1.0},
        {"above the range", 2, 0.5f, 90.0f, 1.0},
        {"inside the low-end width", 2, 0.5f, 45.0f, 0.5},
        {"at the inner limit of the width", 2, 0.5f, 50.0f, 0.0},
        {"in the middle", 2, 0.5f, 60.0f, 0.0},
        {"no width", 2, 0.0f, 45.0f, 0.0},
    };
    for (const auto& c : cases) {
        dsp_phybuilder_model_t m = plain_model();
        m.low_key = 40;
        m.high_key = 80;
        m.params[0] = 0.0f;  // the model itself silent
        m.params[37] = c.p37;
        m.params[39] = 1.0f;
        m.edge_voice = c.edge_voice;
        runner r;
        r.note(c.pitch);
        std::vector<float> x;
        for (int b = 0; b < 2000; ++b) {
            r.run(m);
            // The first 1000 blocks are dropped so that the start of the note and its gain ramps
            // don't disturb the measured peak and frequency.
            if (b >= 1000) x.insert(x.end(), r.out, r.out + SYNTH_DSP_OSC_BLOCK_SIZE);
        }
        const osc_stats s = osc_measure(x);
        EXPECT_NEAR(s.peak, c.amplitude, 0.01) << c.what;
        // A silent case has no fundamental to measure. Where the edge voice sounds, it must follow
        // the played pitch.
        if (c.amplitude > 0.0) {
            EXPECT_NEAR(osc_fundamental_hz(x), osc_note_hz(c.pitch), 0.1) << c.what;
        }
    }
    // A voice out of range with a sounding model: the model releases, the edge voice (silent
    // with p39 = 0, as in the built-in models) takes over, so the output falls to nothing.
    dsp_phybuilder_model_t m = plain_model();
    m.low_key = 40;
    m.high_key = 80;
    m.edge_voice = 2;
    m.params[39] = 0.0f;
    runner r;
    r.note(90.0f);
    // Only the last of the 2000 blocks is judged, so sound while the model is still releasing is
    // allowed.
    EXPECT_LT(r.run(m, 2000), 1e-5);
}
