#include "engine/modulators/synth_dsp_mod_logic.h"

#include "engine/synth_dsp_tables.h"

#include <bit>
#include <cstring>

namespace {

constexpr float PULSE_DECAY = 0.9727385f;

// Shown value of a type that fires: 1.0 in a block in which it fires, then a decay.
void pulse_display(float& pulse, bool fired) { pulse = fired ? 1.0f : pulse * PULSE_DECAY; }

// Read position of the delays, `time` the decoded delay byte: 7.8125 blocks a step, at least
// one block, and the whole history (1000 blocks) at the top of the range. The position can
// land on 1000.0 in single precision just below a whole block; the readers wrap it.
float delay_read_position(float time, uint64_t position) {
    float d = 7.8125f * time;
    if (d < 1.0f) d = 1.0f;
    if (time >= 127.0f || d >= 1000.0f) d = 1000.0f;
    float r = float(position) - d;
    if (r < 0.0f) r += 1000.0f;
    return r;
}

// Slot of the history nearest to read position r (0..1000), wrapped into 0..999.
unsigned nearest_slot(float r) {
    const unsigned i = unsigned(r);
    const unsigned slot = r - float(i) >= 0.5f ? i + 1 : i;
    return slot % SYNTH_DSP_MOD_DELAY_BLOCKS;
}

uint64_t next_position(uint64_t position) { return position + 1 >= SYNTH_DSP_MOD_DELAY_BLOCKS ? 0 : position + 1; }

// Clears a flag history at the start of the data block.
uint8_t* flag_history(unsigned char* data) {
    if (data != nullptr) std::memset(data, 0, SYNTH_DSP_MOD_DELAY_BLOCKS);
    return data;
}

// One block of a flag delay: stores the channel's flag and rewrites the channel with the flag
// it held `time` earlier, which it returns.
uint8_t delay_flag(uint8_t* history, uint64_t& position, float time, uint8_t& channel) {
    const uint8_t delayed = history[nearest_slot(delay_read_position(time, position))];
    history[position] = channel;
    position = next_position(position);
    channel = delayed;
    return delayed;
}

}  // namespace

void synth_dsp_mod_gate_combinator::process(synth_dsp_mod_process_param_t& p) {
    uint8_t* channel = gate_output_flag(p, p.record[1]);
    if (channel == nullptr) {
        p.out = 0.0f;
        return;
    }
    unsigned a = *channel != 0 ? 1u : 0u;
    for (unsigned k = 0; k < 3; ++k) {
        const unsigned input = p.record[3 + 2 * k];
        if (input < 1 || input > 10) continue;
        a = synth_dsp_mod_logical_op(p.record[2 + 2 * k], a, p.gate_flags[input] != 0 ? 1u : 0u);
    }
    *channel = uint8_t(a);
    p.out = a != 0 ? 1.0f : 0.0f;
}

void synth_dsp_mod_trigger_combinator::process(synth_dsp_mod_process_param_t& p) {
    uint8_t* channel = trigger_output_flag(p, p.record[1]);
    if (channel == nullptr) {
        pulse_display(pulse, false);
        p.out = pulse;
        return;
    }
    unsigned a = *channel != 0 ? 1u : 0u;
    for (unsigned k = 0; k < 3; ++k) {
        const unsigned input = p.record[3 + 2 * k];
        if (input < 1 || input > 25) continue;
        // Trigger operations are the first five logical operations; the others replace.
        unsigned op = p.record[2 + 2 * k];
        if (op > 4) op = 0;
        a = synth_dsp_mod_logical_op(op, a, p.trigger_flags[input] != 0 ? 1u : 0u);
    }
    *channel = uint8_t(a);
    pulse_display(pulse, a != 0);
    p.out = pulse;
}

void synth_dsp_mod_gate2trig::process(synth_dsp_mod_process_param_t& p) {
    const uint8_t g = gate_open(p, p.record[1], true) ? 1 : 0;
    const bool rising = g == 1 && last_gate == 0;
    const bool falling = g == 0 && last_gate == 1;
    if (rising) fire_trigger(p, p.record[2]);
    if (falling) fire_trigger(p, p.record[3]);
    pulse_display(pulse, rising || falling);
    last_gate = g;
    p.out = pulse;
}

void synth_dsp_mod_gate_delay::setup(unsigned char* data) {
    history = flag_history(data);
    position = 0;
}

