// The physical models of the Vemor family: a plucked string (three strings in rotation, so
// that up to three notes ring at once), a bowed string (two delay lines around a friction
// junction), a single-reed instrument (one bore line and a reed curve) and a flute (bore and
// jet lines around a jet nonlinearity). All four use the slot level themselves: the plucked
// string as the strength of a pluck, the others as bow speed or breath, every block.
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"

#include <cstddef>
#include <cstdint>

struct dsp_braids_pluk {
    struct string_state {
        int32_t size = 0;
        int32_t read = 0;
        int32_t shift = 0;
        int32_t mask = 0;
        int32_t excitation = 0;
        uint32_t phase = 0;
        uint32_t increment = 0;
        uint32_t max_increment = 0;
    };
    int16_t (*buffers)[1025] = nullptr;
    string_state strings[3];
    float strength = 0.0f;
    uint8_t current = 0;
    float damping = 0.0f;
    float position = 0.0f;

    // strength is the level when a pluck fired in this block, else 0; damping is 1 minus the
    // smoothed damping parameter.
    void process(float* out, size_t count, float note, float strength, float damping, float position);
};

class synth_dsp_osc_vemor_pluk final : public synth_dsp_osc {
public:
    synth_dsp_osc_vemor_pluk() { kernel_.buffers = buffers_; }
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

    const dsp_braids_pluk& kernel() const { return kernel_; }

private:
    int16_t buffers_[4][1025] = {};
    dsp_braids_pluk kernel_;
};

struct dsp_braids_bowd {
    int8_t* bridge = nullptr;  // 1024 samples
    int8_t* nut = nullptr;     // 4096 samples
    uint16_t write = 0;
    int32_t bridge_filter = 0;
    int32_t out1 = 0;
    int32_t out2 = 0;
    float friction = 0.0f;
    float position = 0.0f;

    void process(float* out, size_t count, float note, bool clear, float friction, float position, float level);
};

class synth_dsp_osc_vemor_bowd final : public synth_dsp_osc {
public:
    synth_dsp_osc_vemor_bowd() {
        kernel_.bridge = bridge_;
        kernel_.nut = nut_;
    }
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    int8_t bridge_[1024] = {};
    int8_t nut_[4096] = {};
    dsp_braids_bowd kernel_;
};

struct dsp_braids_blow {
    int16_t* bore = nullptr;  // 2048 samples
    uint16_t write = 0;
    int16_t filter = 0;
    int32_t previous = 0;
    float pressure = 0.0f;
    float geometry = 0.0f;

    void process(float* out, size_t count, float note, bool clear, float pressure, float geometry, float level);
};

class synth_dsp_osc_vemor_blow final : public synth_dsp_osc {
public:
    synth_dsp_osc_vemor_blow() { kernel_.bore = bore_; }
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    int16_t bore_[2048] = {};
    dsp_braids_blow kernel_;
};

struct dsp_braids_flut {
    int8_t* bore = nullptr;  // 4096 samples
    int8_t* jet = nullptr;   // 1024 samples
    int32_t bore_filter = 0;
    int32_t dc_blocker = 0;
    int32_t previous_filter = 0;
    uint16_t write = 0;
    float pressure = 0.0f;
    float geometry = 0.0f;

    void process(float* out, size_t count, float note, bool clear, float pressure, float geometry, float level);
};

class synth_dsp_osc_vemor_flut final : public synth_dsp_osc {
public:
    synth_dsp_osc_vemor_flut() {
        kernel_.bore = bore_;
        kernel_.jet = jet_;
    }
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    int8_t bore_[4096] = {};
    int8_t jet_[1024] = {};
    dsp_braids_flut kernel_;
};
