// The live feedback tick runs 33 times a second on the message thread: a widget must follow
// a snapshot without allocating. The plain test program counts allocations (the sanitizer
// build brings an allocator of its own, so the count is taken there only).
#ifndef ZORNA_SANITIZED

#include <gtest/gtest.h>

#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_param_knob.h"
#include "editor/components/kul_param_selector.h"
#include "patch/generated/metapatch_types.h"
#include "patch/patch_operations.h"
#include "recording_editor.h"
#include "support/allocation_counter.h"
#include "test_window.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace zorna_test;

namespace {

metapatch_param_t const& descriptorOf(patch_t const& patch, metapatch_param_coords_t c) {
    auto const* module = metapatch_module(patch.sections, c.section, c.slot);
    if (module == nullptr || c.param >= module->param_count) throw std::runtime_error("no such parameter");
    return module->params[c.param];
}

TEST(FeedbackAllocations, WidgetsFollowChangingSnapshotsWithoutAllocating) {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    RecordingEditor editor;
    TestWindow window{600, 400, &lf};

    constexpr metapatch_param_coords_t volume{PATCH_SECTION_GENERAL, 0, 0};
    constexpr metapatch_param_coords_t macro{PATCH_SECTION_GENERAL, 6, 0};
    constexpr metapatch_param_coords_t source{PATCH_SECTION_MAPPINGS, 0, 0};
    auto knob = std::make_unique<KULParamKnob>(editor, volume, descriptorOf(editor.patch, volume));
    auto macroKnob = std::make_unique<KULParamKnob>(editor, macro, descriptorOf(editor.patch, macro));
    macroKnob->setupForMatrixView();
    auto sourceSel = std::make_unique<KULParamSelector>(editor, source, descriptorOf(editor.patch, source));
    window.place(*knob, {20, 20, 40, 40});
    window.place(*macroKnob, {80, 20, 40, 40});
    window.place(*sourceSel, {140, 20, 120, 20});
    knob->update(64, 0);
    sourceSel->update(1, 0);

    patch_snapshot_t s{};
    for (auto& o : s.target_offsets) o = -1;
    const int16_t offset = int16_t(patch_param(editor.currentPatch(), volume) - editor.currentPatch());
    // Warm up once: a first paint may build cached paths and strings.
    knob->updateFeedbackWithSnapshot(s);
    window.settle();

    const float values[] = {0.1f, 0.9f, std::nanf(""), INFINITY, -0.5f, 0.5f};
    const int before = knob->repaintRequests();
    uint64_t allocations = 0;
    for (int tick = 0; tick < 60; ++tick) {
        s.block_time = uint32_t(tick * 30);
        s.target_offsets[3] = tick % 3 == 0 ? int16_t(-1) : offset;
        s.target_values[3] = values[tick % 6];
        s.value_sources[1] = values[(tick + 1) % 6];
        s.value_sources[28] = values[(tick + 2) % 6];
        allocation_counter::Window counting;
        knob->updateFeedbackWithSnapshot(s);
        macroKnob->updateFeedbackWithSnapshot(s);
        sourceSel->updateFeedbackWithSnapshot(s);
        allocations += allocation_counter::count();
    }
    EXPECT_EQ(allocations, 0u);
    // The snapshots did change what the knob shows, so the count above covers real work.
    EXPECT_GT(knob->repaintRequests(), before);
}

}  // namespace

#endif
