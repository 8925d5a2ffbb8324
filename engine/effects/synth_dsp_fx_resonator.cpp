/*
 * Turns one bus into the sound of a tuned resonator, block by block. Both process methods first
 * pass through resonator_controls, which smooths four controls held in the effect object and
 * returns the frequency for the block. They then match the voice count to its record byte and let
 * the slot run the resonator on the wet signal between send and dry/wet, back onto the same bus.
 * The string type needs setup before its first block, as that binds its delay lines.
 */
#include "engine/effects/synth_dsp_fx_resonator.h"

#include "engine/oscillators/synth_dsp_osc.h"

#include <cstring>

float synth_dsp_fx_pitch(const synth_dsp_fx_process_param_t& p, unsigned source, unsigned semitone,
                         unsigned fine) {
    unsigned s = p.record[source];
    if (s >= 10) s = 0;
    const float f = synth_dsp_bipolar(synth_dsp_param_value(p.record[fine], p.modulation));
    // With source 60, semitone 64 and fine 0 this gives 60 - 64 + 64 = 60.
    float pitch = p.pitch_sources[s] - 64.0f + synth_dsp_param_value(p.record[semitone], p.modulation) + f;
    if (!(pitch > 1.0f)) pitch = 1.0f;  // also a pitch that is not a number
    if (pitch > 127.0f) pitch = 127.0f;
    return pitch;
}

void synth_dsp_fx_sanitize(const float* in, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        float x = in[i];
        // A NaN fails the comparison and x == x, so it becomes 0; minus infinity becomes -1000,
        // and plus infinity is caught by the next line.
        if (!(x >= -1000.0f)) x = x == x ? -1000.0f : 0.0f;
        if (x > 1000.0f) x = 1000.0f;
        out[i] = x;
    }
}

namespace {

constexpr float kBlock = SYNTH_DSP_FX_CUTOFF_COEFFICIENT;  // 0.8709245 per block
constexpr float kSlow = 0.9727385f;

void follow(float& state, float target, float c) { state = (state - target) * c + target; }

// The block's controls, alike in both types: the frequency of the pitch, the trigger count
// that a pitch change ("Mono" trigger) moves on, and the four smoothed controls.
template <class T>
float resonator_controls(T& fx, const synth_dsp_fx_process_param_t& p) {
    if (p.trigger_flags[1] == 1) ++fx.trigger_count;
    follow(fx.structure, synth_dsp_unit(synth_dsp_param_value(p.record[4], p.modulation)), kBlock);
    follow(fx.brightness, synth_dsp_unit(synth_dsp_param_value(p.record[5], p.modulation)), kBlock);
    follow(fx.damping, synth_dsp_unit(synth_dsp_param_value(p.record[6], p.modulation)), kBlock);
    follow(fx.position, synth_dsp_unit(synth_dsp_param_value(p.record[7], p.modulation)), kSlow);
    return synth_dsp_osc_frequency(synth_dsp_fx_pitch(p, 9, 10, 11));
}

}  // namespace

void synth_dsp_fx_modal_resonator::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    const float frequency = resonator_controls(*this, p);

    // The raw byte, as stored: a mapped byte reads as more than 3.
    const unsigned raw = p.record[8];
    const uint64_t voices = raw == 0 ? 1 : (raw > 3 ? 3 : raw);
    if (voices != resonator.voice_count) {
        // A new count empties all three voices, cutting off notes that still ring.
        resonator.voice_count = voices;
        for (int i = 0; i < 3; ++i) {
            resonator.frequency[i] = 0.0f;
            resonator.voice[i].clear_filters();
        }
    }
    const unsigned q = p.record[12];
    // Reversed order: bytes 0 to 4 give 4 down to 0, and larger ones 3.
    const auto resolution = dsp_resonator_modal_resolution_t(q < 5 ? 4 - q : 3);

    float* input = p.scratch[1];
    slot.process(bus, p.scratch[0], bus, SYNTH_DSP_BLOCK_SIZE, param_unit(p, 2), param_unit(p, 3), [&](float* wet) {
        // The resonator also gets wet, so its input needs a block of its own.
        synth_dsp_fx_sanitize(wet, input, SYNTH_DSP_BLOCK_SIZE);
        resonator.process(input, p.silence, p.scratch[2], p.scratch[3], wet, SYNTH_DSP_BLOCK_SIZE, frequency,
                          structure, brightness, damping, position, 0.0f, resolution, trigger_count);
    });
}

void synth_dsp_fx_string_resonator::setup(unsigned char* data) { resonator.bind_lines(data); }

void synth_dsp_fx_string_resonator::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    const float frequency = resonator_controls(*this, p);

    const unsigned raw = p.record[8];
    // Unlike the modal type, a byte above 3 gives two voices here, not three.
    const uint64_t voices = raw > 3 ? 2 : (raw < 2 ? 1 : raw);
    if (voices != resonator.voice_count) {
        resonator.voice_count = voices;
        for (auto& v : resonator.voice) v.clear_lines();
    }

    float* input = p.scratch[1];
    slot.process(bus, p.scratch[0], bus, SYNTH_DSP_BLOCK_SIZE, param_unit(p, 2), param_unit(p, 3), [&](float* wet) {
        synth_dsp_fx_sanitize(wet, input, SYNTH_DSP_BLOCK_SIZE);
        // Damping goes in inverted, 0.25 as 0.75.
        resonator.process(input, p.silence, p.scratch[2], p.scratch[3], wet, SYNTH_DSP_BLOCK_SIZE, frequency,
                          structure, brightness, 1.0f - damping, position, 0.0f, trigger_count);
    });
}
