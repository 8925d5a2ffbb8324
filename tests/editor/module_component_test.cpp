// Module panels in a stand-in column of the test display: what they build for every module
// type, how change masks reach them, their titlebar menus (answered through the menu hook),
// the monitor button, the titlebar drag and the drop rule.
#include <gtest/gtest.h>

#include "editor/components/kul_label_component.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_module_component.h"
#include "editor/components/kul_param_checkbox.h"
#include "editor/components/kul_param_destination_selector.h"
#include "editor/components/kul_param_knob.h"
#include "editor/components/kul_param_selector.h"
#include "editor/components/kul_param_spinner.h"
#include "editor/components/kul_param_switchbox.h"
#include "editor/components/kul_popup_menus.h"
#include "editor/components/kul_text_button.h"
#include "patch/generated/metapatch_types.h"
#include "patch/patch_operations.h"
#include "patch/patch_transaction.h"
#include "probes.h"
#include "recording_editor.h"
#include "test_window.h"

#include <cstring>
#include <memory>
#include <set>
#include <vector>

using namespace zorna_test;

namespace {

using Panel = KULModuleComponent;

// A clipboard of one module: paste is offered to a slot of the section last copied.
class ClipboardEditor : public RecordingEditor {
public:
    // Calls the base first so that the copy is still entered in the call record, which the menu
    // test counts.
    void copyModule(metapatch_module_coords_t m) override {
        RecordingEditor::copyModule(m);
        copied = m.section;
    }
    // Compares the section alone. A copied effect can thus be pasted into any effect slot, an
    // empty one included, while oscillators and modulators go on refusing it.
    bool canPasteToModule(metapatch_module_coords_t m) override { return copied == m.section; }
    // No section has the number -1, so paste is off until something has been copied.
    int copied = -1;
};

// What the panels see of a column: a drag-and-drop container that records the gestures.
class TestColumn : public juce::Component, public KULModuleComponentContainer, public juce::DragAndDropContainer {
public:
    bool isHorizontal() const override { return horizontal; }
    // Counts the request and reports that nothing was scrolled, so positions in a test stay where
    // the test put them.
    bool autoScrollFromModule(juce::MouseEvent const&) override {
        ++autoScrolls;
        return false;
    }
    void mouseDownFromModule(juce::MouseEvent const&) override { ++downs; }
    void mouseDragFromModule(juce::MouseEvent const&) override { ++drags; }
    void mouseUpFromModule(juce::MouseEvent const&) override { ++ups; }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    // Set this before making panels: the fixture reads it to place them, and the panels ask it to
    // split a drop into left and right instead of upper and lower halves.
    bool horizontal = false;
    int autoScrolls = 0, downs = 0, drags = 0, ups = 0;
};

// Takes over the menu hook for its lifetime. The hook holds a pointer to this object, so the
// object must not move, and since there is one hook for the program, a second catcher would
// replace the first and clear the hook for both when it goes.
struct MenuCatcher {
    MenuCatcher() {
        KULSetPopupMenuHook([this](juce::PopupMenu const& menu, juce::PopupMenu::Options const&, std::function<void(int)> done) {
            ++shown;
            // Keeps a copy, because the reference is given for the duration of the call and the
            // tests read the entries later.
            last = menu;
            // The answer is kept and not called, so that a test can give it later, even after the
            // panel that asked is gone.
            answer = std::move(done);
        });
    }
    ~MenuCatcher() { KULSetPopupMenuHook(nullptr); }
    int shown = 0;
    juce::PopupMenu last;
    std::function<void(int)> answer;
};

struct Item {
    juce::String text;
    bool enabled;
    bool submenu;
};
// Leaves separators out, so the expected texts name the entries alone and do not depend on how
// they are grouped.
std::vector<Item> items(juce::PopupMenu const& menu) {
    std::vector<Item> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (!it.getItem().isSeparator) out.push_back({it.getItem().text, it.getItem().isEnabled, it.getItem().subMenu != nullptr});
    return out;
}
// Joins the entries into one string such as "Copy;Paste(off);Reset;", so that a single comparison
// checks their order, their texts and which are disabled.
juce::String describe(std::vector<Item> const& v) {
    juce::String s;
    for (auto const& i : v) s << i.text << (i.enabled ? "" : "(off)") << ";";
    return s;
}

// Changes the patch behind the editor's back: no call, transaction or undo step is recorded, and
// the resulting mask is thrown away. Set-up therefore does not disturb the counts a test checks,
// but a panel shows the change only after the test hands it a mask.
void process(patch_t& p, patch_transaction_t t) {
    patch_update_t u;
    patch_update_clear(u);
    patch_transaction_process(p.sections, &t, 1, u);
}
void setByte(patch_t& p, unsigned section, unsigned slot, unsigned param, unsigned char v) {
    process(p, patch_transaction_set({(unsigned char)section, (unsigned char)slot, (unsigned char)param}, v));
}
// Gives direct access to a slot's bytes. A write through it bypasses the transaction code, which
// is how a test can store a type byte that lies outside its table.
unsigned char* slotOf(patch_t& p, unsigned section, unsigned slot) {
    return p.sections + patch_section_offset(section) + patch_section_stride(section) * slot;
}
// A mapping whose source byte is zero is a free slot, so this frees them all.
void clearMappings(patch_t& p) {
    std::memset(p.sections + PATCH_MAPPINGS_OFFSET, 0, PATCH_MAPPINGS_SLOTS * PATCH_MAPPINGS_STRIDE);
}
// A mapping from `source` to the first mappable parameter of OSC1's module (or nothing).
void setMapping(patch_t& p, unsigned slot, unsigned char source) {
    auto* m = slotOf(p, PATCH_SECTION_MAPPINGS, slot);
    std::memset(m, 0, PATCH_MAPPINGS_STRIDE);
    m[0] = source;
    // Bytes 1 and 2 name the destination: the list id of the first general slot, and entry 0, left
    // by the memset, as its first mappable parameter. Byte 3 is the amount.
    m[1] = patch_module_list_id(PATCH_SECTION_GENERAL, 0);
    m[3] = 100;
}

// The first cast that fits decides. A widget class that derives from another one in this list has
// to be tested before its base, or it would be reported under the base's name.
char const* kindOf(KULParamComponent const* w) {
    if (w == nullptr) return "none";
    if (dynamic_cast<KULParamDestinationSelector const*>(w)) return "destination";
    if (dynamic_cast<KULParamCheckbox const*>(w)) return "checkbox";
    if (dynamic_cast<KULParamSwitchbox const*>(w)) return "switchbox";
    if (dynamic_cast<KULParamSpinner const*>(w)) return "spinner";
    if (dynamic_cast<KULParamSelector const*>(w)) return "selector";
    if (dynamic_cast<KULParamKnob const*>(w)) return "knob";
    return "plain";
}

// The widget a parameter's type calls for.
char const* expectedKind(metapatch_param_t const& d) {
    // A parameter without a type must be caught first, since the lines below read through the
    // pointer.
    if (d.type == nullptr) return "plain";
    if (d.type->kind == METAPATCH_KIND_STEPPED) return "spinner";
    if (d.type->kind == METAPATCH_KIND_ORDINAL) {
        // An ordinal with exactly two values is a checkbox if it carries the boolean tag and a
        // switchbox otherwise; with any other number of values it needs a list to choose from.
        if (d.type->value_count != 2) return "selector";
        return d.type->tag == METAPATCH_TAG_MODULE_LIST_OR_BOOLEAN ? "checkbox" : "switchbox";
    }
    return "knob";
}

// Reads the module list, where an entry stands for a slot and not for the type loaded in it: the
// first oscillator slot has its own short name whatever oscillator it holds.
juce::String entryShort(unsigned section, unsigned slot) {
    return KULText(metapatch_type_module_list.values[patch_module_list_id(section, slot)].short_name);
}
juce::String entryName(unsigned section, unsigned slot) {
    return KULText(metapatch_type_module_list.values[patch_module_list_id(section, slot)].name);
}

// The first modulator type with at least `n` parameters whose parameters 1 and 2 are knobs.
unsigned char modWithKnobs() {
    // Starts at 1 because type 0 is the empty slot.
    for (unsigned t = 1; t < METAPATCH_MOD_TYPE_COUNT; ++t) {
        auto const& m = metapatch_section_mod_module[t];
        // The names are compared as strings; two plain character pointers would be compared by
        // address.
        if (m.param_count > 3 && std::string(expectedKind(m.params[1])) == "knob" && std::string(expectedKind(m.params[2])) == "knob")
            return (unsigned char)t;
    }
    // Type 0 is no usable modulator, so a caller can tell from it that none was found.
    return 0;
}

// Sets up one window, one column and one editor, and makes panels on demand. The order of the
// members matters: the look and feel exists before the window that takes its address, and the
// panels come last so that they go first.
struct Panels : ::testing::Test {
    Panels() {
        // The editor's patch comes with mappings of its own. Menus depend on which slots are free
        // and which sources are in use, so each test starts from none.
        clearMappings(editor.patch);
        window.place(column, {0, 0, 900, 700});
    }
    ~Panels() override {
        // A panel deleted during a monitor hold still calls the editor to end it, so the panels
        // must go while the editor and the column exist.
        panels.clear();
    }
    // A panel of the column at `y` (or x in a horizontal column), bare until a mask reaches it.
    Panel& make(unsigned section, unsigned slot, int width = 268, int at = 0) {
        // Each panel is held by its own pointer, so the returned reference stays valid while the
        // vector grows. It ends with panels.clear(), which several tests call inside a loop.
        panels.push_back(std::make_unique<Panel>(editor, metapatch_module_coords_t{(unsigned char)section, (unsigned char)slot}));
        auto& p = *panels.back();
        p.setContainer(&column);
        column.addAndMakeVisible(p);
        if (column.horizontal)
            p.setBounds(at, 0, width, 140);
        else
            p.setBounds(0, at, width, 20);
        return p;
    }
    Panel& built(unsigned section, unsigned slot, int width = 268, int at = 0) {
        auto& p = make(section, slot, width, at);
        // The first whole-module mask reports a changed layout because it builds the panel. All
        // panels share one shortcut button, so it carries the state and help of the panel updated
        // last.
        EXPECT_TRUE(p.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));
        return p;
    }

    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    ClipboardEditor editor;
    TestWindow window{900, 700, &lf};
    TestColumn column;
    KULTextButton shortcut{editor};
    MenuCatcher menus;
    std::vector<std::unique_ptr<Panel>> panels;
};

}  // namespace

// ---- contents ----------------------------------------------------------------------------

TEST_F(Panels, EveryModuleTypeGetsItsWidgetsOnTheGridAndItsTitlebar) {
    struct Case {
        unsigned char section, slot, type;
    };
    std::vector<Case> cases;
    // General slots have a fixed module each, so each slot is one case. The other sections are
    // covered by loading each type in turn, the empty type 0 included, into a single slot.
    for (unsigned char s = 0; s < 8; ++s) cases.push_back({PATCH_SECTION_GENERAL, s, 0});
    for (unsigned char t = 0; t < METAPATCH_OSC_TYPE_COUNT; ++t) cases.push_back({PATCH_SECTION_OSC, 1, t});
    for (unsigned char t = 0; t < METAPATCH_FX_TYPE_COUNT; ++t) cases.push_back({PATCH_SECTION_FX, 2, t});
    for (unsigned char t = 0; t < METAPATCH_MOD_TYPE_COUNT; ++t) cases.push_back({PATCH_SECTION_MOD, 3, t});
    int deepest = 0, knobs = 0, selectors = 0, spinners = 0, checkboxes = 0, switchboxes = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.section) << "," << int(c.slot) << " type " << int(c.type));
        const bool typed = c.section != PATCH_SECTION_GENERAL;
        if (typed) setByte(editor.patch, c.section, c.slot, 0, c.type);
        auto& p = make(c.section, c.slot);
        EXPECT_EQ(p.getHeight(), 20);
        EXPECT_TRUE(p.getParamComponents().empty());
        ASSERT_TRUE(p.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));
        auto const* module = metapatch_module(editor.patch.sections, c.section, c.slot);
        ASSERT_NE(module, nullptr);
        // Type 0 has its place in the tables, but an empty slot shows just the widget that chooses
        // the type, whatever the parameter count says.
        const bool empty = typed && c.type == 0;
        const unsigned count = empty ? 1 : unsigned(module->param_count);
        ASSERT_EQ(p.getParamComponents().size(), count);
        ASSERT_EQ(p.getPassiveComponents().size(), count);
        // Four cells share the width less 8 pixels: (268 - 8) / 4 = 65.
        const int cw = (268 - 8) / 4;
        int bottom = 20;
        // Parameters without a cell of their own (the module type) take the first free ones.
        std::vector<int> cells(count);
        std::set<int> used;
        // Positions below 20 are cells of the grid, four columns by five rows. A position of 20 or
        // more means that the parameter has no cell of its own.
        for (unsigned i = 0; i < count; ++i)
            if (module->params[i].display_position < 20) used.insert(module->params[i].display_position);
        // With positions 20, 0, 1 and 3 the cells 0, 1 and 3 are taken, so the first parameter
        // goes to cell 2. The taken cells are collected beforehand because a later parameter may
        // own a cell that an earlier one would otherwise get.
        for (unsigned i = 0, next = 0; i < count; ++i) {
            int pos = module->params[i].display_position;
            if (pos >= 20) {
                while (used.count(int(next))) ++next;
                pos = int(next++);
            }
            cells[i] = pos;
        }
        // The set drops duplicates, so it is smaller than the list as soon as two parameters fall
        // on the same cell.
        EXPECT_EQ(std::set<int>(cells.begin(), cells.end()).size(), cells.size()) << "two parameters share a cell";
        for (unsigned i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            auto const& d = module->params[i];
            auto* w = p.paramComponentAt(int(i));
            ASSERT_NE(w, nullptr);
            EXPECT_STREQ(kindOf(w), expectedKind(d));
            EXPECT_EQ(w->coordinates().section, c.section);
            EXPECT_EQ(w->coordinates().slot, c.slot);
            EXPECT_EQ(w->coordinates().param, i);
            EXPECT_TRUE(w->isVisible());
            // Cells count from left to right, then down, 58 pixels to a row: cell 6 is column 2 of
            // row 1, so x = 130 and y = 58. The 20 added below is the height of the titlebar.
            const int x = (cells[i] % 4) * cw, y = (cells[i] / 4) * 58;
            EXPECT_EQ(w->getBounds(), juce::Rectangle<int>(x, y + 20, cw, 34));
            auto* label = dynamic_cast<KULLabelComponent*>(p.getPassiveComponents()[i].get());
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(x, y + 54, cw, 12));
            EXPECT_EQ(label->getText(), KULText(d.short_name));
            // Keeps the top edge of the lowest widget, not its bottom edge. The panel's height is
            // measured from there.
            bottom = std::max(bottom, y + 20);
            const std::string k = kindOf(w);
            knobs += k == "knob", selectors += k == "selector", spinners += k == "spinner";
            checkboxes += k == "checkbox", switchboxes += k == "switchbox";
        }
        // Below the top of the lowest widget come 34 pixels of widget, 12 of label and 4 of
        // margin. A single row therefore gives 20 + 50 = 70.
        EXPECT_EQ(p.getHeight(), bottom + 50);
        deepest = std::max(deepest, p.getHeight());
        EXPECT_EQ(p.getTitlebar().getBounds(), juce::Rectangle<int>(0, 0, 268, 20));
        auto& t = p.getTitlebar();
        // A general slot takes its titlebar texts from its module. A typed slot takes the prefix
        // from the slot's list entry and the name and help from the loaded type, so these two are
        // blank when it is empty.
        if (!typed) {
            EXPECT_EQ(t.prefix, KULText(module->short_name));
            EXPECT_EQ(t.name, KULText(module->name));
            EXPECT_EQ(t.helpText, KULText(module->description));
            EXPECT_FALSE(p.isDraggable());
        } else {
            EXPECT_EQ(t.prefix, entryShort(c.section, c.slot));
            EXPECT_EQ(t.name, empty ? juce::String() : KULText(module->name));
            EXPECT_EQ(t.helpTitle, t.name);
            EXPECT_EQ(t.helpText, empty ? juce::String() : KULText(module->description));
            EXPECT_TRUE(p.isDraggable());
        }
        EXPECT_EQ(t.isEnabled(), !empty);
        EXPECT_EQ(p.isDimmed(), empty);
        EXPECT_FALSE(t.activityIndicator().isVisible());
        // Removes the panel before the next case, so the column holds one panel at a time and each
        // case begins with a bare one.
        panels.clear();
    }
    // The schema's deepest modules have five rows; and every kind of widget occurs.
    EXPECT_EQ(deepest, 302);
    EXPECT_GT(knobs, 0);
    EXPECT_GT(selectors, 0);
    EXPECT_GT(spinners, 0);
    EXPECT_GT(checkboxes, 0);
    EXPECT_GT(switchboxes, 0);
}

TEST_F(Panels, SchemaTypesGiveTheWidgetsAPersonExpects) {
    auto& patch = built(PATCH_SECTION_GENERAL, 0);
    // Glide type: a two-valued ordinal that is not a boolean.
    EXPECT_STREQ(kindOf(patch.paramComponentAt(5)), "switchbox");
    int colour = -1;
    auto const& m = metapatch_section_general_module[0];
    // Looks the parameter up by its type's tag, so the test still finds it if its position in the
    // module changes.
    for (unsigned i = 0; i < m.param_count; ++i)
        if (m.params[i].type != nullptr && m.params[i].type->tag == METAPATCH_TAG_COLOR) colour = int(i);
    ASSERT_GE(colour, 0);
    EXPECT_STREQ(kindOf(patch.paramComponentAt(colour)), "selector");
    // The type has to be in the patch before the panel is built, since the panel reads it from
    // there when the mask arrives.
    setByte(editor.patch, PATCH_SECTION_OSC, 0, 0, 1);
    auto& osc = built(PATCH_SECTION_OSC, 0, 268, 100);
    auto* type = dynamic_cast<KULParamSelector*>(osc.paramComponentAt(0));
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->hasModuleTypeLook());
    EXPECT_EQ(type->value(), 1);
}

