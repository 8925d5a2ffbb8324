// A console VST3 host of ours: it loads the freshly built bundle through the framework's VST3
// hosting, as a host would, checks what the plug-in tells it and renders the default patch at
// the host rates and block sizes that hosts use.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/signal_analysis.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

juce::PluginDescription describe() {
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, ZORNA_VST3_BUNDLE);
    EXPECT_EQ(found.size(), 1) << ZORNA_VST3_BUNDLE;
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> load(double rate, int block) {
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription(describe(), rate, block, error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

// Host-rate stereo output of one instance: note 69 from the first frame on, host blocks of
// the sizes in `pattern`, in turn.
struct Rendered {
    std::vector<float> left, right;
    // Where each host block ended, in samples.
    std::vector<size_t> blockEnds;
    // The fade-in is over at the end of the first host block that starts at or after 250 ms
    // and ends at or after 500 ms.
    size_t fadeEnd(double rate) const {
        size_t start = 0;
        for (const size_t end : blockEnds) {
            if ((double)start >= 0.25 * rate && (double)end >= 0.5 * rate) return end;
            start = end;
        }
        return left.size();
    }
};

Rendered render(double rate, const std::vector<int>& pattern, double seconds) {
    Rendered out;
    const int maxBlock = std::max(1, *std::max_element(pattern.begin(), pattern.end()));
    auto plugin = load(rate, maxBlock);
    if (plugin == nullptr) return out;
    plugin->enableAllBuses();
    plugin->setPlayConfigDetails(2, 2, rate, maxBlock);
    plugin->prepareToPlay(rate, maxBlock);
    juce::AudioBuffer<float> buffer(2, maxBlock);
    juce::MidiBuffer midi;
    bool noteSent = false;
    const size_t total = (size_t)(seconds * rate);
    for (size_t k = 0; out.left.size() < total; ++k) {
        const int n = pattern[k % pattern.size()];
        // The note goes with the first block that has frames, so that it reaches the engine
        // with the same engine block whatever the block sizes (an event in a block of no
        // frames waits for the next block and reaches the engine one engine block earlier).
        if (n > 0 && !noteSent) {
            midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 0);
            noteSent = true;
        }
        buffer.setSize(2, n, false, false, true);
        buffer.clear();
        plugin->processBlock(buffer, midi);
        midi.clear();
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + n);
        out.blockEnds.push_back(out.left.size());
    }
    plugin->releaseResources();
    return out;
}

TEST(Vst3Plugin, FactoryDescribesTheInstrument) {
    const auto d = describe();
    EXPECT_EQ(d.name, "Zorna Q");
    EXPECT_EQ(d.manufacturerName, "Brelk Instruments");
    EXPECT_EQ(d.version, "1.3.1");
    EXPECT_EQ(d.category, "Instrument|Synth|Fx");
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.pluginFormatName, "VST3");
}

TEST(Vst3Plugin, HasAMidiInputAndStereoInputAndOutputBuses) {
    auto plugin = load(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "Zorna Q");
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    ASSERT_EQ(plugin->getBusCount(true), 1);
    ASSERT_EQ(plugin->getBusCount(false), 1);
    EXPECT_EQ(plugin->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(plugin->getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(plugin->getBus(true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(plugin->getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE(plugin->hasEditor());
}

// Before the fade-in starts the output is exactly silent: every host block that starts
// before 250 ms.
void expect_silent_start(const Rendered& r, double rate) {
    size_t start = 0;
    for (const size_t end : r.blockEnds) {
        if ((double)start * 1000.0 / rate >= 250.0) break;
        EXPECT_TRUE(zorna_test::all_zero(r.left.data() + start, end - start)) << "block ending at " << end;
        EXPECT_TRUE(zorna_test::all_zero(r.right.data() + start, end - start));
        start = end;
    }
}

TEST(Vst3Render, DefaultPatchPlaysNote69AtEveryHostRate) {
    for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        const Rendered r = render(rate, {512}, 1.5);
        ASSERT_FALSE(r.left.empty());
        EXPECT_TRUE(zorna_test::all_finite(r.left.data(), r.left.size()));
        EXPECT_TRUE(zorna_test::all_finite(r.right.data(), r.right.size()));
        expect_silent_start(r, rate);
        const size_t from = (size_t)(0.6 * rate), to = (size_t)(1.4 * rate);
        const float* steady = r.left.data() + from;
        EXPECT_GT(zorna_test::rms(steady, to - from), 0.01) << "the note keeps sounding";
        if (rate >= 44100.0) EXPECT_NEAR(zorna_test::fundamental(steady, to - from, rate), 440.0, 0.5);
        // Full level once the fade is over.
        const size_t at = r.fadeEnd(rate), span = (size_t)(0.05 * rate);
        EXPECT_NEAR(zorna_test::rms(r.left.data() + at, span), zorna_test::rms(steady, span), 0.1 * zorna_test::rms(steady, span));
    }
}

// Whatever the host's block sizes, 0-frame blocks among them, the output after the fade-in is
// the same as with steady blocks of 512: nothing is dropped, repeated or shifted.
TEST(Vst3Render, AnyBlockSizesGiveTheSameOutput) {
    const std::vector<int> patterns[] = {{1}, {7}, {64}, {4096}, {0, 300, 1, 0, 2048, 33, 4096, 0, 5}};
    for (const double rate : {8000.0, 44100.0, 96000.0}) {
        const Rendered reference = render(rate, {512}, 1.5);
        ASSERT_FALSE(reference.left.empty());
        for (const auto& pattern : patterns) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, pattern starting with " << pattern.front() << " ("
                                            << pattern.size() << " sizes)");
            const Rendered r = render(rate, pattern, 1.5);
            const size_t n = std::min(r.left.size(), reference.left.size());
            ASSERT_GE(n, (size_t)rate);
            EXPECT_TRUE(zorna_test::all_finite(r.left.data(), r.left.size()));
            expect_silent_start(r, rate);
            double worst = 0.0;
            for (size_t i = std::max(r.fadeEnd(rate), reference.fadeEnd(rate)); i < n; ++i) {
                worst = std::max(worst, (double)std::fabs(r.left[i] - reference.left[i]));
                worst = std::max(worst, (double)std::fabs(r.right[i] - reference.right[i]));
            }
            EXPECT_LT(worst, 1e-4);
        }
        EXPECT_GT(zorna_test::rms(reference.left.data() + (size_t)(0.6 * rate), (size_t)(0.3 * rate)), 0.01);
    }
}

}  // namespace

int main(int argc, char** argv) {
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
