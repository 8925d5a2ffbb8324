// One live-feedback tick of the displays the editor's strip and help line show: two scopes,
// the signal-flow view, six value meters and the load gauge, with values that change on
// every tick, and the repaint of what changed by the software renderer (the signal view's
// connections; its blocks do not repaint for levels).
#include <benchmark/benchmark.h>

#include "editor/components/kul_cpu_load_component.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_scope_component.h"
#include "editor/components/kul_signal_component.h"
#include "editor/components/kul_value_meter_component.h"
#include "recording_editor.h"

#include <memory>

namespace {

// Member order matters: the components take `editor` by reference and use `lf` through `parent`,
// so these three are declared first and destroyed last.
struct Displays {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    zorna_test::RecordingEditor editor;
    juce::Component parent;
    KULScopeComponent focused{editor}, expression{editor};
    KULSignalComponent view{editor};
    std::unique_ptr<KULValueMeterComponent> meters[6];
    KULCPULoadComponent gauge{editor};
    juce::Image scopeImage{juce::Image::RGB, 200, 40, true, juce::SoftwareImageType()};
    juce::Image viewImage{juce::Image::RGB, 856, 80, true, juce::SoftwareImageType()};
    juce::Image meterImage{juce::Image::RGB, 22, 22, true, juce::SoftwareImageType()};
    juce::Image gaugeImage{juce::Image::RGB, 60, 20, true, juce::SoftwareImageType()};
    float levels[27] = {};
    patch_snapshot_t snapshot{};

    Displays() {
        // Set on the parent alone, because children without a look and feel of their own take
        // their parent's.
        parent.setLookAndFeel(&lf);
        parent.setSize(1250, 200);
        for (auto* c : std::initializer_list<juce::Component*>{&focused, &expression, &view, &gauge})
            parent.addAndMakeVisible(c);
        focused.setBounds(0, 0, 200, 40);
        expression.setBounds(0, 40, 200, 40);
        view.setBounds(200, 0, 856, 80);
        gauge.setBounds(0, 100, 60, 20);
        for (int i = 0; i < 6; ++i) {
            meters[i] = std::make_unique<KULValueMeterComponent>(editor);
            parent.addAndMakeVisible(*meters[i]);
            meters[i]->setBounds(100 + 24 * i, 100, 22, 22);
        }
        focused.moduleDidFocus({3, 0});
        focused.followFocus();
        // Source 1 is one of the two that tick moves, so this scope gets a new value each time.
        expression.setValueSource(1);
        patch_update_t all;
        // Marks every module as changed, so the view takes in the whole patch before the first
        // paint.
        for (auto& m : all.modules) m = PATCH_UPDATE_SEVERAL;
        view.patchDidUpdate(all);
        // The snapshot refers to `levels` and does not copy it: tick only rewrites the array. A
        // copied Displays would still point at the array of the first one.
        snapshot.meter_values = levels;
    }
    // The body runs before the members are destroyed, so the components let go of `lf` while it
    // still exists.
    ~Displays() { parent.setLookAndFeel(nullptr); }

    // Feeds new values first and then paints. Each value repeats with its own short period (17,
    // 23, 3, 11 or 120 ticks), so two ticks in a row differ everywhere: a level goes 0, 0.4, 0.8
    // and back to 0. The paint methods are called directly, since `parent` is never put on a
    // desktop and a requested repaint would reach no window.
    void tick(int k) {
        snapshot.value_sources[1] = float(k % 17) / 17.0f;
        snapshot.value_sources[12] = float(k % 23) / 23.0f;
        for (int p = 0; p < 27; ++p) levels[p] = float((k + p) % 3) * 0.4f;
        focused.updateFeedbackWithSnapshot(snapshot);
        expression.updateFeedbackWithSnapshot(snapshot);
        view.updateFeedbackWithSnapshot(snapshot);
        for (int i = 0; i < 6; ++i) meters[i]->setValue(float((k + i) % 11) / 10.0f);
        gauge.setCPULoad((unsigned short)(k % 120));
        {
            // Both scopes are 200 x 40 and share this image. The braces end one graphics context
            // before the next one opens on the same picture.
            juce::Graphics g(scopeImage);
            focused.paint(g);
        }
        {
            juce::Graphics g(scopeImage);
            expression.paint(g);
        }
        {
            juce::Graphics g(viewImage);
            view.getBackground().paint(g);
        }
        for (auto& m : meters) {
            juce::Graphics g(meterImage);
            m->paint(g);
        }
        juce::Graphics g(gaugeImage);
        gauge.paint(g);
    }
};

void BM_LiveDisplaysTick(benchmark::State& state) {
    Displays d;
    int k = 0;
    for (int i = 0; i < 300; ++i) d.tick(k++);  // full scopes
    for (auto _ : state) {
        d.tick(k++);
        // Reading a pixel gives the painting a result that the compiler has to keep.
        benchmark::DoNotOptimize(d.viewImage.getPixelAt(10, 10));
    }
}
BENCHMARK(BM_LiveDisplaysTick)->Unit(benchmark::kMicrosecond);

// The whole signal view painted, blocks included, as after a resize or a patch change.
void BM_SignalViewFullPaint(benchmark::State& state) {
    // No tick runs in this benchmark, so every iteration paints the same state, the one the
    // constructor left.
    Displays d;
    for (auto _ : state) {
        juce::Graphics g(d.viewImage);
        // Unlike tick, which paints the background component alone, this walks through the view
        // and all its children.
        d.view.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(d.viewImage.getPixelAt(10, 10));
    }
}
BENCHMARK(BM_SignalViewFullPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
