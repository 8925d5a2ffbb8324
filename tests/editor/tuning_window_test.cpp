// The editor window's tuning menus over a real processor: the TUNING menu with external tuning
// off, on and connected, the global and in-use marks, every choice as one undo step that Undo
// takes back, the reference-tone dialog and the file chooser driven by synthesized events, the
// imports' messages with slot and history untouched, and a note played through an imported
// slot.
#include <gtest/gtest.h>

#include "editor/components/kul_popup_menus.h"
#include "editor/shell/tuning_definition.h"
#include "editor/shell/tuning_import.h"
#include "editor/shell/tuning_presets.h"
#include "editor/shell/zorna_processor_editor.h"
#include "processor/zorna_settings.h"
#include "probes.h"
#include "support/fake_mts.h"
#include "support/signal_analysis.h"
#include "support/temp_dir.h"
#include "support/tuning_dump.h"
#include "test_window.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zorna_test;

namespace {

constexpr size_t kTuningByte = 6;  // the patch's tuning parameter: 1..8 plays slots 0..7, 9 the built-in table
const std::string kData = std::string(ZORNA_SOURCE_DIR) + "/tests/data/tuning/";

bool sameTable(tuning_table_t const& a, tuning_table_t const& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

tuning_preset_t const& preset(const char* name) {
    for (auto const& p : tuning_presets)
        if (std::string(p.name) == name) return p;
    ADD_FAILURE() << name;
    return tuning_presets[0];
}

std::unique_ptr<ZornaProcessor> makeProcessor() {
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<ZornaProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    auto* s = p->appProperties.getUserSettings();
    s->setValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, true);
    s->setValue(ZORNA_SETTING_FEEDBACK_SPEED, 2);  // no live feedback: the pictures hold still
    s->setValue(ZORNA_SETTING_APPEARANCE, 1);
    return p;
}

// --- Menus as data ------------------------------------------------------------------------------

// "---" a separator, "[text]" a header, "text *" ticked, "text (disabled)".
std::vector<std::string> texts(juce::PopupMenu const& menu) {
    std::vector<std::string> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        auto const& i = it.getItem();
        std::string t = i.isSeparator ? "---" : i.isSectionHeader ? "[" + i.text.toStdString() + "]" : i.text.toStdString();
        if (i.isTicked) t += " *";
        if (!i.isEnabled && !i.isSeparator && !i.isSectionHeader) t += " (disabled)";
        out.push_back(t);
    }
    return out;
}

juce::PopupMenu::Item const* findItem(juce::PopupMenu const& menu, std::string const& text) {
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text.toStdString() == text) return &it.getItem();
    ADD_FAILURE() << "no item " << text;
    return nullptr;
}

// The submenu of the slot item whose text starts with "TUN<n>".
juce::PopupMenu slotMenu(juce::PopupMenu const& menu, int n) {
    const juce::String prefix = "TUN" + juce::String(n);
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        auto const& i = it.getItem();
        if ((i.text == prefix || i.text.startsWith(prefix + " ")) && i.subMenu != nullptr) return *i.subMenu;
    }
    ADD_FAILURE() << "no slot item " << prefix;
    return {};
}

void choose(juce::PopupMenu const& menu, std::string const& text) {
    auto const* item = findItem(menu, text);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->action != nullptr) << text;
    item->action();
}

// --- Events into any window of the program (a dialog is a window of its own) --------------------

class Input {
public:
    void move(juce::Component& c, juce::Point<int> p) { send(c, p, buttons_); }
    void click(juce::Component& c, juce::Point<int> p, juce::ModifierKeys extra = {}) {
        send(c, p, extra);
        buttons_ = extra.withFlags(juce::ModifierKeys::leftButtonModifier);
        send(c, p, buttons_);
        buttons_ = {};
        send(c, p, extra);
        juce::ModifierKeys::currentModifiers = {};
        pumpMessages(30);
    }
    bool key(juce::Component& inWindow, juce::KeyPress const& k) {
        auto* peer = inWindow.getTopLevelComponent()->getPeer();
        if (peer == nullptr) return false;
        const bool used = peer->handleKeyPress(k);
        pumpMessages(5);
        return used;
    }
    void type(juce::Component& inWindow, juce::String const& text) {
        for (auto c : text) key(inWindow, juce::KeyPress(int(c), {}, c));
    }

private:
    void send(juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods) {
        auto* top = c.getTopLevelComponent();
        auto* peer = top->getPeer();
        ASSERT_NE(peer, nullptr);
        time_ += 30;
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, top->getLocalPoint(&c, p).toFloat(), mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time_);
        pumpMessages(5);
    }

    juce::int64 time_ = juce::Time::currentTimeMillis();
    juce::ModifierKeys buttons_;
};

