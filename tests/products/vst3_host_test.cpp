// A console VST3 host of ours: it loads the freshly built bundle through the framework's VST3
// hosting, as a host would, checks what the plug-in tells it and renders the default patch at
// the host rates and block sizes that hosts use.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "patch/patch_operations.h"
#include "patch/zorna_state_xml.h"
#include "support/signal_analysis.h"
#include "support/x11_error_report.h"
#include "products/vst3_host_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace zorna_host;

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
    EXPECT_TRUE(plugin->hasEditor());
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

// --- Host parameters, programs and the saved state -------------------------------------------


struct HostParameter {
    const char* name;
    int steps;  // 0: continuous, shown with the framework's default number of steps
    float defaultValue;
    std::vector<std::pair<float, const char*>> texts;
};

TEST(Vst3Parameters, TheThirtyFourInTableOrderWithTheirTitlesStepsDefaultsAndTexts) {
    auto plugin = load(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    const float centre = 64.0f / 127.0f;
    const std::vector<HostParameter> expected = {
        {"Timbre", 0, 0.0f, {{0.0f, "0%"}, {1.0f, "100%"}}},
        {"Color", 0, 0.0f, {}},
        {"Chaos", 0, 0.0f, {}},
        {"Position", 0, 0.0f, {}},
        {"Geometry", 0, 0.0f, {}},
        {"Material", 0, 0.0f, {}},
        {"Decay", 0, 0.0f, {}},
        {"Pitch (semitones)", 0, centre, {{centre, "0 st"}, {1.0f, "63 st"}}},
        {"Resonate", 0, 0.0f, {}},
        {"Drive", 0, 0.0f, {}},
        {"Body", 0, 0.0f, {}},
        {"Space", 0, 0.0f, {}},
        {"Morph", 0, 0.0f, {{0.5f, "49%"}}},
        {"Source 2", 0, 0.0f, {}},
        {"FX 1", 0, 0.0f, {}},
        {"FX 2", 0, 0.0f, {}},
        {"Timbre Alt", 0, 0.0f, {{1.0f, "100%"}}},
        {"Color Alt", 0, 0.0f, {}},
        {"Chaos Alt", 0, 0.0f, {}},
        {"Position Alt", 0, 0.0f, {}},
        {"Geometry Alt", 0, 0.0f, {}},
        {"Material Alt", 0, 0.0f, {}},
        {"Decay Alt", 0, 0.0f, {}},
        {"Pitch (fine)", 0, centre, {{0.0f, "-100 cents"}, {1.0f, "100 cents"}}},
        {"Resonate Alt", 0, 0.0f, {}},
        {"Drive Alt", 0, 0.0f, {}},
        {"Body Alt", 0, 0.0f, {}},
        {"Space Alt", 0, 0.0f, {}},
        {"Volume", 0, 0.0f, {{1.0f, "100%"}, {0.5f, "49%"}}},
        {"Source 2 Alt", 0, 0.0f, {}},
        {"FX 1 Alt", 0, 0.0f, {}},
        {"FX 2 Alt", 0, 0.0f, {{0.0f, "0%"}}},
        {"Tuning", 10, 0.0f, {{0.0f, "Global"}, {0.5f, "Tuning 4"}, {1.0f / 9.0f, "Tuning 1"}, {1.0f, "None"}}},
        {"Polyphony mode", 3, 0.0f, {{0.0f, "Global"}, {0.5f, "Polyphonic"}, {1.0f, "Monophonic"}}},
    };
    const auto& parameters = plugin->getParameters();
    ASSERT_GE(parameters.size(), (int)expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const HostParameter& e = expected[i];
        SCOPED_TRACE(e.name);
        auto* parameter = parameters[(int)i];
        EXPECT_EQ(parameter->getName(128), e.name);
        EXPECT_TRUE(parameter->isAutomatable());
        EXPECT_EQ(parameter->isDiscrete(), e.steps > 0);
        EXPECT_EQ(parameter->getNumSteps(), e.steps > 0 ? e.steps : juce::AudioProcessor::getDefaultNumParameterSteps());
        EXPECT_NEAR(parameter->getDefaultValue(), e.defaultValue, 1e-6);
        for (const auto& [value, text] : e.texts) EXPECT_EQ(parameter->getText(value, 128), text) << value;
    }
    EXPECT_NEAR(parameters[32]->getValueForText("None"), 1.0f, 1e-6);
    EXPECT_NEAR(parameters[32]->getValueForText("Tuning 1"), 1.0f / 9.0f, 1e-6);
    // The wrapper's own parameters come after ours.
    for (int i = (int)expected.size(); i < parameters.size(); ++i)
        for (const auto& e : expected) EXPECT_NE(parameters[i]->getName(128), e.name);
}

// RMS of the left channel over `seconds` of host blocks of 512 frames.
double play(juce::AudioPluginInstance& plugin, juce::MidiBuffer& midi, double rate, double seconds) {
    juce::AudioBuffer<float> buffer(2, 512);
    double sum = 0.0;
    size_t frames = 0;
    while ((double)frames < seconds * rate) {
        buffer.clear();
        plugin.processBlock(buffer, midi);
        midi.clear();
        for (int i = 0; i < 512; ++i) sum += (double)buffer.getSample(0, i) * buffer.getSample(0, i);
        frames += 512;
    }
    return std::sqrt(sum / (double)frames);
}

TEST(Vst3Render, AHostWriteOfThePatchVolumeChangesWhatIsRendered) {
    const double rate = 48000.0;
    auto plugin = load(rate, 512);
    ASSERT_NE(plugin, nullptr);
    plugin->enableAllBuses();
    plugin->setPlayConfigDetails(2, 2, rate, 512);
    plugin->prepareToPlay(rate, 512);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 0);
    play(*plugin, midi, rate, 0.6);
    EXPECT_GT(play(*plugin, midi, rate, 0.2), 0.01);
    auto* volume = plugin->getParameters()[28];
    ASSERT_EQ(volume->getName(128), "Volume");
    volume->setValueNotifyingHost(0.0f);
    play(*plugin, midi, rate, 0.1);  // the level follows its byte smoothly
    EXPECT_LT(play(*plugin, midi, rate, 0.2), 1e-6) << "patch volume 0 is silence";
    volume->setValueNotifyingHost(1.0f);
    play(*plugin, midi, rate, 0.1);
    EXPECT_GT(play(*plugin, midi, rate, 0.2), 0.01);
    plugin->releaseResources();
}

