// The toolbar's labels and popups over a real processor: the TUNING, MODE, TEMPO, POLYPHONY and
// MONITOR texts and lit states (the tempo from a fake play head and MIDI clock through
// processBlock, MTS-ESP from the fake tuning run-time), each popup's items and what a choice
// does, the tempo dialog with typed entries, and menus and dialogs that outlive their editor.
#include <gtest/gtest.h>

#include "editor/components/kul_popup_menus.h"
#include "editor/shell/kul_platform.h"
#include "editor/shell/zorna_processor_editor.h"
#include "processor/zorna_settings.h"
#include "support/fake_mts.h"
#include "editor_window_fixture.h"
#include "test_window.h"

#include <cstring>
#include <optional>

using namespace zorna_test;

namespace {

// The wrapper type is a JUCE setting that the processor picks up while it is constructed, so it is
// set just before and put back right after; otherwise later processors would inherit it. The
// settings are written before any editor exists, so the editor finds them when it is made.
std::unique_ptr<ZornaProcessor> makeProcessor() {
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<ZornaProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    auto* s = p->appProperties.getUserSettings();
    s->setValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, true);
    s->setValue(ZORNA_SETTING_FEEDBACK_SPEED, 2);
    return p;
}

// A host's transport: no position (a host without a play head answer), stopped or playing.
struct FakePlayHead : juce::AudioPlayHead {
    juce::Optional<PositionInfo> getPosition() const override {
        // An empty Optional is how a host says that it has no position to give.
        if (!valid) return {};
        PositionInfo info;
        info.setBpm(bpm);
        info.setIsPlaying(playing);
        // The position stays at 1.0 however many blocks run; the tests vary only the tempo and the
        // playing flag.
        info.setPpqPosition(1.0);
        return info;
    }
    bool valid = true;
    bool playing = false;
    double bpm = 120.0;
};

// Runs blocks of 480 samples at 48 kHz with `midi` in each.
void play(ZornaProcessor& p, int blocks, std::vector<juce::MidiMessage> const& midi = {}) {
    juce::AudioBuffer<float> buffer(2, 480);
    for (int b = 0; b < blocks; ++b) {
        juce::MidiBuffer m;
        int at = 0;
        // Messages land on consecutive samples from 0, which keeps their order within the block: a
        // start followed by six clocks takes samples 0 to 6.
        for (auto const& message : midi) m.addEvent(message, at++);
        // The buffer is reused, so it is cleared to keep one block's output from becoming the next
        // block's input.
        buffer.clear();
        p.processBlock(buffer, m);
    }
}

// A menu handed to the popup hook, answered later.
struct CapturedMenu {
    // These three are copies of what the editor handed over, so they stay usable after the editor
    // is destroyed. The lifetime test depends on that.
    juce::PopupMenu menu;
    juce::PopupMenu::Options options;
    std::function<void(int)> done;
    // Counts the menus opened; tests compare it to see whether a click opened one at all.
    int shown = 0;

    // The hook keeps a pointer to this object, so it must be removed before the object goes.
    // HookScope takes care of that.
    void install() {
        KULSetPopupMenuHook([this](juce::PopupMenu const& m, juce::PopupMenu::Options const& o, std::function<void(int)> d) {
            menu = m;
            options = o;
            done = std::move(d);
            ++shown;
        });
    }

    struct Item {
        juce::String text;
        bool ticked, enabled, separator;
    };
    std::vector<Item> items() const {
        std::vector<Item> v;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
            auto const& i = it.getItem();
            v.push_back({i.text, i.isTicked, i.isEnabled, i.isSeparator});
        }
        return v;
    }
    // Leaves out separators, so a whole menu can be compared with a plain list of names.
    std::vector<juce::String> texts() const {
        std::vector<juce::String> v;
        for (auto const& i : items())
            if (!i.separator) v.push_back(i.text);
        return v;
    }

    // Chooses the item of that text as the framework does: the menu's callback with its id,
    // then its action. False when there is no such item.
    bool choose(juce::String const& text) {
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
            auto const& i = it.getItem();
            if (i.text != text) continue;
            // Copied before the callback runs: a callback that opened another menu would make the
            // hook replace `menu`, and `i` refers into it.
            auto action = i.action;
            if (done) done(i.itemID);
            if (action) action();
            return true;
        }
        return false;
    }
    void dismiss() {
        // 0 is the result JUCE reports for a menu closed without a choice, so no item's action
        // runs.
        if (done) done(0);
    }
};

