// The overlay on the editor's size: a show (half-scale snapshot of the owner and the one
// blur of its first paint) and a later repaint, which only draws the stored picture.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/gin_stack_blur.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_overlay.h"
#include "overlay_owner.h"

#include <memory>
#include <vector>

namespace {

using Owner = zorna_test::OverlayOwner;

// Gives the owner some content to photograph: a fill, a rounded shape and text. Its colours are
// looked up through the owner's look and feel, so a panel has to be added to the owner before it
// is painted.
class Panel : public juce::Component {
public:
    void paint(juce::Graphics& g) override {
        g.fillAll(findColour(accentDeepColourId));
        g.setColour(findColour(accentLightColourId));
        g.fillRoundedRectangle(getLocalBounds().reduced(8).toFloat(), 6.0f);
        g.setColour(findColour(mainTextColourId));
        g.setFont(KULFont(14.0f, juce::Font::bold, -0.03f));
        g.drawText("Oscillator", getLocalBounds().reduced(12), juce::Justification::centredTop);
    }
};

// The panels are declared after `owner`, so they are destroyed first and leave a parent that still
// exists.
struct Editor {
    KULLookAndFeel lf{{KULColourSchemeModeDark, KULColourSchemeColorBlue}};
    Owner owner;
    std::vector<std::unique_ptr<Panel>> panels;
    juce::Image target{juce::Image::RGB, 1250, 720, true};
    Editor() {
        owner.setLookAndFeel(&lf);
        owner.setSize(1250, 720);
        for (int i = 0; i < 5; ++i) {
            panels.push_back(std::make_unique<Panel>());
            owner.addAndMakeVisible(*panels.back());
            // Five panels in steps of 248 fill the width: the last one spans x = 1002 to 1242 of
            // 1250.
            panels.back()->setBounds(10 + i * 248, 40, 240, 640);
        }
    }
    ~Editor() { owner.setLookAndFeel(nullptr); }
    void paint() {
        juce::Graphics g(target);
        owner.paintEntireComponent(g, false);
    }
};

void BM_OverlayShowAndFirstPaint(benchmark::State& state) {
    Editor e;
    for (auto _ : state) {
        // Show and paint are timed as a pair; the window and its panels are built once, outside
        // the loop.
        e.owner.overlay.show("Import patch", "Release the mouse button to import the dragged patch");
        e.paint();
        benchmark::DoNotOptimize(e.target.getPixelAt(600, 300));
    }
}
BENCHMARK(BM_OverlayShowAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_OverlayRepaint(benchmark::State& state) {
    Editor e;
    e.owner.overlay.show("Import patch", "Release the mouse button to import the dragged patch");
    // This untimed paint takes the one-time blur out of the loop below.
    e.paint();
    for (auto _ : state) {
        e.paint();
        benchmark::DoNotOptimize(e.target.getPixelAt(600, 300));
    }
}
BENCHMARK(BM_OverlayRepaint)->Unit(benchmark::kMillisecond);

// The blur alone on the half-scale picture of the editor.
void BM_StackBlurHalfScaleEditor(benchmark::State& state) {
    // Half of 1250 x 720 in each direction.
    juce::Image image(juce::Image::RGB, 625, 360, true);
    // Leaves a hard edge at x = 300, where the loop reads its pixel. The picture is drawn only
    // once, so each later iteration blurs the result of the one before.
    image.clear({0, 0, 300, 360}, juce::Colours::orange);
    for (auto _ : state) {
        GinApplyStackBlur(image, 16);
        benchmark::DoNotOptimize(image.getPixelAt(300, 180));
    }
}
BENCHMARK(BM_StackBlurHalfScaleEditor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to come first and go last: components, fonts and images below need the framework
    // running, and as the first local it is destroyed after `lookAndFeel`.
    juce::ScopedJuceInitialiser_GUI juce;
    auto lookAndFeel = MakeKULLookAndFeel({});
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    // Drops typefaces cached earlier, so that fonts are looked up again under the new default.
    juce::Typeface::clearTypefaceCache();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The default is cleared while `lookAndFeel` still exists, as it is destroyed on return.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    return 0;
}
