/*
 * Shapes a sine into a breath-driven tone, one block per call. The oscillator object reads and
 * clamps the controls and hands them to the kernel. The kernel first updates its block counters
 * and articulation to settle the pitch and gain for the block, then renders sample by sample
 * through process_, where the controls glide.
 */
#include "engine/oscillators/synth_dsp_osc_melodica.h"

namespace {

// Blocks after a trigger during which the pitch is held, and the breath length (in blocks)
// from which a trigger also dips the amplitude.
constexpr uint32_t kHoldBlocks = 20;
constexpr uint32_t kLongBreathBlocks = 101;
// Blocks at the start of a breath that jump to the new pitch instead of gliding.
constexpr uint32_t kNoGlideBlocks = 4;
// The counters stop here instead of wrapping to zero, where an old trigger would look recent and a
// long breath would look new.
constexpr uint32_t kCounterLimit = 0xFFFFFFF0u;

}  // namespace

float dsp_melodica::process_(float target_frequency, float gain, float target_timbre, float target_color, float e,
                             float f, float g) {
    amplitude1 = (amplitude1 - gain) * e + gain;
    amplitude2 = (amplitude2 - amplitude1) * e + amplitude1;
    const float h = amplitude2;
    timbre = (timbre - target_timbre) * f + target_timbre;
    frequency = (frequency - target_frequency) * g + target_frequency;
    phase += frequency;
    if (phase > 1.0f) phase -= 1.0f;
    const float m = lut_sine_interpolate(phase);

    // Breath and timbre both drive the sine into the clipper, off centre by -1. The cubic meets
    // its limits without a step: at u = 1 it gives 0.5 x (1 - 1/3) = 1/3.
    const float u = (5.4f * timbre + 0.75f * h) * 2.0f * m - 1.0f;
    float r;
    if (u <= -1.0f)
        r = -1.0f / 3.0f;
    else if (u >= 1.0f)
        r = 1.0f / 3.0f;
    else
        r = 0.5f * (u - u * u * u / 3.0f);
    const float o = 2.0f * m + 1.0f;
    float q;
    if (o <= -1.0f)
        q = -1.0f / 15.0f;
    else if (o >= 1.0f)
        q = 1.0f / 15.0f;
    else
        q = 0.1f * (o - o * o * o / 3.0f);
    color = (color - target_color) * f + target_color;
    return 1.5f * h * (0.4f - h / 3.0f + r + q - m * color);
}

void dsp_melodica::process(float* out, size_t count, float target_frequency, float level, float target_timbre,
                           float target_color, bool trigger, bool oversampling,
                           dsp_sample_rate_converter_osc<2>& converter) {
    if (oversampling) target_frequency *= 0.5f;
    bool recent;
    if (trigger) {
        trigger_blocks = 0;
        recent = true;
    } else {
        if (trigger_blocks < kCounterLimit) ++trigger_blocks;
        recent = trigger_blocks < kHoldBlocks;
    }
    if (level != 0.0f) {
        if (level_blocks < kCounterLimit) ++level_blocks;
        // The first four blocks of a breath set the stored frequency directly. It must happen
        // before the hold below copies it, or a new breath would hold the old pitch.
        if (level_blocks <= kNoGlideBlocks) frequency = target_frequency;
    } else {
        level_blocks = 0;
        articulation = 0.0f;
        frequency = target_frequency;
    }
    float a = 1.0f;
    float played = target_frequency;
    if (recent) {
        // Aiming the follower at its own value freezes the glide; it resumes towards the target
        // once the hold ends.
        played = frequency;
        a = level_blocks >= kLongBreathBlocks ? 0.0f : 1.0f;
    }
    articulation = (articulation - a) * SYNTH_DSP_OSC_BLOCK_SMOOTHING + a;
    // Squaring makes the breath response steeper: level 0.5 at full articulation gives a gain of
    // 0.25.
    const float gain = (articulation * level) * (articulation * level);

    if (!oversampling) {
        for (size_t i = 0; i < count; ++i)
            out[i] = process_(played, gain, target_timbre, target_color, 0.99712497f, 0.99856144f, 0.9857073f);
        return;
    }
    // These coefficients are the square roots of the ones above, so two half-length steps glide as
    // far as one full step.
    converter.process(out, [&](float* buffer, size_t n) {
        for (size_t i = 0; i < n; ++i)
            buffer[i] = process_(played, gain, target_timbre, target_color, 0.99856144f, 0.99928045f, 0.99282795f);
    });
}

void synth_dsp_osc_melodica::process(synth_dsp_osc_process_param_t& param) {
    const float frequency = synth_dsp_osc_frequency(synth_dsp_osc_note(param));
    const unsigned char* rec = param.record;
    const float timbre = synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, 4));
    const float color = 0.5f * synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, 5));
    // The note trigger is its source's flag alone: a new gate does not articulate.
    const unsigned source = rec[7];
    const bool trigger = source < SYNTH_DSP_OSC_TRIGGER_COUNT && param.trigger_flags[source] != 0;
    float level = param.level;
    // Written as a negated test so that NaN also becomes 0, which the kernel takes as the end of
    // the breath.
    if (!(level > 0.0f)) level = 0.0f;
    if (level > 1.0f) level = 1.0f;
    melodica_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, frequency, level, timbre, color, trigger, rec[6] != 0,
                      converter_);
}
