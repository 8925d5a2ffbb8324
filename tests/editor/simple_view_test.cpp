// The simple page: its layout at several sizes, its colours and icons, the switch between the
// main and the alternate matrix, patch updates of hidden knobs and a clean teardown.
#include <gtest/gtest.h>

#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_param_knob.h"
#include "editor/components/kul_simple_view_component.h"
#include "patch/patch_operations.h"
#include "patch/patch_transaction.h"
#include "probes.h"
#include "recording_editor.h"
#include "test_window.h"

#include <cstring>
#include <random>

#if ZORNA_COUNTS_ALLOCATIONS
#include "support/allocation_counter.h"
#endif

using namespace zorna_test;

namespace {

struct Simple : ::testing::Test {
    Simple() {
        for (unsigned s = 0; s < PATCH_MAPPINGS_SLOTS; ++s)
            std::memset(editor.patch.sections + PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * s, 0, PATCH_MAPPINGS_STRIDE);
    }
    std::unique_ptr<KULSimpleViewComponent> makePage(int w, int h) {
        auto page = std::make_unique<KULSimpleViewComponent>(editor);
        window.place(*page, {0, 0, w, h});
        page->parentColourSchemeDidChange(lf.getScheme());
        window.moveAway();
        return page;
    }
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    RecordingEditor editor;
    TestWindow window{1056, 560, &lf};
};

}  // namespace

TEST_F(Simple, LayoutAtSeveralSizes) {
    struct Case {
        int w, h;
        juce::Rectangle<int> content, top0, topLabel4, button, macro0, label0, macro13, morph, morphLabel;
    } const cases[] = {
        // The example page: box 700 x 425 at (150, 37), top widgets 73 x 42, cells 122 x 85
        // with knobs 58 above labels 21; matrix origin (360, 115).
        {1000, 500, {150, 37, 700, 425}, {166, 37, 73, 42}, {570, 79, 105, 18}, {745, 37, 105, 31},
         {360, 121, 122, 58}, {360, 179, 122, 21}, {726, 376, 122, 58}, {360, 376, 122, 58}, {360, 434, 122, 21}},
        // The editor's size: box 700 x 476 at (178, 42), cells 122 x 96, knobs 66, labels 24.
        {1056, 560, {178, 42, 700, 476}, {194, 42, 73, 47}, {598, 89, 105, 18}, {773, 42, 105, 35},
         {388, 131, 122, 66}, {388, 197, 122, 24}, {754, 419, 122, 66}, {388, 419, 122, 66}, {388, 485, 122, 24}},
        // Below the minimum the 700 x 260 box overflows on both sides equally.
        {600, 200, {-50, -30, 700, 260}, {-34, -30, 73, 32}, {370, 2, 105, 18}, {545, -30, 105, 24},
         {160, 44, 122, 24}, {160, 68, 122, 16}, {526, 182, 122, 24}, {160, 182, 122, 24}, {160, 206, 122, 16}},
    };
    for (auto const& c : cases) {
        auto page = makePage(c.w, c.h);
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(page->contentBounds(), c.content);
        EXPECT_EQ(page->topWidget(0)->getBounds(), c.top0);
        EXPECT_EQ(page->topLabel(4)->getBounds(), c.topLabel4);
        EXPECT_EQ(page->matrixButton().getBounds(), c.button);
        EXPECT_EQ(page->matrixWidget(0)->getBounds(), c.macro0);
        EXPECT_EQ(page->alternateWidget(0)->getBounds(), c.macro0);
        EXPECT_EQ(page->matrixLabel(0)->getBounds(), c.label0);
        EXPECT_EQ(page->matrixWidget(13)->getBounds(), c.macro13);
        EXPECT_EQ(page->morphWidget()->getBounds(), c.morph);
        EXPECT_EQ(page->morphLabel()->getBounds(), c.morphLabel);
    }
}

