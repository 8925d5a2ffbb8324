// Temporary stand-in, used only until the patch branch that provides these functions is merged.
#include "patch/patch_bank.h"
#include "patch/patch_operations.h"
#include "patch/zorna_state_xml.h"

#include <cstdio>

void factory_bank_copy(patch_t* bank) {
    for (size_t i = 0; i < ZORNA_BANK_SIZE; ++i) {
        bank[i] = patch_default();
        std::snprintf(bank[i].name, sizeof bank[i].name, "Factory %zu", i + 1);
    }
}

ZornaState_t ZornaStateDefault() {
    ZornaState_t s{};
    for (auto& t : s.tunings) t.table = tuning_table_identity();
    factory_bank_copy(s.bank);
    s.currentPatch = s.bank[0];
    s.mapping = synth_mapping_default();
    s.internalClockTempo = 120;
    s.polyphony = 16;
    s.masterVolume = 160;
    return s;
}
