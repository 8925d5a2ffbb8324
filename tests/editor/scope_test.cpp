// The scope: recording, the flat-trace rule, bipolar switching, focus following, its source
// menu and what it draws; and over a real processor, a pitch bend.
#include <gtest/gtest.h>

#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_popup_menus.h"
#include "editor/components/kul_scope_component.h"
#include "patch/generated/metapatch_types.h"
#include "probes.h"
#include "recording_editor.h"
#include "test_window.h"

#include <cmath>
#include <limits>

using namespace zorna_test;

namespace {

constexpr unsigned char kExpression = 1;
constexpr unsigned char kPitchBend = 7;

patch_snapshot_t snapshotWith(unsigned char source, float value) {
    patch_snapshot_t s{};
    s.value_sources[source] = value;
    return s;
}

class CountedScope : public KULScopeComponent {
public:
    using KULScopeComponent::KULScopeComponent;
    void paint(juce::Graphics& g) override {
        ++paints;
        KULScopeComponent::paint(g);
    }
    int paints = 0;
};

struct Scope : ::testing::Test {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    RecordingEditor editor;
};

}  // namespace

TEST_F(Scope, HoldsAtMostItsWidthAndKeepsScrollingWhenWiderThanTheRing) {
    struct Case {
        int width;
        uint32_t held;
    };
    for (auto c : {Case{200, 200}, Case{2048, 2048}, Case{3000, 2048}, Case{4000, 2048}}) {
        SCOPED_TRACE(c.width);
        KULScopeComponent scope(editor);
        scope.setBounds(0, 0, c.width, 40);
        scope.setValueSource(kExpression);
        for (int i = 0; i < 5000; ++i) scope.updateFeedbackWithSnapshot(snapshotWith(kExpression, float(i % 7) / 7.0f));
        EXPECT_EQ(scope.sampleCount(), c.held);
        // The newest sample is always the last one handed in: the trace never freezes.
        EXPECT_FLOAT_EQ(scope.sample(c.held - 1), float(4999 % 7) / 7.0f);
        EXPECT_FLOAT_EQ(scope.sample(0), float((5000 - c.held) % 7) / 7.0f);
    }
}

TEST_F(Scope, FlatTraceStopsUntilTheValueMovesAPixelFromTheNewestSample) {
    CountedScope scope(editor);
    TestWindow window{300, 100, &lf};
    window.place(scope, {0, 0, 200, 40});
    pumpMessages(400);  // a late expose of the new window would count as a repaint
    scope.setValueSource(kExpression);
    EXPECT_FLOAT_EQ(scope.getThreshold(), 1.0f / 40.0f);
    // A ramp that ends in a plateau: flat once painted, then no more samples.
    for (int i = 0; i < 10; ++i) scope.updateFeedbackWithSnapshot(snapshotWith(kExpression, 0.1f * float(i)));
    for (int i = 0; i < 5; ++i) scope.updateFeedbackWithSnapshot(snapshotWith(kExpression, 0.9f));
    window.settle();
    EXPECT_FALSE(scope.isFlat()) << "the ramp is still on screen";
    // Until only the plateau remains the trace scrolls.
    for (int i = 0; i < 200; ++i) scope.updateFeedbackWithSnapshot(snapshotWith(kExpression, 0.9f));
    window.settle();
    EXPECT_TRUE(scope.isFlat());
    const uint32_t held = scope.sampleCount();
    scope.paints = 0;
    // Within a pixel of the newest sample: neither recorded nor repainted.
    scope.updateFeedbackWithSnapshot(snapshotWith(kExpression, 0.9f + 0.01f));
    window.settle();
    EXPECT_EQ(scope.paints, 0);
    EXPECT_EQ(scope.sampleCount(), held);
    // One pixel or more: recording resumes.
    scope.updateFeedbackWithSnapshot(snapshotWith(kExpression, 0.9f + 0.03f));
    window.settle();
    EXPECT_EQ(scope.paints, 1);
    EXPECT_FLOAT_EQ(scope.sample(scope.sampleCount() - 1), 0.93f);

    // The skip compares with the newest sample: a flat trace of 0.90 then 0.92 (both within a
    // pixel of 0.92) records 0.88, which is within a pixel of the oldest but not of the newest.
    scope.clearFeedback();
    scope.updateFeedbackWithSnapshot(snapshotWith(kExpression, 0.90f));
    scope.updateFeedbackWithSnapshot(snapshotWith(kExpression, 0.92f));
    window.settle();
    ASSERT_TRUE(scope.isFlat());
    scope.updateFeedbackWithSnapshot(snapshotWith(kExpression, 0.88f));
    EXPECT_EQ(scope.sampleCount(), 3u);
}

