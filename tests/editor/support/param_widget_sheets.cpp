/*
 * Draws one sheet per widget class, with the widgets side by side and each in another state. The
 * states come from direct value updates, made-up mouse events and handmade snapshots. The row
 * template does the shared work: for each index it calls a factory and then a state setter, so a
 * factory that needs the index keeps its own counter. All sheets share one editor and patch, and
 * bytes written for one sheet remain for those after it. The menu hook must be in place before the
 * first press and is removed at the end.
 */
#include "param_widget_sheets.h"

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
#include "recording_editor.h"

#include <cstring>
#include <memory>

namespace zorna_test {

namespace {

class Panel : public juce::Component {
public:
    void paint(juce::Graphics& g) override { g.fillAll(findColour(panelBackgroundColourId)); }
};

// Finds the module through the patch as well as the coordinates, so a slot's type byte should be
// set before its widget is made. c.param indexes the table directly and must exist in that module.
metapatch_param_t const& descriptor(RecordingEditor& editor, metapatch_param_coords_t c) {
    return metapatch_module(editor.currentPatch(), c.section, c.slot)->params[c.param];
}

// A mouse event at the centre of `c`, for putting a widget into its hovered or pressed look.
juce::MouseEvent eventAt(juce::Component& c, juce::ModifierKeys mods) {
    // The position is in the component's own coordinates, so a 70 by 24 spinner gets (35, 12). The
    // same point serves as the mouse-down position, which means that no drag distance is reported.
    auto const p = c.getLocalBounds().getCentre().toFloat();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                            &c, juce::Time(), p, juce::Time(), 1, false);
}

void hover(juce::Component& c) { c.mouseEnter(eventAt(c, {})); }
// Enters before pressing, as a real pointer does. No mouseUp follows, so the widget is still held
// down when the picture is taken.
void press(juce::Component& c) {
    hover(c);
    c.mouseDown(eventAt(c, juce::ModifierKeys::leftButtonModifier));
}

// Lays out `count` widgets made by `make` in a row, lets `state` set each one's state and
// draws the row.
template <typename W, typename Make, typename State>
juce::Image row(KULLookAndFeel& lf, int count, juce::Point<int> cell, Make make, State state) {
    Panel panel;
    panel.setLookAndFeel(&lf);
    // Eight pixels of margin surround each cell: seven knobs of 44 by 44 need 8 + 7 * 52 = 372 by
    // 60.
    panel.setSize(8 + count * (cell.x + 8), cell.y + 16);
    std::vector<std::unique_ptr<W>> widgets;
    for (int i = 0; i < count; ++i) {
        widgets.push_back(make());
        panel.addAndMakeVisible(*widgets.back());
        widgets.back()->setBounds(8 + i * (cell.x + 8), 8, cell.x, cell.y);
        // Must come after setBounds, because hover and press aim at the centre of the bounds,
        // which would be (0, 0) on an unsized widget.
        state(*widgets.back(), i);
    }
    auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    widgets.clear();
    panel.setLookAndFeel(nullptr);
    return image;
}

}  // namespace