// Declare it after its CapturedMenu. Locals are destroyed in reverse order, so the hook is then
// gone before the object it points to.
struct HookScope {
    explicit HookScope(CapturedMenu& c) { c.install(); }
    ~HookScope() { KULSetPopupMenuHook(nullptr); }
};

// --- Labels ---------------------------------------------------------------------------------------

TEST(ToolbarLabels, ModeFollowsThePatchTheMIDIOverridesAndTheSettings) {
    auto p = makeProcessor();
    auto e = makeEditor(*p);
    // As the rows show, voiceMode 1 asks for poly and 2 for mono, while 0 and 7 leave the choice
    // to the next level. An override of 0 is off or mono, 1 is on or poly, and 2 means that MIDI
    // has said nothing.
    struct Case {
        const char* what;
        unsigned char voiceMode;
        uint8_t polyOverride, mpeOverride;
        bool polyphonic, mpe;
        const char* text;
        bool lit;
        const char* caption;
    };
    // The patch wins over MIDI, and MIDI over the settings. The button is lit when the resulting
    // mono or poly differs from the setting: a patch asking for poly over a MIDI mono and a mono
    // setting reads POLY and is lit. MPE changes only the caption, so switching it off by MIDI
    // leaves the button unlit.
    const Case cases[] = {
        {"settings: mono", 0, 2, 2, false, false, "MONO", false, "MODE"},
        {"settings: poly", 0, 2, 2, true, false, "POLY", false, "MODE"},
        {"patch says mono, settings poly", 2, 2, 2, true, false, "MONO", true, "MODE"},
        {"patch says poly, MIDI mono", 1, 0, 2, false, false, "POLY", true, "MODE"},
        {"MIDI mono over poly settings", 0, 0, 2, true, false, "MONO", true, "MODE"},
        {"MIDI poly as the settings", 0, 1, 2, true, false, "POLY", false, "MODE"},
        {"voice mode out of range follows the settings", 7, 2, 2, true, false, "POLY", false, "MODE"},
        {"MPE setting", 0, 2, 2, false, true, "MONO", false, "MPE"},
        {"MIDI turns MPE off", 0, 2, 0, false, true, "MONO", false, "MODE"},
        {"MIDI turns MPE on", 2, 2, 1, true, false, "MONO", true, "MPE"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        p->state.currentPatch.sections[7] = c.voiceMode;
        p->midiPolyphonicOverride = c.polyOverride;
        p->midiMPEOverride = c.mpeOverride;
        p->state.polyphonic = c.polyphonic;
        p->state.mpe = c.mpe;
        // The fields are written directly, so the label is refreshed by hand here rather than by a
        // change message.
        e->updateSynthModeName();
        EXPECT_EQ(e->modeButton.getText(), c.text);
        EXPECT_EQ(e->modeButton.isActive(), c.lit);
        EXPECT_EQ(e->modeButton.getAboveText(), c.caption);
    }
}

TEST(ToolbarLabels, TempoComesFromTheClockThatDrivesTheEngine) {
    auto p = makeProcessor();
    // Destroyed before the processor, being declared after it, so the processor's pointer to it
    // has to be taken back before the test ends.
    FakePlayHead head;
    // Rate and block size match the blocks that play() sends.
    p->prepareToPlay(48000.0, 480);
    auto e = makeEditor(*p);
    EXPECT_EQ(e->tempoButton.getText(), "") << "no block has run: no clock yet";

    struct Case {
        const char* what;
        bool head, valid, playing;
        double bpm;
        bool forced;
        const char* text;
        bool unlit;
    };
    // Unlit marks a tempo that comes from the host. The internal tempo is 96, so a text of 96 BPM
    // cannot be mistaken for a host value of 140 or 5000. A host that gives no position counts as
    // no host, whatever its playing flag says.
    const Case cases[] = {
        {"no host: the internal clock", false, false, false, 0, false, "96 BPM", false},
        {"host stopped: its tempo, no running transport", true, true, false, 140, false, "140 BPM", true},
        {"host playing", true, true, true, 140, false, "140 BPM", true},
        // A 12-bit field would read 5000 as 904.
        {"host playing far above 4095 BPM", true, true, true, 5000, false, "5000 BPM", true},
        {"host playing, internal tempo forced", true, true, true, 140, true, "96 BPM", false},
        {"host without a position", true, false, true, 140, false, "96 BPM", false},
    };
    p->setInternalClockTempo(96);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        head.valid = c.valid;
        head.playing = c.playing;
        head.bpm = c.bpm;
        p->setPlayHead(c.head ? &head : nullptr);
        p->forceInternalClock(c.forced);
        // The order matters: the blocks let the engine see the new clock, serviceAudioThread
        // passes the change on from the audio side, and only then is there a message for the pump
        // to deliver.
        play(*p, 2);
        p->serviceAudioThread();
        pumpMessages(20);  // the clock broadcaster's message refreshes the text
        EXPECT_EQ(e->tempoButton.getText(), c.text);
        EXPECT_EQ(e->tempoButton.isUnlit(), c.unlit);
    }

    // MIDI clock takes over from the internal clock: the text says so.
    p->setPlayHead(nullptr);
    p->forceInternalClock(false);
    // MIDI clock runs at 24 ticks to the quarter note. The first block carries a start and 6 ticks
    // and the next four blocks 6 each, 30 ticks in all, which is more than one quarter note.
    std::vector<juce::MidiMessage> clock(6, juce::MidiMessage::midiClock());
    clock.insert(clock.begin(), juce::MidiMessage::midiStart());
    play(*p, 1, clock);
    play(*p, 4, std::vector<juce::MidiMessage>(6, juce::MidiMessage::midiClock()));
    p->serviceAudioThread();
    pumpMessages(20);
    // Checks the engine's own clock source next to the text, so a failure shows whether the engine
    // or the label is wrong.
    EXPECT_EQ(int(p->clockSource.load()), 2);
    EXPECT_EQ(e->tempoButton.getText(), "EXT");
    p->releaseResources();
}

