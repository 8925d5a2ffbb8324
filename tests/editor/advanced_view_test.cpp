// The advanced page: its columns and strip at several sizes, the general column's order,
// the sideways grab that moves the columns but not the strip, focus that scrolls only inside
// a column, the editor's calls reaching every column, a real patch through the processor
// (shown, edited with one undo step, lit by a held note), a quiet feedback tick, and noise.
#include <gtest/gtest.h>

#include "advanced_page_fixture.h"
#include "display_sheets.h"
#include "editor/components/kul_advanced_view_component.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_module_component.h"
#include "editor/components/kul_param_knob.h"
#include "editor/components/kul_text_button.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "probes.h"
#include "test_window.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#if ZORNA_COUNTS_ALLOCATIONS
#include "support/allocation_counter.h"
#endif

using namespace zorna_test;

namespace {

// The body is empty: the tests below take their page, window, editor, show() and deliver() from
// the base fixture, and the derived name only gives them their own suite.
struct Advanced : PageFixture {};

// The knob of a panel that edits parameter `param` of the panel's slot, or null.
KULParamKnob* knobOf(KULModuleComponent& panel, int param) {
    // A panel's list holds widgets of several kinds, so the cast skips those that are not knobs.
    // Only the parameter number is compared, as the panel already fixes section and slot.
    for (auto const& w : panel.getParamComponents())
        if (auto* k = dynamic_cast<KULParamKnob*>(w.get()); k != nullptr && k->coordinates().param == param) return k;
    return nullptr;
}

// The first knob of a panel, or null.
KULParamKnob* anyKnob(KULModuleComponent& panel) {
    for (auto const& w : panel.getParamComponents())
        if (auto* k = dynamic_cast<KULParamKnob*>(w.get())) return k;
    return nullptr;
}

// The panel of (section, slot) on the page, or null.
KULModuleComponent* panelOf(KULAdvancedViewComponent& page, metapatch_module_coords_t c) {
    // Columns 0 to 3 are the scrolling ones and 4 is the strip. The search goes by coordinates and
    // not by index, because the general column shows its slots in an order of its own. The page
    // keeps ownership of the panel, so the pointer ends with the page.
    for (int k = 0; k < 5; ++k)
        for (int i = 0; i < page.column(k).panelCount(); ++i) {
            auto* p = page.column(k).panel(i);
            if (p->coordinates().section == c.section && p->coordinates().slot == c.slot) return p;
        }
    return nullptr;
}

}  // namespace

