// One block of a voice: mappings, then the audio path (oscillators, audio input, effects,
// built-in reverb, levels, pans, monitor point, patch volume and fade), then the control
// path (synth_dsp_control.cpp).
#include "engine/synth_dsp.h"
#include "engine/synth_dsp_testing.h"
#include "engine/kernels/dsp_math.h"

#include "patch/dsp_random.h"
#include "patch/patch.h"
#include "patch/patch_operations.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t B = SYNTH_DSP_BLOCK_SIZE;

std::atomic<bool> quiet_path{true};

// Per-sample follower coefficients: levels and gains, slower controls and sends, meters.
constexpr float C_FAST = 0.9942582f;
constexpr float C_SLOW = 0.99856144f;
constexpr float C_METER = 0.99856144f;
// Per-block follower of the pans.
constexpr float C_PAN = 0.9332334f;

// Patch bytes the audio path reads.
enum : size_t {
    BYTE_VOLUME = 0,
    BYTE_MAIN_OSC1 = 32,  // .. 34, then the audio input level at 35
    BYTE_MAIN_LEVEL = 36,
    BYTE_MAIN_REVERB = 37,
    BYTE_MAIN_PAN = 38,
    BYTE_MAIN_INPUT_SOURCE = 39,
    BYTE_AUX_OSC1 = 48,
    BYTE_AUX_LEVEL = 52,
    BYTE_AUX_REVERB = 53,
    BYTE_AUX_PAN = 54,
    BYTE_AUX_INPUT_SOURCE = 55,
    BYTE_REVERB_BYPASS = 64,
    BYTE_REVERB_SEND = 65,
    BYTE_REVERB_DRY_WET = 66,
    BYTE_REVERB_TIME = 67,
    BYTE_REVERB_DIFFUSION = 68,
    BYTE_REVERB_DAMPING = 69,
};

constexpr unsigned char PATCH_MODULE_LIST_ID = 0;
constexpr unsigned char MATRIX_MODULE_LIST_ID = 5;


