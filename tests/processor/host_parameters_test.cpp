// The host parameters: their table, how a host value becomes a patch byte and a text, how
// host writes reach the state, the editor and the sound from any thread, and how the
// editor's edits and drags are told to the host.
#include "processor/processor_support.h"

#include "support/signal_analysis.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Expected {
    const char* name;
    unsigned slot, param;
    bool ordinal;
    int steps;
    unsigned defaultByte;
};

// The host's order; an entry's index is its identity for the host.
const Expected kTable[ZORNA_HOST_PARAMETER_COUNT] = {
    {"Timbre", 6, 0, false, 128, 0},
    {"Color", 6, 1, false, 128, 0},
    {"Chaos", 6, 2, false, 128, 0},
    {"Position", 6, 3, false, 128, 0},
    {"Geometry", 6, 4, false, 128, 0},
    {"Material", 6, 5, false, 128, 0},
    {"Decay", 6, 6, false, 128, 0},
    {"Pitch (semitones)", 0, 2, false, 128, 64},
    {"Resonate", 6, 7, false, 128, 0},
    {"Drive", 6, 8, false, 128, 0},
    {"Body", 6, 9, false, 128, 0},
    {"Space", 6, 10, false, 128, 0},
    {"Morph", 6, 11, false, 128, 0},
    {"Source 2", 6, 12, false, 128, 0},
    {"FX 1", 6, 13, false, 128, 0},
    {"FX 2", 6, 14, false, 128, 0},
    {"Timbre Alt", 7, 0, false, 128, 0},
    {"Color Alt", 7, 1, false, 128, 0},
    {"Chaos Alt", 7, 2, false, 128, 0},
    {"Position Alt", 7, 3, false, 128, 0},
    {"Geometry Alt", 7, 4, false, 128, 0},
    {"Material Alt", 7, 5, false, 128, 0},
    {"Decay Alt", 7, 6, false, 128, 0},
    {"Pitch (fine)", 0, 3, false, 128, 64},
    {"Resonate Alt", 7, 7, false, 128, 0},
    {"Drive Alt", 7, 8, false, 128, 0},
    {"Body Alt", 7, 9, false, 128, 0},
    {"Space Alt", 7, 10, false, 128, 0},
    {"Volume", 0, 0, false, 128, 0},
    {"Source 2 Alt", 7, 11, false, 128, 0},
    {"FX 1 Alt", 7, 12, false, 128, 0},
    {"FX 2 Alt", 7, 13, false, 128, 0},
    {"Tuning", 0, 6, true, 10, 0},
    {"Polyphony mode", 0, 7, true, 3, 0},
};

constexpr size_t kVolume = 28, kMorph = 12, kPosition = 3, kTuning = 32, kPolyphonyMode = 33, kTimbreAlt = 16;

std::unique_ptr<ZornaProcessor> make_processor() {
    auto p = std::make_unique<ZornaProcessor>();
    zorna_test::settle(0);
    return p;
}

unsigned char& patch_byte(ZornaProcessor& p, size_t index) {
    return p.state.currentPatch.sections[ZornaHostParameterOffset(index)];
}

// What the host's listeners of the parameters are told.
class HostSide : private juce::AudioProcessorParameter::Listener {
public:
    explicit HostSide(ZornaProcessor& p) : p_(p) {
        for (auto* parameter : p_.hostParameters) parameter->addListener(this);
    }
    ~HostSide() override {
        for (auto* parameter : p_.hostParameters) parameter->removeListener(this);
    }
    // "b3 v3 e3": gesture begin, value, gesture end of parameter 3, in order.
    std::string take() { return std::exchange(log_, std::string()); }
    std::vector<float> values;

private:
    void parameterValueChanged(int index, float value) override {
        log_ += (log_.empty() ? "v" : " v") + std::to_string(index);
        values.push_back(value);
    }
    void parameterGestureChanged(int index, bool starting) override {
        log_ += (log_.empty() ? "" : " ") + std::string(starting ? "b" : "e") + std::to_string(index);
    }
    ZornaProcessor& p_;
    std::string log_;
};