juce::Point<int> centre(juce::Component& c) { return c.getLocalBounds().getCentre(); }

template <class T>
T* findChild(juce::Component& root, std::function<bool(T&)> const& wanted = {}) {
    for (auto* child : root.getChildren()) {
        if (auto* t = dynamic_cast<T*>(child); t != nullptr && (!wanted || wanted(*t))) return t;
        if (auto* t = findChild<T>(*child, wanted)) return t;
    }
    return nullptr;
}

// Waits up to `ms` for `done`.
bool waitFor(std::function<bool()> const& done, int ms = 1000) {
    for (int i = 0; i < ms / 20 && !done(); ++i) pumpMessages(20);
    return done();
}

// Moves the display's own pointer to the screen's far corner.
void parkDisplayPointer();

// Gives `c` the keyboard focus; the window's own focus arrives from the display.
bool focus(juce::Component& c) {
    for (int tries = 0; tries < 50 && !c.hasKeyboardFocus(true); ++tries) {
        if (auto* peer = c.getPeer()) peer->grabFocus();
        c.grabKeyboardFocus();
        pumpMessages(20);
    }
    return c.hasKeyboardFocus(true);
}

// A menu item shown on screen, found by its text among the open menus' windows.
juce::Component* shownMenuItem(juce::Component& editor, juce::String const& text) {
    std::function<juce::Component*(juce::Component&)> walk = [&](juce::Component& c) -> juce::Component* {
        for (auto* child : c.getChildren()) {
            if (child->isShowing())
                if (auto* h = child->getAccessibilityHandler(); h != nullptr && h->getTitle() == text &&
                                                                 h->getRole() == juce::AccessibilityRole::menuItem)
                    return child;
            if (auto* found = walk(*child)) return found;
        }
        return nullptr;
    };
    return walk(editor);
}

class TuningWindow : public ::testing::Test {
protected:
    void SetUp() override {
        p = makeProcessor();
        e = std::unique_ptr<ZornaProcessorEditor>(static_cast<ZornaProcessorEditor*>(ZornaCreateEditor(p.get())));
        window = std::make_unique<TestWindow>(1250, 720, nullptr);
        window->place(*e, {0, 0, 1250, 720});
        window->settle();
    }
    void TearDown() override {
        KULSetPopupMenuHook(nullptr);
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages(30);
        e.reset();
        window.reset();
        pumpMessages(50);
    }

    // The modal window open now, once the posted calls have run.
    template <class T>
    T* modal() {
        waitFor([] { return dynamic_cast<T*>(juce::Component::getCurrentlyModalComponent()) != nullptr; });
        return dynamic_cast<T*>(juce::Component::getCurrentlyModalComponent());
    }
    // The message box on show ("<title>. <message>"), dismissed; empty when none opened.
    std::string takeMessage() {
        auto* box = modal<KULAlertWindow>();
        if (box == nullptr) return {};
        const std::string shown = box->getDescription().toStdString();
        box->exitModalState(1);
        pumpMessages(30);
        return shown;
    }
    // The slot and the undo position, to show that a failure touched neither.
    struct Snapshot {
        ZornaTuning_t slot;
        uint64_t position, newest;
    };
    Snapshot snapshot(uint64_t slot) { return {*p->tuning(slot), p->undoHistory.position, p->undoHistory.newest}; }
    void expectUnchanged(Snapshot const& s, uint64_t slot) {
        EXPECT_EQ(std::memcmp(&s.slot, p->tuning(slot), sizeof s.slot), 0) << "slot " << slot << " was written";
        EXPECT_EQ(p->undoHistory.position, s.position);
        EXPECT_EQ(p->undoHistory.newest, s.newest);
    }