TEST(ToolbarLabels, TuningPolyphonyAndMonitorTexts) {
    // Declared first so that it outlives the processor and the editor that use the fake library.
    FakeMts fake;
    ASSERT_TRUE(fake.bind());
    auto p = makeProcessor();
    p->useMTSRuntime(zorna_mts_runtime::load(ZORNA_FAKE_MTS_LIBRARY));
    auto e = makeEditor(*p);

    auto& patch = p->state.currentPatch.sections;
    // Slot 0 gets a name and slot 2 an empty one, so the table can reach both the name and the
    // numbered fallback.
    std::strcpy(p->state.tunings[0].name, "Just Major");
    p->state.tunings[2].name[0] = '\0';
    struct Case {
        const char* what;
        unsigned char tuningByte;
        uint64_t globalIndex;
        const char* text;
    };
    // The patch byte counts slots from 1, and 0 hands over to the global index, which counts from
    // 0. So byte 3 and global index 2 both mean the third slot and read TUN3 without a name. In
    // the first row the global index 5 must be ignored, because the patch has chosen a slot.
    const Case cases[] = {
        {"slot 1 by the patch, named", 1, 5, "Just Major"},
        {"slot 3 by the patch, no name", 3, 0, "TUN3"},
        {"the global slot, named", 0, 0, "Just Major"},
        {"the global slot, no name", 0, 2, "TUN3"},
        {"the built-in table", 9, 0, "None"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        patch[6] = c.tuningByte;
        p->state.globalTuningIndex = c.globalIndex;
        // The slot choice is published before the label is asked to update, so both the state and
        // its published form hold the row's values.
        p->publishState();
        e->updateTuningName();
        EXPECT_EQ(e->tuningButton.getText(), c.text);
        EXPECT_FALSE(e->tuningButton.isActive());
    }
    // MTS-ESP on: its name, lit only while a tuning source is connected.
    p->setMTSESPEnabled(true);
    e->updateTuningName();
    EXPECT_EQ(e->tuningButton.getText(), "MTS-ESP");
    EXPECT_FALSE(e->tuningButton.isActive());
    fake.setMaster(true);
    // Called directly instead of waiting for the timer, which keeps the test independent of the
    // poll interval.
    e->mtsPollTimerDidTick();
    EXPECT_TRUE(e->tuningButton.isActive());
    p->setMTSESPEnabled(false);
    fake.setMaster(false);
    e->mtsPollTimerDidTick();
    // With MTS-ESP off the last table row applies again: patch byte 9, the built-in table.
    EXPECT_EQ(e->tuningButton.getText(), "None");

    // POLYPHONY: the stored number, whatever it is.
    for (int n : {16, 6, 1}) {
        p->state.polyphony = (unsigned char)n;
        e->updatePolyphonyText();
        EXPECT_EQ(e->polyphonyButton.getText(), juce::String(n));
    }

    // MONITOR: the chosen point's name, lit; "OFF" unlit.
    e->chooseMonitorPoint(SYNTH_DSP_MONITOR_NONE);
    EXPECT_EQ(e->monitorButton.getText(), "OFF");
    EXPECT_FALSE(e->monitorButton.isActive());
    // Point 10 is the menu's last entry, Reverb; the button shows it in capitals.
    e->chooseMonitorPoint(synth_dsp_monitor_point_t(10));
    EXPECT_EQ(e->monitorButton.getText(), "REVERB");
    EXPECT_TRUE(e->monitorButton.isActive());
}

// --- Popups ---------------------------------------------------------------------------------------

class ToolbarPopups : public EditorInWindow {
protected:
    // openEditor takes over the processor; tests then reach it as p, the editor as e and the test
    // window as window.
    void SetUp() override { openEditor(makeProcessor()); }
    void TearDown() override {
        KULSetPopupMenuHook(nullptr);
        closeEditor();
    }

    // Tests compare this before and after a choice, since the position at the start need not be 0.
    uint64_t undoPosition() const { return p->undoHistory.position; }

};

TEST_F(ToolbarPopups, MenusOpenUnderTheirButtonInsideTheWindowAndUnhoverIt) {
    CapturedMenu captured;
    HookScope hook(captured);
    struct Case {
        const char* what;
        KULToolbarButton& button;
    };
    const Case cases[] = {{"MODE", e->modeButton}, {"POLYPHONY", e->polyphonyButton},
                          {"TEMPO", e->tempoButton}, {"MONITOR", e->monitorButton}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        const auto centre = c.button.getLocalBounds().getCentre();
        window->moveTo(c.button, centre);
        ASSERT_TRUE(c.button.isHovered());
        const int before = captured.shown;
        window->click(c.button, centre);
        // One CapturedMenu serves the whole loop, so the count is checked against its value before
        // the click.
        ASSERT_EQ(captured.shown, before + 1);
        EXPECT_EQ(captured.options.getTargetComponent(), &c.button);
        EXPECT_EQ(captured.options.getParentComponent(), e.get());
        EXPECT_TRUE(c.button.isHovered()) << "the pointer is still over it while the menu is open";
        captured.dismiss();
        // The pointer has not moved since the click, so it is the menu's callback that clears the
        // hover.
        EXPECT_FALSE(c.button.isHovered());
        // Takes the pointer off the button, so the next one gets a fresh enter.
        window->moveAway();
    }
}

TEST_F(ToolbarPopups, ModeItemsShowTheStoredSettingsAndSwitchThem) {
    CapturedMenu captured;
    HookScope hook(captured);
    // A MIDI mono override and a monophonic patch do not change the ticks.
    p->state.polyphonic = true;
    p->state.mpe = false;
    // Override 0 and patch byte 2 both force mono, so the synth plays mono while the setting says
    // poly. The tick must follow the setting, because that is what a choice changes.
    p->midiPolyphonicOverride = 0;
    p->state.currentPatch.sections[7] = 2;
    e->onModeButtonClicked();
    const auto items = captured.items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, "Monophonic");
    EXPECT_FALSE(items[0].ticked);
    EXPECT_EQ(items[1].text, "Polyphonic");
    EXPECT_TRUE(items[1].ticked);
    EXPECT_TRUE(items[2].separator);
    EXPECT_EQ(items[3].text, "MPE");
    EXPECT_FALSE(items[3].ticked);

    struct Case {
        const char* choice;
        bool polyphonic, mpe;
        bool undoStep;
    };
    // Each row starts from the state the row before left. Polyphonic is true at first, so the
    // first Monophonic is a change and the second is not; the first MPE turns it on and the second
    // turns it off.
    const Case cases[] = {
        {"Monophonic", false, false, true},
        {"Monophonic", false, false, false},  // no change, no undo step
        {"MPE", false, true, true},
        {"MPE", false, false, true},  // ticked now: the choice turns it off
        {"Polyphonic", true, false, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.choice);
        // Opened anew for each row, so its ticks and actions come from the current state.
        e->onModeButtonClicked();
        const auto before = undoPosition();
        ASSERT_TRUE(captured.choose(c.choice));
        EXPECT_EQ(p->state.polyphonic, c.polyphonic);
        EXPECT_EQ(p->state.mpe, c.mpe);
        EXPECT_EQ(undoPosition(), before + (c.undoStep ? 1 : 0));
    }
}

