// The Ventrik reed oscillator as a voice plays it: the pitch of each preset, the fade when
// the breath stops, the restart on a preset change, and a new note held back while the two
// bores still crossfade.
#include "osc_harness.h"

#include "engine/oscillators/synth_dsp_osc_ventrik.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr unsigned kPreset = 8;
// The "Mono" trigger: the voice's pitch changed.
constexpr unsigned kPitchChanged = 1;

const char* const kPresetNames[] = {"Reed One", "Flute", "Duduk", "Tessarine"};

std::vector<float> slice(const std::vector<float>& x, size_t from_block, size_t to_block) {
    return std::vector<float>(x.begin() + long(from_block * SYNTH_DSP_OSC_BLOCK_SIZE),
                              x.begin() + long(to_block * SYNTH_DSP_OSC_BLOCK_SIZE));
}

double cents(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

// A Ventrik rig on `preset` whose note starts the way a voice starts one: the pitch-changed
// trigger fires on the first block.
struct ventrik_rig : osc_rig {
    explicit ventrik_rig(unsigned char preset, float note = 60.0f) : osc_rig(METAPATCH_OSC_VENTRIK) {
        record[kPreset] = preset;
        set_note(note);
    }
    const dsp_phy_saxofony<dsp_phy_1x>& waveguide() const {
        return static_cast<const synth_dsp_osc_ventrik*>(osc())->reed().waveguide();
    }
    // One block with the pitch-changed trigger.
    std::vector<float> new_note(float note) {
        set_note(note);
        trigger_flags[kPitchChanged] = 1;
        std::vector<float> x = render(1);
        trigger_flags[kPitchChanged] = 0;
        return x;
    }
    // `blocks` blocks whose breath noise comes from words seeded by `seed`, appended to `x`.
    void play(size_t blocks, uint32_t seed, std::vector<float>& x) {
        const std::vector<float> y = osc_render_random(*this, blocks, seed);
        x.insert(x.end(), y.begin(), y.end());
    }
};

}  // namespace

TEST(OscVentrik, EachPresetPlaysNear440AndDoublesItAnOctaveUp) {
    for (unsigned char preset = 0; preset < 4; ++preset) {
        double hz[2];
        for (int k = 0; k < 2; ++k) {
            ventrik_rig r(preset);
            std::vector<float> x = r.new_note(69.0f + 12.0f * float(k));
            r.render(999, x);
            hz[k] = osc_fundamental_hz(slice(x, 200, 1000));
        }
        RecordProperty(std::string("hz69_") + char('0' + preset), std::to_string(hz[0]));
        RecordProperty(std::string("hz81_") + char('0' + preset), std::to_string(hz[1]));
        EXPECT_LT(std::fabs(cents(hz[0], 440.0)), 50.0) << kPresetNames[preset] << " " << hz[0];
        EXPECT_LT(std::fabs(cents(hz[1], 2.0 * hz[0])), 20.0) << kPresetNames[preset] << " " << hz[1];
    }
}

TEST(OscVentrik, EachPresetIsEvenlyLoudOverItsNotes) {
    // The output level the note tables aim each note at: the same for every note of a preset.
    for (unsigned char preset = 0; preset < 4; ++preset) {
        double lowest = 1e9, highest = -1e9;
        for (int note = VENTRIK_LOWEST_NOTE; note <= VENTRIK_HIGHEST_NOTE; note += 4) {  // 32, 36, .. 104
            ventrik_rig r(preset, float(note));
            r.trigger_flags[kPitchChanged] = 1;
            std::vector<float> x;
            r.play(1, 11, x);
            r.trigger_flags[kPitchChanged] = 0;
            r.play(799, 12, x);
            const osc_stats st = osc_measure(slice(x, 200, 800));
            const double db = 10.0 * std::log10(st.rms * st.rms - st.mean * st.mean);
            lowest = std::min(lowest, db);
            highest = std::max(highest, db);
        }
        EXPECT_LT(highest - lowest, 1.5) << kPresetNames[preset] << " " << lowest << " .. " << highest;
    }
}

