#include "engine/kernels/dsp_delay.h"

#include "engine/kernels/dsp_fx_slot.h"


namespace {

constexpr size_t kChunk = dsp_fx_slot_detail::chunk;
constexpr dsp_fx_slot_detail::powers_t kTimePowers = dsp_fx_slot_detail::make_powers(DSP_DELAY_TIME_COEFFICIENT);
constexpr dsp_fx_slot_detail::powers_t kFeedbackPowers =
    dsp_fx_slot_detail::make_powers(DSP_DELAY_FEEDBACK_COEFFICIENT);

uint32_t wrap(uint32_t i) { return i >= DSP_DELAY_LENGTH ? i - DSP_DELAY_LENGTH : i; }

float delay_samples(float time_seconds) {
    float d = 48000.0f * dsp_delay_unit(time_seconds);
    return d < DSP_DELAY_MIN_SAMPLES ? DSP_DELAY_MIN_SAMPLES : d;
}

// The line read `delay` samples before `index`, by linear interpolation. While the line is
// not yet full, positions from `written` on read 0.
template <bool full>
[[gnu::always_inline]] inline float read_line(const float* line, uint32_t index, float delay, uint32_t written) {
    float pos = float(index) - delay;
    if (pos < 0.0f) pos += float(DSP_DELAY_LENGTH);
    if (!(pos >= 0.0f)) pos = 0.0f;
    uint32_t i = uint32_t(pos);
    const float frac = pos - float(i);
    if (i >= DSP_DELAY_LENGTH) i = 0;  // a position rounded up to the end of the ring
    const uint32_t i2 = i + 1 == DSP_DELAY_LENGTH ? 0 : i + 1;
    const float a = full || i < written ? line[i] : 0.0f;
    const float b = full || i2 < written ? line[i2] : 0.0f;
    return a + frac * (b - a);
}

struct block_controls_t {
    float feedback;  // the feedback follower's target: the squared feedback
    float damping;   // the damping filter's coefficient
};

// The block's targets. On the first call after setup the time and the feedback start at
// them; afterwards the time glides and the feedback follows.
block_controls_t begin_block(dsp_delay_time_follower& time, float& feedback_state, bool& first_call,
                             float time_seconds, float feedback, float damping) {
    const float d = delay_samples(time_seconds);
    block_controls_t b{dsp_delay_unit(feedback) * dsp_delay_unit(feedback), dsp_delay_unit(damping)};
    if (b.damping > DSP_DELAY_MAX_DAMPING) b.damping = DSP_DELAY_MAX_DAMPING;
    if (first_call) {
        first_call = false;
        time.jump(d);
        feedback_state = b.feedback;
    } else {
        time.retarget(d);
    }
    return b;
}

// The reads of one block: r[k] is the line read dly[k] samples before index + k. While the
// time stands still (its follower has arrived) every read has the same fraction and they
// walk the line side by side, so the common case reads two runs of floats.
template <bool full>
void read_block(const float* line, uint32_t index, const float* dly, bool steady, uint32_t written, float* r,
                size_t m) {
    if (full && steady) {
        float pos = float(index) - dly[0];
        if (pos < 0.0f) pos += float(DSP_DELAY_LENGTH);
        if (!(pos >= 0.0f)) pos = 0.0f;
        uint32_t i = uint32_t(pos);
        const float frac = pos - float(i);
        if (i >= DSP_DELAY_LENGTH) i = 0;
        if (i + m < DSP_DELAY_LENGTH) {
            const float* a = line + i;
            for (size_t k = 0; k < m; ++k) r[k] = a[k] + frac * (a[k + 1] - a[k]);
            return;
        }
    }
    for (size_t k = 0; k < m; ++k) r[k] = read_line<full>(line, wrap(index + uint32_t(k)), dly[k], written);
}

// The damping low-pass y = (y - r) c + r over a block, written y = c y + (1 - c) r and
// stepped two samples at a time (y[k+1] = c^2 y[k-1] + c u[k] + u[k+1]), so the chain from
// sample to sample, the one part of a delay that cannot run side by side, is half as long.
// At c = 0 it passes r exactly.
void damp(float& state, const float* r, float* y, size_t m, float c) {
    const float g = 1.0f - c, c2 = c * c;
    float u[kChunk];
    for (size_t k = 0; k < m; ++k) u[k] = g * r[k];
    float s = state;
    size_t k = 0;
    for (; k + 1 < m; k += 2) {
        const float v = c * u[k] + u[k + 1];
        y[k] = c * s + u[k];
        s = c2 * s + v;
        y[k + 1] = s;
    }
    if (k < m) {
        s = c * s + u[k];
        y[k] = s;
    }
    state = s;
}

uint32_t count_written(uint32_t written, size_t m) {
    const uint32_t w = written + uint32_t(m);
    return w < DSP_DELAY_LENGTH ? w : DSP_DELAY_LENGTH;
}

}  // namespace

void dsp_delay::setup(unsigned char* data) {
    buffer = reinterpret_cast<float*>(data);
    write_index = 0;
    written = 0;
    first_call = true;
}