TEST_F(Advanced, LayoutAtSeveralSizes) {
    // The strip takes the bottom 146 pixels, or the whole height if there is less, and the
    // viewport gets the rest: 560 - 146 = 414. With a sideways bar the columns are another 8
    // pixels shorter, so a height of 500 gives a viewport of 354 and columns of 346.
    struct Case {
        int w, h;
        juce::Rectangle<int> strip, viewport;
        int columnHeight;
        bool bar;
    } const cases[] = {
        // The editor's page: the four columns fill the width exactly, no bar.
        {1056, 560, {0, 414, 1056, 146}, {0, 0, 1056, 414}, 414, false},
        // Narrower: a sideways bar under the columns, which lose its height.
        {900, 500, {0, 354, 900, 146}, {0, 0, 900, 354}, 346, true},
        {2000, 900, {0, 754, 2000, 146}, {0, 0, 2000, 754}, 754, false},
        // As low as the strip or lower: only the strip.
        {1056, 146, {0, 0, 1056, 146}, {0, 0, 1056, 0}, 0, false},
        {1056, 100, {0, 0, 1056, 100}, {0, 0, 1056, 0}, 0, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        show(c.w, c.h);
        EXPECT_EQ(page->column(4).getBounds(), c.strip);
        EXPECT_EQ(page->column(4).getParentComponent(), page.get()) << "the strip lies outside the scrolling area";
        EXPECT_EQ(page->viewport().getBounds(), c.viewport);
        EXPECT_EQ(page->viewport().getHorizontalScrollBar().isVisible(), c.bar);
        EXPECT_FALSE(page->viewport().getVerticalScrollBar().isVisible());
        // The width of a column is fixed at 264 whatever the page's width, so the fourth starts at
        // 792 and the contents end at 1056. At 2000 wide the space to the right stays free; the
        // columns do not stretch.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(page->column(i).getBounds(), juce::Rectangle<int>(264 * i, 0, 264, c.columnHeight)) << i;
            EXPECT_EQ(page->column(i).getParentComponent(), &page->viewportContents()) << i;
        }
        EXPECT_EQ(page->viewportContents().getBounds(), juce::Rectangle<int>(0, 0, 1056, c.columnHeight));
        if (c.h <= 146) {
            // The page's picture is the strip's, pixel for pixel: nothing of the columns shows.
            const auto image = window.snapshot(*page), strip = window.snapshot(page->column(4));
            // The pixel loop reads both pictures at the same x and y, so their sizes must agree
            // before it runs.
            ASSERT_EQ(image.getBounds(), strip.getBounds());
            // Differences are summed into one number, so a mismatch gives one failure and not up
            // to 1056 x 146 = 154176 of them.
            int differing = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) differing += pixelAt(image, x, y) != pixelAt(strip, x, y);
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST_F(Advanced, ColumnsTitlesOrderAndShortcutTexts) {
    show(1056, 560);
    const char* titles[] = {"GENERAL", "OSCILLATORS", "EFFECTS", "MODULATORS", ""};
    const int sections[] = {PATCH_SECTION_GENERAL, PATCH_SECTION_OSC, PATCH_SECTION_FX, PATCH_SECTION_MOD,
                            PATCH_SECTION_MAPPINGS};
    // The expected panels per column. The ASSERT on the count comes before the loops that index by
    // it, so a shorter column stops the test and is not read past its end.
    const int counts[] = {8, 3, 5, 16, 32};
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        auto& column = page->column(c);
        EXPECT_EQ(column.getTitle(), titles[c]);
        ASSERT_EQ(column.panelCount(), counts[c]);
        for (int i = 0; i < counts[c]; ++i) EXPECT_EQ(column.panel(i)->coordinates().section, sections[c]) << i;
    }
    // The general column in the page's order, not the slot order.
    const int generalSlots[] = {0, 2, 3, 4, 5, 1, 6, 7};
    const char* generalTexts[] = {"PATCH", "MAIN", "AUX", "VERB", "ARP", "VELENV", "MTX", "MTXalt"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(page->column(0).panel(i)->coordinates().slot, generalSlots[i]) << i;
        EXPECT_EQ(page->column(0).shortcutButton(i)->getText(), generalTexts[i]) << i;
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(page->column(1).shortcutButton(i)->getText(), "OSC" + juce::String(i + 1));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(page->column(2).shortcutButton(i)->getText(), "SFX" + juce::String(i + 1));
    // In the other four columns position and slot are the same number, which later tests rely on
    // when they pick a panel of the strip or of the effects by its slot.
    for (int c : {1, 2, 3, 4})
        for (int i = 0; i < page->column(c).panelCount(); ++i) EXPECT_EQ(page->column(c).panel(i)->coordinates().slot, i);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(page->column(3).shortcutButton(i)->getText(), juce::String(i + 1));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(page->column(4).shortcutButton(i)->getText(), juce::String(i + 1));
    // The buttons' help names the slot.
    auto& verb = *page->column(0).shortcutButton(3);
    window.moveTo(verb, {5, 5});
    EXPECT_EQ(editor.helpTitle, "Reverb");
    window.moveAway();
}

TEST_F(Advanced, SidewaysGrabMovesTheColumnsButNotTheStrip) {
    // At 800 wide the 1056 pixels of columns overflow by 256, which leaves room for the drag of
    // 150 without meeting an end.
    show(800, 560);
    auto& view = page->viewport();
    auto& strip = page->column(4);
    // Screen coordinates also reveal a move of any parent, which the strip's bounds within the
    // page would not.
    const auto stripBounds = strip.getScreenBounds();
    // On the effects column's title strip, and on a free spot of an oscillator panel.
    auto& effects = page->column(2);
    // The offsets count from the pressed point and are not added up, so the last one, -150, is the
    // whole distance and the view ends at 150. The single pixel of vertical wobble must not scroll
    // the page up or down.
    grabDrag(window, effects, {150, 10}, {{-30, 1}, {-60, 0}, {-90, 1}, {-120, 0}, {-150, 1}});
    EXPECT_EQ(view.getViewPositionX(), 150) << "the columns follow the mouse";
    EXPECT_EQ(view.getViewPositionY(), 0);
    EXPECT_EQ(strip.getScreenBounds(), stripBounds);
    EXPECT_EQ(strip.viewport().getViewPositionX(), 0);
    // Back to the right, dragging on the oscillators' free body; the page stops at its end.
    window.moveAway();
    auto* osc = page->column(1).panel(1);
    // Three pixels from the right edge lies beside the widgets. The ASSERT below proves that the
    // panel itself is hit there; on a knob the same drag would edit a value and not move the page.
    const juce::Point<int> body(osc->getWidth() - 3, 40);
    ASSERT_EQ(osc->getComponentAt(body), osc);
    grabDrag(window, *osc, body, {{30, 0}, {60, 0}, {90, 0}, {120, 0}, {150, 0}});
    EXPECT_EQ(view.getViewPositionX(), 0);
    window.moveAway();
    // The drag of 500 is longer than the range, so the position must stop at the contents' width
    // less the visible width.
    grabDrag(window, *osc, body, {{-100, 0}, {-200, 0}, {-300, 0}, {-400, 0}, {-500, 0}});
    EXPECT_EQ(view.getViewPositionX(), 1056 - view.getViewWidth());
    EXPECT_EQ(strip.getScreenBounds(), stripBounds);
}

TEST_F(Advanced, FocusScrollsOnlyInsideItsColumn) {
    // The effects column begins at 2 x 264 = 528, just beyond a page 500 wide. A focus that also
    // scrolled the outer viewport would therefore show up as a changed x position.
    show(500, 560);
    auto& view = page->viewport();
    auto& effects = page->column(2);
    ASSERT_EQ(view.getViewPositionX(), 0);
    ASSERT_FALSE(view.getViewArea().intersects(effects.getBounds())) << "the effects column is out of view";
    // Tall effect panels, so SFX5 lies below the column's view.
    const unsigned char deep = deepestModuleType(PATCH_SECTION_FX);
    for (unsigned char s = 0; s < 5; ++s) editor.pushTransaction(patch_transaction_set({PATCH_SECTION_FX, s, 0}, deep));
    deliver();
    // Without an overflow there would be nothing to scroll, and the checks after the focus call
    // would prove nothing.
    ASSERT_GT(effects.viewportContents().getHeight(), effects.viewport().getHeight());
    page->moduleDidFocus({PATCH_SECTION_FX, 4});
    EXPECT_TRUE(effects.viewport().getViewArea().contains(effects.panel(4)->getBounds()));
    EXPECT_GT(effects.viewport().getViewPositionY(), 0);
    EXPECT_TRUE(effects.panel(4)->isFocused());
    EXPECT_EQ(view.getViewPositionX(), 0) << "the page does not move sideways";
    // The column is drawn directly, since it lies outside the page's visible part. The pixel is
    // taken one in from the button's corner, where the fill of the focused slot's button shows.
    const auto image = effects.createComponentSnapshot(effects.getLocalBounds(), true, 1.0f);
    const auto b = effects.shortcutButton(4)->getBounds();
    EXPECT_EQ(hex(pixelAt(image, b.getX() + 1, b.getY() + 1)), hex(lf.findColour(accentDarkColourId).getARGB()));
}

TEST_F(Advanced, EditorViewCallsReachEveryColumn) {
    // A module in every column, so that each has a knob.
    editor.pushTransaction(patch_transaction_set({PATCH_SECTION_FX, 0, 0}, 1));
    (void)editor.takeUpdate();
    page = std::make_unique<KULAdvancedViewComponent>(editor);
    window.place(*page, {0, 0, 1056, 560});
    // Bare until the first full mask.
    for (int c = 0; c < 5; ++c)
        for (int i = 0; i < page->column(c).panelCount(); ++i) EXPECT_TRUE(page->column(c).panel(i)->getParamComponents().empty());
    page->patchDidUpdate(allModulesChanged());
    for (int c = 0; c < 5; ++c)
        for (int i = 0; i < page->column(c).panelCount(); ++i)
            EXPECT_FALSE(page->column(c).panel(i)->getParamComponents().empty()) << c << "/" << i;

    // Focus: one panel of the page, whichever column it is in.
    for (auto target : {metapatch_module_coords_t{0, 4}, metapatch_module_coords_t{1, 2}, metapatch_module_coords_t{2, 0},
                        metapatch_module_coords_t{3, 7}, metapatch_module_coords_t{4, 20}}) {
        // The targets follow one another on the same page, so each call must also take the focus
        // from the panel before it. That is why the count has to be exactly one, and not merely
        // the right panel focused.
        page->moduleDidFocus(target);
        int focused = 0;
        for (int c = 0; c < 5; ++c)
            for (int i = 0; i < page->column(c).panelCount(); ++i) {
                auto* p = page->column(c).panel(i);
                if (p->isFocused()) {
                    ++focused;
                    EXPECT_EQ(p->coordinates().section, target.section);
                    EXPECT_EQ(p->coordinates().slot, target.slot);
                }
            }
        EXPECT_EQ(focused, 1);
    }

    // Feedback: a knob in each column follows the snapshot's targets; clearing drops them.
    KULParamKnob* knobs[] = {knobOf(*page->column(0).panel(0), 0), anyKnob(*page->column(1).panel(0)),
                             anyKnob(*page->column(2).panel(0)), anyKnob(*page->column(3).panel(0)),
                             knobOf(*page->column(4).panel(0), 3)};
    patch_snapshot_t s{};
    // An offset of -1 marks an entry without a target. The zeros from the initialiser will not do,
    // because 0 is a real offset: the first byte of the patch, which belongs to parameter 0 of
    // general slot 0.
    for (auto& o : s.target_offsets) o = -1;
    for (int k = 0; k < 5; ++k) {
        ASSERT_NE(knobs[k], nullptr) << k;
        const auto c = knobs[k]->coordinates();
        // A target is named by its byte's distance from the start of the patch, so the knob's
        // coordinates are turned into a pointer and the patch's start is subtracted.
        s.target_offsets[k] = int16_t(patch_param(editor.currentPatch(), c) - editor.currentPatch());
        s.target_values[k] = 100;
    }
    // One value per panel of the strip. The snapshot only points to this array, so it has to
    // outlive the calls that are given the snapshot.
    float mappingValues[32] = {};
    mappingValues[0] = 0.8f;
    s.mapping_values = mappingValues;
    page->updateFeedbackWithSnapshot(s);
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(knobs[k]->feedbackActive()) << k;
    EXPECT_FLOAT_EQ(page->column(4).panel(0)->getTitlebar().activityIndicator().activity, 0.8f);
    page->clearFeedback();
    for (int k = 0; k < 5; ++k) EXPECT_FALSE(knobs[k]->feedbackActive()) << k;
}

TEST_F(Advanced, FirstMaskBeforeTheFirstLayoutStillFillsThePanels) {
    // The editor window hands a page on show its full mask before it lays the page out: the
    // columns already have their width then, so the panels' grids are built for it.
    page = std::make_unique<KULAdvancedViewComponent>(editor);
    // The mask deliberately comes before place(), the reverse of what the other tests do. Grids
    // built for a width of zero would fail the checks below.
    page->patchDidUpdate(allModulesChanged());
    window.place(*page, {0, 0, 1056, 560});
    for (int c = 0; c < 4; ++c) {
        auto& column = page->column(c);
        for (int i = 0; i < column.panelCount(); ++i) {
            auto* p = column.panel(i);
            // The right edge of the furthest widget is checked from both sides: it may not pass
            // the panel's edge, and with four or more widgets it must pass three quarters of the
            // width. In a panel 240 wide that means beyond 180 and up to 240.
            int right = 0;
            for (auto const& w : p->getParamComponents()) right = std::max(right, w->getRight());
            SCOPED_TRACE(testing::Message() << c << "/" << i);
            EXPECT_LE(right, p->getWidth());
            // A full row of four widgets reaches into the panel's right quarter.
            if (p->getParamComponents().size() >= 4) EXPECT_GT(right, p->getWidth() * 3 / 4);
        }
    }
}

TEST_F(Advanced, NonFiniteMappingValuesCountAsZero) {
    show(1056, 560);
    auto& indicator = page->column(4).panel(0)->getTitlebar().activityIndicator();
    float values[32] = {};
    patch_snapshot_t s{};
    for (auto& o : s.target_offsets) o = -1;
    s.mapping_values = values;
    values[0] = 0.6f;
    page->updateFeedbackWithSnapshot(s);
    ASSERT_FLOAT_EQ(indicator.activity, 0.6f);
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        // The light is set back to 0.6 before each bad value, so the zero has to come from that
        // value and cannot be left over from the previous turn.
        values[0] = 0.6f;
        page->updateFeedbackWithSnapshot(s);
        values[0] = bad;
        page->updateFeedbackWithSnapshot(s);
        EXPECT_EQ(indicator.activity, 0.0f) << bad;
    }
    // No mapping values in the snapshot: the light keeps what it showed.
    values[0] = -0.5f;
    page->updateFeedbackWithSnapshot(s);
    s.mapping_values = nullptr;
    page->updateFeedbackWithSnapshot(s);
    EXPECT_FLOAT_EQ(indicator.activity, -0.5f);
}

namespace {

struct RealPatch : ::testing::Test {
    RealPatch() : processor(std::make_unique<ZornaProcessor>()), standIn(*processor) {}
    ~RealPatch() override { page.reset(); }
    // Puts the patch straight into the processor's state, without a transaction, and publishes it
    // before a page is built on it. A new page is bare, so it needs the full mask to fill its
    // panels. A second call replaces the page of the first.
    void show(patch_t const& patch) {
        processor->state.currentPatch = patch;
        processor->publishState();
        page = std::make_unique<KULAdvancedViewComponent>(standIn);
        window.place(*page, {0, 0, 1056, 560});
        page->patchDidUpdate(allModulesChanged());
        window.moveAway();
    }
    // Every panel shows its slot: the module's name, a dimmed veil on empty slots and the
    // stored byte in every knob.
    void expectShown(patch_t const& patch) {
        const unsigned char* bytes = patch.sections;
        for (int c = 0; c < 5; ++c)
            for (int i = 0; i < page->column(c).panelCount(); ++i) {
                auto* p = page->column(c).panel(i);
                const auto co = p->coordinates();
                SCOPED_TRACE(testing::Message() << int(co.section) << "," << int(co.slot));
                const auto* module = metapatch_module(bytes, co.section, co.slot);
                ASSERT_NE(module, nullptr);
                // The first byte of a slot is its module type, with 0 for an empty slot. General
                // slots are fixed modules and their first byte is an ordinary value, such as the
                // volume in slot 0, so a zero there does not make them empty.
                const unsigned char kind = metapatch_module_param(bytes, co)[0];
                const bool empty = (co.section != PATCH_SECTION_GENERAL) && kind == 0;
                EXPECT_EQ(p->isDimmed(), empty);
                if (co.section == PATCH_SECTION_OSC || co.section == PATCH_SECTION_FX || co.section == PATCH_SECTION_MOD)
                    EXPECT_EQ(p->getTitlebar().name, empty ? juce::String() : juce::String::fromUTF8(module->name));
                // Each knob is compared with the patch that was passed in, not with the
                // processor's copy, so a patch changed on its way to the page is noticed too.
                for (auto const& w : p->getParamComponents())
                    if (auto* k = dynamic_cast<KULParamKnob*>(w.get()))
                        EXPECT_EQ(k->shownValue(), *patch_param(bytes, k->coordinates())) << int(k->coordinates().param);
                if (!empty) EXPECT_FALSE(p->getParamComponents().empty());
            }
    }

    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    TestWindow window{1056, 560, &lf};
    std::unique_ptr<ZornaProcessor> processor;
    ProcessorEditorStandIn standIn;
    std::unique_ptr<KULAdvancedViewComponent> page;
};

}  // namespace

TEST_F(RealPatch, FactoryAndDefaultPatchesShownAfterTheFullMask) {
    const patch_t factory = factoryPatchNamed("Pure Sine");
    // Makes sure that the lookup really returned the patch asked for before its contents are used
    // as the expected values.
    ASSERT_STREQ(factory.name, "Pure Sine");
    show(factory);
    expectShown(factory);
    const patch_t empty = patch_default();
    show(empty);
    expectShown(empty);
}

TEST_F(RealPatch, KnobDragInAPanelIsOneUndoStep) {
    show(patch_default());
    auto* panel = panelOf(*page, {PATCH_SECTION_GENERAL, 0});
    ASSERT_NE(panel, nullptr);
    auto* volume = knobOf(*panel, 0);
    ASSERT_NE(volume, nullptr);
    // Parameter 0 of general slot 0 is the first byte of the sections, so the volume can be read
    // here without a lookup.
    const unsigned char before = processor->state.currentPatch.sections[0];
    const uint64_t steps = processor->undoHistory.position;
    const juce::Point<int> centre(volume->getWidth() / 2, volume->getHeight() / 2);
    window.press(*volume, centre);
    // The drag goes towards the larger part of the range, down from a value above 64 and up
    // otherwise, so it cannot start at the limit it heads for and change nothing. Six moves of 8
    // pixels make 48, yet the history may advance by only one step.
    for (int k = 1; k <= 6; ++k) window.dragTo(*volume, centre + juce::Point<int>(0, before > 64 ? 8 * k : -8 * k));
    window.release(*volume, centre + juce::Point<int>(0, before > 64 ? 48 : -48));
    const unsigned char after = processor->state.currentPatch.sections[0];
    EXPECT_NE(after, before);
    EXPECT_EQ(processor->undoHistory.position, steps + 1);
    // The page hears of it through the mask and the knob shows the stored value.
    patch_update_t update;
    // The update is declared without an initialiser, so it must be cleared before the one
    // parameter is merged in; otherwise stray bits would mark other modules as changed.
    patch_update_clear(update);
    patch_update_merge_param(update, PATCH_MODULE_FIRST_GENERAL, 0);
    page->patchDidUpdate(update);
    EXPECT_EQ(volume->shownValue(), after);
}

TEST_F(RealPatch, HeldNoteWithControlAMovingLightsItsMappingAndTarget) {
    const patch_t patch = patch_default();
    show(patch);
    // The Control A mapping of the default patch.
    int slot = -1;
    for (unsigned s = 0; s < PATCH_MAPPINGS_SLOTS; ++s)
        if (patch.sections[PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * s] == SYNTH_DSP_VS_CONTROL_A) slot = int(s);
    ASSERT_GE(slot, 0);
    auto* mapping = page->column(4).panel(slot);
    auto& indicator = mapping->getTitlebar().activityIndicator();
    ASSERT_EQ(indicator.activity, 0.0f);

    processor->setRateAndBufferSizeDetails(48000.0, 480);
    processor->prepareToPlay(48000.0, 480);
    juce::AudioBuffer<float> buffer(2, 480);
    // Forty blocks of 480 samples at 48 kHz are 10 ms each, 0.4 s in all, and no note-off is sent,
    // so the note is still held when the snapshot is read. The controller climbs by 3 a block from
    // 20 and is capped at 127 from block 36 on (20 + 108 = 128).
    for (int block = 0; block < 40; ++block) {
        juce::MidiBuffer midi;
        if (block == 0) midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, std::min(127, 20 + 3 * block)), 0);
        buffer.clear();
        processor->processBlock(buffer, midi);
    }
    processor->serviceAudioThread();
    const patch_snapshot_t& live = processor->liveSnapshot;
    ASSERT_NE(live.mapping_values, nullptr);
    page->updateFeedbackWithSnapshot(live);
    // The sign depends on the mapping, so only the size of the value is checked.
    EXPECT_GT(std::abs(indicator.activity), 0.1f) << "the mapping's light";
    // Its target, the Matrix morph, shows its live value.
    const int16_t offset = live.target_offsets[slot];
    ASSERT_GE(offset, 0);
    KULParamKnob* target = nullptr;
    for (int i = 0; i < page->column(0).panelCount(); ++i)
        for (auto const& w : page->column(0).panel(i)->getParamComponents())
            if (auto* k = dynamic_cast<KULParamKnob*>(w.get()))
                if (patch_param(standIn.currentPatch(), k->coordinates()) - standIn.currentPatch() == offset) target = k;
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->coordinates().slot, 6) << "the Matrix";
    EXPECT_TRUE(target->feedbackActive());
    // Other knobs show no live value.
    EXPECT_FALSE(knobOf(*panelOf(*page, {PATCH_SECTION_GENERAL, 0}), 0)->feedbackActive());
}

