// The parameter widgets under events injected into a window of the test display, with their
// menus answered through the menu hook (built and handled as a person's choice would be).
#include <gtest/gtest.h>

#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_param_checkbox.h"
#include "editor/components/kul_param_destination_selector.h"
#include "editor/components/kul_param_knob.h"
#include "editor/components/kul_param_selector.h"
#include "editor/components/kul_param_spinner.h"
#include "editor/components/kul_param_switchbox.h"
#include "editor/components/kul_popup_menu_item.h"
#include "editor/components/kul_popup_menus.h"
#include "editor/components/kul_timer.h"
#include "patch/generated/metapatch_types.h"
#include "patch/patch_operations.h"
#include "probes.h"
#include "recording_editor.h"
#include "test_window.h"

#include <cmath>
#include <cstring>

using namespace zorna_test;

namespace {

// The descriptor is looked up through the patch because a module's parameter list depends on the
// type byte stored in its slot. A type has to be written into the patch before this is called for
// that slot. Coordinates that match nothing throw, which ends the running test instead of handing
// out a bad reference.
metapatch_param_t const& descriptorOf(patch_t const& patch, metapatch_param_coords_t c) {
    auto const* module = metapatch_module(patch.sections, c.section, c.slot);
    // The null check has to come first, since the second condition already reads the module.
    if (module == nullptr || c.param >= module->param_count) throw std::runtime_error("no such parameter");
    return module->params[c.param];
}

// Gives direct access to the raw bytes of one mapping, past the editor and its undo steps. There
// is no range check, so slot must stay below PATCH_MAPPINGS_SLOTS. As used below, byte 0 is the
// source and a non-zero value there marks the slot as taken, byte 1 is the destination module,
// byte 2 the destination index and byte 9 the sidechain source.
unsigned char* mappingOf(patch_t& p, unsigned slot) { return p.sections + PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * slot; }

// Catches every menu shown through KULShowPopupMenu.
struct MenuCatcher {
    // The hook captures this, so the catcher has to stay at one address for as long as the hook is
    // set.
    MenuCatcher() {
        KULSetPopupMenuHook([this](juce::PopupMenu const& menu, juce::PopupMenu::Options const& options,
                                   std::function<void(int)> done) {
            ++shown;
            // The menu arrives by reference, so a copy is kept for inspection after the hook has
            // returned.
            last = menu;
            area = options.getTargetScreenArea();
            itemHeight = options.getStandardItemHeight();
            answer = std::move(done);
        });
    }
    // Without this the hook would go on pointing at a destroyed catcher and the next menu would
    // write into it.
    ~MenuCatcher() { KULSetPopupMenuHook(nullptr); }
    // Answers the open menu as a person would; id 0 stands for dismissing it. The assertion leaves
    // only this function, not the calling test.
    void choose(int id) {
        ASSERT_TRUE(answer) << "no menu is open";
        // The callback is taken out before it runs, so that a menu opened from inside it can store
        // its own answer without being overwritten afterwards.
        auto done = std::move(answer);
        // A moved-from std::function has no specified state, so it is emptied by hand. A second
        // choose without a new menu then fails the assertion above.
        answer = nullptr;
        done(id);
    }
    int shown = 0;
    juce::PopupMenu last;
    juce::Rectangle<int> area;
    int itemHeight = 0;
    std::function<void(int)> answer;
};

// Lists the top level only: an entry that opens a submenu contributes its own text, not the texts
// inside it.
std::vector<juce::String> itemTexts(juce::PopupMenu const& menu) {
    std::vector<juce::String> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (!it.getItem().isSeparator) out.push_back(it.getItem().text);
    return out;
}

bool contains(std::vector<juce::String> const& v, juce::String const& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

struct Widgets : ::testing::Test {
    Widgets() {
        // With all mappings zeroed, the first free slot is 0 and the tests decide exactly which
        // slots are in use.
        for (unsigned s = 0; s < PATCH_MAPPINGS_SLOTS; ++s) std::memset(mappingOf(editor.patch, s), 0, PATCH_MAPPINGS_STRIDE);
    }
    // Resolved at the time of the call, so a type byte changed just before is taken into account.
    metapatch_param_t const& param(metapatch_param_coords_t c) { return descriptorOf(editor.patch, c); }
    // Reads the byte in the editor's patch, as opposed to what a widget shows. Tests compare the
    // two to see that an edit reached both.
    unsigned char stored(metapatch_param_coords_t c) { return *patch_param(editor.currentPatch(), c); }

    // Declared before the window, which is given its address. Members are destroyed in reverse
    // order, so the window goes first.
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    RecordingEditor editor;
    TestWindow window{600, 400, &lf};
    MenuCatcher menus;
};

// The first modulator type whose parameter 2 is a trigger source.
unsigned char lfoType() {
    // The type is searched for by its descriptor instead of being named by number, so the tests do
    // not depend on the order of the generated type list.
    for (unsigned t = 0; t < METAPATCH_MOD_TYPE_COUNT; ++t) {
        auto const& m = metapatch_section_mod_module[t];
        // The count is checked before parameter 2 is read, and its type pointer before the tag,
        // since a parameter may have no type.
        if (m.param_count > 2 && m.params[2].type != nullptr && m.params[2].type->tag == METAPATCH_TAG_TRIGGER_SOURCE)
            return (unsigned char)t;
    }
    return 0;
}

// Coordinates are section, slot and parameter. This one appears as "0,0,0" in the gesture calls
// that the editor records.
constexpr metapatch_param_coords_t kVolume{PATCH_SECTION_GENERAL, 0, 0};
constexpr metapatch_param_coords_t kSemitone{PATCH_SECTION_GENERAL, 0, 2};  // bipolar
constexpr metapatch_param_coords_t kGlideType{PATCH_SECTION_GENERAL, 0, 5};
constexpr metapatch_param_coords_t kRepeats{PATCH_SECTION_GENERAL, 5, 4};  // 1..8
// As the source of a mapping this macro has the value 28, which the tests below write into mapping
// bytes.
constexpr metapatch_param_coords_t kMacro1{PATCH_SECTION_GENERAL, 6, 0};
constexpr metapatch_param_coords_t kSource{PATCH_SECTION_MAPPINGS, 0, 0};
// A destination takes two parameters of the mapping: 1 holds the module and 2 the index within it.
// The selector is built on the first and is updated for both.
constexpr metapatch_param_coords_t kDestination{PATCH_SECTION_MAPPINGS, 0, 1};

}  // namespace

// ---- base ---------------------------------------------------------------------------------

TEST_F(Widgets, ChangeMaskRereadsOnlyForItsSlotAndParameter) {
    KULParamKnob knob(editor, kVolume, param(kVolume));
    // The update carries one change byte per module, so the knob's section and slot have to be
    // turned into a flat index first.
    const unsigned module = patch_module_index(kVolume.section, kVolume.slot);
    struct Case { unsigned char change; bool rereads; };
    // The volume is parameter 0 of its module. A change byte of 3 names another parameter and must
    // be ignored, while 0 names the volume itself.
    const Case cases[] = {{PATCH_UPDATE_UNCHANGED, false}, {3, false}, {0, true}, {PATCH_UPDATE_SEVERAL, true}, {0x30, true}};
    for (auto const& c : cases) {
        SCOPED_TRACE(int(c.change));
        // The knob is told 7 and the patch then gets 99 behind its back. Whichever number it shows
        // afterwards tells whether it read the patch again.
        knob.update(7, 0);
        *patch_param(editor.currentPatch(), kVolume) = 99;
        patch_update_t update;
        // Starts from a cleared update, so that only the byte set next can cause a reread.
        patch_update_clear(update);
        update.modules[module] = c.change;
        knob.patchDidUpdate(update);
        EXPECT_EQ(knob.shownValue(), c.rereads ? 99 : 7);
    }
}

TEST_F(Widgets, DisabledWidgetsShowNoHelpOpenNoMenuAndEditNothing) {
    KULParamKnob knob(editor, kVolume, param(kVolume));
    KULParamSpinner spinner(editor, kRepeats, param(kRepeats));
    KULParamSelector selector(editor, kSource, param(kSource));
    KULParamSwitchbox switchbox(editor, kGlideType, param(kGlideType));
    KULParamCheckbox checkbox(editor, kGlideType, param(kGlideType));
    KULParamDestinationSelector destination(editor, kDestination, param(kDestination));
    KULParamComponent* all[] = {&knob, &spinner, &selector, &switchbox, &checkbox, &destination};
    int x = 0;
    // The widgets are 60 wide at steps of 80, which leaves gaps of 20 between them. The last one
    // ends at 460, inside the window's 600.
    for (auto* w : all) {
        window.place(*w, {x, 20, 60, 40});
        x += 80;
        w->setEnabled(false);
    }
    window.settle();
    for (auto* w : all) {
        // Hover, left click, right click and a drag are tried in turn, so that help, menus and
        // edits all get their chance to appear.
        window.moveTo(*w, {30, 20});
        window.click(*w, {30, 20});
        window.click(*w, {30, 20}, juce::ModifierKeys::rightButtonModifier);
        // This press is near the right edge, the side where a spinner has its arrows, and the drag
        // goes up by 10 pixels.
        window.press(*w, {50, 12});
        window.dragTo(*w, {50, 2});
        window.release(*w, {50, 2});
        window.moveAway();
    }
    EXPECT_EQ(editor.count("showHelp"), 0);
    EXPECT_EQ(editor.count("pushTransaction"), 0);
    EXPECT_EQ(menus.shown, 0);

    // Disabled under the pointer: the help goes away.
    knob.setEnabled(true);
    window.moveTo(knob, {30, 20});
    EXPECT_TRUE(editor.helpShown);
    // The pointer does not move here, so no exit event arrives. The widget has to take its help
    // down as part of being disabled.
    knob.setEnabled(false);
    EXPECT_FALSE(editor.helpShown);
}

TEST(KULTimerTest, CallsBackWhenDueAndNotAfterDestruction) {
    // Declared outside the inner block, because the callback refers to it and it is read again
    // after the timer has gone.
    int calls = 0;
    {
        KULTimer empty;
        empty.timerCallback();  // no callback: nothing happens
        KULTimer timer;
        timer.callback = [&] { ++calls; };
        timer.start(40);
        // Called by hand right after the start, when the 40 ms have not passed yet. The timer must
        // neither call back nor give up.
        timer.timerCallback();  // an early tick waits for the rest
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(timer.isTimerRunning());
        // 150 ms leaves ample room for the 40 ms to pass. At least one call is asked for, not an
        // exact number, as message timing varies.
        pumpMessages(150);
        EXPECT_GE(calls, 1);
        // Started again so that a call is still pending when the block ends and the timer is
        // destroyed.
        timer.start(30);
    }
    const int before = calls;
    // Longer than the 30 ms just requested, so a timer that survived its destruction would show up
    // in the count.
    pumpMessages(100);
    EXPECT_EQ(calls, before) << "a destroyed timer stops";
}

// ---- knob ---------------------------------------------------------------------------------

TEST_F(Widgets, KnobDragSpeedsAndLimits) {
    KULParamKnob knob(editor, kVolume, param(kVolume));
    window.place(knob, {100, 100, 40, 40});
    struct Case {
        int start;
        // The y values are positions within the knob, not distances. From the press at 20, the
        // single position 3 is a move of 17 pixels.
        std::vector<int> ys;  // drag positions from the press at y = 20
        bool shift;
        int expected;
        int pushes;
    };
    // The pushes column counts changes of value, not drag events. From 125 the first move of 10
    // pixels already reaches 127, so the two moves after it push nothing and one push remains.
    const Case cases[] = {
        {64, {19, 18, 17, 16}, false, 68, 4},      // 1 px each: one step per pixel
        {20, {3}, false, 20 + 5 * 17, 1},          // 17 px at once: five steps per pixel
        {64, {10, 0}, true, 66, 2},                // Shift: one step per event
        {64, {30, 40}, true, 62, 2},
        {127, {19, 10, 0}, false, 127, 0},         // beyond the top: no change, nothing pushed
        {0, {21, 22}, false, 0, 0},                // beyond the bottom
        {125, {10, 0, -10}, false, 127, 1},        // reaches the top and stays
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.start);
        // The knob and the patch are set to the same start. Where nothing is pushed, the stored
        // value can then still be compared with the expected one.
        knob.update((unsigned char)c.start, 0);
        *patch_param(editor.currentPatch(), kVolume) = (unsigned char)c.start;
        editor.calls.clear();
        window.press(knob, {20, 20});
        for (int y : c.ys)
            window.dragTo(knob, {20, y}, c.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());
        window.release(knob, {20, c.ys.back()});
        // The pointer leaves between cases, so that the next press begins with a fresh entry into
        // the knob.
        window.moveAway();
        EXPECT_EQ(knob.shownValue(), c.expected);
        EXPECT_EQ(editor.count("pushTransaction"), c.pushes);
        EXPECT_EQ(stored(kVolume), c.expected);
    }
}

