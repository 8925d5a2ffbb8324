// Value formatters: the display text of every parameter value and the menu labels of the
// value sources. The formatter functions themselves are declared with the generated
// schema (patch/generated/metapatch_types.h) and referenced from the parameter types.
#pragma once

#include "patch/generated/metapatch_types.h"
#include "patch/metapatch.h"

// The duration in seconds of an envelope segment at stage-time table position c (0..256)
// when one step lasts k seconds.
float metapatch_format_envelope_seconds(float c, float k);
// The LFO rate in Hz of byte v on a control whose table position is v x m.
float metapatch_format_rate_hz(unsigned v, float m);