TEST_F(Panels, EmptySlotsAreDimmedWithOneWidgetAndAnUnlitShortcut) {
    struct Case {
        unsigned char section, slot;
    };
    // One slot from each section that can be empty. The first byte is the type in three of them
    // and the source in a mapping; zero means empty in both.
    for (auto c : {Case{PATCH_SECTION_OSC, 0}, Case{PATCH_SECTION_FX, 4}, Case{PATCH_SECTION_MOD, 15}, Case{PATCH_SECTION_MAPPINGS, 0}}) {
        SCOPED_TRACE(testing::Message() << int(c.section) << "," << int(c.slot));
        setByte(editor.patch, c.section, c.slot, 0, 0);
        shortcut.setUnlit(false);
        auto& p = built(c.section, c.slot);
        EXPECT_TRUE(p.isEmpty());
        EXPECT_TRUE(p.isDimmed());
        EXPECT_FALSE(p.getTitlebar().isEnabled());
        ASSERT_EQ(p.getParamComponents().size(), 1u);
        EXPECT_NE(p.paramComponentAt(0), nullptr);
        EXPECT_STREQ(kindOf(p.paramComponentAt(0)), "selector");
        EXPECT_TRUE(p.isDraggable());
        if (c.section == PATCH_SECTION_MAPPINGS) {
            // The panel was made 268 wide and has set its own width of 230. Its selector is placed
            // by a fixed layout and not by the grid of the other sections.
            EXPECT_EQ(p.getWidth(), 230);
            EXPECT_EQ(p.paramComponentAt(0)->getBounds(), juce::Rectangle<int>(40, 20, 180, 24));
            EXPECT_EQ(p.getTitlebar().prefix, "");
            // Slots count from 0 and the title from 1. A mapping has no prefix and keeps its name
            // when empty, unlike a typed slot, whose name is blank.
            EXPECT_EQ(p.getTitlebar().name, "Mapping 1");
            EXPECT_EQ(p.getTitlebar().helpTitle, "Mapping 1");
        } else {
            EXPECT_EQ(p.getHeight(), 70);
            EXPECT_EQ(p.getTitlebar().prefix, entryShort(c.section, c.slot));
            EXPECT_EQ(p.getTitlebar().name, "");
        }
        EXPECT_FALSE(p.getTitlebar().activityIndicator().isVisible());
        panels.clear();
    }
}

TEST_F(Panels, ShortcutButtonIsUnlitOnlyForAnEmptySlotAndCarriesTheModuleHelp) {
    // The shortcut draws its unlit state; compare a lit and an unlit rendering.
    window.place(shortcut, {600, 600, 60, 20});
    shortcut.setText("OSC1");
    setByte(editor.patch, PATCH_SECTION_OSC, 0, 0, 0);
    auto& p = built(PATCH_SECTION_OSC, 0);
    // Taken before the type changes, because both pictures come from the same button.
    const auto unlit = window.snapshot(shortcut);
    setByte(editor.patch, PATCH_SECTION_OSC, 0, 0, 2);
    EXPECT_TRUE(p.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));
    const auto lit = window.snapshot(shortcut);
    bool differs = false;
    for (int y = 0; y < lit.getHeight() && !differs; ++y)
        for (int x = 0; x < lit.getWidth() && !differs; ++x) differs = lit.getPixelAt(x, y) != unlit.getPixelAt(x, y);
    EXPECT_TRUE(differs) << "the unlit shortcut looks like the lit one";
    // The help texts are checked the way a user meets them: the pointer enters the button, the
    // button shows its help, and the editor records what was shown.
    window.moveTo(shortcut, {30, 10});
    EXPECT_EQ(editor.helpTitle, KULText(metapatch_section_osc_module[2].name));
    EXPECT_EQ(editor.helpText, KULText(metapatch_section_osc_module[2].description));
    // The pointer has to leave first, so that the next move onto the button is an entry again and
    // shows the new help.
    window.moveAway();
    // A general slot: the list entry's help (the module's description where the entry has none).
    auto& velenv = built(PATCH_SECTION_GENERAL, 1, 268, 300);
    (void)velenv;
    window.moveTo(shortcut, {30, 10});
    EXPECT_EQ(editor.helpTitle, "Velocity envelope");
    EXPECT_EQ(editor.helpText, KULText(metapatch_section_general_module[1].description));
    window.moveAway();
}

TEST_F(Panels, MappingPanelFollowsTheLayoutTable) {
    setMapping(editor.patch, 6, 3);
    auto& p = built(PATCH_SECTION_MAPPINGS, 6);
    EXPECT_EQ(p.getWidth(), 230);
    EXPECT_FALSE(p.isDimmed());
    EXPECT_TRUE(p.getTitlebar().isEnabled());
    EXPECT_TRUE(p.getTitlebar().activityIndicator().isVisible());
    EXPECT_EQ(p.getTitlebar().name, "Mapping 7");
    EXPECT_EQ(p.getTitlebar().prefix, "");
    // A row without a kind takes the expected one from the schema; only the widgets that a mapping
    // fixes by itself are named here.
    struct Row {
        int param;
        juce::Rectangle<int> widget;
        char const* kind;
    };
    // Parameter 2 has no row of its own because it shares the widget of parameter 1. The bottom
    // edge of the lowest row is 92 + 24 = 116.
    const Row rows[] = {{0, {40, 20, 180, 24}, "selector"},  {1, {40, 44, 156, 24}, "destination"},
                        {3, {196, 44, 24, 24}, nullptr},     {4, {8, 68, 24, 24}, nullptr},
                        {5, {56, 68, 24, 24}, nullptr},      {6, {104, 68, 24, 24}, nullptr},
                        {7, {160, 68, 24, 24}, nullptr},     {8, {8, 92, 24, 24}, nullptr},
                        {9, {100, 92, 98, 24}, nullptr},     {10, {198, 92, 24, 24}, nullptr}};
    auto const& mapping = metapatch_section_mappings_module[0];
    ASSERT_EQ(mapping.param_count, 11u);
    for (auto const& r : rows) {
        SCOPED_TRACE(r.param);
        auto* w = p.paramComponentAt(r.param);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getBounds(), r.widget);
        EXPECT_STREQ(kindOf(w), r.kind != nullptr ? r.kind : expectedKind(mapping.params[r.param]));
    }
    // The destination selector receives both destination bytes.
    EXPECT_EQ(p.paramComponentAt(2), p.paramComponentAt(1));
    EXPECT_EQ(p.getParamComponents().size(), 10u);
    auto* dest = dynamic_cast<KULParamDestinationSelector*>(p.paramComponentAt(1));
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(dest->destModule(), int(patch_module_list_id(PATCH_SECTION_GENERAL, 0)));
    EXPECT_EQ(dest->destIndex(), 0);
    struct LabelRow {
        juce::Rectangle<int> bounds;
        bool small;
        juce::Justification just;
    };
    const auto right = juce::Justification::centredRight, left = juce::Justification::centredLeft;
    // In the order in which the panel keeps its labels, since the loop below compares them by
    // index.
    const LabelRow labels[] = {{{0, 27, 36, 10}, false, right},  {{0, 51, 36, 10}, false, right},
                               {{32, 68, 24, 24}, true, left},   {{80, 68, 24, 24}, true, left},
                               {{128, 68, 32, 24}, true, left},  {{184, 68, 36, 24}, true, left},
                               {{32, 92, 36, 24}, true, left},   {{72, 92, 24, 24}, true, right}};
    ASSERT_EQ(p.getPassiveComponents().size(), std::size(labels));
    for (size_t i = 0; i < std::size(labels); ++i) {
        SCOPED_TRACE(i);
        auto* l = dynamic_cast<KULLabelComponent*>(p.getPassiveComponents()[i].get());
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->getBounds(), labels[i].bounds);
        if (labels[i].small) EXPECT_FLOAT_EQ(l->font().getHeight(), 10.0f);
    }
}

