// The sample-rate adapter on its own: sizes, the copy at 48 kHz, and sines converted both ways
// at the host rates the products meet.
#include <gtest/gtest.h>

#include "processor/rendering_adapter.h"
#include "support/signal_analysis.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct SizeCase {
    float rate;
    uint64_t block;
    uint64_t inMaxOut;
    uint64_t fifoCapacity;
};

TEST(RenderingAdapter, SetupSizesConvertersAndFifos) {
    const SizeCase cases[] = {
        // 48000/44100 x 512 = 557.3 -> 558, and ten of those in the FIFOs.
        {44100.0f, 512, 558, 5580},
        {48000.0f, 512, 512, 5120},
        {96000.0f, 512, 256, 10240},
        {8000.0f, 256, 1536, 15360},
        // Ten tiny host blocks hold less than one engine block: the FIFOs get at least room for
        // a block of input on top of a waiting engine block.
        {48000.0f, 1, 1, 2 * (1 + 16 + 48) + 1},
        {48000.0f, 4, 4, 2 * (4 + 16 + 48) + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
        rendering_adapter a;
        a.setup(c.rate, c.block);
        EXPECT_EQ(a.inConverter.maxIn, c.block);
        EXPECT_EQ(a.inConverter.maxOut, c.inMaxOut);
        EXPECT_EQ(a.outConverter.maxIn, 48u);
        EXPECT_EQ(a.inConverter.active, c.rate != 48000.0f);
        EXPECT_EQ(a.outConverter.active, c.rate != 48000.0f);
        EXPECT_EQ(a.inputFifoLeft.capacity, c.fifoCapacity);
        EXPECT_EQ(a.inputFifoRight.capacity, c.fifoCapacity);
        EXPECT_EQ(a.readPosition, 0u);
        EXPECT_EQ(a.framesInBlock, 0u);
        EXPECT_TRUE(a.outputConsumed());  // the first host sample renders an engine block
    }
}

TEST(RenderingAdapter, At48kHzTheOutputIsTheEngineOutput) {
    rendering_adapter a;
    a.setup(48000.0f, 256);
    for (int block = 0; block < 3; ++block) {
        for (size_t i = 0; i < ZORNA_ENGINE_BLOCK; ++i) {
            a.outBlockLeft[i] = std::sin(0.1f * (float)(i + 48 * block));
            a.outBlockRight[i] = -0.5f * (float)i;
        }
        a.convertOutputBlock();
        ASSERT_EQ(a.framesInBlock, ZORNA_ENGINE_BLOCK);
        for (size_t i = 0; i < ZORNA_ENGINE_BLOCK; ++i) {
            EXPECT_EQ(a.outConverter.outLeft[i], a.outBlockLeft[i]);
            EXPECT_EQ(a.outConverter.outRight[i], a.outBlockRight[i]);
        }
    }
}

TEST(RenderingAdapter, FifoKeepsOrderAcrossTheWrapAndDropsWhatDoesNotFit) {
    rendering_fifo f;
    f.reset(8);  // holds 7
    float in[10], out[10];
    for (int i = 0; i < 10; ++i) in[i] = (float)i;
    EXPECT_EQ(f.push(in, 5), 5u);
    EXPECT_TRUE(f.pop(out, 4));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[3], 3.0f);
    EXPECT_EQ(f.push(in + 5, 5), 5u);  // wraps around the end of the storage
    EXPECT_EQ(f.used(), 6u);
    EXPECT_EQ(f.push(in, 3), 1u);  // only one more fits
    EXPECT_FALSE(f.pop(out, 8));   // not that many: nothing taken
    EXPECT_EQ(f.used(), 7u);
    ASSERT_TRUE(f.pop(out, 7));
    const float expected[7] = {4, 5, 6, 7, 8, 9, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], expected[i]);
    EXPECT_EQ(f.used(), 0u);
}