TEST_F(ToolbarPopups, PolyphonyOffersFourChoicesAndTicksTheStoredOne) {
    CapturedMenu captured;
    HookScope hook(captured);
    const std::vector<juce::String> expected = {"4 voices", "8 voices", "12 voices", "16 voices"};
    struct Case {
        int stored;
        int ticked;  // index of the ticked item, -1 for none
    };
    // 16 is the last item and 4 the first. 6 matches none, so no item may be ticked, not even the
    // nearest.
    for (auto const& c : {Case{16, 3}, Case{4, 0}, Case{6, -1}}) {
        SCOPED_TRACE(c.stored);
        p->state.polyphony = (unsigned char)c.stored;
        e->onPolyphonyButtonClicked();
        EXPECT_EQ(captured.texts(), expected);
        const auto items = captured.items();
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].ticked, int(i) == c.ticked) << i;
            EXPECT_TRUE(items[i].enabled);
        }
        captured.dismiss();
    }
    // A single voice reads without the plural.
    juce::PopupMenu one;
    e->addPolyphonyItem(one, 1);
    juce::PopupMenu::MenuItemIterator it(one);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().text, "1 voice");

    // A choice is one undo step, and the label follows at the broadcaster's message.
    e->onPolyphonyButtonClicked();
    // The stored value is still 6 from the last case above, so choosing 8 is a real change and the
    // undo below has to bring back 6.
    const auto before = undoPosition();
    ASSERT_TRUE(captured.choose("8 voices"));
    EXPECT_EQ(int(p->state.polyphony), 8);
    EXPECT_EQ(undoPosition(), before + 1);
    // The label is updated by a posted message, not by the choice itself, so without the pump it
    // would still show the old number.
    pumpMessages(30);
    EXPECT_EQ(e->polyphonyButton.getText(), "8");
    p->undo();
    pumpMessages(30);
    EXPECT_EQ(int(p->state.polyphony), 6);
}