TEST_F(Panels, TitlebarTextsMonitorPointsAndHelpByKindOfSlot) {
    setByte(editor.patch, PATCH_SECTION_OSC, 2, 0, 1);
    setByte(editor.patch, PATCH_SECTION_FX, 4, 0, 1);
    setByte(editor.patch, PATCH_SECTION_FX, 0, 0, 2);
    setByte(editor.patch, PATCH_SECTION_MOD, 3, 0, 1);
    setMapping(editor.patch, 0, 1);
    struct Case {
        unsigned char section, slot;
        int point;
        char const* monitorHelp;
    };
    // Points 0 to 2 are the oscillators, 3 to 7 the effects, and 8 to 10 the general slots 2 to 4.
    // 11 means no listening point, and such a panel hides its button. The fifth effect, slot 4, is
    // 3 + 4 = 7.
    const Case cases[] = {{PATCH_SECTION_GENERAL, 0, 11, nullptr},
                          {PATCH_SECTION_GENERAL, 1, 11, nullptr},
                          {PATCH_SECTION_GENERAL, 2, 8, "Long press to listen to Main (Pre-FX)"},
                          {PATCH_SECTION_GENERAL, 3, 9, "Long press to listen to Aux (Pre-FX)"},
                          {PATCH_SECTION_GENERAL, 4, 10, "Long press to listen to Reverb"},
                          {PATCH_SECTION_GENERAL, 5, 11, nullptr},  // the arpeggiator
                          {PATCH_SECTION_GENERAL, 6, 11, nullptr},
                          {PATCH_SECTION_OSC, 0, 0, "Long press to listen to OSC1"},
                          {PATCH_SECTION_OSC, 2, 2, "Long press to listen to OSC3"},
                          {PATCH_SECTION_FX, 0, 3, "Long press to listen to FX1"},
                          {PATCH_SECTION_FX, 4, 7, "Long press to listen to FX5"},
                          {PATCH_SECTION_MOD, 3, 11, nullptr},
                          {PATCH_SECTION_MAPPINGS, 0, 11, nullptr}};
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.section) << "," << int(c.slot));
        // Clears the record before the panel is built, so that the count of monitor calls covers
        // this build alone.
        editor.calls.clear();
        auto& p = built(c.section, c.slot);
        auto& t = p.getTitlebar();
        auto& button = t.monitorButton();
        EXPECT_EQ(int(t.monitorPoint), c.point);
        EXPECT_EQ(button.isVisible(), c.monitorHelp != nullptr);
        // A panel without a listening point releases no hold when it rebuilds.
        EXPECT_EQ(editor.count("setTransientMonitorPoint 11"), 0);
        if (c.monitorHelp != nullptr) {
            EXPECT_EQ(button.helpTitle, "Monitor (keep pressed)");
            EXPECT_EQ(button.helpText, c.monitorHelp);
            // A square as high as the titlebar at its right end: 268 - 20 = 248. On a mapping the
            // activity light takes that place, at 230 - 20 = 210.
            EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(248, 0, 20, 20));
            EXPECT_EQ(button.icon, juce::String::charToString(juce::juce_wchar(0xF025)));
        }
        if (c.section == PATCH_SECTION_MAPPINGS) {
            EXPECT_EQ(t.activityIndicator().getBounds(), juce::Rectangle<int>(210, 0, 20, 20));
            bool self = true, children = true;
            t.activityIndicator().getInterceptsMouseClicks(self, children);
            // The light lies over the titlebar. It lets clicks through, so a press on it still
            // reaches the titlebar below for focus, drag or menu.
            EXPECT_FALSE(self);
        }
        // The titlebar's help under the pointer, then gone.
        window.moveTo(t, {40, 10});
        EXPECT_TRUE(editor.helpShown);
        EXPECT_EQ(editor.helpTitle, t.helpTitle);
        EXPECT_EQ(editor.helpText, t.helpText);
        if (c.monitorHelp != nullptr) {
            // Moving from the titlebar onto the button replaces the titlebar's help with the
            // button's own.
            window.moveTo(button, {10, 10});
            EXPECT_EQ(editor.helpText, c.monitorHelp);
            EXPECT_TRUE(button.hovered);
        }
        window.moveAway();
        EXPECT_FALSE(editor.helpShown);
        panels.clear();
    }
    EXPECT_EQ(entryName(PATCH_SECTION_GENERAL, 1), "Velocity envelope");
}

// ---- change masks ------------------------------------------------------------------------

TEST_F(Panels, OneParameterUpdatesOnlyItsWidgetAndAWholeModuleRefreshesWithoutRebuilding) {
    const unsigned char type = modWithKnobs();
    ASSERT_NE(type, 0);
    setByte(editor.patch, PATCH_SECTION_MOD, 0, 0, type);
    auto& p = built(PATCH_SECTION_MOD, 0);
    auto* k1 = dynamic_cast<KULParamKnob*>(p.paramComponentAt(1));
    auto* k2 = dynamic_cast<KULParamKnob*>(p.paramComponentAt(2));
    ASSERT_TRUE(k1 && k2);
    const auto before = p.getParamComponents().size();
    unsigned char* slot = slotOf(editor.patch, PATCH_SECTION_MOD, 0);
    // Both bytes change in the patch at once, but the mask that follows names the first alone. The
    // second knob must go on showing its old value, which proves that the panel does not reread
    // everything.
    slot[1] = 11;
    slot[2] = 22;
    // The result says whether the layout changed. A single parameter cannot change it, so the
    // column has no reason to place its panels again.
    EXPECT_FALSE(p.moduleDidUpdate(1, &shortcut));
    EXPECT_EQ(k1->shownValue(), 11);
    EXPECT_NE(k2->shownValue(), 22);
    EXPECT_FALSE(p.moduleDidUpdate(0x1F, &shortcut));  // no widget there: nothing
    // The same type as a whole: every widget re-reads, none is replaced.
    EXPECT_FALSE(p.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));
    // The same address shows that the widget was kept. Replacing it would break off a gesture in
    // progress on it.
    EXPECT_EQ(p.paramComponentAt(1), k1);
    EXPECT_EQ(k2->shownValue(), 22);
    EXPECT_EQ(p.getParamComponents().size(), before);
}

TEST_F(Panels, ATypeChangeRebuildsAndAnInvalidTypeLeavesThePanelAsItWas) {
    setByte(editor.patch, PATCH_SECTION_OSC, 1, 0, 1);
    auto& p = built(PATCH_SECTION_OSC, 1);
    const int h1 = p.getHeight();
    auto* first = p.paramComponentAt(0);
    // The deepest oscillator type for a visible change of height.
    unsigned char deep = 1;
    // Picks the type with the most parameters, which needs more rows than type 1. The check of the
    // height below depends on that difference.
    for (unsigned t = 1; t < METAPATCH_OSC_TYPE_COUNT; ++t)
        if (metapatch_section_osc_module[t].param_count > metapatch_section_osc_module[deep].param_count) deep = (unsigned char)t;
    setByte(editor.patch, PATCH_SECTION_OSC, 1, 0, deep);
    EXPECT_TRUE(p.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));
    EXPECT_EQ(p.getParamComponents().size(), metapatch_section_osc_module[deep].param_count);
    EXPECT_NE(p.getHeight(), h1);
    EXPECT_EQ(p.getTitlebar().name, KULText(metapatch_section_osc_module[deep].name));
    EXPECT_EQ(dynamic_cast<KULParamSelector*>(p.paramComponentAt(0))->value(), deep);
    (void)first;
    // A type byte beyond the table: no descriptor, nothing changes, Reset does nothing.
    auto* widget = p.paramComponentAt(0);
    const auto height = p.getHeight();
    const auto name = p.getTitlebar().name;
    // Written directly, since the byte must arrive in the patch as it is. The panel finds no
    // module for it and keeps the widgets of the last valid type.
    slotOf(editor.patch, PATCH_SECTION_OSC, 1)[0] = 200;
    EXPECT_FALSE(p.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));
    p.updateTitlebar();
    EXPECT_EQ(p.paramComponentAt(0), widget);
    EXPECT_EQ(p.getHeight(), height);
    EXPECT_EQ(p.getTitlebar().name, name);
    // A mask for a single parameter is ignored too while the type is invalid, although a widget
    // for that parameter may still be on the panel.
    EXPECT_FALSE(p.moduleDidUpdate(3, &shortcut));
    editor.transactions.clear();
    // 3 is the reset entry. Without a descriptor there are no defaults to write, so no transaction
    // may be pushed.
    p.handleContextMenuResult(3);
    EXPECT_TRUE(editor.transactions.empty());
    // Back to a valid type: rebuilt.
    slotOf(editor.patch, PATCH_SECTION_OSC, 1)[0] = 1;
    // The panel compares with the type it was last built for, which is the deep one, so type 1
    // counts as a change.
    EXPECT_TRUE(p.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));
}

TEST_F(Panels, AMappingRebuildsWhenItsSourceChangesAndTheFirstFullMaskBuildsTheBarePanel) {
    setMapping(editor.patch, 2, 1);
    auto& m = make(PATCH_SECTION_MAPPINGS, 2);
    auto& g = make(PATCH_SECTION_GENERAL, 3, 268, 200);
    // Bare until the first whole-module change: a titlebar with empty texts.
    EXPECT_EQ(g.getHeight(), 20);
    EXPECT_EQ(g.getTitlebar().name, "");
    EXPECT_FALSE(g.getTitlebar().monitorButton().isVisible());
    // Mask 0 names parameter 0, not a missing change. A bare panel has no widgets to update and
    // waits for the first whole-module mask.
    EXPECT_FALSE(g.moduleDidUpdate(0, &shortcut));  // a parameter mask builds nothing
    EXPECT_TRUE(g.getParamComponents().empty());
    EXPECT_TRUE(g.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));
    EXPECT_EQ(g.getTitlebar().name, KULText(metapatch_section_general_module[3].name));
    EXPECT_EQ(g.getTitlebar().prefix, "AUX");
    EXPECT_FALSE(g.getParamComponents().empty());
    // A general panel rebuilds once.
    EXPECT_FALSE(g.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));

    EXPECT_TRUE(m.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));
    auto* source = m.paramComponentAt(0);
    EXPECT_FALSE(m.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));
    EXPECT_EQ(m.paramComponentAt(0), source);
    // Another source: still assigned, but rebuilt.
    setByte(editor.patch, PATCH_SECTION_MAPPINGS, 2, 0, 2);
    // The panel remembers the source it was built with, as other panels remember their type. Going
    // from source 1 to 2 therefore rebuilds, though the mapping was in use before and after and
    // has the same ten widgets.
    EXPECT_TRUE(m.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));
    EXPECT_EQ(m.getParamComponents().size(), 10u);
    EXPECT_EQ(dynamic_cast<KULParamSelector*>(m.paramComponentAt(0))->value(), 2);
    // No source: dimmed, one widget.
    setByte(editor.patch, PATCH_SECTION_MAPPINGS, 2, 0, 0);
    EXPECT_TRUE(m.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));
    EXPECT_EQ(m.getParamComponents().size(), 1u);
    EXPECT_TRUE(m.isDimmed());
}

