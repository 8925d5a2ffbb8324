// LFO, envelope and time modulators: the control-rate LFO and envelope kernels set from the
// slot's record before every step and stepped once per block.
//
// Four LFOs: a free-running sine (Simple LFO), one with shapes, a reset trigger and a fade
// (Advanced LFO), one with periods from a second to a day (Slow LFO) and one whose period
// follows the voice's MIDI clock (LFO (sync)). Three envelopes: attack-decay-sustain-release
// on the controller gate (Envelope), delay-attack-hold-decay-sustain-release on any gate
// (DAHDSR Envelope) and the same eight times slower (Slow Envelope). Time: a ramp from 0 to 1
// started by a trigger.
#pragma once

#include "engine/kernels/dsp_envelope.h"
#include "engine/kernels/dsp_lfo.h"
#include "engine/modulators/synth_dsp_mod.h"

#include <cstdint>

class synth_dsp_mod_lfo_simple final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
    dsp_lfo lfo;
};

class synth_dsp_mod_lfo final : public synth_dsp_mod {
public:
    synth_dsp_mod_lfo();
    void process(synth_dsp_mod_process_param_t& p) override;
    dsp_lfo lfo;
    dsp_envelope fade;  // one stage: the amplitude after a reset
};

class synth_dsp_mod_slow_lfo final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
    dsp_lfo lfo;
};

class synth_dsp_mod_lfo_sync final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
    dsp_lfo lfo;
    uint32_t last_sync_tick = 0;
    uint32_t blocks = 0;                 // counted since the last sync tick
    uint32_t synced_increment = 286331;  // the slowest LFO rate until a period is measured
    bool clock_seen = false;
};

class synth_dsp_mod_env_simple final : public synth_dsp_mod {
public:
    synth_dsp_mod_env_simple();
    void process(synth_dsp_mod_process_param_t& p) override;
    dsp_envelope env;
};

// DAHDSR Envelope (`slow` false) and Slow Envelope (`slow` true).
template <bool slow>
class synth_dsp_mod_env_dahdsr final : public synth_dsp_mod {
public:
    synth_dsp_mod_env_dahdsr();
    void process(synth_dsp_mod_process_param_t& p) override;
    dsp_envelope env;
    bool sustaining = false;  // in the sustain segment with the gate open
};
using synth_dsp_mod_env = synth_dsp_mod_env_dahdsr<false>;
using synth_dsp_mod_slow_env = synth_dsp_mod_env_dahdsr<true>;

class synth_dsp_mod_time final : public synth_dsp_mod {
public:
    synth_dsp_mod_time();
    void process(synth_dsp_mod_process_param_t& p) override;
    dsp_envelope env;
    bool end_reported = false;
};