TEST_F(Advanced, FeedbackTickWithNothingChangedAllocatesAndRepaintsNothing) {
    show(1056, 560);
    // Placed over the whole page, the counter is painted whenever something beneath it repaints,
    // so it sees repaints of the page without hooks in the page's own components.
    PaintCounter counter;
    window.place(counter, {0, 0, 1056, 560});
    float values[32] = {};
    values[0] = 0.5f;
    values[1] = -0.3f;
    patch_snapshot_t s{};
    for (auto& o : s.target_offsets) o = -1;
    s.target_offsets[0] = int16_t(patch_param(editor.currentPatch(), {0, 0, 0}) - editor.currentPatch());
    s.target_values[0] = 77;
    s.mapping_values = values;
    // Until a round passes in which nothing under the counter painted.
    auto settle = [&] {
        // Gives up after 20 rounds of 60 ms, about 1.2 s, so a page that keeps repainting cannot
        // hang the test; the comparison of the counts then fails.
        for (int round = 0; round < 20; ++round) {
            const int before = counter.paints;
            pumpMessages(60);
            if (counter.paints == before) return;
        }
    };
    // The first tick brings real changes and may paint and allocate. The baseline is taken only
    // after it has settled, so that the ten ticks below repeat what is already shown.
    page->updateFeedbackWithSnapshot(s);
    settle();
    const int paints = counter.paints;
    {
#if ZORNA_COUNTS_ALLOCATIONS
        // The inner braces end the counting right after the ten ticks, so the message pumping in
        // settle() is not included.
        allocation_counter::Window counting;
#endif
        for (int i = 0; i < 10; ++i) page->updateFeedbackWithSnapshot(s);
#if ZORNA_COUNTS_ALLOCATIONS
        EXPECT_EQ(allocation_counter::count(), 0u);
#endif
    }
    settle();
    EXPECT_EQ(counter.paints, paints);
    // A changed value does repaint.
    values[0] = -0.5f;
    page->updateFeedbackWithSnapshot(s);
    settle();
    EXPECT_GT(counter.paints, paints);
}

