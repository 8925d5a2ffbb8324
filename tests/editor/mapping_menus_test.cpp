// The MIDI mapping menus of the editor window: the MIDI Mappings toolbar menu, the controller and
// bend-range choices, the value-source popup of the status bar's meters (with "Add mapping to..."
// and "Go to..."), their undo steps, what the engine then hears, and menus answered after the
// editor has gone.
#include <gtest/gtest.h>

#include "editor/components/kul_popup_menus.h"
#include "editor/shell/zorna_processor_editor.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "patch/patch_transaction.h"
#include "processor/zorna_settings.h"
#include "probes.h"
#include "test_window.h"

#include <X11/Xlib.h>

#include <cstring>
#include <optional>

using namespace zorna_test;

namespace {

// One menu item as a person reads it.
struct Entry {
    juce::String text;
    bool header = false, ticked = false, enabled = true, submenu = false;
    bool operator==(Entry const&) const = default;
};
std::ostream& operator<<(std::ostream& os, Entry const& e) {
    return os << (e.header ? "[" : "") << e.text << (e.header ? "]" : "") << (e.ticked ? " (ticked)" : "")
              << (e.enabled ? "" : " (disabled)") << (e.submenu ? " >" : "");
}
Entry item(char const* text, bool ticked = false, bool enabled = true) { return {text, false, ticked, enabled, false}; }
Entry header(char const* text) { return {text, true, false, true, false}; }
Entry sub(char const* text) { return {text, false, false, true, true}; }

std::vector<Entry> entries(juce::PopupMenu const& menu) {
    std::vector<Entry> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        auto const& i = it.getItem();
        if (i.isSeparator) continue;
        out.push_back({i.text, i.isSectionHeader, i.isTicked, i.isEnabled, i.subMenu != nullptr});
    }
    return out;
}

// The item `text` after the section header `section` (the whole menu when empty).
juce::PopupMenu::Item const* find(juce::PopupMenu const& menu, juce::String const& text, juce::String const& section = {}) {
    bool inSection = section.isEmpty();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        auto const& i = it.getItem();
        if (i.isSectionHeader && section.isNotEmpty()) inSection = i.text == section;
        else if (inSection && i.text == text) return &i;
    }
    return nullptr;
}

// What a menu shown through KULShowPopupMenu was, and the way to answer it.
struct Shown {
    juce::PopupMenu menu;
    juce::Component* parent = nullptr;
    juce::Component* target = nullptr;
    int maxColumns = 0;
    std::function<void(int)> done;
};

class MappingMenus : public ::testing::Test {
protected:
    void SetUp() override {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
        p = std::make_unique<ZornaProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        auto* s = p->appProperties.getUserSettings();
        s->setValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, true);
        s->setValue(ZORNA_SETTING_FEEDBACK_SPEED, 2);
        // The pictures are taken in the automatic appearance at scale 1, whatever tests before
        // left in the settings file.
        s->setValue(ZORNA_SETTING_APPEARANCE, 0);
        s->setValue(ZORNA_SETTING_SCALE_FACTOR, 100);
        // The default patch without its mappings: every test maps what it needs.
        patch_t patch = patch_default();
        std::memset(patch.sections + PATCH_MAPPINGS_OFFSET, 0, PATCH_MAPPINGS_SLOTS * PATCH_MAPPINGS_STRIDE);
        p->resetCurrentPatch(patch);
        p->state.mapping = synth_mapping_default();
        p->publishState();
        e.reset(static_cast<ZornaProcessorEditor*>(ZornaCreateEditor(p.get())));
        KULSetPopupMenuHook([this](juce::PopupMenu const& menu, juce::PopupMenu::Options const& options,
                                   std::function<void(int)> done) {
            shown = Shown{menu, options.getParentComponent(), options.getTargetComponent(), options.getMaximumNumColumns(),
                          std::move(done)};
        });
    }
    void TearDown() override { KULSetPopupMenuHook(nullptr); }

    Shown& mappingsMenu() {
        shown.reset();
        e->onMappingsButtonClicked();
        EXPECT_TRUE(shown.has_value());
        return *shown;
    }
    Shown& valueSourcePopup(metapatch_type_value_source_t source) {
        shown.reset();
        e->onRightClickFromObjectRepresentingValueSource(source);
        EXPECT_TRUE(shown.has_value());
        return *shown;
    }
    unsigned char* mappingSlot(unsigned slot) {
        return p->state.currentPatch.sections + PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * slot;
    }
    // Gives a slot a mapping from `source` to the first destination a mapping can have.
    void occupy(unsigned slot, unsigned char source) {
        unsigned char* m = mappingSlot(slot);
        m[0] = source;
        m[1] = firstDestinationModule();
        m[2] = 0;
        m[3] = 100;
    }
    unsigned char firstDestinationModule() {
        auto destinations = KULPopupMenuForDestinationParam(255, 255, p->state.currentPatch, 0x10000);
        for (juce::PopupMenu::MenuItemIterator it(destinations, true); it.next();)
            if (it.getItem().itemID > 0) return (unsigned char)((it.getItem().itemID >> 8) & 0xFF);
        ADD_FAILURE() << "no destination";
        return 0;
    }

    std::unique_ptr<ZornaProcessor> p;
    std::unique_ptr<ZornaProcessorEditor> e;
    std::optional<Shown> shown;
};

