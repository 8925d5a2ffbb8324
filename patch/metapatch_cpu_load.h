// Estimated share of the hardware instrument's processing budget that a patch uses.
#pragma once

#include "patch/generated/metapatch_types.h"
#include "patch/metapatch.h"

// The estimate in percent for the 960 section bytes of a patch; 100 for a null patch.
float metapatch_cpu_load(const unsigned char* patch);
