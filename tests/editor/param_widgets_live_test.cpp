// The parameter widgets with a real popup menu on the test display, over a real processor,
// and under random patches, snapshots and events.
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
#include "patch/patch_operations.h"
#include "probes.h"
#include "recording_editor.h"
#include "test_window.h"

#include <cmath>
#include <cstring>
#include <random>

using namespace zorna_test;

namespace {

// Walks the tree depth first and appends without clearing the list. Items come out in child order,
// which lets the tests match them to values by index.
void collectItems(juce::Component& c, std::vector<KULPopupMenuItem*>& out) {
    if (auto* item = dynamic_cast<KULPopupMenuItem*>(&c)) out.push_back(item);
    for (auto* child : c.getChildren()) collectItems(*child, out);
}

// The popup menu window on the display, or null.
juce::Component* openMenuWindow(juce::Component const& except) {
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i) {
        auto* c = desktop.getComponent(i);
        // The test's own window is passed over, as are windows that are hidden or have no native
        // peer, since mouse events are sent through the peer.
        if (c != &except && c->isShowing() && c->getPeer() != nullptr) {
            std::vector<KULPopupMenuItem*> items;
            collectItems(*c, items);
            // The desktop may hold other windows, so a menu is recognised by having at least one
            // of our items inside it.
            if (!items.empty()) return c;
        }
    }
    return nullptr;
}

// Sends one mouse event through the native peer, with p in the coordinates of top. The caller's
// clock moves on 40 ms per call so that events keep their order in time. The global modifiers are
// set too, for code that reads them instead of the event, and they stay set afterwards.
void sendTo(juce::Component& top, juce::Point<int> p, juce::ModifierKeys mods, juce::int64& time) {
    time += 40;
    juce::ModifierKeys::currentModifiers = mods;
    top.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    pumpMessages(60);
}

}  // namespace

