// The snare drum: struck by its bus, it rings through its coupled lines and dies away once
// the input falls silent.
#include "engine/effects/synth_dsp_fx_snare.h"
#include "fx_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// One short click, then silence.
float hit(long n) { return n < 24 ? 0.8f : 0.0f; }

}  // namespace

TEST(FxSnareDrum, SquareRootFollowsItsCurve) {
    // Odd and even exponents (2^-1 and 2^-3 among them), and mantissas across their range;
    // the curve is within a quarter percent, and exact at powers of four.
    for (float x : {0.5f, 0.125f, 0.25f, 1.0f, 0.75f, 0.3f, 0.999f, 2.0f, 3.9f, 100.0f, 1e-3f}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(dsp_snare_sqrt(x), std::sqrt(x), 2.5e-3 * std::sqrt(x));
    }
    EXPECT_EQ(dsp_snare_sqrt(0.25f), 0.5f);
    EXPECT_EQ(dsp_snare_sqrt(16.0f), 4.0f);
    EXPECT_EQ(dsp_snare_sqrt(0.5f), 0.5f * 1.4142135f);
}

TEST(FxSnareDrum, AHitRingsAndDecaysToExactZero) {
    // The defaults and the extremes of tuning, buzz, damping and position (tuning byte 0 with
    // buzz byte 0 holds the envelope open): each rings after the hit and falls to exact
    // zeros, denormals flushing as on the audio thread. The last traces of the loop's lowest
    // mode take minutes to fade.
    const fx_settings cases[] = {
        {},
        {{4, 0}, {5, 0}, {6, 127}, {7, 127}},
        {{4, 127}, {5, 127}, {6, 0}, {7, 0}, {3, 127}},
    };
    for (const auto& s : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&s - cases));
        fx_player f(METAPATCH_FX_SNARE_DRUM, s);
        const auto out = f.play(5 * 1000, hit);
        EXPECT_TRUE(fx_all_finite(out));
        EXPECT_GT(fx_peak(out, 48, 4800), 1e-3f);
        EXPECT_LT(fx_peak(out), 4.0f);
        if (s.empty()) EXPECT_LT(fx_peak(out, out.size() - 48000), 1e-3f * fx_peak(out, 48, 4800));  // a drum's decay
        // Within 15 minutes, 10 s of exact zeros.
        int silent_blocks = 0;
        for (int b = 0; b < 900 * 1000 && silent_blocks < 10 * 1000; ++b)
            silent_blocks = fx_peak(f.play(1, hit)) == 0.0f ? silent_blocks + 1 : 0;
        ASSERT_EQ(silent_blocks, 10 * 1000);
    }
}

TEST(FxSnareDrum, ReadDelaysStayWithinTheLinesAndTheEnvelopeNeverGrows) {
    // Straight on the kernel: loud DC and noise push the position delay to both ends, the
    // tunings move the head delay; tuning 0 with the buzz at 0 is where the envelope's
    // factor would exceed 1.
    std::vector<float> data(SYNTH_DSP_FX_DATA_SIZE / sizeof(float));
    const struct {
        float tuning, buzz, damping, position, level;
    } cases[] = {
        {1.0f, 0.0f, 0.0f, 1.0f, 0.8f}, {0.0f, 1.0f, 1.0f, 0.0f, 65536.0f}, {1.0f, 1.0f, 0.5f, 1.0f, -65536.0f},
        {0.0f, 0.0f, 0.9f, 0.5f, 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tuning " << c.tuning << " level " << c.level);
        auto drum = std::make_unique<dsp_snare_drum>();
        drum->setup(reinterpret_cast<unsigned char*>(data.data()));
        fx_noise noise(9);
        float block[48];
        for (int b = 0; b < 20000; ++b) {
            const bool loud = b < 4000 && (b / 100) % 2 == 0;
            for (float& x : block) x = loud ? c.level * (b % 3 == 0 ? 1.0f : noise()) : 0.0f;
            drum->process(block, block, 48, c.tuning, c.buzz, c.damping, c.position);
            for (float x : block) ASSERT_TRUE(std::isfinite(x)) << b;
            ASSERT_GE(drum->delay_a, 0.0f);
            ASSERT_LE(drum->delay_a, 2400.0f);
            ASSERT_GE(drum->delay_d, 0.0f);
            ASSERT_LE(drum->delay_d, 2400.0f);
            if (b > 0) ASSERT_GE(drum->delay_a, 1.0f);
            ASSERT_LE(drum->envelope, 1.0f);
            ASSERT_TRUE(std::isfinite(drum->k1));
        }
    }
}
