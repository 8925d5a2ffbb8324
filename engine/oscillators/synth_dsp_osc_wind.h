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

class synth_dsp_osc_brass final : public synth_dsp_osc {
public:
    void setup(unsigned char* data) override { wind_.setup(data); }
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    synth_dsp_osc_wind_state wind_;
    float reflection_ = 0.0f;
};

class synth_dsp_osc_bass_brass final : public synth_dsp_osc {
public:
    void setup(unsigned char* data) override { wind_.setup(data); }
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    synth_dsp_osc_wind_state wind_;
    float reflection_ = 0.0f;
};

class synth_dsp_osc_flute final : public synth_dsp_osc {
public:
    void setup(unsigned char* data) override { wind_.setup(data); }
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    synth_dsp_osc_wind_state wind_;
};

class synth_dsp_osc_pocketsax final : public synth_dsp_osc {
public:
    void setup(unsigned char* data) override { wind_.setup(data); }
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    synth_dsp_osc_wind_state wind_;
};

class synth_dsp_osc_cylysax final : public synth_dsp_osc {
public:
    void setup(unsigned char* data) override { wind_.setup(data); }
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    synth_dsp_osc_wind_state wind_;
};
