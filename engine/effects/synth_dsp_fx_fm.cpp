#include "engine/effects/synth_dsp_fx_fm.h"

#include "engine/effects/synth_dsp_fx_common.h"
#include "engine/kernels/dsp_math.h"
#include "engine/oscillators/osc_tables.h"
#include "engine/synth_dsp.h"
#include "engine/synth_dsp_tables.h"

namespace {

constexpr float kControlCoefficient = 0.99856144f;
constexpr float kSelfmodCoefficient = 0.99712497f;
constexpr float kLevelCoefficient = 0.9942582f;
constexpr float kDampingCoefficient = 0.9332334f;
// The smallest magnitude of a through-zero increment: the oscillator's band-limiting
// divides by it, and a bus DC that cancels the index exactly would otherwise make it 0.
constexpr float kMinimumIncrement = 1e-6f;

// The frequency of a pitch in 1..127 semitones in cycles per sample.
float pitch_frequency(float pitch) {
    if (!(pitch >= 1.0f)) pitch = 1.0f;
    if (pitch > 127.0f) pitch = 127.0f;
    const int n = int(pitch);
    int k = int((pitch - float(n)) * 256.0f);
    if (k > 255) k = 255;
    return lut_note_frequency[n] * lut_semitone_fraction[k];
}

// The level the operator's "Expression" destination asks for: the first virtual entry of
// this slot's destination 0, unless it carries the "unset" value, else the expression.
float expression_level(const synth_dsp_fx_process_param_t& p) {
    float c = p.expression_values[1];
    if (p.mapping_entries != nullptr) {
        const synth_dsp_mapping_entry_table_t& t = *p.mapping_entries;
        for (size_t e = 0; e < SYNTH_DSP_MAPPINGS; ++e) {
            if (t.target[e] == nullptr && t.virtual_module[e] == p.module_index && t.saved[e] == 0) {
                if (t.value[e] > -9999.0f) c = t.value[e];
                break;
            }
        }
    }
    return std::isfinite(c) ? c : 0.0f;
}

}  // namespace

void dsp_fm_operator::process(const float* in, float* out, size_t count, float pitch, float rate_divisor,
                              float waveform_target, float index_target, float selfmod_target, float damping_target,
                              bool through_zero) {
    damping = (damping - damping_target) * kDampingCoefficient + damping_target;

    float f = pitch * 0.007874016f;
    if (!(f > 0.0f)) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
    // Index reduction: up to half damping a share of the pitch, then from the mappings'
    // linear curve of the pitch towards their convex one, (10^(4f) - 1) / (10^4 - 1), at
    // full damping.
    float g;
    if (damping >= 0.5f) {
        const float x = 63.0f * f;
        int i = int(x);
        if (i > 63) i = 63;
        const float u = x - float(i);
        const float* A = synth_dsp_lut_curve_linear;
        const float* B = synth_dsp_lut_curve_convex;
        const float a = A[i] + (A[i + 1] - A[i]) * u;
        const float b = B[i] + (B[i + 1] - B[i]) * u;
        g = a + (b - a) * (2.0f * damping - 1.0f);
    } else {
        g = 2.0f * damping * f;
    }

    const float fr = pitch_frequency(pitch) / rate_divisor;
    const float factor_target = 1.0f - g;
    const float df = (fr - previous_frequency) / float(count);
    const float dg = (factor_target - previous_index_factor) / float(count);
    float frequency = previous_frequency;
    float factor = previous_index_factor;

    const float lo = through_zero ? -0.999f : 0.001f;
    const float sm = selfmod_target * 0.5f;
    float prev = previous_output;
    for (size_t n = 0; n < count; ++n) {
        frequency += df;
        factor += dg;
        waveform = (waveform - waveform_target) * kControlCoefficient + waveform_target;
        index = (index - index_target) * kControlCoefficient + index_target;
        selfmod = (selfmod - sm) * kSelfmodCoefficient + sm;
        const float m = in[n];
        const float mod = m + (prev - m) * selfmod;
        float inc = (factor * index * mod + 1.0f) * frequency;
        if (!(inc > lo)) inc = lo;
        if (inc > 0.999f) inc = 0.999f;
        float v;
        if (through_zero) {
            if (inc < kMinimumIncrement && inc > -kMinimumIncrement) inc = inc < 0.0f ? -kMinimumIncrement : kMinimumIncrement;
            v = va.process<true>(inc, dsp_va_waveform(waveform));
        } else {
            v = va.process<false>(inc, dsp_va_waveform(waveform));
        }
        prev = soft_clip(v);
        out[n] = prev;
    }
    previous_frequency = fr;
    previous_index_factor = factor_target;
    previous_output = prev;
}

void synth_dsp_fx_fm_operator::process(synth_dsp_fx_process_param_t& p) {
    const unsigned char* r = p.record;
    const unsigned source = r[5] < 10 ? r[5] : 0;
    const float fine = param(p, 7);
    const float F = fine < 127.0f ? fine * 0.015625f - 1.0f : 1.0f;
    float pitch = p.pitch_sources[source] - 64.0f + param(p, 6) + F;
    if (!(pitch >= 1.0f)) pitch = 1.0f;  // a non-finite pitch source plays the lowest note
    if (pitch > 127.0f) pitch = 127.0f;

    const float c = expression_level(p);
    const float waveform = param_unit(p, 4);
    const float scale = param(p, 3);
    const float S = scale < 127.0f ? 0.7734375f * scale + 1.0f : 100.0f;
    const float index = param_unit(p, 2) * S;
    const float selfmod = param_unit(p, 8);
    const float damping = param_unit(p, 9);
    const bool through_zero = r[10] != 0;

    // The bus is the modulator: what is not a finite number counts as 0 before it reaches
    // the converters' histories or the oscillator.
    float* bus = this_bus(p);
    for (size_t n = 0; n < SYNTH_DSP_BLOCK_SIZE; ++n) bus[n] = dsp_safe_sample(bus[n]);

    auto kernel = [&](float divisor) {
        return [&, divisor](float* x, size_t n) {
            op.process(x, x, n, pitch, divisor, waveform, index, selfmod, damping, through_zero);
        };
    };
    switch (r[11]) {
        case 1: oversampler2.process(bus, bus, kernel(2.0f)); break;
        case 2: oversampler4.process(bus, bus, kernel(4.0f)); break;
        default: kernel(1.0f)(bus, SYNTH_DSP_BLOCK_SIZE); break;
    }

    float L = level;
    for (size_t n = 0; n < SYNTH_DSP_BLOCK_SIZE; ++n) {
        L = (L - c) * kLevelCoefficient + c;
        bus[n] *= L;
    }
    level = L;
}