// ---- menus -------------------------------------------------------------------------------

TEST_F(Panels, MenuOfReverbAndOfAnEmptyEffectSlotBeforeAndAfterACopy) {
    auto& reverb = built(PATCH_SECTION_GENERAL, 4);
    // General slots cannot be copied or pasted, so reset is the whole menu. This one is also no
    // source for a mapping.
    EXPECT_EQ(describe(items(reverb.buildContextMenu())), "Reset;");

    setByte(editor.patch, PATCH_SECTION_FX, 1, 0, 0);
    setByte(editor.patch, PATCH_SECTION_FX, 0, 0, 1);
    auto& empty = built(PATCH_SECTION_FX, 1, 268, 100);
    auto& effect = built(PATCH_SECTION_FX, 0, 268, 200);
    // An empty slot has nothing to copy or reset. Copy stays in the menu as a disabled entry,
    // while reset is left out.
    EXPECT_EQ(describe(items(empty.buildContextMenu())), "Copy(off);Paste(off);");
    // Through the titlebar's right click: the same menu, then copying the effect.
    window.press(effect.getTitlebar(), {40, 10}, juce::ModifierKeys::rightButtonModifier);
    window.release(effect.getTitlebar(), {40, 10});
    ASSERT_EQ(menus.shown, 1);
    // The clipboard is still empty here, so paste is off for the effect as well.
    EXPECT_EQ(describe(items(menus.last)), "Copy;Paste(off);Reset;");
    EXPECT_EQ(editor.count("focusOnModule 2,0"), 0);  // a right click focuses nothing
    // 1 is the copy entry. Answering through the kept callback takes the same way as a real choice
    // in the menu.
    menus.answer(1);
    EXPECT_EQ(editor.count("copyModule 2,0"), 1);
    // The copied effect is from the same section as the empty slot, which turns paste on without
    // rebuilding the panel: the menu asks the editor each time it is built.
    EXPECT_EQ(describe(items(empty.buildContextMenu())), "Copy(off);Paste;");
    empty.handleContextMenuResult(2);
    EXPECT_EQ(editor.count("pasteToModule 2,1"), 1);
    // An empty slot's right click also shows its menu, with the disabled titlebar's state.
    window.press(empty.getTitlebar(), {40, 10}, juce::ModifierKeys::rightButtonModifier);
    window.release(empty.getTitlebar(), {40, 10});
    // The titlebar of an empty slot is disabled, yet the menu must open there, or nothing could be
    // pasted into the slot.
    ASSERT_EQ(menus.shown, 2);
    EXPECT_EQ(describe(items(menus.last)), "Copy(off);Paste;");
    // The answer to a menu of a panel that is gone reaches nothing.
    auto answer = std::move(menus.answer);
    panels.clear();
    editor.calls.clear();
    answer(2);
    EXPECT_TRUE(editor.calls.empty());
}

TEST_F(Panels, ResetOnThePatchIsOneUndoStepAndOnAnOscillatorEmptiesTheSlot) {
    auto& patch = built(PATCH_SECTION_GENERAL, 0);
    auto const& m = metapatch_section_general_module[0];
    unsigned char* bytes = slotOf(editor.patch, PATCH_SECTION_GENERAL, 0);
    // Flipping the lowest bit makes each byte differ from its default, so a parameter that the
    // reset left out would show in the comparison below.
    for (unsigned i = 0; i < m.param_count; ++i) bytes[i] = (unsigned char)(m.params[i].default_value ^ 1);
    editor.calls.clear();
    editor.transactions.clear();
    editor.undoSteps = 0;
    patch.handleContextMenuResult(3);
    ASSERT_EQ(editor.transactions.size(), m.param_count);
    EXPECT_EQ(m.param_count, 8u);
    // The first transaction opens the undo step and coalescence is switched on after it, so the
    // following ones join that step. If it were switched on earlier, the first one could merge
    // into the user's previous edit. It must be off again at the end.
    EXPECT_EQ(editor.undoSteps, 1);
    EXPECT_FALSE(editor.coalescing);
    ASSERT_GE(editor.calls.size(), 3u);
    EXPECT_EQ(editor.calls[0], "pushTransaction");
    EXPECT_EQ(editor.calls[1], "setTransactionCoalescence 1");
    EXPECT_EQ(editor.calls.back(), "setTransactionCoalescence 0");
    for (unsigned i = 0; i < m.param_count; ++i) {
        EXPECT_EQ(editor.transactions[i].kind, PATCH_TRANSACTION_SET);
        EXPECT_EQ(editor.transactions[i].param, i);
        EXPECT_EQ(bytes[i], m.params[i].default_value) << i;
    }
    // The transaction bytes as the edit road reads them: kind, then section, slot, parameter, value.
    unsigned char raw[16];
    // Copies the transaction's first 16 bytes to fix its memory layout, not just its field names.
    // The third transaction writes parameter 2, so byte 10 holds 2; byte 0 holds the kind, also 2.
    std::memcpy(raw, &editor.transactions[2], 16);
    EXPECT_EQ(raw[0], 2);
    EXPECT_EQ(raw[8], 0);
    EXPECT_EQ(raw[9], 0);
    EXPECT_EQ(raw[10], 2);

    setByte(editor.patch, PATCH_SECTION_OSC, 0, 0, 3);
    auto& osc = built(PATCH_SECTION_OSC, 0, 268, 300);
    editor.transactions.clear();
    editor.undoSteps = 0;
    osc.handleContextMenuResult(3);
    // A typed slot is reset by one write of type 0 and not parameter by parameter, so a single
    // transaction is already a single undo step.
    ASSERT_EQ(editor.transactions.size(), 1u);
    EXPECT_EQ(editor.undoSteps, 1);
    EXPECT_EQ(slotOf(editor.patch, PATCH_SECTION_OSC, 0)[0], 0);
    // The mask that follows empties the panel.
    const auto update = editor.takeUpdate();
    // The reset itself does not touch the widgets. The panel becomes empty when the mask of the
    // edit comes back to it, the same way as after an undo.
    EXPECT_TRUE(osc.moduleDidUpdate(update.modules[patch_module_index(PATCH_SECTION_OSC, 0)], &shortcut));
    EXPECT_TRUE(osc.isDimmed());
}

TEST_F(Panels, AddMappingAndGoToByFreeAndFullSlots) {
    const unsigned char type = modWithKnobs();
    setByte(editor.patch, PATCH_SECTION_MOD, 4, 0, type);
    auto& mod = built(PATCH_SECTION_MOD, 4);
    auto& velenv = built(PATCH_SECTION_GENERAL, 1, 268, 300);
    auto& patch = built(PATCH_SECTION_GENERAL, 0, 268, 500);
    // The source is the number a mapping stores in its first byte. The modulator in slot 4 has 16,
    // the velocity envelope 1, and the patch module 0, which means that it offers no source.
    EXPECT_EQ(mod.valueSource(), 16);
    EXPECT_EQ(velenv.valueSource(), 1);
    EXPECT_EQ(patch.valueSource(), 0);
    EXPECT_EQ(describe(items(patch.buildContextMenu())), "Reset;");
    // Free slots, no mapping from the module yet.
    EXPECT_EQ(describe(items(mod.buildContextMenu())), "Copy;Paste(off);Reset;Add mapping to...;");
    setMapping(editor.patch, 0, 16);
    setMapping(editor.patch, 1, 1);
    // The new entry appears because the first mapping now has source 16. The second one has source
    // 1 and does the same for the velocity envelope.
    EXPECT_EQ(describe(items(mod.buildContextMenu())), "Copy;Paste(off);Reset;Add mapping to...;Go to...;");
    EXPECT_EQ(describe(items(velenv.buildContextMenu())), "Reset;Add mapping to...;Go to...;");
    // Go to the mapping of the module's source.
    mod.buildContextMenu();
    // The slot number is added to 0x40000; here it is slot 0, the one mapping that uses this
    // modulator.
    mod.handleContextMenuResult(0x40000 + 0);
    EXPECT_EQ(editor.count("focusOnModule 4,0"), 1);
    // Add a mapping: the first free slot gets source, destination, amount 127 in one step.
    mod.buildContextMenu();
    editor.transactions.clear();
    editor.undoSteps = 0;
    const unsigned char destModule = patch_module_list_id(PATCH_SECTION_OSC, 0), destEntry = 1;
    // The id packs the destination as module list id times 256 plus the entry in that module's
    // list, on top of 0x10000.
    mod.handleContextMenuResult(0x10000 + destModule * 256 + destEntry);
    // All 11 parameters are written, not just the four that matter, so nothing from an earlier
    // mapping in that slot survives. Slots 0 and 1 are in use, so it goes to slot 2.
    ASSERT_EQ(editor.transactions.size(), 11u);
    EXPECT_EQ(editor.undoSteps, 1);
    for (unsigned i = 0; i < 11; ++i) {
        EXPECT_EQ(editor.transactions[i].section, PATCH_SECTION_MAPPINGS);
        EXPECT_EQ(editor.transactions[i].slot, 2);
        EXPECT_EQ(editor.transactions[i].param, i);
    }
    EXPECT_EQ(editor.transactions[0].value, 16);
    EXPECT_EQ(editor.transactions[1].value, destModule);
    EXPECT_EQ(editor.transactions[2].value, destEntry);
    EXPECT_EQ(editor.transactions[3].value, 127);
    EXPECT_EQ(slotOf(editor.patch, PATCH_SECTION_MAPPINGS, 2)[0], 16);
    // A destination id beyond the lists is ignored.
    mod.buildContextMenu();
    editor.transactions.clear();
    // Entry 129 is past the end of the module's list. The id is still in the range of the add
    // entries, so the entry must be checked before anything is written.
    mod.handleContextMenuResult(0x10000 + destModule * 256 + 129);
    EXPECT_TRUE(editor.transactions.empty());
    // The free slot taken while the menu was open: the next free one, never over a mapping.
    mod.buildContextMenu();  // slot 3 is free now
    setMapping(editor.patch, 3, 5);
    // The free slot is looked up again when the answer comes. Slot 3 was free when the menu was
    // built, is taken by now, and the mapping goes to slot 4.
    mod.handleContextMenuResult(0x10000 + destModule * 256 + destEntry);
    EXPECT_EQ(slotOf(editor.patch, PATCH_SECTION_MAPPINGS, 3)[0], 5);
    EXPECT_EQ(slotOf(editor.patch, PATCH_SECTION_MAPPINGS, 4)[0], 16);
    // All 32 taken meanwhile: nothing is written.
    mod.buildContextMenu();
    // Slots 0 to 4 are in use already, so filling 5 to 31 leaves none free.
    for (unsigned s = 5; s < 32; ++s) setMapping(editor.patch, s, 7);
    editor.transactions.clear();
    mod.handleContextMenuResult(0x10000 + destModule * 256 + destEntry);
    EXPECT_TRUE(editor.transactions.empty());
    // Full: no "Add mapping to..."; and a module that no mapping uses has no "Go to...".
    EXPECT_EQ(describe(items(mod.buildContextMenu())), "Copy;Paste(off);Reset;Go to...;");
    clearMappings(editor.patch);
    EXPECT_EQ(describe(items(mod.buildContextMenu())), "Copy;Paste(off);Reset;Add mapping to...;");
    // Mapping ids of a menu that offered no mapping items do nothing.
    patch.buildContextMenu();
    editor.calls.clear();
    patch.handleContextMenuResult(0x40000 + 3);
    patch.handleContextMenuResult(0x10000 + destModule * 256 + destEntry);
    EXPECT_TRUE(editor.calls.empty());
    // An empty modulator slot has no source to map.
    setByte(editor.patch, PATCH_SECTION_MOD, 4, 0, 0);
    EXPECT_TRUE(mod.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));
    // The slot has lost its type, so its source is 0, and both mapping entries disappear together
    // with reset.
    EXPECT_EQ(mod.valueSource(), 0);
    EXPECT_EQ(describe(items(mod.buildContextMenu())), "Copy(off);Paste(off);");
}