    // Opens the chooser from slot `n`'s menu (TUN<n>), types `folder` into its path box, picks
    // the files of the listed rows and presses the chooser's button.
    void importThroughChooser(int n, juce::String const& folder, std::vector<int> const& rows, int expectedRows) {
        // While the framework's start-up badge shows in a new program's first editor, a click
        // in the chooser can reach the badge (which opens a web page) instead of the button.
        ASSERT_TRUE(waitFor([&] { return findChild<juce::JUCESplashScreen>(*e) == nullptr; }, 8000));
        choose(slotMenu(e->tuningsSubMenu(), n), "Import SCL/KBM/both/SYX...");
        auto* box = modal<juce::FileChooserDialogBox>();
        ASSERT_NE(box, nullptr) << "the framework's own chooser";
        EXPECT_EQ(box->getName(), "Import tuning (SCL/KBM/both/SYX)");
        EXPECT_TRUE(e->overlay.isShown());
        auto* browser = findChild<juce::FileBrowserComponent>(*box);
        ASSERT_NE(browser, nullptr);
        auto* path = findChild<juce::ComboBox>(*browser, [](juce::ComboBox& c) { return c.getName() == "path"; });
        ASSERT_NE(path, nullptr);
        auto* label = findChild<juce::Label>(*path);
        ASSERT_NE(label, nullptr);
        input.click(*label, centre(*label));
        ASSERT_TRUE(waitFor([&] { return label->getCurrentTextEditor() != nullptr; }));
        auto* field = label->getCurrentTextEditor();
        ASSERT_TRUE(focus(*field));
        field->selectAll();
        input.type(*field, folder);
        input.key(*field, juce::KeyPress(juce::KeyPress::returnKey));
        ASSERT_TRUE(waitFor([&] { return browser->getRoot() == juce::File(folder); })) << browser->getRoot().getFullPathName();
        auto* list = findChild<juce::ListBox>(*browser);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(waitFor([&] { return list->getModel()->getNumRows() == expectedRows; }))
            << "rows listed: " << list->getModel()->getNumRows();
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto r = list->getRowPosition(rows[i], true);
            input.click(*list, r.getCentre(), i == 0 ? juce::ModifierKeys() : juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
        }
        auto* open = findChild<juce::TextButton>(*box, [&](juce::TextButton& b) { return b.getButtonText() == browser->getActionVerb(); });
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(open->isEnabled());
        input.click(*open, centre(*open));
        pumpMessages(100);
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    }

    std::unique_ptr<ZornaProcessor> p;
    std::unique_ptr<ZornaProcessorEditor> e;
    std::unique_ptr<TestWindow> window;
    Input input;
};

// --- The TUNING menu ------------------------------------------------------------------------------