// A block runs in three passes: every read first, then the damping filter (the only
// chain from sample to sample), then every write. That is the same as reading and writing
// sample by sample because the delay is never below 48 samples: no read of a block reaches
// a position that the block writes (at exactly 48.0 the one sample it would touch has
// weight 0). The followers run in closed form over the block, the distance to their target
// shrinking by c^(k+1) at sample k.
void dsp_delay::process(const float* in, float* out, size_t n, float time_seconds, float feedback, float damping) {
    if (buffer == nullptr) {
        for (size_t k = 0; k < n; ++k) out[k] = 0.0f;
        return;
    }
    const block_controls_t b = begin_block(time, feedback_state, first_call, time_seconds, feedback, damping);
    const float fb_target = b.feedback, c = b.damping;
    float y = damping_state;
    uint32_t index = write_index;
    for (size_t k0 = 0; k0 < n; k0 += kChunk) {
        const size_t m = n - k0 < kChunk ? n - k0 : kChunk;
        float fb[kChunk], dly[kChunk], r[kChunk], wet[kChunk];
        const float dist = time.distance, fb_dist = feedback_state - fb_target;
        for (size_t k = 0; k < m; ++k) {
            dly[k] = time.target + dist * kTimePowers.p[k];
            fb[k] = fb_target + fb_dist * kFeedbackPowers.p[k];
        }
        if (written == DSP_DELAY_LENGTH)
            read_block<true>(buffer, index, dly, dist == 0.0f, written, r, m);
        else
            read_block<false>(buffer, index, dly, dist == 0.0f, written, r, m);
        time.distance = dist * kTimePowers.p[m - 1];
        feedback_state = fb[m - 1];
        damp(y, r, wet, m, c);
        if (index + m <= DSP_DELAY_LENGTH) {
            float* w = buffer + index;
            for (size_t k = 0; k < m; ++k) w[k] = dsp_delay_line_value(fb[k] * wet[k] + dsp_delay_input(in[k0 + k]));
        } else {
            for (size_t k = 0; k < m; ++k)
                buffer[wrap(index + uint32_t(k))] = dsp_delay_line_value(fb[k] * wet[k] + dsp_delay_input(in[k0 + k]));
        }
        for (size_t k = 0; k < m; ++k) out[k0 + k] = wet[k];
        index = wrap(index + uint32_t(m));
        written = count_written(written, m);
    }
    damping_state = y;
    write_index = index;
}

void dsp_delay_pingpong::setup(unsigned char* data) {
    line1 = reinterpret_cast<float*>(data);
    line2 = line1 != nullptr ? line1 + DSP_DELAY_LENGTH : nullptr;
    write_index = 0;
    written = 0;
    first_call = true;
}

void dsp_delay_pingpong::process(const float* in1, const float* in2, float* out1, float* out2, size_t count,
                                 float time_seconds, float feedback, float damping) {
    if (line1 == nullptr) {
        for (size_t k = 0; k < count; ++k) out1[k] = out2[k] = 0.0f;
        return;
    }
    const block_controls_t b = begin_block(time, feedback_state, first_call, time_seconds, feedback, damping);
    const float fb_target = b.feedback, c = b.damping;
    // In passes, as the single delay.
    float s1 = damping_state1, s2 = damping_state2;
    uint32_t index = uint32_t(write_index % DSP_DELAY_LENGTH);
    for (size_t k0 = 0; k0 < count; k0 += kChunk) {
        const size_t m = count - k0 < kChunk ? count - k0 : kChunk;
        float fb[kChunk], dly[kChunk], r1[kChunk], r2[kChunk];
        const float dist = time.distance, fb_dist = feedback_state - fb_target;
        for (size_t k = 0; k < m; ++k) {
            dly[k] = time.target + dist * kTimePowers.p[k];
            fb[k] = fb_target + fb_dist * kFeedbackPowers.p[k];
        }
        if (written == DSP_DELAY_LENGTH) {
            read_block<true>(line1, index, dly, dist == 0.0f, written, r1, m);
            read_block<true>(line2, index, dly, dist == 0.0f, written, r2, m);
        } else {
            read_block<false>(line1, index, dly, dist == 0.0f, written, r1, m);
            read_block<false>(line2, index, dly, dist == 0.0f, written, r2, m);
        }
        time.distance = dist * kTimePowers.p[m - 1];
        feedback_state = fb[m - 1];
        damp(s1, r1, r1, m, c);
        damp(s2, r2, r2, m, c);
        // Each line is fed back through the other.
        if (index + m <= DSP_DELAY_LENGTH) {
            float* w1 = line1 + index;
            float* w2 = line2 + index;
            for (size_t k = 0; k < m; ++k) {
                w1[k] = dsp_delay_line_value(fb[k] * r2[k] + dsp_delay_input(in1[k0 + k]));
                w2[k] = dsp_delay_line_value(fb[k] * r1[k] + dsp_delay_input(in2[k0 + k]));
            }
        } else {
            for (size_t k = 0; k < m; ++k) {
                const uint32_t i = wrap(index + uint32_t(k));
                line1[i] = dsp_delay_line_value(fb[k] * r2[k] + dsp_delay_input(in1[k0 + k]));
                line2[i] = dsp_delay_line_value(fb[k] * r1[k] + dsp_delay_input(in2[k0 + k]));
            }
        }
        for (size_t k = 0; k < m; ++k) {
            out1[k0 + k] = r1[k];
            out2[k0 + k] = r2[k];
        }
        index = wrap(index + uint32_t(m));
        written = count_written(written, m);
    }
    damping_state1 = s1;
    damping_state2 = s2;
    write_index = index;
}
