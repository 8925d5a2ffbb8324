/*
 * Estimates a patch's processing load by adding up a cost per slot and scaling the sum to percent.
 * metapatch_cpu_load walks the sections, reads the module type of each slot and takes either the
 * module's fixed cpu_load or the result of its cpu_load_function. The small functions have the
 * signature such a pointer needs: they get the address of the slot's first byte, read parameter
 * bytes at fixed offsets and choose a cost from constants. They keep no state, so slots can be
 * costed independently, except that a replicant needs the oscillator before it to be costed first.
 */
#include "patch/metapatch_cpu_load.h"

namespace {

// Oversampling bytes: 0 = 1x, 1 = 2x, 2 = 4x; any other value costs like 1x.
float by_oversampling(unsigned char b, float x1, float x2, float x4) {
    return b == 1 ? x2 : b == 2 ? x4 : x1;
}

// Modal resonator costs by quality (0..4, other values as 0) and voice count (2 and 3;
// any other value as 1).
constexpr float kModalOsc[5][3] = {{12, 18, 23}, {15, 24, 32}, {18, 29, 41}, {21, 35, 49}, {27, 47, 67}};
constexpr float kModalFx[5][3] = {{14, 19, 24}, {16, 24, 32}, {19, 30, 41}, {22, 36, 50}, {28, 48, 68}};

// Quality picks the row and voices the column, both brought into range before the table is read.
// Three voices at quality 2 read row 2, column 2, which is 41 in both tables; a voice byte of 4
// falls back to column 0.
float modal(const float (&table)[5][3], unsigned char voices, unsigned char quality) {
    const unsigned q = quality <= 4 ? quality : 0;
    const unsigned v = voices == 2 ? 1 : voices == 3 ? 2 : 0;
    return table[q][v];
}

}  // namespace

float metapatch_section_general_module_reverb_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return slot[0] != 0 ? 0.0f : 13.0f;
}

float metapatch_section_mappings_module_mapping_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return slot[0] != 0 ? 0.4167f : 0.0f;
}

float metapatch_section_osc_module_vemor_x3_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    switch (slot[6]) {
        case 1: case 2: case 3: return 6.5f;
        case 4: return 4.0f;
        default: return 8.34f;
    }
}

float metapatch_section_osc_module_modal_resonator_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return modal(kModalOsc, slot[8], slot[9]);
}

float metapatch_section_osc_module_string_resonator_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    const bool plain = slot[4] == 0;
    switch (slot[8]) {
        case 2: return plain ? 28.0f : 29.0f;
        case 3: return plain ? 39.0f : 40.0f;
        default: return plain ? 17.0f : 18.0f;
    }
}

float metapatch_section_osc_module_melodica_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return slot[6] != 0 ? 17.34f : 5.67f;
}

float metapatch_section_fx_module_modal_resonator_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return modal(kModalFx, slot[8], slot[12]);
}

float metapatch_section_fx_module_string_resonator_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    const bool plain = slot[4] == 0;
    switch (slot[8]) {
        case 2: return plain ? 29.0f : 30.0f;
        case 3: return plain ? 39.0f : 41.0f;
        default: return plain ? 18.0f : 19.0f;
    }
}

float metapatch_section_fx_module_granular_processor_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    // Bytes up to 25 cost 13 and bytes 26 to 51 cost 15, since 0.2 and 0.4 lie at 25.6 and 51.2 of
    // 128. From 52 on a quadratic takes over, rising from about 15.8 to about 48.2 at 127.
    const float x = slot[6] >= 127 ? 1.0f : float(slot[6]) / 128.0f;
    if (x <= 0.2f) return 13.0f;
    if (x <= 0.4f) return 15.0f;
    return (50.6993f * x - 16.7902f) * x + 14.2867f;
}

float metapatch_section_fx_module_compressor_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return slot[10] != 0 ? 8.2f : 6.0f;
}

float metapatch_section_fx_module_noise_gate_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return slot[11] != 0 ? 7.6f : 5.4f;
}

float metapatch_section_fx_module_fm_operator_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return by_oversampling(slot[11], 10.8f, 34.5f, 52.0f);
}

float metapatch_section_fx_module_crossfolder_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return by_oversampling(slot[6], 5.8f, 29.666667f, 36.5f);
}

float metapatch_section_fx_module_ringmod_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return by_oversampling(slot[7], 7.2f, 32.5f, 42.0f);
}

float metapatch_section_fx_module_xormod_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return by_oversampling(slot[6], 6.2f, 30.5f, 38.0f);
}

float metapatch_section_fx_module_cmpmod_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return by_oversampling(slot[6], 6.2f, 32.0f, 38.0f);
}

float metapatch_section_fx_module_crossfader_drive_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return by_oversampling(slot[6], 5.6f, 29.333333f, 36.5f);
}

float metapatch_section_fx_module_saturating_amplifier_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return by_oversampling(slot[4], 3.2f, 18.0f, 20.5f);
}

float metapatch_section_fx_module_drive_cpu_load(const unsigned char* slot, const metapatch_module_t*) {
    return by_oversampling(slot[4], 2.0f, 16.0f, 17.0f);
}

float metapatch_cpu_load(const unsigned char* patch) {
    if (patch == nullptr) return 100.0f;
    float sum = 0.0f;
    float osc_cost[PATCH_OSC_SLOTS] = {};
    for (unsigned s = 0; s < PATCH_SECTION_COUNT; ++s) {
        const metapatch_section_t& sec = metapatch_section[s];
        for (unsigned j = 0; j < sec.slot_count; ++j) {
            const unsigned type = metapatch_module_type(patch, s, j);
            // An index outside the section's module list must be skipped before sec.modules is
            // read. The slot then adds nothing and its osc_cost stays 0, so a replicant right
            // after it costs nothing either.
            if (type >= sec.type_count) continue;
            const metapatch_module_t& m = sec.modules[type];
            const unsigned char* slot = patch + patch_section_offset(s) + size_t(sec.stride) * j;
            float cost;
            if (s == PATCH_SECTION_OSC && type == METAPATCH_OSC_TYPE_REPLICANT)
                // A replicant costs what the oscillator before it cost; in slot 0 nothing.
                cost = j > 0 ? osc_cost[j - 1] : 0.0f;
            else
                cost = m.cpu_load_function != nullptr ? m.cpu_load_function(slot, &m) : m.cpu_load;
            // Stored for replicants too, which lets a chain of them pass the cost on: 5.67
            // followed by two replicants adds 5.67 three times. This relies on slots being visited
            // in ascending order.
            if (s == PATCH_SECTION_OSC) osc_cost[j] = cost;
            sum += cost;
        }
    }
    // A raw sum of 94 comes out as 100 percent. The result is not capped, so a heavy patch can
    // exceed 100.
    return sum * 1.0638298f;
}