TEST_F(TuningWindow, TheMenuFollowsExternalTuningAndMarksTheGlobalSlotAndTheSlotInUse) {
    FakeMts fake;
    ASSERT_TRUE(fake.bind());
    p->useMTSRuntime(zorna_mts_runtime::load(ZORNA_FAKE_MTS_LIBRARY));
    choose(slotMenu(e->tuningsSubMenu(), 2), "Werckmeister III");
    choose(slotMenu(e->tuningsSubMenu(), 4), "Set As Global Tuning");
    p->state.currentPatch.sections[kTuningByte] = 2;  // the patch plays slot 1
    p->publishState();

    // The button opens the menu under itself, inside the editor.
    juce::PopupMenu shown;
    juce::Component *target = nullptr, *parent = nullptr;
    KULSetPopupMenuHook([&](juce::PopupMenu const& menu, juce::PopupMenu::Options const& options, std::function<void(int)> done) {
        shown = menu;
        target = options.getTargetComponent();
        parent = options.getParentComponent();
        done(0);
    });
    e->onTuningButtonClicked();
    KULSetPopupMenuHook(nullptr);
    EXPECT_EQ(target, &e->tuningButton);
    EXPECT_EQ(parent, e.get());
    EXPECT_EQ(texts(shown), (std::vector<std::string>{"MTS-ESP Client", "---", "TUN1", "TUN2 WerckmeisterIII *", "TUN3",
                                                      "TUN4 (global)", "TUN5", "TUN6", "TUN7", "TUN8"}));
    // The global slot cannot be made global again; no item of a slot's menu is ticked.
    for (int n = 1; n <= 8; ++n) {
        const auto sub = texts(slotMenu(shown, n));
        ASSERT_GE(sub.size(), 6u);
        EXPECT_EQ(sub[0], n == 4 ? "Set As Global Tuning (disabled)" : "Set As Global Tuning") << n;
        for (auto const& t : sub) EXPECT_EQ(t.find(" *"), std::string::npos) << t;
    }
    // A patch that follows the global slot ticks it; the built-in table ticks none.
    p->state.currentPatch.sections[kTuningByte] = 0;
    p->publishState();
    EXPECT_EQ(texts(e->tuningsSubMenu())[5], "TUN4 (global) *");
    p->state.currentPatch.sections[kTuningByte] = 9;
    p->publishState();
    for (auto const& t : texts(e->tuningsSubMenu())) EXPECT_EQ(t.find(" *"), std::string::npos) << t;

    // External tuning on: only the client, then its connection.
    const uint64_t position = p->undoHistory.position;
    choose(e->tuningsSubMenu(), "MTS-ESP Client");
    EXPECT_TRUE(p->isMTSESPEnabled());
    EXPECT_EQ(e->tuningButton.getText(), "MTS-ESP");
    EXPECT_TRUE(e->mtsPollTimer.isTimerRunning());
    EXPECT_EQ(texts(e->tuningsSubMenu()), (std::vector<std::string>{"MTS-ESP Client *"}));
    fake.setMaster(true);
    e->mtsPollTimerDidTick();
    EXPECT_EQ(texts(e->tuningsSubMenu()), (std::vector<std::string>{"MTS-ESP Client *", "(connected) (disabled)"}));
    EXPECT_TRUE(e->tuningButton.isActive());
    // And off again: the slots come back.
    choose(e->tuningsSubMenu(), "MTS-ESP Client");
    EXPECT_FALSE(p->isMTSESPEnabled());
    EXPECT_EQ(texts(e->tuningsSubMenu()).size(), 10u);
    EXPECT_EQ(e->tuningButton.getText(), "None");
    EXPECT_EQ(p->undoHistory.position, position) << "switching the client is no undo step";
    fake.setMaster(false);
}