TEST(Vst3Programs, TwoHundredProgramsWithTheBanksNamesAndSelectingOneMakesItCurrent) {
    auto plugin = load(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->getNumPrograms(), 200);
    const auto before = zorna_document(*plugin);
    ASSERT_NE(before, nullptr);
    const auto* bank = before->getChildByName("Bank");
    ASSERT_NE(bank, nullptr);
    std::vector<const juce::XmlElement*> patches;
    for (auto* patch : bank->getChildWithTagNameIterator("Patch")) patches.push_back(patch);
    ASSERT_EQ(patches.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        const auto* patch = patches[(size_t)i];
        const juce::String name = patch->getBoolAttribute("empty") ? "(empty)" : patch->getStringAttribute("name");
        EXPECT_EQ(plugin->getProgramName(i), name) << i;
    }
    EXPECT_EQ(before->getStringAttribute("bankIndex"), "0");

    plugin->setCurrentProgram(2);
    const auto after = zorna_document(*plugin);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->getStringAttribute("bankIndex"), "2");
    const auto* current = after->getChildByName("CurrentPatch");
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->getStringAttribute("name"), plugin->getProgramName(2));
    EXPECT_EQ(current->getAllSubText(), patches[2]->getAllSubText());
    EXPECT_NE(current->getAllSubText(), patches[0]->getAllSubText()) << "another patch than before";
    EXPECT_EQ(plugin->getCurrentProgram(), 2);
}

TEST(Vst3State, ASavedStateRestoresIntoAFreshInstanceAndProgramChangesWaitASecond) {
    auto a = load(48000.0, 512);
    ASSERT_NE(a, nullptr);
    a->setCurrentProgram(3);
    a->getParameters()[0]->setValueNotifyingHost(0.5f);   // Timbre
    a->getParameters()[32]->setValueNotifyingHost(1.0f);  // Tuning: "None"
    juce::MemoryBlock saved;
    a->getStateInformation(saved);
    const auto original = zorna_document(*a);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->getStringAttribute("bankIndex"), "3");

    auto b = load(48000.0, 512);
    ASSERT_NE(b, nullptr);
    b->setStateInformation(saved.getData(), (int)saved.getSize());
    // Hosts select a program right after restoring; it must not replace the restored patch.
    b->setCurrentProgram(7);
    const auto restored = zorna_document(*b);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(without_clock(*restored), without_clock(*original));
    EXPECT_NEAR(b->getParameters()[0]->getValue(), 63.0f / 127.0f, 1e-6);
    EXPECT_NEAR(b->getParameters()[32]->getValue(), 1.0f, 1e-6);

    juce::Thread::sleep(1100);
    b->setCurrentProgram(7);
    const auto later = zorna_document(*b);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->getStringAttribute("bankIndex"), "7");
}