TEST(OscVentrik, NotesOutsideTheTablesPlayTheClampedNote) {
    // With the same breath noise, the clamped notes give the same samples as the edge notes.
    struct clamp_case {
        float note, edge;
    };
    for (const clamp_case& c : {clamp_case{20.0f, 32.0f}, clamp_case{1.0f, 32.0f}, clamp_case{110.0f, 104.0f},
                                clamp_case{127.0f, 104.0f}}) {
        for (unsigned char preset = 0; preset < 4; ++preset) {
            ventrik_rig a(preset, c.note), b(preset, c.edge);
            a.trigger_flags[kPitchChanged] = b.trigger_flags[kPitchChanged] = 1;
            std::vector<float> x, y;
            a.play(1, 5, x);
            b.play(1, 5, y);
            a.trigger_flags[kPitchChanged] = b.trigger_flags[kPitchChanged] = 0;
            a.play(200, 6, x);
            b.play(200, 6, y);
            EXPECT_EQ(x, y) << c.note << " " << kPresetNames[preset];
            EXPECT_GT(osc_measure(slice(x, 100, 200)).rms, 0.01) << c.note << " " << kPresetNames[preset];
        }
    }
}

TEST(OscVentrik, LevelZeroFadesTheGateAndTheBreath) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct fade_case {
        const char* what;
        float level;
    };
    const fade_case cases[] = {{"level 0", 0.0f}, {"negative level", -0.5f}, {"level not a number", nan}};
    // The gate follower's fall over one block.
    const double per_block = std::pow(0.99856144, 48.0);
    for (const fade_case& c : cases) {
        for (unsigned char preset = 0; preset < 4; ++preset) {
            ventrik_rig r(preset);
            std::vector<float> x = r.new_note(60.0f);
            r.render(499, x);
            const double before = osc_measure(slice(x, 400, 500)).rms;
            r.level = c.level;
            const std::vector<float> y = r.render(1000);
            // A fade, not a cut (though the reed stops sooner than the gate follower closes for
            // some presets)...
            EXPECT_GT(osc_measure(slice(y, 0, 1)).rms, 0.02 * before) << c.what << " " << kPresetNames[preset];
            // ...that falls at least as fast as the gate follower.
            for (size_t b = 10; b < 200; b += 10)
                EXPECT_LT(osc_measure(slice(y, b, b + 1)).rms, 1.5 * before * std::pow(per_block, double(b)))
                    << c.what << " " << kPresetNames[preset] << " block " << b;
            EXPECT_LT(osc_measure(slice(y, 900, 1000)).rms, 1e-6) << c.what << " " << kPresetNames[preset];
        }
    }
    // Without breath from the start nothing sounds at all.
    ventrik_rig silent(0);
    silent.level = 0.0f;
    std::vector<float> x = silent.new_note(60.0f);
    silent.render(200, x);
    EXPECT_EQ(osc_measure(x).peak, 0.0);
}

TEST(OscVentrik, APresetChangeRestartsTheBoreFromSilence) {
    struct change_case {
        unsigned char from, to;
        bool restarts;
    };
    // "Tessarine" keeps most of its wave outside the bore lines (in a four-sample line and its
    // dispersion all-pass), so a change to it does not start from silence.
    const change_case cases[] = {
        {0, 1, true},
        {1, 0, true},
        {3, 2, true},
        {1, 2, true},
        {0, 4, true},     // another byte, though it plays preset 0 as well
        {1, 0x85, true},  // a mapped byte plays preset 0
        {2, 2, false},    // the same byte again
    };
    for (const change_case& c : cases) {
        // The changed rig and a twin that keeps its preset hear the same breath noise.
        ventrik_rig r(c.from, 45.0f), twin(c.from, 45.0f);
        r.trigger_flags[kPitchChanged] = twin.trigger_flags[kPitchChanged] = 1;
        std::vector<float> x, t;
        r.play(1, 1, x);
        twin.play(1, 1, t);
        r.trigger_flags[kPitchChanged] = twin.trigger_flags[kPitchChanged] = 0;
        r.play(499, 2, x);
        twin.play(499, 2, t);
        r.record[kPreset] = c.to;
        std::vector<float> y, u;
        r.play(600, 3, y);
        twin.play(600, 3, u);
        // The first sample still carries the last reads of the old lines, and the loss filter
        // takes a few samples to empty; then the bore is silent until the breath has
        // travelled through its shorter line (more than 40 samples at this note).
        const double after = osc_measure(y.data() + 12, 28).peak, kept = osc_measure(slice(u, 0, 20)).peak;
        if (c.restarts)
            EXPECT_LT(after, 0.01 * kept) << int(c.from) << " to " << int(c.to) << ": " << after << " " << kept;
        else
            EXPECT_EQ(y, u) << int(c.from) << " to " << int(c.to);
        // It speaks again, as loud as the preset it now plays.
        ventrik_rig fresh(c.to, 45.0f);
        std::vector<float> z = fresh.new_note(45.0f);
        fresh.render(599, z);
        const double settled = osc_measure(slice(y, 400, 600)).rms, expected = osc_measure(slice(z, 400, 600)).rms;
        EXPECT_NEAR(20.0 * std::log10(settled / expected), 0.0, 1.0) << int(c.from) << " to " << int(c.to);
    }
}