TEST(HostParameters, TheTableInHostOrder) {
    auto p = make_processor();
    const auto& all = p->getParameters();
    ASSERT_EQ(all.size(), (int)ZORNA_HOST_PARAMETER_COUNT);
    for (size_t i = 0; i < ZORNA_HOST_PARAMETER_COUNT; ++i) {
        const Expected& e = kTable[i];
        SCOPED_TRACE(e.name);
        KULAudioParameter* parameter = p->hostParameters[i];
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(all[(int)i], parameter);
        EXPECT_EQ(parameter->getParameterIndex(), (int)i);
        EXPECT_EQ(parameter->getName(128), e.name);
        EXPECT_EQ(hostParameterCoords[i].section, 0);
        EXPECT_EQ(hostParameterCoords[i].slot, e.slot);
        EXPECT_EQ(hostParameterCoords[i].param, e.param);
        EXPECT_EQ(ZornaHostParameterIndex(hostParameterCoords[i]), (int)i);
        EXPECT_EQ(parameter->getNumSteps(), e.steps);
        EXPECT_EQ(parameter->isDiscrete(), e.ordinal);
        EXPECT_FALSE(parameter->isBoolean());
        EXPECT_TRUE(parameter->isAutomatable());
        EXPECT_TRUE(parameter->getLabel().isEmpty());
        EXPECT_FLOAT_EQ(parameter->getDefaultValue(), e.ordinal ? 0.0f : (float)e.defaultByte / 127.0f);
        // The host starts from the current patch's byte.
        EXPECT_EQ(parameter->byte(), patch_byte(*p, i));
    }
    // The host is told the type's default, not the patch's: a new patch's volume is 127.
    EXPECT_EQ(p->hostParameters[kVolume]->getDefaultValue(), 0.0f);
}

TEST(HostParameters, HostValuesBecomeBytesByTruncation) {
    auto p = make_processor();
    std::vector<std::string> told;
    p->onHostParameterChange = [&](metapatch_param_coords_t c) {
        const int i = ZornaHostParameterIndex(c);
        EXPECT_TRUE(p->hostIsChanging[i]);
        told.push_back(p->hostParameters[i]->getName(128).toStdString());
    };
    struct Case {
        size_t index;
        float value;
        unsigned byte;
        bool told;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {kVolume, 0.5f, 63, true},     {kVolume, 0.5f, 63, false},     {kVolume, 1.0f, 127, true},
        {kVolume, 7.0f, 127, false},   {kVolume, -1.0f, 0, true},      {kVolume, nan, 0, false},
        {kMorph, 0.999f, 126, true},   {kTuning, 0.5f, 4, true},       {kTuning, 1.0f, 9, true},
        {kTuning, 0.05f, 0, true},     {kPolyphonyMode, 1.0f, 2, true}, {kPolyphonyMode, 0.7f, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << kTable[c.index].name << " set to " << c.value);
        told.clear();
        p->hostParameters[c.index]->setValue(c.value);
        // On the message thread the write reaches the state and the editor at once.
        EXPECT_EQ(patch_byte(*p, c.index), c.byte);
        EXPECT_EQ(p->hostParameters[c.index]->byte(), c.byte);
        EXPECT_EQ(told.size(), c.told ? 1u : 0u);
        EXPECT_FALSE(p->hostIsChanging[c.index]);
    }
    EXPECT_FLOAT_EQ(p->hostParameters[kPolyphonyMode]->getValue(), 0.5f);
    // A write without an editor changes the byte all the same.
    p->onHostParameterChange = nullptr;
    p->hostParameters[kMorph]->setValue(0.0f);
    EXPECT_EQ(patch_byte(*p, kMorph), 0);
}

TEST(HostParameters, TextsAndValuesForTexts) {
    auto p = make_processor();
    KULAudioParameter& tuning = *p->hostParameters[kTuning];
    tuning.setValue(0.5f);
    EXPECT_EQ(tuning.getText(0.5f, 0), "Tuning 4");
    EXPECT_EQ(tuning.getText(0.5f, 3), "Tun");
    EXPECT_EQ(tuning.getText(1.0f, 1024), "None");
    EXPECT_EQ(tuning.getText(-3.0f, 1024), "Global");
    EXPECT_FLOAT_EQ(tuning.getValueForText("None"), 1.0f);
    EXPECT_FLOAT_EQ(tuning.getValueForText("Tuning 1"), 1.0f / 9.0f);
    // Case matters; what names no entry leaves the value.
    EXPECT_FLOAT_EQ(tuning.getValueForText("tuning 1"), 4.0f / 9.0f);
    EXPECT_EQ(p->hostParameters[kPolyphonyMode]->getText(0.5f, 128), "Polyphonic");

    KULAudioParameter& volume = *p->hostParameters[kVolume];
    EXPECT_EQ(volume.getText(1.0f, 128), "100%");
    EXPECT_EQ(volume.getText(0.5f, 128), "49%");  // byte 63
    EXPECT_EQ(volume.getText(1.0f, 3), "10");     // the formatter is given the limit as its room
    EXPECT_EQ(p->hostParameters[7]->getText(64.0f / 127.0f, 128), "0 st");
    EXPECT_EQ(p->hostParameters[23]->getText(0.0f, 128), "-100 cents");

    // Continuous parameters do not parse texts: the value stays.
    KULAudioParameter& timbre = *p->hostParameters[0];
    timbre.setValue(0.25f);
    for (const char* text : {"50%", "100", "", "Timbre"}) EXPECT_FLOAT_EQ(timbre.getValueForText(text), 31.0f / 127.0f);

    KULAudioParameter& timbreAlt = *p->hostParameters[kTimbreAlt];
    EXPECT_EQ(timbreAlt.getName(100), "Timbre Alt");
    EXPECT_EQ(timbreAlt.getName(10), "Timbre Alt");
    EXPECT_EQ(timbreAlt.getName(9), "Timbre");
    EXPECT_EQ(timbreAlt.getName(5), "Timbr");
}

