// The drawbar organ (and the other blown and organ voices of its family) as a voice plays
// them: pitch, key map, registrations, click and percussion, level, and robustness against
// any byte, level, note and trigger pattern.
#include "osc_harness.h"

#include "engine/kernels/dsp_shaper_tables.h"
#include "engine/oscillators/organ_tables.h"
#include "engine/oscillators/synth_dsp_osc_electrofuse.h"
#include "patch/dsp_random.h"
#include "patch/dsp_random_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace {

struct setting {
    unsigned index;
    unsigned char value;
};

template <class R>
void apply_settings(osc_rig& r, const R& settings) {
    for (const setting& s : settings) r.record[s.index] = s.value;
}

std::vector<float> slice(const std::vector<float>& x, size_t from_block, size_t to_block) {
    return std::vector<float>(x.begin() + long(from_block * SYNTH_DSP_OSC_BLOCK_SIZE),
                              x.begin() + long(to_block * SYNTH_DSP_OSC_BLOCK_SIZE));
}

double wheel_hz(unsigned wheel) { return double(organ_wheel_frequencies[wheel]) * OSC_SAMPLE_RATE; }

// Organ parameter bytes.
constexpr unsigned kGain = 4, kClick = 5, kPercussion = 6, kPreset = 7, kMix = 8, kDrawbar0 = 9;
// Custom registration only (mix fully custom), every drawbar off, no click, no percussion.
const setting kSilentCustom[] = {
    {kMix, 127}, {kClick, 0}, {kPercussion, 64}, {9, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0},
    {16, 0}, {17, 0}};

// An organ rig with the custom registration `settings` on top of kSilentCustom.
struct organ_rig : osc_rig {
    explicit organ_rig(std::initializer_list<setting> settings) : osc_rig(METAPATCH_OSC_TONEWHEEL_ORGAN) {
        apply_settings(*this, kSilentCustom);
        apply_settings(*this, std::vector<setting>(settings));
    }
};

}  // namespace

TEST(OrganTables, KeyMapFollowsTheFootagesWithTheTopWheelsAnOctaveUp) {
    struct range {
        int first, last;
        unsigned slots;
    };
    const range ranges[] = {{24, 35, 8}, {36, 78, 9}, {79, 83, 8}, {84, 90, 7},
                            {91, 95, 6}, {96, 102, 5}, {103, 108, 4}};
    for (const range& g : ranges)
        for (int key = g.first; key <= g.last; ++key)
            EXPECT_EQ(organ_key_slot_count[key - ORGAN_FIRST_KEY], g.slots) << key;

    // Key 108: 16' on wheel 72, 5 1/3' and 2 2/3' on 79, 8', 4' and 2' on 84, 1 3/5' on 88.
    const size_t k = size_t(108 - ORGAN_FIRST_KEY) * ORGAN_DRAWBARS;
    const unsigned wheels[] = {72, 79, 84, 88};
    const unsigned masks[] = {0x01, 0x12, 0x2C, 0x40};
    for (size_t j = 0; j < 4; ++j) {
        EXPECT_EQ(organ_key_wheel[k + j], wheels[j]) << j;
        EXPECT_EQ(organ_key_mask[k + j], masks[j]) << j;
    }
    // Every wheel from 12 on is an octave above the one 12 below.
    for (unsigned w = 12; w < ORGAN_WHEELS; ++w)
        EXPECT_NEAR(organ_wheel_frequencies[w] / organ_wheel_frequencies[w - 12], 2.0, 1e-3) << w;
}

TEST(OscOrgan, PlaysTheKeyOnItsEightFootWheel) {
    struct pitch_case {
        float note;
        double hz, tolerance;
    };
    // Note 69 is 440 Hz; key 108 sits on wheel 84, twice wheel 72.
    const pitch_case cases[] = {{69.0f, 440.0, 0.1}, {57.0f, 220.0, 0.1}, {108.0f, 2 * 2092.308, 0.5}};
    for (const pitch_case& c : cases) {
        organ_rig r({{11, 127}});
        r.set_note(c.note);
        const std::vector<float> x = r.render(1000);
        EXPECT_NEAR(osc_fundamental_hz(slice(x, 200, 1000)), c.hz, c.tolerance) << c.note;
    }
}