// A 440 Hz sine at 48 kHz, block after block, through the output converter.
TEST(RenderingAdapter, OutputConversionKeepsPitchAndContinuity) {
    for (const float rate : {8000.0f, 22050.0f, 44100.0f, 96000.0f}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        rendering_adapter a;
        a.setup(rate, 512);
        std::vector<float> out;
        const int blocks = 1500;  // 1.5 s
        for (int b = 0; b < blocks; ++b) {
            for (size_t i = 0; i < ZORNA_ENGINE_BLOCK; ++i) {
                const double t = (double)(b * 48 + (int)i) / 48000.0;
                a.outBlockLeft[i] = a.outBlockRight[i] = (float)(0.5 * std::sin(2.0 * M_PI * 440.0 * t));
            }
            a.convertOutputBlock();
            out.insert(out.end(), a.outConverter.outLeft.get(), a.outConverter.outLeft.get() + a.framesInBlock);
        }
        // Frames come at the host rate.
        EXPECT_NEAR((double)out.size(), 1.5 * rate, 0.01 * rate);
        const size_t skip = (size_t)(0.1 * rate);
        const float* steady = out.data() + skip;
        const size_t n = out.size() - skip;
        EXPECT_NEAR(zorna_test::fundamental(steady, n, rate), 440.0, 0.05);
        EXPECT_NEAR(zorna_test::rms(steady, n), 0.5 / std::sqrt(2.0), 0.01);
        EXPECT_LT(zorna_test::max_sine_residual(steady, n, 440.0, rate, (size_t)(rate / 50)), 0.01);
    }
}

// A host-rate sine pushed in host blocks of many sizes comes out of the FIFOs as a 48 kHz sine
// in engine blocks.
TEST(RenderingAdapter, InputConversionFeedsWholeEngineBlocks) {
    struct Case {
        float rate;
        uint64_t block;
    };
    const Case cases[] = {{48000.0f, 1}, {48000.0f, 3}, {44100.0f, 1}, {44100.0f, 512},
                          {96000.0f, 4096}, {8000.0f, 64}, {22050.0f, 441}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
        rendering_adapter a;
        a.setup(c.rate, c.block);
        std::vector<float> host((size_t)(1.2 * c.rate));
        for (size_t i = 0; i < host.size(); ++i) host[i] = (float)(0.5 * std::sin(2.0 * M_PI * 440.0 * (double)i / c.rate));
        std::vector<float> engine;
        float left[ZORNA_ENGINE_BLOCK], right[ZORNA_ENGINE_BLOCK];
        for (size_t at = 0; at < host.size(); at += c.block) {
            const uint64_t n = std::min<uint64_t>(c.block, host.size() - at);
            a.pushInput(host.data() + at, host.data() + at, n);
            while (a.inputFifoLeft.used() >= ZORNA_ENGINE_BLOCK) {
                a.takeInputBlock(left, right);
                engine.insert(engine.end(), left, left + ZORNA_ENGINE_BLOCK);
            }
        }
        EXPECT_NEAR((double)engine.size(), 1.2 * 48000.0, 0.01 * 48000.0);
        const size_t skip = 4800;
        ASSERT_GT(engine.size(), skip + 24000);
        const float* steady = engine.data() + skip;
        const size_t n = engine.size() - skip;
        EXPECT_NEAR(zorna_test::fundamental(steady, n, 48000.0), 440.0, 0.05);
        EXPECT_LT(zorna_test::max_sine_residual(steady, n, 440.0, 48000.0, 960), 0.01);
    }
}

TEST(RenderingAdapter, TakingAnInputBlockFromAShortFifoGivesSilence) {
    rendering_adapter a;
    a.setup(48000.0f, 64);
    const float ones[40] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    a.pushInput(ones, ones, 40);
    float left[ZORNA_ENGINE_BLOCK], right[ZORNA_ENGINE_BLOCK];
    std::fill(left, left + ZORNA_ENGINE_BLOCK, 7.0f);
    std::fill(right, right + ZORNA_ENGINE_BLOCK, 7.0f);
    a.takeInputBlock(left, right);
    EXPECT_TRUE(zorna_test::all_zero(left, ZORNA_ENGINE_BLOCK));
    EXPECT_TRUE(zorna_test::all_zero(right, ZORNA_ENGINE_BLOCK));
    EXPECT_EQ(a.inputFifoLeft.used(), 40u);  // kept for the next engine block
    a.pushInput(ones, ones, 8);
    a.takeInputBlock(left, right);
    EXPECT_EQ(left[0], 1.0f);
    EXPECT_EQ(right[47], 1.0f);
}