// ---- monitor -----------------------------------------------------------------------------

TEST_F(Panels, MonitorHoldLastsUntilReleaseEvenAfterLeavingOrEmptying) {
    auto& aux = built(PATCH_SECTION_GENERAL, 3);
    auto& button = aux.getTitlebar().monitorButton();
    window.press(button, {10, 10});
    EXPECT_EQ(int(editor.transientMonitorPoint), 9);
    EXPECT_TRUE(button.pressed);
    // Leaving the button ends the hover but not the hold. The button keeps receiving the drag and
    // later the release, wherever the pointer is.
    window.dragTo(button, {-150, 60});
    EXPECT_FALSE(button.hovered);
    EXPECT_EQ(int(editor.transientMonitorPoint), 9);
    // Another panel without a listening point rebuilds during the hold: the hold stays.
    setMapping(editor.patch, 0, 1);
    // A panel without a listening point must leave the monitor alone when it builds. If it sent 11
    // to say that it has none, it would cut off the hold on the other panel.
    built(PATCH_SECTION_MAPPINGS, 0, 230, 400);
    EXPECT_EQ(int(editor.transientMonitorPoint), 9);
    window.release(button, {-150, 60});
    EXPECT_EQ(int(editor.transientMonitorPoint), 11);
    EXPECT_FALSE(button.pressed);

    // OSC1 emptied (undo, host) while held: the release still ends the listening.
    setByte(editor.patch, PATCH_SECTION_OSC, 0, 0, 1);
    auto& osc = built(PATCH_SECTION_OSC, 0, 268, 200);
    auto& oscButton = osc.getTitlebar().monitorButton();
    window.press(oscButton, {10, 10});
    EXPECT_EQ(int(editor.transientMonitorPoint), 0);
    setByte(editor.patch, PATCH_SECTION_OSC, 0, 0, 0);
    EXPECT_TRUE(osc.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut));
    EXPECT_FALSE(osc.getTitlebar().isEnabled());
    EXPECT_FALSE(oscButton.isEnabled());
    // The button is disabled but must not be hidden while it is held. It keeps its point until the
    // release, which then sets the editor back to 11.
    EXPECT_TRUE(oscButton.isVisible());
    EXPECT_EQ(int(editor.transientMonitorPoint), 0);
    window.release(oscButton, {10, 10});
    EXPECT_EQ(int(editor.transientMonitorPoint), 11);
    // Inside the disabled titlebar the button reacts to nothing.
    editor.calls.clear();
    window.press(oscButton, {10, 10});
    window.release(oscButton, {10, 10});
    // The hold is over by now, so a new press must neither start listening nor show help: a
    // disabled titlebar disables the button inside it.
    EXPECT_EQ(editor.count("setTransientMonitorPoint 0"), 0);
    EXPECT_EQ(editor.count("showHelp"), 0);

    // A panel deleted during a hold releases it.
    setByte(editor.patch, PATCH_SECTION_FX, 2, 0, 1);
    auto& fx = built(PATCH_SECTION_FX, 2, 268, 400);
    window.press(fx.getTitlebar().monitorButton(), {10, 10});
    // The third effect has point 3 + 2 = 5.
    EXPECT_EQ(int(editor.transientMonitorPoint), 5);
    // The button will not see a release any more, so deleting it has to end the hold. Otherwise
    // the editor would go on playing the effect alone.
    panels.clear();
    EXPECT_EQ(int(editor.transientMonitorPoint), 11);
    // Lifts the injected mouse button over the window, because the component that was pressed no
    // longer exists. Without it the next gesture would begin with the button down.
    window.release(window, {5, 5});
}

TEST_F(Panels, TheArpeggiatorHasNoMonitorButton) {
    auto& arp = built(PATCH_SECTION_GENERAL, 5);
    EXPECT_FALSE(arp.getTitlebar().monitorButton().isVisible());
    // x = 258 is the middle of the place where other panels have their monitor button, so the
    // press lands on the bare titlebar.
    window.press(arp.getTitlebar(), {258, 10});
    window.release(arp.getTitlebar(), {258, 10});
    EXPECT_EQ(editor.count("setTransientMonitorPoint 11"), 0);
    EXPECT_EQ(int(editor.transientMonitorPoint), 11);
}

// ---- mouse, drag and drop ----------------------------------------------------------------

TEST_F(Panels, ClicksFocusBodyGesturesGoToTheColumnAndATitlebarDragStartsAfterFourPixels) {
    setByte(editor.patch, PATCH_SECTION_MOD, 1, 0, 1);
    auto& mod = built(PATCH_SECTION_MOD, 1);
    auto& general = built(PATCH_SECTION_GENERAL, 0, 268, 400);
    window.click(mod.getTitlebar(), {40, 10});
    EXPECT_EQ(editor.count("focusOnModule 3,1"), 1);
    // The body's press, drag and release go to the column.
    window.press(mod, {5, mod.getHeight() - 3});
    window.dragTo(mod, {5, mod.getHeight() - 13});
    window.release(mod, {5, mod.getHeight() - 13});
    EXPECT_EQ(column.downs, 1);
    EXPECT_GE(column.drags, 1);
    EXPECT_EQ(column.ups, 1);
    // A titlebar that cannot be dragged scrolls like the body.
    window.press(general.getTitlebar(), {40, 10});
    window.dragTo(general.getTitlebar(), {40, 30});
    window.release(general.getTitlebar(), {40, 30});
    // The count rises from 1 to 2: a general panel's titlebar hands its press to the column.
    // Because that gesture was a drag, it must not focus the panel either.
    EXPECT_EQ(column.downs, 2);
    EXPECT_FALSE(column.isDragAndDropActive());
    EXPECT_EQ(editor.count("focusOnModule 0,0"), 0);

    // The drag starts at four pixels, then keeps asking the column to scroll.
    window.press(mod.getTitlebar(), {40, 10});
    // Three pixels are still a click with an unsteady hand; the fourth, on the next move, starts
    // the drag.
    window.dragTo(mod.getTitlebar(), {43, 10});
    EXPECT_FALSE(mod.isDragging());
    window.dragTo(mod.getTitlebar(), {44, 10});
    EXPECT_TRUE(mod.isDragging());
    EXPECT_TRUE(column.isDragAndDropActive());
    const int scrolls = column.autoScrolls;
    window.dragTo(mod.getTitlebar(), {44, 14});
    // The panel asks on each further move, so the column can scroll while the pointer rests near
    // its edge with a module in hand.
    EXPECT_GT(column.autoScrolls, scrolls);
    window.release(mod.getTitlebar(), {44, 14});
    // The framework ends the drag through messages, so they have to run before the state is read.
    pumpMessages(50);
    EXPECT_FALSE(mod.isDragging());
    // Still the one click from the start of the test.
    EXPECT_EQ(editor.count("focusOnModule 3,1"), 1);  // a drag is no click
    EXPECT_EQ(editor.count("pushTransaction"), 0);    // dropped on itself
}