TEST(HostParameters, OnlyFixedModulesOfTheSchemaMakeParameters) {
    ZornaHostValues values;
    const KULAudioParameter::Notifier none;
    struct Case {
        metapatch_param_coords_t coords;
        const char* name;
    };
    const Case cases[] = {
        {{0, 0, 0}, "Volume"},      {{0, 7, 11}, "Source 2 Alt"}, {{0, 6, 15}, ""},  // the matrix has 15
        {{0, 8, 0}, ""},            {{1, 0, 1}, ""},  // oscillator slots change their module
        {{4, 3, 3}, "Amount"},      {{5, 0, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.coords.section) << "/" << int(c.coords.slot) << "/" << int(c.coords.param));
        const juce::String name = KULAudioParameterName(c.coords);
        EXPECT_EQ(name.toStdString(), c.name);
        std::unique_ptr<KULAudioParameter> made(KULNewAudioParameter(c.coords, values, 0, none));
        EXPECT_EQ(made != nullptr, name.isNotEmpty());
        if (name.isEmpty()) {
            try {
                KULAudioParameter bad("Named anyway", values, 0, c.coords, none);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Invalid param");
            }
        }
    }
    EXPECT_THROW(KULAudioParameter("", values, 0, {0, 0, 0}, none), std::runtime_error);
    EXPECT_THROW(KULAudioParameter("Volume", values, ZornaHostValues::kCount, {0, 0, 0}, none), std::runtime_error);
}

TEST(HostParameters, AWriteOnAnotherThreadReachesTheEditorOnTheMessageThread) {
    auto p = make_processor();
    std::vector<int> told;
    const auto messageThread = std::this_thread::get_id();
    p->onHostParameterChange = [&](metapatch_param_coords_t c) {
        EXPECT_EQ(std::this_thread::get_id(), messageThread);
        told.push_back(ZornaHostParameterIndex(c));
    };
    std::thread host([&] {
        p->hostParameters[kMorph]->setValue(100.0f / 127.0f);
        p->hostParameters[kPosition]->setValue(1.0f);
        p->hostParameters[kPosition]->setValue(20.0f / 127.0f);
    });
    host.join();
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(p->hostParameters[kMorph]->byte(), 100) << "the host sees its write at once";
    for (int i = 0; i < 50 && told.size() < 2; ++i) zorna_test::settle(20);
    EXPECT_EQ(patch_byte(*p, kMorph), 100);
    EXPECT_EQ(patch_byte(*p, kPosition), 20);
    EXPECT_EQ(told, (std::vector<int>{(int)kPosition, (int)kMorph})) << "one call each, in host order";
    EXPECT_EQ(p->undoHistory.position, 0u) << "automation is not an edit";
}

TEST(HostParameters, StateChangesReachTheHostsView) {
    auto p = make_processor();
    p->hostParameters[kMorph]->setValue(1.0f);
    p->setPatchIndex(3);
    EXPECT_EQ(p->hostParameters[kMorph]->byte(), p->state.bank[3].sections[ZornaHostParameterOffset(kMorph)]);
    p->undo();
    EXPECT_EQ(p->hostParameters[kMorph]->byte(), 127);
    // The editor writes the patch in place; the timer brings the host's view along.
    patch_byte(*p, kVolume) = 17;
    zorna_test::settle(40);
    EXPECT_EQ(p->hostParameters[kVolume]->byte(), 17);
}

