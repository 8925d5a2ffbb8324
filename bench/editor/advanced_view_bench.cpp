// The advanced page at the editor's 1056 x 560: a live-feedback tick through all 64 panels
// with nothing changed (what most ticks are), a tick with the typical changes of a held note
// (three mappings and their targets moving), and the rebuild of every panel after a change
// mask of all 0x21 between two patches whose every typed slot and mapping source differ.
// The ticks are timed without the repaints they ask for; the rebuild includes the layout.
#include <benchmark/benchmark.h>

#include "editor/components/kul_advanced_view_component.h"
#include "editor/components/kul_look_and_feel.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "recording_editor.h"

#include <cstring>
#include <memory>

namespace {

patch_update_t everyModule() {
    patch_update_t u;
    std::memset(u.modules, PATCH_UPDATE_SEVERAL, sizeof u.modules);
    return u;
}

struct Page {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    zorna_test::RecordingEditor editor;
    std::unique_ptr<KULAdvancedViewComponent> page;
    float mappingValues[32] = {};
    patch_snapshot_t snapshot{};

    Page() {
        page = std::make_unique<KULAdvancedViewComponent>(editor);
        page->setLookAndFeel(&lf);
        page->setSize(1056, 560);
        page->patchDidUpdate(everyModule());
        for (auto& o : snapshot.target_offsets) o = -1;
        snapshot.mapping_values = mappingValues;
        // The default patch's three mappings and the parameters they move.
        const unsigned char* p = editor.currentPatch();
        const metapatch_param_coords_t targets[3] = {{0, 0, 0}, {0, 6, 11}, {0, 0, 3}};
        for (int i = 0; i < 3; ++i)
            if (auto const* b = patch_param(p, targets[i])) snapshot.target_offsets[i] = int16_t(b - p);
    }
    ~Page() {
        page->setLookAndFeel(nullptr);
        page.reset();
    }

    void tick(int k) {
        for (int i = 0; i < 3; ++i) {
            mappingValues[i] = float((k * (i + 3)) % 50) / 50.0f;
            snapshot.target_values[i] = uint8_t((k * (i + 1)) % 128);
        }
        snapshot.block_time = uint32_t(k * 30);
        page->updateFeedbackWithSnapshot(snapshot);
    }
};

void BM_AdvancedPageUnchangedTick(benchmark::State& state) {
    Page p;
    p.tick(7);
    for (auto _ : state) {
        p.page->updateFeedbackWithSnapshot(p.snapshot);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AdvancedPageUnchangedTick)->Unit(benchmark::kMicrosecond);

void BM_AdvancedPageTypicalTick(benchmark::State& state) {
    Page p;
    int k = 0;
    for (auto _ : state) {
        p.tick(k++);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AdvancedPageTypicalTick)->Unit(benchmark::kMicrosecond);

// Two patches with a module in every typed slot and a source in every mapping, no slot of the
// one like the same slot of the other: each mask rebuilds all 56 typed and mapping panels.
void fillSlots(unsigned char* p, unsigned shift) {
    for (unsigned s = 0; s < PATCH_OSC_SLOTS; ++s) p[PATCH_OSC_OFFSET + PATCH_OSC_STRIDE * s] = (unsigned char)(1 + (s + shift) % 59);
    for (unsigned s = 0; s < PATCH_FX_SLOTS; ++s) p[PATCH_FX_OFFSET + PATCH_FX_STRIDE * s] = (unsigned char)(1 + (s + shift) % 35);
    for (unsigned s = 0; s < PATCH_MOD_SLOTS; ++s) p[PATCH_MOD_OFFSET + PATCH_MOD_STRIDE * s] = (unsigned char)(1 + (s + shift) % 47);
    for (unsigned s = 0; s < PATCH_MAPPINGS_SLOTS; ++s)
        p[PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * s] = (unsigned char)(1 + (s + shift) % 40);
}

void BM_AdvancedPageFullRebuild(benchmark::State& state) {
    Page p;
    patch_t patches[2] = {p.editor.patch, p.editor.patch};
    fillSlots(patches[0].sections, 0);
    fillSlots(patches[1].sections, 1);
    int k = 0;
    for (auto _ : state) {
        p.editor.patch = patches[k++ & 1];
        p.page->patchDidUpdate(everyModule());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AdvancedPageFullRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace
