// Mapping evaluation: the 32 mappings of the patch turn the voice's value sources into
// modulation values of parameter bytes and virtual destinations for one block.
#include "engine/synth_dsp.h"
#include "engine/synth_dsp_tables.h"

#include "patch/dsp_random.h"
#include "patch/metapatch.h"
#include "patch/patch.h"

namespace {

// Mapping record bytes.
enum : unsigned {
    MAP_SOURCE = 0,
    MAP_DESTINATION_MODULE = 1,
    MAP_DESTINATION_PARAM = 2,
    MAP_AMOUNT = 3,
    MAP_MIN = 4,
    MAP_MAX = 5,
    MAP_CURVE = 6,
    MAP_SMOOTHING = 7,
    MAP_SCALE = 8,
    MAP_SIDECHAIN = 9,
    MAP_SIDECHAIN_AMOUNT = 10,
};

inline constexpr unsigned char FREE_VIRTUAL_MODULE = 64;
inline constexpr unsigned char MATRIX_MODULE_LIST_ID = 5;

// Held to lo..hi; not a number becomes lo.
inline float clamp_nan_low(float x, float lo, float hi) {
    if (!(x >= lo)) return lo;
    return x > hi ? hi : x;
}

bool is_source(unsigned s) { return s >= 1 && s < SYNTH_DSP_VALUE_SOURCE_COUNT; }

// Curve c in 0..1 at x in 0..1: concave below 0.5, linear at 0.5, convex above.
float apply_curve(float c, float x) {
    const float* first;
    const float* second;
    float t;
    if (c >= 0.5f) {
        first = synth_dsp_lut_curve_linear;
        second = synth_dsp_lut_curve_convex;
        t = 2.0f * c - 1.0f;
    } else {
        first = synth_dsp_lut_curve_concave;
        second = synth_dsp_lut_curve_linear;
        t = 2.0f * c;
    }
    const float a = 63.0f * x;
    int i = int(a);
    if (i > 63) i = 63;
    const float f = a - float(i);
    const float y1 = first[i] + (first[i + 1] - first[i]) * f;
    const float y2 = second[i] + (second[i + 1] - second[i]) * f;
    return y1 + (y2 - y1) * t;
}

}  // namespace

float synth_dsp_ramp(float& current, float& last_amount, uint64_t& steps_left, float& increment, float& last_target,
                     float amount, float target) {
    if (amount != last_amount || target != last_target) {
        last_amount = amount;
        last_target = target;
        steps_left = uint64_t(synth_dsp_lut_amount(dsp_lut_glide_ms, amount));
        increment = steps_left > 0 ? synth_dsp_lut_amount(synth_dsp_lut_smoothing_reciprocal, amount) * (target - current)
                                   : 0.0f;
    }
    float y = target;
    if (steps_left > 0) {
        y = current + increment;
        --steps_left;
    }
    current = y;
    return y;
}

