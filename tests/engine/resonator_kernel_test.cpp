// The resonator kernels: their tables, the four-lane mode filter, the modal and string
// voices with their strike path, the string's resampling path, and the limiter.
#include "engine/kernels/dsp_cubic_read.h"
#include "engine/kernels/dsp_resonator.h"
#include "engine/kernels/dsp_resonator_tables.h"
#include "resonant_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace resonant_test;

namespace {

// A string family on its own memory, as an owner builds it.
struct strings_fixture {
    std::unique_ptr<float[]> memory{new float[DSP_RESONATOR_STRINGS_DATA_BYTES / sizeof(float)]};
    dsp_resonator_strings strings;
    strings_fixture() {
        std::memset(memory.get(), 0xFF, DSP_RESONATOR_STRINGS_DATA_BYTES);  // NaN patterns until bound
        strings.bind_lines(reinterpret_cast<unsigned char*>(memory.get()));
    }
};

}  // namespace

TEST(ResonatorTables, RowsFollowTheirFormulas) {
    for (int s = 0; s < 256 * 8; ++s) {
        const float x = s / 8.0f;
        ASSERT_NEAR(dsp_resonator_ratio(x) / std::exp2((double(x) - 128.0) / 12.0), 1.0, 1e-5) << x;
    }
    EXPECT_EQ(lut_pitch_ratio_high[128], 1.0f);
    EXPECT_FLOAT_EQ(lut_pitch_ratio_high[140], 2.0f);
    EXPECT_FLOAT_EQ(lut_pitch_ratio_low[255], float(std::exp2(255.0 / 3072.0)));
    EXPECT_EQ(dsp_resonator_modal_lut_4_decades[0], 1.0f);
    EXPECT_FLOAT_EQ(dsp_resonator_modal_lut_4_decades[64], 10.0f);
    EXPECT_FLOAT_EQ(dsp_resonator_modal_lut_4_decades[256], 10000.0f);
    EXPECT_EQ(dsp_resonator_modal_lut_4_decades[257], 10000.0f);
    // Stiffness: squeezed partials below a quarter, none to 0.3, then rising to 2.
    EXPECT_FLOAT_EQ(lut_stiffness[0], -0.0625f);
    EXPECT_EQ(lut_stiffness[64], 0.0f);
    EXPECT_EQ(lut_stiffness[76], 0.0f);
    EXPECT_NEAR(lut_stiffness[77], 0.01 * std::pow(10.0, 2.005 * (77 / 256.0 - 0.3) / 0.6) - 0.01, 1e-7);
    EXPECT_NEAR(lut_stiffness[240], 1.5 - std::cos(M_PI * std::pow((240 / 256.0 - 0.9) / 0.1, 2)) / 2, 1e-6);
    for (int i : {255, 256, 257}) EXPECT_EQ(lut_stiffness[i], 2.0f) << i;
    EXPECT_EQ(lut_svf_shift[0], 0.25f);
    EXPECT_FLOAT_EQ(lut_svf_shift[12], float(std::atan(0.5) / M_PI));
    for (int i = 1; i < 258; ++i) ASSERT_GE(lut_stiffness[i], lut_stiffness[i - 1]) << i;
}

TEST(ResonatorKernels, CubicReadPassesThroughSamplesAndWraps) {
    float line[8];
    for (int i = 0; i < 8; ++i) line[i] = float(i * i);
    EXPECT_EQ(dsp_cubic_read(line, 7, 3.0f), 9.0f);
    EXPECT_EQ(dsp_cubic_read(line, 7, 11.0f), 9.0f);  // modulo the length
    EXPECT_EQ(dsp_cubic_read(line, 7, -1.0f), 49.0f);
    // A quadratic is read exactly between the samples.
    EXPECT_FLOAT_EQ(dsp_cubic_read(line, 7, 3.5f), 12.25f);
    EXPECT_FLOAT_EQ(dsp_cubic_read(line, 7, 2.25f), 5.0625f);
}