TEST_F(Simple, ContentsFromTheSchema) {
    auto page = makePage(1056, 560);
    const char* top[] = {"Volume", nullptr, nullptr, "Tuning", nullptr};
    for (int i = 0; i < 5; ++i)
        if (top[i] != nullptr) EXPECT_EQ(page->topLabel(i)->getText(), top[i]);
    const char* macros[] = {"Timbre", "Color", "Chaos",  "Position", "Geometry", "Material", "Decay",
                            "Resonate", "Drive", "Body", "Space", "Source 2", "FX 1", "FX 2"};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(page->matrixLabel(i)->getText(), macros[i]) << i;
        auto* main = dynamic_cast<KULParamKnob*>(page->matrixWidget(i));
        auto* alt = dynamic_cast<KULParamKnob*>(page->alternateWidget(i));
        ASSERT_TRUE(main != nullptr && alt != nullptr) << i;
        EXPECT_EQ(main->coordinates().slot, 6);
        EXPECT_EQ(alt->coordinates().slot, 7);
        EXPECT_EQ(alt->coordinates().param, i);
    }
    EXPECT_EQ(page->morphLabel()->getText(), "Morph");
    auto* morph = dynamic_cast<KULParamKnob*>(page->morphWidget());
    ASSERT_NE(morph, nullptr);
    EXPECT_TRUE(morph->morphStyle);
    EXPECT_EQ(morph->coordinates().param, 11);
    // Unknown coordinates give nothing.
    EXPECT_EQ(KULSimpleViewMakeLabelComponent(editor, {0, 6, 200}), nullptr);
    EXPECT_EQ(KULSimpleViewMakeParamComponent(editor, {0, 6, 200}), nullptr);
    EXPECT_EQ(KULSimpleViewMakeParamComponent(editor, {9, 0, 0}), nullptr);
}

TEST_F(Simple, PaintGradientBoxTitlesAndIcons) {
    for (auto mode : {KULColourSchemeModeLight, KULColourSchemeModeDark}) {
        lf.setScheme({mode, KULColourSchemeColorBlue});
        window.sendLookAndFeelChange();
        auto page = makePage(1056, 560);
        const auto image = window.snapshot(*page);
        SCOPED_TRACE(mode);
        EXPECT_EQ(hex(pixelAt(image, 5, 0)), hex(lf.findColour(accentDarkColourId).getARGB()));
        const auto bottom = juce::Colour(pixelAt(image, 5, 559)), light = lf.findColour(accentLightColourId);
        EXPECT_LE(std::abs(int(bottom.getRed()) - int(light.getRed())) + std::abs(int(bottom.getBlue()) - int(light.getBlue())), 6);
        const auto panel = lf.findColour(panelBackgroundColourId);
        EXPECT_EQ(hex(pixelAt(image, 170, 300)), hex(panel.getARGB())) << "the box";
        // The titles and the icons, in the strong accent at 0.6.
        const auto expected = lf.findColour(accentStrongColourId).withMultipliedAlpha(0.6f);
        EXPECT_EQ(hex(page->iconColour().getARGB()), hex(expected.getARGB()));
        for (int k = 0; k < 4; ++k) {
            const auto icon = page->iconBounds(k).toNearestInt();
            ASSERT_GT(icon.getWidth(), 8);
            EXPECT_TRUE(hasInk(image, icon, panel)) << "icon " << k;
            EXPECT_TRUE(hasInk(image, {200, icon.getY() - 4, icon.getX() - 220, 24}, panel)) << "title " << k;
        }
        // The icons' ink leans toward the accent, not black.
        const auto icon0 = page->iconBounds(0).toNearestInt();
        bool accentInk = false;
        for (int y = icon0.getY(); y < icon0.getBottom(); ++y)
            for (int x = icon0.getX(); x < icon0.getRight(); ++x) {
                const auto p = juce::Colour(pixelAt(image, x, y));
                const auto want = panel.interpolatedWith(expected.withAlpha(1.0f), 0.6f * 0.75f);
                if (std::abs(int(p.getRed()) - int(want.getRed())) < 12 && std::abs(int(p.getBlue()) - int(want.getBlue())) < 12 &&
                    std::abs(int(p.getGreen()) - int(want.getGreen())) < 12)
                    accentInk = true;
            }
        EXPECT_TRUE(accentInk) << "icon strokes in the icon colour";
    }
}