TEST(OscOrgan, PresetRowsMatchTheSameCustomDrawbars) {
    struct preset_case {
        unsigned char preset;
        unsigned char steps[9];
    };
    // Preset 0 is row 0 and preset 127 row 75 exactly.
    const preset_case cases[] = {{0, {8, 8, 8, 0, 0, 0, 0, 0, 0}}, {127, {0, 0, 3, 8, 0, 0, 4, 6, 0}}};
    for (const preset_case& c : cases) {
        organ_rig a({{kMix, 0}, {kPreset, c.preset}});
        organ_rig b({{kMix, 127}});
        for (unsigned k = 0; k < 9; ++k) b.record[kDrawbar0 + k] = (unsigned char)std::min(16 * c.steps[k], 127);
        a.set_note(48.0f);
        b.set_note(48.0f);
        const std::vector<float> x = slice(a.render(700), 600, 700);
        const std::vector<float> y = slice(b.render(700), 600, 700);
        double worst = 0.0;
        for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, double(std::fabs(x[i] - y[i])));
        EXPECT_LT(worst, 1e-4) << int(c.preset) << " " << osc_measure(x).rms << " " << osc_measure(y).rms;
        EXPECT_GT(osc_measure(x).rms, 0.01) << int(c.preset);
    }
}

TEST(OscOrgan, KeysOutsideTheManualFadeOutWithoutClickOrPercussion) {
    for (const float note : {20.0f, 108.5f, 120.0f}) {
        organ_rig r({{11, 127}, {kClick, 127}, {kPercussion, 127}});
        r.set_note(60.0f);
        r.gate_rising = true;
        r.block();
        r.gate_rising = false;
        r.render(300);
        r.set_note(note);
        const std::vector<float> x = r.render(400);
        // The fade of the sounding key, with no click or percussion on top of it.
        EXPECT_LE(osc_measure(slice(x, 0, 20)).peak, osc_measure(slice(x, 0, 1)).peak * 1.01) << note;
        EXPECT_LT(osc_measure(slice(x, 300, 400)).rms, 1e-6) << note;

        // Struck outside the manual from the start: nothing at all.
        organ_rig s({{11, 127}, {kClick, 127}, {kPercussion, 127}});
        s.set_note(note);
        s.gate_rising = true;
        EXPECT_EQ(osc_measure(s.render(1)).peak, 0.0) << note;
        s.gate_rising = false;
        EXPECT_EQ(osc_measure(s.render(100)).peak, 0.0) << note;
    }
}

