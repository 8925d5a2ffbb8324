// Test seam of the voice: not part of the product's interface.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/modulators/synth_dsp_mod.h"
#include "engine/oscillators/synth_dsp_osc.h"

using synth_dsp_osc_factory_fn = synth_dsp_osc* (*)(metapatch_type_osc_type_t, unsigned char*, unsigned char*);
using synth_dsp_fx_factory_fn = synth_dsp_fx* (*)(metapatch_type_fx_type_t, unsigned char*, unsigned char*);
using synth_dsp_mod_factory_fn = synth_dsp_mod* (*)(metapatch_type_mod_type_t, unsigned char*, unsigned char*);

// Makes the voices build their modules with these factories instead of the product's
// (null restores the product's factory), so that tests can place small probe modules in
// the slots. Set between blocks only.
void synth_dsp_test_set_factories(synth_dsp_osc_factory_fn osc, synth_dsp_fx_factory_fn fx,
                                  synth_dsp_mod_factory_fn mod);

// Turns the short way of a voice whose buses are silent (see synth_dsp::process) off and on
// again, so that tests can compare it with the full computation. On by default; set between
// blocks only.
void synth_dsp_test_set_quiet_path(bool enabled);