TEST(HostParameters, EditsAreToldToTheHostByModuleAndParameter) {
    auto p = make_processor();
    HostSide host(*p);
    auto edit = [&](unsigned module, unsigned char change) {
        patch_update_t u;
        patch_update_clear(u);
        u.modules[module] = change;
        p->onCurrentPatchUpdate(u);
        return host.take();
    };
    // The module numbers of the matrices and of the patch settings, as edits report them.
    const unsigned matrix = patch_module_index(0, 6), alternate = patch_module_index(0, 7), settings = 0;
    patch_byte(*p, kPosition) = 90;
    EXPECT_EQ(edit(matrix, 3), "b3 v3 e3");
    ASSERT_FALSE(host.values.empty());
    EXPECT_FLOAT_EQ(host.values.back(), 90.0f / 127.0f);
    EXPECT_EQ(edit(alternate, PATCH_UPDATE_SEVERAL), "b16 v16 e16 b17 v17 e17 b18 v18 e18 b19 v19 e19 b20 v20 e20 b21 v21 e21 "
                                             "b22 v22 e22 b24 v24 e24 b25 v25 e25 b26 v26 e26 b27 v27 e27 b29 v29 e29 "
                                             "b30 v30 e30 b31 v31 e31");
    EXPECT_EQ(edit(settings, 6), "b32 v32 e32");
    EXPECT_EQ(edit(settings, 1), "") << "the patch colour is no host parameter";
    EXPECT_EQ(edit(matrix, PATCH_UPDATE_UNCHANGED), "");
    EXPECT_EQ(edit(patch_module_index(0, 1), PATCH_UPDATE_SEVERAL), "");

    // A change the host made is not echoed back while the editor is told of it.
    p->onHostParameterChange = [&](metapatch_param_coords_t c) { edit(matrix, c.param); };
    p->hostParameters[kMorph]->setValue(0.5f);
    EXPECT_EQ(host.take(), "");
    p->onHostParameterChange = nullptr;

    // A drag: one gesture around the values, whatever edits come in between.
    p->beginContinuousGesture({0, 6, 11});
    patch_byte(*p, kMorph) = 40;
    EXPECT_EQ(edit(matrix, 11), "b12 v12");
    p->updateContinuousGesture({0, 6, 11}, 99);
    p->endContinuousGesture({0, 6, 11});
    EXPECT_EQ(host.take(), "v12 e12");
    EXPECT_FLOAT_EQ(host.values.back(), 40.0f / 127.0f) << "the value comes from the patch";
    // Coordinates that are no host parameter are ignored.
    p->beginContinuousGesture({0, 1, 0});
    p->updateContinuousGesture({1, 6, 11}, 3);
    p->endContinuousGesture({0, 6, 15});
    EXPECT_EQ(host.take(), "");
    for (bool open : p->gestureOpen) EXPECT_FALSE(open);
}

// Renders host blocks of 480 frames at 48 kHz with note 69 held, on the calling thread.
struct Player {
    ZornaProcessor& p;
    juce::AudioBuffer<float> buffer{2, 480};
    juce::MidiBuffer midi;
    explicit Player(ZornaProcessor& processor) : p(processor) {
        p.prepareToPlay(48000.0, 480);
        midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 0);
    }
    // RMS of the left channel over `blocks` blocks.
    double play(int blocks) {
        double sum = 0.0;
        for (int k = 0; k < blocks; ++k) {
            buffer.clear();
            p.processBlock(buffer, midi);
            const double r = zorna_test::rms(buffer.getReadPointer(0), 480);
            sum += r * r;
        }
        return std::sqrt(sum / blocks);
    }
};

TEST(HostParameters, AWriteOnTheAudioThreadChangesTheSoundAtItsNextBlock) {
    auto p = make_processor();
    double before = 0.0, after = 1.0, restored = 0.0;
    // The audio thread writes between its blocks, as the VST3 wrapper does with the host's
    // automation; nothing runs on the message side meanwhile.
    std::thread audio([&] {
        Player player(*p);
        player.play(60);
        before = player.play(20);
        p->hostParameters[kVolume]->setValue(0.0f);
        player.play(10);  // the patch level follows its byte smoothly
        after = player.play(20);
        p->hostParameters[kVolume]->setValue(1.0f);
        player.play(10);
        restored = player.play(20);
    });
    audio.join();
    EXPECT_GT(before, 0.01);
    EXPECT_LT(after, 1e-6) << "patch volume 0 is silence";
    EXPECT_GT(restored, 0.01) << "and back";
    zorna_test::settle(40);
    EXPECT_EQ(patch_byte(*p, kVolume), 127);
}