TEST(ParamWidgetsOnTheDisplay, ClickOnASelectorOpensTheRealMenuAndAChoicePushesIt) {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    RecordingEditor editor;
    TestWindow window{500, 300, &lf};
    const metapatch_param_coords_t glide{PATCH_SECTION_GENERAL, 0, 7};  // polyphony mode: several values
    auto const& param = metapatch_module(editor.currentPatch(), 0, 0)->params[7];
    ASSERT_NE(param.type, nullptr);
    // At least three values are required, so the second item chosen below exists.
    ASSERT_GT(param.type->value_count, 2u);
    KULParamSelector selector(editor, glide, param);
    window.place(selector, {40, 40, 140, 30});
    selector.update(0, 7);
    window.click(selector, {70, 15});
    juce::Component* menu = nullptr;
    // The menu opens asynchronously, so this polls for up to 50 rounds of 20 ms, about a second,
    // and stops as soon as a window is found.
    for (int i = 0; i < 50 && menu == nullptr; ++i) {
        pumpMessages(20);
        menu = openMenuWindow(window);
    }
    ASSERT_NE(menu, nullptr) << "the value menu opened";
    std::vector<KULPopupMenuItem*> items;
    collectItems(*menu, items);
    ASSERT_EQ(items.size(), param.type->value_count);
    EXPECT_EQ(items[0]->title(), juce::String(param.type->values[0].name));
    for (auto* item : items) EXPECT_EQ(item->getHeight() >= 20, true) << "items take their own height";
    // The picture shows the items: ink in the title rows, and the ticked first row.
    auto const picture = menu->createComponentSnapshot(menu->getLocalBounds(), true, 1.0f);
    // Items are nested inside the menu window, so their bounds are converted to its coordinates
    // before they index the picture.
    auto const first = menu->getLocalArea(items[0], items[0]->getLocalBounds());
    EXPECT_TRUE(hasInk(picture, first.withTrimmedLeft(20).withHeight(14), lf.findColour(juce::PopupMenu::backgroundColourId)));

    // Point at the second item and release on it.
    auto* target = items[1];
    const auto at = menu->getLocalPoint(target, target->getLocalBounds().getCentre());
    juce::int64 time = juce::Time::currentTimeMillis();
    pumpMessages(300);  // a menu ignores releases in its first quarter second
    // Two moves one pixel apart, then a press and a release. The last call passes no modifiers,
    // which the peer takes as the button going up.
    sendTo(*menu, at, {}, time);
    sendTo(*menu, at.translated(1, 0), {}, time);
    sendTo(*menu, at, juce::ModifierKeys::leftButtonModifier, time);
    sendTo(*menu, at, {}, time);
    // The result arrives through the message loop, so the selector gets up to 400 ms to close its
    // menu.
    for (int i = 0; i < 20 && selector.isMenuOpen(); ++i) pumpMessages(20);
    EXPECT_FALSE(selector.isMenuOpen());
    // The expected value is the index stored in the table entry, which need not equal the row
    // number in the menu.
    EXPECT_EQ(selector.value(), int(param.type->values[1].index));
    EXPECT_EQ(*patch_param(editor.currentPatch(), glide), param.type->values[1].index);
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST(ParamWidgetsOverTheProcessor, KnobShowsLiveColoursAndADragIsOneUndoStep) {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    // Declared before the editor, which refers to it, so it is destroyed after the editor.
    auto processor = std::make_unique<ZornaProcessor>();
    ProcessorEditorStandIn editor(*processor);
    TestWindow window{300, 200, &lf};
    const metapatch_param_coords_t volume{PATCH_SECTION_GENERAL, 0, 0};
    auto const& param = metapatch_module(editor.currentPatch(), 0, 0)->params[0];
    KULParamKnob knob(editor, volume, param);
    window.place(knob, {50, 50, 60, 60});
    knob.update(*patch_param(editor.currentPatch(), volume), 0);
    // A mapping from the pitch to the volume, made through the knob's own menu.
    for (unsigned s = 0; s < PATCH_MAPPINGS_SLOTS; ++s) {
        unsigned char const* m = editor.currentPatch() + PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * s;
        if (m[0] != 0) editor.pushTransaction(patch_transaction_set({PATCH_SECTION_MAPPINGS, (unsigned char)s, 0}, 0));
    }
    // The menu is built and its result handed over directly, in the order a real menu would
    // follow, but without opening a window.
    knob.buildContextMenu();
    knob.handleContextMenuResult(0x100 | 6);
    // The note stays held while feedback is rendered, so the pitch source has something to report.
    // It is released at the end of the test.
    processor->keyboardState.noteOn(1, 72, 1.0f);
    auto const& snapshot = editor.renderFeedback(20);
    knob.updateFeedbackWithSnapshot(snapshot);
    EXPECT_TRUE(knob.feedbackActive());
    window.settle();
    auto const image = window.snapshot(knob);
    // The track on the left (the value is at least that far): the live arc colour.
    knob.update(127, 0);
    window.settle();
    // The knob is 60 by 60 with its centre at (30, 30), so this samples a point 26 px to the right
    // of the centre.
    EXPECT_EQ(hex(pixelAt(window.snapshot(knob), 30 + 26, 30)), hex(lf.findColour(complementSoftColourId).getARGB()));
    (void)image;

    const auto before = processor->undoHistory.position;
    knob.update(64, 0);
    window.press(knob, {30, 30});
    // Seven moves, from y = 28 down to y = 10 in steps of 3. Each may change the value, yet the
    // history position below has to advance by just one for the whole gesture.
    for (int y = 28; y >= 10; y -= 3) window.dragTo(knob, {30, y});
    window.release(knob, {30, 10});
    EXPECT_EQ(processor->undoHistory.position, before + 1);
    EXPECT_EQ(*patch_param(editor.currentPatch(), volume), knob.shownValue());
    EXPECT_GT(knob.shownValue(), 64);
    processor->keyboardState.noteOff(1, 72, 0.0f);
}

TEST(ParamWidgetsUnderRandomInput, NoFaultWithStrayBytesSnapshotsAndEvents) {
    KULLookAndFeel lf{{KULColourSchemeModeDark, KULColourSchemeColorPink}};
    RecordingEditor editor;
    TestWindow window{700, 300, &lf};
    // Menus are answered at once with 0, which JUCE uses for a dismissed menu. The answer arrives
    // while the widget is still inside the call that opened it.
    KULSetPopupMenuHook([](juce::PopupMenu const&, juce::PopupMenu::Options const&, std::function<void(int)> done) {
        if (done) done(0);
    });
    // A fixed seed makes a failing round repeatable. All draws share this generator, so adding or
    // removing one changes everything after it.
    std::mt19937 rng(1234);
    auto byte = [&] { return (unsigned char)(rng() & 0xFF); };
    const metapatch_param_coords_t coords[] = {{0, 0, 0}, {0, 0, 2}, {0, 6, 0}, {0, 7, 3}, {0, 5, 4}, {4, 0, 0},
                                               {4, 0, 1}, {1, 0, 0}, {0, 0, 5}, {3, 0, 2}};
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        patch_t& p = editor.patch;
        for (auto& b : p.sections) b = byte();  // a patch of random bytes: types, sources and indexes beyond their tables
        std::vector<std::unique_ptr<KULParamComponent>> widgets;
        int x = 0;
        for (auto c : coords) {
            // Random bytes may leave no module at these coordinates, or one with fewer parameters.
            // The widget then gets the description of a known parameter but keeps its own
            // coordinates, so the two may disagree.
            auto const* module = metapatch_module(editor.currentPatch(), c.section, c.slot);
            metapatch_param_t const& param = module != nullptr && c.param < module->param_count
                                                 ? module->params[c.param]
                                                 : metapatch_section_general_module[0].params[0];
            // The widget kind is drawn without regard to the parameter, so a checkbox may sit on a
            // parameter with many values and a knob on a list.
            switch (rng() % 6) {
                case 0: widgets.push_back(std::make_unique<KULParamKnob>(editor, c, param)); break;
                case 1: widgets.push_back(std::make_unique<KULParamSpinner>(editor, c, param)); break;
                case 2: widgets.push_back(std::make_unique<KULParamSelector>(editor, c, param)); break;
                case 3: widgets.push_back(std::make_unique<KULParamDestinationSelector>(editor, c, param)); break;
                case 4: widgets.push_back(std::make_unique<KULParamSwitchbox>(editor, c, param)); break;
                default: widgets.push_back(std::make_unique<KULParamCheckbox>(editor, c, param)); break;
            }
            // Ten widgets at steps of 66 reach x = 594, so they all fit on the first row.
            window.place(*widgets.back(), {x % 660, 20 + 60 * (x / 660), 60, 40});
            x += 66;
        }
        patch_snapshot_t s{};
        // About a third of the offsets are -1; the others run from -500 to 1499, so negative and
        // large positive offsets both occur.
        for (auto& o : s.target_offsets) o = int16_t(rng() % 3 == 0 ? -1 : int(rng() % 2000) - 500);
        for (auto& v : s.target_values) v = byte();
        // Converting NaN, an infinity or 1e30 to an integer is undefined in C++, so widgets have
        // to limit such values before they compute positions from them.
        const float specials[] = {NAN, INFINITY, -INFINITY, 1e30f, -5.0f, 0.5f};
        for (auto& v : s.value_sources) v = specials[rng() % 6];
        for (auto& t : s.trigger_times) t = uint32_t(rng());
        for (auto& g : s.gate_flags) g = byte();
        s.block_time = uint32_t(rng());
        // With both pointers null, widgets have to take feedback without mapping or meter values.
        s.mapping_values = nullptr;
        s.meter_values = nullptr;
        for (auto& w : widgets) {
            w->update(byte(), w->coordinates().param);
            // The second update names the parameter after the widget's own, as happens when a
            // change elsewhere is passed on to it.
            w->update(byte(), w->coordinates().param + 1);
            w->updateFeedbackWithSnapshot(s);
            w->moduleFocusDidChange(rng() & 1);
            patch_update_t u;
            patch_update_clear(u);
            for (auto& m : u.modules) m = byte();
            w->patchDidUpdate(u);
            for (int e = 0; e < 4; ++e) {
                // Widgets are 60 by 40 and points run from -10 to 69 and from -10 to 49, so some
                // events land just outside on each side.
                const juce::Point<int> pt(int(rng() % 80) - 10, int(rng() % 60) - 10);
                switch (rng() % 4) {
                    case 0: window.click(*w, pt); break;
                    case 1: window.click(*w, pt, juce::ModifierKeys::rightButtonModifier); break;
                    case 2: window.press(*w, pt); window.dragTo(*w, pt.translated(0, int(rng() % 60) - 30)); window.release(*w, pt); break;
                    default: window.moveTo(*w, pt); break;
                }
            }
            if (auto* knob = dynamic_cast<KULParamKnob*>(w.get())) {
                // Results go straight to the handler, including ones that no built menu need have
                // offered. Rebuilding after each makes the menu read whatever state that result
                // left in the patch.
                for (int r : {1, 0x20000 | 40, 0x10000 | 0xFFFF, 0x100 | 0xFF, 0x100 | 3, 0x40000 | 0xFF})
                    knob->handleContextMenuResult(r), knob->buildContextMenu();
            }
            if (auto* sel = dynamic_cast<KULParamSelector*>(w.get())) {
                sel->buildValueMenu();
                // The low byte is random, so the chosen value may lie beyond the parameter's
                // table.
                sel->handleValueMenuResult(256 | byte());
            }
            if (auto* dest = dynamic_cast<KULParamDestinationSelector*>(w.get())) {
                dest->buildValueMenu();
                dest->handleValueMenuResult(0x10000 | (byte() << 8) | byte());
                dest->buildContextMenu();
            }
            w->clearFeedback();
            // The image is dropped; taking it makes the widget paint in the state left by all the
            // calls above.
            window.snapshot(*w);
        }
        // Destroyed in the middle of a press.
        window.press(*widgets.front(), {30, 20});
        window.dragTo(*widgets.front(), {30, 5});
        widgets.clear();
        window.moveAway();
        EXPECT_FALSE(editor.coalescing) << "no widget leaves coalescence on";
        // The global modifiers still hold the pressed button, which would leak into the next
        // round.
        juce::ModifierKeys::currentModifiers = {};
    }
    // The hook is global, so leaving it set would keep later tests from opening real menus.
    KULSetPopupMenuHook(nullptr);
}

