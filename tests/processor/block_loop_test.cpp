// The host-block render loop with small engines in place of the voice engine: a steady tone,
// a constant level, and one that records what it is handed. They show the loop's timing,
// MIDI placement, fade and rate conversion without depending on what the voices play.
#include <gtest/gtest.h>

#include "processor/zorna_block_loop.h"
#include "support/signal_analysis.h"

#include <cmath>
#include <vector>

namespace {

// Renders a 440 Hz sine, continuous across its 48-sample blocks.
struct ToneEngine {
    uint64_t blocks = 0;
    void process_midi(const unsigned char*, unsigned long long, unsigned) {}
    void process(const unsigned char*, unsigned, double, const double*, const float*, const float*, float* l,
                 float* r) {
        for (size_t i = 0; i < ZORNA_ENGINE_BLOCK; ++i) {
            const double t = (double)(blocks * ZORNA_ENGINE_BLOCK + i) / 48000.0;
            l[i] = r[i] = (float)(0.5 * std::sin(2.0 * M_PI * 440.0 * t));
        }
        ++blocks;
    }
};

// Renders a constant 1, so that the output shows the gain applied to it.
struct LevelEngine {
    void process_midi(const unsigned char*, unsigned long long, unsigned) {}
    void process(const unsigned char*, unsigned, double, const double*, const float*, const float*, float* l,
                 float* r) {
        std::fill(l, l + ZORNA_ENGINE_BLOCK, 1.0f);
        std::fill(r, r + ZORNA_ENGINE_BLOCK, 1.0f);
    }
};

// Records every MIDI event with the index of the engine block it arrived before, and every
// block's times and clock position.
struct RecordingEngine {
    struct Event {
        unsigned char note;
        unsigned time;
        uint64_t beforeBlock;
    };
    struct Block {
        unsigned time;
        double timeMs;
        bool hasSong;
        double song;
    };
    std::vector<Event> events;
    std::vector<Block> blocks;
    void process_midi(const unsigned char* bytes, unsigned long long size, unsigned time) {
        ASSERT_EQ(size, 3u);
        events.push_back({bytes[1], time, blocks.size()});
    }
    void process(const unsigned char*, unsigned time, double timeMs, const double* song, const float*, const float*,
                 float* l, float* r) {
        blocks.push_back({time, timeMs, song != nullptr, song != nullptr ? *song : 0.0});
        std::fill(l, l + ZORNA_ENGINE_BLOCK, 0.0f);
        std::fill(r, r + ZORNA_ENGINE_BLOCK, 0.0f);
    }
};

// One playing period: a loop, its adapter and host buffers.
struct Host {
    rendering_adapter adapter;
    zorna_block_loop loop{adapter};
    std::vector<float> left, right, silence;
    juce::MidiBuffer midi;
    float rate;

    Host(float hostRate, int maxBlock) : rate(hostRate) {
        loop.prepare(hostRate, maxBlock);
        left.resize((size_t)std::max(maxBlock, 1));
        right.resize((size_t)std::max(maxBlock, 1));
        silence.assign((size_t)std::max(maxBlock, 1), 0.0f);
        midi.ensureSize(4096);
    }

    template <class Engine>
    void block(Engine& engine, int n, const zorna_block_clock& clock = {}) {
        loop.feedCarriedMidi(engine);
        loop.render(engine, nullptr, silence.data(), silence.data(), left.data(), right.data(), n, midi, clock,
                    [] {});
    }
};

void note_on(juce::MidiBuffer& midi, int note, int at) {
    midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), at);
}

