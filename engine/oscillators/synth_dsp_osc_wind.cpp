#include "engine/oscillators/synth_dsp_osc_wind.h"

namespace {

// Brass and bass brass: timbre, drive, growl, and the reflection smoothed per block.
dsp_phybuilder_macros_t brass_macros(const synth_dsp_osc_process_param_t& param, float& reflection) {
    const float target = synth_dsp_osc_wind_control(param, 7);
    reflection = (reflection - target) * 0.9332334f + target;
    return {{synth_dsp_osc_wind_control(param, 4), synth_dsp_osc_wind_control(param, 5),
             synth_dsp_osc_wind_control(param, 6), reflection}};
}

}  // namespace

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
    in.note = (unsigned char)(int(pitch));
    in.voice_flag = param.voice_flag;
    handle.process(model, in, macros, param.output);
}

void synth_dsp_osc_brass::process(synth_dsp_osc_process_param_t& param) {
    wind_.run(param, dsp_phybuilder_model_brass, brass_macros(param, reflection_));
}

void synth_dsp_osc_bass_brass::process(synth_dsp_osc_process_param_t& param) {
    wind_.run(param, dsp_phybuilder_model_bassbrassphybuilder, brass_macros(param, reflection_));
}

void synth_dsp_osc_flute::process(synth_dsp_osc_process_param_t& param) {
    wind_.run(param, dsp_phybuilder_model_flutephybuilder, {{synth_dsp_osc_wind_control(param, 4)}});
}

void synth_dsp_osc_pocketsax::process(synth_dsp_osc_process_param_t& param) {
    wind_.run(param, dsp_phybuilder_model_kelmartophybuilder,
              {{synth_dsp_osc_wind_control(param, 5), synth_dsp_osc_wind_control(param, 6),
                synth_dsp_osc_wind_control(param, 4), synth_dsp_osc_wind_control(param, 7)}});
}

void synth_dsp_osc_cylysax::process(synth_dsp_osc_process_param_t& param) {
    wind_.run(param, dsp_phybuilder_model_cylisaxphybuilder,
              {{synth_dsp_osc_wind_control(param, 4), synth_dsp_osc_wind_control(param, 5),
                synth_dsp_osc_wind_control(param, 6), synth_dsp_osc_wind_control(param, 7)}});
}