TEST(ResonatorKernels, ModeFilterLanesPeakAtTheirFrequencyWithGainQ) {
    // One lane at a time: a sine at the lane's frequency comes out at 0.125 x Q x gain, a
    // sine an octave away far lower; lanes with gain 0 add nothing.
    const float freqs[4] = {0.01f, 0.02f, 0.05f, 0.1f};
    const float q[4] = {10.0f, 20.0f, 40.0f, 80.0f};
    for (int lane = 0; lane < 4; ++lane) {
        for (double ratio : {1.0, 2.0, 0.5}) {
            dsp_resonator_modal_batch_svf f;
            float gain[4] = {};
            gain[lane] = 1.0f;
            std::vector<float> out(48000, 0.0f), in(48000);
            for (size_t n = 0; n < in.size(); ++n) in[n] = float(std::sin(2 * M_PI * freqs[lane] * ratio * n));
            for (size_t b = 0; b < in.size(); b += 48) f.process(&in[b], &out[b], 48, freqs, q, gain);
            const double a = peak(out, 24000);
            if (ratio == 1.0)
                EXPECT_NEAR(a, 0.125 * q[lane], 0.05 * q[lane] * 0.125) << lane;
            else
                EXPECT_LT(a, 0.125 * q[lane] * 0.1) << lane << " " << ratio;
        }
    }
}

TEST(ResonatorKernels, GroupsSideBySideMatchGroupsOneAfterTheOther) {
    // Six groups in one pass give what six passes give, up to the order of the sum.
    float f[24], q[24], gain[24];
    for (int i = 0; i < 24; ++i) {
        f[i] = 0.004f * float(i + 1) * (1.0f + 0.01f * float(i));
        q[i] = 50.0f + 30.0f * float(i);
        gain[i] = 1.0f - 0.03f * float(i);
    }
    dsp_resonator_modal_batch_svf a[6], b[6];
    std::vector<float> in(480), out_a(480, 0.0f), out_b(480, 0.0f);
    for (size_t n = 0; n < in.size(); ++n) in[n] = n % 97 == 0 ? 1.0f : 0.1f * float(std::sin(0.3 * double(n)));
    for (size_t blk = 0; blk < in.size(); blk += 48) {
        dsp_resonator_modal_batch_svf::process_groups(a, 6, &in[blk], &out_a[blk], 48, f, q, gain);
        for (int j = 0; j < 6; ++j) b[j].process(&in[blk], &out_b[blk], 48, f + 4 * j, q + 4 * j, gain + 4 * j);
    }
    for (size_t n = 0; n < in.size(); ++n) ASSERT_NEAR(out_a[n], out_b[n], 1e-4f * (1.0f + std::fabs(out_b[n]))) << n;
    for (int j = 0; j < 6; ++j)
        for (int l = 0; l < 4; ++l) {
            EXPECT_EQ(a[j].s1[l], b[j].s1[l]);
            EXPECT_EQ(a[j].s2[l], b[j].s2[l]);
        }
}

TEST(ResonatorKernels, ModalStrikeRingsAtItsFrequencyFromSilence) {
    audio_thread_mode();
    const float silence[48] = {};
    for (double note : {45.0, 60.0, 81.0}) {
        dsp_resonator_modal voice;
        float work[48];
        std::vector<float> out(48 * 400);
        const float f = float(note_frequency(note));
        // Harmonic structure (no stiffness), centre position, light damping.
        for (size_t b = 0; b < out.size(); b += 48)
            voice.process(silence, work, &out[b], 48, f, 0.27f, 0.5f, 0.3f, 0.5f, b == 0 ? 1.0f : 0.0f,
                          DSP_RESONATOR_MODES_24);
        EXPECT_GT(peak(out), 1e-3f) << note;
        EXPECT_NEAR(cents(period(out, 4800, out.size(), 1.0 / f), 1.0 / f), 0.0, 5.0) << note;
    }
    // Without a strike and without input, exact silence.
    dsp_resonator_modal quiet;
    float work[48], out[48];
    for (int b = 0; b < 20; ++b) {
        quiet.process(silence, work, out, 48, 0.01f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, DSP_RESONATOR_MODES_24);
        for (float v : out) ASSERT_EQ(v, 0.0f);
    }
}

TEST(ResonatorKernels, ModalStrikeBurstLastsOnePeriodAndRestartsOnEachStrike) {
    audio_thread_mode();
    const float silence[48] = {};
    dsp_resonator_modal voice;
    float work[48], out[48];
    voice.process(silence, work, out, 48, 1.0f / 100.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.7f, DSP_RESONATOR_MODES_8);
    EXPECT_EQ(voice.noise_left, 100u - 48u);
    EXPECT_EQ(voice.noise_amplitude, 0.7f);
    voice.process(silence, work, out, 48, 1.0f / 100.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, DSP_RESONATOR_MODES_8);
    EXPECT_EQ(voice.noise_left, 4u);
    voice.process(silence, work, out, 48, 1.0f / 100.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, DSP_RESONATOR_MODES_8);
    EXPECT_EQ(voice.noise_left, 0u);
    // A new strike while the filters ring begins a new burst and keeps the filter states.
    const float s1 = voice.group[0].s1[0];
    EXPECT_NE(s1, 0.0f);
    voice.process(silence, work, out, 48, 1.0f / 1024.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.3f, DSP_RESONATOR_MODES_8);
    EXPECT_EQ(voice.noise_left, 1024u - 48u);
}