void synth_dsp_mod_gate_delay::process(synth_dsp_mod_process_param_t& p) {
    uint8_t* channel = gate_output_flag(p, p.record[1]);
    if (channel == nullptr || history == nullptr) {
        p.out = 0.0f;
        return;
    }
    const uint8_t delayed = delay_flag(history, position, param(p, 2), *channel);
    p.out = (delayed & 1u) != 0 ? 1.0f : 0.0f;
}

void synth_dsp_mod_trigger_delay::setup(unsigned char* data) {
    history = flag_history(data);
    position = 0;
}

void synth_dsp_mod_trigger_delay::process(synth_dsp_mod_process_param_t& p) {
    uint8_t* channel = trigger_output_flag(p, p.record[1]);
    bool fired = false;
    if (channel != nullptr && history != nullptr)
        fired = (delay_flag(history, position, param(p, 2), *channel) & 1u) != 0;
    pulse_display(pulse, fired);
    p.out = pulse;
}

void synth_dsp_mod_impulse::process(synth_dsp_mod_process_param_t& p) {
    const float b = trigger_fired(p, p.record[2], true) ? value_source(p, p.record[1]) : 0.0f;
    // A trigger jumps up to the input at once; between triggers the output falls with the
    // fall time (127 x P/128 indexes the one-pole table).
    const float c = b >= output ? 0.0f : synth_dsp_lut_amount(synth_dsp_lut_exp_glide, param_unit(p, 3));
    coefficient = c;
    // Weighted form: with c = 0 it is exactly b even when output and b lie far apart.
    output = output * c + b * (1.0f - c);
    p.out = output;
}

void synth_dsp_mod_count::process(synth_dsp_mod_process_param_t& p) {
    unsigned n = unsigned(param(p, 2));
    if (n < 3) n = 2;
    bool end = false;
    if (trigger_fired(p, p.record[1])) {
        counter = uint8_t(counter + 1);
        end = counter == n;
    }
    if (trigger_fired(p, p.record[4])) counter = 0;
    if (p.record[3] != 0 && counter >= n) counter = 0;
    p.out = float(counter) / float(n - 1);
    if (end) fire_trigger(p, p.record[5]);
}

void synth_dsp_mod_delay::setup(unsigned char* data) {
    history = reinterpret_cast<float*>(data);
    position = 0;
    if (history != nullptr) std::memset(data, 0, SYNTH_DSP_MOD_DELAY_BLOCKS * sizeof(float));
}

void synth_dsp_mod_delay::process(synth_dsp_mod_process_param_t& p) {
    const float x = value_source(p, p.record[1]);
    if (history == nullptr) {
        p.out = x;
        return;
    }
    const float r = delay_read_position(param(p, 2), position);
    const unsigned i = unsigned(r);
    const float h0 = history[i % SYNTH_DSP_MOD_DELAY_BLOCKS];
    const float h1 = history[(i + 1) % SYNTH_DSP_MOD_DELAY_BLOCKS];
    const float f = r - float(i);
    history[position] = x;
    position = next_position(position);
    // Weighted form, so that two large values of opposite sign cannot overflow.
    p.out = h0 * (1.0f - f) + h1 * f;
}

void synth_dsp_mod_latch::process(synth_dsp_mod_process_param_t& p) {
    if (trigger_fired(p, p.record[2])) held = std::bit_cast<uint32_t>(value_source(p, p.record[1]));
    p.out = std::bit_cast<float>(held);
}

void synth_dsp_mod_min::process(synth_dsp_mod_process_param_t& p) {
    const float x = value_source(p, p.record[1]);
    if (trigger_fired(p, p.record[2])) held = x;
    if (x < held) held = x;
    p.out = held;
}

void synth_dsp_mod_max::process(synth_dsp_mod_process_param_t& p) {
    const float x = value_source(p, p.record[1]);
    if (trigger_fired(p, p.record[2])) held = x;
    if (x > held) held = x;
    p.out = held;
}

void synth_dsp_mod_compare::process(synth_dsp_mod_process_param_t& p) {
    const float x = value_source(p, p.record[1]);
    const float h = param_unit(p, 2), l = param_unit(p, 3);
    // Hysteresis: rise past the higher threshold, fall below the lower one, whichever
    // parameter holds which.
    const bool state = above ? x > (h < l ? h : l) : x > (h > l ? h : l);
    if (state != above) fire_trigger(p, p.record[state ? 6 : 7]);
    above = state;
    p.out = state ? 1.0f : 0.0f;
    if (uint8_t* channel = gate_output_flag(p, p.record[4]))
        *channel = uint8_t(synth_dsp_mod_logical_op(p.record[5], *channel != 0 ? 1u : 0u, state ? 1u : 0u));
}