TEST(BlockLoop, FadeIsSilentThenSquaredAndFullFrom500ms) {
    // 48 kHz (no conversion: the output is the gain itself) and blocks of 768 samples (16 ms):
    // one block runs from 240 to 256 ms, one from 496 to 512 ms.
    Host host(48000.0f, 768);
    LevelEngine engine;
    float previous = 0.0f;
    bool straddled = false;
    for (int b = 0; b < 40; ++b) {
        host.block(engine, 768);
        const float start = (float)b * 16.0f, end = (float)(b + 1) * 16.0f;
        SCOPED_TRACE(testing::Message() << "block from " << start << " to " << end << " ms");
        if (start < 250.0f) {
            // Silent, the block that straddles 250 ms included.
            EXPECT_TRUE(zorna_test::all_zero(host.left.data(), 768));
            EXPECT_TRUE(zorna_test::all_zero(host.right.data(), 768));
            EXPECT_EQ(host.loop.fadeGain, 0.0f);
            straddled = straddled || end > 250.0f;
        } else if (end < 500.0f) {
            const float root = (end - 250.0f) * 0.004f;
            const float target = root * root;
            for (int i = 0; i < 768; ++i)
                ASSERT_EQ(host.left[i], previous + (float)(i + 1) * (target - previous) / 768.0f) << "sample " << i;
            EXPECT_EQ(host.right[767], target);
            previous = target;
        } else if (previous < 1.0f) {
            // The first block past 500 ms ramps the rest of the way.
            for (int i = 0; i < 768; ++i)
                ASSERT_EQ(host.left[i], previous + (float)(i + 1) * (1.0f - previous) / 768.0f) << "sample " << i;
            EXPECT_EQ(host.left[767], 1.0f);
            previous = 1.0f;
        } else {
            for (int i = 0; i < 768; ++i) ASSERT_EQ(host.left[i], 1.0f);
        }
    }
    EXPECT_TRUE(straddled);
    EXPECT_EQ(previous, 1.0f);
    EXPECT_NEAR(host.loop.renderTimeMs, 40 * 16.0, 1e-9);
}

TEST(BlockLoop, FadeHasNoStepInLevelWhateverTheBlockSize) {
    // Long blocks end the curve well below full level before 500 ms; the level still rises
    // without a jump, and a single first block longer than 500 ms fades in too.
    for (const int block : {4096, 2000, 37, 30000}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        Host host(48000.0f, block);  // no conversion: the output is the gain itself
        LevelEngine engine;
        std::vector<float> out;
        while (out.size() < 48000) {
            host.block(engine, block);
            out.insert(out.end(), host.left.begin(), host.left.begin() + block);
        }
        float steepest = 0.0f;
        for (size_t i = 1; i < out.size(); ++i) steepest = std::max(steepest, std::fabs(out[i] - out[i - 1]));
        EXPECT_LT(steepest, 4.0f / (float)block + 1e-6f);
        EXPECT_LT(out[0], 1e-3f);
        EXPECT_EQ(out.back(), 1.0f);
    }
}

TEST(BlockLoop, EachEngineBlockGetsTheMidiOfItsOwnSamples) {
    // 48 kHz, host blocks of 480: ten engine blocks per host block.
    Host host(48000.0f, 480);
    RecordingEngine engine;
    for (int b = 0; b < 3; ++b) {
        for (int at = 0; at < 480; at += 24) note_on(host.midi, at / 24 + 20 * b, at);
        host.block(engine, 480);
    }
    ASSERT_EQ(engine.blocks.size(), 30u);
    ASSERT_EQ(engine.events.size(), 60u);
    for (const auto& e : engine.events) {
        const int hostBlock = (e.note) / 20;
        const int position = (e.note % 20) * 24;
        const uint64_t ownBlock = (uint64_t)(hostBlock * 10 + position / 48);
        SCOPED_TRACE(testing::Message() << "event at " << position << " of host block " << hostBlock);
        // The very first engine block after prepare gets nothing: its events come with the second.
        EXPECT_EQ(e.beforeBlock, ownBlock == 0 ? 1u : ownBlock);
        EXPECT_EQ(e.time, (unsigned)(hostBlock * 10.0 + position / 48.0));
    }
    for (size_t i = 0; i < engine.blocks.size(); ++i) {
        EXPECT_EQ(engine.blocks[i].time, (unsigned)i);
        EXPECT_DOUBLE_EQ(engine.blocks[i].timeMs, (double)i);
        EXPECT_FALSE(engine.blocks[i].hasSong);
    }
    EXPECT_TRUE(host.midi.isEmpty());  // the host's buffer is left empty
}

TEST(BlockLoop, EventsNoEngineBlockReachedAreCarriedToTheNextBlockStart) {
    // Host blocks of 10 at 48 kHz: an engine block starts at every 48th sample, so most host
    // blocks render none. The events of such a block wait for the next host block and come
    // stamped with its start; in a block that renders one, they come before it with their
    // own time.
    Host host(48000.0f, 10);
    RecordingEngine engine;
    const int hostBlocks = 30;
    for (int k = 0; k < hostBlocks; ++k) {
        note_on(host.midi, k, 5);
        host.block(engine, 10);
    }
    ASSERT_EQ(engine.events.size(), (size_t)hostBlocks - 1);  // the last one is still carried
    for (int k = 0; k < hostBlocks - 1; ++k) {
        const auto& e = engine.events[(size_t)k];
        EXPECT_EQ(e.note, k);
        // The engine block that starts inside host block k, if any (the first engine block
        // after prepare, at sample 0, is handed nothing).
        int m = -1;
        for (int j = 1; 48 * j < 10 * (k + 1); ++j)
            if (48 * j >= 10 * k) m = j;
        SCOPED_TRACE(testing::Message() << "host block " << k);
        if (m >= 0) {
            EXPECT_EQ(e.beforeBlock, (uint64_t)m);
            EXPECT_EQ(e.time, (unsigned)((10.0 * k + 5.0) / 48.0));
        } else {
            EXPECT_EQ(e.time, (unsigned)(10.0 * (k + 1) / 48.0));
            EXPECT_EQ(e.beforeBlock, (uint64_t)(10 * (k + 1) + 47) / 48);  // the next engine block
        }
    }
}