TEST_F(Widgets, KnobDragIsOneUndoStepAndOneGestureAndIgnoresPatchUpdates) {
    KULParamKnob knob(editor, kVolume, param(kVolume));
    window.place(knob, {100, 100, 40, 40});
    // From 127 the first move up changes nothing, so the first push only comes with the move down.
    // The order of calls must be the same in both runs.
    for (int start : {64, 127}) {  // from the middle, and from the top (the first movement changes nothing)
        SCOPED_TRACE(start);
        knob.update((unsigned char)start, 0);
        editor.calls.clear();
        // The list of calls is cleared for each run but the number of undo steps keeps growing, so
        // the difference is what counts.
        const int steps = editor.undoSteps;
        window.press(knob, {20, 20});
        window.dragTo(knob, {20, 10});  // at 127: up, no change
        window.dragTo(knob, {20, 30});
        const int shown = knob.shownValue();
        // If the knob took this value, it would jump to 3 under the pointer and the rest of the
        // drag would go on from there.
        knob.update(3, 0);  // a patch update in the middle of the drag
        EXPECT_EQ(knob.shownValue(), shown);
        window.dragTo(knob, {20, 40});
        window.release(knob, {20, 40});
        EXPECT_EQ(editor.undoSteps - steps, 1);
        EXPECT_FALSE(editor.coalescing);
        EXPECT_EQ(editor.count("beginGesture 0,0,0"), 1);
        EXPECT_EQ(editor.count("endGesture 0,0,0"), 1);
        // The number of pushes stands on both sides and cancels out. What remains is that the
        // final value was reported to the gesture exactly once.
        EXPECT_EQ(editor.count("pushTransaction"), editor.count("updateGesture 0,0,0=" + std::to_string(knob.shownValue())) +
                                                        (editor.count("pushTransaction") - 1));
        // Order: begin, push, update, coalescence on, ..., end, coalescence off.
        std::vector<std::string> order;
        // Help calls come from the pointer entering the knob, not from the edit, so they are
        // dropped before the order is compared.
        for (auto const& c : editor.calls)
            if (c.rfind("showHelp", 0) != 0 && c.rfind("hideHelp", 0) != 0) order.push_back(c);
        // Stops here if there are too few calls, since the fixed indices below would read past the
        // end.
        ASSERT_GE(order.size(), 4u);
        EXPECT_EQ(order[0], "beginGesture 0,0,0");
        EXPECT_EQ(order[1], "pushTransaction");
        EXPECT_EQ(order[2].rfind("updateGesture", 0), 0u);
        // Coalescence is switched on only after the first push. That push opens a new undo step
        // and the later ones join it; switched on earlier, the drag could merge into the edit
        // before it.
        EXPECT_EQ(order[3], "setTransactionCoalescence 1");
        EXPECT_EQ(order[order.size() - 2], "endGesture 0,0,0");
        // Left on, the next unrelated edit would be merged into this drag.
        EXPECT_EQ(order.back(), "setTransactionCoalescence 0");
        window.moveAway();
    }
}