TEST(OscOrgan, PercussionOnANewGateClickOnEveryKeyChange) {
    // Key 60: 8' on wheel 36, 4' on 48, 2 2/3' on 55, 1 1/3' on 67; key 62 two wheels up.
    struct perc_case {
        unsigned char percussion;
        unsigned char click;
        double second, third, click_hz;  // expected presence (1) or absence (0)
    };
    const perc_case cases[] = {
        {127, 0, 1, 0, 0},  // full second-harmonic percussion
        {0, 0, 0, 1, 0},    // full third-harmonic percussion
        {64, 0, 0, 0, 0},   // no percussion
        {64, 127, 0, 0, 1}, // click only
    };
    for (const perc_case& c : cases) {
        // A low gain keeps the output stage linear, so that it adds no harmonics of its own.
        organ_rig r({{11, 127}, {kGain, 8}, {kClick, c.click}, {kPercussion, c.percussion}});
        r.set_note(60.0f);
        // The parameters settle before the key is struck.
        r.render(200);
        r.gate_rising = true;
        std::vector<float> x = r.render(1);
        r.gate_rising = false;
        r.render(19, x);
        const double fundamental = osc_component(x, wheel_hz(36));
        const double second = osc_component(x, wheel_hz(48)) / fundamental;
        const double third = osc_component(x, wheel_hz(55)) / fundamental;
        const double click = osc_component(slice(x, 0, 6), wheel_hz(67)) / osc_component(slice(x, 0, 6), wheel_hz(36));
        EXPECT_EQ(second > 0.05, c.second > 0) << int(c.percussion) << " " << second;
        EXPECT_EQ(third > 0.05, c.third > 0) << int(c.percussion) << " " << third;
        EXPECT_EQ(click > 0.05, c.click_hz > 0) << int(c.click) << " " << click;

        // A legato move to key 62 after the percussion has died away: the click comes again,
        // the percussion does not.
        r.render(300);
        r.set_note(62.0f);
        const std::vector<float> y = r.render(20);
        const double f62 = osc_component(y, wheel_hz(38));
        EXPECT_LT(osc_component(y, wheel_hz(50)) / f62, 0.01) << int(c.percussion);
        EXPECT_LT(osc_component(y, wheel_hz(57)) / f62, 0.01) << int(c.percussion);
        const double legato_click =
            osc_component(slice(y, 0, 6), wheel_hz(69)) / osc_component(slice(y, 0, 6), wheel_hz(38));
        EXPECT_EQ(legato_click > 0.05, c.click_hz > 0) << int(c.click) << " " << legato_click;
    }
}

TEST(OscOrgan, NoDrawbarsMeansNoClickOrPercussion) {
    organ_rig r({{kClick, 127}, {kPercussion, 127}});
    // The new object glides from the default registration to the custom one: let it settle.
    r.set_note(30.0f);
    r.render(1000);
    for (const float note : {30.0f, 60.0f, 62.0f}) {
        r.set_note(note);
        r.gate_rising = note == 30.0f;
        EXPECT_LT(osc_measure(r.render(1)).peak, 1e-6) << note;
        r.gate_rising = false;
        EXPECT_LT(osc_measure(r.render(50)).peak, 1e-6) << note;
    }
}

TEST(OscOrgan, LowKeysCarryOddHarmonicsOfTheirLowestWheel) {
    // Key 40: 16' on wheel 4, whose third and fifth harmonics are added; key 60 has none.
    struct low_case {
        float note;
        unsigned wheel;
        bool harmonics;
    };
    for (const low_case& c : {low_case{40.0f, 4, true}, low_case{60.0f, 24, false}}) {
        organ_rig r({{kDrawbar0, 127}});
        r.set_note(c.note);
        const std::vector<float> x = slice(r.render(800), 200, 800);
        const double f = osc_component(x, wheel_hz(c.wheel));
        EXPECT_EQ(osc_component(x, 3 * wheel_hz(c.wheel)) / f > 0.1, c.harmonics) << c.note;
        EXPECT_EQ(osc_component(x, 5 * wheel_hz(c.wheel)) / f > 0.05, c.harmonics) << c.note;
    }
}

// ---- Free Reed -----------------------------------------------------------------------------

namespace {

constexpr unsigned kReedOversampling = 6, kReedTrigger = 7;

}  // namespace

TEST(OscFreeReed, PlaysTheNoteAtBothRates) {
    for (const unsigned char oversampling : {0, 1}) {
        osc_rig r(METAPATCH_OSC_MELODICA);
        r.record[kReedOversampling] = oversampling;
        r.set_note(69.0f);
        const std::vector<float> x = r.render(1000);
        EXPECT_NEAR(osc_fundamental_hz(slice(x, 200, 1000)), 440.0, 0.1) << int(oversampling);
    }
}

TEST(OscFreeReed, OversamplingAliasesLessAtAHighNote) {
    double alias[2];
    for (const unsigned char oversampling : {0, 1}) {
        osc_rig r(METAPATCH_OSC_MELODICA);
        r.record[kReedOversampling] = oversampling;
        r.record[4] = 127;  // the brightest reed
        r.set_note(100.0f);
        alias[oversampling] = osc_alias_db(r.render(2000), osc_note_hz(100.0));
    }
    EXPECT_LT(alias[1], alias[0] - 10.0) << alias[0] << " " << alias[1];
}