// The framework's start-up badge covers the right end of the status bar, the meters with it,
// for its first four seconds; a click there would land on the badge.
void waitForTheBadgeToGo(juce::Component& editor) {
    auto badgeShown = [&editor] {
        for (auto* child : editor.getChildren())
            if (dynamic_cast<juce::JUCESplashScreen*>(child) != nullptr && child->isVisible()) return true;
        return false;
    };
    for (int i = 0; i < 80 && badgeShown(); ++i) pumpMessages(100);
    EXPECT_FALSE(badgeShown());
}

// --- The MIDI Mappings menu and the items of a value source ---------------------------------------

TEST_F(MappingMenus, TheMIDIMappingsMenuShowsTheMappingUnderItsButton) {
    {
        SCOPED_TRACE("the default mapping");
        auto& m = mappingsMenu();
        EXPECT_EQ(m.parent, e.get()) << "inside the window";
        EXPECT_EQ(m.target, &e->mappingsButton);
        EXPECT_EQ(m.maxColumns, 1) << "a tall menu scrolls inside the window";
        const std::vector<Entry> expected = {
            sub("MPE Pressure (Expression)"), sub("MPE Slide (Control B)"),
            header("Pitch-bend"), sub("Global range (2st)"), sub("MPE range (48st)"),
            header("Expression/VelEnv"), sub("1. CC 2"), sub("2. CC 11"), sub("3. None"),
            item("MPE Pressure", true, false),
            header("Control A"), sub("1. CC 1"), sub("2. None"),
            header("Control B"), sub("1. CC 75"), sub("2. CC 74"), item("MPE Slide", true, false),
            header("Control C"), sub("1. CC 76"), sub("2. Aftertouch"),
            header("Control D"), sub("1. CC 12"), sub("2. CC 84"),
        };
        EXPECT_EQ(entries(m.menu), expected);
        auto const* pressure = find(m.menu, "MPE Pressure (Expression)");
        ASSERT_NE(pressure, nullptr);
        EXPECT_EQ(entries(*pressure->subMenu),
                  (std::vector<Entry>{item("None"), item("Expression", true), item("Control A"), item("Control B"),
                                      item("Control C"), item("Control D")}));
        auto const* slide = find(m.menu, "MPE Slide (Control B)");
        ASSERT_NE(slide, nullptr);
        EXPECT_TRUE(entries(*slide->subMenu)[3].ticked) << "Control B";
    }
    {
        SCOPED_TRACE("a changed mapping");
        auto& map = p->state.mapping;
        map.mpePressure = 0;
        map.mpeSlide = 5;
        map.exprCC[0] = 0;
        map.exprCC[2] = 250;  // any byte above 128 reads as none
        map.ctrlCC[0][1] = SYNTH_MAPPING_CC_PRESSURE;
        map.ctrlCC[2][1] = 119;
        map.ctrlCC[3][0] = 124;  // a controller the menu does not list is still named
        map.bendRange = 12;
        map.mpeBendRange = 0;
        auto& m = mappingsMenu();
        const std::vector<Entry> expected = {
            sub("MPE Pressure (None)"), sub("MPE Slide (Control D)"),
            header("Pitch-bend"), sub("Global range (12st)"), sub("MPE range (0st)"),
            header("Expression/VelEnv"), sub("1. CC 0"), sub("2. CC 11"), sub("3. None"),
            header("Control A"), sub("1. CC 1"), sub("2. Aftertouch"),
            header("Control B"), sub("1. CC 75"), sub("2. CC 74"),
            header("Control C"), sub("1. CC 76"), sub("2. CC 119"),
            header("Control D"), sub("1. CC 124"), sub("2. CC 84"), item("MPE Slide", true, false),
        };
        EXPECT_EQ(entries(m.menu), expected);
        // A target the state should never hold is shown as none, and none is ticked.
        map.mpePressure = 9;
        auto& again = mappingsMenu();
        auto const* pressure = find(again.menu, "MPE Pressure (None)");
        ASSERT_NE(pressure, nullptr);
        for (auto const& e2 : entries(*pressure->subMenu)) EXPECT_FALSE(e2.ticked) << e2;
    }
}

