// The signal-flow view at the editor's size: its layout by bus type, block and line colours,
// repaints, injected clicks and long presses, and over a real processor, live levels and the
// monitor point.
#include <gtest/gtest.h>

#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_signal_component.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "patch/patch_transaction.h"
#include "display_sheets.h"
#include "probes.h"
#include "recording_editor.h"
#include "test_window.h"

#include <cmath>
#include <limits>
#include <random>

using namespace zorna_test;

namespace {

using Block = KULSignalComponent::ModuleComponent;

unsigned char* fxBytes(RecordingEditor& editor, unsigned slot) {
    return editor.currentPatch() + PATCH_FX_OFFSET + PATCH_FX_STRIDE * slot;
}


struct SignalView : ::testing::Test {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    RecordingEditor editor;
    TestWindow window{900, 140, &lf};
    KULSignalComponent view{editor};

    void SetUp() override {
        window.place(view, {10, 10, 856, 80});
        view.patchDidUpdate(allModulesChanged());
        view.monitorPointDidChange(SYNTH_DSP_MONITOR_NONE);
        pumpMessages(400);  // a late expose of the new window would count as a repaint
        window.settle();
    }
    std::vector<Block*> allBlocks() {
        std::vector<Block*> v;
        for (int i = 0; i < 3; ++i) v.push_back(&view.oscillatorBlock(i));
        for (int j = 0; j < 5; ++j) v.push_back(&view.effectBlock(j));
        for (auto* b : {&view.getMainBlock(), &view.getAuxBlock(), &view.getReverbBlock(), &view.getPanBlock(),
                        &view.getOutBlock()})
            v.push_back(b);
        return v;
    }
    void setEffect(unsigned slot, unsigned char type, unsigned char bus) {
        fxBytes(editor, slot)[0] = type;
        fxBytes(editor, slot)[1] = bus;
        patch_update_t u;
        patch_update_clear(u);
        u.modules[PATCH_MODULE_FIRST_FX + slot] = PATCH_UPDATE_SEVERAL;
        view.patchDidUpdate(u);
    }
};

}  // namespace

TEST_F(SignalView, BlocksKeepTheLayoutByBusType) {
    const unsigned char withBoth = fxTypeWithBusTag(METAPATCH_TAG_BUS_WITH_BOTH);
    const unsigned char mainOrAux = fxTypeWithBusTag(METAPATCH_TAG_PARAM_OR_BUS);
    ASSERT_NE(withBoth, 0);
    ASSERT_NE(mainOrAux, 0);
    setEffect(0, withBoth, 0);   // both buses
    setEffect(1, withBoth, 1);   // Main
    setEffect(2, mainOrAux, 1);  // Aux
    setEffect(3, 0, 0);          // none
    setEffect(4, mainOrAux, 0);  // Main
    const unsigned char expected[5] = {0, 1, 2, 3, 1};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(view.busType(j), expected[j]) << j;

    auto const main = view.getMainBlock().getBounds();
    auto const aux = view.getAuxBlock().getBounds();
    EXPECT_LT(main.getBottom(), aux.getY()) << "Main row above the Aux row";
    // Oscillators stacked in the first column, left of the mix column.
    for (int i = 0; i < 3; ++i) {
        auto const b = view.oscillatorBlock(i).getBounds();
        EXPECT_EQ(b.getX(), 8);
        if (i > 0) EXPECT_EQ(b.getY(), view.oscillatorBlock(i - 1).getBounds().getBottom());
        EXPECT_LT(b.getRight(), main.getX());
    }
    auto const e = [&](int j) { return view.effectBlock(j).getBounds(); };
    EXPECT_EQ(e(0).getY(), main.getY());
    EXPECT_EQ(e(0).getBottom(), aux.getBottom()) << "both: from the Main row's top to the Aux row's bottom";
    EXPECT_EQ(e(1).getY(), main.getY());
    EXPECT_EQ(e(1).getHeight(), main.getHeight());
    EXPECT_EQ(e(2).getY(), aux.getY());
    EXPECT_GT(e(3).getY(), main.getY());
    EXPECT_LT(e(3).getBottom(), aux.getBottom());
    EXPECT_NEAR(e(3).getCentreY(), (main.getY() + aux.getBottom()) / 2, 2) << "none: between the rows";
    for (int j = 1; j < 5; ++j) EXPECT_GT(e(j).getX(), e(j - 1).getRight()) << "effects left to right";
    EXPECT_GT(e(0).getX(), main.getRight());
    auto const pan = view.getPanBlock().getBounds();
    auto const reverb = view.getReverbBlock().getBounds();
    auto const out = view.getOutBlock().getBounds();
    EXPECT_GT(pan.getX(), e(4).getRight());
    EXPECT_GT(reverb.getX(), pan.getRight());
    EXPECT_GT(out.getX(), reverb.getRight());
    for (auto* b : allBlocks()) {
        EXPECT_TRUE(view.getLocalBounds().contains(b->getBounds())) << b->getLabel() << " " << b->getBounds().toString();
        EXPECT_FALSE(b->getBounds().isEmpty());
    }
    EXPECT_EQ(view.getBackground().getBounds(), view.getLocalBounds());

    // A bus change alone moves the block without relabelling it.
    view.effectBlock(1).setLabel("kept");
    fxBytes(editor, 1)[1] = 2;
    patch_update_t u;
    patch_update_clear(u);
    u.modules[PATCH_MODULE_FIRST_FX + 1] = 1;
    view.patchDidUpdate(u);
    EXPECT_EQ(view.busType(1), 2);
    EXPECT_EQ(e(1).getY(), aux.getY());
    EXPECT_EQ(view.effectBlock(1).getLabel(), "kept");

    // A removed effect moves between the rows, is greyed and shows the slot's short name.
    ASSERT_TRUE(view.effectBlock(4).isPresent());
    setEffect(4, 0, 0);
    EXPECT_FALSE(view.effectBlock(4).isPresent());
    EXPECT_EQ(view.effectBlock(4).getLabel(), "SFX5");
    EXPECT_EQ(e(4).getY(), e(3).getY());
}