TEST_F(Widgets, KnobDoubleClickResetsAndShowsTheDefaultAtOnce) {
    KULParamKnob knob(editor, kSemitone, param(kSemitone));
    window.place(knob, {100, 100, 40, 40});
    // Changes only what the knob shows. The value 10 differs from the default, so the reset is
    // visible.
    knob.update(10, 0);
    window.click(knob, {20, 20});
    window.click(knob, {20, 20});
    // No patch update is delivered in between, so the knob has to show the default by itself.
    EXPECT_EQ(knob.shownValue(), param(kSemitone).default_value);
    ASSERT_FALSE(editor.transactions.empty());
    // Kind 3 is the reset transaction, the same kind that "Reset" in a checkbox's menu pushes.
    // Writing a value is kind 2.
    EXPECT_EQ(editor.transactions.back().kind, 3);
    // The bipolar default (64) points straight up.
    EXPECT_NEAR(knob.pointerAngle(), 4.7123885f, 1e-5f);
}

TEST_F(Widgets, KnobBubbleAfterHoverOrPressWithTheFormattedValue) {
    KULParamKnob knob(editor, kVolume, param(kVolume));
    window.place(knob, {100, 100, 40, 40});
    knob.update(100, 0);
    // The expected text comes from the parameter's own formatter, so the test holds whatever unit
    // or rounding that uses.
    char expected[256] = {};
    param(kVolume).type->format(expected, sizeof expected, 100, kVolume, editor.currentPatch());

    // Leaving within 350 ms: no bubble, even once the time has passed.
    window.moveTo(knob, {20, 20});
    // 100 ms is short of the 350 ms delay. The wait after leaving goes past it, so a delay that
    // was not cancelled would show the bubble then.
    pumpMessages(100);
    window.moveAway();
    pumpMessages(450);
    EXPECT_FALSE(knob.bubbleShown());

    window.moveTo(knob, {20, 20});
    pumpMessages(200);
    EXPECT_FALSE(knob.bubbleShown());
    // Together with the 200 ms before, the pointer has now rested for about 600 ms.
    pumpMessages(400);
    EXPECT_TRUE(knob.bubbleShown());
    EXPECT_EQ(knob.bubble().text, juce::String(expected));
    // The bubble is a child of the window and not of the knob, whose 40 by 40 bounds would clip
    // it.
    EXPECT_EQ(knob.bubble().getParentComponent(), &window);
    window.moveAway();
    EXPECT_FALSE(knob.bubbleShown());
    // Hiding also takes the bubble out of the window, so no invisible child is left behind.
    EXPECT_EQ(knob.bubble().getParentComponent(), nullptr);

    // A press shows it at once.
    window.press(knob, {20, 20});
    // No messages are pumped after the press, so the bubble cannot have come from the hover delay.
    EXPECT_TRUE(knob.bubbleShown());
    window.release(knob, {20, 20});
}

TEST_F(Widgets, WheelOverAWidgetReachesItsParent) {
    struct Parent : juce::Component {
        // A JUCE component passes wheel events on to its parent unless it handles them. The
        // counter shows that the knob does not swallow them, which would stop a scrolling parent
        // whenever the pointer was over a knob.
        void mouseWheelMove(juce::MouseEvent const&, juce::MouseWheelDetails const&) override { ++wheels; }
        int wheels = 0;
    } parent;
    KULParamKnob knob(editor, kVolume, param(kVolume));
    parent.addAndMakeVisible(knob);
    knob.setBounds(10, 10, 40, 40);
    window.place(parent, {50, 50, 100, 100});
    knob.update(64, 0);
    window.wheel(knob, {20, 20}, 0.5f);
    EXPECT_EQ(parent.wheels, 1);
    EXPECT_EQ(knob.shownValue(), 64);
}

TEST_F(Widgets, KnobContextMenuByFreeAndFullMappingSlots) {
    KULParamKnob volume(editor, kVolume, param(kVolume));
    KULParamKnob macro(editor, kMacro1, param(kMacro1));
    ASSERT_TRUE(macro.isMacro());
    // A mapping names its destination by this list id, not by section and slot.
    const unsigned char volumeList = patch_module_list_id(0, 0);
    auto const* general = metapatch_module(editor.currentPatch(), 0, 0);
    int volumePosition = 0;
    // Byte 2 of a mapping is a position in the module's list of mappable parameters and not a
    // parameter number. The position of parameter 0 therefore has to be searched for.
    for (uint64_t j = 0; j < general->mappable_count; ++j)
        if (general->mappable[j] == 0) volumePosition = int(j);

    auto v = itemTexts(volume.buildContextMenu());
    EXPECT_EQ(v, (std::vector<juce::String>{"Reset", "Add mapping from..."}));
    // A macro is the source of a mapping and a continuous parameter its destination, hence "to"
    // here and "from" above.
    auto m = itemTexts(macro.buildContextMenu());
    EXPECT_EQ(m, (std::vector<juce::String>{"Reset", "Add mapping to..."}));

    // One mapping aims at the volume, one uses macro 1: "Go to..." appears.
    mappingOf(editor.patch, 0)[0] = 3, mappingOf(editor.patch, 0)[1] = volumeList, mappingOf(editor.patch, 0)[2] = (unsigned char)volumePosition;
    // 28 is macro 1 as a source. The slot's other bytes stay zero, because for the macro only the
    // source matters.
    mappingOf(editor.patch, 1)[0] = 28;
    EXPECT_EQ(itemTexts(volume.buildContextMenu()), (std::vector<juce::String>{"Reset", "Add mapping from...", "Go to..."}));
    EXPECT_EQ(itemTexts(macro.buildContextMenu()), (std::vector<juce::String>{"Reset", "Add mapping to...", "Go to..."}));

    // All 32 in use: only "Go to..." for the continuous parameter, "Reset" alone for the macro.
    for (unsigned s = 2; s < 32; ++s) mappingOf(editor.patch, s)[0] = 1;
    EXPECT_EQ(itemTexts(volume.buildContextMenu()), (std::vector<juce::String>{"Reset", "Go to..."}));
    EXPECT_EQ(itemTexts(macro.buildContextMenu()), (std::vector<juce::String>{"Reset"}));

    // Results: go to a mapping, reset.
    editor.calls.clear();
    // The high bits tell the kind of entry and the low bits carry the slot: 0x20000 is a mapping
    // aiming at this parameter, 0x40000 a mapping using this macro. Here they lead to mapping
    // slots 0 and 1.
    volume.handleContextMenuResult(0x20000 | 0);
    macro.handleContextMenuResult(0x40000 | 1);
    volume.handleContextMenuResult(1);
    // 0 is a dismissed menu and leaves no call, so the one push in the list below comes from the
    // reset before it.
    volume.handleContextMenuResult(0);
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"focusOnModule 4,0", "focusOnModule 4,1", "pushTransaction"}));
    // A full patch takes no new mapping.
    volume.handleContextMenuResult(0x100 | 5);
    EXPECT_EQ(editor.count("pushTransaction"), 1);

    // The alternate matrix has macros at 0..13 only.
    for (unsigned char i : {0, 13, 14}) {
        const metapatch_param_coords_t c{PATCH_SECTION_GENERAL, 7, i};
        auto const* mod = metapatch_module(editor.currentPatch(), 0, 7);
        // Indices the module lacks are skipped before param is called, as the lookup would throw
        // for them.
        if (i >= mod->param_count) continue;
        KULParamKnob alt(editor, c, param(c));
        // Both conditions are needed: the position must be below 14 and the type must be a macro.
        EXPECT_EQ(alt.isMacro(), i < 14 && param(c).type->tag == METAPATCH_TAG_MACRO) << int(i);
    }
}