TEST_F(ToolbarPopups, TempoMenuNamesTheInternalTempoAndForcesIt) {
    CapturedMenu captured;
    HookScope hook(captured);
    p->setInternalClockTempo(132);
    e->onTempoButtonClicked();
    auto items = captured.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Set Internal Tempo (132 BPM)...");
    EXPECT_EQ(items[1].text, "Always Use Internal Tempo");
    EXPECT_FALSE(items[1].ticked);

    // The tick is read before the choice is made, hence the negation: the first round finds the
    // item unticked and turns it on, the second finds it ticked and turns it off. Each round is
    // one undo step.
    for (bool expected : {true, false}) {
        SCOPED_TRACE(expected);
        e->onTempoButtonClicked();
        EXPECT_EQ(captured.items()[1].ticked, !expected);
        const auto before = undoPosition();
        ASSERT_TRUE(captured.choose("Always Use Internal Tempo"));
        EXPECT_EQ(p->state.forceInternalClock, expected);
        EXPECT_EQ(undoPosition(), before + 1);
    }
}

TEST_F(ToolbarPopups, MonitorOpensElevenPointsOnlyWhileNoneIsChosen) {
    CapturedMenu captured;
    HookScope hook(captured);
    e->onMonitorButtonClicked();
    ASSERT_EQ(captured.shown, 1);
    // The order is part of the test: the position in this list is the point's number, so Reverb as
    // the eleventh name gives point 10 below.
    const std::vector<juce::String> names = {"OSC1", "OSC2", "OSC3", "FX1", "FX2", "FX3",
                                             "FX4",  "FX5",  "Main (Pre-FX)", "Aux (Pre-FX)", "Reverb"};
    EXPECT_EQ(captured.texts(), names);
    for (auto const& i : captured.items()) EXPECT_FALSE(i.ticked);
    ASSERT_TRUE(captured.choose("Reverb"));
    EXPECT_EQ(int(e->monitorPoint), 10);
    EXPECT_EQ(e->monitorButton.getText(), "REVERB");
    // The next click switches it off, without a menu.
    e->onMonitorButtonClicked();
    // The count stays at 1, which shows that the second click opened no menu.
    EXPECT_EQ(captured.shown, 1);
    EXPECT_EQ(e->monitorPoint, SYNTH_DSP_MONITOR_NONE);
    EXPECT_EQ(e->monitorButton.getText(), "OFF");
    // Dismissed: nothing chosen.
    e->onMonitorButtonClicked();
    // With the point off again this click does open a menu; closing it must not pick a point.
    captured.dismiss();
    EXPECT_EQ(e->monitorPoint, SYNTH_DSP_MONITOR_NONE);
}

