// The processor's own part of rendering with the real engine: host blocks longer than
// announced, a mono output bus, and the default patch's note through the whole road.
#include "processor/processor_support.h"

#include "patch/dsp_random_testing.h"
#include "support/signal_analysis.h"

#include <vector>

namespace {

struct Output {
    std::vector<float> left, right;
    size_t fadeEnd = 0;  // end of the first host block from 250 ms on that ends at or after 500 ms
};

// Note 69 from the first sample, host blocks of `block` frames after prepareToPlay(rate, prepared).
Output play(ZornaProcessor& p, double rate, int prepared, int block, double seconds) {
    Output out;
    // The same random values for every rendering.
    uint32_t words[768];
    for (uint32_t i = 0; i < 768; ++i) words[i] = (12345u + i) * 2654435761u;
    dsp_random_test_fill(words);
    dsp_random_test_deterministic(12345);
    p.prepareToPlay(rate, prepared);
    juce::AudioBuffer<float> buffer(std::max(2, p.getTotalNumOutputChannels()), block);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 0);
    while ((double)out.left.size() < seconds * rate) {
        buffer.clear();
        const size_t start = out.left.size();
        p.processBlock(buffer, midi);
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + block);
        if (out.fadeEnd == 0 && (double)start >= 0.25 * rate && (double)out.left.size() >= 0.5 * rate)
            out.fadeEnd = out.left.size();
    }
    return out;
}

TEST(ProcessorRender, TheDefaultPatchPlaysNote69At440Hz) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        auto p = std::make_unique<ZornaProcessor>();
        const Output o = play(*p, rate, 512, 512, 1.5);
        const size_t from = o.fadeEnd, n = (size_t)(0.8 * rate);
        EXPECT_GT(zorna_test::rms(o.left.data() + from, n), 0.01);
        EXPECT_NEAR(zorna_test::fundamental(o.left.data() + from, n, rate), 440.0, 0.5);
    }
}

TEST(ProcessorRender, LongerHostBlocksThanAnnouncedRenderTheSame) {
    auto a = std::make_unique<ZornaProcessor>();
    auto b = std::make_unique<ZornaProcessor>();
    const Output normal = play(*a, 44100.0, 512, 512, 1.5);
    const Output longer = play(*b, 44100.0, 512, 1900, 1.5);
    const size_t from = std::max(normal.fadeEnd, longer.fadeEnd);
    const size_t to = std::min(normal.left.size(), longer.left.size());
    ASSERT_GT(to, from + 10000);
    double worst = 0.0;
    for (size_t i = from; i < to; ++i) worst = std::max(worst, (double)std::fabs(normal.left[i] - longer.left[i]));
    EXPECT_LT(worst, 1e-4);
    EXPECT_GT(zorna_test::rms(longer.left.data() + from, to - from), 0.01);
}

TEST(ProcessorRender, AMonoOutputBusGetsTheLeftChannel) {
    auto stereo = std::make_unique<ZornaProcessor>();
    auto mono = std::make_unique<ZornaProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::disabled());
    layout.outputBuses.add(juce::AudioChannelSet::mono());
    ASSERT_TRUE(mono->setBusesLayout(layout));
    const Output s = play(*stereo, 48000.0, 256, 256, 1.0);
    const Output m = play(*mono, 48000.0, 256, 256, 1.0);
    double worst = 0.0;
    for (size_t i = 0; i < s.left.size(); ++i) worst = std::max(worst, (double)std::fabs(s.left[i] - m.left[i]));
    EXPECT_LT(worst, 1e-6);
    EXPECT_GT(zorna_test::rms(m.left.data() + s.fadeEnd, s.left.size() - s.fadeEnd), 0.01);
}

TEST(ProcessorRender, TheLiveViewOfTheVoiceReachesTheMessageThreadWhileAnEditorIsOpen) {
    auto p = std::make_unique<ZornaProcessor>();
    EXPECT_EQ(p->liveSnapshot.block_time, 0u);
    // Nobody watches: the engine publishes nothing.
    play(*p, 48000.0, 480, 480, 0.3);
    p->serviceAudioThread();
    EXPECT_EQ(p->liveSnapshot.block_time, 0u);

    p->editorOpened();
    p->editorOpened();
    play(*p, 48000.0, 480, 480, 0.3);
    p->serviceAudioThread();
    // The last engine block started some 299 ms after prepareToPlay.
    EXPECT_GE(p->liveSnapshot.block_time, 290u);
    EXPECT_LE(p->liveSnapshot.block_time, 300u);
    ASSERT_NE(p->liveSnapshot.meter_values, nullptr);
    EXPECT_EQ(p->liveSnapshot.meter_values, p->liveView.meter_values);
    EXPECT_GT(p->liveView.meter_values[SYNTH_DSP_METER_OUT_LEFT], 0.0f) << "the note shows on the meters";

    // One of the two editors closes: the view is still watched. Then the other.
    p->editorClosed();
    EXPECT_TRUE(p->synth.renderer.view_watched());
    p->editorClosed();
    EXPECT_FALSE(p->synth.renderer.view_watched());
    p->editorClosed();  // one close too many changes nothing
    p->editorOpened();
    EXPECT_TRUE(p->synth.renderer.view_watched());
}

}  // namespace