TEST_F(Widgets, AddMappingWritesElevenTransactionsInOneBracket) {
    KULParamKnob volume(editor, kVolume, param(kVolume));
    KULParamKnob macro(editor, kMacro1, param(kMacro1));
    mappingOf(editor.patch, 0)[0] = 7;  // slot 0 is taken: the new mapping goes to slot 1
    struct Case {
        KULParamKnob* knob;
        int result;
        unsigned char source, module, index;
        bool focuses;
    };
    // The same search for the volume's position in the mappable list, since that position is what
    // the new mapping has to store.
    auto const* general = metapatch_module(editor.currentPatch(), 0, 0);
    unsigned char volumePosition = 0;
    for (uint64_t j = 0; j < general->mappable_count; ++j)
        if (general->mappable[j] == 0) volumePosition = (unsigned char)j;
    // For the volume, 0x100 | 12 means source 12, and module and index are its own. For the macro,
    // 0x10000 | (5 << 8) | 2 is 0x10502: module 5, index 2, with its own number 28 as the source.
    // Only the volume's case moves the focus to the new mapping.
    const Case cases[] = {{&volume, 0x100 | 12, 12, patch_module_list_id(0, 0), volumePosition, true},
                          {&macro, 0x10000 | (5 << 8) | 2, 28, 5, 2, false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.result);
        // The menu is built before its result is handled, as it would be in use.
        c.knob->buildContextMenu();
        // Read before the result is handled, because the mapping fills this slot. It is 1 in the
        // first case and 2 in the second.
        const unsigned slot = metapatch_first_unassigned_mapping_slot(editor.currentPatch());
        editor.calls.clear();
        editor.transactions.clear();
        const int steps = editor.undoSteps;
        c.knob->handleContextMenuResult(c.result);
        // Guards the indexed checks below. Eleven is the whole mapping, so no byte is left over
        // from an earlier use of the slot.
        ASSERT_EQ(editor.transactions.size(), 11u);
        for (unsigned i = 0; i < 11; ++i) {
            EXPECT_EQ(editor.transactions[i].kind, 2);
            EXPECT_EQ(editor.transactions[i].section, PATCH_SECTION_MAPPINGS);
            EXPECT_EQ(editor.transactions[i].slot, slot);
            EXPECT_EQ(editor.transactions[i].param, i);
        }
        EXPECT_EQ(editor.calls[0], "pushTransaction");
        // Coalescence goes on after the first of the eleven pushes, so one undo takes the whole
        // mapping away.
        EXPECT_EQ(editor.calls[1], "setTransactionCoalescence 1");
        EXPECT_EQ(editor.undoSteps - steps, 1);
        auto const* m = mappingOf(editor.patch, slot);
        EXPECT_EQ(m[0], c.source);
        EXPECT_EQ(m[1], c.module);
        EXPECT_EQ(m[2], c.index);
        EXPECT_EQ(m[3], 127);
        // Source, destination and the 127 are set on purpose. The last parameter stands in for the
        // rest, which take the defaults from their descriptors.
        EXPECT_EQ(m[10], metapatch_section_mappings_module[0].params[10].default_value);
        // Coalescence is closed in both cases. For the volume the focus call comes after that, so
        // it is the last one recorded.
        EXPECT_EQ(editor.calls.back(), c.focuses ? "focusOnModule 4," + std::to_string(slot) : "setTransactionCoalescence 0");
    }

    // The slot free when the menu opened was taken since: the first free slot is used, the
    // taken one is left alone.
    volume.buildContextMenu();
    // Slots 0 to 2 are taken by now, so this is 3 and the mapping has to end up in slot 4.
    const unsigned planned = metapatch_first_unassigned_mapping_slot(editor.currentPatch());
    mappingOf(editor.patch, planned)[0] = 40;
    volume.handleContextMenuResult(0x100 | 5);
    EXPECT_EQ(mappingOf(editor.patch, planned)[0], 40);
    EXPECT_EQ(mappingOf(editor.patch, planned + 1)[0], 5);
}

TEST_F(Widgets, KnobDestroyedMidDragClosesItsGestureAndCoalescence) {
    // Held by pointer so that the knob can be destroyed at a chosen moment, while the button is
    // still down.
    auto knob = std::make_unique<KULParamKnob>(editor, kVolume, param(kVolume));
    window.place(*knob, {100, 100, 40, 40});
    knob->update(64, 0);
    window.press(*knob, {20, 20});
    window.dragTo(*knob, {20, 10});
    // Shows that the drag really has an open bracket; otherwise the checks after the destruction
    // would prove nothing.
    EXPECT_TRUE(editor.coalescing);
    // No release will ever reach this knob, so its destructor has to end the gesture and switch
    // coalescence off. Left open, later edits would be merged into the drag.
    knob.reset();
    EXPECT_FALSE(editor.coalescing);
    EXPECT_EQ(editor.count("endGesture 0,0,0"), 1);
    window.moveAway();
}

TEST_F(Widgets, KnobFeedbackFromSnapshotsRepaintsOnlyOnChange) {
    KULParamKnob knob(editor, kVolume, param(kVolume));
    KULParamKnob macro(editor, kMacro1, param(kMacro1));
    // Only in matrix view does a macro follow its value source.
    macro.setupForMatrixView();
    patch_snapshot_t s{};
    // -1 marks an unused entry. The zeros from the initialisation would not do, since 0 is itself
    // a valid offset into the patch.
    for (auto& o : s.target_offsets) o = -1;
    // Snapshots name a target by its byte distance from the start of the patch, so that is how a
    // knob recognises its own entries.
    const int16_t offset = int16_t(patch_param(editor.currentPatch(), kVolume) - editor.currentPatch());
    s.target_offsets[5] = offset, s.target_values[5] = 40;
    s.target_offsets[9] = offset, s.target_values[9] = 90;  // the last match wins
    knob.updateFeedbackWithSnapshot(s);
    EXPECT_TRUE(knob.feedbackActive());
    EXPECT_EQ(knob.modulatedValue(), 90);
    // Taken as a baseline, because the first snapshot has already asked for repaints.
    const int repaints = knob.repaintRequests();
    knob.updateFeedbackWithSnapshot(s);
    EXPECT_EQ(knob.repaintRequests(), repaints) << "no change, no repaint";
    // With entry 9 gone, entry 5 is the last match. The value falls back from 90 to 40, and that
    // change has to repaint.
    s.target_offsets[9] = -1;
    knob.updateFeedbackWithSnapshot(s);
    EXPECT_EQ(knob.modulatedValue(), 40);
    EXPECT_GT(knob.repaintRequests(), repaints);

    // A macro in matrix view follows its value source while a mapping uses it; NaN counts as 0.
    macro.updateFeedbackWithSnapshot(s);
    EXPECT_FALSE(macro.macroInUse());
    // The source byte makes the slot count as used and byte 9 names macro 1. Being a sidechain is
    // enough for the macro to count as in use.
    mappingOf(editor.patch, 3)[0] = 2, mappingOf(editor.patch, 3)[9] = 28;  // as sidechain
    s.value_sources[28] = 0.5f;
    macro.updateFeedbackWithSnapshot(s);
    EXPECT_TRUE(macro.macroInUse());
    // 0.5 * 127 is 63.5, and the fraction is dropped.
    EXPECT_EQ(macro.modulatedValue(), 63);
    // Converting NaN or infinity to an integer is undefined in C++, so the knob has to catch them
    // first. Infinity gives 0 too, not the maximum.
    s.value_sources[28] = std::nanf("");
    macro.updateFeedbackWithSnapshot(s);
    EXPECT_EQ(macro.modulatedValue(), 0);
    s.value_sources[28] = INFINITY;
    macro.updateFeedbackWithSnapshot(s);
    EXPECT_EQ(macro.modulatedValue(), 0);
    macro.clearFeedback();
    EXPECT_FALSE(macro.feedbackActive());
    EXPECT_FALSE(macro.macroInUse());
}