TEST_F(SignalView, FixedBlocksAndSlotLabelsAndHelp) {
    EXPECT_EQ(view.getMainBlock().getLabel(), "Main");
    EXPECT_EQ(view.getPanBlock().getLabel(), "Pan");
    EXPECT_EQ(view.getOutBlock().getLabel(), "Out");
    EXPECT_TRUE(view.getMainBlock().getHelpText().endsWith(" (long press to monitor)"));
    EXPECT_FALSE(view.getPanBlock().getHelpText().contains("long press"));
    setEffect(2, 0, 0);
    EXPECT_EQ(view.effectBlock(2).getLabel(), "SFX3");
    EXPECT_FALSE(view.effectBlock(2).getHelpTitle().isEmpty());
    // An invalid type byte counts as absent.
    setEffect(2, 250, 0);
    EXPECT_FALSE(view.effectBlock(2).isPresent());
    EXPECT_EQ(view.busType(2), METAPATCH_FX_BUS_NONE);
}

TEST_F(SignalView, BlockColoursWhenPresentAbsentMonitoredAndFocused) {
    setEffect(0, 0, 0);
    setEffect(1, fxTypeWithBusTag(METAPATCH_TAG_BUS_WITH_BOTH), 1);
    window.settle();
    const juce::Colour b = lf.findColour(accentDarkColourId);
    const juce::Colour f = lf.findColour(accentLightColourId);
    const juce::Colour t = lf.findColour(accentLightTextColourId);
    const juce::Colour o = lf.findColour(accentDeepColourId);
    auto fillAt = [&](Block& block) -> std::string {
        auto image = window.snapshot(block);
        return hex(pixelAt(image, 6, 5));  // inside the box, clear of the centred label
    };
    auto& present = view.effectBlock(1);
    auto& absent = view.effectBlock(0);
    EXPECT_EQ(fillAt(present), hex(f.getARGB()));
    EXPECT_EQ(fillAt(absent), hex(f.interpolatedWith(b, 0.5f).getARGB()));
    EXPECT_EQ(hex(pixelAt(window.snapshot(present), 0, 0)), hex(b.getARGB())) << "corner in the background";

    view.monitorPointDidChange(SYNTH_DSP_MONITOR_FX2);
    window.settle();
    EXPECT_TRUE(present.isMonitored());
    EXPECT_EQ(fillAt(present), hex(t.getARGB())) << "monitored: fill and text swap";
    // Monitor point 8 marks only Main; 11 marks none.
    view.monitorPointDidChange(SYNTH_DSP_MONITOR_MAIN);
    for (auto* blk : allBlocks()) EXPECT_EQ(blk->isMonitored(), blk == &view.getMainBlock()) << blk->getLabel();
    view.monitorPointDidChange(SYNTH_DSP_MONITOR_NONE);
    for (auto* blk : allBlocks()) EXPECT_FALSE(blk->isMonitored());

    // Focus: a thicker outline; focusing the Main mix lights Main and Pan.
    // Column 3 is fill under the thin outline and partly outline under the thick one.
    const std::string outlineBefore = hex(pixelAt(window.snapshot(present), 3, present.getHeight() / 2));
    EXPECT_EQ(outlineBefore, hex(f.getARGB()));
    view.moduleDidFocus({2, 1});
    window.settle();
    EXPECT_TRUE(present.isFocused());
    const std::string outlineAfter = hex(pixelAt(window.snapshot(present), 3, present.getHeight() / 2));
    EXPECT_NE(outlineBefore, outlineAfter);
    EXPECT_EQ(hex(pixelAt(window.snapshot(present), 2, present.getHeight() / 2)), hex(o.getARGB()));
    view.moduleDidFocus({0, 2});
    for (auto* blk : allBlocks())
        EXPECT_EQ(blk->isFocused(), blk == &view.getMainBlock() || blk == &view.getPanBlock()) << blk->getLabel();
}