namespace {

// Builds what the framework passes to a drop target. The position is relative to the target, and
// the panel recognises the source by its component, so the description text plays no part.
juce::DragAndDropTarget::SourceDetails detailsFrom(Panel& source, juce::Point<int> at) {
    return juce::DragAndDropTarget::SourceDetails(juce::var("(unused)"), &source, at);
}

}  // namespace

TEST_F(Panels, TheDropRuleMovesBySlotAndHalfAndRefusesOtherSections) {
    for (unsigned char s = 0; s < 8; ++s) setByte(editor.patch, PATCH_SECTION_MOD, s, 0, 1);
    std::vector<Panel*> mods;
    for (unsigned s = 0; s < 8; ++s) mods.push_back(&built(PATCH_SECTION_MOD, s, 268, 80 * int(s)));
    setByte(editor.patch, PATCH_SECTION_OSC, 0, 0, 1);
    auto& osc = built(PATCH_SECTION_OSC, 0, 268, 650);
    struct Case {
        int from, onto;
        bool upper;
        int to;  // -1: nothing
    };
    // A drop aims at the gap before or after the target, and a source from further up leaves a
    // hole that moves the result down by one. 2 onto the upper half of 5 is gap 5, so 4; the lower
    // half is gap 6, so 5. 5 onto the lower half of 2 is gap 3 and stays 3. 2 before 3 and 3 after
    // 2 lead back to the start, so nothing is pushed.
    const Case cases[] = {{2, 5, true, 4}, {2, 5, false, 5}, {5, 2, true, 2}, {5, 2, false, 3},
                          {2, 3, true, -1}, {3, 2, false, -1}, {0, 7, false, 7}};
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " onto " << c.onto << (c.upper ? " upper" : " lower"));
        auto& target = *mods[size_t(c.onto)];
        const int h = target.getHeight();
        // The last pixel of the upper half and the first of the lower one, so that the boundary
        // itself is tested: the middle belongs to the lower half.
        const juce::Point<int> at{30, c.upper ? h / 2 - 1 : h / 2};
        auto details = detailsFrom(*mods[size_t(c.from)], at);
        ASSERT_TRUE(target.isInterestedInDragSource(details));
        target.itemDragEnter(details);
        EXPECT_TRUE(target.isDragHover());
        EXPECT_EQ(target.isDropBefore(), c.upper);
        editor.transactions.clear();
        target.itemDropped(details);
        // The marker has to go with each drop, also when the drop moves nothing.
        EXPECT_FALSE(target.isDragHover());
        if (c.to < 0) {
            EXPECT_TRUE(editor.transactions.empty());
            continue;
        }
        ASSERT_EQ(editor.transactions.size(), 1u);
        EXPECT_EQ(editor.transactions[0].kind, PATCH_TRANSACTION_MOVE);
        EXPECT_EQ(editor.transactions[0].section, PATCH_SECTION_MOD);
        EXPECT_EQ(editor.transactions[0].slot, c.from);
        // A move transaction uses the parameter field for the destination slot.
        EXPECT_EQ(editor.transactions[0].param, c.to);
    }
    // Moving follows the pointer across the middle; leaving clears the marker.
    auto& t = *mods[4];
    t.itemDragEnter(detailsFrom(*mods[1], {30, 2}));
    EXPECT_TRUE(t.isDropBefore());
    t.itemDragMove(detailsFrom(*mods[1], {30, t.getHeight() - 2}));
    EXPECT_FALSE(t.isDropBefore());
    t.itemDragExit(detailsFrom(*mods[1], {30, t.getHeight() - 2}));
    EXPECT_FALSE(t.isDragHover());
    // Refused: itself, another section, something that is no panel.
    EXPECT_FALSE(t.isInterestedInDragSource(detailsFrom(t, {3, 3})));
    EXPECT_FALSE(t.isInterestedInDragSource(detailsFrom(osc, {3, 3})));
    // The column is a component but not a panel, so the type of the source must be checked before
    // its coordinates are read.
    EXPECT_FALSE(t.isInterestedInDragSource(juce::DragAndDropTarget::SourceDetails({}, &column, {3, 3})));
    editor.transactions.clear();
    // Sends the drop without asking first. The same rule has to apply here, and a source that no
    // longer exists arrives as a null pointer.
    t.itemDropped(detailsFrom(osc, {3, 3}));
    t.itemDropped(juce::DragAndDropTarget::SourceDetails({}, nullptr, {3, 3}));
    EXPECT_TRUE(editor.transactions.empty());
}

TEST_F(Panels, InAHorizontalColumnTheDropHalvesAreLeftAndRight) {
    column.horizontal = true;
    for (unsigned s = 0; s < 4; ++s) setMapping(editor.patch, s, 1);
    std::vector<Panel*> maps;
    for (unsigned s = 0; s < 4; ++s) maps.push_back(&built(PATCH_SECTION_MAPPINGS, s, 230, 230 * int(s)));
    auto& target = *maps[3];
    // The panel is 230 wide, so 114 is the last pixel of the left half. The y of 130, near the
    // bottom, would give the opposite answer if the halves were still upper and lower.
    target.itemDragEnter(detailsFrom(*maps[0], {114, 130}));
    EXPECT_TRUE(target.isDropBefore());
    target.itemDropped(detailsFrom(*maps[0], {114, 130}));
    ASSERT_EQ(editor.transactions.size(), 1u);
    // Gap 3 less one for the source that leaves slot 0.
    EXPECT_EQ(editor.transactions[0].param, 2);
    target.itemDragEnter(detailsFrom(*maps[0], {115, 2}));
    EXPECT_FALSE(target.isDropBefore());
}

// ---- painting, focus and feedback ----------------------------------------------------------

TEST_F(Panels, FocusDimmingAndTheDropMarkerInPixels) {
    setByte(editor.patch, PATCH_SECTION_OSC, 2, 0, 1);
    auto& p = built(PATCH_SECTION_OSC, 2);
    const auto light = lf.findColour(accentLightColourId), dark = lf.findColour(accentDarkColourId);
    const auto bg = lf.findColour(panelBackgroundColourId), ink = lf.findColour(mainTextColourId);
    auto img = window.snapshot(p);
    EXPECT_EQ(hex(pixelAt(img, 100, 3)), hex(light.getARGB()));  // titlebar
    EXPECT_EQ(hex(pixelAt(img, 0, p.getHeight() - 1)), hex(bg.getARGB()));
    p.focusDidChange(true);
    EXPECT_TRUE(p.isFocused());
    // The titlebar's children draw on its background, which darkens with the focus, so they have
    // to be told of it too.
    EXPECT_TRUE(p.getTitlebar().monitorButton().focused);
    EXPECT_TRUE(p.getTitlebar().activityIndicator().focused);
    img = window.snapshot(p);
    EXPECT_EQ(hex(pixelAt(img, 100, 10)), hex(dark.getARGB()));
    EXPECT_EQ(hex(pixelAt(img, 1, p.getHeight() - 2)), hex(dark.getARGB()));  // the focus frame
    // The pixel at 1 from the edge belongs to the frame and the one at 2 does not, so the frame is
    // two pixels wide.
    EXPECT_EQ(hex(pixelAt(img, 2, p.getHeight() - 3)), hex(bg.getARGB()));
    p.focusDidChange(false);
    img = window.snapshot(p);
    EXPECT_EQ(hex(pixelAt(img, 100, p.getHeight() - 3)), hex(bg.getARGB()));
    // The drop marker: five pixels along the bottom edge for a drop after this panel.
    p.itemDragEnter(detailsFrom(p, {20, p.getHeight() - 3}));
    img = window.snapshot(p);
    EXPECT_EQ(hex(pixelAt(img, 100, p.getHeight() - 1)), hex(ink.getARGB()));
    // The edge pixel and the fifth one above it are both marked, so the marker covers five rows.
    EXPECT_EQ(hex(pixelAt(img, 100, p.getHeight() - 5)), hex(ink.getARGB()));
    // The grid is 4 * 65 = 260 wide, so x = 264 lies in the margin beside the widgets, where the
    // plain background shows.
    EXPECT_EQ(hex(pixelAt(img, 264, 25)), hex(bg.getARGB()));
    p.itemDragMove(detailsFrom(p, {20, 3}));
    img = window.snapshot(p);
    EXPECT_EQ(hex(pixelAt(img, 100, 4)), hex(ink.getARGB()));
    // The marker moved to the top edge, and the panel must have repainted the bottom one, or both
    // would be visible.
    EXPECT_EQ(hex(pixelAt(img, 100, p.getHeight() - 1)), hex(bg.getARGB()));
    p.itemDragExit(detailsFrom(p, {0, 0}));
    p.focusDidChange(false);
    // An empty slot: the veil mixes the background into everything, even the titlebar.
    setByte(editor.patch, PATCH_SECTION_OSC, 2, 0, 0);
    p.moduleDidUpdate(PATCH_UPDATE_SEVERAL, &shortcut);
    img = window.snapshot(p);
    const auto veiled = juce::Colour(pixelAt(img, 100, 3));
    // Half veil and half titlebar give the mean of the two colours. The tolerance of 2 allows for
    // rounding in the blending.
    EXPECT_NEAR(veiled.getRed(), (light.getRed() + bg.getRed()) / 2, 2);
    EXPECT_NEAR(veiled.getBlue(), (light.getBlue() + bg.getBlue()) / 2, 2);
}

