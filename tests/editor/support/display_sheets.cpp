/*
 * Puts the scope, the signal-flow view, the status bar and the About text into fixed states with
 * made-up data and takes their pictures. Scope samples and meter levels go in as hand-filled
 * snapshots through the components' feedback calls. One recording editor serves the scope, signal
 * and status bar sheets of a mode, and the signal sheet writes effects into that editor's current
 * patch, so whatever is drawn after it sees the changed patch. The change mask and the effect
 * search at the end are also offered to other code.
 */
#include "display_sheets.h"

#include "editor/components/kul_cpu_load_component.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_markup_display.h"
#include "editor/components/kul_scope_component.h"
#include "editor/components/kul_signal_component.h"
#include "editor/components/kul_status_bar_component.h"
#include "editor/components/kul_value_meter_component.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "recording_editor.h"

#include <cmath>
#include <memory>

namespace zorna_test {

namespace {

class Panel : public juce::Component {
public:
    void paint(juce::Graphics& g) override { g.fillAll(findColour(panelBackgroundColourId)); }
};

juce::Image snapshotOf(Panel& panel) { return panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f); }

// All sources but the given one stay at zero. The index is not checked, so it must lie within
// value_sources.
patch_snapshot_t sourceSnapshot(unsigned char source, float value) {
    patch_snapshot_t s{};
    s.value_sources[source] = value;
    return s;
}

juce::Image scopeSheet(KULLookAndFeel& lf, RecordingEditor& editor) {
    Panel panel;
    panel.setLookAndFeel(&lf);
    // Four scopes of 200 with a gap of 8 after each, and 8 in front, make 840 pixels.
    panel.setSize(8 + 4 * 208, 56);
    std::unique_ptr<KULScopeComponent> scopes[4];
    for (int i = 0; i < 4; ++i) {
        scopes[i] = std::make_unique<KULScopeComponent>(editor);
        panel.addAndMakeVisible(*scopes[i]);
        scopes[i]->setBounds(8 + i * 208, 8, 200, 40);
    }
    // Unipolar: an envelope-like rise and fall over part of the width.
    scopes[0]->setValueSource(1);
    // The value climbs in a straight line to 1 at k = 45, where t is 0.3, then decays to about
    // exp(-2.08) = 0.125 at k = 149.
    for (int k = 0; k < 150; ++k) {
        const float t = float(k) / 150.0f;
        scopes[0]->updateFeedbackWithSnapshot(sourceSnapshot(1, t < 0.3f ? t / 0.3f : std::exp(-3.0f * (t - 0.3f))));
    }
    // Bipolar: pitch bend swinging over the full width.
    scopes[1]->setValueSource(7);
    // One swing takes 2 * pi / 0.06, about 105 samples, so 260 samples make nearly two and a half
    // swings between -0.8 and 0.8.
    for (int k = 0; k < 260; ++k) scopes[1]->updateFeedbackWithSnapshot(sourceSnapshot(7, 0.8f * std::sin(float(k) * 0.06f)));
    // Flat: a constant value.
    scopes[2]->setValueSource(2);
    for (int k = 0; k < 120; ++k) scopes[2]->updateFeedbackWithSnapshot(sourceSnapshot(2, 0.5f));
    // Empty: a source but no samples yet.
    scopes[3]->setValueSource(3);
    auto image = snapshotOf(panel);
    panel.setLookAndFeel(nullptr);
    return image;
}

juce::Image signalSheet(KULLookAndFeel& lf, RecordingEditor& editor) {
    // A patch with effects on both buses, on Main, on Aux, one slot empty.
    unsigned char* p = editor.currentPatch();
    // Either search gives 0 when no effect type has such a parameter, and the slots that use it
    // would then be empty.
    const unsigned char both = fxTypeWithBusTag(METAPATCH_TAG_BUS_WITH_BOTH);
    const unsigned char single = fxTypeWithBusTag(METAPATCH_TAG_PARAM_OR_BUS);
    // Each pair is the type byte of a slot followed by its bus byte.
    const unsigned char fx[5][2] = {{both, 0}, {both, 1}, {single, 1}, {single, 0}, {both, 0}};
    for (unsigned j = 0; j < 5; ++j) {
        p[PATCH_FX_OFFSET + PATCH_FX_STRIDE * j] = fx[j][0];
        p[PATCH_FX_OFFSET + PATCH_FX_STRIDE * j + 1] = fx[j][1];
    }
    Panel panel;
    panel.setLookAndFeel(&lf);
    constexpr int kRows = 5;
    panel.setSize(856 + 16, 8 + kRows * 88);
    std::unique_ptr<KULSignalComponent> views[kRows];
    // A snapshot only points at its levels, so every row has an array of its own that lives until
    // the picture is taken.
    float meters[kRows][27] = {};
    for (int r = 0; r < kRows; ++r) {
        // All five views share this patch. Rows 0 and 1 had their update while slot 3 was still
        // filled; the later rows are told only after it is emptied.
        if (r == 2) p[PATCH_FX_OFFSET + PATCH_FX_STRIDE * 3] = 0;  // the absent effect from here on
        views[r] = std::make_unique<KULSignalComponent>(editor);
        panel.addAndMakeVisible(*views[r]);
        views[r]->setBounds(8, 8 + r * 88, 856, 80);
        views[r]->patchDidUpdate(allModulesChanged());
        views[r]->monitorPointDidChange(SYNTH_DSP_MONITOR_NONE);
        if (r == 0) continue;  // silent: the mix bytes only
        // Neighbouring meters get clearly different levels: 0, 0.7, 0.3, 1.0 and so on. As 7 and
        // 11 share no factor, all eleven steps from 0 to 1 occur within the 27 meters.
        for (int k = 0; k < 27; ++k) meters[r][k] = float((k * 7) % 11) / 10.0f;
        patch_snapshot_t s{};
        s.meter_values = meters[r];
        views[r]->updateFeedbackWithSnapshot(s);
        // Rows 3 and 4 already have the same levels as row 2, so they differ from it only by the
        // monitor point or the focus.
        if (r == 3) views[r]->monitorPointDidChange(SYNTH_DSP_MONITOR_FX2);
        if (r == 4) views[r]->moduleDidFocus({1, 1});
    }
    auto image = snapshotOf(panel);
    panel.setLookAndFeel(nullptr);
    return image;
}

juce::Image statusBarSheet(KULLookAndFeel& lf, RecordingEditor& editor) {
    Panel panel;
    panel.setLookAndFeel(&lf);
    panel.setSize(1250, 24);
    // Declared before its children, which are therefore destroyed first and take themselves off
    // the bar.
    KULStatusBarComponent bar;
    panel.addAndMakeVisible(bar);
    // As the editor's help line holds them: packed from the right in child order, so the
    // load gauge stands at the right end, then a 4-pixel gap, then the meters.
    KULCPULoadComponent gauge(editor);
    gauge.setSize(42, 22);
    gauge.setCPULoad(42);
    bar.addAndMakeVisible(gauge);
    juce::Component spacer;
    spacer.setSize(4, 22);
    bar.addAndMakeVisible(spacer);
    std::unique_ptr<KULValueMeterComponent> meters[6];
    const char* titles[6] = {"D", "C", "B", "A", "V", "PB"};
    const float values[6] = {0.9f, 0.6f, 0.45f, 0.3f, 0.75f, -0.4f};
    for (int i = 0; i < 6; ++i) {
        meters[i] = std::make_unique<KULValueMeterComponent>(editor);
        meters[i]->setTitle(titles[i]);
        // Only the last meter is two-sided, as its value of -0.4 needs room below zero.
        meters[i]->setBidirectional(i == 5);
        meters[i]->setValue(values[i]);
        meters[i]->setSize(22, 22);
        bar.addAndMakeVisible(*meters[i]);
    }
    // The bar gets its size after all children are added, so the layout run by this resize covers
    // all of them.
    bar.setBounds(0, 0, 1250, 24);
    bar.showHelp("Cutoff", "The frequency above which the filter attenuates the signal");
    bar.repaint();
    // The help is drawn when the bar's delay runs out; the picture takes the stored texts.
    auto image = snapshotOf(panel);
    panel.setLookAndFeel(nullptr);
    return image;
}

}  // namespace