TEST_F(MappingMenus, TheControllerAndBendRangeChoicesTickTheCurrentValue) {
    struct Case {
        unsigned char value;
        const char* ticked;  // null: nothing ticked
    };
    const Case controllers[] = {{0, "CC 0"}, {74, "CC 74"}, {119, "CC 119"}, {120, nullptr}, {127, nullptr},
                                {128, "Aftertouch"}, {129, "None"}, {255, "None"}};
    for (auto const& c : controllers) {
        SCOPED_TRACE(int(c.value));
        p->state.mapping.ctrlCC[1][0] = c.value;
        const auto items = entries(e->mappingSubmenuForCC(p->state.mapping.ctrlCC[1][0]));
        ASSERT_EQ(items.size(), 122u);
        EXPECT_EQ(items[0].text, "None");
        EXPECT_EQ(items[1].text, "Aftertouch");
        for (int i = 0; i < 120; ++i) EXPECT_EQ(items[size_t(i) + 2].text, "CC " + juce::String(i));
        int tickedCount = 0;
        for (auto const& it : items) {
            EXPECT_TRUE(it.enabled);
            EXPECT_FALSE(it.submenu);
            if (it.ticked) {
                ++tickedCount;
                EXPECT_EQ(it.text, c.ticked);
            }
        }
        EXPECT_EQ(tickedCount, c.ticked != nullptr ? 1 : 0);
    }
    const Case ranges[] = {{0, "0 st"}, {2, "2 st"}, {96, "96 st"}, {97, nullptr}, {255, nullptr}};
    for (auto const& c : ranges) {
        SCOPED_TRACE(int(c.value));
        p->state.mapping.bendRange = c.value;
        const auto items = entries(e->mappingSubmenuForBendRange(p->state.mapping.bendRange));
        ASSERT_EQ(items.size(), 97u);
        for (int i = 0; i <= 96; ++i) {
            EXPECT_EQ(items[size_t(i)].text, juce::String(i) + " st");
            EXPECT_EQ(items[size_t(i)].ticked, c.ticked != nullptr && items[size_t(i)].text == c.ticked);
        }
    }
}