TEST_F(SignalView, LineBrightnessFollowsLevelsAndTheMixBytes) {
    auto& bg = view.getBackground();
    const juce::Colour b = lf.findColour(accentDarkColourId);
    const juce::Colour g = lf.findColour(accentDarkTextColourId);
    const juce::Colour base = b.interpolatedWith(g, 0.25f);
    // A point on the Aux bus between the Aux block and effect 1 (a horizontal line).
    auto const aux = view.getAuxBlock().getBounds();
    const juce::Point<int> auxLine(aux.getRight() + 2, aux.getY() + aux.getHeight() / 2);
    // A point on oscillator 1's line into the Main mix, a little right of the block.
    auto const mixArea = view.getMixRepaintArea();
    EXPECT_FALSE(mixArea.isEmpty());

    float meters[27] = {};
    patch_snapshot_t s{};
    s.meter_values = meters;
    for (float v : {0.0f, 1.0f}) {
        std::fill(std::begin(meters), std::end(meters), v);
        view.updateFeedbackWithSnapshot(s);
        window.settle();
        auto image = window.snapshot(bg);
        EXPECT_EQ(hex(pixelAt(image, auxLine.x, auxLine.y)), hex((v == 0.0f ? base : g).getARGB())) << v;
        EXPECT_EQ(hex(pixelAt(image, 2, 2)), hex(b.getARGB()));
    }
    // Non-finite levels count as silent.
    std::fill(std::begin(meters), std::end(meters), std::numeric_limits<float>::quiet_NaN());
    view.updateFeedbackWithSnapshot(s);
    EXPECT_EQ(view.level(14), 0.0f);

    // Before feedback (after clearFeedback), the oscillator lines show the mix bytes: only
    // oscillator 1 into Main at 127, every other mix byte 0.
    unsigned char* p = editor.currentPatch();
    for (unsigned m : {2u, 3u})
        for (unsigned i = 0; i < 3; ++i) p[PATCH_GENERAL_OFFSET + m * PATCH_GENERAL_STRIDE + i] = 0;
    auto const osc1 = view.oscillatorBlock(0).getBounds();
    // The brightest pixel of the column just right of the oscillator blocks.
    auto brightest = [&] {
        window.settle();
        auto image = window.snapshot(bg);
        const int x = osc1.getRight() + 3;
        float best = 0.0f;
        for (int y = mixArea.getY(); y < mixArea.getBottom(); ++y)
            best = std::max(best, juce::Colour(pixelAt(image, x, y)).getBrightness());
        return best;
    };
    view.clearFeedback();
    EXPECT_FALSE(view.hasFeedback());
    EXPECT_FLOAT_EQ(view.level(14), 0.0f) << "live levels are cleared";
    const float dark = brightest();
    EXPECT_NEAR(dark, base.getBrightness(), 0.05f) << "mix byte 0: the base colour";
    p[PATCH_GENERAL_OFFSET + 2 * PATCH_GENERAL_STRIDE + 0] = 127;
    p[PATCH_GENERAL_OFFSET + 3 * PATCH_GENERAL_STRIDE + 2] = 64;
    patch_update_t mix;
    patch_update_clear(mix);
    mix.modules[2] = 0;
    mix.modules[3] = 2;
    view.patchDidUpdate(mix);
    EXPECT_FLOAT_EQ(view.level(0), 1.0f);
    EXPECT_FLOAT_EQ(view.level(1), 0.0f);
    EXPECT_FLOAT_EQ(view.level(13), 64.0f / 127.0f);
    // The diagonal is anti-aliased: no pixel is quite the full colour.
    const float bright = brightest();
    EXPECT_NEAR(bright, g.getBrightness(), 0.1f) << "mix byte 127: full brightness";
    EXPECT_GT(bright, dark + 0.2f);

    // A patch update of the mix before feedback updates the lines.
    p[PATCH_GENERAL_OFFSET + 2 * PATCH_GENERAL_STRIDE + 0] = 0;
    patch_update_t u;
    patch_update_clear(u);
    u.modules[2] = 0;
    view.patchDidUpdate(u);
    EXPECT_FLOAT_EQ(view.level(0), 0.0f);
}

