/*
 * Feeds the waveguide interpreter one block at a time from a slot record. The macro function of
 * the oscillator's type runs first and reads its share of parameters 4 to 7; run() then adds
 * level, pitch, bend and voice flag and renders into the record's output.
 */
#include "engine/oscillators/synth_dsp_osc_wind.h"

float synth_dsp_osc_wind_control(const synth_dsp_osc_process_param_t& param, unsigned index) {
    return synth_dsp_osc_normalised(synth_dsp_osc_param(param, param.record, index));
}

void synth_dsp_osc_wind_state::run(synth_dsp_osc_process_param_t& param, const dsp_phybuilder_model_t& model,
                                   const dsp_phybuilder_macros_t& macros) {
    const float pitch = synth_dsp_osc_note(param);
    dsp_phybuilder_in_t in;
    in.level = param.level;
    in.pitch = pitch;
    in.bend = param.bend;
    // The whole part of the pitch: 60.7 gives note 60, and the fraction goes on in in.pitch alone.
    in.note = (unsigned char)(int(pitch));
    in.voice_flag = param.voice_flag;
    handle.process(model, in, macros, param.output);
}

dsp_phybuilder_macros_t synth_dsp_osc_brass_macros(const synth_dsp_osc_process_param_t& param, float& reflection) {
    // The reflection glides per block, so a jump of the control does not click in the bore.
    const float target = synth_dsp_osc_wind_control(param, 7);
    // Each call closes about 6.7% of the gap: from 0 towards 1 it gives 0.067, then 0.129. A
    // second call in a block would speed up the glide.
    reflection = (reflection - target) * 0.9332334f + target;
    return {{synth_dsp_osc_wind_control(param, 4), synth_dsp_osc_wind_control(param, 5),
             synth_dsp_osc_wind_control(param, 6), reflection}};
}

dsp_phybuilder_macros_t synth_dsp_osc_flute_macros(const synth_dsp_osc_process_param_t& param, float&) {
    return {{synth_dsp_osc_wind_control(param, 4)}};
}

dsp_phybuilder_macros_t synth_dsp_osc_pocketsax_macros(const synth_dsp_osc_process_param_t& param, float&) {
    // Parameter 4 goes third here, so this order cannot be swapped with the cylysax one.
    return {{synth_dsp_osc_wind_control(param, 5), synth_dsp_osc_wind_control(param, 6),
             synth_dsp_osc_wind_control(param, 4), synth_dsp_osc_wind_control(param, 7)}};
}

dsp_phybuilder_macros_t synth_dsp_osc_cylysax_macros(const synth_dsp_osc_process_param_t& param, float&) {
    return {{synth_dsp_osc_wind_control(param, 4), synth_dsp_osc_wind_control(param, 5),
             synth_dsp_osc_wind_control(param, 6), synth_dsp_osc_wind_control(param, 7)}};
}
