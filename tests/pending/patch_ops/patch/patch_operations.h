// Temporary stand-in, used only until the patch branch that provides this header is merged.
#pragma once

#include "patch/patch.h"

patch_t patch_default();