// Every choice of the MIDI Mappings menu writes its one field as one undo step, and Undo takes
// the whole mapping back.
TEST_F(MappingMenus, EachChoiceIsOneUndoStepOfItsOwnField) {
    struct Case {
        const char* section;  // header above the item, or empty
        const char* item;
        const char* choice;
        std::function<bool(synth_mapping_t const&)> written;
    };
    const Case cases[] = {
        {"", "MPE Pressure (Expression)", "Control D", [](auto const& m) { return m.mpePressure == 5; }},
        {"", "MPE Slide (Control B)", "None", [](auto const& m) { return m.mpeSlide == 0; }},
        {"Pitch-bend", "Global range (2st)", "12 st", [](auto const& m) { return m.bendRange == 12; }},
        {"Pitch-bend", "MPE range (48st)", "96 st", [](auto const& m) { return m.mpeBendRange == 96; }},
        {"Expression/VelEnv", "3. None", "Aftertouch", [](auto const& m) { return m.exprCC[2] == 128; }},
        {"Control A", "1. CC 1", "CC 20", [](auto const& m) { return m.ctrlCC[0][0] == 20; }},
        {"Control C", "2. Aftertouch", "None", [](auto const& m) { return m.ctrlCC[2][1] == 129; }},
        {"Control D", "2. CC 84", "CC 0", [](auto const& m) { return m.ctrlCC[3][1] == 0; }},
    };
    const synth_mapping_t defaults = synth_mapping_default();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.choice);
        const uint64_t before = p->undoHistory.position;
        auto& m = mappingsMenu();
        auto const* opener = find(m.menu, c.item, c.section);
        ASSERT_NE(opener, nullptr);
        ASSERT_NE(opener->subMenu, nullptr);
        auto const* choice = find(*opener->subMenu, c.choice);
        ASSERT_NE(choice, nullptr);
        ASSERT_TRUE(choice->action);
        choice->action();
        m.done(choice->itemID);  // the menu's own result changes nothing more
        EXPECT_EQ(p->undoHistory.position, before + 1);
        EXPECT_TRUE(e->undoButton.isEnabled()) << "the history is refreshed";
        EXPECT_TRUE(c.written(p->state.mapping));
        p->undo();
        EXPECT_EQ(std::memcmp(&p->state.mapping, &defaults, sizeof defaults), 0) << "Undo restores the mapping";
    }
}

// What the menus write is what the engine hears from its next block on.
TEST_F(MappingMenus, TheEngineHearsAChosenControllerAtItsNextBlock) {
    p->setPlayConfigDetails(0, 2, 48000.0, 48);
    p->prepareToPlay(48000.0, 48);
    juce::AudioBuffer<float> buffer(2, 48);
    auto play = [&](int controller) {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, controller, 127), 0);
        for (int k = 0; k < 4; ++k) {
            buffer.clear();
            p->processBlock(buffer, midi);
            midi.clear();
        }
        p->serviceAudioThread();
        return p->liveSnapshot.value_sources[2];
    };
    EXPECT_LT(play(20), 0.5f) << "controller 20 sets nothing by default";
    auto& m = mappingsMenu();
    auto const* opener = find(m.menu, "2. None", "Control A");
    ASSERT_NE(opener, nullptr);
    auto const* choice = find(*opener->subMenu, "CC 20");
    ASSERT_NE(choice, nullptr);
    choice->action();
    EXPECT_GT(play(20), 0.9f) << "control A follows controller 20";
    p->releaseResources();
}

// --- The value-source popup ------------------------------------------------------------------------