TEST(OscFreeReed, ATriggerHoldsThePitchAndDipsALongBreathOnly) {
    struct articulation_case {
        const char* what;
        size_t breath_blocks;   // blocks of breath before the trigger
        size_t pause_blocks;    // then this many at level 0 and a new breath of 50 blocks
        bool dips;
    };
    const articulation_case cases[] = {
        {"early in a breath", 50, 0, false},
        {"in a long breath", 300, 0, true},
        {"early in a new breath after a long one", 300, 10, false},
    };
    for (const articulation_case& c : cases) {
        osc_rig r(METAPATCH_OSC_MELODICA);
        r.record[kReedOversampling] = 0;
        r.record[kReedTrigger] = 3;
        r.set_note(60.0f);
        r.render(c.breath_blocks);
        if (c.pause_blocks) {
            r.level = 0.0f;
            r.render(c.pause_blocks);
            r.level = 1.0f;
            r.render(50);
        }
        const std::vector<float> before = r.render(12);
        // A new note with its trigger, then the other trigger sources: only source 3 counts.
        r.trigger_flags[3] = 1;
        r.set_note(67.0f);
        std::vector<float> x = r.render(1);
        r.trigger_flags[3] = 0;
        r.render(24, x);
        const std::vector<float> held = slice(x, 4, 20);
        // The dip follows the breath's smoothing: deepest towards the end of the hold.
        const double ratio = osc_measure(slice(x, 14, 24)).rms / osc_measure(before).rms;
        if (c.dips)
            EXPECT_LT(ratio, 0.7) << c.what;
        else
            EXPECT_GT(ratio, 0.8) << c.what;
        if (!c.dips) {
            // The held pitch is the old note's.
            EXPECT_GT(osc_component(held, osc_note_hz(60.0)), 5.0 * osc_component(held, osc_note_hz(67.0))) << c.what;
        }
        // Once released, the new note sounds at full breath.
        const std::vector<float> after = slice(r.render(200), 100, 200);
        EXPECT_NEAR(osc_fundamental_hz(r.render(600)), osc_note_hz(67.0), 0.5) << c.what;
        EXPECT_GT(osc_measure(after).rms / osc_measure(before).rms, 0.5) << c.what;
    }
}

TEST(OscFreeReed, TheGateAloneDoesNotArticulate) {
    osc_rig r(METAPATCH_OSC_MELODICA);
    r.record[kReedOversampling] = 0;
    r.set_note(60.0f);
    r.render(300);
    const std::vector<float> before = r.render(10);
    r.gate_rising = true;
    r.set_note(67.0f);
    std::vector<float> x = r.render(1);
    r.gate_rising = false;
    r.render(19, x);
    const std::vector<float> later = slice(x, 4, 20);
    EXPECT_GT(osc_measure(later).rms / osc_measure(before).rms, 0.7);
    // No hold: the pitch glides straight to the new note.
    EXPECT_GT(osc_component(later, osc_note_hz(67.0)), 5.0 * osc_component(later, osc_note_hz(60.0)));
}

// ---- Overdrive guitar ----------------------------------------------------------------------