TEST(OscVentrik, ANewNoteWaitsForTheRunningCrossfade) {
    struct wait_case {
        const char* what;
        size_t second_block;    // block of the second note, after a first note at block 0
        unsigned char voice_flag;
        unsigned trigger;       // the flag that fires with it
        bool switches;          // the second note starts a core of its own
        size_t waits_until;     // the block it starts in (when it switches)
    };
    const wait_case cases[] = {
        {"during the crossfade: held back", 5, 0, kPitchChanged, true, 25},
        {"late in the crossfade: held back", 20, 0, kPitchChanged, true, 25},
        {"after the crossfade: at once", 40, 0, kPitchChanged, true, 40},
        {"gliding voice: no restart", 40, 1, kPitchChanged, false, 0},
        {"another trigger: no restart", 40, 0, 3, false, 0},
    };
    for (const wait_case& c : cases) {
        ventrik_rig r(0, 57.0f);
        std::vector<float> x = r.new_note(57.0f);
        const uint8_t first_core = r.waveguide().current_core();
        EXPECT_TRUE(r.waveguide().crossfade_active()) << c.what;
        r.render(c.second_block - 1, x);
        r.set_note(62.0f);
        r.voice_flag = c.voice_flag;
        r.trigger_flags[c.trigger] = 1;
        r.render(1, x);
        r.trigger_flags[c.trigger] = 0;
        // The block in which the current core changes.
        size_t started = r.waveguide().current_core() != first_core ? c.second_block : 0;
        for (size_t b = c.second_block + 1; b < c.second_block + 60 && started == 0; ++b) {
            r.render(1, x);
            if (r.waveguide().current_core() != first_core) started = b;
        }
        if (c.switches) {
            // The crossfade of the first note lasts 1200 samples, 25 blocks: the held note
            // starts on the block after it ends.
            EXPECT_GE(started, c.waits_until) << c.what;
            EXPECT_LE(started, c.waits_until + 1) << c.what;
        } else {
            EXPECT_EQ(started, 0u) << c.what;
        }
        EXPECT_FALSE(r.waveguide().retrigger_pending()) << c.what;
        r.render(100, x);
        // Whether held back or not, the second note sounds in the end.
        const std::vector<float> late = slice(x, x.size() / 48 - 60, x.size() / 48);
        EXPECT_GT(osc_component(late, osc_note_hz(62.0)), 3.0 * osc_component(late, osc_note_hz(57.0))) << c.what;
    }

    // While held back, the first note sounds alone.
    ventrik_rig r(0, 57.0f);
    r.new_note(57.0f);
    r.new_note(64.0f);
    EXPECT_TRUE(r.waveguide().retrigger_pending());
    const std::vector<float> held = r.render(22);
    EXPECT_TRUE(r.waveguide().retrigger_pending());
    EXPECT_GT(osc_component(held, osc_note_hz(57.0)), 3.0 * osc_component(held, osc_note_hz(64.0)));
}
