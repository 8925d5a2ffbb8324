/*
 * Renders a chanter and a drone from a single note input: notes from 60 up play the chanter, lower
 * ones set the drone, and state held across blocks lets the drone sound on beneath the chanter.
 * Both voices are saturated separately, summed with a product term, folded, scaled and sent
 * through three ladder filters. The drone occupies the scratch block until the mix, after which
 * the same block carries the filtered signal. Follower and ramp states must advance once per
 * block, with each ramp's end stored after its loop.
 */
#include "engine/oscillators/synth_dsp_osc_bagpipe.h"

#include "engine/kernels/dsp_math.h"
#include "engine/kernels/dsp_shaper_tables.h"

#include <cstdint>

namespace {

constexpr size_t kBlock = SYNTH_DSP_OSC_BLOCK_SIZE;
constexpr float kSampleFollow = 0.99856144f;
// The per-sample follower taken over a whole block: 0.99856144^48 is about 0.93323, so both settle
// at the same rate, with a time constant near 14.5 ms.
constexpr float kFollow = 0.9332334f;
constexpr float kStep = 1.0f / 48.0f;

// A saturation stage whose drive and make-up follow the drive curve at `amount` per sample.
void saturate(float* x, float amount, float& drive, float& makeup) {
    const dsp_drive_curve_t curve = dsp_drive_curve(amount);
    for (size_t i = 0; i < kBlock; ++i) {
        drive = (drive - curve.gain) * kSampleFollow + curve.gain;
        const float y = soft_clip(drive * x[i]);
        makeup = (makeup - curve.makeup) * kSampleFollow + curve.makeup;
        x[i] = makeup * y;
    }
}

// The drone's pitch: the pitch class of a note in the octave from C3.
inline float drone_class(float note) { return 48.0f + float(int(note) % 12); }

}  // namespace

// Moves linearly from the stored values to the new ones, which sample 47 reaches (w = 1). The
// stored pair must stay unchanged during the loop, so done() is called only after it.
void synth_dsp_osc_bagpipe::ramped_ladder::set(size_t j, float new_cutoff, float new_resonance) {
    const float w = float(j + 1) * kStep;
    filter.set_coefficients(cutoff + w * (new_cutoff - cutoff), resonance + w * (new_resonance - resonance));
}

void synth_dsp_osc_bagpipe::ramped_ladder::done(float new_cutoff, float new_resonance) {
    cutoff = new_cutoff;
    resonance = new_resonance;
}

synth_dsp_osc_bagpipe::synth_dsp_osc_bagpipe() {
    drone_.offset2 = -12.015625f;
    drone_.offset3 = 6.96875f;
    dsp_envelope_descriptor_t& b = blip_.desc;
    b.count = 2;
    b.stages[0] = {0.0f, 0.213f, 0.5f};
    b.stages[1] = {1.0f, 0.0f, 0.5f};
    b.end_level = 0.0f;
    b.sustain = 0;
    b.hard_reset = true;
    dsp_envelope_descriptor_t& s = slide_.desc;
    s.count = 2;
    s.stages[0] = {0.0f, 0.0f, 0.5f};
    s.stages[1] = {1.0f, 0.286f, 0.5f};
    s.end_level = 0.0f;
    s.sustain = 0;
    s.hard_reset = true;
}

