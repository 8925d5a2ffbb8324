// Through the voice: the "FM Stack" factory patch's carrier takes its level from the mapping
// to its "Expression" destination, so the mapping's amount scales the whole patch.
#include "engine/synth_poly.h"
#include "patch/patch.h"
#include "patch/patch_bank.h"
#include "support/engine_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

float play_note_peak(const patch_t& patch) {
    engine_rig poly;
    poly->level = 160.0f / 255.0f;
    float in[SYNTH_BLOCK_SIZE] = {}, left[SYNTH_BLOCK_SIZE], right[SYNTH_BLOCK_SIZE];
    float peak = 0.0f;
    for (unsigned ms = 0; ms < 800; ++ms) {
        if (ms == 10) {
            const unsigned char on[] = {0x90, 60, 127};
            poly->process_midi(on, sizeof on, ms);
        }
        poly->process(patch.sections, ms, double(ms), nullptr, in, in, left, right);
        for (size_t i = 0; i < SYNTH_BLOCK_SIZE; ++i) peak = std::fmax(peak, std::fabs(left[i]));
    }
    return peak;
}

}  // namespace

TEST(FxFmStackVoice, ExpressionMappingAmountSetsTheCarrierLevel) {
    static patch_t bank[PATCH_BANK_SIZE];
    factory_bank_copy(bank);
    const patch_t* found = nullptr;
    for (const patch_t& p : bank)
        if (std::strcmp(p.name, "FM Stack") == 0) found = &p;
    ASSERT_NE(found, nullptr);
    // The carrier (effect slot 2, module 12) is the destination of one full-amount mapping.
    patch_t half = *found, off = *found;
    int carrier = -1;
    for (int k = 0; k < 32; ++k) {
        const unsigned char* m = found->sections + PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * k;
        if (m[1] == PATCH_MODULE_FIRST_FX + 1 && m[3] == 127) carrier = k;
    }
    ASSERT_GE(carrier, 0);
    half.sections[PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * carrier + 3] = 96;  // amount 0.5
    off.sections[PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * carrier + 3] = 64;   // amount 0
    const float full_peak = play_note_peak(*found);
    EXPECT_GT(full_peak, 0.05f);
    EXPECT_NEAR(play_note_peak(half) / full_peak, 0.5f, 0.05f);
    EXPECT_LT(play_note_peak(off), 1e-4f * full_peak);
}
