// Temporary stand-in, used only until the patch branch that provides this header is merged.
#pragma once

#include "patch/patch.h"

void factory_bank_copy(patch_t* bank);
