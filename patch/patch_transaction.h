// Edit transactions: every edit of a patch is a list of patch_transaction_t records applied
// in place, keeping the patch consistent (values clamped to their types, parameters of a new
// module type reset, mappings kept on their modules and parameters, modulator outputs
// renumbered when modulators move) and recording which modules changed.
#pragma once

#include "patch/patch.h"

#include <cstdint>

// Applies `count` transactions in order to the 960 section bytes at `patch` and merges the
// changes into `update`. The caller clears `update` before the first call of an edit.
// Transactions of an unknown kind or with invalid coordinates are skipped.
void patch_transaction_process(unsigned char* patch, const patch_transaction_t* transactions, uint64_t count,
                               patch_update_t& update);

// Builders of single transactions.
patch_transaction_t patch_transaction_load(const unsigned char* sections);
patch_transaction_t patch_transaction_set(metapatch_param_coords_t c, unsigned char value);
patch_transaction_t patch_transaction_reset(metapatch_param_coords_t c);
patch_transaction_t patch_transaction_move(unsigned char section, unsigned char from, unsigned char to);
patch_transaction_t patch_transaction_swap(unsigned char section, unsigned char a, unsigned char b);