TEST_F(ToolbarPopups, AMenuTallerThanTheWindowStaysInsideItInOneColumn) {
    // Real menus, shown by the framework inside the editor.
    auto shownMenu = [&](int count) -> juce::Rectangle<int> {
        juce::PopupMenu menu;
        // The labels differ in a single digit only, so a wider menu means more columns and not
        // longer text.
        for (int i = 0; i < count; ++i) menu.addItem("CC " + juce::String(i % 10) + " controller", [] {});
        // No hook is installed in this test, so this reaches the framework's own menu.
        e->showToolbarPopupMenu(menu, e->tuningButton);
        pumpMessages(50);
        // An open menu is the modal component. If it is missing or not a child of the editor, the
        // empty rectangle returned makes the assertions below fail.
        auto* shown = juce::Component::getCurrentlyModalComponent();
        if (shown == nullptr || shown->getParentComponent() != e.get()) return {};
        const auto bounds = shown->getBounds();
        // Closed before returning, so the next call cannot find this menu and measure it again.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages(50);
        return bounds;
    };
    const auto small = shownMenu(3);
    const auto tall = shownMenu(122);
    ASSERT_FALSE(small.isEmpty()) << "the menu opens inside the editor";
    ASSERT_FALSE(tall.isEmpty());
    EXPECT_TRUE(e->getLocalBounds().contains(tall)) << tall.toString();
    EXPECT_EQ(tall.getWidth(), small.getWidth()) << "one column, not spread into several";
    // Showing 122 items at only 10 pixels each would take 1220 pixels.
    EXPECT_LT(tall.getHeight(), 122 * 10) << "shorter than its items: it scrolls";
    EXPECT_GT(tall.getHeight(), small.getHeight());
    EXPECT_FALSE(e->tuningButton.isHovered());
}

// --- The tempo dialog ---------------------------------------------------------------------------

class TempoDialog : public ToolbarPopups {
protected:
    // Opens the dialog from the TEMPO menu; the dialog window, or null.
    KULAlertWindow* open() {
        // The hook lives only as long as this call. The dialog it leads to stays open after the
        // return, and later menus are real ones again.
        CapturedMenu captured;
        HookScope hook(captured);
        // The item's text contains the current tempo, so the name to choose is built from the
        // state. A wrong number in the menu makes this return null.
        e->onTempoButtonClicked();
        if (!captured.choose("Set Internal Tempo (" + juce::String(int(p->state.internalClockTempo)) + " BPM)..."))
            return nullptr;
        pumpMessages(50);  // the posted focus
        // Gives null as well when some other kind of component is modal.
        return dynamic_cast<KULAlertWindow*>(juce::Component::getCurrentlyModalComponent());
    }

    // A key as the display delivers it: to the window's focused component.
    static void type(KULAlertWindow& w, juce::KeyPress const& k) {
        // The peer passes the key on to whatever has the focus in that window. A dialog that is in
        // no desktop window has no peer, so the key then goes straight to the focused component.
        if (auto* peer = w.getPeer())
            peer->handleKeyPress(k);
        else if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
            focused->keyPressed(k);
        pumpMessages(5);
    }
    static void typeText(KULAlertWindow& w, juce::String const& text) {
        // The character is passed both as key code and as text, because a text field inserts the
        // text character.
        for (auto c : text) type(w, juce::KeyPress(int(c), {}, c));
    }
};