TEST_F(Panels, MappingActivityFollowsTheSnapshotInSteps) {
    setMapping(editor.patch, 5, 1);
    auto& p = built(PATCH_SECTION_MAPPINGS, 5, 230);
    auto& light = p.getTitlebar().activityIndicator();
    float values[32] = {};
    patch_snapshot_t s{};
    for (auto& o : s.target_offsets) o = -1;
    s.mapping_values = values;
    struct Step {
        float value;
        float shown;
    };
    // The steps run in order, and each depends on what the light showed before. 0.54 is only 0.04
    // from 0.5 and is ignored, 0.58 is 0.08 away and is taken; -1.0 after -0.97 is again too
    // close. 3.0 is clamped to 1, while NaN and minus infinity put the light out.
    const Step steps[] = {{0.5f, 0.5f}, {0.54f, 0.5f}, {0.58f, 0.58f}, {3.0f, 1.0f}, {std::nanf(""), 0.0f},
                          {-0.2f, -0.2f}, {-INFINITY, 0.0f}, {-0.97f, -0.97f}, {-1.0f, -0.97f}};
    for (auto const& st : steps) {
        SCOPED_TRACE(st.value);
        // A mapping panel reads the value at its own slot number, which is 5 here.
        values[5] = st.value;
        p.updateFeedbackWithSnapshot(s);
        EXPECT_FLOAT_EQ(light.activity, st.shown);
    }
    // No mapping values: nothing changes; cleared feedback puts the light out.
    s.mapping_values = nullptr;
    p.updateFeedbackWithSnapshot(s);
    // Missing values are not the same as zero: the light keeps its last state until values come
    // again or the feedback is cleared.
    EXPECT_FLOAT_EQ(light.activity, -0.97f);
    p.clearFeedback();
    EXPECT_FLOAT_EQ(light.activity, 0.0f);
    // Other slots' values are not this panel's.
    s.mapping_values = values;
    values[5] = 0.0f;
    values[4] = values[6] = 1.0f;
    p.updateFeedbackWithSnapshot(s);
    EXPECT_FLOAT_EQ(light.activity, 0.0f);
}

TEST_F(Panels, AnInjectedTitlebarDragDropsOnlyOntoAPanelOfItsSection) {
    for (unsigned char s = 0; s < 6; ++s) setByte(editor.patch, PATCH_SECTION_MOD, s, 0, 1);
    std::vector<Panel*> mods;
    int y = 0;
    for (unsigned s = 0; s < 6; ++s) {
        mods.push_back(&built(PATCH_SECTION_MOD, s, 268, y));
        // Places each panel directly below the real height of the one before, so that a pointer
        // position belongs to one panel only.
        y += mods.back()->getHeight();
    }
    setByte(editor.patch, PATCH_SECTION_OSC, 0, 0, 1);
    auto& osc = built(PATCH_SECTION_OSC, 0, 268, 0);
    // Moves the oscillator beside the stack. At its first place it would cover the top modulator
    // and take its presses.
    osc.setTopLeftPosition(300, 0);
    ASSERT_LE(y, 700);
    auto drag = [&](Panel& from, juce::Component& onto, juce::Point<int> at) {
        auto& t = from.getTitlebar();
        window.press(t, {40, 10});
        // Six pixels are enough to pass the threshold of four, so the drag is running before the
        // pointer sets off for its target.
        window.dragTo(t, {40, 16});
        EXPECT_TRUE(from.isDragging());
        // The injected moves are given relative to the titlebar that was pressed, so the aim point
        // on the other panel is converted into its coordinates.
        const auto end = t.getLocalPoint(&onto, at);
        // Goes there in four equal steps so that the panels on the way see the drag enter and
        // leave. Multiplying before dividing makes the last step land exactly on the end point.
        for (int k = 1; k <= 4; ++k) window.dragTo(t, {40 + (end.x - 40) * k / 4, 16 + (end.y - 16) * k / 4});
        window.release(t, end);
        // The framework lets go of the drag image after the release, on its own schedule.
        for (int k = 0; k < 50 && column.isDragAndDropActive(); ++k) pumpMessages(20);
        EXPECT_FALSE(column.isDragAndDropActive());
    };
    // Five pixels above the middle is the upper half, so the module from slot 2 goes to gap 5 and
    // ends in slot 4.
    drag(*mods[2], *mods[5], {100, mods[5]->getHeight() / 2 - 5});
    ASSERT_EQ(editor.transactions.size(), 1u);
    EXPECT_EQ(editor.transactions[0].kind, PATCH_TRANSACTION_MOVE);
    EXPECT_EQ(editor.transactions[0].slot, 2);
    EXPECT_EQ(editor.transactions[0].param, 4);
    EXPECT_FALSE(mods[5]->isDragHover());
    EXPECT_FALSE(mods[2]->isDragging());
    editor.transactions.clear();
    // The oscillator refuses a modulator, so the drop has no taker, and no marker may remain on
    // the panel it was released over.
    drag(*mods[1], osc, {100, osc.getHeight() / 2});
    EXPECT_TRUE(editor.transactions.empty());
    EXPECT_FALSE(osc.isDragHover());
}

TEST(ModulePanelsOverTheProcessor, AKnobDragIsOneUndoStepAndMappingLightsFollowTheEngine) {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    // Created before the editor and the panels, which refer to it, and so destroyed after them.
    auto processor = std::make_unique<ZornaProcessor>();
    ProcessorEditorStandIn editor(*processor);
    TestWindow window{800, 500, &lf};
    TestColumn column;
    window.place(column, {0, 0, 800, 500});
    Panel patch(editor, {PATCH_SECTION_GENERAL, 0});
    patch.setContainer(&column);
    column.addAndMakeVisible(patch);
    patch.setBounds(0, 0, 268, 20);
    ASSERT_TRUE(patch.moduleDidUpdate(PATCH_UPDATE_SEVERAL, nullptr));
    std::vector<std::unique_ptr<Panel>> maps;
    for (unsigned s = 0; s < 3; ++s) {
        maps.push_back(std::make_unique<Panel>(editor, metapatch_module_coords_t{PATCH_SECTION_MAPPINGS, (unsigned char)s}));
        maps.back()->setContainer(&column);
        column.addAndMakeVisible(*maps.back());
        maps.back()->setBounds(0, 0, 230, 20);
        maps.back()->moduleDidUpdate(PATCH_UPDATE_SEVERAL, nullptr);
        // Building sets the panel's own size, so the final bounds are given afterwards. 116 is the
        // lower edge of the last row of a mapping.
        maps.back()->setBounds(300, 120 * int(s), 230, 116);
    }
    // The volume knob of the Patch module, dragged down.
    auto* volume = dynamic_cast<KULParamKnob*>(patch.paramComponentAt(0));
    ASSERT_NE(volume, nullptr);
    const auto before = processor->undoHistory.position;
    // The first byte of the patch is parameter 0 of this module, the one the knob edits.
    const unsigned char start = processor->state.currentPatch.sections[0];
    const auto centre = volume->getLocalBounds().getCentre();
    window.press(*volume, centre);
    // Six separate moves, each of which can change the value. They must be joined into one undo
    // step by the time the button is released.
    for (int dy = 3; dy <= 18; dy += 3) window.dragTo(*volume, centre + juce::Point<int>(0, dy));
    window.release(*volume, centre + juce::Point<int>(0, 18));
    EXPECT_EQ(processor->undoHistory.position, before + 1);
    EXPECT_NE(processor->state.currentPatch.sections[0], start);
    // The knob shows the value that the processor stored, so the edit went through the processor
    // and did not stay in the widget.
    EXPECT_EQ(processor->state.currentPatch.sections[0], volume->shownValue());
    // A held note: the lights of the standard mappings follow the engine's mapping outputs.
    processor->keyboardState.noteOn(1, 64, 0.9f);
    auto const& snapshot = editor.renderFeedback(20);
    ASSERT_NE(snapshot.mapping_values, nullptr);
    int lit = 0;
    for (auto& m : maps) {
        m->updateFeedbackWithSnapshot(snapshot);
        // Clamps the engine's value the way the light does, or an output beyond 1 would never
        // match.
        const float engine = juce::jlimit(-1.0f, 1.0f, snapshot.mapping_values[m->coordinates().slot]);
        // Compares in steps of 1/25 and allows one step of difference, because the light ignores
        // changes that are too small to see.
        EXPECT_LE(std::abs(int(engine * 25.0f) - int(m->getTitlebar().activityIndicator().activity * 25.0f)), 1);
        lit += m->getTitlebar().activityIndicator().activity != 0.0f;
    }
    EXPECT_GT(lit, 0) << "the expression mapping of a held note is active";
    processor->keyboardState.noteOff(1, 64, 0.0f);
    // These panels go while the editor and the processor they refer to are still there.
    maps.clear();
}