TEST_F(Scope, BipolarFromPitchBendOrTheFirstNegativeOrNonFiniteValue) {
    struct Case {
        unsigned char source;
        float first, second;
        bool bipolarAfter;
        float storedSecond;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {kPitchBend, 0.0f, 0.5f, true, 0.5f},       // pitch bend is centred from the start
        {kExpression, 0.5f, 0.6f, false, 0.6f},     // positive stays unipolar
        {kExpression, 0.5f, -0.2f, true, -0.2f},    // a negative value switches for good
        {kExpression, 0.5f, nan, true, 0.0f},       // NaN switches, stored as 0
        {kExpression, 0.5f, inf, false, 0.0f},      // +Inf stored as 0, not negative
        {kExpression, 0.5f, -inf, true, 0.0f},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        KULScopeComponent scope(editor);
        scope.setBounds(0, 0, 200, 40);
        scope.setValueSource(c.source);
        scope.updateFeedbackWithSnapshot(snapshotWith(c.source, c.first));
        scope.updateFeedbackWithSnapshot(snapshotWith(c.source, c.second));
        EXPECT_EQ(scope.isBipolar(), c.bipolarAfter);
        ASSERT_EQ(scope.sampleCount(), 2u);
        EXPECT_FLOAT_EQ(scope.sample(1), c.storedSecond);
        scope.updateFeedbackWithSnapshot(snapshotWith(c.source, 0.7f));
        EXPECT_EQ(scope.isBipolar(), c.bipolarAfter) << "stays until the source changes";
        // Wild values stay within a few plot heights.
        EXPECT_GE(scope.yOf(1e30f, 40), -4 * 40 - 4);
        EXPECT_LE(scope.yOf(-1e30f, 40), 5 * 40 + 4);
    }
}

TEST_F(Scope, WidthChangeClearFeedbackAndModuleChangesClearTheHistory) {
    KULScopeComponent scope(editor);
    scope.setBounds(0, 0, 200, 40);
    scope.setValueSource(12 + 3);  // modulator 4's output
    auto fill = [&] {
        for (int i = 0; i < 20; ++i) scope.updateFeedbackWithSnapshot(snapshotWith(12 + 3, 0.05f * float(i)));
        ASSERT_EQ(scope.sampleCount(), 20u);
    };
    fill();
    scope.setBounds(0, 0, 200, 60);
    EXPECT_EQ(scope.sampleCount(), 20u) << "a height change keeps the history";
    EXPECT_FLOAT_EQ(scope.getThreshold(), 1.0f / 60.0f);
    scope.setBounds(0, 0, 150, 60);
    EXPECT_EQ(scope.sampleCount(), 0u);
    fill();
    scope.clearFeedback();
    EXPECT_EQ(scope.sampleCount(), 0u);

    // Changes of the shown modulator: one parameter keeps, the whole module clears; another
    // modulator's change keeps.
    fill();
    patch_update_t update;
    patch_update_clear(update);
    update.modules[16 + 3] = 2;
    scope.patchDidUpdate(update);
    EXPECT_EQ(scope.sampleCount(), 20u);
    patch_update_clear(update);
    update.modules[16 + 2] = PATCH_UPDATE_SEVERAL;
    scope.patchDidUpdate(update);
    EXPECT_EQ(scope.sampleCount(), 20u);
    update.modules[16 + 3] = PATCH_UPDATE_SEVERAL;
    scope.patchDidUpdate(update);
    EXPECT_EQ(scope.sampleCount(), 0u);

    // A zero-sized scope records nothing.
    scope.setBounds(0, 0, 0, 0);
    scope.updateFeedbackWithSnapshot(snapshotWith(12 + 3, 0.5f));
    EXPECT_EQ(scope.sampleCount(), 0u);
    EXPECT_FLOAT_EQ(scope.getThreshold(), 0.001f);
}

TEST_F(Scope, FollowsTheFocusedModulatorAndMarksTheTitle) {
    KULScopeComponent scope(editor);
    scope.setBounds(0, 0, 200, 40);
    scope.setValueSource(kExpression);
    const juce::String expression = juce::String::fromUTF8(metapatch_type_value_source.values[kExpression].name);
    EXPECT_EQ(scope.getTitle(), expression);
    // Following while an oscillator is focused keeps the source, with the mark.
    scope.moduleDidFocus({1, 0});
    scope.followFocus();
    EXPECT_EQ(scope.getValueSource(), kExpression);
    EXPECT_EQ(scope.getTitle(), expression + "*");
    scope.moduleDidFocus({3, 5});
    EXPECT_EQ(scope.getValueSource(), 12 + 5);
    EXPECT_TRUE(scope.getTitle().endsWith("*"));
    EXPECT_EQ(scope.getHelpTitle(), juce::String::fromUTF8(metapatch_type_value_source.values[12 + 5].name));
    scope.moduleDidFocus({0, 1});
    EXPECT_EQ(scope.getValueSource(), 11) << "the general module shows the velocity envelope";
    // Not following: focus is only noted.
    scope.setValueSource(kPitchBend);
    scope.moduleDidFocus({3, 2});
    EXPECT_EQ(scope.getValueSource(), kPitchBend);
    EXPECT_FALSE(scope.getTitle().endsWith("*"));
}

TEST_F(Scope, SourceMenuTicksTheSourceAndHandlesItsResult) {
    KULScopeComponent scope(editor);
    scope.setBounds(0, 0, 200, 40);
    scope.setValueSource(kPitchBend);
    auto findItem = [](juce::PopupMenu const& menu, int id, juce::PopupMenu::Item* out) {
        std::function<bool(juce::PopupMenu const&)> walk = [&](juce::PopupMenu const& m) {
            for (juce::PopupMenu::MenuItemIterator it(m); it.next();) {
                auto& item = it.getItem();
                if (item.itemID == id) {
                    *out = item;
                    return true;
                }
                if (item.subMenu != nullptr && walk(*item.subMenu)) return true;
            }
            return false;
        };
        return walk(menu);
    };
    juce::PopupMenu::Item item;
    auto menu = scope.buildContextMenu();
    ASSERT_TRUE(findItem(menu, 256, &item));
    EXPECT_FALSE(item.isTicked);
    ASSERT_TRUE(findItem(menu, 256 + kPitchBend, &item));
    EXPECT_TRUE(item.isTicked);
    ASSERT_TRUE(findItem(menu, 256 + kExpression, &item));
    EXPECT_FALSE(item.isTicked);

    // Choosing a source, then following the focus, then results that do nothing.
    scope.handleContextMenuResult(256 + kExpression);
    EXPECT_EQ(scope.getValueSource(), kExpression);
    EXPECT_FALSE(scope.isBipolar());
    scope.moduleDidFocus({3, 1});
    scope.handleContextMenuResult(256);
    EXPECT_TRUE(scope.isFollowingFocus());
    EXPECT_EQ(scope.getValueSource(), 12 + 1);
    menu = scope.buildContextMenu();
    ASSERT_TRUE(findItem(menu, 256, &item));
    EXPECT_TRUE(item.isTicked) << "the follow item is ticked while following";
    for (int r : {0, -1, 5, 256 + 47, 256 + 200}) scope.handleContextMenuResult(r);
    EXPECT_EQ(scope.getValueSource(), 12 + 1);
    EXPECT_TRUE(scope.isFollowingFocus());

    // A press shows the menu through the one path; a dismissed menu changes nothing, and a
    // result arriving after the scope is gone is ignored.
    std::function<void(int)> pending;
    TestWindow window{300, 100, &lf};
    {
        auto temp = std::make_unique<KULScopeComponent>(editor);
        window.place(*temp, {0, 0, 200, 40});
        KULSetPopupMenuHook([&](juce::PopupMenu const&, juce::PopupMenu::Options const& o, std::function<void(int)> done) {
            EXPECT_EQ(o.getTargetComponent(), temp.get());
            pending = std::move(done);
        });
        window.click(*temp, {10, 10});
        ASSERT_TRUE(pending);
    }
    pending(256 + kExpression);  // the scope is gone: no fault
    KULSetPopupMenuHook({});
}