TEST_F(TempoDialog, TypedEntriesAreAcceptedClampedOrRejected) {
    struct Case {
        const char* what;
        const char* typed;
        bool cancel;
        // -1 stands for no change: the tempo stays at 120 and no undo step is made.
        int stored;
        bool invalid;
    };
    // The accepted range is 5 to 500. 999 is the most three digits can hold and is stored as 500,
    // and 3 is raised to 5. 0 is not raised but rejected, like an empty field. Letters are dropped
    // while typing, so 1a2b5 leaves 125, and the fourth digit of 1234 is not taken.
    const Case cases[] = {
        {"accepted", "140", false, 140, false},
        {"above 500: clamped", "999", false, 500, false},
        {"below 5: clamped", "3", false, 5, false},
        {"letters are not taken", "1a2b5", false, 125, false},
        {"at most three digits", "1234", false, 123, false},
        {"leading zeros", "007", false, 7, false},
        {"empty: rejected", "", false, -1, true},
        {"zero: rejected", "0", false, -1, true},
        {"cancelled with Escape", "200", true, -1, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous row's tempo. It comes before the undo position is read, so it cannot
        // be counted as the dialog's step.
        p->setInternalClockTempo(120);
        const auto before = undoPosition();
        auto* w = open();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getName(), "Internal Tempo");
        auto* field = w->getTextEditor("bpm");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getText(), "120");
        EXPECT_TRUE(field->hasKeyboardFocus(false)) << "the field takes the keys";
        // While the dialog is open the editor lies under the overlay and is disabled; both must be
        // reversed at the end of the row.
        EXPECT_TRUE(e->overlay.isShown());
        EXPECT_FALSE(e->isEnabled());

        // The field opens with 120 in it. Without clearing it the three digits would already be
        // used up and nothing typed would be taken.
        type(*w, juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));  // select all
        type(*w, juce::KeyPress(juce::KeyPress::backspaceKey));
        typeText(*w, c.typed);
        type(*w, juce::KeyPress(c.cancel ? juce::KeyPress::escapeKey : juce::KeyPress::returnKey));
        pumpMessages(50);

        EXPECT_EQ(int(p->state.internalClockTempo), c.stored < 0 ? 120 : c.stored);
        EXPECT_EQ(undoPosition(), before + (c.stored < 0 ? 0 : 1));
        // A rejected entry closes the tempo dialog and opens a second one in its place, so the
        // modal component is looked up again.
        auto* after = dynamic_cast<KULAlertWindow*>(juce::Component::getCurrentlyModalComponent());
        if (c.invalid) {
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(after->getName(), "Invalid Tempo");
            // Closes the message, so that the dialog count and the overlay are back to normal for
            // the checks below and for the next row.
            type(*after, juce::KeyPress(juce::KeyPress::returnKey));
            pumpMessages(50);
        } else {
            EXPECT_EQ(after, nullptr);
        }
        EXPECT_EQ(e->openDialogCount(), 0);
        EXPECT_TRUE(e->isEnabled());
        EXPECT_FALSE(e->overlay.isShown());
        if (c.stored >= 0) {
            pumpMessages(30);
            e->updateTempoText();
        }
    }
}

// --- Closing the editor with a menu or the dialog open ----------------------------------------------

