#include "engine/kernels/dsp_envelope.h"

#include "engine/kernels/dsp_tables.h"

namespace {

float clamp01(float x) {
    if (!(x >= 0.0f)) return 0.0f;  // NaN too
    return x > 1.0f ? 1.0f : x;
}

// A 258-entry table read at 256 x (0..1) with linear interpolation.
float read_table(const float* table, float x) {
    const float pos = clamp01(x) * 256.0f;
    const int i = int(pos);  // 0..256; entry 257 repeats entry 256
    const float f = pos - float(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

}  // namespace

void dsp_envelope::reset_run_state() {
    stage = 0;
    from = to = REF_NONE;
    start = value = phase = 0.0f;
    prev_gate = done = false;
}

float dsp_envelope::ref(uint8_t r) const {
    if (r >= REF_STAGE && r < REF_START) return desc.stages[r - REF_STAGE].level;
    if (r == REF_START) return start;
    return desc.end_level;
}

// The stage entered after stage s: the first later stage whose time is not 0 or which is
// the sustain stage, jumping from loop_from to loop_to once; when no stage qualifies, the
// one right after s (which may lie beyond the last stage).
uint64_t dsp_envelope::next_stage(uint64_t s, uint64_t count) const {
    uint64_t c = s + 1;
    bool jumped = false;
    while (c < count) {
        if (c == desc.loop_from && !jumped) {
            c = desc.loop_to;
            jumped = true;
            if (c >= count) break;
        }
        if (desc.stages[c].time > 0.0f || c == desc.sustain) return c;
        ++c;
    }
    return s + 1;
}

void dsp_envelope::set_target(uint64_t count) {
    const uint64_t e = next_stage(stage, count);
    to = e < count ? uint8_t(REF_STAGE + e) : uint8_t(REF_END);
}

float dsp_envelope::output(bool gate, const float* time_scale) {
    float out;
    if (gate && stage == desc.sustain && desc.sustain != 0) {
        out = desc.stages[stage].level;  // holding: the phase does not move
    } else {
        const dsp_envelope_stage_t& st = desc.stages[stage];
        float rate = read_table(dsp_lut_stage_time, st.time);
        if (time_scale != nullptr) rate *= time_scale[stage];
        const float x = clamp01(phase);
        const float s = clamp01(st.shape);
        const float lin = x;
        float curve;
        if (s < 0.5f) {
            const float ex = read_table(dsp_lut_curve_exp, x);
            curve = ex + (lin - ex) * (2.0f * s);
        } else {
            const float rv = read_table(dsp_lut_curve_rev, x);
            curve = lin + (rv - lin) * (2.0f * s - 1.0f);
        }
        const float a = ref(from), b = ref(to);
        out = a + (b - a) * curve;
        phase += rate;
    }
    value = out;
    return out;
}

float dsp_envelope::process(bool gate, bool retrigger, const float* time_scale) {
    const uint64_t count = desc.count < DSP_ENVELOPE_MAX_STAGES ? desc.count : DSP_ENVELOPE_MAX_STAGES;
    const bool p = prev_gate;
    prev_gate = gate;

    if (count == 0) {
        done = true;
        value = desc.end_level;
        return value;
    }

    if (retrigger || (gate && !p)) {
        // Start: skip leading stages of time 0 up to the sustain stage.
        done = false;
        phase = 0.0f;
        uint64_t c = 0;
        bool hit = false;
        if (!(desc.stages[0].time > 0.0f) && count > 1) {
            for (uint64_t k = 1; k < count; ++k) {
                if (desc.stages[k].time > 0.0f || k == desc.sustain) {
                    c = k;
                    hit = k == desc.sustain;
                    break;
                }
            }
        }
        if (desc.hard_reset || hit || from == REF_NONE) {
            from = uint8_t(REF_STAGE + c);
            value = desc.stages[c].level;
        } else {
            start = value;
            from = REF_START;
        }
        stage = c;
        set_target(count);
        return output(gate, time_scale);
    }

    if (p && !gate && desc.sustain != 0 && desc.sustain < count) {
        // Release: the sustain stage's segment, from the current output.
        phase = 0.0f;
        stage = desc.sustain;
        start = value;
        from = REF_START;
        set_target(count);
        return output(gate, time_scale);
    }

    if (phase < 1.0f) {
        if (from == REF_NONE || stage >= count) {
            done = true;
            value = desc.end_level;
            return value;
        }
        return output(gate, time_scale);
    }

    // The segment is over: advance.
    phase = 0.0f;
    const uint64_t c = next_stage(stage, count);
    stage = c;
    if (c >= count) {
        from = to = REF_NONE;
        done = true;
        value = desc.end_level;
        return value;
    }
    start = value;
    from = REF_START;
    set_target(count);
    return output(gate, time_scale);
}
