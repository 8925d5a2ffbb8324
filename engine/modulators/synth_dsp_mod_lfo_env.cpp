#include "engine/modulators/synth_dsp_mod_lfo_env.h"

#include "engine/kernels/dsp_tables.h"

namespace {

// Shapes 1..4 as numbered; 0 and anything else the sine.
int lfo_shape(unsigned char b) { return b >= 1 && b <= 4 ? int(b) : 0; }

uint32_t rate_index(float unit) {
    float b = unit * 65535.0f;
    if (!(b >= 0.0f)) b = 0.0f;
    if (b > 65535.0f) b = 65535.0f;
    return uint32_t(b);
}

// Clock ticks per cycle of the `time_sync` periods 4/1 .. 1/32T.
constexpr uint32_t SYNC_TICKS[14] = {384, 288, 192, 96, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2};

// The slow envelope's time factor for every stage.
constexpr float EIGHTH[DSP_ENVELOPE_MAX_STAGES] = {0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f};

void set_stage(dsp_envelope& e, unsigned k, float level, float time, float shape) {
    e.desc.stages[k] = {level, time, shape};
}

}  // namespace

void synth_dsp_mod_lfo_simple::process(synth_dsp_mod_process_param_t& p) {
    lfo.rate = param_unit(p, 1);
    p.out = lfo.process(false, nullptr, nullptr);
}

synth_dsp_mod_lfo::synth_dsp_mod_lfo() {
    fade.desc.count = 1;
    set_stage(fade, 0, 0.0f, 0.0f, 0.5f);
    fade.desc.end_level = 1.0f;
    fade.desc.hard_reset = true;
}

void synth_dsp_mod_lfo::process(synth_dsp_mod_process_param_t& p) {
    lfo.rate = param_unit(p, 1);
    lfo.shape = lfo_shape(p.record[3]);
    lfo.variation = param_unit(p, 4);
    lfo.reset_phase = param_unit(p, 6);
    const bool reset = trigger_fired(p, p.record[2], true);  // the LFOs reset on any non-zero flag
    bool cycle = false;
    const float r = lfo.process(reset, &cycle, nullptr);
    // The fade: after each reset the amplitude rises from 0 (fade byte above the middle) or
    // falls from 1 (below it) over the fade time; before the first reset it is the end level.
    const float f = param_bipolar(p, 5);
    if (f >= 0.0f) {
        set_stage(fade, 0, 0.0f, f, 0.5f);
        fade.desc.end_level = 1.0f;
    } else {
        set_stage(fade, 0, 1.0f, -f, 0.5f);
        fade.desc.end_level = 0.0f;
    }
    const float v = fade.process(false, reset, nullptr);
    p.out = v * r;
    if (cycle) fire_trigger(p, p.record[7]);
}

void synth_dsp_mod_slow_lfo::process(synth_dsp_mod_process_param_t& p) {
    const uint32_t inc = dsp_lut_rate_interpolate(dsp_lut_slow_lfo_rate, rate_index(1.0f - param_unit(p, 1)));
    lfo.shape = lfo_shape(p.record[3]);
    lfo.variation = param_unit(p, 4);
    lfo.reset_phase = param_unit(p, 5);
    bool cycle = false;
    p.out = lfo.process(trigger_fired(p, p.record[2], true), &cycle, &inc);
    if (cycle) fire_trigger(p, p.record[6]);
}

void synth_dsp_mod_lfo_sync::process(synth_dsp_mod_process_param_t& p) {
    const unsigned period = p.record[1];
    if (period < 14) {
        const uint32_t now = p.clock_ticks;
        if (!clock_seen || now < last_sync_tick) {
            // The first block, or the clock went back (a sync reset, a restarted transport):
            // counting starts here without measuring a period.
            clock_seen = true;
            last_sync_tick = now;
            blocks = 0;
        } else if (now - last_sync_tick >= SYNC_TICKS[period] && blocks != 0) {
            // One cycle per measured period: 2^32 / blocks, which for a single block does not
            // fit 32 bits and is held to the largest increment.
            const uint64_t inc = (uint64_t(1) << 32) / blocks;
            synced_increment = inc > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(inc);
            last_sync_tick = now;
            blocks = 0;
        }
    }
    lfo.shape = lfo_shape(p.record[3]);
    lfo.variation = param_unit(p, 4);
    lfo.reset_phase = param_unit(p, 5);
    bool cycle = false;
    const unsigned inc = synced_increment;
    p.out = lfo.process(trigger_fired(p, p.record[2], true), &cycle, &inc);
    if (cycle) fire_trigger(p, p.record[6]);
    if (blocks != 0xFFFFFFFFu) ++blocks;
}

