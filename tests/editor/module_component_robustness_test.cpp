// Module panels under stray input: random patches (generated ones and raw bytes, type bytes
// beyond their tables included), change masks that need not match the edit, snapshots with
// garbage offsets and non-finite values, menu answers, drops, focus and injected mouse
// gestures, for every slot of a patch; then every panel deleted. The sanitizer build runs it
// too. And the feedback tick with nothing changed: it allocates nothing (counted in the plain
// build) and repaints nothing (counted in both).
#include <gtest/gtest.h>

#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_module_component.h"
#include "editor/components/kul_popup_menus.h"
#include "editor/components/kul_text_button.h"
#include "patch/metapatch_random.h"
#include "patch/patch_operations.h"
#include "patch/patch_transaction.h"
#include "recording_editor.h"
#include "test_window.h"

#ifdef ZORNA_COUNTS_ALLOCATIONS
#include "support/allocation_counter.h"
#endif

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace zorna_test;

namespace {

// Stands in for the scrolling column that a panel reports to. The panel asks it for a direction,
// which decides how a drop position is split, and hands it the body's mouse gestures, which end
// here. The drag-and-drop base lets a titlebar drag started by an injected gesture find a
// container.
class Column : public juce::Component, public KULModuleComponentContainer, public juce::DragAndDropContainer {
public:
    bool isHorizontal() const override { return horizontal; }
    bool autoScrollFromModule(juce::MouseEvent const&) override { return false; }
    void mouseDownFromModule(juce::MouseEvent const&) override {}
    void mouseDragFromModule(juce::MouseEvent const&) override {}
    void mouseUpFromModule(juce::MouseEvent const&) override {}
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    bool horizontal = false;
};

// Counts every drawing of the panel it is set on, children included: with an effect the
// framework draws the whole panel through it whenever any part of it is repainted.
struct PaintCounter : juce::ImageEffectFilter {
    // Draws the image back unchanged, so a panel with the counter on it still looks as usual. The
    // image arrives enlarged by the display scale and is shrunk by the inverse: at scale 2 a panel
    // 268 wide comes as 536 pixels and is drawn 268 wide again.
    void applyEffect(juce::Image& image, juce::Graphics& g, float scale, float alpha) override {
        ++paints;
        g.setOpacity(alpha);
        g.drawImage(image, image.getBounds().toFloat().transformedBy(juce::AffineTransform::scale(1.0f / scale)));
    }
    int paints = 0;
};

struct Slot {
    unsigned char section, slot;
};

// Lists the slots section by section in rising order. The first test builds one panel for each
// entry in this order, so an index into this list is also an index into its panels and shortcuts.
std::vector<Slot> everySlot() {
    std::vector<Slot> out;
    for (unsigned s = 0; s < PATCH_SECTION_COUNT; ++s)
        for (unsigned j = 0; j < patch_section_slot_count(s); ++j) out.push_back({(unsigned char)s, (unsigned char)j});
    return out;
}

// Adapts the test's generator to a plain function pointer with a context. The context must point
// to a live std::mt19937, and because it is the shared one, generated patches draw from the same
// repeatable sequence as everything else.
uint32_t nextWord(void* context) { return (*static_cast<std::mt19937*>(context))(); }

}  // namespace