namespace {

constexpr unsigned kGuitarFeedback = 6, kGuitarFeedbackPitch = 7;

double cents(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

}  // namespace

TEST(OscOverdriveGuitar, TunedThroughTheFastLogarithm) {
    // The fast logarithm is within a few hundredths of log2 over an octave.
    for (const float x : {1.0f, 1.25f, 1.5f, 1.75f, 1.99f, 440.0f, 1000.0f, 0.01f})
        EXPECT_NEAR(dsp_electrofuse_log2(x), std::log2(x), 0.01) << x;

    // The three sines play the note and two fifths above it, so the sound repeats at half the
    // note's frequency: the pitch is read from the note's own partial.
    double hz[2];
    for (int k = 0; k < 2; ++k) {
        osc_rig r(METAPATCH_OSC_ELECTROFUSE);
        const double expected = 440.0 * double(1 + k);
        r.set_note(69.0f + 12.0f * float(k));
        const std::vector<double> power = osc_power_spectrum(slice(r.render(2500), 500, 2500), 65536);
        hz[k] = osc_spectrum_peak_hz(power, expected * 0.94, expected * 1.06);
    }
    EXPECT_LT(std::fabs(cents(hz[0], 440.0)), 50.0) << hz[0];
    EXPECT_LT(std::fabs(cents(hz[1], 2.0 * hz[0])), 20.0) << hz[1];
}

TEST(OscOverdriveGuitar, FeedbackHowlsAboveItsThresholdAtItsPitch) {
    struct howl_case {
        float note;
        unsigned char feedback, pitch;
        bool first, second, raised;  // 2.251 f, 3.007 f, 4.51 f
    };
    const howl_case cases[] = {
        {48.0f, 0, 0, false, false, false},     // no feedback
        {48.0f, 33, 0, false, false, false},    // just below the threshold
        {48.0f, 127, 0, true, true, false},     // both howl sines
        {48.0f, 127, 127, true, false, true},   // the second raised by half
        {90.0f, 127, 0, false, true, false},    // high notes lose the first sine
    };
    for (const howl_case& c : cases) {
        osc_rig r(METAPATCH_OSC_ELECTROFUSE);
        r.record[kGuitarFeedback] = c.feedback;
        r.record[kGuitarFeedbackPitch] = c.pitch;
        r.set_note(c.note);
        const std::vector<float> x = slice(r.render(2500), 500, 2500);
        const std::vector<double> power = osc_power_spectrum(x, 65536);
        const double f = osc_note_hz(c.note);
        const double total = osc_spectrum_band(power, 20.0, 20000.0);
        auto share = [&](double ratio) {
            const double hz = ratio * f;
            return osc_spectrum_band(power, hz * 0.999, hz * 1.001) / total;
        };
        // The first sine is mostly cross-faded away again by the second; the second lies
        // within a bin or two of the third harmonic, which carries a few percent by itself.
        EXPECT_EQ(share(2.251) > 1e-3, c.first) << c.note << " " << int(c.feedback) << " " << share(2.251);
        EXPECT_EQ(share(3.007) > 0.1, c.second) << c.note << " " << int(c.feedback) << " " << share(3.007);
        EXPECT_EQ(share(4.5105) > 0.1, c.raised) << c.note << " " << int(c.pitch) << " " << share(4.5105);
    }
}

// ---- Bagpipe -------------------------------------------------------------------------------

namespace {

constexpr unsigned kBagpipeDrone = 6, kBagpipeTrigger = 7;

double band(const std::vector<float>& x, double hz) {
    const std::vector<double> power = osc_power_spectrum(x, 8192);
    return osc_spectrum_band(power, hz * 0.985, hz * 1.015) / osc_spectrum_band(power, 20.0, 20000.0);
}

}  // namespace

TEST(OscBagpipe, ChanterPlaysTheNote) {
    osc_rig r(METAPATCH_OSC_BAGPIPE);
    r.set_note(69.0f);
    const std::vector<float> x = r.render(1000);
    EXPECT_NEAR(osc_fundamental_hz(slice(x, 200, 1000)), 440.0, 0.1);
}

TEST(OscBagpipe, NotesBelowMiddleCSetTheDrone) {
    struct split_case {
        float low_note;
        float drone_note;  // the pitch class in the octave from C3
    };
    for (const split_case& c : {split_case{50.0f, 50.0f}, split_case{40.0f, 52.0f}, split_case{59.0f, 59.0f}}) {
        osc_rig r(METAPATCH_OSC_BAGPIPE);
        r.set_note(70.0f);
        const std::vector<float> chanter = slice(r.render(400), 100, 400);
        r.set_note(c.low_note);
        const std::vector<float> drone = slice(r.render(800), 300, 800);
        // The chanter falls silent; the drone sounds at the pitch class.
        // (A#4 is clear of every drone harmonic near it.)
        EXPECT_GT(band(chanter, osc_note_hz(70.0)), 0.05) << c.low_note;
        EXPECT_LT(band(drone, osc_note_hz(70.0)), 0.01) << c.low_note;
        EXPECT_GT(band(drone, osc_note_hz(c.drone_note)), 0.05) << c.low_note;
        EXPECT_GT(osc_measure(drone).rms, 0.05) << c.low_note;
    }
}

TEST(OscBagpipe, DroneStartsWithTheFirstChanterNoteAndSlidesUp) {
    osc_rig r(METAPATCH_OSC_BAGPIPE);
    r.record[kBagpipeDrone] = 100;
    r.set_note(69.0f);  // drone pitch class A: note 57, 220 Hz
    const std::vector<float> x = r.render(1200);
    const std::vector<float> early = slice(x, 0, 60), late = slice(x, 800, 1200);
    const double flat = osc_note_hz(55.0), tuned = osc_note_hz(57.0);
    EXPECT_GT(osc_component(early, flat) / osc_component(early, tuned),
              2.0 * osc_component(late, flat) / osc_component(late, tuned));
    EXPECT_GT(band(late, tuned), 0.01);

    // Without a drone level there is no drone at all.
    osc_rig q(METAPATCH_OSC_BAGPIPE);
    q.set_note(69.0f);
    EXPECT_LT(band(slice(q.render(1200), 800, 1200), tuned), 1e-3);
}

TEST(OscBagpipe, ATriggeredChanterNoteBlipsUp) {
    for (const bool fire : {false, true}) {
        osc_rig r(METAPATCH_OSC_BAGPIPE);
        r.record[kBagpipeTrigger] = 2;
        r.set_note(62.0f);
        r.render(300);
        r.set_note(69.0f);
        r.trigger_flags[2] = fire ? 1 : 0;
        std::vector<float> x = r.render(1);
        r.trigger_flags[2] = 0;
        r.render(99, x);
        // Up to two semitones, for about 45 ms.
        const std::vector<float> bend = slice(x, 10, 45), after = slice(x, 60, 100);
        const double up = osc_component(bend, osc_note_hz(70.5)) / osc_component(bend, 440.0);
        EXPECT_EQ(up > 0.5, fire) << up;
        EXPECT_LT(osc_component(after, osc_note_hz(70.5)) / osc_component(after, 440.0), 0.5);
    }
}

// ---- Corroboree ----------------------------------------------------------------------------

TEST(OscCorroboree, ResonantFiltersFollowTheNote) {
    double peak[2];
    const float notes[2] = {48.0f, 72.0f};
    for (int k = 0; k < 2; ++k) {
        osc_rig r(METAPATCH_OSC_CORROBOREE);
        r.record[5] = 127;  // the least damping: the high-passes ring at their cutoff
        r.set_note(notes[k]);
        const std::vector<double> power = osc_power_spectrum(osc_render_random(r, 2000, 7 + k), 8192);
        peak[k] = osc_spectrum_peak_hz(power, 30.0, 20000.0);
    }
    // Two octaves up, the cutoff four times as high.
    EXPECT_NEAR(peak[1] / peak[0], 4.0, 0.4) << peak[0] << " " << peak[1];
}

TEST(OscCorroboree, DriveEndsSetTheClipAndTheOutputGain) {
    struct drive_case {
        unsigned char drive;
        double lowest_peak, highest_peak;
    };
    // Drive 0: gain 1 into the clip and 0.464 after it, above the driven ceiling. From
    // drive 35 on the output gain is 0.1566, and at 127 the drive of 51 clips the noise hard.
    const drive_case cases[] = {{0, 0.1566 * 1.01, 0.4641}, {35, 0.0, 0.1566 * 1.0001}, {127, 0.1566 * 0.97, 0.1566 * 1.0001}};
    for (const drive_case& c : cases) {
        osc_rig r(METAPATCH_OSC_CORROBOREE);
        r.record[4] = c.drive;
        r.set_note(60.0f);
        const osc_stats s = osc_measure(slice(osc_render_random(r, 1000, 3), 200, 1000));
        EXPECT_GE(s.peak, c.lowest_peak) << int(c.drive);
        EXPECT_LE(s.peak, c.highest_peak) << int(c.drive);
        EXPECT_GT(s.rms, 0.005) << int(c.drive);
    }
}

// ---- Every type of this family ----------------------------------------------------------

namespace {

struct family_case {
    unsigned type;
    double bound;  // largest magnitude the output stage can reach
};

// The organ's output is a soft clip (at most 1) times the largest make-up of the drive curve.
const family_case kFamily[] = {
    {METAPATCH_OSC_TONEWHEEL_ORGAN, double(*std::max_element(std::begin(drive_makeup), std::end(drive_makeup)))},
    // The reed's sample is 1.5 h (0.4 - h/3 + r + q - m c) with h <= 1: at most
    // 1.5 (0.4 + 1/3 + 1/3 + 1/15 + 1/2) = 2.45, and the decimation filter's overshoot on top.
    {METAPATCH_OSC_MELODICA, 2.45 * 1.2},
    // The guitar's clipped gain stage (2.26) through the first ladder pole, the slot's drive
    // (which at most doubles it) and the output's 0.32.
    {METAPATCH_OSC_ELECTROFUSE, 2.26 * 2.0 * 0.32 * 1.5},
    // The bagpipe's fold (about 0.87) times its output gain (at most 2.65), through a
    // resonance-compensated ladder pole, a cross-fade and 1.04.
    {METAPATCH_OSC_BAGPIPE, (0.87 + 0.005) * 2.65 * 1.04 * 1.5},
    // Corroboree: a soft clip times an output gain of at most 0.464.
    {METAPATCH_OSC_CORROBOREE, 0.4641},
    // Ventrik has no closed form: with the AM depth at its top the output is about the square
    // of the bore's difference signal once the breath stops. Sweep and fuzz peak near 12 and 8
    // there; normal settings stay near 3.
    {METAPATCH_OSC_VENTRIK, 16.0},
};

}  // namespace

TEST(OscOrganReedFamily, FallsSilentAfterTheLevelReturnsToZero) {
    for (const family_case& c : kFamily) {
        osc_rig r(c.type);
        r.set_note(60.0f);
        r.gate_rising = true;
        r.block();
        r.gate_rising = false;
        const std::vector<float> on = r.render(500);
        EXPECT_GT(osc_measure(slice(on, 400, 500)).rms, 0.01) << c.type;
        r.level = 0.0f;
        const std::vector<float> off = r.render(1000);
        EXPECT_LT(osc_measure(slice(off, 900, 1000)).rms, 1e-6) << c.type;
    }
}

TEST(OscOrganReedFamily, MinuteOfSweepsStaysFiniteAndBounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float pitches[] = {-1000.0f, nan, inf, -inf, 1e9f};
    const unsigned char bytes[] = {0, 1, 2, 3, 63, 64, 65, 126, 127, 0x80, 0x9F, 0xA0, 0xFF, 25, 26};
    const float modulations[] = {-5.0f, 300.0f, nan, inf, -inf, 127.0f, 0.0f, 1e30f};
    const float levels[] = {1.0f, 0.0f, 0.5f, 1.0f, nan, 2.0f, -1.0f, inf, 0.01f};
    for (const family_case& c : kFamily) {
        osc_rig r(c.type);
        osc_stats worst;
        for (size_t b = 0; b < 60000; ++b) {  // 60 s
            float note = -10.0f + float(b % 1500) * (150.0f / 1500.0f);
            if (b % 997 == 0) note = pitches[(b / 997) % std::size(pitches)];
            r.set_note(note);
            if (b % 50 == 0) {
                const size_t k = b / 50;
                for (unsigned i = 1; i < SYNTH_DSP_OSC_RECORD_SIZE; ++i)
                    r.record[i] = bytes[(k * 7 + i * 3) % std::size(bytes)];
                for (size_t e = 0; e < r.modulation.size(); ++e)
                    r.modulation[e] = modulations[(k + e) % std::size(modulations)];
                if (k % 4 == 0) r.record[1] = 1;
                r.level = levels[k % std::size(levels)];
            }
            r.gate_rising = b % 100 == 0;
            r.trigger_flags.fill(0);
            if (b % 7 == 0) r.trigger_flags[(b / 7) % SYNTH_DSP_OSC_TRIGGER_COUNT] = 1;
            // Pitch changes every block; the voice glides in some stretches.
            if (b % 3 == 0) r.trigger_flags[1] = 1;
            r.voice_flag = (b / 211) % 3 == 1 ? 1 : 0;
            const osc_stats s = osc_measure(r.block(), SYNTH_DSP_OSC_BLOCK_SIZE);
            worst.non_finite += s.non_finite;
            worst.peak = std::max(worst.peak, s.peak);
        }
        EXPECT_EQ(worst.non_finite, 0u) << c.type;
        EXPECT_LE(worst.peak, c.bound) << c.type;
    }
}

TEST(OscOrganReedFamily, FuzzedBytesModulationTriggersAndLevelsAndRepeatableOutput) {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e38f, -1e38f, -0.0f, 127.5f, 128.0f};
    for (const family_case& c : kFamily) {
        osc_rig r(c.type), twin(c.type);
        std::mt19937 g(1000 + c.type);
        std::uniform_real_distribution<float> wide(-200.0f, 400.0f);
        osc_stats worst;
        size_t differing = 0;
        std::array<uint32_t, DSP_RANDOM_POOL_SIZE> words;
        for (int b = 0; b < 20000; ++b) {
            if (g() % 8 == 0) {
                for (unsigned i = 1; i < SYNTH_DSP_OSC_RECORD_SIZE; ++i) r.record[i] = (unsigned char)(g() & 0xFF);
                for (float& m : r.modulation) m = g() % 5 == 0 ? specials[g() % std::size(specials)] : wide(g);
            }
            r.set_note(g() % 50 == 0 ? specials[g() % std::size(specials)] : wide(g));
            r.level = g() % 6 == 0 ? specials[g() % std::size(specials)] : float(g() % 1000) / 999.0f;
            r.gate_rising = g() % 20 == 0;
            for (signed char& f : r.trigger_flags) f = g() % 40 == 0 ? 1 : 0;
            r.voice_flag = (b / 97) % 2 == 1 ? 1 : 0;
            twin.voice_flag = r.voice_flag;
            twin.record = r.record;
            twin.modulation = r.modulation;
            twin.pitch_sources = r.pitch_sources;
            twin.level = r.level;
            twin.gate_rising = r.gate_rising;
            twin.trigger_flags = r.trigger_flags;
            // Both hear the same random words.
            for (uint32_t& w : words) w = uint32_t(g());
            dsp_random_test_fill(words.data());
            const float* x = r.block();
            dsp_random_test_fill(words.data());
            const float* y = twin.block();
            differing += !std::equal(x, x + SYNTH_DSP_OSC_BLOCK_SIZE, y);
            const osc_stats s = osc_measure(x, SYNTH_DSP_OSC_BLOCK_SIZE);
            worst.non_finite += s.non_finite;
            worst.peak = std::max(worst.peak, s.peak);
        }
        EXPECT_EQ(worst.non_finite, 0u) << c.type;
        EXPECT_LE(worst.peak, c.bound) << c.type;
        EXPECT_EQ(differing, 0u) << c.type;
    }
}