// There are no expectations on results here: the test passes if the page gets through the noise
// without a crash or a failed check in the code it runs. The fixed seed makes a failing sequence
// repeatable.
TEST(AdvancedNoise, RandomPatchesMasksSnapshotsAndEvents) {
    KULLookAndFeel lf{{KULColourSchemeModeDark, KULColourSchemeColorTeal}};
    RecordingEditor editor;
    TestWindow window(1056, 560, &lf);
    std::mt19937 rng(33);
    float values[32];
    for (int round = 0; round < 3; ++round) {
        for (auto& b : editor.patch.sections) b = (unsigned char)rng();
        auto page = std::make_unique<KULAdvancedViewComponent>(editor);
        // Widths run from 757 to 1056 and heights from 261 to 560, so some rounds need the
        // sideways bar, and the strip still leaves room for the columns.
        window.place(*page, {0, 0, 1056 - int(rng() % 300), 560 - int(rng() % 300)});
        page->patchDidUpdate(allModulesChanged());
        for (int i = 0; i < 25; ++i) {
            patch_update_t update;
            // The mask is unrelated to what changed in the patch, so panels are told to refresh
            // with nothing new.
            for (auto& m : update.modules) m = (unsigned char)rng();
            page->patchDidUpdate(update);
            patch_snapshot_t snapshot;
            auto* bytes = reinterpret_cast<unsigned char*>(&snapshot);
            // Every byte is random, so target offsets may lie outside the patch. The pointers are
            // overwritten with noise as well, and must be set to real values or null before the
            // page sees the snapshot.
            for (size_t k = 0; k < sizeof snapshot; ++k) bytes[k] = (unsigned char)rng();
            for (auto& v : values) {
                uint32_t u = rng();
                std::memcpy(&v, &u, sizeof v);  // any float, NaN and infinities included
            }
            snapshot.mapping_values = rng() % 4 == 0 ? nullptr : values;
            snapshot.meter_values = nullptr;
            page->updateFeedbackWithSnapshot(snapshot);
            if (rng() % 5 == 0) page->clearFeedback();
            // Reaches past the real ranges on purpose: section 5 is one beyond the five, and slots
            // go up to 39 where the largest column has 32.
            page->moduleDidFocus({(unsigned char)(rng() % 6), (unsigned char)(rng() % 40)});
            // Presses, drags and wheels anywhere; the edits they make come back as masks.
            const juce::Point<int> p(int(rng() % unsigned(page->getWidth())), int(rng() % unsigned(page->getHeight())));
            window.press(*page, p);
            // Each offset is between -30 and 29, so a drag that starts near an edge can continue
            // and end outside the page.
            window.dragTo(*page, p + juce::Point<int>(int(rng() % 60) - 30, int(rng() % 60) - 30));
            window.release(*page, p + juce::Point<int>(int(rng() % 60) - 30, int(rng() % 60) - 30));
            injectWheel(window, *page, p, 0.0f, float(int(rng() % 5) - 2) * 0.1f);
            // A random press may open a popup menu, which would otherwise stay up and take part in
            // the next turn's events.
            juce::PopupMenu::dismissAllActiveMenus();
            page->patchDidUpdate(editor.takeUpdate());
            if (rng() % 3 == 0) {
                // These bytes are written past the editor's transactions, so no mask records them
                // and the page has to be given the full one.
                for (auto& b : editor.patch.sections) b = (unsigned char)rng();
                page->patchDidUpdate(allModulesChanged());
            }
        }
        (void)window.snapshot(*page);
        // Messages are pumped before and after the page is destroyed, so that anything it posted
        // is delivered once while it lives and any remainder after it has gone.
        pumpMessages(20);
        page.reset();
        pumpMessages(20);
    }
}