size_t synth_dsp::evaluate_mappings(unsigned char* patch, synth_dsp_mapping_entry_table_t& table,
                                    bool cc_out_mapped[SYNTH_DSP_CC_OUT_COUNT]) {
    for (size_t e = 0; e < SYNTH_DSP_MAPPINGS; ++e) {
        table.value[e] = 0.0f;
        table.target[e] = nullptr;
        table.saved[e] = 0;
        table.virtual_module[e] = FREE_VIRTUAL_MODULE;
    }
    for (size_t n = 0; n < SYNTH_DSP_CC_OUT_COUNT; ++n) cc_out_mapped[n] = false;
    float* const mapping_values = live.mapping_values;
    size_t used = 0;  // entries taken so far
    auto P = [&table](unsigned char b) { return synth_dsp_param_value(b, table.value); };

    // Highest slot first: several mappings to one destination add up in that order, and a
    // mapping that modulates another mapping acts in the same block only from a higher slot.
    for (size_t k = SYNTH_DSP_MAPPINGS; k-- > 0;) {
        if (mapping_values != nullptr) mapping_values[k] = 0.0f;
        const unsigned char* m = patch + PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * k;
        const unsigned source = m[MAP_SOURCE];
        const unsigned module_id = m[MAP_DESTINATION_MODULE];
        if (!is_source(source) || module_id >= PATCH_MODULE_COUNT) continue;

        // Destination module and parameter, through the schema.
        const metapatch_module_coords_t coords = patch_module_list_coords(module_id);
        if (coords.section >= PATCH_SECTION_COUNT) continue;
        const metapatch_module_t* module = metapatch_module(patch, coords.section, coords.slot);
        if (module == nullptr || module->mappable_count == 0 || m[MAP_DESTINATION_PARAM] >= module->mappable_count)
            continue;
        const unsigned dest = module->mappable[m[MAP_DESTINATION_PARAM]];
        unsigned char* module_bytes =
            patch + patch_section_offset(coords.section) + patch_section_stride(coords.section) * coords.slot;

        // The entry of this destination: the one that already holds it, else the first free
        // one. Entries are taken in order, so the first free one is `used`; a parameter byte
        // that already has an entry in this block carries its marker.
        size_t e = 0;
        if (dest < 32) {
            if (dest >= module->param_count) continue;
            unsigned char* target = module_bytes + dest;
            const unsigned marked = *target >= 0x80u ? *target - 0x80u : unsigned(SYNTH_DSP_MAPPINGS);
            if (marked < SYNTH_DSP_MAPPINGS && marked < used && table.target[marked] == target) {
                e = marked;
            } else {
                if (used == SYNTH_DSP_MAPPINGS) continue;  // cannot happen: 32 mappings make at most 32 entries
                e = used++;
                table.target[e] = target;
                table.saved[e] = *target;
                table.value[e] = float(*target);
                *target = static_cast<unsigned char>(0x80u + e);
            }
        } else {
            const unsigned v = dest - 32;
            if (v >= module->virtual_param_count) continue;
            while (e < used && !(table.target[e] == nullptr && table.virtual_module[e] == module_id && table.saved[e] == v))
                ++e;
            if (e == used) {
                if (used == SYNTH_DSP_MAPPINGS) continue;
                ++used;
                table.virtual_module[e] = static_cast<unsigned char>(module_id);
                table.saved[e] = static_cast<unsigned char>(v);
                table.value[e] = 0.0f;
            }
            if (module_id == MATRIX_MODULE_LIST_ID && v < SYNTH_DSP_CC_OUT_COUNT) cc_out_mapped[v] = true;
        }

        // The previous block's value of the source, brought into the source range.
        const float s = live.value_sources[source];
        const float mn = P(m[MAP_MIN]) * 0.007874016f;
        const float mx = P(m[MAP_MAX]) * 0.007874016f;
        const float lo = mn < mx ? mn : mx;
        const float hi = mn < mx ? mx : mn;
        const float magnitude = s < 0.0f ? -s : s;
        float x;
        if (hi > lo) {
            x = (magnitude - lo) / (hi - lo);
        } else {
            x = magnitude > lo ? 1.0f : 0.0f;
        }
        x = clamp_nan_low(x, 0.0f, 1.0f);
        if (mx < mn) x = 1.0f - x;

        float y = apply_curve(synth_dsp_unit(P(m[MAP_CURVE])), x);
        if (s < 0.0f) y = -y;

        synth_dsp_mapping_smoother_t& sm = mapping_smoothers[k];
        y = synth_dsp_ramp(sm.current, sm.last_smoothing, sm.steps_left, sm.increment, sm.last_target,
                           synth_dsp_unit(P(m[MAP_SMOOTHING])), y);

        float a = synth_dsp_bipolar(P(m[MAP_AMOUNT]));
        const unsigned sidechain = m[MAP_SIDECHAIN];
        if (is_source(sidechain))
            a = clamp_nan_low(a + synth_dsp_bipolar(P(m[MAP_SIDECHAIN_AMOUNT])) * live.value_sources[sidechain], -1.0f,
                              1.0f);

        const float out = a * y * synth_dsp_unit(P(m[MAP_SCALE]));
        if (mapping_values != nullptr) mapping_values[k] = out;

        if (table.target[e] != nullptr)
            table.value[e] = clamp_nan_low(table.value[e] + 127.0f * out, 0.0f, 127.0f);
        else
            table.value[e] += out;
    }

    live.value_sources[SYNTH_DSP_VS_CONSTANT] = 1.0f;
    // A word near 2^32 rounds to 2^32 in single precision; the source stays below 1, so that
    // whoever scales it into a count of steps never reaches one past the last.
    float r = float(dsp_random()) * 2.3283064e-10f;
    if (r >= 1.0f) r = 0.99999994f;
    live.value_sources[SYNTH_DSP_VS_RANDOM] = r;
    return used;
}