synth_dsp_mod_env_simple::synth_dsp_mod_env_simple() {
    env.desc.count = 3;
    set_stage(env, 0, 0.0f, 0.0f, 0.5f);
    set_stage(env, 1, 1.0f, 0.0f, 0.5f);
    set_stage(env, 2, 1.0f, 0.0f, 0.5f);
    env.desc.sustain = 2;
    env.desc.end_level = 0.0f;
}

void synth_dsp_mod_env_simple::process(synth_dsp_mod_process_param_t& p) {
    env.desc.stages[0].time = param_unit(p, 1);
    env.desc.stages[1].time = param_unit(p, 2);
    env.desc.stages[2].level = param_unit(p, 3);
    env.desc.stages[2].time = param_unit(p, 4);
    env.desc.hard_reset = true;  // every note starts from 0
    p.out = env.process(gate_open(p, 1), false, nullptr);
}

template <bool slow>
synth_dsp_mod_env_dahdsr<slow>::synth_dsp_mod_env_dahdsr() {
    env.desc.count = 5;
    set_stage(env, 0, 0.0f, 0.0f, 0.5f);  // delay
    set_stage(env, 1, 0.0f, 0.0f, 0.5f);  // attack
    set_stage(env, 2, 1.0f, 0.0f, 0.5f);  // hold
    set_stage(env, 3, 1.0f, 0.0f, 0.5f);  // decay
    set_stage(env, 4, 1.0f, 0.0f, 0.5f);  // sustain, then release
    env.desc.sustain = 4;
    env.desc.end_level = 0.0f;
}

template <bool slow>
void synth_dsp_mod_env_dahdsr<slow>::process(synth_dsp_mod_process_param_t& p) {
    dsp_envelope_descriptor_t& d = env.desc;
    d.stages[0].time = param_unit(p, 8);
    d.stages[1].time = param_unit(p, 4);
    d.stages[2].time = param_unit(p, 9);
    d.stages[3].time = param_unit(p, 5);
    d.stages[4].time = param_unit(p, 7);
    d.stages[4].level = param_unit(p, 6);
    const float shape = param_unit(p, 3);
    for (unsigned k = 1; k <= 4; ++k) d.stages[k].shape = shape;
    d.hard_reset = p.record[10] == 1;
    const bool gate = gate_open(p, p.record[1]);
    p.out = env.process(gate, trigger_fired(p, p.record[2]), slow ? EIGHTH : nullptr);
    // The sustain trigger: once each time the envelope reaches its sustain level with the
    // gate open. A gate that closes early sends the envelope to its release segment (the
    // sustain stage's index, but no sustain), which does not fire.
    const bool held = env.stage == 4 && gate && !env.done;
    if (held && !sustaining) fire_trigger(p, p.record[11]);
    sustaining = held;
}

template class synth_dsp_mod_env_dahdsr<false>;
template class synth_dsp_mod_env_dahdsr<true>;

synth_dsp_mod_time::synth_dsp_mod_time() {
    env.desc.count = 1;
    set_stage(env, 0, 0.0f, 0.0f, 0.5f);
    env.desc.end_level = 1.0f;
    env.desc.hard_reset = true;
    // The ramp's gate is always open: only the trigger starts it, so the first block finds
    // the gate already open and the ramp idle at its end (1.0).
    env.prev_gate = true;
}

void synth_dsp_mod_time::process(synth_dsp_mod_process_param_t& p) {
    const bool start = trigger_fired(p, p.record[1]);
    if (start) end_reported = false;
    env.desc.stages[0].time = param_unit(p, 2);
    p.out = env.process(true, start, nullptr);
    if (env.done && !end_reported) {
        end_reported = true;
        fire_trigger(p, p.record[3]);
    }
}