std::vector<Sheet> renderParamWidgetSheets(KULColourScheme scheme, juce::String const& modeName) {
    KULLookAndFeel lf(scheme);
    RecordingEditor editor;
    // Starts with empty mappings, so that anything the widgets show of a mapping comes from bytes
    // written further down.
    for (unsigned s = 0; s < PATCH_MAPPINGS_SLOTS; ++s)
        std::memset(editor.patch.sections + PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * s, 0, PATCH_MAPPINGS_STRIDE);
    // Catch the menus that presses open.
    KULSetPopupMenuHook([](juce::PopupMenu const&, juce::PopupMenu::Options const&, std::function<void(int)>) {});
    std::vector<Sheet> out;
    auto sheet = [&](char const* name, juce::Image image) { out.push_back({juce::String(name) + "_" + modeName, image}); };

    const metapatch_param_coords_t volume{0, 0, 0}, semitone{0, 0, 2}, macro{0, 6, 0};
    patch_snapshot_t live{};
    for (auto& o : live.target_offsets) o = -1;
    // Offsets are byte distances from the start of the patch, so the parameter's pointer is turned
    // into one by subtraction.
    live.target_offsets[0] = int16_t(patch_param(editor.currentPatch(), volume) - editor.currentPatch());
    live.target_values[0] = 30;
    // Knobs: 0, 64 bipolar, 100, 127, live value, matrix macro unused (dimmed), morph.
    {
        int i = 0;
        auto make = [&]() {
            // row calls the factory exactly once per index and in order, so k here equals the n
            // passed to the state setter.
            const int k = i++;
            auto c = k == 1 ? semitone : (k == 5 ? macro : volume);
            auto knob = std::make_unique<KULParamKnob>(editor, c, descriptor(editor, c));
            if (k == 5) knob->setupForMatrixView();
            if (k == 6) knob->morphStyle = true;
            return knob;
        };
        const unsigned char values[] = {0, 64, 100, 127, 90, 80, 70};
        sheet("param_knob", row<KULParamKnob>(lf, 7, {44, 44}, make, [&](KULParamKnob& k, int n) {
            k.update(values[n], 0);
            // Only this knob gets the snapshot. Its patch value is 90 and the live value 30, which
            // keeps the two apart in the picture.
            if (n == 4) k.updateFeedbackWithSnapshot(live);
        }));
    }
    const metapatch_param_coords_t repeats{0, 5, 4};
    sheet("param_spinner", row<KULParamSpinner>(lf, 3, {70, 24},
        [&] { return std::make_unique<KULParamSpinner>(editor, repeats, descriptor(editor, repeats)); },
        [](KULParamSpinner& s, int n) {
            s.update((unsigned char)(n == 0 ? 1 : 8), 4);
            if (n == 1) hover(s);
            if (n == 2) press(s);
        }));
    const metapatch_param_coords_t source{4, 0, 0}, oscType{1, 0, 0};
    // Set before the selectors are made, since descriptor looks at the patch. It agrees with the
    // value 1 that the two oscillator type selectors are given.
    editor.patch.sections[PATCH_OSC_OFFSET] = 1;
    patch_snapshot_t lit{};
    // Entry 3 belongs to the value 3 that the first three selectors show; only the second of them
    // receives this snapshot.
    lit.value_sources[3] = 0.6f;
    {
        int i = 0;
        sheet("param_selector", row<KULParamSelector>(lf, 6, {100, 30},
            [&] {
                const int k = i++;
                auto c = k >= 4 ? oscType : source;
                return std::make_unique<KULParamSelector>(editor, c, descriptor(editor, c));
            },
            [&](KULParamSelector& s, int n) {
                // Gives value 3 to widgets 0 to 2 (plain, lit, hovered), 200 to widget 3, and 1 to
                // widgets 4 and 5, of which the last is also focused.
                s.update(n == 3 ? 200 : (n >= 4 ? 1 : 3), 0);
                if (n == 1) s.updateFeedbackWithSnapshot(lit);
                if (n == 2) hover(s);
                if (n == 5) s.moduleFocusDidChange(true);
            }));
    }
    const metapatch_param_coords_t dest{4, 0, 1};
    editor.patch.sections[PATCH_MAPPINGS_OFFSET] = 3;
    sheet("param_destination", row<KULParamDestinationSelector>(lf, 3, {160, 30},
        [&] { return std::make_unique<KULParamDestinationSelector>(editor, dest, descriptor(editor, dest)); },
        [](KULParamDestinationSelector& d, int n) {
            // This selector covers two parameters, so it needs two updates: parameter 1 gets 5,
            // then parameter 2 gets 2, or 250 in the third widget.
            d.update(5, 1);
            d.update(n == 2 ? 250 : 2, 2);
            if (n == 1) hover(d);
        }));
    const metapatch_param_coords_t glide{0, 0, 5};
    sheet("param_switchbox", row<KULParamSwitchbox>(lf, 4, {110, 30},
        [&] { return std::make_unique<KULParamSwitchbox>(editor, glide, descriptor(editor, glide)); },
        [](KULParamSwitchbox& s, int n) {
            s.update(n == 1 ? 1 : 0, 5);
            if (n == 2) hover(s);
            if (n == 3) press(s);
        }));
    // Uses the same parameter and the same four states as the switchbox: off, on, hovered and
    // pressed.
    sheet("param_checkbox", row<KULParamCheckbox>(lf, 4, {30, 30},
        [&] { return std::make_unique<KULParamCheckbox>(editor, glide, descriptor(editor, glide)); },
        [](KULParamCheckbox& c, int n) {
            c.update(n == 1 ? 1 : 0, 5);
            if (n == 2) hover(c);
            if (n == 3) press(c);
        }));
    {
        struct Item { char const* title; char const* secondary; char const* detail; int colour; };
        const Item items[] = {{"Sine wave", "SINE", "", 9}, {"Green", "Green", "", 4},
                              {"LFO 1 (Simple LFO)", "MOD1", "Triggered by the note", 9}};
        // These items are reference counted while row owns its widgets by unique_ptr, so this
        // sheet lays out its own panel.
        Panel panel;
        panel.setLookAndFeel(&lf);
        panel.setSize(230, 8 + 3 * 40);
        std::vector<juce::ReferenceCountedObjectPtr<KULPopupMenuItem>> parts;
        int y = 8;
        for (auto const& it : items) {
            parts.push_back(new KULPopupMenuItem(it.title, it.secondary, it.detail, it.colour));
            panel.addAndMakeVisible(*parts.back());
            // Items with a detail line are 34 high instead of 20, but the step is 40 for both. The
            // third starts at 88 and ends at 122, inside the panel's height of 128.
            parts.back()->setBounds(8, y, 210, juce::String(it.detail).isEmpty() ? 20 : 34);
            y += 40;
        }
        sheet("popup_menu_items", panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f));
        // Detaches the items while panel and items both exist, before the smart pointers release
        // them.
        for (auto& p : parts) panel.removeChildComponent(p.get());
        panel.setLookAndFeel(nullptr);
    }
    KULSetPopupMenuHook(nullptr);
    return out;
}

}  // namespace zorna_test