TEST_F(TuningWindow, EveryChoiceIsOneUndoStepThatUndoTakesBack) {
    // Slot 0 holds a tuning first, so that "None (12edo)" has something to replace.
    e->setTuning(0, "Pelog", preset("Pelog").definition());
    e->setTuning(5, "Centaura", preset("Centaura").definition());
    struct Case {
        int n;  // TUN<n>
        const char* item;
        const char* name;
        tuning_table_t table;
    };
    const Case cases[] = {
        {2, "Werckmeister III", "WerckmeisterIII", preset("WerckmeisterIII").definition().tuning_table()},
        {3, "19edo", "19edo", preset("19edo").definition().tuning_table()},
        {8, "Bohlen-Pierce just", "Bohln-Prc.Just", preset("Bohln-Prc.Just").definition().tuning_table()},
        {1, "None (12edo)", "", tuning_table_identity()},
        {6, "Raga Yaman", "Raga Yaman", preset("Raga Yaman").definition().tuning_table()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.item);
        const uint64_t slot = uint64_t(c.n - 1);
        p->state.currentPatch.sections[kTuningByte] = (unsigned char)c.n;  // the patch plays the slot
        p->publishState();
        const ZornaTuning_t before = *p->tuning(slot);
        const uint64_t position = p->undoHistory.position;
        choose(slotMenu(e->tuningsSubMenu(), c.n), c.item);
        EXPECT_STREQ(p->tuning(slot)->name, c.name);
        EXPECT_TRUE(sameTable(p->tuning(slot)->table, c.table));
        EXPECT_EQ(p->undoHistory.position, position + 1);
        EXPECT_TRUE(e->undoButton.isEnabled());
        EXPECT_FALSE(e->redoButton.isEnabled());
        const std::string label = "TUN" + std::to_string(c.n);
        const std::string global = slot == p->state.globalTuningIndex ? " (global)" : "";
        EXPECT_EQ(texts(e->tuningsSubMenu())[size_t(c.n) + 1], label + (c.name[0] ? " " : "") + c.name + global + " *");
        EXPECT_EQ(e->tuningButton.getText().toStdString(), c.name[0] ? c.name : label) << "the toolbar follows at once";

        window->click(e->undoButton, centre(e->undoButton));
        pumpMessages(50);
        EXPECT_EQ(std::memcmp(p->tuning(slot), &before, sizeof before), 0) << "Undo restores table and name";
        EXPECT_EQ(p->undoHistory.position, position);
        EXPECT_TRUE(e->redoButton.isEnabled());
        // Redo brings the choice back; the next case starts from there.
        window->click(e->redoButton, centre(e->redoButton));
        pumpMessages(50);
        EXPECT_STREQ(p->tuning(slot)->name, c.name);
    }

    // Making a slot global is a step of its own too.
    const uint64_t position = p->undoHistory.position;
    choose(slotMenu(e->tuningsSubMenu(), 6), "Set As Global Tuning");
    EXPECT_EQ(p->state.globalTuningIndex, 5u);
    EXPECT_EQ(p->undoHistory.position, position + 1);
    EXPECT_EQ(texts(e->tuningsSubMenu())[7], "TUN6 Raga Yaman (global) *");
    window->click(e->undoButton, centre(e->undoButton));
    pumpMessages(50);
    EXPECT_EQ(p->state.globalTuningIndex, 0u);
}

// --- The reference-tone dialog -------------------------------------------------------------------------

TEST_F(TuningWindow, TheReferenceToneDialogTakesWhatIsTyped) {
    struct Case {
        const char* typed;  // after the field was emptied; nullptr: Escape
        const char* stored; // the slot's name afterwards, nullptr when refused
    };
    const Case cases[] = {
        {"432", "A4=432Hz"},
        {"12a3", "A4=123Hz"},      // letters are not taken
        {"", nullptr},             // empty
        {"0", nullptr},
        {"16000", nullptr},
        {"159990", "A4=15999Hz"},  // five digits at most
        {"1", "A4=1Hz"},
        {nullptr, nullptr},        // Cancel by Escape
    };
    bool pictured = false;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.typed != nullptr ? c.typed : "Escape");
        const Snapshot before = snapshot(2);
        choose(slotMenu(e->tuningsSubMenu(), 3), "12edo with reference tone (A4)...");
        auto* dialog = modal<KULAlertWindow>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getName(), "12edo with reference tone");
        EXPECT_TRUE(e->overlay.isShown());
        auto* field = dialog->getTextEditor("hz");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getText(), "440");
        EXPECT_TRUE(waitFor([&] { return field->hasKeyboardFocus(false); })) << "the field takes the focus by itself";
        ASSERT_TRUE(focus(*field));
        if (!pictured) {
            field->setCaretVisible(false);  // the caret blinks
            pumpMessages(50);
            // On the window's background: the dialog's corners are see-through.
            juce::Image picture(juce::Image::RGB, dialog->getWidth(), dialog->getHeight(), true);
            {
                juce::Graphics g(picture);
                g.fillAll(e->findColour(panelBackgroundColourId));
                g.drawImageAt(dialog->createComponentSnapshot(dialog->getLocalBounds(), true, 1.0f), 0, 0);
            }
            EXPECT_EQ(compareWithReference(picture, "tuning_reference_tone_dialog"), "");
            field->setCaretVisible(true);
            pictured = true;
        }
        if (c.typed == nullptr) {
            input.key(*field, juce::KeyPress(juce::KeyPress::escapeKey));
        } else {
            field->selectAll();
            input.key(*field, juce::KeyPress(juce::KeyPress::deleteKey));
            input.type(*field, c.typed);
            input.key(*field, juce::KeyPress(juce::KeyPress::returnKey));
        }
        pumpMessages(50);
        if (c.stored != nullptr) {
            EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
            EXPECT_STREQ(p->tuning(2)->name, c.stored);
            EXPECT_EQ(p->undoHistory.position, before.position + 1);
            const std::string digits = std::string(c.stored).substr(3, std::strlen(c.stored) - 5);
            tuning_definition_t d = tuning_definition_make(TUNING_KIND_REFERENCE);
            d.reference.frequency_mhz = uint32_t(std::stoi(digits)) * 1000u;
            EXPECT_TRUE(sameTable(p->tuning(2)->table, d.tuning_table()));
        } else {
            if (c.typed != nullptr)
                EXPECT_EQ(takeMessage().rfind("Invalid Frequency. ", 0), 0u);
            EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
            expectUnchanged(before, 2);
        }
        EXPECT_FALSE(e->overlay.isShown());
        EXPECT_TRUE(e->isEnabled());
    }
    // 440 gives the identity table.
    ASSERT_NO_FATAL_FAILURE(choose(slotMenu(e->tuningsSubMenu(), 3), "12edo with reference tone (A4)..."));
    auto* dialog = modal<KULAlertWindow>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(focus(*dialog->getTextEditor("hz")));
    input.key(*dialog, juce::KeyPress(juce::KeyPress::returnKey));
    pumpMessages(50);
    EXPECT_STREQ(p->tuning(2)->name, "A4=440Hz");
    EXPECT_TRUE(sameTable(p->tuning(2)->table, tuning_table_identity()));
}