TEST(BlockLoop, AZeroFrameBlockRendersNothingAndCarriesItsMidi) {
    Host host(44100.0f, 512);
    RecordingEngine engine;
    host.block(engine, 512);
    const size_t blocksBefore = engine.blocks.size();
    const double timeBefore = host.loop.renderTimeMs;
    note_on(host.midi, 60, 0);
    note_on(host.midi, 61, 0);
    host.block(engine, 0);
    EXPECT_EQ(engine.blocks.size(), blocksBefore);
    EXPECT_EQ(host.loop.renderTimeMs, timeBefore);
    EXPECT_TRUE(engine.events.empty());
    EXPECT_TRUE(host.midi.isEmpty());
    host.block(engine, 512);
    ASSERT_EQ(engine.events.size(), 2u);
    EXPECT_EQ(engine.events[0].note, 60);
    EXPECT_EQ(engine.events[1].note, 61);
    EXPECT_EQ(engine.events[0].time, (unsigned)timeBefore);
    EXPECT_EQ(engine.events[0].beforeBlock, blocksBefore);  // before this block's first engine block
}

TEST(BlockLoop, HostTransportGivesTheClockPositionInTicks) {
    Host host(48000.0f, 480);
    RecordingEngine engine;
    zorna_block_clock clock;
    clock.source = 3;
    clock.beatsPerMs = 120.0 / 60000.0;
    clock.quarterNotes = 8.0;
    host.block(engine, 480, clock);
    ASSERT_EQ(engine.blocks.size(), 10u);
    for (size_t i = 0; i < engine.blocks.size(); ++i) {
        ASSERT_TRUE(engine.blocks[i].hasSong);
        EXPECT_DOUBLE_EQ(engine.blocks[i].song, (120.0 / 60000.0 * (double)i + 8.0) * 24.0);
    }
}

// Steady tone through the loop at every host rate, with host blocks from 1 to 4096 frames and
// 0-frame blocks among them: the output after the fade is the tone without a gap or a glitch.
TEST(BlockLoop, ToneComesThroughEveryRateAndBlockSizeWithoutAGap) {
    const std::vector<int> patterns[] = {{1}, {7}, {64}, {441}, {512}, {4096}, {0, 300, 1, 0, 2048, 33, 4096, 0, 5}};
    for (const float rate : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f}) {
        for (const auto& pattern : patterns) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, first block size " << pattern.front()
                                            << " of " << pattern.size());
            const int maxBlock = *std::max_element(pattern.begin(), pattern.end());
            Host host(rate, maxBlock);
            ToneEngine engine;
            std::vector<float> out;
            // The fade is over at the end of the first block that starts at or after 250 ms and
            // ends at or after 500 ms.
            size_t fadeEnd = 0;
            for (size_t k = 0; out.size() < fadeEnd + (size_t)(0.6 * rate) || fadeEnd == 0; ++k) {
                const int n = pattern[k % pattern.size()];
                const size_t start = out.size();
                host.block(engine, n);
                out.insert(out.end(), host.left.begin(), host.left.begin() + n);
                if (fadeEnd == 0 && (double)start >= 0.25 * rate && (double)out.size() >= 0.5 * rate)
                    fadeEnd = out.size();
            }
            const size_t skip = fadeEnd;
            const float* steady = out.data() + skip;
            const size_t n = out.size() - skip;
            EXPECT_NEAR(zorna_test::fundamental(steady, n, rate), 440.0, 0.5);
            EXPECT_NEAR(zorna_test::rms(steady, n), 0.5 / std::sqrt(2.0), 0.01);
            EXPECT_LT(zorna_test::max_sine_residual(steady, n, 440.0, rate, (size_t)(rate / 50)), 0.01);
        }
    }
}

}  // namespace