TEST(ToolbarLifetime, AMenuOrTheTempoDialogOfAClosedEditorRunsNothing) {
    // Menus answered after their editor went: neither their callback nor their action acts.
    for (const char* menu : {"MODE", "POLYPHONY", "TEMPO", "MONITOR"}) {
        SCOPED_TRACE(menu);
        // The processor is declared first and outlives the editor, so its state can still be read
        // after the editor has gone.
        auto p = makeProcessor();
        auto e = makeEditor(*p);
        p->state.polyphony = 6;
        CapturedMenu captured;
        HookScope hook(captured);
        const juce::String m(menu);
        // Each choice would alter something if it got through. The two flags are off in a new
        // processor, and the 6 voices set above differ from the 8 chosen.
        const char* choice = m == "MODE"        ? "Polyphonic"
                             : m == "POLYPHONY" ? "8 voices"
                             : m == "TEMPO"     ? "Always Use Internal Tempo"
                                                : "Reverb";
        if (m == "MODE") e->onModeButtonClicked();
        if (m == "POLYPHONY") e->onPolyphonyButtonClicked();
        if (m == "TEMPO") e->onTempoButtonClicked();
        if (m == "MONITOR") e->onMonitorButtonClicked();
        ASSERT_EQ(captured.shown, 1);
        const auto position = p->undoHistory.position;
        // Destroys the editor while the captured menu still holds its callback and actions.
        e.reset();
        // The item is found and both its callback and its action do run, so they have to notice
        // for themselves that the editor is gone. An access to the dead editor would happen here.
        ASSERT_TRUE(captured.choose(choice));
        pumpMessages(20);
        // For MONITOR this is the check that counts, as the chosen point belonged to the editor
        // and not to the processor.
        EXPECT_EQ(p->undoHistory.position, position) << "nothing reached the processor";
        EXPECT_FALSE(p->state.polyphonic);
        EXPECT_EQ(int(p->state.polyphony), 6);
        EXPECT_FALSE(p->state.forceInternalClock);
    }

    // A real menu open when the editor closes is dismissed with it.
    {
        auto p = makeProcessor();
        auto e = makeEditor(*p);
        // The editor has to be inside a shown window here, since the framework opens the real menu
        // as its child.
        TestWindow window(1250, 720, nullptr);
        window.place(*e, {0, 0, 1250, 720});
        e->onPolyphonyButtonClicked();
        pumpMessages(50);
        ASSERT_NE(juce::Component::getCurrentlyModalComponent(), nullptr);
        e.reset();
        // Lets the dismissal, which arrives by message, finish before the modal components are
        // counted.
        pumpMessages(100);
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }

    // The tempo dialog open when the editor closes: it goes with the editor, its OK does nothing.
    {
        auto p = makeProcessor();
        auto e = makeEditor(*p);
        TestWindow window(1250, 720, nullptr);
        window.place(*e, {0, 0, 1250, 720});
        e->showTempoDialog();
        pumpMessages(50);
        auto* dialog = dynamic_cast<KULAlertWindow*>(juce::Component::getCurrentlyModalComponent());
        ASSERT_NE(dialog, nullptr);
        // A SafePointer turns null when its component is deleted, so it can show later that the
        // dialog did not outlive the editor.
        juce::Component::SafePointer<KULAlertWindow> watch(dialog);
        // 300 lies inside the accepted range, so an OK that still took effect would be stored as
        // it is and show up against the 120 of a new processor.
        dialog->getTextEditor("bpm")->setText("300");
        // JUCE delivers a modal result by message. The editor is destroyed before the message loop
        // runs again, so the result arrives when its receiver has gone.
        dialog->exitModalState(1);  // OK pressed, its result still on its way
        const auto position = p->undoHistory.position;
        e.reset();
        pumpMessages(100);
        EXPECT_EQ(watch, nullptr);
        EXPECT_EQ(p->undoHistory.position, position);
        EXPECT_EQ(int(p->state.internalClockTempo), 120);
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
}

// --- The plug-in's window hooks ---------------------------------------------------------------------

TEST(ToolbarSettingsHooks, InThePluginNothingOpensAndTheOverlayGoesAtOnce) {
    bool called = false;
    // Returning false means that no dialog opened; the callback must then stay silent, even after
    // messages have been delivered.
    EXPECT_FALSE(KULOpenAudioSettingsDialog([&called](int) { called = true; }));
    KULCloseWindow();
    pumpMessages(20);
    EXPECT_FALSE(called);

    // A standalone-made editor in a program without the standalone window: the first run's
    // dialog cannot open, and the window is not left under the overlay.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    // Only the construction sees the standalone wrapper type, which is what makes the editor below
    // take the standalone path.
    auto p = std::make_unique<ZornaProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    auto* s = p->appProperties.getUserSettings();
    s->setValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, true);
    // Without this entry the editor takes the start for a first run.
    s->removeValue(ZORNA_SETTING_DID_FIRST_RUN);
    auto e = makeEditor(*p);
    // The first run is marked as done although its dialog could not open, so it is not tried again
    // with the next editor.
    EXPECT_TRUE(s->getBoolValue(ZORNA_SETTING_DID_FIRST_RUN, false));
    EXPECT_FALSE(e->overlay.isShown());
    // Calls the button's handler directly. The dialog cannot open here either, so the overlay must
    // be gone and the editor enabled as soon as the call returns.
    e->settingsButton.onClick();
    EXPECT_FALSE(e->overlay.isShown());
    EXPECT_TRUE(e->isEnabled());
}

}  // namespace
