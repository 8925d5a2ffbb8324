// Sequencer, chaotic map and cellular automaton modulators: each advances a discrete state on
// a step trigger and holds its value between steps. A step or reset trigger counts when its
// flag is not 0, except where a class says it needs the flag to be 1.
#pragma once

#include "engine/modulators/synth_dsp_mod.h"

#include <cstdint>

// Up to 16 step values played in turn.
class synth_dsp_mod_sequencer final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    uint64_t position = 0;
    float value = 0.0f;
    bool started = false;
};

// K beats spread as evenly as they go over N steps, rotated; the reset needs a flag of 1.
class synth_dsp_mod_euclidean_sequencer final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    int32_t position = 0;
    bool last_beat = false;
};

// The bits of an eight-digit hexadecimal number played from the lowest up, over the
// number's bit length.
class synth_dsp_mod_hexadecimal_sequencer final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    int32_t position = 0;
};

// x -> r x (1 - x); the reset needs a flag of 1.
class synth_dsp_mod_logistic_map final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    float x = 0.5f;
};

// x -> mu min(x, 1 - x); the reset needs a flag of 1.
class synth_dsp_mod_tent_map final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    float x = 0.5f;
};

// x -> x + Omega + K sin(2 pi x), modulo 1; the reset needs a flag of 1.
class synth_dsp_mod_circle_map final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    float x = 0.5f;
};

// A choice of five two-term maps, crossfaded by the equation parameter and folded into 0..1.
class synth_dsp_mod_chaotic_map final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    // Below 0 until the first block sets both from the initial value.
    float x = -1.0f;
    float previous = -1.0f;
};

// A ring of 32 cells under an elementary rule; the output reads the ring as a binary fraction.
class synth_dsp_mod_cellular_automaton final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    uint8_t cells[32] = {};
    bool initialised = false;
};

// Elementary rule numbers by the rule parameter.
extern const uint8_t synth_dsp_mod_automaton_rules[94];