TEST_F(Widgets, KnobColoursByState) {
    struct Case {
        char const* name;
        bool feedback, matrix, morph;
    };
    const Case cases[] = {{"normal", false, false, false}, {"feedback", true, false, false}, {"matrix", false, true, false},
                          {"morph", false, false, true}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a macro has the matrix look under test, so that case uses another parameter than
        // the rest.
        const metapatch_param_coords_t coords = c.matrix ? kMacro1 : kVolume;
        KULParamKnob knob(editor, coords, param(coords));
        if (c.matrix) knob.setupForMatrixView();
        knob.morphStyle = c.morph;
        // At full value the arc spans the whole sweep, so it is certain to cross the probe on the
        // right.
        knob.update(127, 0);
        if (c.feedback) {
            patch_snapshot_t s{};
            for (auto& o : s.target_offsets) o = -1;
            // One entry aimed at this knob is enough to turn feedback on. Its value 0 is far from
            // the shown 127, yet the probes stay at the place of the full value.
            s.target_offsets[0] = int16_t(patch_param(editor.currentPatch(), coords) - editor.currentPatch());
            s.target_values[0] = 0;
            knob.updateFeedbackWithSnapshot(s);
        }
        window.place(knob, {100, 100, 60, 60});
        auto const image = window.snapshot(knob);
        auto const bg = lf.findColour(panelBackgroundColourId);
        // The value arc at full value ends at the lower right: probe the arc on the right side.
        const int cx = 30, R = int(std::max(1.0f, 0.5f * 54 - 1.0f));
        auto const arcPixel = pixelAt(image, cx + R, 30);
        juce::Colour expectedArc = lf.findColour(c.feedback ? complementSoftColourId : accentSoftColourId);
        if (c.morph) expectedArc = lf.findColour(complementSoftColourId);
        if (c.matrix) {
            // An unused macro is dimmed: the arc shows through the 75 % cover.
            auto const dimmed = expectedArc.interpolatedWith(bg, 0.75f);
            // The colour passes through a translucent cover, which brings rounding, so a
            // difference of 3 is allowed. The other cases compare exactly.
            EXPECT_LE(std::abs(int(juce::Colour(arcPixel).getRed()) - int(dimmed.getRed())), 3);
        } else {
            EXPECT_EQ(hex(arcPixel), hex(expectedArc.getARGB()));
        }
        // The pointer of the full value points to the lower right; probe along it.
        const float a = 2.1991153f + 5.0265474f;
        const float r = 0.2f * 54;
        auto const pointerPixel = pixelAt(image, int(std::lround(cx + r * std::cos(a))), int(std::lround(30 + r * std::sin(a))));
        if (!c.matrix) {
            // In the morph style the pointer takes the background colour. The pointer is a
            // slanted, smoothed line, hence the wide tolerance of 12.
            auto const expectedPointer = c.morph ? bg : lf.findColour(c.feedback ? complementStrongColourId : accentStrongColourId);
            EXPECT_LE(std::abs(int(juce::Colour(pointerPixel).getGreen()) - int(expectedPointer.getGreen())), 12)
                << hex(pointerPixel) << " vs " << hex(expectedPointer.getARGB());
        }
        window.removeChildComponent(&knob);
    }
}

TEST_F(Widgets, BipolarKnobAtTheCentreHasNoValueArcAndTicksShow) {
    KULParamKnob knob(editor, kSemitone, param(kSemitone));
    knob.update(64, 0);
    window.place(knob, {100, 100, 60, 60});
    auto const image = window.snapshot(knob);
    // The track is the soft accent colour moved 57 % towards the background, so it can be told
    // from a value arc in the plain soft accent.
    auto const track = lf.findColour(accentSoftColourId).interpolatedWith(lf.findColour(panelBackgroundColourId), 0.57f);
    const int R = 26;
    EXPECT_EQ(hex(pixelAt(image, 30, 30 - R)), hex(track.getARGB())) << "at twelve o'clock only the track";
    // The right side lies on the way from the centre to the maximum. Seeing the track here means
    // that the arc has no length at 64.
    EXPECT_EQ(hex(pixelAt(image, 30 + R, 30)), hex(track.getARGB()));
    // The tick at the top sits outside the track, from 0.55 s to 0.7 s - 2 (s = 54).
    // The tick of the maximum, at 144 degrees from straight up, outside the track.
    EXPECT_TRUE(hasInk(image, {46, 52, 4, 4}, lf.findColour(panelBackgroundColourId), 4));
    knob.update(127, 0);
    auto const moved = window.snapshot(knob);
    // From the top, the arc to the maximum runs clockwise through the right side, so the same
    // pixel now has the value colour.
    EXPECT_EQ(hex(pixelAt(moved, 30 + R, 30)), hex(lf.findColour(accentSoftColourId).getARGB()));
}

// ---- spinner ------------------------------------------------------------------------------

TEST_F(Widgets, SpinnerArrowHalvesStepAndRepeatStopsAtTheMaximum) {
    KULParamSpinner spinner(editor, kRepeats, param(kRepeats));
    window.place(spinner, {100, 100, 80, 30});
    spinner.update(4, 4);
    // The spinner draws its box inside its bounds, so the points to click are worked out from that
    // box and not from the widget's size.
    auto const box = spinner.boxArea().getSmallestIntegerContainer();
    const juce::Point<int> up(box.getRight() - 4, box.getY() + 3), down(box.getRight() - 4, box.getBottom() - 3);
    const juce::Point<int> body(box.getX() + 5, box.getCentreY());
    window.click(spinner, up);
    EXPECT_EQ(spinner.shownValue(), 5);
    window.click(spinner, down);
    // The pointer is taken off the arrow between two clicks at the same point. A double click is a
    // gesture of its own on a spinner: it opens the text field.
    window.moveTo(spinner, body, 500);
    window.click(spinner, down);
    EXPECT_EQ(spinner.shownValue(), 3);
    window.moveTo(spinner, body, 500);
    window.click(spinner, body);
    EXPECT_EQ(spinner.shownValue(), 3) << "outside the arrows a click does not step";
    // Three clicks on arrows changed the value and the one on the body did not. Each is its own
    // undo step, so coalescence ends with each release.
    EXPECT_EQ(editor.undoSteps, 3);

    // The schedule, by ticks: steps at ticks 2-4, 6-19, 21...; never past the maximum.
    spinner.update(1, 4);
    editor.transactions.clear();
    window.press(spinner, up, juce::ModifierKeys::leftButtonModifier);
    // The press itself makes the first step, before any tick.
    EXPECT_EQ(spinner.shownValue(), 2);
    std::vector<int> values;
    for (int tick = 1; tick <= 12; ++tick) {
        // Ticks are given by hand, so the schedule is checked without depending on real time.
        spinner.repeatTick();
        values.push_back(spinner.shownValue());
    }
    // Tick 1 waits, ticks 2 to 4 give 3, 4 and 5, tick 5 pauses and ticks 6 to 8 give 6, 7 and 8.
    // From there the value stays at the maximum although ticks go on.
    EXPECT_EQ(values, (std::vector<int>{2, 3, 4, 5, 5, 6, 7, 8, 8, 8, 8, 8}));
    EXPECT_EQ(spinner.repeatInterval(), 100);
    // One push for the press and six for the steps from 2 to 8.
    EXPECT_EQ(editor.transactions.size(), 7u) << "nothing is pushed at the maximum";
    window.release(spinner, up);
    EXPECT_FALSE(spinner.isRepeating());
    EXPECT_FALSE(editor.coalescing);
}

TEST_F(Widgets, SpinnerDragSensitivityAndDragFromAnArrow) {
    KULParamSpinner spinner(editor, kRepeats, param(kRepeats));  // range 1..8: 0.1 step per pixel
    window.place(spinner, {100, 100, 80, 30});
    spinner.update(4, 4);
    auto const box = spinner.boxArea().getSmallestIntegerContainer();
    const juce::Point<int> body(box.getX() + 5, box.getCentreY());
    window.press(spinner, body);
    // 9 pixels are 0.9 of a step and change nothing; the tenth completes it.
    window.dragTo(spinner, body.translated(0, -9));
    EXPECT_EQ(spinner.shownValue(), 4);
    window.dragTo(spinner, body.translated(0, -10));
    EXPECT_EQ(spinner.shownValue(), 5);
    // Distances count from the press and not from the last event. 25 pixels are 2.5 steps, cut to
    // 2, so 4 becomes 6.
    window.dragTo(spinner, body.translated(0, -25));
    EXPECT_EQ(spinner.shownValue(), 6);
    window.release(spinner, body.translated(0, -25));
    EXPECT_EQ(editor.undoSteps, 1);

    // From the up arrow: one step at the press, then the drag takes over from the value reached
    // and stops the repeat.
    window.moveTo(spinner, body, 500);
    const juce::Point<int> up(box.getRight() - 4, box.getY() + 3);
    window.press(spinner, up);
    EXPECT_EQ(spinner.shownValue(), 7);
    EXPECT_TRUE(spinner.isRepeating());
    // 10 pixels down is one step back from the 7 reached by the press. Counting from the 6 before
    // it would give 5.
    window.dragTo(spinner, up.translated(0, 10));
    EXPECT_EQ(spinner.shownValue(), 6);
    EXPECT_FALSE(spinner.isRepeating());
    window.release(spinner, up.translated(0, 10));
    // The step at the press and the drag after it share one undo step, the second of this test.
    EXPECT_EQ(editor.undoSteps, 2);
    EXPECT_FALSE(editor.coalescing);
}

TEST_F(Widgets, SpinnerTextEntryCommitsOnlyAWholeNumberInRange) {
    KULParamSpinner spinner(editor, kRepeats, param(kRepeats));
    window.place(spinner, {100, 100, 80, 30});
    spinner.update(4, 4);
    struct Case {
        char const* typed;
        juce::KeyPress end;
        int expected;
    };
    // Each case starts from the value the one before it left. 99 and 0 lie outside 1 to 8, and
    // Escape drops a 3 that would have been valid. The long row of zeros is refused although its
    // number would be in range.
    const Case cases[] = {{"7", juce::KeyPress(juce::KeyPress::returnKey), 7},
                          {"99", juce::KeyPress(juce::KeyPress::returnKey), 7},
                          {"", juce::KeyPress(juce::KeyPress::returnKey), 7},
                          {"abc", juce::KeyPress(juce::KeyPress::returnKey), 7},
                          {"2x", juce::KeyPress(juce::KeyPress::returnKey), 7},
                          {"00000000000000000003", juce::KeyPress(juce::KeyPress::returnKey), 7},
                          {"3", juce::KeyPress(juce::KeyPress::escapeKey), 7},
                          {"0", juce::KeyPress(juce::KeyPress::returnKey), 7},
                          {"2", juce::KeyPress(juce::KeyPress::returnKey), 2}};
    int steps = editor.undoSteps;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.typed);
        spinner.showTextEditor();
        ASSERT_TRUE(spinner.isEditing());
        // Keys go to the focused component, so the field must hold the focus before anything is
        // typed.
        ASSERT_TRUE(window.focus(spinner.textField()));
        // Select all and delete empty the field first, so that only the typed text is judged.
        window.key(juce::KeyPress('a', juce::ModifierKeys::ctrlModifier, 0));
        window.key(juce::KeyPress(juce::KeyPress::deleteKey));
        for (char const* p = c.typed; *p != 0; ++p) window.key(juce::KeyPress(*p, 0, juce::juce_wchar(*p)));
        // The field accepts any characters while typing. The check comes when Return is pressed.
        EXPECT_EQ(spinner.textField().getText(), juce::String(c.typed));
        window.key(c.end);
        EXPECT_FALSE(spinner.isEditing());
        EXPECT_EQ(spinner.shownValue(), c.expected);
        // Only "7" and the final "2" are stored. The shown value differs from 7 just in the last
        // case, so the count rises twice in all.
        if (spinner.shownValue() != 7 || std::string(c.typed) == "7") ++steps;
        EXPECT_EQ(editor.undoSteps, steps);
    }

    // A click outside closes the field without storing what was typed.
    spinner.showTextEditor();
    ASSERT_TRUE(window.focus(spinner.textField()));
    window.key(juce::KeyPress('a', juce::ModifierKeys::ctrlModifier, 0));
    window.key(juce::KeyPress('5', 0, '5'));
    // A second widget gives the click a real target outside the spinner.
    KULParamComponent elsewhere(editor, kVolume, param(kVolume));
    window.place(elsewhere, {300, 300, 40, 40});
    window.click(elsewhere, {10, 10});
    EXPECT_FALSE(spinner.isEditing());
    EXPECT_EQ(spinner.shownValue(), 2);
    // Closing the field this way must leave no undo step either, not just keep the value.
    EXPECT_EQ(editor.undoSteps, steps);

    // A double click opens it; so does "Edit value...".
    auto const box = spinner.boxArea().getSmallestIntegerContainer();
    window.click(spinner, {box.getX() + 5, box.getCentreY()});
    window.click(spinner, {box.getX() + 5, box.getCentreY()});
    EXPECT_TRUE(spinner.isEditing());
    window.key(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_FALSE(spinner.isEditing());
    EXPECT_EQ(itemTexts(spinner.buildContextMenu()), (std::vector<juce::String>{"Edit value...", "Reset"}));
    // In a spinner's menu 1 is "Edit value...", whereas in the menus of the knob and checkbox 1 is
    // "Reset". Results are only meaningful to the widget that built the menu.
    spinner.handleContextMenuResult(1);
    EXPECT_TRUE(spinner.isEditing());
    window.key(juce::KeyPress(juce::KeyPress::escapeKey));
}

TEST_F(Widgets, SpinnerArrowsShowOnlyWhileHovered) {
    KULParamSpinner spinner(editor, kRepeats, param(kRepeats));
    window.place(spinner, {100, 100, 80, 30});
    window.moveAway();
    auto const box = spinner.boxArea().getSmallestIntegerContainer();
    // A narrow strip inside the arrow area, near the right edge of the box, so the number in the
    // box is kept out of the probe.
    const juce::Rectangle<int> arrows(box.getRight() - 8, box.getY() + 3, 4, 10);
    auto const bg = lf.findColour(panelBackgroundColourId);
    EXPECT_FALSE(hasInk(window.snapshot(spinner), arrows, bg, 8));
    window.moveTo(spinner, {20, 15});
    EXPECT_TRUE(hasInk(window.snapshot(spinner), arrows, bg, 8));
}

// ---- selectors ----------------------------------------------------------------------------

TEST_F(Widgets, SelectorValueMenuPushesTheChosenValue) {
    const metapatch_param_coords_t oscType{PATCH_SECTION_OSC, 0, 0};
    KULParamSelector tab(editor, oscType, param(oscType));
    const metapatch_param_coords_t trigger{PATCH_SECTION_MOD, 0, 2};
    // Has to come before param(trigger) below: the descriptor of parameter 2 depends on the type
    // stored in the slot.
    editor.patch.sections[PATCH_MOD_OFFSET] = lfoType();  // an LFO
    ASSERT_EQ(param(trigger).type->tag, METAPATCH_TAG_TRIGGER_SOURCE);
    KULParamSelector box(editor, trigger, param(trigger));
    EXPECT_TRUE(tab.hasModuleTypeLook());
    window.place(tab, {100, 100, 120, 40});
    window.place(box, {300, 100, 120, 30});
    box.update(2, 2);

    window.click(box, {60, 15});
    ASSERT_EQ(menus.shown, 1);
    EXPECT_TRUE(box.isMenuOpen());
    EXPECT_EQ(menus.itemHeight, 16);
    EXPECT_EQ(menus.area.getX(), box.getScreenX() + 2);
    // The menu is inset by 2 pixels on both sides of the 120 wide box, which leaves 116.
    EXPECT_EQ(menus.area.getWidth(), 116);
    int ticked = 0;
    // The iterator also goes into submenus, so exactly one value is ticked wherever it is filed.
    for (juce::PopupMenu::MenuItemIterator it(menus.last, true); it.next();) ticked += it.getItem().isTicked;
    EXPECT_EQ(ticked, 1);
    editor.calls.clear();
    // Values are sent with 256 added, so that value 0 can be told from the 0 of a dismissed menu.
    menus.choose(256 | 4);
    EXPECT_FALSE(box.isMenuOpen());
    EXPECT_EQ(box.value(), 4);
    EXPECT_EQ(stored(trigger), 4);
    EXPECT_EQ(box.valueText(), juce::String(param(trigger).type->values[4].short_name));
    // Dismissed, or the same value: nothing.
    window.click(box, {60, 15});
    menus.choose(0);
    window.click(box, {60, 15});
    menus.choose(256 | 4);
    // The calls were cleared before the first choice, so neither the dismissal nor choosing 4
    // again has pushed anything.
    EXPECT_EQ(editor.count("pushTransaction"), 1);

    // The tab: the menu opens from its top strip.
    window.click(tab, {60, 8});
    // Three menus came from the box, so this is the fourth.
    ASSERT_EQ(menus.shown, 4);
    EXPECT_EQ(menus.area.getY(), tab.getScreenY() + 2);
    menus.choose(0);
}

TEST_F(Widgets, SelectorTabLookFollowsModuleFocus) {
    const metapatch_param_coords_t oscType{PATCH_SECTION_OSC, 0, 0};
    KULParamSelector tab(editor, oscType, param(oscType));
    window.place(tab, {100, 100, 120, 40});
    tab.update(1, 0);
    window.moveAway();
    EXPECT_EQ(hex(pixelAt(window.snapshot(tab), 60, 10)), hex(lf.findColour(accentLightColourId).getARGB()));
    // Called directly, as the tab takes its focus state from this notification.
    tab.moduleFocusDidChange(true);
    EXPECT_EQ(hex(pixelAt(window.snapshot(tab), 60, 10)), hex(lf.findColour(accentDarkColourId).getARGB()));
    // The dark colour belongs to the strip at the top; lower down the tab keeps the background of
    // the panel.
    EXPECT_EQ(hex(pixelAt(window.snapshot(tab), 60, 30)), hex(lf.findColour(panelBackgroundColourId).getARGB()));
}