TEST_F(MappingMenus, TheValueSourcePopupOffersWhatTheSourceAndThePatchAllow) {
    struct Case {
        const char* what;
        metapatch_type_value_source_t source;
        int occupied;         // slots 0..n-1 mapped from control B
        bool add, goTo;
        std::vector<Entry> midi;  // the MIDI mapping part
    };
    const Case cases[] = {
        {"control A, nothing mapped", 2, 0, true, false,
         {header("MIDI Mapping for Control A"), sub("1. CC 1"), sub("2. None")}},
        {"control B, mapped in two slots", 3, 2, true, true,
         {header("MIDI Mapping for Control B"), sub("1. CC 75"), sub("2. CC 74"), item("MPE Slide", true, false)}},
        {"control B, every slot mapped", 3, 32, false, true,
         {header("MIDI Mapping for Control B"), sub("1. CC 75"), sub("2. CC 74"), item("MPE Slide", true, false)}},
        {"expression", 1, 0, true, false,
         {header("MIDI Mapping for Expression/VelEnv"), sub("1. CC 2"), sub("2. CC 11"), sub("3. None"),
          item("MPE Pressure", true, false)}},
        {"pitch-bend", 7, 0, true, false,
         {header("MIDI Mapping for Pitch-bend"), sub("Global range (2st)"), sub("MPE range (48st)")}},
        {"a source without MIDI mapping (the pitch)", 6, 0, true, false, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        for (unsigned s = 0; s < PATCH_MAPPINGS_SLOTS; ++s) std::memset(mappingSlot(s), 0, PATCH_MAPPINGS_STRIDE);
        for (int s = 0; s < c.occupied; ++s) occupy(unsigned(s), 3);
        auto& m = valueSourcePopup(c.source);
        EXPECT_EQ(m.parent, e.get());
        std::vector<Entry> expected;
        if (c.add) expected.push_back(sub("Add mapping to..."));
        if (c.goTo) expected.push_back(sub("Go to..."));
        expected.insert(expected.end(), c.midi.begin(), c.midi.end());
        EXPECT_EQ(entries(m.menu), expected);
        if (c.goTo) {
            auto const* goTo = find(m.menu, "Go to...");
            ASSERT_NE(goTo, nullptr);
            EXPECT_EQ(int(entries(*goTo->subMenu).size()), c.occupied);
        }
        if (c.add) {
            // The same destinations as a mapping's own destination menu.
            auto const* add = find(m.menu, "Add mapping to...");
            ASSERT_NE(add, nullptr);
            const auto destinations = KULPopupMenuForDestinationParam(255, 255, p->state.currentPatch, 0x10000);
            EXPECT_EQ(entries(*add->subMenu), entries(destinations));
        }
    }
}

TEST_F(MappingMenus, AMeterRightClickedOpensItsSourcesPopup) {
    TestWindow window(1250, 720, nullptr);
    window.place(*e, {0, 0, 1250, 720});
    window.settle();
    waitForTheBadgeToGo(*e);
    const char* const headers[6] = {"Pitch-bend", "Expression/VelEnv", "Control A", "Control B", "Control C",
                                    "Control D"};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(headers[i]);
        auto& meter = *e->meters[i];
        shown.reset();
        window.click(meter, {meter.getWidth() / 2, meter.getHeight() / 2});
        EXPECT_FALSE(shown.has_value()) << "a left click opens nothing";
        window.click(meter, {meter.getWidth() / 2, meter.getHeight() / 2}, juce::ModifierKeys::rightButtonModifier);
        ASSERT_TRUE(shown.has_value());
        EXPECT_NE(find(shown->menu, "MIDI Mapping for " + juce::String(headers[i])), nullptr);
        shown->done(0);
    }
}