TEST_F(SignalView, RepaintsOnlyOnMovesOfTwoTenths) {
    // The background is opaque and covers the view, so its paints are the connection repaints.
    struct Probe : juce::Component {
        int paints = 0;
        void paint(juce::Graphics&) override { ++paints; }
    } probe;
    probe.setInterceptsMouseClicks(false, false);
    view.getBackground().addAndMakeVisible(probe);
    probe.setBounds(view.getBackground().getLocalBounds());
    float meters[27] = {};
    patch_snapshot_t s{};
    s.meter_values = meters;
    struct Step {
        float value;
        bool repaint;
    };
    // Tenths are compared: 0 -> 0.15 (0 vs 1) no; 0.25 (2) yes; 0.39 (3 vs 2) no; 0.41 (4 vs 2) yes;
    // 0.2 (2 vs 4) yes; 1.5 is clamped to 1.0 (10) yes.
    const Step steps[] = {{0.15f, false}, {0.25f, true}, {0.39f, false}, {0.41f, true}, {0.2f, true}, {1.5f, true}};
    view.updateFeedbackWithSnapshot(s);
    window.settle();
    for (auto const& step : steps) {
        probe.paints = 0;
        meters[5] = step.value;
        view.updateFeedbackWithSnapshot(s);
        window.settle();
        EXPECT_EQ(probe.paints > 0, step.repaint) << step.value;
    }
    EXPECT_FLOAT_EQ(view.level(5), 1.0f);
    // No level array: nothing.
    probe.paints = 0;
    s.meter_values = nullptr;
    view.updateFeedbackWithSnapshot(s);
    window.settle();
    EXPECT_EQ(probe.paints, 0);
    view.getBackground().removeChildComponent(&probe);
}

TEST_F(SignalView, ClickFocusesHoldMonitorsAndOtherButtonsDoNothing) {
    setEffect(2, fxTypeWithBusTag(METAPATCH_TAG_BUS_WITH_BOTH), 0);
    auto& block = view.effectBlock(2);
    const juce::Point<int> at(block.getWidth() / 2, block.getHeight() / 2);

    // A click under 200 ms: focus, and the transient point released.
    editor.calls.clear();
    window.press(block, at);
    EXPECT_TRUE(block.isLongPressPending());
    window.release(block, at);
    ASSERT_GE(editor.count("focusOnModule 2,2"), 1) << ::testing::PrintToString(editor.calls);
    EXPECT_EQ(editor.count("setTransientMonitorPoint 5"), 0);
    EXPECT_EQ(editor.transientMonitorPoint, SYNTH_DSP_MONITOR_NONE);

    // A hold past 200 ms: monitors; its release does not focus.
    editor.calls.clear();
    window.press(block, at);
    pumpMessages(350);
    EXPECT_FALSE(block.isLongPressPending());
    EXPECT_EQ(editor.transientMonitorPoint, SYNTH_DSP_MONITOR_FX3);
    window.release(block, at);
    EXPECT_EQ(editor.transientMonitorPoint, SYNTH_DSP_MONITOR_NONE);
    EXPECT_EQ(editor.count("focusOnModule 2,2"), 0);

    // A right press, or both buttons: no timer, no focus, no point.
    for (auto mods : {juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier),
                      juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::rightButtonModifier)}) {
        editor.calls.clear();
        window.press(block, at, mods);
        EXPECT_FALSE(block.isLongPressPending());
        pumpMessages(300);
        EXPECT_EQ(editor.count("setTransientMonitorPoint 5"), 0);
        window.release(block, at);
        EXPECT_EQ(editor.count("focusOnModule 2,2"), 0);
    }
    // Disabled: no press starts a timer.
    block.setEnabled(false);
    editor.calls.clear();
    window.press(block, at);
    EXPECT_FALSE(block.isLongPressPending());
    window.release(block, at);
    EXPECT_EQ(editor.count("focusOnModule 2,2"), 0);
}