TEST_F(Simple, AlternateMatrixSwitchesWithoutTouchingThePatch) {
    auto page = makePage(1056, 560);
    const patch_t before = editor.patch;
    auto& button = page->matrixButton();
    window.click(button, {20, 10});
    EXPECT_TRUE(editor.simpleMatrixIsAlternate());
    EXPECT_TRUE(button.isActive());
    for (int i = 0; i < 14; ++i) {
        EXPECT_FALSE(page->matrixWidget(i)->isVisible()) << i;
        EXPECT_TRUE(page->alternateWidget(i)->isVisible()) << i;
        EXPECT_TRUE(page->matrixLabel(i)->isVisible()) << i;
    }
    EXPECT_TRUE(page->morphWidget()->isVisible());
    EXPECT_EQ(page->morphWidget()->getBounds(), juce::Rectangle<int>(388, 419, 122, 66));
    // The partner of blue is yellow: the alternate knobs' arc and pointer colours.
    const KULLookAndFeel yellow({KULColourSchemeModeLight, KULColourSchemeColorYellow});
    EXPECT_EQ(page->matrixLookAndFeel().getScheme().color, KULColourSchemeColorYellow);
    auto* alt = page->alternateWidget(0);
    EXPECT_EQ(hex(alt->findColour(accentSoftColourId).getARGB()), hex(yellow.findColour(accentSoftColourId).getARGB()));
    EXPECT_EQ(hex(alt->findColour(accentStrongColourId).getARGB()), hex(yellow.findColour(accentStrongColourId).getARGB()));
    EXPECT_EQ(hex(page->matrixWidget(0)->findColour(accentSoftColourId).getARGB()),
              hex(lf.findColour(accentSoftColourId).getARGB()));
    EXPECT_EQ(editor.undoSteps, 0);
    EXPECT_EQ(std::memcmp(&before, &editor.patch, sizeof before), 0);

    // A patch colour change while shown: the partner of the new accent (green -> red).
    page->parentColourSchemeDidChange({KULColourSchemeModeLight, KULColourSchemeColorGreen});
    EXPECT_EQ(page->matrixLookAndFeel().getScheme().color, KULColourSchemeColorRed);
    const KULLookAndFeel red({KULColourSchemeModeLight, KULColourSchemeColorRed});
    EXPECT_EQ(hex(alt->findColour(accentSoftColourId).getARGB()), hex(red.findColour(accentSoftColourId).getARGB()));

    // And back.
    window.moveAway();
    window.click(button, {20, 10});
    EXPECT_FALSE(editor.simpleMatrixIsAlternate());
    EXPECT_FALSE(button.isActive());
    EXPECT_EQ(page->matrixLookAndFeel().getScheme().color, KULColourSchemeColorGreen);
    for (int i = 0; i < 14; ++i) {
        EXPECT_TRUE(page->matrixWidget(i)->isVisible());
        EXPECT_FALSE(page->alternateWidget(i)->isVisible());
    }
    EXPECT_EQ(editor.undoSteps, 0);
    // Every accent has its partner.
    const int partners[] = {6, 4, 7, 6, 1, 8, 3, 2, 5};
    for (int a = 0; a < 9; ++a) EXPECT_EQ(int(KULSimpleViewPartnerAccent(KULColourSchemeColor(a))), partners[a]);
}

TEST_F(Simple, HiddenAlternateKnobsFollowPatchUpdates) {
    auto page = makePage(1056, 560);
    auto* alt = dynamic_cast<KULParamKnob*>(page->alternateWidget(4));
    ASSERT_NE(alt, nullptr);
    ASSERT_FALSE(alt->isVisible());
    const metapatch_param_coords_t c{0, 7, 4};
    const unsigned char v = *patch_param(editor.currentPatch(), c) == 90 ? 91 : 90;
    patch_transaction_t t = patch_transaction_set(c, v);
    editor.pushTransaction(t);
    page->patchDidUpdate(editor.takeUpdate());
    EXPECT_EQ(alt->shownValue(), v);
}

