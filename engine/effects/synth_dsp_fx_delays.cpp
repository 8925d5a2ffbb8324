#include "engine/effects/synth_dsp_fx_delays.h"

namespace {

constexpr uint32_t kMaxDelayBlocks = 1000;  // one second
// The ping-pong sends follow their targets at the slower controls' speed.
constexpr dsp_fx_slot_detail::powers_t kSendPowers = dsp_fx_slot_detail::make_powers(0.99712497f);

float blocks_to_seconds(uint32_t blocks) {
    return float(blocks < kMaxDelayBlocks ? blocks : kMaxDelayBlocks) * 0.001f;
}

}  // namespace

bool synth_dsp_fx_tempo_meter::measure(uint32_t clock_ticks, unsigned division, uint32_t& blocks) {
    if (division >= SYNTH_DSP_FX_SYNC_DIVISIONS || counter == 0) return false;
    const int32_t tick = int32_t(clock_ticks);
    // The difference as a signed 32-bit number; a clock that went back reads as a huge
    // unsigned distance, so it ends the division at once.
    const int32_t moved = int32_t(uint32_t(tick) - uint32_t(last_tick));
    const uint64_t distance = uint64_t(int64_t(moved));
    if (distance < uint64_t(synth_dsp_fx_sync_ticks[division])) return false;
    const bool valid = referenced && moved >= 0;
    last_tick = tick;
    blocks = counter;
    counter = 0;
    referenced = true;
    return valid;
}

void synth_dsp_fx_delay::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    const float time = param_unit(p, 4), feedback = param_unit(p, 5), damping = param_unit(p, 6);
    slot.process(bus, p.scratch[0], bus, SYNTH_DSP_BLOCK_SIZE, param_unit(p, 2), param_unit(p, 3),
                 [&](float* wet) { delay.process(wet, wet, SYNTH_DSP_BLOCK_SIZE, time, feedback, damping); });
}

void synth_dsp_fx_delay_sync::process(synth_dsp_fx_process_param_t& p) {
    uint32_t blocks = 0;
    if (meter.measure(p.clock_ticks, p.record[4], blocks)) {
        // Divisions that are not a whole number of ms measure one block more or less from
        // one time to the next: the echo jumps (the line's time restarts at its target) only
        // for a change of more than that, so a steady tempo never clicks.
        const uint32_t now = blocks < kMaxDelayBlocks ? blocks : kMaxDelayBlocks;
        const uint32_t before = delay_blocks < kMaxDelayBlocks ? delay_blocks : kMaxDelayBlocks;
        if ((now > before ? now - before : before - now) > 1) {
            delay_blocks = blocks;
            delay_time = blocks_to_seconds(blocks);
            delay.first_call = true;
        }
    }
    float* bus = this_bus(p);
    const float feedback = param_unit(p, 5), damping = param_unit(p, 6);
    slot.process(bus, p.scratch[0], bus, SYNTH_DSP_BLOCK_SIZE, param_unit(p, 2), param_unit(p, 3),
                 [&](float* wet) { delay.process(wet, wet, SYNTH_DSP_BLOCK_SIZE, delay_time, feedback, damping); });
    meter.count();
}

void synth_dsp_fx_pingpong_core::process(synth_dsp_fx_process_param_t& p, float time_seconds) {
    const float h = synth_dsp_bipolar(synth_dsp_param_value(p.record[3], p.modulation));
    const float main_factor = 1.0f - (h < 0.0f ? 0.0f : h > 1.0f ? 1.0f : h);
    const float aux_factor = h + 1.0f < 0.0f ? 0.0f : h + 1.0f > 1.0f ? 1.0f : h + 1.0f;
    const float s = synth_dsp_unit(synth_dsp_param_value(p.record[1], p.modulation));
    const float main_target = s * main_factor, aux_target = s * aux_factor;
    float* in1 = p.scratch[2];
    float* in2 = p.scratch[3];
    // The four followers in closed form over the block: the distance to the target shrinks
    // by c^(n+1) at sample n.
    const auto& send_powers = kSendPowers.p;
    const auto& mix_powers = dsp_fx_slot_detail::powers.p;
    const float da = main_send - main_target, db = aux_send - aux_target;
    for (size_t n = 0; n < SYNTH_DSP_BLOCK_SIZE; ++n) {
        in1[n] = p.main_bus[n] * (main_target + da * send_powers[n]);
        in2[n] = p.aux_bus[n] * (aux_target + db * send_powers[n]);
    }
    main_send = main_target + da * send_powers[SYNTH_DSP_BLOCK_SIZE - 1];
    aux_send = aux_target + db * send_powers[SYNTH_DSP_BLOCK_SIZE - 1];
    const float feedback = synth_dsp_unit(synth_dsp_param_value(p.record[5], p.modulation));
    const float damping = synth_dsp_unit(synth_dsp_param_value(p.record[6], p.modulation));
    delay.process(in1, in2, in1, in2, SYNTH_DSP_BLOCK_SIZE, time_seconds, feedback, damping);
    const float mix = synth_dsp_unit(synth_dsp_param_value(p.record[2], p.modulation));
    static_assert(dsp_fx_slot_detail::coefficient == SYNTH_DSP_FX_MIX_COEFFICIENT);
    const float d1 = main_mix - mix, d2 = aux_mix - mix;
    for (size_t n = 0; n < SYNTH_DSP_BLOCK_SIZE; ++n) {
        p.main_bus[n] += (in1[n] - p.main_bus[n]) * (mix + d1 * mix_powers[n]);
        p.aux_bus[n] += (in2[n] - p.aux_bus[n]) * (mix + d2 * mix_powers[n]);
    }
    main_mix = mix + d1 * mix_powers[SYNTH_DSP_BLOCK_SIZE - 1];
    aux_mix = mix + d2 * mix_powers[SYNTH_DSP_BLOCK_SIZE - 1];
}

void synth_dsp_fx_pingpong_delay::process(synth_dsp_fx_process_param_t& p) { core.process(p, param_unit(p, 4)); }

void synth_dsp_fx_pingpong_delay_sync::process(synth_dsp_fx_process_param_t& p) {
    uint32_t blocks = 0;
    // The time follower glides to every new measurement, so small changes pass unheard.
    if (meter.measure(p.clock_ticks, p.record[4], blocks)) delay_time = blocks_to_seconds(blocks);
    core.process(p, delay_time);
    meter.count();
}
