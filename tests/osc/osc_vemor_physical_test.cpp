// The plucked, bowed and blown Vemor models: pitch from their delay loops, the plucked
// string's rotation of three strings and its noise fill, the bowed and blown models speaking
// while the level is up and fading at level 0, and the tables' given rows.
#include "osc_harness.h"

#include "engine/oscillators/physical_tables.h"
#include "engine/oscillators/synth_dsp_osc_vemor_physical.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const unsigned kSustained[] = {METAPATCH_OSC_VEMOR_BOWD, METAPATCH_OSC_VEMOR_BLOW, METAPATCH_OSC_VEMOR_FLUT};

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// The fundamental of `type` at `note`, a pluck or a held level with parameter 4 at `p4`,
// measured over 1.2 s after the loop has settled.
double played_hz(unsigned type, float note, float level, unsigned char p4) {
    osc_rig r(type);
    r.set_note(note);
    r.level = level;
    r.record[4] = p4;
    r.gate_rising = true;
    osc_render_random(r, 1, 3);
    r.gate_rising = false;
    osc_render_random(r, 300, 4);
    return osc_fundamental_hz(osc_render_random(r, 1200, 5));
}

std::vector<float> slice(const std::vector<float>& x, size_t from_block, size_t blocks) {
    const auto a = x.begin() + long(from_block * SYNTH_DSP_OSC_BLOCK_SIZE);
    return std::vector<float>(a, a + long(blocks * SYNTH_DSP_OSC_BLOCK_SIZE));
}

// Level of a signal without its mean.
double ac_rms(const std::vector<float>& x) {
    const osc_stats s = osc_measure(x);
    return std::sqrt(std::max(0.0, s.rms * s.rms - s.mean * s.mean));
}

const dsp_braids_pluk& pluk_kernel(osc_rig& r) {
    return static_cast<const synth_dsp_osc_vemor_pluk*>(r.osc())->kernel();
}

// One block in which the gate rises at `level`.
void pluck(osc_rig& r, float level, uint32_t seed) {
    r.level = level;
    r.gate_rising = true;
    osc_render_random(r, 1, seed);
    r.gate_rising = false;
}

}  // namespace

TEST(OscVemorPhysical, DelayLoopsPlayTheNoteAndItsOctave) {
    // The bowed string at full speed and the reed at full breath may jump to an upper mode,
    // as real ones do; they are measured at half level, the reed with a moderate noise.
    const struct {
        unsigned type;
        float level;
        unsigned char p4;
    } cases[] = {
        {METAPATCH_OSC_VEMOR_PLUK, 1.0f, 64},
        {METAPATCH_OSC_VEMOR_BOWD, 0.5f, 64},
        {METAPATCH_OSC_VEMOR_BLOW, 0.5f, 64},
        {METAPATCH_OSC_VEMOR_FLUT, 1.0f, 0},
    };
    for (const auto& c : cases) {
        const double a4 = played_hz(c.type, 69.0f, c.level, c.p4), a5 = played_hz(c.type, 81.0f, c.level, c.p4);
        std::printf("type %u: note 69 %.2f Hz (%+.1f cents), note 81 %.2f Hz (octave %+.1f cents)\n", c.type, a4,
                    cents(a4, 440.0), a5, cents(a5, 2.0 * a4));
        EXPECT_LT(std::fabs(cents(a4, 440.0)), 50.0) << c.type << " " << a4;
        EXPECT_LT(std::fabs(cents(a5, 2.0 * a4)), 20.0) << c.type << " " << a5;
    }
}

TEST(OscVemorPhysical, PlucksRotateOverThreeStringsThatRingTogether) {
    osc_rig r(METAPATCH_OSC_VEMOR_PLUK);
    EXPECT_TRUE(r.osc()->uses_level_internally());
    r.set_note(60.0f);
    // Never plucked: silent. A trigger at level 0 plucks nothing.
    EXPECT_EQ(osc_measure(osc_render_random(r, 100)).peak, 0.0);
    pluck(r, 0.0f, 1);
    EXPECT_EQ(pluk_kernel(r).current, 0);
    EXPECT_EQ(osc_measure(osc_render_random(r, 100)).peak, 0.0);

    const float notes[] = {48.0f, 55.0f, 64.0f, 72.0f};
    const int strings[] = {1, 2, 0, 1};
    std::vector<uint32_t> increments;
    for (size_t k = 0; k < 4; ++k) {
        r.set_note(notes[k]);
        pluck(r, 1.0f, uint32_t(10 + k));
        EXPECT_EQ(pluk_kernel(r).current, strings[k]) << k;
        increments.push_back(pluk_kernel(r).strings[strings[k]].max_increment);
        if (k < 3) osc_render_random(r, 50, uint32_t(20 + k));
    }
    // After the fourth pluck string 1 plays note 72, strings 2 and 0 still ring their notes:
    // their parts are in the sound, the first note's is gone.
    const std::vector<float> x = osc_render_random(r, 300, 40);
    const double newest = osc_component(x, osc_note_hz(72.0f));
    EXPECT_GT(newest, 0.01);
    for (float note : {55.0f, 64.0f}) EXPECT_GT(osc_component(x, osc_note_hz(note)), 0.1 * newest) << note;
    EXPECT_LT(osc_component(x, osc_note_hz(48.0f)), 0.02 * newest);
    EXPECT_EQ(pluk_kernel(r).strings[1].max_increment, increments[3]);
    EXPECT_EQ(pluk_kernel(r).strings[2].max_increment, increments[1]);
    EXPECT_EQ(pluk_kernel(r).strings[0].max_increment, increments[2]);
}

