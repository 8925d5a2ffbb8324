/*
 * Renders three sawtooths per sample in a fixed order: the modulator's output sets the carrier's
 * increment, then the plain sawtooth is stepped and mixed in. Phases, pending values and smoothed
 * controls persist between calls, so blocks join without a seam.
 */
#include "engine/oscillators/synth_dsp_osc_meow.h"

#include <cmath>

namespace {

// One sample of a band-limited sawtooth (0..1, one sample late) with increment `inc` > 0.
// The carrier's increment exceeds one cycle per sample at high notes, so the phase is
// wrapped with floor to stay in 0..1 whatever the increment.
inline float saw_step(float& phase, float& value, float inc) {
    phase += inc;
    if (phase >= 1.0f) {
        phase -= std::floor(phase);
        // t is how far past the wrap this sample lies, in samples; the step is rounded off on both
        // sides of it, which is why output runs one sample late. With inc 0.1 and phase 0.95, the
        // new phase is 0.05 and t 0.5: 0.825 goes out and 0.175 is held.
        const float t = phase / inc;
        const float out = value - 0.5f * t * t;
        value = phase + 0.5f * (1.0f - t) * (1.0f - t);
        return out;
    }
    const float out = value;
    value = phase;
    return out;
}

}  // namespace

void dsp_meow::process(float* out, size_t size, float target_frequency, float index, float feedback,
                       float target_crossfade) {
    const float target_ratio = index + 3.0f;
    for (size_t i = 0; i < size; ++i) {
        frequency = (frequency - target_frequency) * 0.93055028f + target_frequency;
        ratio = (ratio - target_ratio) * 0.99712497f + target_ratio;
        depth = (depth - feedback) * 0.99712497f + feedback;
        crossfade = (crossfade - target_crossfade) * 0.99712497f + target_crossfade;

        const float g = saw_step(modulator_phase, modulator_value, frequency);
        // At index 0 and depth 0.5 the settled increment swings between about 2.5 and 5.5 times
        // the note.
        const float carrier_inc = frequency * (1.0f + ratio * (1.0f + depth * (2.0f * g - 1.0f)));
        const float m = saw_step(carrier_phase, carrier_value, carrier_inc);
        const float r = saw_step(saw_phase, saw_value, frequency);
        out[i] = 0.5f * ((2.0f * r - 1.0f) + crossfade * (2.0f * m - 2.0f * r));
    }
}

void synth_dsp_osc_meow::process(synth_dsp_osc_process_param_t& param) {
    const float frequency = synth_dsp_osc_frequency(synth_dsp_osc_note(param));
    const unsigned char* rec = param.record;
    meow_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, frequency,
                  synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, 4)),
                  synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, 5)),
                  synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, 6)));
}