TEST_F(Scope, DrawsBackgroundTitleTraceAndZeroLine) {
    TestWindow window{300, 100, &lf};
    KULScopeComponent scope(editor);
    window.place(scope, {0, 0, 200, 40});
    scope.setValueSource(kExpression);
    for (int i = 0; i < 50; ++i) scope.updateFeedbackWithSnapshot(snapshotWith(kExpression, 0.25f + 0.01f * float(i % 2)));
    window.settle();
    auto image = window.snapshot(scope);
    const juce::Colour bg = lf.findColour(accentDarkColourId);
    EXPECT_EQ(hex(pixelAt(image, 100, 10)), hex(bg.getARGB())) << "background";
    EXPECT_TRUE(hasInk(image, {2, 2, 60, 14}, bg)) << "the title";
    // The title is in the title colour: some pixel close to it.
    bool titleColour = false;
    const juce::Colour tc = lf.findColour(accentLightColourId);
    for (int y = 2; y < 16 && !titleColour; ++y)
        for (int x = 2; x < 60 && !titleColour; ++x) {
            const juce::Colour p(pixelAt(image, x, y));
            titleColour = std::abs(p.getRed() - tc.getRed()) < 30 && std::abs(p.getGreen() - tc.getGreen()) < 30 &&
                          std::abs(p.getBlue() - tc.getBlue()) < 30;
        }
    EXPECT_TRUE(titleColour);
    // The newest value (i = 49: 0.26) at the right end.
    const int yNewest = scope.yOf(0.26f, 40);
    EXPECT_TRUE(hasInk(image, {199 - 1, yNewest - 1, 2, 3}, bg, 40));
    EXPECT_FALSE(hasInk(image, {190, 34, 10, 6}, bg, 40)) << "nothing near the bottom at the right";
    // The empty part (left of the 50 samples) shows the zero line at the bottom.
    EXPECT_TRUE(hasInk(image, {20, 38, 40, 2}, bg, 40));
}

TEST(ScopeOverTheProcessor, PitchBendShowsAsACentredTrace) {
    KULLookAndFeel lf{{KULColourSchemeModeDark, KULColourSchemeColorBlue}};
    auto processor = std::make_unique<ZornaProcessor>();
    ProcessorEditorStandIn editor(*processor);
    KULScopeComponent scope(editor);
    scope.setBounds(0, 0, 200, 40);
    scope.setValueSource(kPitchBend);
    editor.renderFeedback(1);
    juce::AudioBuffer<float> buffer(2, 480);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 16383), 0);
    processor->processBlock(buffer, midi);
    auto const& up = editor.renderFeedback(4);
    scope.updateFeedbackWithSnapshot(up);
    midi.clear();
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 0), 0);
    processor->processBlock(buffer, midi);
    scope.updateFeedbackWithSnapshot(editor.renderFeedback(4));
    ASSERT_EQ(scope.sampleCount(), 2u);
    EXPECT_TRUE(scope.isBipolar());
    EXPECT_GT(scope.sample(0), 0.9f);
    EXPECT_LT(scope.sample(1), -0.9f);
    // Centred: full up near the top, full down near the bottom.
    EXPECT_LE(scope.yOf(scope.sample(0), 40), 2);
    EXPECT_GE(scope.yOf(scope.sample(1), 40), 38);
    EXPECT_EQ(scope.yOf(0.0f, 40), 20);
}