TEST(ModulePanelsUnderRandomInput, NoFaultAndACleanDeletion) {
    KULLookAndFeel lf{{KULColourSchemeModeDark, KULColourSchemeColorBlue}};
    RecordingEditor editor;
    TestWindow window{1200, 800, &lf};
    // Answers each menu with 0 before the call returns, as if it had been dismissed. A right click
    // injected further down therefore leaves no menu open that would swallow the next gesture.
    KULSetPopupMenuHook([](juce::PopupMenu const&, juce::PopupMenu::Options const&, std::function<void(int)> done) {
        done(0);
    });
    // The fixed seed makes a failing round repeatable. Each random choice draws from this one
    // sequence, so adding or removing a draw changes all the rounds after it.
    std::mt19937 rng(33);
    auto column = std::make_unique<Column>();
    auto mappings = std::make_unique<Column>();
    mappings->horizontal = true;
    window.place(*column, {0, 0, 1200, 600});
    window.place(*mappings, {0, 600, 1200, 200});
    std::vector<std::unique_ptr<KULModuleComponent>> panels;
    std::vector<std::unique_ptr<KULTextButton>> shortcuts;
    int x = 0, mx = 0;
    for (auto s : everySlot()) {
        panels.push_back(std::make_unique<KULModuleComponent>(editor, metapatch_module_coords_t{s.section, s.slot}));
        shortcuts.push_back(std::make_unique<KULTextButton>(editor));
        auto& p = *panels.back();
        auto& c = s.section == PATCH_SECTION_MAPPINGS ? *mappings : *column;
        p.setContainer(&c);
        c.addAndMakeVisible(p);
        if (s.section == PATCH_SECTION_MAPPINGS) {
            // Mapping panels stand in one row, 230 apart. Those beyond the column's 1200 pixels
            // cannot be reached by the pointer, but the direct calls below still drive them.
            p.setBounds(mx, 0, 230, 140);
            mx += 230;
        } else {
            // Four panels to a row: the sixth one (x = 5) lands at 300, 60. Panels grow when they
            // are built and may then overlap, which does not matter to this test.
            p.setBounds((x % 4) * 300, (x / 4) * 60, 268, 20);
            ++x;
        }
    }
    // Starts without values; each round fills all its module entries before the panels read them.
    patch_update_t update;
    float mappingValues[32];
    float meters[32];
    const float specials[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.5f, -0.5f, 0.0f, 1.0f, -1.0f};
    auto randomFloat = [&] {
        // One value in four is a special one. The others range over -2 to 2, so many lie outside
        // the -1 to 1 that a mapping light can show.
        if (rng() % 4 == 0) return specials[rng() % std::size(specials)];
        return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
    };
    metapatch_random_source_t source{nextWord, &rng};

    for (int round = 0; round < 250; ++round) {
        // The patch: generated, raw bytes, or single edits.
        switch (rng() % 4) {
        // This case and the raw bytes write straight into the patch without a transaction, so the
        // panels hear of the change only through the mask chosen below.
        case 0: metapatch_init_random(editor.patch.sections, source); break;
        case 1:
            for (int i = 0; i < 40; ++i) editor.patch.sections[rng() % PATCH_SECTIONS_SIZE] = (unsigned char)rng();
            break;
        case 2:
            for (int i = 0; i < 6; ++i) {
                const auto s = everySlot()[rng() % 64];
                // The parameter number runs to 33, past the end of a mapping's 11 parameters, and
                // the value is any byte.
                editor.pushTransaction(patch_transaction_set({s.section, s.slot, (unsigned char)(rng() % 34)}, (unsigned char)rng()));
            }
            break;
        // One slot in each section from the oscillators to the modulators gets 60 + (0 to 195), so
        // 60 to 255, in its first byte, which holds the type.
        default:
            // Type bytes beyond their tables.
            for (unsigned s = PATCH_SECTION_OSC; s <= PATCH_SECTION_MOD; ++s)
                editor.patch.sections[patch_section_offset(s) + patch_section_stride(s) * (rng() % patch_section_slot_count(s))] =
                    (unsigned char)(60 + rng() % 196);
            break;
        }
        // A mask: honest, whole, or any byte at all.
        const int kind = int(rng() % 3);
        const auto honest = editor.takeUpdate();
        for (unsigned m = 0; m < PATCH_MODULE_COUNT; ++m)
            update.modules[m] = kind == 0 ? honest.modules[m] : kind == 1 ? PATCH_UPDATE_SEVERAL : (unsigned char)(rng() % 0x23);
        bool layout = false;
        for (size_t i = 0; i < panels.size(); ++i) {
            auto const c = panels[i]->coordinates();
            const auto change = update.modules[patch_module_index(c.section, c.slot)];
            if (change == PATCH_UPDATE_UNCHANGED) continue;
            // The |= operator evaluates its right side even when layout is already true, so each
            // changed panel gets its update. A logical or with the call on the right would skip
            // the panels after the first rebuild. One call in five comes without a shortcut
            // button.
            layout |= panels[i]->moduleDidUpdate(change, rng() % 5 == 0 ? nullptr : shortcuts[i].get());
        }
        (void)layout;
        // A snapshot with stray offsets and values.
        patch_snapshot_t snap{};
        // Offsets from -100 to 1199. A slot without a live value carries -1, so this mixes
        // negative values of other sizes with offsets that point at any place in the patch or past
        // it.
        for (auto& o : snap.target_offsets) o = int16_t(int(rng() % 1300) - 100);
        for (auto& v : snap.target_values) v = (unsigned char)rng();
        for (auto& v : mappingValues) v = randomFloat();
        for (auto& v : meters) v = randomFloat();
        // The snapshot holds only pointers to these two arrays, and one time in four a null
        // pointer in their place, which a panel has to accept as no values at all.
        snap.mapping_values = rng() % 4 == 0 ? nullptr : mappingValues;
        snap.meter_values = rng() % 4 == 0 ? nullptr : meters;
        for (auto& v : snap.value_sources) v = randomFloat();
        for (auto& v : snap.cc_out) v = randomFloat();
        for (auto& t : snap.trigger_times) t = rng();
        for (auto& g : snap.gate_flags) g = (unsigned char)rng();
        snap.block_time = rng();
        for (auto& p : panels) {
            if (rng() % 8 == 0)
                p->clearFeedback();
            else
                p->updateFeedbackWithSnapshot(snap);
        }
        // Menus, drops and focus.
        auto& p = *panels[rng() % panels.size()];
        auto& q = *panels[rng() % panels.size()];
        // The menu is built before the answer because the answer is judged by what the last built
        // menu offered: mapping ids do nothing after a menu without mapping entries.
        p.buildContextMenu(rng() % 2 == 0);
        // 0 is a dismissed menu, 1 to 3 are copy, paste and reset. From 0x10000 the low bits hold
        // a destination module times 256 plus an entry, from 0x40000 a mapping slot to go to. The
        // last id is any integer, negative ones included.
        const int ids[] = {0, 1, 2, 3, int(0x10000 + (rng() & 0xFFFF)), int(0x40000 + (rng() & 0xFFFF)), int(rng())};
        p.handleContextMenuResult(ids[rng() % std::size(ids)]);
        // The two panels are drawn separately, so the source can be the target itself or belong to
        // another section, and the position may lie up to 20 pixels outside the panel.
        juce::DragAndDropTarget::SourceDetails details(juce::var("(unused)"), &q,
                                                       {int(rng() % 300) - 20, int(rng() % 320) - 20});
        if (p.isInterestedInDragSource(details)) {
            p.itemDragEnter(details);
            p.itemDragMove(details);
        }
        // The drop also comes without a preceding enter and from sources the panel has just
        // refused, so the panel must check the source again here.
        if (rng() % 2 == 0) p.itemDropped(details);
        p.focusDidChange(rng() % 2 == 0);
        // A gesture somewhere on a panel: click, right click or a short drag.
        if (round % 10 == 0) {
            auto& target = *panels[rng() % 36];
            // The lower bound of 1 keeps the remainder from dividing by zero if a panel has no
            // width or height.
            const juce::Point<int> at{int(rng() % std::max(1, target.getWidth())), int(rng() % std::max(1, target.getHeight()))};
            switch (rng() % 3) {
            case 0: window.click(target, at); break;
            case 1: window.click(target, at, juce::ModifierKeys::rightButtonModifier); break;
            default:
                window.press(target, at);
                // Moves by -10 to 9 pixels on each axis, so some gestures stay under the four
                // pixels that start a titlebar drag and others pass them.
                window.dragTo(target, at + juce::Point<int>(int(rng() % 20) - 10, int(rng() % 20) - 10));
                window.release(target, at);
                break;
            }
            window.moveAway();
        }
    }
    window.settle();
    panels.clear();
    shortcuts.clear();
    // Runs the messages once more with the panels gone, so that a callback still aimed at a
    // deleted panel would show up under the sanitizer.
    window.settle();
    KULSetPopupMenuHook(nullptr);
    // Every hold of a monitor button ended with its release or its panel.
    EXPECT_EQ(int(editor.transientMonitorPoint), 11);
}