// Held to 0..1; not a number becomes 0.
inline float clamp01(float x) {
    if (!(x >= 0.0f)) return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

inline float follow(float& state, float target, float c) {
    state = target + (state - target) * c;
    return state;
}

// A per-sample follower over one block, g[n] = T + (g[n-1] - T) c, in closed form: the
// distance to the target shrinks by c^(n+1) at sample n. The samples no longer depend on
// each other, so the gain and the loops that apply it vectorise.
struct follower_powers {
    float p[B];
};
constexpr follower_powers powers_of(float c) {
    follower_powers r{};
    float x = 1.0f;
    for (size_t n = 0; n < B; ++n) {
        x *= c;
        r.p[n] = x;
    }
    return r;
}
constexpr follower_powers FAST = powers_of(C_FAST);
constexpr follower_powers SLOW = powers_of(C_SLOW);

inline void follow_block(float& state, float target, const follower_powers& c, float* g) {
    const float d = state - target;
    for (size_t n = 0; n < B; ++n) g[n] = target + d * c.p[n];
    state = g[B - 1];
}

// The new state of follow_block alone: its last value, computed as follow_block computes it.
inline void follow_block_state(float& state, float target, const follower_powers& c) {
    const float d = state - target;
    state = target + d * c.p[B - 1];
}

// True when every value follow_block gives from this state and target is +0.0 or a finite
// positive number: both are finite and not below zero (-0.0 allowed). Each value then lies
// between the two (target + d c^(n+1) with 0 < c^(n+1) < 1, each step rounded monotonically;
// an exact cancellation rounds to +0.0), so a block of +0.0 scaled by it stays +0.0.
inline bool follower_nonnegative(float state, float target) {
    return state >= 0.0f && state <= FLT_MAX && target >= 0.0f && target <= FLT_MAX;
}

// True when no sample of the block is infinite or not a number: each sample's exponent
// field, plus one, stays below the sign bit.
inline bool all_finite(const float* x) {
    uint32_t overflow = 0;
    for (size_t n = 0; n < B; ++n) {
        uint32_t bits;
        std::memcpy(&bits, &x[n], sizeof bits);
        overflow |= (bits & 0x7F800000u) + 0x00800000u;
    }
    return (overflow & 0x80000000u) == 0;
}

// A meter follower over a block known to be silent: only the decay (see meter()).
inline float meter_silent(synth_dsp_audio_snapshotter& snap, size_t index) {
    float s = snap.followers[index];
    for (size_t n = 0; n < B && s != 0.0f; ++n) s = s * C_METER;
    snap.followers[index] = s;
    return synth_dsp_meter_display(s);
}

// Runs meter follower `index` over a block and returns its display value.
inline float meter(synth_dsp_audio_snapshotter& snap, size_t index, const float* x) {
    float s = snap.followers[index];
    // Over a silent block a + (s - a) c is exactly s c (s - 0 and 0 + y are exact, for
    // either zero), so a follower at zero stays there and one above it needs only the
    // products; the general step is a chain of three dependent operations per sample.
    uint32_t magnitude = 0;  // the bits of every sample but the sign
    for (size_t n = 0; n < B; ++n) {
        uint32_t bits;
        std::memcpy(&bits, &x[n], sizeof bits);
        magnitude |= bits << 1;
    }
    if (magnitude == 0) {
        for (size_t n = 0; n < B && s != 0.0f; ++n) s = s * C_METER;
        snap.followers[index] = s;
        return synth_dsp_meter_display(s);
    }
    for (size_t n = 0; n < B; ++n) {
        const float a = x[n] < 0.0f ? -x[n] : x[n];
        s = a + (s - a) * C_METER;
    }
    snap.followers[index] = s;
    return synth_dsp_meter_display(s);
}

// Two meters, each over its block, or only decaying where the blocks are known to be +0.0.
inline void meter_pair(synth_dsp_audio_snapshotter& snap, float* meters, bool silent, size_t i1, const float* x1,
                       size_t i2, const float* x2) {
    meters[i1] = silent ? meter_silent(snap, i1) : meter(snap, i1, x1);
    meters[i2] = silent ? meter_silent(snap, i2) : meter(snap, i2, x2);
}

// The entries of the virtual destinations the audio path reads: the patch's expression, each
// oscillator's expression and the Matrix's CC outs; -1 where there is none. The first entry
// of a destination counts, as the table keeps each destination once.
struct virtual_entries {
    int patch_expression = -1;
    int osc_expression[SYNTH_DSP_OSC_SLOTS];
    int cc_out[SYNTH_DSP_CC_OUT_COUNT];
};

// Only the first `used` entries can hold a virtual destination; the rest are free.
virtual_entries find_virtual_entries(const synth_dsp_mapping_entry_table_t& table, size_t used) {
    virtual_entries v;
    for (int& e : v.osc_expression) e = -1;
    for (int& e : v.cc_out) e = -1;
    for (size_t e = 0; e < used && e < SYNTH_DSP_MAPPINGS; ++e) {
        if (table.target[e] != nullptr) continue;
        const unsigned module = table.virtual_module[e], index = table.saved[e];
        if (module == PATCH_MODULE_LIST_ID && index == 0 && v.patch_expression < 0) v.patch_expression = int(e);
        if (module >= PATCH_MODULE_FIRST_OSC && module < PATCH_MODULE_FIRST_OSC + SYNTH_DSP_OSC_SLOTS && index == 0 &&
            v.osc_expression[module - PATCH_MODULE_FIRST_OSC] < 0)
            v.osc_expression[module - PATCH_MODULE_FIRST_OSC] = int(e);
        if (module == MATRIX_MODULE_LIST_ID && index < SYNTH_DSP_CC_OUT_COUNT && v.cc_out[index] < 0)
            v.cc_out[index] = int(e);
    }
    return v;
}

}  // namespace

const float synth_dsp_silence[SYNTH_DSP_BLOCK_SIZE] = {};

void synth_dsp_test_set_quiet_path(bool enabled) { quiet_path.store(enabled, std::memory_order_relaxed); }