TEST(OscVemorPhysical, PluckFillsItsLineByPositionAndShortensItForHighNotes) {
    const struct {
        float note;
        unsigned char position;
        int size;
        int fill;  // samples of noise written by the pluck
    } cases[] = {
        {36.0f, 0, 1024, 128},    // 1/8 of the line
        {36.0f, 127, 1024, 895},  // about 7/8
        {36.0f, 64, 1024, 511},
        {48.0f, 0, 512, 64},      // increment above 0x800000: a shorter line
        {84.0f, 0, 64, 8},
        {108.0f, 127, 16, 13},
    };
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_VEMOR_PLUK);
        r.record[5] = c.position;
        for (int b = 0; b < 200; ++b) r.block();  // the smoothed position settles
        r.set_note(c.note);
        r.level = 1.0f;
        r.gate_rising = true;
        // Count the fill: the countdown after the pluck's block plus the 48 samples it wrote.
        r.block();
        const auto& s = pluk_kernel(r).strings[1];
        EXPECT_EQ(s.size, c.size) << c.note;
        EXPECT_EQ(s.mask, c.size - 1) << c.note;
        EXPECT_EQ(s.excitation + std::min(48, c.fill), c.fill) << c.note << " " << int(c.position);
    }
}

TEST(OscVemorPhysical, SustainedModelsSpeakWhileTheLevelIsUpAndFadeAtZero) {
    for (unsigned type : kSustained) {
        osc_rig probe(type);
        EXPECT_TRUE(probe.osc()->uses_level_internally()) << type;
        for (float note : {36.0f, 48.0f, 60.0f, 72.0f, 84.0f, 96.0f}) {
            osc_rig r(type);
            r.set_note(note);
            r.level = 1.0f;
            const std::vector<float> on = osc_render_random(r, 1000, 7);
            const double speaking = osc_measure(slice(on, 500, 500)).rms;
            EXPECT_GT(speaking, 0.01) << type << " note " << note;
            EXPECT_LE(osc_measure(on).non_finite, 0u);
            r.level = 0.0f;
            const std::vector<float> off = osc_render_random(r, 3000, 8);
            // What stays is the rounding of the integer lines: a constant offset and, for the
            // flute's 8-bit lines, at most their lowest bit toggling (64 output units).
            const double residue = type == METAPATCH_OSC_VEMOR_FLUT ? 64.0 * SYNTH_DSP_OSC_SAMPLE_SCALE : 1e-3 * speaking;
            EXPECT_LT(ac_rms(slice(off, 2500, 500)), residue) << type << " note " << note;
            EXPECT_LT(osc_measure(slice(off, 2500, 500)).rms, 0.003) << type << " note " << note;
        }
    }
}

TEST(OscVemorPhysical, TablesPassThroughTheirRows) {
    const struct {
        const char* name;
        int entry;
        int value;
    } rows[] = {
        {"friction", 0, 32768}, {"friction", 17, 32768}, {"friction", 32, 13421}, {"friction", 64, 3493},
        {"friction", 80, 2048}, {"friction", 128, 572},  {"friction", 208, 128},  {"friction", 255, 65},
        {"bore", 0, 30},        {"bore", 12, 60},        {"bore", 60, 974},       {"bore", 78, 2755},
        {"bore", 79, 2867},     {"bore", 127, 2867},     {"jet", 0, 0},           {"jet", 80, -12479},
        {"jet", 126, -506},     {"jet", 128, 0},         {"jet", 129, 517},       {"jet", 176, 32767},
        {"jet", 255, 32767},
    };
    for (const auto& row : rows) {
        const std::string n = row.name;
        const int v = n == "friction" ? lut_bow_friction[row.entry]
                      : n == "bore"   ? lut_bore_lowpass[row.entry]
                                      : lut_jet[row.entry];
        EXPECT_EQ(v, row.value) << row.name << "[" << row.entry << "]";
    }
    // Friction falls, the bore coefficient rises, the jet dips to its trough and then rises.
    for (int k = 0; k < 255; ++k) EXPECT_GE(lut_bow_friction[k], lut_bow_friction[k + 1]) << k;
    for (int k = 0; k < 79; ++k) EXPECT_LT(lut_bore_lowpass[k], lut_bore_lowpass[k + 1]) << k;
    for (int k = 0; k < 79; ++k) EXPECT_NEAR(lut_bore_lowpass[k], 30.0 * std::exp2(k / 12.0), 0.02 * 30.0 * std::exp2(k / 12.0) + 1) << k;
    for (int k = 0; k < 80; ++k) EXPECT_GE(lut_jet[k], lut_jet[k + 1]) << k;
    for (int k = 80; k < 255; ++k) EXPECT_LE(lut_jet[k], lut_jet[k + 1]) << k;

    const struct {
        int k;
        float gain;
        double hz;
    } svf[] = {{0, 630.0f, 32.0}, {64, 133.15f, 32.0 * std::pow(10.0, 2.7 / 4)}, {128, 28.15f, 32.0 * std::pow(10.0, 1.35)},
               {192, 5.989f, 32.0 * std::pow(10.0, 2.025)}, {256, 1.4674f, 16038.0}};
    for (const auto& row : svf) {
        EXPECT_FLOAT_EQ(lut_approx_svf_gain[row.k], row.gain) << row.k;
        const double g = std::tan(M_PI * row.hz / 48000.0);
        EXPECT_NEAR(lut_approx_svf_g[row.k], g, 1e-3 * g) << row.k;
        EXPECT_NEAR(lut_approx_svf_h[row.k], 1.0 / (1.0 + 2.0 * g + g * g), 1e-5) << row.k;
    }
    for (int k = 0; k < 256; ++k) EXPECT_GT(lut_approx_svf_gain[k], lut_approx_svf_gain[k + 1]) << k;
}