// The host's side of the processor's listeners: the value it was last told of each
// parameter, the program it was last told, and how often it was told anything.
class HostView : private juce::AudioProcessorListener {
public:
    explicit HostView(ZornaProcessor& p) : p_(p) {
        for (size_t i = 0; i < ZORNA_HOST_PARAMETER_COUNT; ++i) shown[i] = p_.hostParameters[i]->getValue();
        program = p_.getCurrentProgram();
        p_.addListener(this);
    }
    ~HostView() override { p_.removeListener(this); }
    // A write of the host itself: the host shows what it wrote.
    void write(size_t i, float v) {
        shown[i] = v;
        p_.hostParameters[i]->setValue(v);
    }
    float shown[ZORNA_HOST_PARAMETER_COUNT]{};
    int program = 0;
    int told = 0;

private:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override {
        if (index >= 0 && index < (int)ZORNA_HOST_PARAMETER_COUNT) shown[index] = value;
        ++told;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override {
        if (details.programChanged) program = p_.getCurrentProgram();
        ++told;
    }
    ZornaProcessor& p_;
};

void expect_host_shows_current_patch(ZornaProcessor& p, const HostView& host) {
    for (size_t i = 0; i < ZORNA_HOST_PARAMETER_COUNT; ++i)
        EXPECT_EQ(p.hostParameters[i]->byteForValue(host.shown[i]), patch_byte(p, i)) << kTable[i].name;
    EXPECT_EQ(host.program, (int)p.state.bankIndex);
}

TEST(HostParameters, EveryChangeOfTheCurrentPatchReachesTheHostOnTheMessageThread) {
    auto p = make_processor();
    juce::MemoryBlock saved;
    {
        auto other = make_processor();
        other->setPatchIndex(11);
        patch_byte(*other, 0) = 99;
        other->getStateInformation(saved);
    }
    HostView host(*p);
    patch_t pasted = p->state.bank[40];
    pasted.sections[ZornaHostParameterOffset(kMorph)] = 77;
    pasted.sections[ZornaHostParameterOffset(kTuning)] = 9;
    juce::MidiBuffer programChange;
    programChange.addEvent(juce::MidiMessage::programChange(1, 3), 0);
    juce::AudioBuffer<float> buffer(2, 480);
    p->prepareToPlay(48000.0, 480);
    const std::pair<const char*, std::function<void()>> routes[] = {
        {"setPatchIndex", [&] { p->setPatchIndex(5); }},
        // The host shows the program it selects.
        {"setCurrentProgram", [&] { host.program = 8; p->setCurrentProgram(8); }},
        {"MIDI program change", [&] { p->processBlock(buffer, programChange); }},
        {"undo", [&] { p->undo(); }},
        {"redo", [&] { p->redo(); }},
        {"undo twice", [&] { p->undo(); p->undo(); }},
        {"a pasted patch", [&] { p->resetCurrentPatch(pasted); }},
        {"restored state", [&] { p->setStateInformation(saved.getData(), (int)saved.getSize()); }},
        {"empty bank", [&] { p->resetBank(); }},
        {"factory bank", [&] { p->resetBankToFactory(); }},
        {"an edit in place", [&] { patch_byte(*p, kPosition) = 33; }},
    };
    for (const auto& [name, route] : routes) {
        SCOPED_TRACE(name);
        host.write(0, 0.72f);  // "Timbre", which every route here replaces
        route();
        zorna_test::settle(40);
        expect_host_shows_current_patch(*p, host);
    }
    // Nothing more is told once the host shows the patch.
    host.told = 0;
    zorna_test::settle(40);
    EXPECT_EQ(host.told, 0);
}

TEST(HostParameters, HostWritesAreNotEchoedFromAnyThread) {
    auto p = make_processor();
    HostView host(*p);
    host.write(kMorph, 0.5f);
    zorna_test::settle(40);
    std::thread audio([&] { host.write(kVolume, 0.25f); });
    audio.join();
    zorna_test::settle(40);
    // The state changes under the host's write on another thread; only the state's change is told.
    p->setPatchIndex(2);
    std::thread other([&] { host.write(kPosition, p->hostParameters[kPosition]->valueForByte(patch_byte(*p, kPosition))); });
    other.join();
    host.told = 0;
    zorna_test::settle(40);
    EXPECT_EQ(host.told, 0);
    expect_host_shows_current_patch(*p, host);
}

}  // namespace
