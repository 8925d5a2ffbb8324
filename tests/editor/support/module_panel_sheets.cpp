/*
 * Draws one picture of module panels in different states and returns it as a single sheet. It
 * first edits a RecordingEditor's patch so that the slots hold the wanted types, then makes the
 * panels, because each panel is refreshed once as it is created. A local helper parents, sizes and
 * refreshes each panel; the rest places them in two columns and a row, feeds them a handmade
 * snapshot and captures the result. The popup menu hook is shared state, so it is set at the start
 * and reset before returning.
 */
#include "module_panel_sheets.h"

#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_module_component.h"
#include "editor/components/kul_popup_menus.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "patch/patch_transaction.h"
#include "recording_editor.h"

#include <cstring>
#include <memory>

namespace zorna_test {

namespace {

// A column as the panels see it, without scrolling: the sheet's background and the owner of
// the panels' focus frame, row separators and drop marker.
class SheetColumn : public juce::Component, public KULModuleComponentContainer {
public:
    explicit SheetColumn(bool horizontal) : horizontal_(horizontal) {}
    bool isHorizontal() const override { return horizontal_; }
    bool autoScrollFromModule(juce::MouseEvent const&) override { return false; }
    void mouseDownFromModule(juce::MouseEvent const&) override {}
    void mouseDragFromModule(juce::MouseEvent const&) override {}
    void mouseUpFromModule(juce::MouseEvent const&) override {}
    void paint(juce::Graphics& g) override { g.fillAll(findColour(accentDarkColourId)); }

private:
    bool horizontal_;
};

class SheetBackground : public juce::Component {
public:
    void paint(juce::Graphics& g) override { g.fillAll(findColour(panelBackgroundColourId)); }
};

// Goes through a transaction instead of writing the byte, so the edit takes the same path as one
// made in the editor. The change mask is needed by the call but dropped, since no panel exists yet
// that would have to hear of it.
void setParam(patch_t& p, unsigned section, unsigned slot, unsigned param, unsigned char value) {
    patch_update_t u;
    patch_update_clear(u);
    const auto t = patch_transaction_set({(unsigned char)section, (unsigned char)slot, (unsigned char)param}, value);
    patch_transaction_process(p.sections, &t, 1, u);
}

// The first modulator type whose parameter 2 is a trigger source (an LFO-like module).
unsigned char lfoLikeType() {
    for (unsigned t = 1; t < METAPATCH_MOD_TYPE_COUNT; ++t) {
        // The count is tested before params[2] is read, because that entry exists only in modules
        // with at least three parameters.
        auto const& m = metapatch_section_mod_module[t];
        if (m.param_count > 2 && m.params[2].type != nullptr && m.params[2].type->tag == METAPATCH_TAG_TRIGGER_SOURCE)
            return (unsigned char)t;
    }
    return 1;
}

}  // namespace

std::vector<Sheet> renderModulePanelSheets(KULColourScheme scheme, juce::String const& modeName) {
    KULLookAndFeel lf(scheme);
    RecordingEditor editor;
    KULSetPopupMenuHook([](juce::PopupMenu const&, juce::PopupMenu::Options const&, std::function<void(int)>) {});
    patch_t& patch = editor.patch;
    setParam(patch, PATCH_SECTION_OSC, 0, 0, 1);
    setParam(patch, PATCH_SECTION_OSC, 1, 0, 0);
    setParam(patch, PATCH_SECTION_MOD, 0, 0, lfoLikeType());
    setParam(patch, PATCH_SECTION_MOD, 1, 0, 2);
    setParam(patch, PATCH_SECTION_FX, 0, 0, 1);
    // Zeroes the sixth mapping record, which leaves the panel made for slot 5 without a source.
    std::memset(patch.sections + PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * 5, 0, PATCH_MAPPINGS_STRIDE);

    SheetBackground sheet;
    // Child components look up the look and feel through their parents, so this one call themes
    // all the panels added later.
    sheet.setLookAndFeel(&lf);
    SheetColumn column(false), focusColumn(false), row(true);
    sheet.addAndMakeVisible(column);
    sheet.addAndMakeVisible(focusColumn);
    sheet.addAndMakeVisible(row);

    // Held by pointer so that the references returned by make stay valid when the vector grows.
    std::vector<std::unique_ptr<KULModuleComponent>> panels;
    auto make = [&](SheetColumn& owner, unsigned section, unsigned slot) -> KULModuleComponent& {
        panels.push_back(std::make_unique<KULModuleComponent>(editor, metapatch_module_coords_t{(unsigned char)section, (unsigned char)slot}));
        auto& p = *panels.back();
        p.setContainer(&owner);
        owner.addAndMakeVisible(p);
        p.setSize(268, 20);
        p.moduleDidUpdate(PATCH_UPDATE_SEVERAL, nullptr);
        return p;
    };
    // The vertical column: general, oscillator, empty slot, modulator, one below the other.
    int y = 0;
    // The order matters beyond the layout: panels[1] and panels[2] are used below as the dragged
    // oscillator and the empty drop target.
    for (auto [section, slot] : {std::pair{0u, 1u}, {1u, 0u}, {1u, 1u}, {3u, 0u}}) {
        auto& p = make(column, section, slot);
        p.setTopLeftPosition(0, y);
        y += p.getHeight() + 1;
    }
    // y already includes the gap after the last panel, hence y - 1: four panels 100 high would
    // give y = 404 and a column height of 403.
    column.setBounds(8, 8, 269, y - 1);
    // A focused panel and one with a drop marker before it.
    auto& focused = make(focusColumn, PATCH_SECTION_MOD, 1);
    focused.focusDidChange(true);
    auto& target = make(focusColumn, PATCH_SECTION_FX, 0);
    target.setTopLeftPosition(0, focused.getHeight() + 1);
    focusColumn.setBounds(8 + 269 + 8, 8, 268, target.getBottom());
    // The mapping row: a lit mapping with a source and one without.
    auto& mapped = make(row, PATCH_SECTION_MAPPINGS, 0);
    auto& unmapped = make(row, PATCH_SECTION_MAPPINGS, 5);
    mapped.setBounds(0, 0, 230, 116);
    unmapped.setBounds(230, 0, 230, 116);
    row.setBounds(focusColumn.getX(), focusColumn.getBottom() + 8, 460, 116);
    float mappingValues[32] = {};
    mappingValues[0] = 0.8f;
    patch_snapshot_t snap{};
    // An offset counts bytes from the start of the patch, so 0 would name a real parameter; -1
    // marks the entry as unused.
    for (auto& o : snap.target_offsets) o = -1;
    // The snapshot only points at the local array, which must stay alive until the panels have
    // been updated. Entry 0 lights the mapped panel, while entry 5 stays at zero.
    snap.mapping_values = mappingValues;
    for (auto& p : panels) p->updateFeedbackWithSnapshot(snap);
    // OSC1 dragged over the upper half of the empty OSC2: the marker along its top edge.
    auto& osc = *panels[1];
    auto& empty = *panels[2];
    empty.itemDragEnter(juce::DragAndDropTarget::SourceDetails(juce::var("(unused)"), &osc, {40, 4}));
    // The mapping row is the wider of the two right-hand parts, so the width is 8 + 269 + 8 + 460
    // + 8 = 753.
    sheet.setSize(8 + 269 + 8 + juce::jmax(268, 460) + 8, juce::jmax(column.getBottom(), row.getBottom()) + 8);

    std::vector<Sheet> out;
    out.push_back({"module_panels_" + modeName, sheet.createComponentSnapshot(sheet.getLocalBounds(), true, 1.0f)});
    panels.clear();
    sheet.setLookAndFeel(nullptr);
    KULSetPopupMenuHook(nullptr);
    return out;
}

}  // namespace zorna_test
