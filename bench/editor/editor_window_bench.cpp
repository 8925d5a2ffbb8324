// The editor window over a real processor: one live-feedback tick (the snapshot copied and
// handed to the meters, scopes, signal view and the page on show) with the repaint it causes,
// as the framework paints the window's dirty region on the display (so the benchmark runs on
// a display, e.g. under xvfb-run), and a full refresh after a replaced patch (every view told
// of every module) with the whole window painted into an image; both by the software renderer.
#include <benchmark/benchmark.h>

#include "editor/shell/zorna_processor_editor.h"
#include "processor/zorna_settings.h"

#include "support/x11_error_report.h"

#include <cstdlib>
#include <memory>

namespace {


struct EditorWindow {
    std::unique_ptr<ZornaProcessor> processor;
    std::unique_ptr<ZornaProcessorEditor> editor;
    juce::Image image{juce::Image::RGB, 1250, 720, true, juce::SoftwareImageType()};

    EditorWindow() {
        // The benchmark's settings stay out of the user's settings file.
        static char folder[] = "/tmp/zorna-editor-bench-XXXXXX";
        static const bool made = ::mkdtemp(folder) != nullptr;
        if (made) ::setenv("XDG_CONFIG_HOME", folder, 1);
        processor = std::make_unique<ZornaProcessor>();
        auto* settings = processor->appProperties.getUserSettings();
        settings->setValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, true);
        // The ticks are driven by the benchmark, not by the timer.
        settings->setValue(ZORNA_SETTING_FEEDBACK_SPEED, 2);
        editor.reset(static_cast<ZornaProcessorEditor*>(ZornaCreateEditor(processor.get())));
        editor->performResized();
        editor->refreshTimerDidTick();
        paintWindow();
    }
    ~EditorWindow() {
        editor.reset();
        processor.reset();
    }

    void paintWindow() {
        juce::Graphics g(image);
        editor->paintEntireComponent(g, true);
    }

    // The snapshot of a playing voice: the controllers and the levels move every tick.
    void tick(int k) {
        auto& s = processor->liveSnapshot;
        s.value_sources[1] = float(k % 17) / 17.0f;
        s.value_sources[2] = float(k % 13) / 13.0f;
        s.value_sources[7] = float(k % 9) / 4.5f - 1.0f;
        editor->snapshotTimerDidTick();
    }
};

// Argument 0: the matrix page on show; 1: the module editor page.
void BM_EditorSnapshotTickWithPageRepaint(benchmark::State& state) {
    EditorWindow w;
    w.processor->state.inAdvancedView = state.range(0) == 1;
    w.editor->onViewChanged();
    (void)juce::Desktop::getInstance().getDisplays();  // the framework's connection first
    XSetErrorHandler(zorna_report_x_error);
    w.editor->addToDesktop(0);
    w.editor->setVisible(true);
    auto* peer = w.editor->getPeer();
    if (peer == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    int k = 0;
    for (int i = 0; i < 300; ++i) w.tick(k++);  // full scopes
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    peer->performAnyPendingRepaintsNow();
    for (auto _ : state) {
        w.tick(k++);
        peer->performAnyPendingRepaintsNow();
        // The display's answer to the painted picture arrives as an event; until it has, the
        // framework paints nothing new. Waiting for it is not the tick's cost.
        state.PauseTiming();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(3);
        state.ResumeTiming();
    }
    w.editor->removeFromDesktop();
}
BENCHMARK(BM_EditorSnapshotTickWithPageRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EditorFullRefreshPainted(benchmark::State& state) {
    EditorWindow w;
    w.processor->state.inAdvancedView = state.range(0) == 1;
    w.editor->onViewChanged();
    for (auto _ : state) {
        w.editor->refreshTimerDidTick();
        w.paintWindow();
        benchmark::DoNotOptimize(w.image.getPixelAt(600, 400));
    }
}
BENCHMARK(BM_EditorFullRefreshPainted)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
