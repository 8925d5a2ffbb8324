// Multi-stage envelope generator, stepped once per block (1000 steps a second).
//
// Segment k runs from stage k's level towards the level of the next stage that is entered
// (or the end level after the last stage), over a time read from the stage-time table, along
// a curve chosen by the stage's shape (0 the x^3.32 curve, 0.5 a straight line, 1 the
// exponential approach). Stages of time 0 are skipped, except the sustain stage. With a
// sustain stage the envelope holds that stage's level while the gate is open, and a falling
// gate starts the sustain stage's segment (the release) from the current output. An
// optional loop jumps back once per advance when it reaches `loop_from`.
#pragma once

#include <cstdint>

inline constexpr unsigned DSP_ENVELOPE_MAX_STAGES = 8;

struct dsp_envelope_stage_t {
    float level;  // the value segment k starts at
    float time;   // 0..1, duration of segment k through the stage-time table (2 ms .. 8 s)
    float shape;  // 0..1, curve of segment k (0.5 linear)
};

struct dsp_envelope_descriptor_t {
    dsp_envelope_stage_t stages[DSP_ENVELOPE_MAX_STAGES];
    uint64_t count;      // stages in use, 1..8
    float end_level;     // value after the last segment, and before the first start
    uint64_t sustain;    // sustain stage; 0 means none
    uint64_t loop_to;    // stage to jump to when an advance reaches loop_from
    uint64_t loop_from;  // 0 means no loop (an advance never arrives at stage 0)
    bool hard_reset;     // a (re)start jumps to the start stage's level; else it continues
                         // from the current output
};

struct dsp_envelope {
    // The stage descriptor; owners set it before every step.
    dsp_envelope_descriptor_t desc{};

    // Run state. `from` and `to` name the value a segment starts from and goes to: a stage
    // level, `start` or the end level, read afresh at every step so that level changes
    // take effect at once. Zero means none: a zeroed envelope has never started.
    enum : uint8_t { REF_NONE = 0, REF_STAGE = 1, REF_START = REF_STAGE + DSP_ENVELOPE_MAX_STAGES, REF_END };
    uint64_t stage = 0;
    uint8_t from = REF_NONE;
    uint8_t to = REF_NONE;
    float start = 0.0f;
    float value = 0.0f;
    float phase = 0.0f;
    bool prev_gate = false;
    bool done = false;

    // One step. `time_scale` is null or holds one factor per stage index that multiplies
    // the segment's rate.
    float process(bool gate, bool retrigger, const float* time_scale);

    // Back to "never started"; the descriptor is kept.
    void reset_run_state();

private:
    uint64_t next_stage(uint64_t s, uint64_t count) const;
    void set_target(uint64_t count);
    float ref(uint8_t r) const;
    float output(bool gate, const float* time_scale);
};
