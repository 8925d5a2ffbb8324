// Every designed patch of the factory bank, played through the engine with a five-note chord
// at velocity 100: held, then released into its tail. The output must stay finite and below
// full scale at the engine's own master level.
#include "engine/synth_poly.h"
#include "patch/patch_bank.h"
#include "patch/patch_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

TEST(FactoryBankRender, EveryPatchPlaysAChordFiniteAndBelowFullScale) {
    auto bank = std::make_unique<patch_t[]>(ZORNA_BANK_SIZE);
    factory_bank_copy(bank.get());
    tuning_table_t identity{};
    for (unsigned n = 0; n < 128; ++n) identity.semitones[n] = (uint8_t)n;
    const unsigned char chord[5] = {36, 48, 55, 60, 64};
    // As zorna-render plays it: the chord at 10 ms, held for two seconds, then a second of tail.
    const unsigned on_ms = 10, off_ms = on_ms + 2000, end_ms = off_ms + 1000;

    unsigned played = 0;
    for (size_t i = 0; i < ZORNA_BANK_SIZE; ++i) {
        const patch_t& patch = bank[i];
        if (patch_is_empty(patch)) continue;
        ++played;
        const std::string name(patch.name);
        synth_mapping_t mapping = synth_mapping_default();
        auto poly = std::make_unique<synth_poly>(mapping);
        poly->tuning_table = &identity;
        poly->level = 160.0f / 255.0f;
        float in_left[SYNTH_BLOCK_SIZE] = {}, in_right[SYNTH_BLOCK_SIZE] = {};
        float left[SYNTH_BLOCK_SIZE], right[SYNTH_BLOCK_SIZE];
        float peak = 0.0f;
        bool finite = true;
        for (unsigned ms = 0; ms < end_ms; ++ms) {
            for (unsigned char n : chord) {
                if (ms == on_ms) {
                    const unsigned char on[] = {0x90, n, 100};
                    poly->process_midi(on, sizeof on, ms);
                }
                if (ms == off_ms) {
                    const unsigned char off[] = {0x80, n, 0};
                    poly->process_midi(off, sizeof off, ms);
                }
            }
            poly->process(patch.sections, ms, double(ms), nullptr, in_left, in_right, left, right);
            for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
                finite = finite && std::isfinite(left[k]) && std::isfinite(right[k]);
                peak = std::max({peak, std::fabs(left[k]), std::fabs(right[k])});
            }
        }
        EXPECT_TRUE(finite) << name;
        EXPECT_LT(peak, 1.0f) << name;
        EXPECT_GT(peak, 0.01f) << name << " is silent";
    }
    EXPECT_GT(played, 0u);
}

}  // namespace