TEST_F(Widgets, SelectorFeedbackOfSourcesAndGates) {
    const metapatch_param_coords_t trigger{PATCH_SECTION_MOD, 0, 2};
    editor.patch.sections[PATCH_MOD_OFFSET] = lfoType();
    KULParamSelector triggerSel(editor, trigger, param(trigger));
    KULParamSelector source(editor, kSource, param(kSource));
    // The selector's value is the index into the snapshot's trigger times, so it watches entry 3.
    triggerSel.update(3, 2);
    source.update(5, 0);
    patch_snapshot_t s{};
    struct Case { uint32_t now, last; float level; };
    // The level falls in a straight line over 500 units: 1 - 250 / 500 is 0.5. Equal times give 0
    // and not 1. In the last case the unsigned difference 5 - 0xFFFFFFFB is 10, and 1 - 10 / 500
    // is 0.98.
    const Case cases[] = {{1000, 1000, 0.0f}, {1001, 1000, 0.998f}, {1250, 1000, 0.5f}, {1499, 1000, 0.002f},
                          {1500, 1000, 0.0f}, {5, 0xFFFFFFFB, 0.98f}};  // across the wrap of the clock
    for (auto const& c : cases) {
        s.block_time = c.now, s.trigger_times[3] = c.last;
        triggerSel.updateFeedbackWithSnapshot(s);
        EXPECT_NEAR(triggerSel.feedbackLevel(), c.level, 1e-4f) << c.now;
    }
    // A gate lights fully while set; a gate index beyond the snapshot's list leaves the level.
    for (unsigned t = 0; t < METAPATCH_MOD_TYPE_COUNT; ++t) {
        auto const& m = metapatch_section_mod_module[t];
        // Types without a gate source as parameter 1 are passed over. Count and type pointer are
        // checked before they are used.
        if (m.param_count < 2 || m.params[1].type == nullptr || m.params[1].type->tag != METAPATCH_TAG_GATE_SOURCE) continue;
        // The type goes into the second modulator slot, one stride further on, so the trigger
        // selector's slot keeps its type.
        editor.patch.sections[PATCH_MOD_OFFSET + PATCH_MOD_STRIDE] = (unsigned char)t;
        const metapatch_param_coords_t gateCoords{PATCH_SECTION_MOD, 1, 1};
        KULParamSelector gate(editor, gateCoords, m.params[1]);
        gate.update(4, 1);
        s.gate_flags[4] = 1;
        gate.updateFeedbackWithSnapshot(s);
        EXPECT_FLOAT_EQ(gate.feedbackLevel(), 1.0f);
        s.gate_flags[4] = 0;
        gate.updateFeedbackWithSnapshot(s);
        EXPECT_FLOAT_EQ(gate.feedbackLevel(), 0.0f);
        s.gate_flags[4] = 1;
        // Gate 4 is set again while the selector points at 40. A selector still reading its old
        // index would light up, so the level of 0 shows that nothing was read.
        gate.update(40, 1);
        gate.updateFeedbackWithSnapshot(s);
        EXPECT_FLOAT_EQ(gate.feedbackLevel(), 0.0f);
        break;
    }
    s.value_sources[5] = 0.25f;
    source.updateFeedbackWithSnapshot(s);
    EXPECT_TRUE(source.feedbackActive());
    EXPECT_FLOAT_EQ(source.feedbackLevel(), 0.25f);
    const int repaints = source.repaintRequests();
    source.updateFeedbackWithSnapshot(s);
    EXPECT_EQ(source.repaintRequests(), repaints);
    // An infinite source value counts as 0, so it cannot reach the blending of the outline colour.
    s.value_sources[5] = -INFINITY;
    source.updateFeedbackWithSnapshot(s);
    EXPECT_FLOAT_EQ(source.feedbackLevel(), 0.0f);
    // The outline follows the level.
    s.value_sources[5] = 1.0f;
    source.updateFeedbackWithSnapshot(s);
    window.place(source, {100, 100, 120, 30});
    window.moveAway();
    auto const image = window.snapshot(source);
    EXPECT_EQ(hex(pixelAt(image, 3, 15)), hex(lf.findColour(accentDarkColourId).getARGB()));
    source.clearFeedback();
    window.settle();
    // Once the feedback is cleared the outline must lose the full colour, even though no new
    // snapshot arrives.
    EXPECT_NE(hex(pixelAt(window.snapshot(source), 3, 15)), hex(lf.findColour(accentDarkColourId).getARGB()));
}

TEST_F(Widgets, SelectorContextItemsAndNames) {
    KULParamSelector mappingSource(editor, kSource, param(kSource));
    const metapatch_param_coords_t modSource{PATCH_SECTION_MOD, 0, 2};
    editor.patch.sections[PATCH_MOD_OFFSET] = lfoType();
    KULParamSelector trigger(editor, modSource, param(modSource));
    struct Case { int value; char const* goTo; std::string focus; };
    // The focus call counts slots from 0, so MOD5 is slot 4 of section 3. 30 is a macro source,
    // two above macro 1, and leads to the matrix. 1 belongs to no module and gets no entry.
    const Case cases[] = {{16, "Go to MOD5", "focusOnModule 3,4"}, {30, "Go to MTX", "focusOnModule 0,6"}, {1, nullptr, ""}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        mappingSource.update((unsigned char)c.value, 0);
        editor.calls.clear();
        auto const texts = itemTexts(mappingSource.buildContextMenu());
        EXPECT_EQ(texts[0], "Reset");
        EXPECT_EQ(texts.size() > 1 && texts[1] == c.goTo, c.goTo != nullptr);
        // The editor is offered the menu once per build, together with the current value.
        EXPECT_EQ(editor.count("populateMenu " + std::to_string(c.value)), 1);
        // Sent in all cases, also where the entry is missing from the menu. Then it must not move
        // the focus.
        mappingSource.handleContextMenuResult(2);
        EXPECT_EQ(editor.count(c.focus), c.goTo != nullptr ? 1 : 0);
    }
    EXPECT_EQ(itemTexts(trigger.buildContextMenu()), (std::vector<juce::String>{"Reset"}));
    // Full names in a mapping panel, short names elsewhere.
    mappingSource.update(3, 0);
    EXPECT_EQ(mappingSource.valueText(), juce::String(metapatch_type_value_source.values[3].name));
    const metapatch_param_coords_t lfoShape{PATCH_SECTION_MOD, 0, 0};
    (void)lfoShape;
    // An index beyond the type's list is faded and keeps the last text.
    mappingSource.update(200, 0);
    EXPECT_FALSE(mappingSource.valueValid());
    // The text still shows value 3 because 200 has no name to replace it with.
    EXPECT_EQ(mappingSource.valueText(), juce::String(metapatch_type_value_source.values[3].name));
}