TEST_F(TuningWindow, ClosingTheEditorWithATuningDialogOpenStoresNothing) {
    for (const char* item : {"12edo with reference tone (A4)...", "Import SCL/KBM/both/SYX..."}) {
        SCOPED_TRACE(item);
        if (e == nullptr) {
            e = std::unique_ptr<ZornaProcessorEditor>(static_cast<ZornaProcessorEditor*>(ZornaCreateEditor(p.get())));
            window->place(*e, {0, 0, 1250, 720});
        }
        const Snapshot before = snapshot(4);
        choose(slotMenu(e->tuningsSubMenu(), 5), item);
        ASSERT_NE(modal<juce::Component>(), nullptr);
        e.reset();
        pumpMessages(100);
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "the dialog went with it";
        expectUnchanged(before, 4);
    }
}

// --- Imports -------------------------------------------------------------------------------------------

TEST_F(TuningWindow, ADumpPickedInTheChooserLandsInTheMenusSlot) {
    TempDir dir;
    // Other messages before the dump, a clock byte inside it.
    std::string dump = zorna_test::dump("Dump Name");
    const tuning_table_t expected = tuning_table_from_mts_dump_data(reinterpret_cast<const unsigned char*>(dump.data()) + 22);
    std::string bytes = std::string("\x90\x3C\x40\xF0\x43\x10\xF7", 7) + dump;
    bytes.insert(7 + 100, 1, '\xF8');
    dir.write("dump.syx", bytes);
    const juce::String folder = juce::File(dir.file("x")).getParentDirectory().getFullPathName();
    const uint64_t position = p->undoHistory.position;
    const ZornaTuning_t before = *p->tuning(2);

    importThroughChooser(3, folder, {0}, 1);
    EXPECT_STREQ(p->tuning(2)->name, "Dump Name");
    EXPECT_TRUE(sameTable(p->tuning(2)->table, expected));
    EXPECT_EQ(p->undoHistory.position, position + 1);
    for (uint64_t s : {0u, 1u, 3u}) EXPECT_STREQ(p->tuning(s)->name, "") << "only the menu's slot";
    EXPECT_FALSE(e->overlay.isShown());
    EXPECT_TRUE(e->isEnabled());

    window->click(e->undoButton, centre(e->undoButton));
    pumpMessages(50);
    EXPECT_EQ(std::memcmp(p->tuning(2), &before, sizeof before), 0);
}

