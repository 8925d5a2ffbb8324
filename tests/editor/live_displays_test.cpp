// The live displays together: a feedback tick allocates nothing, and random snapshots, sizes
// and events cause no fault.
#include <gtest/gtest.h>

#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_popup_menus.h"
#include "editor/components/kul_scope_component.h"
#include "editor/components/kul_signal_component.h"
#include "editor/components/kul_status_bar_component.h"
#include "display_sheets.h"
#include "recording_editor.h"
#include "test_window.h"

#ifndef ZORNA_SANITIZED
#include "support/allocation_counter.h"
#endif

#include <limits>
#include <random>

using namespace zorna_test;

#ifndef ZORNA_SANITIZED
// Feeds the live displays made-up snapshots, first to count allocations and then to look for
// crashes. Both tests keep their components through many ticks, so later snapshots meet the state
// left by earlier ones. Here two scopes and the signal view follow one snapshot that the tick
// lambda rewrites in place, and the window settles outside the counted stretches.
TEST(LiveDisplays, FeedbackTicksAllocateNothing) {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    RecordingEditor editor;
    TestWindow window{900, 200, &lf};
    KULScopeComponent unipolar(editor), bipolar(editor);
    KULSignalComponent view(editor);
    window.place(unipolar, {0, 0, 200, 40});
    window.place(bipolar, {0, 40, 200, 40});
    window.place(view, {0, 90, 856, 80});
    unipolar.setValueSource(1);
    bipolar.setValueSource(7);
    view.patchDidUpdate(allModulesChanged());
    float meters[27] = {};
    patch_snapshot_t s{};
    // The snapshot keeps a pointer to the local array, so levels written by a tick are seen
    // without setting it again.
    s.meter_values = meters;
    auto tick = [&](int k) {
        // Source 1 runs from 0 to 12/13, source 7 from -1 to about 0.71, and the meters step
        // through quarters from 0 to 1. At k = 8 the two sources are about 0.62 and -0.71.
        s.value_sources[1] = float(k % 13) / 13.0f;
        s.value_sources[7] = float(k % 7) / 3.5f - 1.0f;
        for (int p = 0; p < 27; ++p) meters[p] = float((k + p) % 5) / 4.0f;
        unipolar.updateFeedbackWithSnapshot(s);
        bipolar.updateFeedbackWithSnapshot(s);
        view.updateFeedbackWithSnapshot(s);
    };
    // Warm up: the first repaints give the window's dirty list its room.
    for (int k = 0; k < 20; ++k) tick(k);
    window.settle();
    uint64_t allocations = 0;
    for (int round = 0; round < 5; ++round) {
        {
            allocation_counter::Window counting;
            for (int k = 0; k < 40; ++k) tick(100 * round + k);
            allocations += allocation_counter::count();
        }
        window.settle();
    }
    EXPECT_EQ(allocations, 0u);
    // The warm-up's 20 ticks and 5 rounds of 40 make 220, well above the 100 asked for. A scope
    // that ignored its snapshots would also allocate nothing, and this catches it.
    EXPECT_GT(unipolar.sampleCount(), 100u) << "the ticks were recorded";
}
#endif

// Nothing is asserted: the test passes by reaching its end, and a crash or a sanitizer report
// fails it.
TEST(LiveDisplaysUnderRandomInput, NoFaultWithStraySnapshotsSizesAndEvents) {
    KULLookAndFeel lf{{KULColourSchemeModeDark, KULColourSchemeColorPink}};
    RecordingEditor editor;
    TestWindow window{1000, 220, &lf};
    // The hook answers at once with 0, the result JUCE gives for a dismissed menu.
    KULSetPopupMenuHook([](juce::PopupMenu const&, juce::PopupMenu::Options const&, std::function<void(int)> done) {
        if (done) done(0);
    });
    KULScopeComponent scope(editor);
    KULStatusBarComponent bar;
    juce::Component child;
    child.setSize(300, 10);
    bar.addAndMakeVisible(child);
    window.place(scope, {0, 0, 200, 40});
    window.place(bar, {0, 150, 900, 24});
    // A fixed seed gives the same run of raw numbers each time, so a failure can be repeated.
    std::mt19937 rng(4242);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e38f, -1e38f,
                              std::numeric_limits<float>::denorm_min()};
    for (int round = 0; round < 120; ++round) {
        // Either side can be 0, so empty scopes are covered.
        scope.setSize(int(rng() % 4001), int(rng() % 101));
        switch (rng() % 4) {
            case 0: scope.setValueSource((unsigned char)(rng() & 0xFF)); break;
            case 1: scope.followFocus(); break;
            case 2: scope.moduleDidFocus({(unsigned char)(rng() % 6), (unsigned char)(rng() & 0xFF)}); break;
            default: scope.handleContextMenuResult(int(rng() % 600) - 50); break;
        }
        patch_update_t u;
        for (auto& m : u.modules) m = (unsigned char)(rng() & 0xFF);
        scope.patchDidUpdate(u);
        for (int k = 0; k < 30; ++k) {
            patch_snapshot_t s{};
            // About one value in five is a special; the others lie between -2 and 2.
            for (auto& v : s.value_sources)
                v = rng() % 5 == 0 ? specials[rng() % 6] : float(int(rng() % 2001) - 1000) / 500.0f;
            scope.updateFeedbackWithSnapshot(s);
        }
        if (rng() % 9 == 0) scope.clearFeedback();
        if (!scope.getBounds().isEmpty() && rng() % 3 == 0)
            window.click(scope, {scope.getWidth() / 2, scope.getHeight() / 2});
        window.snapshot(scope);

        child.setVisible(rng() % 2 == 0);
        child.setSize(int(rng() % 2000), 10);
        bar.childrenLeftToRight = rng() % 2 == 0;
        bar.largeText = rng() % 2 == 0;
        bar.setSize(int(rng() % 1500), int(rng() % 60));
        // JUCE's setSize skips resized() when the size is unchanged, and the two flags above are
        // plain assignments, so the layout is forced here.
        bar.resized();
        if (rng() % 2) bar.showHelp(juce::String::repeatedString("Wide title ", int(rng() % 40)), "text");
        else bar.hideHelp();
        window.snapshot(bar);
    }
    // Clears the hook, whose setting would otherwise outlast this test.
    KULSetPopupMenuHook({});
}