// The input converter is not run while the input and its history are silent. Two adapters
// take the same host stream, one converting every frame: `gap` frames of silence between
// bursts of sound. Gaps within the converter's reach leave the engine's input bit for bit the
// same; longer gaps give silence for silence and the same sound after it, with the FIFO
// level (the input's latency) never more than two frames away from the reference however
// many gaps there are.
// What a converter that skips silence must still give, compared with one that converts
// everything: silence where the reference is silent (inside every long silent stretch, away
// from the converter's ringing at its edges), and the same sound in every burst, each burst's
// energy over `window` frames within 1% of the reference's.
void expect_same_bursts(const std::vector<float>* outSkip, const std::vector<float>* outRef, size_t window) {
    const size_t n = std::min(outSkip[0].size(), outRef[0].size());
    size_t bursts = 0, silentFrom = 0, silentChecked = 0;
    for (size_t i = 0; i < n; ++i) {
        if (outRef[0][i] != 0.0f || outRef[1][i] != 0.0f || i + 1 == n) {
            if (i > silentFrom + 400)
                for (size_t k = silentFrom + 100; k < i - 100; ++k, ++silentChecked)
                    ASSERT_TRUE(outSkip[0][k] == 0.0f && outSkip[1][k] == 0.0f) << "frame " << k;
            silentFrom = i + 1;
        }
        if (outRef[1][i] != 0.0f && (i == 0 || outRef[1][i - 1] == 0.0f) && i + window < n) {
            double eRef = 0.0, eSkip = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (size_t k = i; k < i + window; ++k) {
                    eRef += (double)outRef[ch][k] * outRef[ch][k];
                    eSkip += (double)outSkip[ch][k] * outSkip[ch][k];
                }
            if (eRef < 1.0) continue;  // the converter's ripple before a burst
            EXPECT_NEAR(eSkip, eRef, 0.01 * eRef) << "burst at " << i;
            ++bursts;
        }
    }
    EXPECT_GE(bursts, 5u);
    EXPECT_GT(silentChecked, 0u);
}

TEST(RenderingAdapter, SilentInputIsNotConvertedButKeepsTheStreamAndItsTiming) {
    struct Case {
        float rate;
        uint64_t block;
        uint64_t gap;  // host frames of silence between the bursts
        bool identical;
    };
    const Case cases[] = {
        {44100.0f, 256, 100, true},   {44100.0f, 64, 230, true},   {96000.0f, 128, 500, true},
        {48000.0f, 256, 30000, true},  // no converter at the engine's rate
        {44100.0f, 256, 20000, false}, {44100.0f, 64, 9001, false}, {96000.0f, 512, 30000, false},
        {22050.0f, 1, 7000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block << ", gaps of " << c.gap);
        rendering_adapter skipping, reference;
        reference.skipSilentInput = false;
        skipping.setup(c.rate, c.block);
        reference.setup(c.rate, c.block);
        const size_t burst = (size_t)(0.05 * c.rate);
        std::vector<float> left, right;
        uint32_t noise = 1;
        for (int b = 0; b < 12; ++b) {
            left.insert(left.end(), c.gap, 0.0f);
            right.insert(right.end(), c.gap, 0.0f);
            for (size_t i = 0; i < burst; ++i) {
                noise = noise * 1664525u + 1013904223u;
                left.push_back((float)(0.5 * std::sin(2.0 * M_PI * 700.0 * (double)i / c.rate)));
                right.push_back((float)(noise >> 8) / 16777216.0f - 0.5f);
            }
        }
        left.insert(left.end(), c.gap, 0.0f);
        right.insert(right.end(), c.gap, 0.0f);

        std::vector<float> outSkip[2], outRef[2];
        auto drain = [](rendering_adapter& a, std::vector<float>* out) {
            float l[ZORNA_ENGINE_BLOCK], r[ZORNA_ENGINE_BLOCK];
            while (a.inputFifoLeft.used() >= ZORNA_ENGINE_BLOCK) {
                a.takeInputBlock(l, r);
                out[0].insert(out[0].end(), l, l + ZORNA_ENGINE_BLOCK);
                out[1].insert(out[1].end(), r, r + ZORNA_ENGINE_BLOCK);
            }
        };
        int64_t worstLevel = 0;
        for (size_t at = 0; at < left.size(); at += c.block) {
            const uint64_t n = std::min<uint64_t>(c.block, left.size() - at);
            skipping.pushInput(left.data() + at, right.data() + at, n);
            reference.pushInput(left.data() + at, right.data() + at, n);
            const int64_t level = (int64_t)(outSkip[0].size() + skipping.inputFifoLeft.used()) -
                                  (int64_t)(outRef[0].size() + reference.inputFifoLeft.used());
            worstLevel = std::max(worstLevel, level < 0 ? -level : level);
            drain(skipping, outSkip);
            drain(reference, outRef);
        }
        if (c.identical) {
            ASSERT_EQ(outSkip[0].size(), outRef[0].size());
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ(std::memcmp(outSkip[ch].data(), outRef[ch].data(), outRef[ch].size() * sizeof(float)), 0);
            continue;
        }
        EXPECT_LE(worstLevel, 2);
        expect_same_bursts(outSkip, outRef, (size_t)(0.05 * 48000.0));
    }
}

