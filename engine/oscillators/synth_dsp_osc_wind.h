// The wind and brass oscillators: thin front ends of the waveguide model interpreter. Each
// turns its slot record into the interpreter's input and macro controls and names one
// constant model record; the slot's level is the breath, so they use the level themselves.
#pragma once

#include "engine/oscillators/dsp_phybuilder.h"
#include "engine/oscillators/synth_dsp_osc.h"

static_assert(DSP_PHYBUILDER_BUFFER_BYTES <= SYNTH_DSP_OSC_DATA_SIZE, "the delay lines do not fit the data block");

// What every wind oscillator holds: the interpreter's handle and the core it points at
// (inside the object, which never moves; the delay lines are in the data block).
struct synth_dsp_osc_wind_state {
    void setup(unsigned char* data) { handle.reset(core, data); }
    // One block of `model` with the record's level, pitch, bend and voice flag.
    void run(synth_dsp_osc_process_param_t& param, const dsp_phybuilder_model_t& model,
             const dsp_phybuilder_macros_t& macros);

    dsp_phybuilder handle;
    alignas(dsp_phybuilder_core) unsigned char core[sizeof(dsp_phybuilder_core)];
};

// N(P(i)) of parameter i of the record.
float synth_dsp_osc_wind_control(const synth_dsp_osc_process_param_t& param, unsigned index);

// The macro controls of each type from its record; `state` is the type's own smoothed
// control (the reflection of brass and bass brass), 0 after construction.
dsp_phybuilder_macros_t synth_dsp_osc_brass_macros(const synth_dsp_osc_process_param_t& param, float& state);
dsp_phybuilder_macros_t synth_dsp_osc_flute_macros(const synth_dsp_osc_process_param_t& param, float& state);
dsp_phybuilder_macros_t synth_dsp_osc_pocketsax_macros(const synth_dsp_osc_process_param_t& param, float& state);
dsp_phybuilder_macros_t synth_dsp_osc_cylysax_macros(const synth_dsp_osc_process_param_t& param, float& state);

// One wind type: a model record run with the macros its record gives.
template <const dsp_phybuilder_model_t& Model,
          dsp_phybuilder_macros_t (*Macros)(const synth_dsp_osc_process_param_t&, float&)>
class synth_dsp_osc_waveguide final : public synth_dsp_osc {
public:
    void setup(unsigned char* data) override { wind_.setup(data); }
    void process(synth_dsp_osc_process_param_t& param) override { wind_.run(param, Model, Macros(param, control_)); }
    bool uses_level_internally() const override { return true; }

private:
    synth_dsp_osc_wind_state wind_;
    float control_ = 0.0f;
};

using synth_dsp_osc_brass = synth_dsp_osc_waveguide<dsp_phybuilder_model_brass, synth_dsp_osc_brass_macros>;
using synth_dsp_osc_bass_brass =
    synth_dsp_osc_waveguide<dsp_phybuilder_model_bassbrassphybuilder, synth_dsp_osc_brass_macros>;
using synth_dsp_osc_flute = synth_dsp_osc_waveguide<dsp_phybuilder_model_flutephybuilder, synth_dsp_osc_flute_macros>;
using synth_dsp_osc_pocketsax =
    synth_dsp_osc_waveguide<dsp_phybuilder_model_kelmartophybuilder, synth_dsp_osc_pocketsax_macros>;
using synth_dsp_osc_cylysax =
    synth_dsp_osc_waveguide<dsp_phybuilder_model_cylisaxphybuilder, synth_dsp_osc_cylysax_macros>;