// A mapping added from the popup: the source, the destination chosen, amount 127 and the other
// values at the mapping's defaults, in the first free slot, as one undo step.
TEST_F(MappingMenus, AddingAMappingFillsTheFreeSlotAsOneUndoStep) {
    occupy(0, 2);
    occupy(1, 2);
    p->publishState();
    auto& m = valueSourcePopup(4);
    auto const* add = find(m.menu, "Add mapping to...");
    ASSERT_NE(add, nullptr);
    // The last destination listed (deep in the last module's submenu).
    int id = 0;
    for (juce::PopupMenu::MenuItemIterator it(*add->subMenu, true); it.next();)
        if (it.getItem().itemID > 0) id = it.getItem().itemID;
    ASSERT_NE(id & 0x10000, 0);
    unsigned char before[PATCH_MAPPINGS_STRIDE];
    std::memcpy(before, mappingSlot(2), sizeof before);
    const uint64_t position = p->undoHistory.position;
    m.done(id);
    const unsigned char expected[PATCH_MAPPINGS_STRIDE] = {
        4, (unsigned char)((id >> 8) & 0xFF), (unsigned char)(id & 0xFF), 127, 0, 127, 64, 0, 127, 0, 64};
    EXPECT_EQ(std::memcmp(mappingSlot(2), expected, sizeof expected), 0);
    EXPECT_EQ(p->undoHistory.position, position + 1) << "one undo step";
    EXPECT_TRUE(e->undoButton.isEnabled());
    EXPECT_FALSE(e->transactionCoalescence) << "coalescence ends with the mapping";
    // The new mapping goes down the edit road: the mapping module is delivered.
    e->transactionTimerDidTick();
    EXPECT_NE(e->lastDelivered.modules[patch_module_index(PATCH_SECTION_MAPPINGS, 2)], 0x20);
    p->undo();
    EXPECT_EQ(std::memcmp(mappingSlot(2), before, sizeof before), 0) << "one Undo takes it all away";
    EXPECT_EQ(mappingSlot(1)[0], 2) << "the mappings before it stay";

    // A parameter index out of range, and a dismissed menu, change nothing.
    auto& again = valueSourcePopup(4);
    const uint64_t now = p->undoHistory.position;
    again.done(0x10000 | (id & 0xFF00) | 200);
    again.done(0);
    again.done(-1);
    EXPECT_EQ(mappingSlot(2)[0], 0);
    EXPECT_EQ(p->undoHistory.position, now);
}

// The slot found when the popup opened may be taken before the choice arrives: the mapping goes
// to the first slot free then, and with none free nothing is overwritten.
TEST_F(MappingMenus, AStaleFreeSlotIsNeverOverwritten) {
    auto& m = valueSourcePopup(5);
    auto const* add = find(m.menu, "Add mapping to...");
    ASSERT_NE(add, nullptr);
    int id = 0;
    for (juce::PopupMenu::MenuItemIterator it(*add->subMenu, true); it.next() && id == 0;)
        if (it.getItem().itemID > 0) id = it.getItem().itemID;
    ASSERT_GT(id, 0);
    auto done = m.done;
    // Slot 0 (the free one when the menu opened) is taken meanwhile, and slot 1 too.
    occupy(0, 3);
    occupy(1, 3);
    unsigned char taken[2 * PATCH_MAPPINGS_STRIDE];
    std::memcpy(taken, mappingSlot(0), sizeof taken);
    done(id);
    EXPECT_EQ(std::memcmp(mappingSlot(0), taken, sizeof taken), 0) << "the taken slots are kept";
    EXPECT_EQ(mappingSlot(2)[0], 5) << "the first free slot now";
    EXPECT_EQ(mappingSlot(2)[3], 127);

    // Every slot taken by the time the choice arrives.
    for (unsigned s = 3; s < PATCH_MAPPINGS_SLOTS; ++s) occupy(s, 3);
    patch_t full = p->state.currentPatch;
    const uint64_t position = p->undoHistory.position;
    done(id);
    EXPECT_EQ(std::memcmp(&p->state.currentPatch, &full, sizeof full), 0);
    EXPECT_EQ(p->undoHistory.position, position) << "no undo step for nothing";
}

TEST_F(MappingMenus, GoToFocusesTheMapping) {
    occupy(5, 3);
    occupy(9, 3);
    p->state.inAdvancedView = false;
    e->onViewChanged();
    auto& m = valueSourcePopup(3);
    auto const* goTo = find(m.menu, "Go to...");
    ASSERT_NE(goTo, nullptr);
    EXPECT_EQ(entries(*goTo->subMenu), (std::vector<Entry>{item("Mapping 6"), item("Mapping 10")}));
    auto const* second = find(*goTo->subMenu, "Mapping 10");
    ASSERT_NE(second, nullptr);
    const uint64_t position = p->undoHistory.position;
    m.done(second->itemID);
    EXPECT_EQ(e->focusedModule.section, PATCH_SECTION_MAPPINGS);
    EXPECT_EQ(e->focusedModule.slot, 9);
    EXPECT_TRUE(e->advancedPageShown());
    EXPECT_EQ(p->undoHistory.position, position) << "focusing is no edit";
}

