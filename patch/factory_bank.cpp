/*
 * Reads the factory bank into `bank`, then replaces the empty patches among those read with the
 * default.
 */
#include "patch/patch_bank.h"
#include "patch/patch_operations.h"

void factory_bank_copy(patch_t* bank) {
    const size_t read = patch_bank_read(bank, factory_bank_data, factory_bank_size);
    for (size_t i = 0; i < read; ++i)
        if (patch_is_empty(bank[i])) bank[i] = patch_default();
}
