// Trigger, gate, counter and memory modulators: they combine, convert and delay the voice's
// trigger and gate flags, count triggers, and hold, delay or compare a value.
//
// Trigger outputs 1..6 are trigger flags 20..25, gate outputs 1..4 gate flags 7..10. Several
// types show a pulse as their value: 1.0 in a block in which they fire, then a decay by
// 0.9727385 a block. The three delays keep their history in the slot's data block, which they
// clear in setup: a voice hands over the block as the last module left it.
#pragma once

#include "engine/modulators/synth_dsp_mod.h"

#include <cstdint>

// Gate outputs 1..4 combined with up to three gates by logical operations.
class synth_dsp_mod_gate_combinator final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
};

// Trigger outputs 1..6 combined with up to three triggers.
class synth_dsp_mod_trigger_combinator final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    float pulse = 0.0f;
};

// Rising and falling edges of a gate as triggers.
class synth_dsp_mod_gate2trig final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    float pulse = 0.0f;
    uint8_t last_gate = 0;
};

// Length of the delays' histories, in blocks (1 s).
inline constexpr unsigned SYNTH_DSP_MOD_DELAY_BLOCKS = 1000;

// A gate or trigger channel delayed by 1 to 1000 blocks: the channel is read, stored and
// rewritten with what it held the delay time earlier.
class synth_dsp_mod_gate_delay final : public synth_dsp_mod {
public:
    void setup(unsigned char* data) override;
    void process(synth_dsp_mod_process_param_t& param) override;
    uint8_t* history = nullptr;
    uint64_t position = 0;
};

class synth_dsp_mod_trigger_delay final : public synth_dsp_mod {
public:
    void setup(unsigned char* data) override;
    void process(synth_dsp_mod_process_param_t& param) override;
    float pulse = 0.0f;
    uint8_t* history = nullptr;
    uint64_t position = 0;
};

// Jumps to its input on a trigger and falls toward 0 with the fall time.
class synth_dsp_mod_impulse final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    float output = 0.0f;
    float coefficient = 0.0f;
};

// Counts triggers up to a number of steps, with an end trigger.
class synth_dsp_mod_count final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    uint8_t counter = 0;
};

// A value delayed by up to 1000 blocks, with a fractional delay time.
class synth_dsp_mod_delay final : public synth_dsp_mod {
public:
    void setup(unsigned char* data) override;
    void process(synth_dsp_mod_process_param_t& param) override;
    float* history = nullptr;
    uint64_t position = 0;
};

// Sample and hold: the input's bits as they were at the last trigger.
class synth_dsp_mod_latch final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    uint32_t held = 0;
};

// The lowest (highest) input since the last trigger.
class synth_dsp_mod_min final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    float held = 0.0f;
};

class synth_dsp_mod_max final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    float held = 0.0f;
};

// A comparator with hysteresis between two thresholds, with triggers on its edges and a
// gate output.
class synth_dsp_mod_compare final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    bool above = false;
};

// Logical operation `op` (0..8: replace, OR, AND, XOR, IMPLY, NOR, NAND, XNOR, NIMPLY; any
// other value replaces) of a running value a with an input b, both 0 or 1.
inline unsigned synth_dsp_mod_logical_op(unsigned op, unsigned a, unsigned b) {
    switch (op) {
        case 1: return a | b;
        case 2: return a & b;
        case 3: return a ^ b;
        case 4: return (a ^ 1u) | b;
        case 5: return (a | b) ^ 1u;
        case 6: return (a & b) ^ 1u;
        case 7: return (a ^ b) ^ 1u;
        case 8: return a & (b ^ 1u);
        default: return b;
    }
}