// A menu answered, or an item chosen, after the host closed the editor changes nothing (the
// sanitized build catches a callback that reaches the editor).
TEST_F(MappingMenus, AChoiceAfterTheEditorIsGoneDoesNothing) {
    auto popup = valueSourcePopup(2);
    auto toolbarMenu = mappingsMenu();
    auto const* opener = find(toolbarMenu.menu, "Global range (2st)");
    ASSERT_NE(opener, nullptr);
    auto const* choice = find(*opener->subMenu, "24 st");
    ASSERT_NE(choice, nullptr);
    auto action = choice->action;
    auto const* add = find(popup.menu, "Add mapping to...");
    ASSERT_NE(add, nullptr);
    int id = 0;
    for (juce::PopupMenu::MenuItemIterator it(*add->subMenu, true); it.next() && id == 0;)
        if (it.getItem().itemID > 0) id = it.getItem().itemID;
    const ZornaState_t before = p->state;
    const uint64_t position = p->undoHistory.position;
    e.reset();
    action();
    popup.done(id);
    popup.done(0x40000);
    toolbarMenu.done(0);
    EXPECT_EQ(std::memcmp(&p->state.mapping, &before.mapping, sizeof before.mapping), 0);
    EXPECT_EQ(std::memcmp(&p->state.currentPatch, &before.currentPatch, sizeof before.currentPatch), 0);
    EXPECT_EQ(p->undoHistory.position, position);
}

// --- Real menus under synthesized events --------------------------------------------------------------

// The menus the framework shows inside the editor window: the popup windows that are children
// of the editor, in the order they opened.
std::vector<juce::Component*> openMenus(juce::Component& editor, std::vector<juce::Component*> const& known) {
    std::vector<juce::Component*> menus;
    for (auto* child : editor.getChildren())
        if (std::find(known.begin(), known.end(), child) == known.end() && child->isVisible()) menus.push_back(child);
    return menus;
}

// The item components of a menu window in order, the way they are drawn top to bottom.
std::vector<juce::Component*> menuRows(juce::Component& menu) {
    std::vector<juce::Component*> rows;
    for (auto* child : menu.getChildren())
        if (child->isVisible()) rows.push_back(child);
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) {
        return a->getX() != b->getX() ? a->getX() < b->getX() : a->getY() < b->getY();
    });
    return rows;
}

// The framework's menus follow the display's pointer, not the events a test window is handed:
// the pointer is put where the event goes, then the event is sent.
void pointerTo(TestWindow& window, juce::Component& c, juce::Point<int> p) {
    const auto at = c.localPointToGlobal(p);
    if (Display* d = XOpenDisplay(nullptr)) {
        XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, at.x, at.y);
        XSync(d, False);
        XCloseDisplay(d);
    }
    window.moveTo(c, p);
}

void parkPointer() {
    if (Display* d = XOpenDisplay(nullptr)) {
        XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, DisplayWidth(d, DefaultScreen(d)) - 1,
                     DisplayHeight(d, DefaultScreen(d)) - 1);
        XSync(d, False);
        XCloseDisplay(d);
    }
}