// Takes the drawings after a first tick as the baseline, repeats the same snapshot 40 times and
// compares. The checks before and after guard against an empty success: the lights must be lit
// first, and a changed value must raise the count at the end.
TEST(ModulePanelFeedback, AnUnchangedTickAllocatesAndRepaintsNothing) {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    RecordingEditor editor;
    TestWindow window{1400, 900, &lf};
    Column column;
    window.place(column, {0, 0, 1400, 900});
    // A typical patch: oscillators, an effect, modulators and the standard mappings.
    auto set = [&](unsigned section, unsigned slot, unsigned char type) {
        editor.pushTransaction(patch_transaction_set({(unsigned char)section, (unsigned char)slot, 0}, type));
    };
    set(PATCH_SECTION_OSC, 1, 2);
    set(PATCH_SECTION_FX, 0, 1);
    set(PATCH_SECTION_MOD, 1, 2);
    editor.takeUpdate();
    const Slot shown[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {3, 0}, {3, 1}, {4, 0}, {4, 1}, {4, 2}, {4, 3}};
    std::vector<std::unique_ptr<KULModuleComponent>> panels;
    std::vector<std::unique_ptr<PaintCounter>> counters;
    int col = 0, rowY[5] = {};
    for (auto s : shown) {
        panels.push_back(std::make_unique<KULModuleComponent>(editor, metapatch_module_coords_t{s.section, s.slot}));
        auto& p = *panels.back();
        p.setContainer(&column);
        column.addAndMakeVisible(p);
        // Sections 0 to 3 take the first four columns and the mappings the fifth, which starts at
        // 1120 and ends at 1350, inside the 1400 wide window.
        col = s.section == PATCH_SECTION_MAPPINGS ? 4 : std::min(3, int(s.section));
        p.setBounds(col * 280, rowY[col], 268, 20);
        ASSERT_TRUE(p.moduleDidUpdate(PATCH_UPDATE_SEVERAL, nullptr));
        if (s.section == PATCH_SECTION_MAPPINGS) p.setSize(230, 140);
        // Read after the update and the resize, because building a panel changes its height; the
        // next panel in this column starts 4 pixels below it.
        rowY[col] += p.getHeight() + 4;
        ASSERT_LE(rowY[col], 900) << "the panels must be on screen for their drawing to count";
        counters.push_back(std::make_unique<PaintCounter>());
        // The component keeps a plain pointer to the effect and does not own it. The counters are
        // destroyed before the panels, so the test takes the effects off again at its end.
        p.setComponentEffect(counters.back().get());
    }
    float mappingValues[32] = {};
    // Values from 0.3 to 0.92: none is zero and none is clamped, so the light of each mapping
    // shown must be on.
    for (int i = 0; i < 32; ++i) mappingValues[i] = 0.3f + 0.02f * float(i);
    patch_snapshot_t snap{};
    for (auto& o : snap.target_offsets) o = -1;
    // The first mapping's destination knob shows a live value.
    unsigned char const* m0 = editor.patch.sections + PATCH_MAPPINGS_OFFSET;
    // A mapping names its destination in two bytes: a module list id, and an index into that
    // module's list of mappable parameters. Only the second lookup gives the parameter number used
    // in the patch.
    const metapatch_module_coords_t dest = patch_module_list_coords(m0[1]);
    auto const* destModule = metapatch_module(editor.patch.sections, dest.section, dest.slot);
    ASSERT_NE(destModule, nullptr);
    ASSERT_LT(m0[2], destModule->mappable_count);
    const unsigned char destParam = destModule->mappable[m0[2]];
    if (destParam < 32) {
        unsigned char const* byte = patch_param(editor.patch.sections, {dest.section, dest.slot, destParam});
        ASSERT_NE(byte, nullptr);
        // A target offset is the distance in bytes from the start of the patch to the parameter's
        // byte. With it the knob of that parameter finds its live value, here 90.
        snap.target_offsets[0] = int16_t(byte - editor.patch.sections);
        snap.target_values[0] = 90;
    }
    snap.mapping_values = mappingValues;
    for (size_t i = 0; i < PATCH_SNAPSHOT_VALUE_SOURCES; ++i) snap.value_sources[i] = 0.25f;
    for (auto& g : snap.gate_flags) g = 1;
    snap.block_time = 1000;

    // The first tick shows the values; let it draw.
    for (auto& p : panels) p->updateFeedbackWithSnapshot(snap);
    window.settle();
    int lit = 0;
    for (auto& p : panels)
        if (p->coordinates().section == PATCH_SECTION_MAPPINGS && p->getTitlebar().activityIndicator().activity != 0.0f) ++lit;
    EXPECT_EQ(lit, 4) << "the snapshot reached the mapping lights";
    int before = 0;
    for (auto& c : counters) before += c->paints;
    EXPECT_GT(before, 0);

    uint64_t allocations = 0;
    for (int tick = 0; tick < 40; ++tick) {
#ifdef ZORNA_COUNTS_ALLOCATIONS
        // Opens a counting window for this tick alone. The count is read before the scope closes,
        // and the drawing in settle() stays outside it.
        allocation_counter::Window counting;
#endif
        for (auto& p : panels) p->updateFeedbackWithSnapshot(snap);
#ifdef ZORNA_COUNTS_ALLOCATIONS
        allocations += allocation_counter::count();
#endif
    }
    window.settle();
    int after = 0;
    for (auto& c : counters) after += c->paints;
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(after, before) << "an unchanged tick repainted a panel";

    // The counter does see a real change.
    mappingValues[2] = -0.9f;
    // The snapshot points at the array, so changing the third value from 0.34 to -0.9 is enough;
    // the snapshot itself needs no edit.
    for (auto& p : panels) p->updateFeedbackWithSnapshot(snap);
    window.settle();
    int changed = 0;
    for (auto& c : counters) changed += c->paints;
    EXPECT_GT(changed, after);
    for (auto& p : panels) p->setComponentEffect(nullptr);
}
