#include "engine/modulators/synth_dsp_mod_follower.h"

#include "engine/oscillators/osc_tables.h"
#include "engine/synth_dsp_tables.h"

namespace {

constexpr unsigned AUDIO_SOURCES = SYNTH_DSP_MOD_AUDIO_SOURCE_COUNT;
constexpr unsigned BLOCK = 48;

// Simulation time step per block and bounciness, by 3 x P/64 (6 at 127).
constexpr float BALL_TIME_STEP[7] = {0.0001f, 0.001f, 0.005f, 0.01f, 0.025f, 0.05f, 0.1f};
constexpr float BALL_RESTITUTION[7] = {0.0f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.99f};
// Spring stiffness by 7 x P/128 and damping by 3 x P/64.
constexpr float SPRING_STIFFNESS[8] = {0.00001f, 0.0001f, 0.0005f, 0.001f, 0.0025f, 0.005f, 0.01f, 0.02f};
constexpr float SPRING_DAMPING[7] = {0.0f, 0.0001f, 0.001f, 0.005f, 0.01f, 0.025f, 0.1f};

// 0..1; a value that is not a number gives 0.
float clamp01(float x) {
    if (!(x > 0.0f)) return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

// Gain parameter: P/32, 4 (400 %) at the top.
float gain(float v) { return v >= 127.0f ? 4.0f : v * 0.03125f; }

// Index 3 x P/64 of the seven-point tables, 6 at the top.
float seventh(float v) { return v >= 127.0f ? 6.0f : v * 0.046875f; }

}  // namespace

void synth_dsp_mod_envelope_follower::process(synth_dsp_mod_process_param_t& p) {
    const unsigned source = p.record[1];
    if (source >= AUDIO_SOURCES) {
        p.out = 0.0f;
        return;
    }
    const float* audio = p.audio[source];
    const float rise = synth_dsp_lut_amount(synth_dsp_lut_follower_coefficient, param_unit(p, 2));
    const float fall = synth_dsp_lut_amount(synth_dsp_lut_follower_coefficient, param_unit(p, 3));
    float v = level, c = coefficient;
    for (unsigned i = 0; i < BLOCK; ++i) {
        const float w = std::sqrt(std::fabs(synth_dsp_mod_follower_sample(audio[i])));
        c = v <= w ? rise : fall;
        v = (v - w) * c + w;
    }
    level = v;
    coefficient = c;
    const float floor_byte = param(p, 4);
    const float f = floor_byte >= 127.0f ? 0.999f : 0.0078046876f * floor_byte;
    const float above = v - f > 0.0f ? v - f : 0.0f;
    p.out = clamp01(above * gain(param(p, 5)) / (f > 0.0f ? 1.0f - f : 1.0f));
}

void synth_dsp_mod_timbre_follower::process(synth_dsp_mod_process_param_t& p) {
    const unsigned source = p.record[1];
    if (source >= AUDIO_SOURCES) {
        p.out = 0.0f;
        return;
    }
    const float* audio = p.audio[source];
    // Cutoff from a note: 1.5 x the note's frequency in cycles per sample, read as a fraction
    // of the Nyquist frequency, so higher sensitivity lowers the cutoff.
    const float s = param(p, 6);
    const float u = s >= 127.0f ? 44.449997f : 120.65f - 0.59531254f * s;
    const unsigned note = unsigned(u);
    unsigned fine = unsigned(256.0f * (u - float(note)));
    if (fine > 255) fine = 255;
    const float cutoff = 1.5f * lut_note_frequency[note] * lut_semitone_fraction[fine];
    ladder.k = 0.0f;
    ladder.c1 = dsp_filter_ladder_c1(cutoff);
    ladder.G = 1.0f - ladder.c1;
    ladder.norm = 1.0f;
    const float gate = param_unit(p, 4);
    float pin = input_power, phigh = high_power;
    for (unsigned i = 0; i < BLOCK; ++i) {
        float x = synth_dsp_mod_follower_sample(audio[i]);
        if (!(std::fabs(x) >= gate)) x = 0.0f;
        ladder.process(x, true);
        const float h = ladder.hp4();
        pin = (pin - x * x) * 0.99856144f + x * x;
        phigh = (phigh - h * h) * 0.99856144f + h * h;
    }
    input_power = pin;
    high_power = phigh;
    const float e = 1000.0f * phigh / (pin + 1.0f);
    coefficient = synth_dsp_lut_amount(synth_dsp_lut_exp_glide, level <= e ? param_unit(p, 2) : param_unit(p, 3));
    level = (level - e) * coefficient + e;
    p.out = clamp01(level * gain(param(p, 5)));
}

synth_dsp_mod_drum_trigger::synth_dsp_mod_drum_trigger() {
    // Two state-variable filters with damping 1 split the signal at about 173 Hz and 1.84 kHz.
    detector.a.g = 0.011306921f;
    detector.a.h = 0.977764f;
    detector.a.r_g = 2.011307f;
    detector.a.r = 2.0f;
    detector.b.g = 0.12120319f;
    detector.b.h = 0.7954839f;
    detector.b.r_g = 2.1212032f;
    detector.b.r = 2.0f;
}

void synth_dsp_mod_drum_trigger::process(synth_dsp_mod_process_param_t& p) {
    const unsigned source = p.record[1];
    if (source >= AUDIO_SOURCES) {
        p.out = 0.0f;
        return;
    }
    const float* audio = p.audio[source];
    const float rise = synth_dsp_lut_points(synth_dsp_lut_drum_coefficient, 4, 3.0f * param_unit(p, 2));
    const float fall = synth_dsp_lut_points(synth_dsp_lut_drum_coefficient, 4, 3.0f * param_unit(p, 3));
    // The detector's timbre ratio is not used here: without a place for it, it is not computed.
    float sum = 0.0f;
    for (unsigned i = 0; i < BLOCK; ++i)
        sum += detector.process_with_timbre(synth_dsp_mod_follower_sample(audio[i]), rise, fall, nullptr);
    const float g = param(p, 5);
    // The block's mean level times the gain, less the threshold.
    const float level = clamp01(sum * (g >= 127.0f ? 1.0f / 12.0f : g / 1536.0f) - param_unit(p, 4));
    const bool rises = level > last_level;
    if (rises && !rising) fire_trigger(p, p.record[6]);
    p.out = rises ? 0.0f : level;
    rising = rises;
    last_level = level;
}

void synth_dsp_mod_ball_t::launch(float h, float v) {
    if (h > 0.0f) height = h;
    velocity = v;
    bounced = false;
    at_rest = false;
}

bool synth_dsp_mod_ball_t::step(float dt, float restitution) {
    velocity -= dt;
    height += dt * velocity;
    if (height >= 0.001f) {
        bounced = false;
        return false;
    }
    height = 0.0f;
    velocity = -velocity * restitution;
    // Bouncing again straight after a bounce: too little energy is left to leave the floor.
    if (bounced) at_rest = true;
    bounced = true;
    return true;
}

namespace {

// Throw velocity: 0.011015625 x P, 1.41 at the top.
float throw_velocity(float v) { return v >= 127.0f ? 1.41f : 0.011015625f * v; }

}  // namespace

void synth_dsp_mod_bouncing_ball::process(synth_dsp_mod_process_param_t& p) {
    if (trigger_fired(p, p.record[3], true)) {
        ball.launch(param_unit(p, 4), throw_velocity(param(p, 5)));
    } else if (ball.at_rest) {
        p.out = 0.0f;
        return;
    }
    const float old = ball.height;
    const float dt = synth_dsp_lut_points(BALL_TIME_STEP, 7, seventh(param(p, 1)));
    const float restitution = synth_dsp_lut_points(BALL_RESTITUTION, 7, seventh(param(p, 2)));
    if (ball.step(dt, restitution)) fire_trigger(p, p.record[6]);
    p.out = clamp01(old);
}

void synth_dsp_mod_bouncing_balls::process(synth_dsp_mod_process_param_t& p) {
    if (trigger_fired(p, p.record[3], true)) {
        balls[next].launch(param_unit(p, 4), throw_velocity(param(p, 5)));
        next = (next + 1) % 8;
    }
    if (impact) fire_trigger(p, p.record[7]);
    const float dt = synth_dsp_lut_points(BALL_TIME_STEP, 7, seventh(param(p, 1)));
    const float restitution = synth_dsp_lut_points(BALL_RESTITUTION, 7, seventh(param(p, 2)));
    bool hit = false;
    float sum = 0.0f;
    for (synth_dsp_mod_ball_t& ball : balls) {
        if (ball.at_rest) continue;
        if (ball.step(dt, restitution)) {
            hit = true;
            sum += ball.velocity;
        }
    }
    if (hit) output = 0.0f;
    // The last block's impacts: a jump up to their summed rebound, then the fall.
    const float target = impact ? clamp01(impact_sum) : 0.0f;
    coefficient = output <= target ? 0.0f : synth_dsp_lut_amount(synth_dsp_lut_exp_glide, param_unit(p, 6));
    output = output * coefficient + target * (1.0f - coefficient);
    p.out = output;
    impact = hit;
    impact_sum = sum;
}

void synth_dsp_mod_spring_damper::process(synth_dsp_mod_process_param_t& p) {
    const unsigned s = p.record[1];
    float b = 0.0f;
    if (s < SYNTH_DSP_VALUE_SOURCE_COUNT) {
        b = p.value_sources[s];
        // A new source: the spring starts at rest on it, without a swing.
        if (s != source) {
            source = uint8_t(s);
            x = previous = previous_input = b;
        }
    }
    const float k = synth_dsp_lut_points(SPRING_STIFFNESS, 8, 7.0f * param_unit(p, 3));
    const float d = synth_dsp_lut_points(SPRING_DAMPING, 7, seventh(param(p, 2)));
    const float next_x = x + (1.0f - d) * (0.99548f * (x - previous) + k * (previous_input - x));
    previous = x;
    x = next_x;
    previous_input = b;
    p.out = clamp01(next_x);
}