TEST(ParamWidgetLifetimes, DestroyedWidgetsLeaveNothingBehind) {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    RecordingEditor editor;
    TestWindow window{400, 200, &lf};
    std::function<void(int)> pending;
    // This hook stores the callback and answers nothing, which keeps a menu open for as long as
    // the test likes. It captures pending by reference, so it must be removed before the test
    // returns.
    KULSetPopupMenuHook([&](juce::PopupMenu const&, juce::PopupMenu::Options const&, std::function<void(int)> done) {
        pending = std::move(done);
    });
    const metapatch_param_coords_t repeats{PATCH_SECTION_GENERAL, 5, 4}, volume{PATCH_SECTION_GENERAL, 0, 0};
    auto const& repeatsParam = metapatch_module(editor.currentPatch(), 0, 5)->params[4];
    auto const& volumeParam = metapatch_module(editor.currentPatch(), 0, 0)->params[0];

    // A menu answered after its widget is gone changes nothing.
    auto knob = std::make_unique<KULParamKnob>(editor, volume, volumeParam);
    window.place(*knob, {20, 20, 40, 40});
    window.click(*knob, {20, 20}, juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE(pending);
    knob.reset();
    // Calls recorded so far are dropped, so the count below covers just what the late answer
    // causes.
    editor.calls.clear();
    // The callback outlives the knob, so it has to notice that the widget is gone before touching
    // it.
    pending(1);
    EXPECT_EQ(editor.count("pushTransaction"), 0);

    // A spinner destroyed in the middle of a drag switches coalescence off; one destroyed while
    // its field is open stops listening to the desktop's presses.
    auto spinner = std::make_unique<KULParamSpinner>(editor, repeats, repeatsParam);
    window.place(*spinner, {100, 20, 80, 30});
    spinner->update(4, 4);
    auto const body = spinner->boxArea().getSmallestIntegerContainer().getCentre().translated(-20, 0);
    window.press(*spinner, body);
    window.dragTo(*spinner, body.translated(0, -20));
    // Proves that the drag really began; otherwise the check after the reset would pass without
    // testing anything.
    EXPECT_TRUE(editor.coalescing);
    spinner.reset();
    EXPECT_FALSE(editor.coalescing);
    // The button was never released, so the pointer and the global modifiers are reset before the
    // next spinner is placed.
    window.moveAway();
    juce::ModifierKeys::currentModifiers = {};

    spinner = std::make_unique<KULParamSpinner>(editor, repeats, repeatsParam);
    window.place(*spinner, {100, 20, 80, 30});
    spinner->showTextEditor();
    ASSERT_TRUE(spinner->isEditing());
    spinner.reset();
    // A plain base component gives the click somewhere to land. A listener left on the desktop by
    // the spinner would hear this press and run on freed memory.
    KULParamComponent other(editor, volume, volumeParam);
    window.place(other, {250, 20, 40, 40});
    window.click(other, {10, 10});  // reaches no destroyed listener
    KULSetPopupMenuHook(nullptr);
}

TEST(ParamWidgetsOnTheDisplay, MenuItemTicksSitHigherWithADetailLineAndSwatchesOnlyForColours) {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    TestWindow window{300, 200, &lf};
    juce::PopupMenu menu;
    menu.setLookAndFeel(&lf);
    struct Row { char const* title; char const* detail; int colour; bool ticked; };
    const Row rows[] = {{"One line", "", 9, true}, {"Two lines", "The detail", 9, true}, {"Teal", "", 5, false},
                        {"Same", "", 9, false}};
    for (int i = 0; i < 4; ++i) {
        juce::PopupMenu::Item item;
        // Item ids start at 1 because JUCE reserves 0 for a menu closed without a choice.
        item.itemID = i + 1;
        item.isTicked = rows[i].ticked;
        // The menu item holds its custom component by reference count, so nothing here deletes it.
        // The title is also passed as the short name, which the last check relies on.
        item.customComponent = new KULPopupMenuItem(rows[i].title, rows[i].title, rows[i].detail, rows[i].colour);
        menu.addItem(std::move(item));
    }
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&window));
    juce::Component* shown = nullptr;
    for (int i = 0; i < 50 && shown == nullptr; ++i) {
        pumpMessages(20);
        shown = openMenuWindow(window);
    }
    ASSERT_NE(shown, nullptr);
    std::vector<KULPopupMenuItem*> items;
    collectItems(*shown, items);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0]->getHeight(), 20);
    EXPECT_EQ(items[1]->getHeight(), 34);
    // Paints one row alone on a transparent software image, so coordinates are local to the item
    // and unpainted pixels stay transparent.
    auto image = [&](KULPopupMenuItem* item) {
        juce::Image img(juce::Image::ARGB, item->getWidth(), item->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g(img);
        item->paintEntireComponent(g, false);
        return img;
    };
    // The topmost row with ink in the icon column.
    auto topInk = [&](KULPopupMenuItem* item) {
        auto const img = image(item);
        auto const icon = item->iconArea().toNearestInt().expanded(0, 10).getIntersection(item->getLocalBounds());
        for (int y = icon.getY(); y < icon.getBottom(); ++y)
            // Against the row's own fill, just right of the icon column.
            if (hasInk(img, {icon.getX(), y, icon.getWidth(), 1}, img.getPixelAt(icon.getRight() + 2, y), 40))
                return y - int(item->iconArea().getY());
        return 1000;
    };
    const int oneLine = topInk(items[0]), twoLines = topInk(items[1]);
    ASSERT_LT(oneLine, 1000);
    // For instance, ink starting at 3 in the one-line item and at -5 in the other gives 8. A
    // missing tick in the second would give a large negative number and fail as well.
    EXPECT_EQ(oneLine - twoLines, 8) << "the tick of a two-line item is 8 px higher";
    auto const teal = image(items[2]);
    EXPECT_EQ(hex(centreOf(teal, items[2]->iconArea().toNearestInt())), hex(KULLookAndFeelGetColorLight(KULColourSchemeColor(5))));
    // A short name equal to the title is not drawn a second time: nothing at the right.
    auto const same = image(items[3]);
    // The strip is 50 px wide and starts 60 px from the right edge. It is compared with
    // transparency, so any text drawn there would count as ink.
    EXPECT_FALSE(hasInk(same, {same.getWidth() - 60, 3, 50, 12}, juce::Colours::transparentBlack, 40));
    juce::PopupMenu::dismissAllActiveMenus();
    // Lets the closing menu finish its pending messages while the look and feel is still alive.
    pumpMessages(50);
    menu.setLookAndFeel(nullptr);
}