TEST_F(Simple, UsedMacrosAreLitUnusedOnesDimmed) {
    auto processor = std::make_unique<ZornaProcessor>();
    ProcessorEditorStandIn standIn(*processor);
    patch_t& patch = *reinterpret_cast<patch_t*>(standIn.currentPatch());
    for (unsigned s = 0; s < PATCH_MAPPINGS_SLOTS; ++s)
        std::memset(patch.sections + PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * s, 0, PATCH_MAPPINGS_STRIDE);
    // A mapping from the first macro (Timbre) to the volume.
    unsigned char* m = patch.sections + PATCH_MAPPINGS_OFFSET;
    m[0] = 28;
    KULSimpleViewComponent page(standIn);
    window.place(page, {0, 0, 1056, 560});
    page.parentColourSchemeDidChange(lf.getScheme());
    page.updateFeedbackWithSnapshot(standIn.renderFeedback(4));
    auto* timbre = dynamic_cast<KULParamKnob*>(page.matrixWidget(0));
    auto* color = dynamic_cast<KULParamKnob*>(page.matrixWidget(1));
    ASSERT_TRUE(timbre && color);
    EXPECT_TRUE(timbre->macroInUse());
    EXPECT_FALSE(color->macroInUse());
    window.settle();
    const auto image = window.snapshot(page);
    const auto panel = lf.findColour(panelBackgroundColourId);
    EXPECT_TRUE(hasInk(image, timbre->getBounds(), panel, 70)) << "lit";
    EXPECT_FALSE(hasInk(image, color->getBounds(), panel, 70)) << "dimmed";
}

TEST_F(Simple, FeedbackTickWithNothingChangedRepaintsNothing) {
    auto page = makePage(1056, 560);
    patch_snapshot_t snapshot{};
    for (auto& o : snapshot.target_offsets) o = -1;
    snapshot.target_offsets[0] = int16_t(patch_param(editor.currentPatch(), {0, 6, 0}) - editor.currentPatch());
    snapshot.target_values[0] = 40;
    page->updateFeedbackWithSnapshot(snapshot);
    window.settle();
    auto requests = [&] {
        int n = 0;
        for (int i = 0; i < 14; ++i)
            for (auto* w : {page->matrixWidget(i), page->alternateWidget(i)})
                if (auto* k = dynamic_cast<KULParamKnob*>(w)) n += k->repaintRequests();
        if (auto* k = dynamic_cast<KULParamKnob*>(page->morphWidget())) n += k->repaintRequests();
        return n;
    };
    const int before = requests();
    {
#if ZORNA_COUNTS_ALLOCATIONS
        allocation_counter::Window counting;
#endif
        for (int i = 0; i < 5; ++i) page->updateFeedbackWithSnapshot(snapshot);
#if ZORNA_COUNTS_ALLOCATIONS
        EXPECT_EQ(allocation_counter::count(), 0u);
#endif
    }
    EXPECT_EQ(requests(), before);
    snapshot.target_values[0] = 41;
    page->updateFeedbackWithSnapshot(snapshot);
    EXPECT_GT(requests(), before) << "a changed value does repaint";
}

TEST(SimpleNoise, RandomPatchesMasksSnapshotsAndEvents) {
    KULLookAndFeel lf{{KULColourSchemeModeDark, KULColourSchemeColorTeal}};
    RecordingEditor editor;
    TestWindow window(1056, 560, &lf);
    std::mt19937 rng(34);
    for (int round = 0; round < 3; ++round) {
        for (auto& b : editor.patch.sections) b = (unsigned char)rng();
        auto page = std::make_unique<KULSimpleViewComponent>(editor);
        window.place(*page, {0, 0, 1056, 560});
        page->parentColourSchemeDidChange({KULColourSchemeMode(rng() % 4), KULColourSchemeColor(rng() % 9)});
        for (int i = 0; i < 20; ++i) {
            patch_update_t update;
            std::memset(&update, 0, sizeof update);
            auto* bytes = reinterpret_cast<unsigned char*>(&update);
            for (size_t k = 0; k < sizeof update; ++k) bytes[k] = (unsigned char)rng();
            page->patchDidUpdate(update);
            patch_snapshot_t snapshot;
            auto* s = reinterpret_cast<unsigned char*>(&snapshot);
            for (size_t k = 0; k < sizeof snapshot; ++k) s[k] = (unsigned char)rng();
            snapshot.mapping_values = nullptr;
            snapshot.meter_values = nullptr;
            page->updateFeedbackWithSnapshot(snapshot);
            const juce::Point<int> p(int(rng() % 1056), int(rng() % 560));
            window.click(*page, p);
        }
        (void)window.snapshot(*page);
        page.reset();  // deleted with its own look-and-feel in use: clean under the sanitizer
    }
}