// --- The host's view follows every change of the current patch ---------------------------

// Where each of the 34 host parameters lies in the general section (slot, parameter), in host
// order, and how many values the two lists have (0: continuous, shown as byte / 127).
struct HostByte {
    unsigned slot, param, values;
};
constexpr HostByte kHostBytes[34] = {
    {6, 0, 0},  {6, 1, 0},  {6, 2, 0},  {6, 3, 0},  {6, 4, 0},  {6, 5, 0},  {6, 6, 0},  {0, 2, 0},  {6, 7, 0},
    {6, 8, 0},  {6, 9, 0},  {6, 10, 0}, {6, 11, 0}, {6, 12, 0}, {6, 13, 0}, {6, 14, 0}, {7, 0, 0},  {7, 1, 0},
    {7, 2, 0},  {7, 3, 0},  {7, 4, 0},  {7, 5, 0},  {7, 6, 0},  {0, 3, 0},  {7, 7, 0},  {7, 8, 0},  {7, 9, 0},
    {7, 10, 0}, {0, 0, 0},  {7, 11, 0}, {7, 12, 0}, {7, 13, 0}, {0, 6, 10}, {0, 7, 3},
};


// The host's 34 values equal the current patch of the plug-in's saved state, and the host's
// current program equals the state's bank index.
void expect_host_shows_current_patch(juce::AudioPluginInstance& plugin, const char* route) {
    SCOPED_TRACE(route);
    pump();
    const auto document = zorna_document(plugin);
    ASSERT_NE(document, nullptr);
    const auto* current = document->getChildByName("CurrentPatch");
    ASSERT_NE(current, nullptr);
    patch_t patch = patch_default();
    ASSERT_TRUE(ZornaXMLRead(*current, patch, "CurrentPatch"));
    const auto& parameters = plugin.getParameters();
    for (size_t i = 0; i < 34; ++i) {
        const HostByte& h = kHostBytes[i];
        const unsigned byte = patch.sections[PATCH_GENERAL_OFFSET + PATCH_GENERAL_STRIDE * h.slot + h.param];
        // A value the host wrote itself stays as the host wrote it: it stands for the byte that
        // the plug-in's truncation makes of it.
        const float last = h.values == 0 ? 127.0f : float(h.values - 1);
        EXPECT_EQ((unsigned)(parameters[(int)i]->getValue() * last + 1e-3f), byte) << parameters[(int)i]->getName(64);
    }
    EXPECT_EQ(plugin.getCurrentProgram(), document->getIntAttribute("bankIndex", -1));
}


TEST(Vst3HostView, FollowsProgramChangesByTheProgramParameterByProgramAndByMidi) {
    PlayingInstance host;
    ASSERT_NE(host.plugin, nullptr);
    auto& plugin = *host.plugin;
    auto* timbre = plugin.getParameters()[0];
    auto* program = host.programParameter();
    ASSERT_NE(program, nullptr);

    timbre->setValueNotifyingHost(0.72f);
    host.blocks(2);
    expect_host_shows_current_patch(plugin, "a host write");
    EXPECT_NEAR(timbre->getValue(), 0.72f, 1.0f / 127.0f);

    program->setValueNotifyingHost(5.0f / 199.0f);
    host.blocks(2);
    expect_host_shows_current_patch(plugin, "the program parameter");
    EXPECT_EQ(plugin.getCurrentProgram(), 5);

    timbre->setValueNotifyingHost(0.72f);
    host.blocks(2);
    plugin.setCurrentProgram(7);
    host.blocks(2);
    expect_host_shows_current_patch(plugin, "setCurrentProgram");
    EXPECT_EQ(plugin.getCurrentProgram(), 7);

    timbre->setValueNotifyingHost(0.72f);
    host.blocks(2);
    host.midi.addEvent(juce::MidiMessage::programChange(1, 3), 0);
    host.blocks(2);
    expect_host_shows_current_patch(plugin, "a MIDI program change");
    EXPECT_EQ(plugin.getCurrentProgram(), 3);
}