float synth_dsp_meter_display(float s) {
    if (!(s >= 0.02f)) return 0.0f;
    if (s > 0.92f) return 1.0f;
    // In double precision, so that the steps end at 0.9 just as the rule says (in single
    // precision 10 - 10 (1 - s)^8 already rounds to 10 from s = 0.86 on).
    const double u = 1.0 - double(s);
    const double u2 = u * u, u4 = u2 * u2, u8 = u4 * u4;
    return float(int(10.0 - 10.0 * u8)) * 0.1f;
}

bool synth_dsp::process(const synth_input_t& input, const float* in_left, const float* in_right, float* out_left,
                        float* out_right, unsigned char* patch, float master_level, bool fade_out, short detune,
                        unsigned int time, const tuning_table_t& tuning, synth_dsp_audio_snapshotter* snapshotter,
                        synth_dsp_monitor_point_t monitor_point) {
    synth_dsp_mapping_entry_table_t table;
    bool cc_out_mapped[SYNTH_DSP_CC_OUT_COUNT];
    float main_bus[B] = {};
    float aux_bus[B] = {};
    float monitor[B];
    float scratch[4][B];
    float output[B];
    float noise[B];
    float reverb_buffer[B];

    // The short ways below give the bits of the full computation; tests turn them off to
    // compare the two.
    const bool short_ways = quiet_path.load(std::memory_order_relaxed);
    float* const meters = live.meter_values;
    synth_dsp_audio_snapshotter* const snap = meters != nullptr ? snapshotter : nullptr;
    // A listening point outside 0..10 (11 "none", and anything a caller got wrong, negative
    // values included) leaves the normal output.
    const int monitor_at = monitor_point >= 0 && monitor_point < SYNTH_DSP_MONITOR_NONE ? int(monitor_point) : -1;
    // Heard only at a listening point, where it starts silent.
    if (monitor_at >= 0) std::memset(monitor, 0, sizeof monitor);

    // 1. Mappings; from here on every parameter byte is read through P.
    const size_t used_entries = evaluate_mappings(patch, table, cc_out_mapped);
    auto P = [&](size_t byte) { return synth_dsp_param_value(patch[byte], table.value); };
    auto N = [&](size_t byte) { return synth_dsp_unit(P(byte)); };

    // 2. Expression values: without any mapping to an expression destination every
    // oscillator plays at level 1; a mapping to "OSC Expression" drives them all, and a
    // mapping to one oscillator's "Expression" adds to it for that slot.
    const virtual_entries entries = find_virtual_entries(table, used_entries);
    const int patch_entry = entries.patch_expression;
    const float patch_expr = patch_entry >= 0 ? table.value[patch_entry] : 0.0f;
    float expr[SYNTH_DSP_OSC_SLOTS];
    for (size_t i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i) {
        const int e = entries.osc_expression[i];
        expr[i] = e >= 0 ? table.value[e] : (patch_entry >= 0 ? 0.0f : 1.0f);
    }

    // 3. Mixer input levels (the three oscillators and the audio input).
    float main_in[4], aux_in[4];
    for (size_t i = 0; i < 4; ++i) {
        main_in[i] = N(BYTE_MAIN_OSC1 + i);
        aux_in[i] = N(BYTE_AUX_OSC1 + i);
    }

    // 4. Oscillators. They see the trigger flags of the previous block.
    signed char osc_triggers[SYNTH_DSP_TRIGGER_FLAG_COUNT];
    static_assert(sizeof osc_triggers == sizeof trigger_flags);
    std::memcpy(osc_triggers, trigger_flags, sizeof osc_triggers);  // the same bits, as the cast gives them
    for (size_t i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i) {
        if (meters != nullptr) meters[SYNTH_DSP_METER_MAIN_OSC1 + i] = meters[SYNTH_DSP_METER_AUX_OSC1 + i] = 0.0f;
        unsigned char* own = patch + PATCH_OSC_OFFSET + PATCH_OSC_STRIDE * i;
        const unsigned char t = own[0];
        osc_requested_type[i] = t;
        if (t == 0 || t > METAPATCH_OSC_TYPE_REPLICANT) {
            if (osc_type[i] != 0) {
                osc_type[i] = 0;
                if (osc_modules[i] != nullptr) osc_modules[i]->~synth_dsp_osc();
                osc_modules[i] = nullptr;
            }
            continue;
        }
        const unsigned char* record = own;
        const unsigned char* own_record = nullptr;
        unsigned char effective = t;
        if (t == METAPATCH_OSC_TYPE_REPLICANT) {
            // Slot 1 has nothing to repeat: neither run nor destroyed.
            if (i == 0) continue;
            // The nearest earlier slot that is not a replicant; its type runs here with its
            // timbre bytes and this slot's own pitch bytes.
            size_t k = i;
            while (k > 0 && osc_requested_type[k - 1] == METAPATCH_OSC_TYPE_REPLICANT) --k;
            if (k > 0) {
                effective = osc_requested_type[k - 1];
                record = patch + PATCH_OSC_OFFSET + PATCH_OSC_STRIDE * (k - 1);
                own_record = own;
            }
        }
        if (effective != osc_type[i]) {
            osc_type[i] = effective;
            rebuild_osc(i, effective);
        }
        synth_dsp_osc* osc = osc_modules[i];
        // A slot whose built type is empty may still keep an object from before a reset; it
        // never runs.
        if (osc == nullptr || osc_type[i] == 0 || osc_type[i] >= METAPATCH_OSC_TYPE_REPLICANT) continue;

        synth_dsp_osc_process_param_t rec;
        rec.output = output;
        rec.scratch1 = scratch[0];
        rec.scratch2 = scratch[1];
        rec.scratch3 = scratch[2];
        rec.scratch4 = scratch[3];
        rec.input_left = in_left;
        rec.input_right = in_right;
        rec.silence = synth_dsp_silence;
        rec.record = record;
        rec.module_index = static_cast<unsigned char>(PATCH_MODULE_FIRST_OSC + i);
        rec.value_sources = live.value_sources;
        rec.trigger_flags = osc_triggers;
        rec.pitch_sources = pitch_sources;
        rec.modulation = table.value;
        rec.level = clamp01(expr[i] + patch_expr);
        rec.bend = input.bend;
        rec.gate = rec.level > 0.0f;
        rec.gate_rising = rec.gate && osc_previous_gate[i] == 0;
        rec.voice_flag = voice_flag;
        rec.own_record = own_record;
        osc_previous_gate[i] = rec.gate ? 1 : 0;

        synth_dsp_osc_gain_t& g = osc_gain[i];
        auto gain_of = [&](float in, float lv) {
            const float x = in * lv;
            return clamp01(x * x);
        };
        // Nobody hears the block when both gains are at zero and stay there and neither a
        // listening point nor a meter takes it; an oscillator that can then leaves its output
        // unwritten. (Only one that keeps rec.level as it is does so: the level is taken
        // here before the block runs.)
        bool unwritten = false;
        if (short_ways && snap == nullptr && monitor_at != int(i) && g.main == 0.0f && g.aux == 0.0f) {
            const float lv = osc->uses_level_internally() ? 1.0f : clamp01(rec.level);
            if (gain_of(main_in[i], lv) == 0.0f && gain_of(aux_in[i], lv) == 0.0f)
                unwritten = osc->process_unheard(rec);
            else
                osc->process(rec);
        } else {
            osc->process(rec);
        }
        const float level = osc->uses_level_internally() ? 1.0f : clamp01(rec.level);

        float gm[B], ga[B];
        if (monitor_at == int(i)) {
            follow_block(g.monitor, level, FAST, gm);
            for (size_t n = 0; n < B; ++n) monitor[n] = output[n] * gm[n];
        }
        const float t_main = gain_of(main_in[i], level), t_aux = gain_of(aux_in[i], level);
        // With both gains at zero and staying there, a finite output adds only zeros, which
        // leave the buses as they are (they start at +0.0, so they are never -0.0).
        if (short_ways && g.main == 0.0f && t_main == 0.0f && g.aux == 0.0f && t_aux == 0.0f &&
            (unwritten || all_finite(output))) {
            follow_block_state(g.main, t_main, FAST);
            follow_block_state(g.aux, t_aux, FAST);
        } else {
            follow_block(g.main, t_main, FAST, gm);
            follow_block(g.aux, t_aux, FAST, ga);
            for (size_t n = 0; n < B; ++n) {
                main_bus[n] += output[n] * gm[n];
                aux_bus[n] += output[n] * ga[n];
            }
        }
        if (snap != nullptr) {
            const float d = meter(*snap, SYNTH_DSP_METER_MAIN_OSC1 + i, output);
            meters[SYNTH_DSP_METER_MAIN_OSC1 + i] = t_main * d;
            meters[SYNTH_DSP_METER_AUX_OSC1 + i] = t_aux * d;
        }
    }

    // 5. Audio input into the buses: the left or right input, their mean, or white noise.
    float* const input_sum = scratch[1];
    const unsigned char main_source = patch[BYTE_MAIN_INPUT_SOURCE];
    const unsigned char aux_source = patch[BYTE_AUX_INPUT_SOURCE];
    if (main_source == 3 || aux_source == 3)
        for (size_t n = 0; n < B; ++n) input_sum[n] = (in_left[n] + in_right[n]) * 0.5f;
    const float t_main_in = clamp01(main_in[3] * main_in[3]);
    const float t_aux_in = clamp01(aux_in[3] * aux_in[3]);
    auto is_noise = [](unsigned char s) { return s < 1 || s > 3; };
    // The noise block is drawn only when a bus can hear it, so silent voices do not drain
    // the shared random pool.
    if ((is_noise(main_source) && (t_main_in != 0.0f || input_main_gain != 0.0f)) ||
        (is_noise(aux_source) && (t_aux_in != 0.0f || input_aux_gain != 0.0f))) {
        uint32_t words[B];
        dsp_random_fill(words, B);
        for (size_t n = 0; n < B; ++n) noise[n] = float(words[n]) * 4.656612873077393e-10f - 1.0f;
    } else {
        std::memset(noise, 0, sizeof noise);
    }
    auto source_block = [&](unsigned char s) -> const float* {
        switch (s) {
            case 1: return in_left;
            case 2: return in_right;
            case 3: return input_sum;
            default: return noise;
        }
    };
    const float* main_src = source_block(main_source);
    const float* aux_src = source_block(aux_source);
    float g1[B], g2[B], g3[B];
    // As for the oscillators: a finite source through a gain that is and stays zero adds
    // only zeros.
    if (short_ways && input_main_gain == 0.0f && t_main_in == 0.0f && all_finite(main_src)) {
        follow_block_state(input_main_gain, t_main_in, FAST);
    } else {
        follow_block(input_main_gain, t_main_in, FAST, g1);
        for (size_t n = 0; n < B; ++n) main_bus[n] += main_src[n] * g1[n];
    }
    if (short_ways && input_aux_gain == 0.0f && t_aux_in == 0.0f && all_finite(aux_src)) {
        follow_block_state(input_aux_gain, t_aux_in, FAST);
    } else {
        follow_block(input_aux_gain, t_aux_in, FAST, g2);
        for (size_t n = 0; n < B; ++n) aux_bus[n] += aux_src[n] * g2[n];
    }
    if (monitor_at == SYNTH_DSP_MONITOR_MAIN) std::memcpy(monitor, main_bus, sizeof monitor);
    if (monitor_at == SYNTH_DSP_MONITOR_AUX) std::memcpy(monitor, aux_bus, sizeof monitor);
    if (snap != nullptr) {
        meters[SYNTH_DSP_METER_MAIN_INPUT] = meter(*snap, SYNTH_DSP_METER_MAIN_INPUT, main_bus);
        meters[SYNTH_DSP_METER_AUX_INPUT] = meter(*snap, SYNTH_DSP_METER_AUX_INPUT, aux_bus);
    }

    // 6. Effects, in place on the buses. They see the trigger flags, pitch sources and
    // clock of the previous block.
    const float expression_values[5] = {0.0f, patch_expr, expr[0], expr[1], expr[2]};
    size_t pm = SYNTH_DSP_METER_MAIN_INPUT, pa = SYNTH_DSP_METER_AUX_INPUT;
    for (size_t i = 0; i < SYNTH_DSP_FX_SLOTS; ++i) {
        if (meters != nullptr) {
            // A slot that does not run shows the level of the stage before it.
            meters[SYNTH_DSP_METER_MAIN_FX1 + i] = meters[pm];
            meters[SYNTH_DSP_METER_AUX_FX1 + i] = meters[pa];
        }
        const unsigned char* record = patch + PATCH_FX_OFFSET + PATCH_FX_STRIDE * i;
        const unsigned char t = record[0];
        // An empty or invalid type byte leaves the slot's module as it is, so returning to
        // the same type resumes it with its state.
        if (!synth_dsp_fx_type_valid(t)) continue;
        if (t != fx_type[i]) {
            fx_type[i] = t;
            rebuild_fx(i, t);
        }
        synth_dsp_fx* fx = fx_modules[i];
        if (fx == nullptr) continue;

        synth_dsp_fx_process_param_t rec;
        rec.main_bus = main_bus;
        rec.aux_bus = aux_bus;
        for (size_t k = 0; k < SYNTH_DSP_FX_SCRATCH_COUNT; ++k) rec.scratch[k] = scratch[k];
        rec.silence = synth_dsp_silence;
        rec.audio_in_left = in_left;
        rec.audio_in_right = in_right;
        rec.record = record;
        rec.module_index = static_cast<uint8_t>(PATCH_MODULE_FIRST_FX + i);
        rec.value_sources = live.value_sources;
        rec.trigger_flags = trigger_flags;
        rec.gate_flags = live.gate_flags;
        rec.pitch_sources = pitch_sources;
        rec.expression_values = expression_values;
        rec.modulation = table.value;
        rec.mapping_entries = &table;
        rec.keyfollow_reference = 0.375f;
        rec.clock_ticks = clock_ticks;
        fx->process(rec);

        if (snap != nullptr) {
            meters[SYNTH_DSP_METER_MAIN_FX1 + i] = meter(*snap, SYNTH_DSP_METER_MAIN_FX1 + i, main_bus);
            meters[SYNTH_DSP_METER_AUX_FX1 + i] = meter(*snap, SYNTH_DSP_METER_AUX_FX1 + i, aux_bus);
        }
        pm = SYNTH_DSP_METER_MAIN_FX1 + i;
        pa = SYNTH_DSP_METER_AUX_FX1 + i;

        if (monitor_at == int(SYNTH_DSP_MONITOR_FX1 + i)) {
            switch (metapatch_fx_universal_bus_type(patch, i)) {
                case 2: std::memcpy(monitor, aux_bus, sizeof monitor); break;
                case 1: std::memcpy(monitor, main_bus, sizeof monitor); break;
                case 0:
                    for (size_t n = 0; n < B; ++n) monitor[n] = main_bus[n] + (aux_bus[n] - main_bus[n]) * 0.5f;
                    break;
                default: break;
            }
        }
    }

    // From here on, a voice whose buses hold nothing but +0.0 (a waiting voice, or one whose
    // oscillators are turned down) computes only its followers' states while the stages keep
    // it that way: +0.0 scaled by a gain of +0.0 or a finite positive number, or summed with
    // +0.0, is +0.0, so every block below would be +0.0 and every silent meter only decays.
    // Each stage checks that its gains are such before it takes the short way; the bits are
    // those of the full computation. A listening point always takes the full way.
    const bool buses_quiet = short_ways && monitor_at < 0 && dsp_all_positive_zero(main_bus, B) && dsp_all_positive_zero(aux_bus, B);

    // 7. Reverb send and the built-in reverb. The send stages move even when it is bypassed.
    const float send_main = N(BYTE_MAIN_REVERB), send_aux = N(BYTE_AUX_REVERB);
    const float send = N(BYTE_REVERB_SEND), dry_wet = N(BYTE_REVERB_DRY_WET);
    const bool bypass = patch[BYTE_REVERB_BYPASS] != 0;
    float* const r = reverb_buffer;
    const float t_send_main = 0.5f * send_main, t_send_aux = 0.5f * send_aux;
    const bool send_quiet = buses_quiet && follower_nonnegative(reverb_send_main, t_send_main) &&
                            follower_nonnegative(reverb_send_aux, t_send_aux) &&
                            follower_nonnegative(reverb_send, send);
    if (send_quiet) {
        follow_block_state(reverb_send_main, t_send_main, SLOW);
        follow_block_state(reverb_send_aux, t_send_aux, SLOW);
        follow_block_state(reverb_send, send, SLOW);
        std::memset(r, 0, sizeof reverb_buffer);
    } else {
        follow_block(reverb_send_main, t_send_main, SLOW, g1);
        follow_block(reverb_send_aux, t_send_aux, SLOW, g2);
        follow_block(reverb_send, send, SLOW, g3);
        for (size_t n = 0; n < B; ++n) r[n] = (main_bus[n] * g1[n] + aux_bus[n] * g2[n]) * g3[n];
    }
    if (!bypass) {
        reverb.process(r, r, B, N(BYTE_REVERB_TIME), N(BYTE_REVERB_DIFFUSION), N(BYTE_REVERB_DAMPING));
        if (monitor_at == SYNTH_DSP_MONITOR_REVERB) std::memcpy(monitor, r, sizeof monitor);
    }
    // The reverb's output (or, bypassed, the send) is +0.0 throughout.
    const bool reverb_quiet = send_quiet && (bypass || dsp_all_positive_zero(r, B));
    if (meters != nullptr) {
        meters[SYNTH_DSP_METER_MAIN_REVERB_SEND] = meters[pm] * send_main;
        meters[SYNTH_DSP_METER_AUX_REVERB_SEND] = meters[pa] * send_aux;
        if (snap != nullptr)
            meters[SYNTH_DSP_METER_REVERB] =
                reverb_quiet ? meter_silent(*snap, SYNTH_DSP_METER_REVERB) : meter(*snap, SYNTH_DSP_METER_REVERB, r);
    }

    // 8. Bus levels, pans, reverb mix, monitor point and patch volume.
    const float t_main_level = N(BYTE_MAIN_LEVEL), t_aux_level = N(BYTE_AUX_LEVEL);
    const bool level_quiet = buses_quiet && follower_nonnegative(main_level, t_main_level) &&
                             follower_nonnegative(aux_level, t_aux_level);
    if (level_quiet) {
        follow_block_state(main_level, t_main_level, SLOW);
        follow_block_state(aux_level, t_aux_level, SLOW);
    } else {
        follow_block(main_level, t_main_level, SLOW, g1);
        follow_block(aux_level, t_aux_level, SLOW, g2);
        for (size_t n = 0; n < B; ++n) {
            main_bus[n] *= g1[n];
            aux_bus[n] *= g2[n];
        }
    }
    if (snap != nullptr)
        meter_pair(*snap, meters, level_quiet, SYNTH_DSP_METER_MAIN_LEVEL, main_bus, SYNTH_DSP_METER_AUX_LEVEL,
                   aux_bus);
    follow(main_pan, N(BYTE_MAIN_PAN), C_PAN);
    follow(aux_pan, N(BYTE_AUX_PAN), C_PAN);
    // The voice's output is made in blocks of its own, which nothing else can alias, so that
    // the loops over it run four samples at a time.
    float left[B], right[B];
    const float pan_main = main_pan, pan_aux = aux_pan;
    // Both pans, and one minus each, are +0.0 or finite positive numbers.
    auto pan_nonnegative = [](float p) { return !std::signbit(p) && p <= 1.0f; };
    const bool pan_quiet = level_quiet && pan_nonnegative(pan_main) && pan_nonnegative(pan_aux);
    if (pan_quiet) {
        std::memset(left, 0, sizeof left);
        std::memset(right, 0, sizeof right);
    } else {
        for (size_t n = 0; n < B; ++n) {
            left[n] = main_bus[n] * (1.0f - pan_main) + aux_bus[n] * (1.0f - pan_aux);
            right[n] = main_bus[n] * pan_main + aux_bus[n] * pan_aux;
        }
    }
    if (snap != nullptr)
        meter_pair(*snap, meters, pan_quiet, SYNTH_DSP_METER_PAN_LEFT, left, SYNTH_DSP_METER_PAN_RIGHT, right);
    bool out_quiet = pan_quiet;
    if (!bypass) {
        // (+0.0 - +0.0) g + +0.0 is +0.0.
        const bool mix_quiet = pan_quiet && reverb_quiet && follower_nonnegative(reverb_wet_left, dry_wet) &&
                               follower_nonnegative(reverb_wet_right, dry_wet);
        if (mix_quiet) {
            follow_block_state(reverb_wet_left, dry_wet, SLOW);
            follow_block_state(reverb_wet_right, dry_wet, SLOW);
        } else {
            follow_block(reverb_wet_left, dry_wet, SLOW, g1);
            follow_block(reverb_wet_right, dry_wet, SLOW, g2);
            for (size_t n = 0; n < B; ++n) {
                left[n] += (r[n] - left[n]) * g1[n];
                right[n] += (r[n] - right[n]) * g2[n];
            }
        }
        out_quiet = mix_quiet;
    }
    if (monitor_at >= 0) {
        std::memcpy(left, monitor, sizeof monitor);
        std::memcpy(right, monitor, sizeof monitor);
    }
    const float v = N(BYTE_VOLUME) * master_level;
    const float t_volume = clamp01(v * v);
    const bool volume_quiet = out_quiet && follower_nonnegative(volume_gain, t_volume);
    if (volume_quiet) {
        follow_block_state(volume_gain, t_volume, SLOW);
    } else {
        follow_block(volume_gain, t_volume, SLOW, g1);
        for (size_t n = 0; n < B; ++n) {
            left[n] *= g1[n];
            right[n] *= g1[n];
        }
    }
    if (snap != nullptr)
        meter_pair(*snap, meters, volume_quiet, SYNTH_DSP_METER_OUT_LEFT, left, SYNTH_DSP_METER_OUT_RIGHT, right);

    // 9. Fade: a fade request silences the voice within a few milliseconds and reports it
    // ready once it is quiet; after the request (and after setup) the voice stays silent for
    // 16 more blocks, then rises to the patch volume.
    bool ready;
    float fade_target;
    if (fade_out) {
        ready = fade_gain < 0.0001f;
        fade_counter = 0;
        fade_target = 0.0f;
    } else {
        if (fade_counter < 16) {
            ready = fade_gain < 0.0001f;
            fade_target = 0.0f;
        } else {
            ready = false;
            fade_target = t_volume;
        }
        fade_counter = fade_counter < 16 ? fade_counter + 1 : 16;
    }
    if (volume_quiet && follower_nonnegative(fade_gain, fade_target)) {
        follow_block_state(fade_gain, fade_target, FAST);
    } else {
        follow_block(fade_gain, fade_target, FAST, g1);
        for (size_t n = 0; n < B; ++n) {
            left[n] *= g1[n];
            right[n] *= g1[n];
        }
    }
    std::memcpy(out_left, left, sizeof left);
    std::memcpy(out_right, right, sizeof right);

    // 10. The Matrix's CC outs.
    for (unsigned n = 0; n < SYNTH_DSP_CC_OUT_COUNT; ++n) {
        const int e = cc_out_mapped[n] ? entries.cc_out[n] : -1;
        live.cc_out[n] = e >= 0 ? clamp01(table.value[e]) : 0.0f;
    }

    // 11. Control path: clock, gates, notes, pitch, envelope, value sources, modulators.
    control_path(input, in_left, in_right, main_bus, aux_bus, patch, table, used_entries, detune, time, tuning);
    return ready;
}