// A person's path: the "A" meter right-clicked, its first controller's submenu opened, a
// controller chosen; the menus as shown, and then the mapping, match.
TEST_F(MappingMenus, AMeterRightClickedAndAControllerChosenUnderRealEvents) {
    KULSetPopupMenuHook(nullptr);
    TestWindow window(1250, 720, nullptr);
    window.place(*e, {0, 0, 1250, 720});
    window.settle();
    waitForTheBadgeToGo(*e);
    std::vector<juce::Component*> known(e->getChildren().begin(), e->getChildren().end());
    auto& meter = *e->meters[2];
    const uint64_t position = p->undoHistory.position;
    pointerTo(window, meter, {11, 11});
    window.click(meter, {11, 11}, juce::ModifierKeys::rightButtonModifier);
    window.settle();
    auto menus = openMenus(*e, known);
    ASSERT_EQ(menus.size(), 1u) << "the popup opens inside the window";
    // Rows: "Add mapping to...", the header, "1. CC 1", "2. None".
    auto rows = menuRows(*menus[0]);
    ASSERT_EQ(rows.size(), 4u);
    auto* first = rows[2];
    pointerTo(window, *first, {first->getWidth() / 2, first->getHeight() / 2});
    pumpMessages(100);
    pointerTo(window, *first, {first->getWidth() / 2 + 4, first->getHeight() / 2});
    for (int i = 0; i < 20 && openMenus(*e, known).size() < 2; ++i) pumpMessages(50);
    menus = openMenus(*e, known);
    ASSERT_EQ(menus.size(), 2u) << "the controller submenu opened";
    // The 122 controllers are taller than the window: one column that scrolls, inside it.
    auto* controllers = menus[1];
    EXPECT_TRUE(e->getLocalBounds().contains(controllers->getBounds())) << controllers->getBounds().toString();
    auto ccRows = menuRows(*controllers);
    ASSERT_GE(ccRows.size(), 20u);
    for (auto* row : ccRows) EXPECT_EQ(row->getX(), ccRows[0]->getX()) << "a single column";
    window.settle();
    EXPECT_EQ(compareWithReference(window.snapshot(*e), "mapping_menus_meter_popup"), "");

    // "CC 7" is the ninth row: None, Aftertouch, CC 0 ... CC 7.
    auto* cc7 = ccRows[9];
    // Along the row into the submenu, as a hand moves, then a click.
    pointerTo(window, *cc7, {2, cc7->getHeight() / 2});
    pumpMessages(100);
    pointerTo(window, *cc7, {cc7->getWidth() / 2, cc7->getHeight() / 2});
    pumpMessages(100);
    window.click(*cc7, {cc7->getWidth() / 2, cc7->getHeight() / 2});
    for (int i = 0; i < 20 && p->state.mapping.ctrlCC[0][0] != 7; ++i) pumpMessages(50);
    EXPECT_EQ(p->state.mapping.ctrlCC[0][0], 7);
    EXPECT_EQ(p->undoHistory.position, position + 1);
    window.settle();
    EXPECT_TRUE(openMenus(*e, known).empty()) << "the menus closed";
    // Right-clicked again, the meter's popup names the new controller.
    pointerTo(window, meter, {11, 11});
    window.click(meter, {11, 11}, juce::ModifierKeys::rightButtonModifier);
    window.settle();
    ASSERT_EQ(openMenus(*e, known).size(), 1u);
    EXPECT_EQ(compareWithReference(window.snapshot(*e), "mapping_menus_controller_chosen"), "");
    juce::PopupMenu::dismissAllActiveMenus();
    parkPointer();
    window.moveAway();
    window.settle();
}

// A real menu open when the editor is deleted goes with it, and nothing is called afterwards.
TEST_F(MappingMenus, ARealMenuOpenWhenTheEditorIsDeletedCallsNothing) {
    KULSetPopupMenuHook(nullptr);
    TestWindow window(1250, 720, nullptr);
    window.place(*e, {0, 0, 1250, 720});
    window.settle();
    std::vector<juce::Component*> known(e->getChildren().begin(), e->getChildren().end());
    e->onMappingsButtonClicked();
    window.settle();
    ASSERT_EQ(openMenus(*e, known).size(), 1u);
    const ZornaState_t before = p->state;
    e.reset();
    pumpMessages(200);
    EXPECT_EQ(std::memcmp(&p->state.mapping, &before.mapping, sizeof before.mapping), 0);
    EXPECT_EQ(juce::PopupMenu::dismissAllActiveMenus(), false) << "no menu is left open";
}

}  // namespace
