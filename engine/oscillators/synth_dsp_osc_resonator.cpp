/*
 * Plays the modal and string resonator kernels from triggers instead of an audio input. Each
 * block, strike_and_controls turns a trigger into a strike strength and a higher trigger count and
 * moves four smoothed controls, and the kernel then runs on silence with these values. The
 * controls and the count live in the oscillator object and carry over between blocks.
 */
#include "engine/oscillators/synth_dsp_osc_resonator.h"

namespace {

// The strike's strength: the slot level, 0..1 (a level that is not a number strikes silently).
inline float strike_level(float level) {
    if (!(level > 0.0f)) return 0.0f;
    return level < 1.0f ? level : 1.0f;
}

inline float control(const synth_dsp_osc_process_param_t& param, unsigned index) {
    return synth_dsp_osc_normalised(synth_dsp_osc_param(param, param.record, index));
}

// c is the share of the distance kept per block: 0.9727385 covers half of a step in about 25
// blocks, 0.9332334 in about 10.
inline void follow(float& state, float target, float c) { state = (state - target) * c + target; }

// The block's common part: the strike of a trigger and the four smoothed controls.
template <class T>
float strike_and_controls(const synth_dsp_osc_process_param_t& param, unsigned trigger_index, float position_c,
                          uint64_t& trigger_count, T& s) {
    float strike = 0.0f;
    if (synth_dsp_osc_trigger(param, trigger_index)) {
        // The count advances even when the level makes the strike 0, so it follows triggers, not
        // audible strikes.
        ++trigger_count;
        strike = strike_level(param.level);
    }
    synth_dsp_osc_smooth(s.structure, control(param, 4));
    synth_dsp_osc_smooth(s.brightness, control(param, 5));
    synth_dsp_osc_smooth(s.damping, control(param, 6));
    follow(s.position, control(param, 7), position_c);
    return strike;
}

// Holds references, so smoothing through it updates the oscillator's own members; the initialisers
// must follow this field order.
struct controls_ref {
    float& structure;
    float& brightness;
    float& damping;
    float& position;
};

}  // namespace

void synth_dsp_osc_modal_resonator::process(synth_dsp_osc_process_param_t& param) {
    const float frequency = synth_dsp_osc_frequency(synth_dsp_osc_note(param));
    controls_ref c{structure_, brightness_, damping_, position_};
    const float strike = strike_and_controls(param, 10, 0.9727385f, trigger_count_, c);
    resonator_->set_voice_count(param.record[8]);
    const unsigned q = param.record[9];
    // Settings 0..4 map in reverse to 4..0, and larger values fall back to 3.
    const auto resolution = dsp_resonator_modal_resolution_t(q < 5 ? 4 - q : 3);
    resonator_->process(param.silence, param.silence, param.scratch1, param.scratch2, param.output,
                       SYNTH_DSP_OSC_BLOCK_SIZE, frequency, structure_, brightness_, damping_, position_, strike,
                       resolution, trigger_count_);
}

void synth_dsp_osc_string_resonator::process(synth_dsp_osc_process_param_t& param) {
    const float frequency = synth_dsp_osc_frequency(synth_dsp_osc_note(param));
    controls_ref c{structure_, brightness_, damping_, position_};
    const float strike = strike_and_controls(param, 9, 0.9332334f, trigger_count_, c);
    resonator_->set_voice_count(param.record[8]);
    // This kernel receives the damping inverted, unlike the modal one; the smoothing still runs on
    // the uninverted value.
    resonator_->process(param.silence, param.silence, param.scratch1, param.scratch2, param.output,
                       SYNTH_DSP_OSC_BLOCK_SIZE, frequency, structure_, brightness_, 1.0f - damping_, position_, strike,
                       trigger_count_);
}