TEST(ResonatorKernels, StringStrikeIsInTuneAcrossTheRangeAndOnTheResamplingPath) {
    audio_thread_mode();
    const float silence[48] = {};
    // Notes 24 and 30 lie below the longest line (about 47 Hz) and play resampled.
    for (double note : {24.0, 30.0, 36.0, 48.0, 60.0, 72.0, 84.0, 96.0}) {
        strings_fixture s;
        float work[48], voice_out[48];
        std::vector<float> out(48 * 500);
        const float f = float(note_frequency(note));
        for (size_t b = 0; b < out.size(); b += 48)
            s.strings.process(silence, silence, work, voice_out, &out[b], 48, f, 0.0f, 0.6f, 0.9f, 0.3f,
                              b == 0 ? 0.8f : 0.0f, 0);
        SCOPED_TRACE(note);
        EXPECT_GT(peak(out, 12000), 1e-3f);
        EXPECT_NEAR(cents(period(out, 4800, out.size(), 1.0 / f), 1.0 / f), 0.0, 10.0);
        EXPECT_TRUE(all_finite(out.data(), out.size()));
    }
}

TEST(ResonatorKernels, StringSustainAboveNinetyFivePercentDoesNotDecay) {
    audio_thread_mode();
    const float silence[48] = {};
    const auto tail = [&](float damping) {
        strings_fixture s;
        float work[48], voice_out[48];
        std::vector<float> out(48 * 4000);
        for (size_t b = 0; b < out.size(); b += 48)
            s.strings.process(silence, silence, work, voice_out, &out[b], 48, float(note_frequency(57)), 0.0f, 0.5f,
                              damping, 0.3f, b == 0 ? 0.8f : 0.0f, 0);
        return rms(out, 48 * 3500, 48 * 4000) / rms(out, 48 * 500, 48 * 1000);
    };
    EXPECT_GT(tail(1.0f), 0.7);  // endless sustain (the DC blocker is all it loses)
    EXPECT_LT(tail(0.5f), 0.01);
}

TEST(ResonatorKernels, DistributorMovesTheStrikeAndLetsEarlierVoicesRing) {
    audio_thread_mode();
    const float silence[48] = {};
    dsp_resonator_modals m;
    m.voice_count = 3;
    float work[48], voice_out[48];
    std::vector<float> out(48 * 600);
    const float fa = float(note_frequency(57)), fb = float(note_frequency(64));
    for (size_t b = 0; b < out.size(); b += 48) {
        const bool second = b >= 48 * 100;
        m.process(silence, silence, work, voice_out, &out[b], 48, second ? fb : fa, 0.27f, 0.5f, 0.2f, 0.5f,
                  (b == 0 || b == 48 * 100) ? 1.0f : 0.0f, DSP_RESONATOR_MODES_8, second ? 1 : 0);
    }
    EXPECT_EQ(m.frequency[0], fa);
    EXPECT_EQ(m.frequency[1], fb);
    EXPECT_EQ(m.frequency[2], 0.0f);
    // Both notes sound after the second strike.
    EXPECT_GT(level_at(out, 48 * 200, 48 * 600, fa), 0.2 * level_at(out, 48 * 200, 48 * 600, fb));
    EXPECT_GT(level_at(out, 48 * 200, 48 * 600, fb), 1e-3);
}

TEST(ResonatorKernels, LimiterGainAndSaturation) {
    // Quiet: gain 0.8 and the cubic curve; loud: 0.8 / envelope once the envelope passed 1.
    float env = 0.5f;
    float x[48];
    for (float& v : x) v = 0.25f;
    dsp_resonator_limit(env, x, 48);
    const float y = 0.2f;
    EXPECT_FLOAT_EQ(x[47], y * (y * y + 27) / (9 * y * y + 27));
    EXPECT_LT(env, 0.5f);
    env = 0.5f;
    std::vector<float> loud(48 * 100, 10.0f);
    for (size_t b = 0; b < loud.size(); b += 48) dsp_resonator_limit(env, &loud[b], 48);
    EXPECT_NEAR(env, 10.0f, 0.01f);
    const float z = 10.0f * 0.8f / env;
    EXPECT_NEAR(loud.back(), z * (z * z + 27) / (9 * z * z + 27), 1e-4f);
    EXPECT_GT(loud[0], loud.back());  // the first samples pass at a higher gain
}
