// Temporary stand-in, used only until the patch branch that provides this header is merged.
#pragma once

#include "patch/zorna_state.h"

ZornaState_t ZornaStateDefault();
