#include "soak/engine_soak.h"

#include "engine/synth_poly.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "patch/patch_transaction.h"
#include "support/engine_random.h"

#if ZORNA_COUNTS_ALLOCATIONS
#include "support/allocation_counter.h"
#endif

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using engine_random::Random;

struct Section {
    unsigned char section;
    size_t offset, slots, stride;
    unsigned types;
};
const Section kSections[] = {
    {PATCH_SECTION_OSC, PATCH_OSC_OFFSET, PATCH_OSC_SLOTS, PATCH_OSC_STRIDE, METAPATCH_OSC_TYPE_COUNT},
    {PATCH_SECTION_FX, PATCH_FX_OFFSET, PATCH_FX_SLOTS, PATCH_FX_STRIDE, METAPATCH_FX_TYPE_COUNT},
    {PATCH_SECTION_MOD, PATCH_MOD_OFFSET, PATCH_MOD_SLOTS, PATCH_MOD_STRIDE, METAPATCH_MOD_TYPE_COUNT},
};

void apply(unsigned char* patch, const patch_transaction_t& t) {
    patch_update_t u;
    patch_update_clear(u);
    patch_transaction_process(patch, &t, 1, u);
}

// Gives every module slot a new type, each with even odds: half through the edit rules
// (the type set, its parameters reset, then a few set to any value), half as raw bytes
// (a type mostly in range, sometimes any byte, and the slot's other bytes at random).
uint64_t switch_types(Random& r, unsigned char* patch) {
    uint64_t switched = 0;
    for (const Section& s : kSections)
        for (size_t slot = 0; slot < s.slots; ++slot) {
            if (!r.chance(50)) continue;
            ++switched;
            const unsigned char type = (unsigned char)r.below(s.types);
            if (r.chance(50)) {
                apply(patch, patch_transaction_set({s.section, (unsigned char)slot, 0}, type));
                for (unsigned k = 0, n = r.below(6); k < n; ++k)
                    apply(patch, patch_transaction_set({s.section, (unsigned char)slot, (unsigned char)(1 + r.below(s.stride - 1))},
                                                       (unsigned char)r.below(128)));
            } else {
                unsigned char* bytes = patch + s.offset + slot * s.stride;
                bytes[0] = r.chance(95) ? type : (unsigned char)r.next();
                for (size_t k = 1; k < s.stride; ++k) bytes[k] = (unsigned char)r.next();
            }
        }
    // Now and then a mapping slot gets bytes of any value too.
    for (size_t slot = 0; slot < PATCH_MAPPINGS_SLOTS; ++slot)
        if (r.chance(5))
            for (size_t k = 0; k < PATCH_MAPPINGS_STRIDE; ++k)
                patch[PATCH_MAPPINGS_OFFSET + slot * PATCH_MAPPINGS_STRIDE + k] = (unsigned char)r.next();
    return switched;
}

}  // namespace

engine_soak_figures engine_soak(uint64_t seed, uint64_t blocks) {
    engine_soak_figures f;
#if ZORNA_COUNTS_ALLOCATIONS
    f.allocations_counted = true;
#endif
    const auto started = std::chrono::steady_clock::now();
    auto bank = std::make_unique<patch_t[]>(PATCH_BANK_SIZE);
    factory_bank_copy(bank.get());
    Random r{seed * 0x9E3779B97F4A7C15ull + 1};

    synth_mapping_t mapping = synth_mapping_default();
    auto poly = std::make_unique<synth_poly>(mapping);
    unsigned char patch[PATCH_SECTIONS_SIZE];
    // A program change loads that factory patch, as the processor answers one; the callback
    // only copies, so the engine's calls stay free of allocations.
    uint64_t program_changes = 0;
    poly->on_program_change = [&](unsigned long long program) {
        std::memcpy(patch, bank[program % PATCH_BANK_SIZE].sections, PATCH_SECTIONS_SIZE);
        ++program_changes;
    };
    poly->on_polyphonic_change = [&](bool on) { poly->polyphonic = on ? 1 : 0; };
    tuning_table_t identity = tuning_table_identity();
    poly->tuning_table = &identity;
    poly->polyphony = 16;
    poly->polyphonic = 1;
    poly->level = 160.0f / 255.0f;

    engine_random::random_patch(r, patch, bank.get());
    f.patches = 1;
    float in_left[SYNTH_BLOCK_SIZE] = {}, in_right[SYNTH_BLOCK_SIZE] = {};
    float out_left[SYNTH_BLOCK_SIZE], out_right[SYNTH_BLOCK_SIZE];
    std::vector<std::vector<unsigned char>> messages;
    messages.reserve(8);
    uint64_t next_switch = 200 + r.below(200), next_patch = 2000 + r.below(4000);
    double song_position = 0.0;

    for (uint64_t b = 0; b < blocks; ++b) {
        if (b == next_switch) {
            f.type_switches += switch_types(r, patch);
            next_switch = b + 200 + r.below(200);
        }
        if (b == next_patch) {
            engine_random::random_patch(r, patch, bank.get());
            ++f.patches;
            if (r.chance(30)) poly->needs_reset();
            next_patch = b + 2000 + r.below(4000);
        }
        if (r.permille(2)) poly->polyphonic = (unsigned char)(r.chance(85) ? 1 : 0);
        if (r.permille(1)) poly->tempo = 40 + r.below(240);
        // Now and then a sound comes in at the input, as an effect patch would be fed.
        const bool input = r.permille(300);
        for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
            in_left[k] = input ? r.uniform(-0.5f, 0.5f) : 0.0f;
            in_right[k] = in_left[k];
        }
        // Generated before the engine's calls: making the messages allocates, playing them
        // must not.
        messages.clear();
        for (int m = 0, n = r.chance(35) ? int(1 + r.below(3)) : 0; m < n; ++m) {
            messages.push_back(engine_random::midi(r));
            // Program changes replace the whole patch; most are dropped so that the switched
            // module types get played for a while.
            const std::vector<unsigned char>& last = messages.back();
            if (last.size() == 2 && (last[0] & 0xF0) == 0xC0 && !r.chance(5)) messages.pop_back();
        }
        // Mostly notes, so that voices sound.
        if (r.chance(8)) {
            const unsigned char note = (unsigned char)(36 + r.below(48));
            messages.push_back({0x90, note, (unsigned char)(40 + r.below(88))});
        }
        song_position += 0.05;
        const unsigned time = unsigned(b);

#if ZORNA_COUNTS_ALLOCATIONS
        allocation_counter::reset();
        allocation_counter::watch(true);
#endif
        for (const auto& m : messages) poly->process_midi(m.data(), m.size(), time);
        poly->process(patch, time, double(time), &song_position, in_left, in_right, out_left, out_right);
#if ZORNA_COUNTS_ALLOCATIONS
        allocation_counter::watch(false);
        f.audio_allocations += allocation_counter::count();
#endif
        f.midi_messages += messages.size();

        float peak = 0.0f;
        for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
            const float l = out_left[k], rr = out_right[k];
            if (!std::isfinite(l) || !std::isfinite(rr)) {
                ++f.non_finite_samples;
                continue;
            }
            peak = std::fmax(peak, std::fmax(std::fabs(l), std::fabs(rr)));
        }
        f.peak = std::fmax(f.peak, peak);
        f.sounding_blocks += peak > 0.01f ? 1 : 0;
        int used = 0;
        for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v) used += poly->renderer.is_voice_used(v) ? 1 : 0;
        f.busy_blocks += used >= 4 ? 1 : 0;
        ++f.blocks;
    }
    f.program_changes = program_changes;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return f;
}