patch_update_t allModulesChanged() {
    patch_update_t u;
    for (auto& m : u.modules) m = PATCH_UPDATE_SEVERAL;
    return u;
}

// The search starts at 1 because 0 marks an empty slot and also serves as the "none" result. The
// count is tested first, so params[1] is not read for a type with fewer than two parameters.
unsigned char fxTypeWithBusTag(unsigned char tag) {
    for (unsigned t = 1; t < METAPATCH_FX_TYPE_COUNT; ++t) {
        auto const& m = metapatch_section_fx_module[t];
        if (m.param_count >= 2 && m.params[1].type->tag == tag) return (unsigned char)t;
    }
    return 0;
}

// The About box's text in its 400 x 220 display on the panel background.
juce::Image aboutTextSheet(KULLookAndFeel& lf) {
    KULMarkupDisplay display;
    display.setLookAndFeel(&lf);
    display.setSize(400, 220);
    // This display is pictured without a panel behind it, so it has to be given the panel's colour
    // itself.
    display.setBackgroundColour(lf.findColour(panelBackgroundColourId));
    display.setMarkup(kul_about_markup());
    auto image = display.createComponentSnapshot(display.getLocalBounds(), true, 1.0f);
    display.setLookAndFeel(nullptr);
    return image;
}

std::vector<Sheet> renderDisplaySheets(KULColourScheme scheme, juce::String const& modeName) {
    KULLookAndFeel lf(scheme);
    RecordingEditor editor;
    std::vector<Sheet> out;
    out.push_back({"scope_" + modeName, scopeSheet(lf, editor)});
    out.push_back({"signal_" + modeName, signalSheet(lf, editor)});
    out.push_back({"status_bar_" + modeName, statusBarSheet(lf, editor)});
    out.push_back({"about_text_" + modeName, aboutTextSheet(lf)});
    return out;
}

}  // namespace zorna_test