TEST_F(TuningWindow, AScaleAndAMappingPickedTogetherAreNamedAfterTheScale) {
    TempDir dir;
    const std::string scl = dir.write("a.scl", "! a\nfive\n 2\n 600.0\n 2/1\n");
    const std::string kbm = dir.write("a.kbm", "0\n0\n127\n60\n69\n432.0\n0\n");
    dir.write("notes.txt", "not listed");
    const juce::String folder = juce::File(scl).getParentDirectory().getFullPathName();
    importThroughChooser(5, folder, {0, 1}, 2);
    const tuning_import_result_t r = tuning_import_scala_files(scl, kbm);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_STREQ(p->tuning(4)->name, "a");
    EXPECT_TRUE(sameTable(p->tuning(4)->table, r.table));

    // A mapping alone in capitals is listed and names the slot.
    TempDir other;
    const std::string upper = other.write("B.KBM", "0\n0\n127\n60\n69\n432.0\n0\n");
    importThroughChooser(6, juce::File(upper).getParentDirectory().getFullPathName(), {0}, 1);
    EXPECT_STREQ(p->tuning(5)->name, "B");
    EXPECT_TRUE(sameTable(p->tuning(5)->table, tuning_import_scala_files("", upper).table));
}

TEST_F(TuningWindow, AFailedImportShowsItsMessageAndTouchesNothing) {
    TempDir dir;
    const std::string good = dir.write("good.scl", "! good\n\n 1\n 2/1\n");
    const std::string empty = dir.write("empty.scl", "");
    const std::string garbage = dir.write("garbage.scl", "! bad\nname\n 3\n 100.0\n p/q\n");
    const std::string patchDump = dir.write("patch.syx", zorna_test::dump("Not a tuning", 0x02));
    const std::string text = dir.write("c.txt", "text");
    const std::string fifo = dir.file("pipe.syx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    e->setTuning(3, "Kept", preset("Pelog").definition());
    struct Case {
        std::vector<std::string> files;
        std::string message;  // the start of the box's text
    };
    const std::vector<Case> cases = {
        {{good, patchDump}, TUNING_MSG_SYX_WITH_OTHERS},
        {{patchDump, good}, TUNING_MSG_SCL_WITH_SYX},
        {{good, good}, TUNING_MSG_TWO_SCL},
        {{text}, TUNING_MSG_NO_FILES},
        {{empty}, TUNING_MSG_NO_SCALA},
        {{garbage}, std::string(TUNING_MSG_BAD_SCL) + "\n"},
        {{patchDump}, TUNING_MSG_NOT_TUNING},
        {{fifo}, TUNING_MSG_UNREADABLE},
        {{dir.file("missing.syx")}, TUNING_MSG_UNREADABLE},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        const Snapshot before = snapshot(3);
        juce::StringArray paths;
        for (auto const& f : c.files) paths.add(f);
        EXPECT_FALSE(e->importTuningFiles(3, paths));
        expectUnchanged(before, 3);
        const std::string shown = takeMessage();
        EXPECT_EQ(shown.rfind(std::string(TUNING_IMPORT_FAILED_TITLE) + ". " + c.message, 0), 0u) << shown;
        EXPECT_FALSE(e->overlay.isShown());
    }
    EXPECT_STREQ(p->tuning(3)->name, "Kept");
    ::unlink(fifo.c_str());
}

// --- Outside in: a note through an imported slot ---------------------------------------------------------

double playedPitch(ZornaProcessor& p, int note) {
    p.prepareToPlay(48000.0, 480);
    juce::AudioBuffer<float> buffer(2, 480);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), 0);
    std::vector<float> left;
    for (int k = 0; k < 150; ++k) {
        buffer.clear();
        p.processBlock(buffer, midi);
        midi.clear();
        left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 480);
    }
    midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
    for (int k = 0; k < 50; ++k) {
        buffer.clear();
        p.processBlock(buffer, midi);
        midi.clear();
    }
    const size_t from = 48000 * 6 / 10, n = 48000 / 2;
    EXPECT_GT(rms(left.data() + from, n), 0.01);
    return fundamental(left.data() + from, n, 48000.0);
}