TEST(Vst3HostView, RandomHostValuesSurviveASaveAndARestoreIntoAFreshInstance) {
    std::mt19937 random(16);
    PlayingInstance a;
    ASSERT_NE(a.plugin, nullptr);
    std::vector<float> set(34);
    for (size_t i = 0; i < 34; ++i) {
        set[i] = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        a.plugin->getParameters()[(int)i]->setValueNotifyingHost(set[i]);
    }
    a.blocks(2);
    expect_host_shows_current_patch(*a.plugin, "the saving instance");
    juce::MemoryBlock saved;
    a.plugin->getStateInformation(saved);

    PlayingInstance b;
    ASSERT_NE(b.plugin, nullptr);
    b.plugin->setStateInformation(saved.getData(), (int)saved.getSize());
    b.blocks(2);
    expect_host_shows_current_patch(*b.plugin, "the restored instance");
    for (size_t i = 0; i < 34; ++i) {
        const HostByte& h = kHostBytes[i];
        const float step = h.values == 0 ? 1.0f / 127.0f : 1.0f / float(h.values - 1);
        EXPECT_NEAR(b.plugin->getParameters()[(int)i]->getValue(), set[i], step) << i;
    }
}

// What the plug-in tells the host about one parameter: value changes and gestures.
class HostListener : public juce::AudioProcessorParameter::Listener {
public:
    int values = 0, gestures = 0;
    void parameterValueChanged(int, float) override { ++values; }
    void parameterGestureChanged(int, bool) override { ++gestures; }
};

TEST(Vst3HostView, AHostWriteIsNotEchoedIdleOrPlaying) {
    PlayingInstance host;
    ASSERT_NE(host.plugin, nullptr);
    auto* morph = host.plugin->getParameters()[12];
    HostListener listener;
    morph->addListener(&listener);
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "idle");
        listener.values = listener.gestures = 0;
        morph->setValueNotifyingHost(playing ? 0.25f : 0.75f);
        if (playing)
            host.blocks(4);
        else
            pump(100);
        EXPECT_EQ(listener.values, 1) << "only the host's own write";
        EXPECT_EQ(listener.gestures, 0);
        expect_host_shows_current_patch(*host.plugin, "after the write");
    }
    morph->removeListener(&listener);
}

// The plug-in's editor in a window of the host: its size, the toolbar without the standalone
// program's Audio/MIDI button (the Manual button ends the row at 818 pixels), VIEW clicked, a
// resize within the limits and one refused below them, closed and opened again on the page
// last shown; with the software renderer and once with OpenGL.
TEST(Vst3Editor, OpensInAHostWindowResizesClosesAndReopens) {
    for (const bool software : {true, false}) {
        SCOPED_TRACE(software ? "software renderer" : "OpenGL");
        writeSettings(software);
        auto plugin = load(48000.0, 512);
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->hasEditor());
        juce::Image pageShown;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first opening" : "reopened");
            std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
            ASSERT_NE(editor, nullptr);
            editor->setTopLeftPosition(10, 10);
            editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
            editor->setVisible(true);
            pump(1200);
            EXPECT_EQ(editor->getWidth(), 1250);
            EXPECT_EQ(editor->getHeight(), 720);
            if (software) {
                const juce::Image shot = grab(*editor);
                ASSERT_TRUE(shot.isValid());
                // The Manual button holds its icon; nothing follows it in the toolbar row.
                EXPECT_FALSE(isUniform(shot, {786 + 4, 24 + 6, 24, 20}));
                EXPECT_TRUE(isUniform(shot, {818 + 2, 24 + 2, 300, 28}));
                // The VIEW button and the top of the page: another page after a click on VIEW,
                // and the same one when the editor is opened again.
                const juce::Rectangle<int> view(194, 24, 64, 32), pageTop(194, 136, 1056, 24);
                if (round == 0) {
                    clickAt(*editor, {194 + 32, 24 + 16});
                    const juce::Image switched = grab(*editor);
                    EXPECT_FALSE(sameRegion(shot, switched, view));
                    EXPECT_FALSE(sameRegion(shot, switched, pageTop));
                    pageShown = switched;
                } else {
                    ASSERT_TRUE(pageShown.isValid());
                    EXPECT_TRUE(sameRegion(shot, pageShown, view)) << "the page last shown";
                    EXPECT_TRUE(sameRegion(shot, pageShown, pageTop));
                }
            }
            editor->setSize(1400, 800);
            pump(600);
            EXPECT_EQ(editor->getWidth(), 1400);
            EXPECT_EQ(editor->getHeight(), 800);
            editor->setSize(900, 500);
            pump(600);
            EXPECT_GE(editor->getWidth(), 1175);
            EXPECT_GE(editor->getHeight(), 650);
            editor.reset();
            pump(200);
        }
    }
}

}  // namespace
