// The parameter widgets: one paint of a knob with a live value, and one feedback tick over
// 200 widgets (knobs and source selectors) when nothing they show has changed, the common
// case of the editor's 30 ms feedback timer.
#include <benchmark/benchmark.h>

#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_param_knob.h"
#include "editor/components/kul_param_selector.h"
#include "patch/patch_operations.h"
#include "recording_editor.h"

#include <memory>
#include <vector>

namespace {

// Looks the parameter up through the module that the editor's current patch holds in that slot.
// The result is used unchecked, so `c` must name a filled slot and a parameter that module has.
metapatch_param_t const& descriptor(zorna_test::RecordingEditor& editor, metapatch_param_coords_t c) {
    return metapatch_module(editor.currentPatch(), c.section, c.slot)->params[c.param];
}

// Builds a snapshot in which one parameter is live: every target offset is -1 except entry 3,
// which holds the byte offset of `target` from the start of the patch, with 90 as its value.
// `target` must exist in the patch, since the offset is computed without a check.
patch_snapshot_t liveSnapshot(zorna_test::RecordingEditor& editor, metapatch_param_coords_t target) {
    patch_snapshot_t s{};
    for (auto& o : s.target_offsets) o = -1;
    s.target_offsets[3] = int16_t(patch_param(editor.currentPatch(), target) - editor.currentPatch());
    s.target_values[3] = 90;
    for (size_t i = 0; i < PATCH_SNAPSHOT_VALUE_SOURCES; ++i) s.value_sources[i] = 0.25f;
    return s;
}

void BM_KnobPaint(benchmark::State& state) {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    zorna_test::RecordingEditor editor;
    const metapatch_param_coords_t volume{0, 0, 0};
    KULParamKnob knob(editor, volume, descriptor(editor, volume));
    knob.setLookAndFeel(&lf);
    knob.setSize(44, 44);
    // 100 here against 90 in the snapshot, so the stored and the live value differ when the knob
    // is painted.
    knob.update(100, 0);
    knob.updateFeedbackWithSnapshot(liveSnapshot(editor, volume));
    juce::Image target(juce::Image::RGB, 44, 44, true, juce::SoftwareImageType());
    for (auto _ : state) {
        // A new context for each paint, so its setup counts in the figure.
        juce::Graphics g(target);
        knob.paint(g);
        benchmark::DoNotOptimize(target.getPixelAt(22, 22));
    }
    knob.setLookAndFeel(nullptr);
}
BENCHMARK(BM_KnobPaint)->Unit(benchmark::kMicrosecond);

void BM_FeedbackTickNoChange200(benchmark::State& state) {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    zorna_test::RecordingEditor editor;
    std::vector<std::unique_ptr<KULParamComponent>> widgets;
    const metapatch_param_coords_t knobs[] = {{0, 0, 0}, {0, 0, 2}, {0, 6, 0}, {0, 6, 3}, {0, 2, 1}};
    const metapatch_param_coords_t source{4, 0, 0};
    for (int i = 0; i < 200; ++i) {
        // Every fourth widget is a selector, which makes 50 selectors and 150 knobs; the knobs
        // cycle through the five coordinates by i % 5.
        if (i % 4 == 3) widgets.push_back(std::make_unique<KULParamSelector>(editor, source, descriptor(editor, source)));
        else widgets.push_back(std::make_unique<KULParamKnob>(editor, knobs[i % 5], descriptor(editor, knobs[i % 5])));
        widgets.back()->update(3, widgets.back()->coordinates().param);
    }
    // Only knobs at the first coordinates have a live target: 40 indices are multiples of 5, 10 of
    // those (15, 35, ...) are selectors, so 30 knobs remain.
    const auto snapshot = liveSnapshot(editor, knobs[0]);
    for (auto& w : widgets) w->updateFeedbackWithSnapshot(snapshot);  // the first tick changes things
    for (auto _ : state) {
        for (auto& w : widgets) w->updateFeedbackWithSnapshot(snapshot);
        // The updates return nothing to keep, so this makes the compiler treat their writes to
        // memory as used.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FeedbackTickNoChange200)->Unit(benchmark::kMicrosecond);

}  // namespace
