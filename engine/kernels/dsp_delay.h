// Delay lines with feedback and damping: `dsp_delay`, one line of up to one second, and
// `dsp_delay_pingpong`, two lines of up to one second whose outputs feed each other, so an
// echo alternates between them. Both read the line by linear interpolation at a smoothed
// delay time and pass what they read through a one-pole low-pass (the damping) before it
// is fed back.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t DSP_DELAY_LENGTH = 48000;  // samples: one second
inline constexpr size_t DSP_DELAY_BUFFER_BYTES = DSP_DELAY_LENGTH * sizeof(float);
inline constexpr float DSP_DELAY_MIN_SAMPLES = 48.000004f;  // 1 ms
// Per-sample followers: the delay time moves slowly so that a changed time bends the pitch
// of what is in the line instead of clicking; the feedback moves at the mixing speed.
inline constexpr float DSP_DELAY_TIME_COEFFICIENT = 0.99985605f;
inline constexpr float DSP_DELAY_FEEDBACK_COEFFICIENT = 0.99856144f;
inline constexpr float DSP_DELAY_MAX_DAMPING = 0.985f;

// What a line stores for a sample: a value that is not a number (the audio input can carry
// one) is stored as 0, and everything else is held to +-4. At the highest feedback the loop
// gain is exactly 1, so a sustained input would otherwise grow without limit; held like
// this the loop saturates, and the line never keeps a value that could poison its output.
inline float dsp_delay_line_value(float x) {
    // Without branches, so that a block of writes runs side by side.
    const float v = x > 4.0f ? 4.0f : x;
    const float w = v < -4.0f ? -4.0f : v;
    return w == w ? w : 0.0f;
}

// An input sample as it enters a line, filter or follower: one that is not finite counts
// as 0, so no state ever latches it.
inline float dsp_delay_input(float x) { return x - x == 0.0f ? x : 0.0f; }

// A control value held to 0..1 (not a number reads 0).
inline float dsp_delay_unit(float x) {
    if (!(x > 0.0f)) return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

// A smoothed delay time in samples that keeps its distance to the target as its state:
// distance' = distance x c, time = target + distance. That is the follower
// time' = (time - target) x c + target, but the distance falls all the way to 0 where the
// plain form stalls a few samples short of a long target in single precision, which would
// leave tempo-synced echoes off the beat.
struct dsp_delay_time_follower {
    float target = 0.0f;
    float distance = 0.0f;

    void jump(float d) {
        target = d;
        distance = 0.0f;
    }
    // Only a new target moves the distance: recomputing it every block would round it to
    // the target's precision again and again, and it would stall as the plain form does.
    void retarget(float d) {
        if (d == target) return;
        distance = (target + distance) - d;
        target = d;
    }
    float step(float c) {
        distance *= c;
        return target + distance;
    }
};

// The lines are not cleared when an effect is built: a voice reset builds every slot of
// all 16 voices in one block, and clearing a ping-pong delay's lines in all of them would
// overrun the block. Instead a line counts the samples written since setup; the writes start
// at position 0, so a position at or beyond the count has never been written and reads as
// 0, exactly as a cleared line would.
struct dsp_delay {
    float* buffer = nullptr;  // DSP_DELAY_LENGTH floats
    dsp_delay_time_follower time;
    float feedback_state = 0.0f;
    float damping_state = 0.0f;
    uint32_t write_index = 0;
    uint32_t written = 0;  // samples written since setup, up to DSP_DELAY_LENGTH
    bool first_call = false;

    // Binds the line at `data` (DSP_DELAY_BUFFER_BYTES), marks it empty and arms the first
    // call.
    void setup(unsigned char* data);
    // time in seconds (0..1, at least 1 ms), feedback and damping 0..1. On the first call
    // after setup (or after `first_call` is set again) the time and the feedback start at
    // their targets; afterwards they glide. `out` may be `in`.
    void process(const float* in, float* out, size_t n, float time_seconds, float feedback, float damping);
};

struct dsp_delay_pingpong {
    float* line1 = nullptr;  // DSP_DELAY_LENGTH floats each
    float* line2 = nullptr;
    dsp_delay_time_follower time;
    float feedback_state = 0.0f;
    float damping_state1 = 0.0f;
    float damping_state2 = 0.0f;
    uint64_t write_index = 0;
    uint32_t written = 0;  // samples written into each line since setup, up to DSP_DELAY_LENGTH
    bool first_call = false;

    // Binds both lines at `data` (2 x DSP_DELAY_BUFFER_BYTES), line 2 after line 1, and
    // marks them empty.
    void setup(unsigned char* data);
    // in1 feeds line 1, whose output goes to out1 and into line 2; in2 feeds line 2, whose
    // output goes to out2 and into line 1. Outputs may be the inputs.
    void process(const float* in1, const float* in2, float* out1, float* out2, size_t count, float time_seconds,
                 float feedback, float damping);
};