TEST_F(TuningWindow, ANoteThroughASlotFilledFromTheNineteenToneFileSoundsAtItsFrequency) {
    p->state.currentPatch.sections[kTuningByte] = 4;  // the patch plays slot 3
    p->publishState();
    ASSERT_TRUE(e->importTuningFiles(3, {juce::String(kData + "19tet.scl")}));
    EXPECT_EQ(e->tuningButton.getText(), "19tet");
    // Degree 0 on middle C: note 70 is ten 19ths of an octave above it.
    EXPECT_NEAR(playedPitch(*p, 70), 261.62556530059874 * std::pow(2.0, 10.0 / 19.0), 0.5);

    // The saved state holds the slot's name and table.
    juce::MemoryBlock saved;
    p->getStateInformation(saved);
    auto restored = makeProcessor();
    restored->setStateInformation(saved.getData(), int(saved.getSize()));
    EXPECT_STREQ(restored->tuning(3)->name, "19tet");
    EXPECT_TRUE(sameTable(restored->tuning(3)->table, p->tuning(3)->table));

    // Undo in the window: the slot as it was, and the note with it.
    window->click(e->undoButton, centre(e->undoButton));
    pumpMessages(50);
    EXPECT_STREQ(p->tuning(3)->name, "");
    EXPECT_TRUE(sameTable(p->tuning(3)->table, tuning_table_identity()));
    EXPECT_NEAR(playedPitch(*p, 70), 440.0 * std::pow(2.0, 1.0 / 12.0), 0.5);
}

// --- TUNING > TUN2 > a preset, with the real menus under synthesized events ------------------------------

TEST_F(TuningWindow, APresetIsChosenFromTheOpenMenus) {
    // The menus follow the display's pointer: it waits outside the window. The framework's
    // start-up badge has gone before the picture.
    parkDisplayPointer();
    ASSERT_TRUE(waitFor([&] { return findChild<juce::JUCESplashScreen>(*e) == nullptr; }, 8000));
    window->click(e->tuningButton, centre(e->tuningButton));
    juce::Component* tun2 = nullptr;
    ASSERT_TRUE(waitFor([&] { return (tun2 = shownMenuItem(*e, "TUN2")) != nullptr; })) << "the TUNING menu opened";
    // The framework follows the real pointer to open submenus and to press items, which an
    // injected event cannot move: the keys walk the menus as a person's keys do.
    for (int i = 0; i < 3; ++i) window->key(juce::KeyPress(juce::KeyPress::downKey));  // the client, TUN1, TUN2
    window->key(juce::KeyPress(juce::KeyPress::rightKey));
    juce::Component* item = nullptr;
    ASSERT_TRUE(waitFor([&] { return (item = shownMenuItem(*e, "Kirnberger III")) != nullptr; })) << "TUN2's menu opened";
    // From "Set As Global Tuning" past the headers to the fifteenth item.
    for (int i = 0; i < 14; ++i) window->key(juce::KeyPress(juce::KeyPress::downKey));
    window->settle();
    EXPECT_EQ(compareWithReference(window->snapshot(*e), "tuning_menu_tun2"), "");
    window->key(juce::KeyPress(juce::KeyPress::returnKey));
    pumpMessages(100);
    EXPECT_STREQ(p->tuning(1)->name, "Kirnberger III");
    EXPECT_TRUE(sameTable(p->tuning(1)->table, preset("Kirnberger III").definition().tuning_table()));
    EXPECT_EQ(p->undoHistory.position, 1u);
    EXPECT_EQ(shownMenuItem(*e, "TUN2"), nullptr) << "the menus closed";
}

}  // namespace

// Last, so that the display's macros meet none of the framework's names.
#include <X11/Xlib.h>

namespace {

void parkDisplayPointer() {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const int screen = DefaultScreen(d);
    XWarpPointer(d, 0, RootWindow(d, screen), 0, 0, 0, 0, DisplayWidth(d, screen) - 1, DisplayHeight(d, screen) - 1);
    XSync(d, False);
    XCloseDisplay(d);
}

}  // namespace