TEST_F(Widgets, DestinationSelectorMenuCasesAndUndoSteps) {
    KULParamDestinationSelector dest(editor, kDestination, param(kDestination));
    window.place(dest, {100, 100, 200, 30});
    // The patch gets the same module and index as the widget is told below, so both start in
    // agreement.
    mappingOf(editor.patch, 0)[0] = 3, mappingOf(editor.patch, 0)[1] = 5, mappingOf(editor.patch, 0)[2] = 2;
    dest.update(5, 1);   // the matrix
    dest.update(2, 2);
    EXPECT_TRUE(dest.isValid());
    EXPECT_EQ(dest.moduleText(), "Matrix");
    EXPECT_EQ(dest.helpTitle(), "Matrix > " + dest.paramText());

    struct Case { int result; int steps; int transactions; int module, index; };
    // The result holds the module in bits 8 and up and the index in the low byte; 0x10000 keeps
    // module 0, index 0 apart from a dismissal. The cases build on each other. Going from (0, 4)
    // to (2, 1) changes both bytes, which takes two transactions in one undo step. A change of one
    // byte takes one.
    const Case cases[] = {{0x10000 | (5 << 8) | 2, 0, 0, 5, 2},   // the current entry
                          {0x10000 | (5 << 8) | 4, 1, 1, 5, 4},   // another parameter, same module
                          {0x10000 | (0 << 8) | 4, 1, 1, 0, 4},   // another module, same index
                          {0x10000 | (2 << 8) | 1, 1, 2, 2, 1},   // another module and parameter
                          {0, 0, 0, 2, 1}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.result);
        window.click(dest, {100, 15});
        const int steps = editor.undoSteps;
        editor.transactions.clear();
        menus.choose(c.result);
        EXPECT_EQ(editor.undoSteps - steps, c.steps);
        EXPECT_EQ(int(editor.transactions.size()), c.transactions);
        EXPECT_EQ(dest.destModule(), c.module);
        EXPECT_EQ(dest.destIndex(), c.index);
        EXPECT_EQ(mappingOf(editor.patch, 0)[1], c.module);
        EXPECT_EQ(mappingOf(editor.patch, 0)[2], c.index);
        // Also checked where only one byte changed or nothing was chosen, so no path leaves the
        // bracket open.
        EXPECT_FALSE(editor.coalescing);
    }
    EXPECT_EQ(itemTexts(dest.buildContextMenu()), (std::vector<juce::String>{"Go to MAIN"}));
    editor.calls.clear();
    dest.handleContextMenuResult(1);
    // Module 2 of the destination list is section 0, slot 2, and that is where the focus has to
    // go.
    EXPECT_EQ(editor.count("focusOnModule 0,2"), 1);

    // An index the module does not have: faded, no help on the control.
    dest.update(250, 2);
    EXPECT_FALSE(dest.isValid());
    // Help is shown on entry, so the pointer has to leave and come back after the value has become
    // invalid.
    window.moveAway();
    editor.calls.clear();
    window.moveTo(dest, {100, 15});
    EXPECT_NE(editor.helpTitle, dest.helpTitle());
    // With no valid destination to describe, the help falls back to the parameter's own name.
    EXPECT_EQ(editor.helpTitle, juce::String(param(kDestination).name));
    dest.update(99, 1);  // a module byte beyond the list
    EXPECT_FALSE(dest.isValid());
    // Without a known module there is nowhere to go, so the menu has no entries at all.
    EXPECT_TRUE(itemTexts(dest.buildContextMenu()).empty());
}

// ---- switchbox and checkbox ---------------------------------------------------------------

TEST_F(Widgets, TwoValuedWidgetsToggleOnReleaseOverThem) {
    const metapatch_param_coords_t boolean{PATCH_SECTION_GENERAL, 5, 7};
    KULParamSwitchbox switchbox(editor, kGlideType, param(kGlideType));
    KULParamCheckbox checkbox(editor, boolean, param(boolean));
    window.place(switchbox, {100, 100, 60, 30});
    window.place(checkbox, {300, 100, 30, 30});
    struct Target { KULParamComponent* w; metapatch_param_coords_t c; };
    for (auto t : {Target{&switchbox, kGlideType}, Target{&checkbox, boolean}}) {
        SCOPED_TRACE(t.c.param);
        // The widget and the patch are both set to 0, so each change of the stored byte comes from
        // the pointer events.
        t.w->update(0, t.c.param);
        *patch_param(editor.currentPatch(), t.c) = 0;
        window.press(*t.w, {15, 15});
        // 200 is beyond the right edge of both widgets. The release goes to the widget that was
        // pressed, so it has to check the position itself.
        window.dragTo(*t.w, {200, 15});
        window.release(*t.w, {200, 15});
        EXPECT_EQ(stored(t.c), 0) << "released off the widget";
        window.moveTo(*t.w, {15, 15}, 500);
        window.press(*t.w, {15, 15});
        window.dragTo(*t.w, {200, 15});
        // Leaving the widget does not cancel the press for good; only the place of the release
        // counts.
        window.dragTo(*t.w, {16, 14});
        window.release(*t.w, {16, 14});
        EXPECT_EQ(stored(t.c), 1) << "dragged back on";
        // Being on means any value other than 0. The toggle goes from that shown state to 0 and
        // does not count the 5 up or down.
        t.w->update(5, t.c.param);  // another value shows as on and a click stores 0
        window.moveTo(*t.w, {15, 15}, 500);
        window.click(*t.w, {15, 15});
        EXPECT_EQ(stored(t.c), 0);
        EXPECT_EQ(itemTexts(juce::PopupMenu()).size(), 0u);
        window.moveAway();
    }
    EXPECT_EQ(itemTexts(switchbox.buildContextMenu()), (std::vector<juce::String>{"Reset"}));
    EXPECT_EQ(itemTexts(checkbox.buildContextMenu()), (std::vector<juce::String>{"Reset"}));
    editor.transactions.clear();
    // 1 is "Reset" here, and it pushes a transaction of the reset kind instead of writing a value.
    checkbox.handleContextMenuResult(1);
    ASSERT_EQ(editor.transactions.size(), 1u);
    EXPECT_EQ(editor.transactions[0].kind, 3);
}

TEST_F(Widgets, SwitchboxPreviewsTheOtherValueAndKeepsItsFontSize) {
    KULParamSwitchbox switchbox(editor, kGlideType, param(kGlideType));
    window.place(switchbox, {100, 100, 80, 30});
    switchbox.update(0, 5);
    // The box is as wide as the text in it, so its width tells which of the two names is drawn.
    const int offWidth = switchbox.boxArea().getWidth();
    window.press(switchbox, {40, 15});
    // Measured while the button is still down: the box already fits the other value's name, though
    // nothing is stored yet.
    const int pressedWidth = switchbox.boxArea().getWidth();
    auto const* type = param(kGlideType).type;
    auto const font = KULFont(11.0f, juce::Font::bold, -0.03f);
    // Text width plus 8 pixels of padding, cut to a whole number.
    EXPECT_EQ(offWidth, int(font.getStringWidthFloat(type->values[0].short_name) + 8));
    EXPECT_EQ(pressedWidth, int(font.getStringWidthFloat(type->values[1].short_name) + 8));
    // The sample is taken in a strip 3 pixels high at the top edge of the box, where it stays
    // clear of the letters.
    EXPECT_EQ(hex(centreOf(window.snapshot(switchbox), switchbox.boxArea().reduced(3, 0).withHeight(3))),
              hex(lf.findColour(accentDarkColourId).getARGB()));
    window.release(switchbox, {40, 15});
    EXPECT_TRUE(switchbox.isOn());
    // The pointer has not left the widget, so the help must be refreshed by the toggle itself.
    EXPECT_EQ(editor.helpTitle, juce::String(type->values[1].name)) << "the help shows the new value";

    switchbox.setSize(80, 60);
    // A new size alone does not change the font. It is worked out again on a look and feel change,
    // and with twice the height it goes from 11 to 22.
    EXPECT_FLOAT_EQ(switchbox.fontSize(), 11.0f);
    switchbox.sendLookAndFeelChange();
    EXPECT_FLOAT_EQ(switchbox.fontSize(), 22.0f);
}

TEST_F(Widgets, CheckboxShowsAFaintCrossWhenOff) {
    const metapatch_param_coords_t boolean{PATCH_SECTION_GENERAL, 5, 7};
    KULParamCheckbox checkbox(editor, boolean, param(boolean));
    window.place(checkbox, {300, 100, 40, 40});
    window.moveAway();
    checkbox.update(0, 7);
    auto const bg = lf.findColour(panelBackgroundColourId);
    // The cross is moved 87 % towards the background, so when off it is only just visible but not
    // gone.
    auto const faint = lf.findColour(accentSoftColourId).interpolatedWith(bg, 0.87f);
    EXPECT_EQ(hex(checkbox.crossColour().getARGB()), hex(faint.getARGB()));
    auto const off = window.snapshot(checkbox);
    // The two strokes meet in the middle of the 40 by 40 widget, so this pixel is fully covered
    // and can be compared exactly.
    EXPECT_EQ(hex(pixelAt(off, 20, 20)), hex(faint.getARGB()));
    checkbox.update(1, 7);
    EXPECT_EQ(hex(pixelAt(window.snapshot(checkbox), 20, 20)), hex(lf.findColour(accentStrongColourId).getARGB()));
}