void synth_dsp_osc_bagpipe::process(synth_dsp_osc_process_param_t& param) {
    const float n = synth_dsp_osc_note(param);
    const unsigned char* rec = param.record;
    float L = param.level;
    if (!(L > 0.0f)) L = 0.0f;
    if (L > 1.0f) L = 1.0f;
    // Drone level from the record. Zero does not simply mean off: it hands control to the level
    // held from the last low note.
    float v = synth_dsp_osc_param(param, rec, 6) * 0.0078125f;
    float* out = param.output;
    float* scratch = param.scratch1;

    // Voice split at C4.
    float a;
    float chanter_level;
    if (n >= 60.0f) {
        last_chanter_note_ = n;
        a = n;
        chanter_level = L;
        // The held drone continues under chanter notes while the slot level is above 0; once the
        // level falls to 0 it is forgotten, and a later chanter note does not bring it back.
        if (v == 0.0f && held_drone_level_ > 0.0f) {
            if (L > 0.0f)
                v = held_drone_level_;
            else
                held_drone_level_ = 0.0f;
        }
    } else {
        // A low note gives only its pitch class: 43 % 12 = 7 makes the drone 55. The chanter goes
        // silent but keeps its last note, which still tunes the filters below.
        if (n > 0.0f && L > 0.0f) drone_pitch_ = drone_class(n);
        a = last_chanter_note_;
        if (v == 0.0f) {
            held_drone_level_ = L;
            v = L;
        }
        chanter_level = 0.0f;
    }

    const unsigned source = rec[7];
    // Tests bit 0 of the named trigger only; a rising gate alone does not start the blip.
    const bool blip = source < SYNTH_DSP_OSC_TRIGGER_COUNT && n >= 60.0f && (param.trigger_flags[source] & 1) != 0;
    const float A = blip_.process(false, blip, nullptr);

    bool start = false;
    // The slide starts only when the drone level leaves 0. A drone started by a chanter note takes
    // that note's pitch class and keeps it while later chanter notes change.
    if (!drone_on_ && v > 0.0f) {
        drone_on_ = true;
        if (n >= 60.0f && a > 0.0f) drone_pitch_ = drone_class(a);
        start = true;
    } else if (drone_on_ && v == 0.0f) {
        drone_on_ = false;
    }
    const float S = slide_.process(false, start, nullptr);

    drone_.offset2 = -12.015625f;
    drone_.offset3 = 6.96875f;
    drone_.process(scratch, kBlock, drone_pitch_ - 2.0f * S);

    const float P4 = synth_dsp_osc_param(param, rec, 4);
    const uint32_t b = P4 >= 127.0f ? 32767u : uint32_t(255.99219f * P4);
    const uint32_t dephasing = (b > 1024u ? b : 1024u) << 16;
    // The cap at 32000 keeps the width above 0: it runs from 0x80000000, half of the 32-bit range,
    // down to 0x03000000.
    const uint32_t pulse_width = 0x80000000u - ((b < 32000u ? b : 32000u) << 16);
    // The blip may lift the chanter past the top note: the frequency lookup holds it there.
    const float chanter_frequency = synth_dsp_osc_frequency(a + 2.0f * A);
    chanter_.process(out, kBlock, chanter_frequency, synth_dsp_osc_param(param, rec, 5) * 0.0078125f, dephasing,
                     pulse_width);

    saturate(out, synth_dsp_osc_smooth(chanter_level_, chanter_level * 0.18897638f), chanter_drive_,
             chanter_makeup_);
    saturate(scratch, synth_dsp_osc_smooth(drone_level_, v * 0.12598425f), drone_drive_, drone_makeup_);

    // The fold curve does not pass through 0 at 0; its value there is taken off, so that a
    // silent chanter and drone leave silence and not a constant offset.
    const float rest = dsp_crossfold(0.0f);
    for (size_t i = 0; i < kBlock; ++i) {
        const float c = out[i], g = scratch[i];
        out[i] = dsp_crossfold(17.847494f * (c + g + 0.25f * c * g)) - rest;
    }

    // Settles at 0.17693162 / (1 - 0.9332334), about 2.65.
    output_gain_ = output_gain_ * kFollow + 0.17693162f;
    for (size_t j = 0; j < kBlock; ++j)
        out[j] *= output_gain_previous_ + float(j + 1) * kStep * (output_gain_ - output_gain_previous_);
    output_gain_previous_ = output_gain_;

    constexpr float kCutoff1 = 0.144f, kResonance1 = 0.126f, kResonance23 = 0.11023622f;
    const float f = synth_dsp_osc_frequency(a);
    ladder2_cutoff_ = ladder2_cutoff_ * kFollow + 23.921259f * f * (1.0f - kFollow);
    ladder3_cutoff_ = ladder3_cutoff_ * kFollow + 24.677166f * f * (1.0f - kFollow);
    // The first ladder's output stays in out as the brighter part of the final blend, while the
    // second and third run in series into scratch.
    for (size_t j = 0; j < kBlock; ++j) {
        ladder1_.set(j, kCutoff1, kResonance1);
        ladder1_.filter.process(out[j], true);
        out[j] = ladder1_.filter.lp1();
        ladder2_.set(j, ladder2_cutoff_, kResonance23);
        ladder2_.filter.process(out[j], true);
        ladder3_.set(j, ladder3_cutoff_, kResonance23);
        ladder3_.filter.process(ladder2_.filter.lp3(), true);
        scratch[j] = ladder3_.filter.lp3();
    }
    ladder1_.done(kCutoff1, kResonance1);
    ladder2_.done(ladder2_cutoff_, kResonance23);
    ladder3_.done(ladder3_cutoff_, kResonance23);

    constexpr float kCrossfade = 0.71653545f;
    // Once settled, about 28% of the first ladder's output is mixed with 72% of the series pair.
    // The target is constant, so the ramp has an effect only until crossfade_ has reached it.
    for (size_t j = 0; j < kBlock; ++j) {
        const float h = crossfade_ + float(j + 1) * kStep * (kCrossfade - crossfade_);
        out[j] = (out[j] + (scratch[j] - out[j]) * h) * 1.04f;
    }
    crossfade_ = kCrossfade;
}