TEST(SignalViewOverTheProcessor, LiveLevelsAndTheHeldPointReachTheEngine) {
    KULLookAndFeel lf{{KULColourSchemeModeDark, KULColourSchemeColorBlue}};
    auto processor = std::make_unique<ZornaProcessor>();
    ProcessorEditorStandIn editor(*processor);
    TestWindow window{900, 140, &lf};
    KULSignalComponent view(editor);
    window.place(view, {10, 10, 856, 80});
    view.patchDidUpdate(allModulesChanged());
    editor.renderFeedback(1);
    processor->keyboardState.noteOn(1, 60, 1.0f);
    view.updateFeedbackWithSnapshot(editor.renderFeedback(20));
    EXPECT_TRUE(view.hasFeedback());
    float lit = 0.0f;
    for (int i = 0; i < 3; ++i) lit = std::max(lit, view.level(i));
    EXPECT_GE(lit, 0.2f) << "a held note lights an oscillator-to-Main line";
    processor->keyboardState.noteOff(1, 60, 0.0f);
    for (int i = 0; i < 10; ++i) view.updateFeedbackWithSnapshot(editor.renderFeedback(40));
    for (int i = 0; i < 3; ++i) EXPECT_LT(view.level(i), 0.2f) << "silence darkens line " << i;

    // Holding a block hands its point to the engine; the release hands none.
    auto& block = view.oscillatorBlock(1);
    window.press(block, {5, 5});
    pumpMessages(350);
    EXPECT_EQ(editor.transientMonitorPoint, SYNTH_DSP_MONITOR_OSC2);
    window.release(block, {5, 5});
    EXPECT_EQ(editor.transientMonitorPoint, SYNTH_DSP_MONITOR_NONE);
    EXPECT_GE(editor.count("setTransientMonitorPoint 1"), 1);
}

TEST(SignalViewUnderRandomInput, NoFaultWithStraySnapshotsPatchesAndEvents) {
    KULLookAndFeel lf{{KULColourSchemeModeDark, KULColourSchemeColorPink}};
    RecordingEditor editor;
    TestWindow window{900, 160, &lf};
    KULSignalComponent view(editor);
    window.place(view, {0, 0, 856, 80});
    std::mt19937 rng(77);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), -3.0f, 1e30f};
    float meters[27];
    for (int round = 0; round < 60; ++round) {
        unsigned char* p = editor.currentPatch();
        for (int k = 0; k < 40; ++k) p[rng() % PATCH_SECTIONS_SIZE] = (unsigned char)(rng() & 0xFF);
        patch_update_t u;
        for (auto& m : u.modules) m = (unsigned char)(rng() % 3 == 0 ? rng() & 0xFF : PATCH_UPDATE_UNCHANGED);
        view.patchDidUpdate(u);
        for (auto& m : meters) m = rng() % 4 == 0 ? specials[rng() % 5] : float(rng() % 1000) / 700.0f;
        patch_snapshot_t s{};
        s.meter_values = rng() % 5 == 0 ? nullptr : meters;
        view.updateFeedbackWithSnapshot(s);
        if (rng() % 7 == 0) view.clearFeedback();
        view.moduleDidFocus({(unsigned char)(rng() % 6), (unsigned char)(rng() % 40)});
        view.monitorPointDidChange(synth_dsp_monitor_point_t(rng() % 14));
        view.setSize(int(rng() % 1200), int(rng() % 120));
        auto* target = view.getNumChildComponents() > 1 ? view.getChildComponent(int(rng() % 14)) : nullptr;
        if (target != nullptr && !target->getBounds().isEmpty()) {
            window.click(*target, {target->getWidth() / 2, target->getHeight() / 2});
        }
        window.snapshot(view);
    }
    view.setSize(0, 0);
    window.snapshot(view);
}
