// The granular processor: grains out of the last second of the bus, their size, direction
// and pitch, and a random pool that advances one word a sample whatever the mode.
#include "engine/effects/synth_dsp_fx_granular.h"
#include "fx_player.h"
#include "patch/dsp_random.h"
#include "patch/dsp_random_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace gp = dsp_granular_processor_private;

namespace {

gp::Parameters params(float density = 0.5f) {
    gp::Parameters p{};
    p.position = 0.5f;
    p.size = 0.5f;
    p.pitch = 0.0f;
    p.density = density;
    p.shape = 0.1f;
    return p;
}

// A processor on its own memory.
struct kernel_fixture {
    std::vector<float> data = std::vector<float>(SYNTH_DSP_FX_DATA_SIZE / sizeof(float), 1e30f);
    std::unique_ptr<gp::GranularProcessor> k = std::make_unique<gp::GranularProcessor>();
    kernel_fixture() {
        unsigned char* d = reinterpret_cast<unsigned char*>(data.data());
        k->Init(d);
    }
};

}  // namespace

TEST(FxGranular, DensityZeroIsSilentWhileItRecords) {
    fx_player f(METAPATCH_FX_GRANULAR_PROCESSOR, {{6, 0}, {3, 127}, {9, 127}});
    fx_noise noise(2);
    // The wet side (left in the first scratch block) is exactly 0 from the first block on.
    for (int b = 0; b < 2000; ++b) {
        f.block([&](long) { return 0.5f * noise(); }, [](long) { return 0.0f; });
        for (int i = 0; i < 48; ++i) ASSERT_EQ(f.fx.scratch[0][i], 0.0f) << "block " << b;
    }
    auto* g = static_cast<synth_dsp_fx_granular_processor*>(f.module);
    for (const auto& grain : g->kernel.player.grains) EXPECT_FALSE(grain.active);
    double energy = 0;
    for (int i = 0; i < gp::kBufferSize; ++i) energy += double(g->kernel.buffer.samples[i]) * g->kernel.buffer.samples[i];
    EXPECT_GT(energy / gp::kBufferSize, 0.01);  // the recorder ran all along
}

TEST(FxGranular, GrainSizeRunsFromShortestToLongestAndShrinksWhenPitchedUp) {
    const struct {
        float size, pitch;
        int expected;
    } cases[] = {
        {0.0f, 0.0f, 512}, {1.0f, 0.0f, 32768}, {1.0f, -12.0f, 32768},
        {1.0f, 12.0f, 5998},  // a quarter of the buffer at twice the speed
        {0.5f, 0.0f, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " pitch " << c.pitch);
        kernel_fixture f;
        gp::Parameters p = params();
        p.size = c.size;
        p.pitch = c.pitch;
        gp::Grain g;
        f.k->player.ScheduleGrain(g, p, 0, 1000);
        EXPECT_EQ(g.size, c.expected);
        EXPECT_TRUE(g.active);
    }
}

TEST(FxGranular, GrainsPlayForwardOrBackwardAtTheirPitch) {
    // A buffer holding a ramp: a rectangular grain reads it back as a ramp whose slope shows
    // the direction and speed of the read. Pitch bytes 0 and 127 are an octave down and up.
    const struct {
        bool reverse;
        unsigned char pitch_byte;
        double ratio;
    } cases[] = {{false, 64, 1.0}, {true, 64, -1.0}, {false, 0, 0.5}, {false, 127, 2.0}, {true, 127, -2.0},
                 {true, 0, -0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "reverse " << c.reverse << " pitch " << int(c.pitch_byte));
        kernel_fixture f;
        for (int i = 0; i < gp::kBufferSize + gp::kGuard; ++i)
            f.k->buffer.samples[i] = float(i % gp::kBufferSize) / float(gp::kBufferSize);
        gp::Parameters p = params();
        p.shape = 0.0f;  // nearly rectangular
        p.size = 0.2f;
        p.position = 0.6f;
        p.reverse = c.reverse;
        p.pitch = c.pitch_byte < 127 ? 0.1875f * c.pitch_byte - 12.0f : 12.0f;
        gp::Grain g;
        f.k->player.ScheduleGrain(g, p, 0, 40000);
        std::vector<float> out;
        while (g.active) {
            float block[48] = {};
            g.OverlapAdd(f.k->buffer, block);
            out.insert(out.end(), block, block + 48);
        }
        ASSERT_GT(out.size(), size_t(g.size / 2));
        // Mid-grain, away from the window's edges and any wrap of the ramp.
        const size_t a = size_t(g.size) / 4, b = 3 * size_t(g.size) / 4;
        const double slope = (double(out[b]) - out[a]) / double(b - a) * gp::kBufferSize;
        EXPECT_NEAR(slope, c.ratio, 0.01 * std::fabs(c.ratio));
    }
}

TEST(FxGranular, OneRandomWordPerSampleInEitherMode) {
    uint32_t words[768];
    for (uint32_t i = 0; i < 768; ++i) words[i] = i * 5592405u;  // ascending through the range
    for (bool random : {false, true})
        for (float density : {0.0f, 0.3f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "random " << random << " density " << density);
            kernel_fixture f;
            gp::Parameters p = params(density);
            p.random = random;
            float in[48] = {}, out[48];
            for (int b = 0; b < 10; ++b) {
                dsp_random_test_fill(words);
                f.k->Process(in, out, p);
                ASSERT_EQ(dsp_random(), words[48]) << "block " << b;
            }
        }
    dsp_random_test_deterministic(12345);
}

TEST(FxGranular, ReversedLongestGrainsOverAMinuteOfNoise) {
    // The longest reversed grains without pitch shift start their read at the top of the
    // 16.16 range; at full density every grain is busy. A minute of noise, then silence.
    fx_player f(METAPATCH_FX_GRANULAR_PROCESSOR, {{10, 1}, {5, 127}, {11, 64}, {6, 127}, {3, 127}});
    fx_noise noise(8);
    const auto out = f.play(60 * 1000, [&](long) { return noise(); });
    ASSERT_TRUE(fx_all_finite(out));
    EXPECT_LE(fx_peak(out), 1.0f);
    EXPECT_GT(fx_peak(out, out.size() - 48000), 0.05f);
}