// The engine's silent blocks are not converted once the converter holds nothing but
// silence: the host still gets zeros at its rate, and every stretch of sound afterwards is
// the converter's own conversion of it, found where a converter that ran on would put it.
TEST(RenderingAdapter, SilentOutputIsNotConvertedButKeepsTheStreamAndItsTiming) {
    struct Case {
        float rate;
        int gap;  // engine blocks of silence between the bursts
        bool identical;
    };
    const Case cases[] = {
        {44100.0f, 3, true},  {96000.0f, 4, true},    // too short to empty the converter
        {48000.0f, 400, true},                         // no converter at the engine's rate
        {44100.0f, 400, false}, {44100.0f, 37, false}, {96000.0f, 250, false}, {22050.0f, 300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, gaps of " << c.gap << " blocks");
        rendering_adapter skipping, reference;
        reference.skipSilentOutput = false;
        skipping.setup(c.rate, 256);
        reference.setup(c.rate, 256);
        std::vector<float> outSkip[2], outRef[2];
        int64_t worstLevel = 0;
        uint32_t noise = 7;
        const int burst = 50;  // blocks of sound
        for (int b = 0; b < 12 * (burst + c.gap) + c.gap; ++b) {
            const int inCycle = b % (burst + c.gap);
            const bool sound = inCycle >= c.gap;
            for (size_t i = 0; i < ZORNA_ENGINE_BLOCK; ++i) {
                noise = noise * 1664525u + 1013904223u;
                const double t = (double)((inCycle - c.gap) * 48 + (int)i) / 48000.0;
                skipping.outBlockLeft[i] = sound ? (float)(0.5 * std::sin(2.0 * M_PI * 700.0 * t)) : 0.0f;
                skipping.outBlockRight[i] = sound ? (float)(noise >> 8) / 16777216.0f - 0.5f : 0.0f;
            }
            std::memcpy(reference.outBlockLeft, skipping.outBlockLeft, sizeof reference.outBlockLeft);
            std::memcpy(reference.outBlockRight, skipping.outBlockRight, sizeof reference.outBlockRight);
            skipping.convertOutputBlock();
            reference.convertOutputBlock();
            for (int ch = 0; ch < 2; ++ch) {
                const float* s = ch == 0 ? skipping.outConverter.outLeft.get() : skipping.outConverter.outRight.get();
                const float* r = ch == 0 ? reference.outConverter.outLeft.get() : reference.outConverter.outRight.get();
                outSkip[ch].insert(outSkip[ch].end(), s, s + skipping.framesInBlock);
                outRef[ch].insert(outRef[ch].end(), r, r + reference.framesInBlock);
            }
            const int64_t level = (int64_t)outSkip[0].size() - (int64_t)outRef[0].size();
            worstLevel = std::max(worstLevel, level < 0 ? -level : level);
        }
        if (c.identical) {
            ASSERT_EQ(outSkip[0].size(), outRef[0].size());
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ(std::memcmp(outSkip[ch].data(), outRef[ch].data(), outRef[ch].size() * sizeof(float)), 0);
            continue;
        }
        EXPECT_LE(worstLevel, 2);
        expect_same_bursts(outSkip, outRef, (size_t)(0.04 * c.rate));
    }
}

}  // namespace
