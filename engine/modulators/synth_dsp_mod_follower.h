// Audio follower and physical simulation modulators. The followers listen to one 48-sample
// audio block (audio source 0 silence, 1 and 2 the audio input, 3 the Main bus, 4 the Aux bus;
// a higher source gives 0) and are the only modulators that run per sample; the simulations
// step once per block.
//
// The followers read the host's audio input, which may hold anything: a sample that is not a
// number or infinite counts as 0, and a sample is held to +-1e6 (120 dB above full scale) so
// that its square stays finite. One bad block thus cannot leave a level or filter state
// non-finite for good.
#pragma once

#include "engine/kernels/dsp_envelope_follower.h"
#include "engine/kernels/dsp_filter_ladder_multimode.h"
#include "engine/modulators/synth_dsp_mod.h"

#include <cmath>
#include <cstdint>

// An audio sample as the followers read it.
inline float synth_dsp_mod_follower_sample(float x) {
    if (!std::isfinite(x)) return 0.0f;
    if (x > 1e6f) return 1e6f;
    if (x < -1e6f) return -1e6f;
    return x;
}

// Level of the square root of the signal, with rise and fall times, a noise floor and a gain.
class synth_dsp_mod_envelope_follower final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    float level = 0.0f;
    float coefficient = 0.0f;
};

// Brightness: the power above a cutoff (a 4-pole high-pass) over the whole power.
class synth_dsp_mod_timbre_follower final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    dsp_filter_ladder_multimode ladder;
    float input_power = 0.0f;
    float high_power = 0.0f;
    float level = 0.0f;
    float coefficient = 0.0f;
};

// Fires a trigger when the three-band level of the signal starts to rise above the last
// block's; its value is 0 while the level rises and follows the level while it falls. The
// level of one hit rises over several blocks (the detector's smoothing), and the trigger
// fires in the first of them only, so that one hit is one trigger.
class synth_dsp_mod_drum_trigger final : public synth_dsp_mod {
public:
    synth_dsp_mod_drum_trigger();
    void process(synth_dsp_mod_process_param_t& param) override;
    dsp_envelope_follower detector;
    float last_level = 0.0f;
    bool rising = false;
};

// One ball under gravity 1 (height units per time unit squared), dropped or thrown on a
// trigger; it comes to rest when it bounces in two successive steps.
struct synth_dsp_mod_ball_t {
    float height = 0.0f;
    float velocity = 0.0f;
    bool bounced = false;
    bool at_rest = true;

    // Throws the ball from height h (kept where it is when h is 0) with velocity v.
    void launch(float h, float v);
    // One time step dt; true when the ball bounced (its velocity is then the rebound's).
    bool step(float dt, float restitution);
};

class synth_dsp_mod_bouncing_ball final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    synth_dsp_mod_ball_t ball;
};

// Eight balls thrown in turn; the output shows each block's impacts one block later as a
// jump to the summed rebound velocity, falling with the impact fall time.
class synth_dsp_mod_bouncing_balls final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    synth_dsp_mod_ball_t balls[8];
    uint64_t next = 0;
    float output = 0.0f;
    float coefficient = 0.0f;
    bool impact = false;
    float impact_sum = 0.0f;
};

// A damped spring pulled toward the input of the previous block.
class synth_dsp_mod_spring_damper final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& param) override;
    float x = 0.0f;
    float previous = 0.0f;
    float previous_input = 0.0f;
    uint8_t source = 0;
};
