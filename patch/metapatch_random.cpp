// The random patch generator. Every draw takes one random word and uses its upper 16 bits;
// the draws are made in a fixed order, so a given sequence of words always gives the same
// patch.
//
// Unlike a plain overwrite, every module the generator places starts from that module type's
// defaults (and bytes beyond its parameters are cleared), so no byte of the previous patch
// survives in a filled slot, and every written value lies within its parameter's range: the
// result reads back from its stored record exactly as it was generated.
#include "patch/metapatch_random.h"

#include "patch/dsp_random.h"
#include "patch/generated/metapatch_types.h"
#include "patch/metapatch.h"
#include "patch/metapatch_cpu_load.h"
#include "patch/patch_operations.h"
#include "patch/patch_transaction.h"

#include <cstring>

namespace {

// Effect types that the generator chains after the oscillator set-up.
constexpr unsigned char kEffectChoices[14] = {
    METAPATCH_FX_CHORUS,         METAPATCH_FX_TREMOLO,       METAPATCH_FX_PHASER,
    METAPATCH_FX_DELAY,          METAPATCH_FX_CROSSFOLDER,   METAPATCH_FX_BOOSTER,
    METAPATCH_FX_ROTARY_SPEAKER, METAPATCH_FX_GRANULAR_PROCESSOR, METAPATCH_FX_SIMPLE_EQ,
    METAPATCH_FX_PITCH_SHIFTER,  METAPATCH_FX_MODAL_RESONATOR, METAPATCH_FX_STRING_RESONATOR,
    METAPATCH_FX_DRIVE,          METAPATCH_FX_ROTARY_SPEAKER_STEREO,
};

// How an added effect's values are shaped: offset c, zero base z, wet factor M, other factor L.
struct Shaping {
    // A main wet amount is r(127 - c) * m + c, and a main one-sided value that is not wet is r(127
    // - z) * l + z. For a delay, c 32 and m 0.5 give wet amounts from 32 to 79.
    unsigned c, z;
    float m, l;
};

// Types without a case of their own take the default row, which puts a main wet amount between 32
// and 126.
Shaping shaping_of(unsigned type) {
    switch (type) {
        case METAPATCH_FX_BOOSTER: return {64, 0, 1.0f, 0.5f};
        case METAPATCH_FX_PITCH_SHIFTER: return {32, 0, 0.5f, 1.0f};
        case METAPATCH_FX_DELAY: return {32, 0, 0.5f, 0.7f};
        case METAPATCH_FX_GRANULAR_PROCESSOR: return {0, 0, 0.15f, 0.25f};
        case METAPATCH_FX_MODAL_RESONATOR:
        case METAPATCH_FX_STRING_RESONATOR: return {32, 32, 1.0f, 0.7f};
        default: return {32, 0, 1.0f, 1.0f};
    }
}

// Builds one patch in place through p_: a module is placed, its parameters are written over the
// defaults, and later steps read the patch back to see what it holds. The progress fields are not
// reset, so an object serves a single run().
class Generator {
public:
    Generator(unsigned char* patch, const metapatch_random_source_t& source) : p_(patch), source_(source) {}

    void run();

private:
    // One draw: the upper 16 bits of a word.
    unsigned u() { return source_.next(source_.context) >> 16; }
    // Gives 0 to n - 1, so r(127) never reaches 127. n must not be 0, because the modulo would
    // divide by zero.
    unsigned r(unsigned n) { return u() % n; }
    // With a mask of low bits the result includes both ends: masked(31) gives 0 to 31.
    unsigned masked(unsigned m) { return u() & m; }
    bool coin() { return (u() & 1u) != 0; }

    // Slot numbers are not checked here, so callers must keep j below the section's slot count.
    unsigned char* slot(unsigned section, unsigned j) {
        return p_ + patch_section_offset(section) + patch_section_stride(section) * j;
    }
    // The description depends on the type now in the slot, so it has to be fetched again after
    // place().
    const metapatch_module_t* module(unsigned section, unsigned j) const { return metapatch_module(p_, section, j); }
    // Measures the patch as it stands at the call, so an effect has to be placed before its cost
    // can show.
    float load() const { return metapatch_cpu_load(p_); }

    // Writes a value into parameter k of a slot, clamped to the parameter's range; bytes
    // beyond the module's parameters are left alone.
    void put(unsigned section, unsigned j, unsigned k, unsigned v);
    // Places a module type into a typed slot: its defaults first, unused bytes cleared.
    void place(unsigned section, unsigned j, unsigned type);
    // Gives every slot its clean form: the slot's defaults as the initialisation leaves them,
    // bytes beyond its parameters 0.
    void clear_unused_bytes();

    void two_oscillators();
    void exciter();
    void add_effects();
    void modulators();
    void macros();
    void matrix();

    unsigned char* p_;
    // The record is copied, but whatever its context points to must outlive the run.
    metapatch_random_source_t source_;
    // Set by run() before the oscillators are chosen; modulators() reads it to aim at oscillator
    // slot 0 alone.
    bool exciter_plan_ = false;
    // Starts at 2 for effect slots 0 and 1, and add_effects() counts on from slot 2. modulators()
    // picks its effect targets from slots below this number.
    unsigned effects_filled_ = 2;
};

// The parameter list comes from the type already in the slot, so place() must run first. An index
// past that list is dropped silently, without an error to the caller.
void Generator::put(unsigned section, unsigned j, unsigned k, unsigned v) {
    const metapatch_module_t* m = module(section, j);
    if (m == nullptr || k >= m->param_count) return;
    const metapatch_type_t* t = m->params[k].type;
    // v is unsigned, so a negative result that wrapped round would end at the maximum, not the
    // minimum.
    if (v > t->max) v = t->max;
    if (v < t->min) v = t->min;
    slot(section, j)[k] = (unsigned char)v;
}

void Generator::place(unsigned section, unsigned j, unsigned type) {
    unsigned char* s = slot(section, j);
    std::memset(s, 0, patch_section_stride(section));
    // The type byte has to be written before module() is asked, because the defaults copied below
    // belong to that type.
    s[0] = (unsigned char)type;
    const metapatch_module_t* m = module(section, j);
    // Without a description the slot keeps the type byte followed by zeros.
    if (m == nullptr) return;
    // Starts at 1 so that the default of parameter 0 does not overwrite the type just stored.
    for (uint64_t k = 1; k < m->param_count; ++k) s[k] = m->params[k].default_value;
}

void Generator::clear_unused_bytes() {
    for (unsigned s = 0; s < PATCH_SECTION_COUNT; ++s)
        for (unsigned j = 0; j < patch_section_slot_count(s); ++j) {
            const metapatch_module_t* m = module(s, j);
            // A slot without a description is cleared whole. Otherwise the parameter count must
            // not exceed the stride, or the size passed to memset would wrap.
            const size_t first = m != nullptr ? m->param_count : 0;
            std::memset(slot(s, j) + first, 0, patch_section_stride(s) - first);
        }
}

// Fills oscillator slots 0 and 1, then puts an envelope in modulator slot 0 and a filter in effect
// slot 0 and links the two with a mapping.
void Generator::two_oscillators() {
    for (unsigned j = 0; j < 2; ++j) {
        unsigned t;
        // t is one less than the stored type, so the accepted types are 5 to 60 without the two
        // named ones. Rejected values are drawn again, so the number of words used here varies.
        do t = r(60);
        while (t < 4 || t + 1 == METAPATCH_OSC_VEMOR_CYMB || t + 1 == METAPATCH_OSC_TYPE_REPLICANT);
        place(PATCH_SECTION_OSC, j, t + 1);
        const metapatch_module_t* m = module(PATCH_SECTION_OSC, j);
        for (uint64_t k = 1; k < m->param_count; ++k) {
            const metapatch_param_t& prm = m->params[k];
            if (!prm.main) continue;
            const metapatch_type_t* type = prm.type;
            unsigned v;
            // An ordinal takes any of its values. A stepped one gets min + r(max), which can pass
            // the maximum: with min 2 and max 8 the sum runs from 2 to 9, and put() brings 9 back
            // to 8.
            if (type->kind == METAPATCH_KIND_ORDINAL)
                v = r(unsigned(type->value_count));
            else if (type->kind == METAPATCH_KIND_STEPPED)
                v = type->min + r(type->max);
            else
                v = r(127);
            put(PATCH_SECTION_OSC, j, unsigned(k), v);
        }
    }
    put(PATCH_SECTION_GENERAL, 2, 0, 127);
    put(PATCH_SECTION_GENERAL, 2, 1, masked(15));
    place(PATCH_SECTION_MOD, 0, METAPATCH_MOD_ENV_SIMPLE);
    put(PATCH_SECTION_MOD, 0, 1, masked(31));
    put(PATCH_SECTION_MOD, 0, 2, masked(31));
    // For values up to 63, XOR with 127 is the same as 127 minus the value, so this gives 64 to
    // 127; a draw of 10 becomes 117.
    put(PATCH_SECTION_MOD, 0, 3, masked(63) ^ 127u);
    put(PATCH_SECTION_MOD, 0, 4, masked(31));
    // Both filters are then set through the same parameter indices. Only the ladder branch spends
    // a word on parameter 3, so the choice shifts every later draw by one word.
    if (coin()) {
        place(PATCH_SECTION_FX, 0, METAPATCH_FX_FILTER_LADDER);
        put(PATCH_SECTION_FX, 0, 3, masked(3));
    } else {
        place(PATCH_SECTION_FX, 0, METAPATCH_FX_FILTER_SVF);
        put(PATCH_SECTION_FX, 0, 3, 0);
    }
    put(PATCH_SECTION_FX, 0, 6, 127);
    // This low base, 0 to 15, is the value that the mapping at the end of the method acts on.
    put(PATCH_SECTION_FX, 0, 4, masked(15));
    put(PATCH_SECTION_FX, 0, 5, r(96));
    put(PATCH_SECTION_FX, 0, 2, 127);
    const unsigned a = u();
    const metapatch_param_coords_t cutoff{PATCH_SECTION_FX, 0, 4};
    // modulators() numbers the source of modulator slot n as 12 + n, so source 12 is the envelope
    // placed above. The amount is 68 to 126: a = 100 gives 100 % 59 = 41 and an amount of 109.
    metapatch_add_mapping(p_, 12, &cutoff, (unsigned char)(68 + a % 59), 0, 64);
}

// Fills only oscillator slot 0 and effect slot 0. Modulator slot 0 and the first mappings stay as
// run() copied them from the default patch.
void Generator::exciter() {
    const unsigned k = r(3);
    if (k == 1) {
        place(PATCH_SECTION_OSC, 0, METAPATCH_OSC_WIND);
        put(PATCH_SECTION_OSC, 0, 1, r(127));
        put(PATCH_SECTION_OSC, 0, 2, r(127));
        put(PATCH_SECTION_OSC, 0, 3, r(127));
    } else if (k == 2) {
        place(PATCH_SECTION_OSC, 0, METAPATCH_OSC_STRIKE);
        // The draw is below 32, so OR with 32 acts as an addition and gives 32 to 63.
        put(PATCH_SECTION_OSC, 0, 1, masked(31) | 32u);
        put(PATCH_SECTION_OSC, 0, 2, r(127));
        put(PATCH_SECTION_OSC, 0, 3, 0);
    } else {
        place(PATCH_SECTION_OSC, 0, METAPATCH_OSC_BOW);
        put(PATCH_SECTION_OSC, 0, 1, r(127));
        put(PATCH_SECTION_OSC, 0, 2, r(127));
    }
    // Out of ten values, 0 to 4 take the modal resonator, 5 to 8 the string resonator and 9 the
    // snare drum.
    const unsigned q = r(10);
    if (q >= 5) {
        place(PATCH_SECTION_FX, 0, q == 9 ? METAPATCH_FX_SNARE_DRUM : METAPATCH_FX_STRING_RESONATOR);
        put(PATCH_SECTION_FX, 0, 8, 1);
        put(PATCH_SECTION_FX, 0, 9, 1);
        put(PATCH_SECTION_FX, 0, 10, 64);
        put(PATCH_SECTION_FX, 0, 11, 64);
        put(PATCH_SECTION_FX, 0, 4, r(127));
        // Gives 8 to 126, so this parameter stays clear of the bottom of its scale.
        put(PATCH_SECTION_FX, 0, 5, r(119) + 8);
        put(PATCH_SECTION_FX, 0, 6, masked(63) + 32);
        put(PATCH_SECTION_FX, 0, 7, r(127));
        // r(31) is at most 30 and shares no bits with 96, so the result is 96 to 126.
        put(PATCH_SECTION_FX, 0, 2, r(31) | 96u);
        put(PATCH_SECTION_FX, 0, 3, r(31) | 96u);
        // One voice (a count of 0 would lie outside the parameter's range).
        if (q != 9) put(PATCH_SECTION_FX, 0, 8, 1);
    } else {
        place(PATCH_SECTION_FX, 0, METAPATCH_FX_MODAL_RESONATOR);
        put(PATCH_SECTION_FX, 0, 9, 1);
        put(PATCH_SECTION_FX, 0, 10, 64);
        put(PATCH_SECTION_FX, 0, 11, 64);
        put(PATCH_SECTION_FX, 0, 4, r(127));
        put(PATCH_SECTION_FX, 0, 5, r(127));
        put(PATCH_SECTION_FX, 0, 6, masked(63) + 32);
        put(PATCH_SECTION_FX, 0, 7, r(127));
        // Gives 64 to 126, while the next parameter, from a five-bit mask, gives 64 to 95.
        put(PATCH_SECTION_FX, 0, 2, r(63) | 64u);
        put(PATCH_SECTION_FX, 0, 3, masked(31) | 64u);
        put(PATCH_SECTION_FX, 0, 8, 1);
    }
}

// Tries effect slots 2, 3 and 4 in turn and ends at the first that is not filled, so the added
// effects have no gaps between them.
void Generator::add_effects() {
    for (unsigned l = 0; l < 3; ++l) {
        // The chance of stopping grows from 1 in 10 to 1 in 9 and 1 in 8. The draw comes before
        // the load test, so its word is spent even when the budget is already exceeded.
        if (r(10 - l) == 0 || load() > METAPATCH_RANDOM_LOAD_BUDGET) return;
        const unsigned j = 2 + l;
        bool placed = false;
        for (unsigned attempt = 0; attempt < 30 && !placed; ++attempt) {
            const unsigned choice = kEffectChoices[r(14)];
            if (l >= 1 && choice == slot(PATCH_SECTION_FX, 0)[0]) continue;
            if (l == 2 && choice == slot(PATCH_SECTION_FX, 1)[0]) continue;
            // The candidate goes into the real slot because its load can only be measured there;
            // if the patch reaches the budget, type 0 is placed over it again.
            place(PATCH_SECTION_FX, j, choice);
            const Shaping sh = shaping_of(choice);
            const metapatch_module_t* m = module(PATCH_SECTION_FX, j);
            for (uint64_t k = 1; k < m->param_count; ++k) {
                const metapatch_param_t& prm = m->params[k];
                const metapatch_type_t* t = prm.type;
                const bool wet = t->tag == METAPATCH_TAG_DRY_WET;
                // Parameters that are neither main nor wet keep this default.
                unsigned v = prm.default_value;
                if (prm.main) {
                    // The order of the tests matters: a bipolar parameter is shaped round 64 even
                    // if it is also wet. The int cast there lets the draw go below zero; for a
                    // booster, a draw of 0 gives -32 * 0.5 + 64 = 48.
                    if (t->kind == METAPATCH_KIND_ORDINAL)
                        v = r(unsigned(t->value_count));
                    else if (t->kind == METAPATCH_KIND_STEPPED)
                        v = t->min + r(t->max);
                    else if (t->bipolar)
                        v = unsigned(float(int(r(63)) - 32) * sh.l + 64.0f);
                    else if (wet)
                        v = unsigned(float(r(127 - sh.c)) * sh.m + float(sh.c));
                    else
                        v = unsigned(float(r(127 - sh.z)) * sh.l + float(sh.z));
                } else if (wet) {
                    // A wet amount that is not a main parameter starts at 32 for every type and is
                    // scaled by l, so a granular processor gets 32 to 55.
                    v = unsigned(float(r(95)) * sh.l + 32.0f);
                }
                put(PATCH_SECTION_FX, j, unsigned(k), v);
            }
            // The new effect must keep the patch within the budget.
            if (load() < METAPATCH_RANDOM_LOAD_BUDGET)
                placed = true;
            else
                place(PATCH_SECTION_FX, j, 0);
        }
        // Thirty attempts without success end the whole chain, so effects_filled_ remains a count
        // of consecutive slots.
        if (!placed) return;
        ++effects_filled_;
    }
}

// Adds modulators from slot 1 on, slot 0 being taken, and gives each one a mapping. A round that
// finds no usable target leaves its modulator slot as it was, so there can be gaps.
void Generator::modulators() {
    for (unsigned n = 1; n < 16; ++n) {
        if (r(3) == 0) return;
        // All three words are drawn before any of them is used, so a round takes them whichever
        // target it ends up with.
        const unsigned rr = u(), s = u(), vv = u();
        const bool envelope = rr % 3 == 0;
        metapatch_module_coords_t target;
        // With two oscillators, one residue in ten aims at an oscillator and a further draw picks
        // which; with an exciter it is one in six and no further draw. The rest go to an effect.
        if (!exciter_plan_ && s % 10 == 0)
            target = {PATCH_SECTION_OSC, (unsigned char)(coin() ? 1 : 0)};
        else if (exciter_plan_ && s % 6 == 0)
            target = {PATCH_SECTION_OSC, 0};
        else {
            const unsigned x = u();
            // Both branches give x modulo the number of filled effects: x = 7 with 3 effects picks
            // slot 1.
            target = {PATCH_SECTION_FX, (unsigned char)(x < effects_filled_ ? x : x % effects_filled_)};
        }
        const metapatch_module_t* m = module(target.section, target.slot);
        if (m == nullptr || m->param_count == 0) continue;
        int found = -1;
        // Picks with repetition, so the search can miss a suitable parameter even though the
        // module has one; the round is then dropped.
        for (uint64_t attempt = 0; attempt < m->param_count; ++attempt) {
            const unsigned k = r(unsigned(m->param_count));
            if (m->params[k].main && m->params[k].type->kind == METAPATCH_KIND_CONTINUOUS) {
                found = int(k);
                break;
            }
        }
        if (found < 0) continue;
        // A mapping stores the place in the module's mappable list, not the parameter index. If
        // that list were 2, 4, 5, parameter 4 would be stored as 1.
        int position = -1;
        for (uint64_t d = 0; d < m->mappable_count; ++d)
            if (m->mappable[d] == found) position = int(d);
        if (position < 0) continue;
        const unsigned free_slot = metapatch_first_unassigned_mapping_slot(p_);
        // Checked before the modulator is placed, so a full mapping table leaves no modulator
        // without a mapping.
        if (free_slot >= PATCH_MAPPINGS_SLOTS) return;
        unsigned char* map = slot(PATCH_SECTION_MAPPINGS, free_slot);
        const metapatch_module_t& mapping = metapatch_section_mappings_module[0];
        for (uint64_t k = 0; k < mapping.param_count; ++k) map[k] = mapping.params[k].default_value;
        // Sources run from 13 to 27 here, just below the macros, which start at 28.
        map[0] = (unsigned char)(12 + n);
        // The target is stored as a module list identifier, which is not the global module index.
        map[1] = patch_module_list_id(target.section, target.slot);
        map[2] = (unsigned char)position;
        // Gives 64 to 95: vv = 45 leaves 13, stored as 77.
        map[3] = (unsigned char)((vv % 32) | 64);
        // Byte 6 is drawn before bytes 4 and 5; sorting these lines by index would change the
        // patch that a given word sequence produces.
        map[6] = (unsigned char)(r(48) + 40);
        map[4] = (unsigned char)masked(15);
        map[5] = (unsigned char)(masked(15) ^ 127u);
        map[7] = 0;
        map[8] = envelope ? 127 : 64;
        map[9] = 0;
        map[10] = 64;
        if (envelope) {
            place(PATCH_SECTION_MOD, n, METAPATCH_MOD_ENV_SIMPLE);
            put(PATCH_SECTION_MOD, n, 1, r(96));
            put(PATCH_SECTION_MOD, n, 2, r(96));
            // The bound is 64 to 127, so the modulo below never divides by zero. Drawing under a
            // random bound favours low values: a mask result of 27 gives a bound of 100 and a
            // value of 0 to 99.
            const unsigned bound = 127 - masked(63);
            put(PATCH_SECTION_MOD, n, 3, r(bound));
            put(PATCH_SECTION_MOD, n, 4, masked(31));
        } else {
            place(PATCH_SECTION_MOD, n, METAPATCH_MOD_LFO_SIMPLE);
            put(PATCH_SECTION_MOD, n, 1, r(96) + 8);
        }
    }
}

// Whether an active mapping uses value source `source` as its source or sidechain.
bool source_in_use(const unsigned char* patch, unsigned source) {
    for (unsigned j = 0; j < PATCH_MAPPINGS_SLOTS; ++j) {
        const unsigned char* map = patch + PATCH_MAPPINGS_OFFSET + j * PATCH_MAPPINGS_STRIDE;
        // A source byte of 0 marks a free mapping, so its sidechain byte is ignored and source 0
        // never counts as in use.
        if (map[0] != 0 && (map[0] == source || map[9] == source)) return true;
    }
    return false;
}

// Uses no random words: the mappings follow from the modules found in the patch, so those must all
// be placed before this runs.
void Generator::macros() {
    // The main oscillator and up to four of its continuous principal parameters.
    int osc_slot = -1;
    unsigned oscillators = 0;
    for (unsigned j = 0; j < PATCH_OSC_SLOTS; ++j) {
        const metapatch_module_t* m = module(PATCH_SECTION_OSC, j);
        if (m == nullptr || m->type_index == 0) continue;
        ++oscillators;
        if (osc_slot < 0) osc_slot = int(j);
    }
    unsigned params[4];
    unsigned param_count = 0;
    bool resonator_osc = false;
    if (osc_slot >= 0) {
        const metapatch_module_t* m = module(PATCH_SECTION_OSC, unsigned(osc_slot));
        resonator_osc = m->type_index == METAPATCH_OSC_MODAL_RESONATOR || m->type_index == METAPATCH_OSC_STRING_RESONATOR;
        for (uint64_t k = 0; k < m->param_count && param_count < 4; ++k) {
            const metapatch_type_t* t = m->params[k].type;
            // The kind alone is not enough here; the type's continuous flag must be set as well.
            if (m->params[k].main && t->kind == METAPATCH_KIND_CONTINUOUS && t->continuous) params[param_count++] = unsigned(k);
        }
    }
    // The first effect of each family.
    int resonator_fx = -1, filter = -1, drive = -1, eq = -1;
    unsigned drive_param = 0;
    metapatch_param_coords_t wet[2];
    unsigned wet_count = 0;
    for (unsigned j = 0; j < PATCH_FX_SLOTS; ++j) {
        const metapatch_module_t* m = module(PATCH_SECTION_FX, j);
        if (m == nullptr || m->type_index == 0) continue;
        const unsigned t = m->type_index;
        const unsigned char* s = slot(PATCH_SECTION_FX, j);
        // Types 1 to 3 are treated as the resonator family, and the macro mappings below use
        // parameters 4 to 7 of such an effect.
        if (t >= 1 && t <= 3) {
            if (resonator_fx < 0) resonator_fx = int(j);
        } else if (t == METAPATCH_FX_FILTER_SVF || t == METAPATCH_FX_FILTER_LADDER) {
            if (filter < 0) filter = int(j);
        } else if (t == METAPATCH_FX_CROSSFADER_DRIVE || t == METAPATCH_FX_SATURATING_AMPLIFIER ||
                   t == METAPATCH_FX_DRIVE || t == METAPATCH_FX_CROSSFOLDER) {
            if (drive < 0) {
                drive = int(j);
                // Prefers a parameter that now stands at 0 and otherwise falls back to another.
                // The amplifier from run() has parameter 2 set to 0, so parameter 2 is the one
                // chosen.
                if (t == METAPATCH_FX_CROSSFADER_DRIVE)
                    drive_param = s[4] == 0 ? 4 : 2;
                else
                    drive_param = s[2] == 0 ? 2 : 3;
            }
        } else if (t == METAPATCH_FX_SIMPLE_EQ) {
            if (eq < 0) eq = int(j);
        } else if (wet_count < 2) {
            // Takes at most one wet parameter from each effect, and only from effects outside the
            // families above.
            for (uint64_t k = 0; k < m->param_count; ++k)
                if (m->params[k].type->tag == METAPATCH_TAG_DRY_WET) {
                    wet[wet_count++] = {PATCH_SECTION_FX, (unsigned char)j, (unsigned char)k};
                    break;
                }
        }
    }

    const auto at = [](unsigned section, int slot_index, unsigned param) {
        return metapatch_param_coords_t{(unsigned char)section, (unsigned char)slot_index, (unsigned char)param};
    };
    bool full = false;
    // Maps one macro unless it is in use already; returns whether a mapping was added.
    const auto map_macro = [&](unsigned source, metapatch_param_coords_t dest, unsigned amount, unsigned sidechain = 0,
                               unsigned sidechain_amount = 64, bool even_if_used = false) {
        if (full) return false;
        // Also leaves a macro alone when it already serves as a sidechain or came in with the
        // default patch's mappings.
        if (!even_if_used && source_in_use(p_, source)) return false;
        const metapatch_add_mapping_result result =
            metapatch_add_mapping(p_, (unsigned char)source, &dest, (unsigned char)amount, (unsigned char)sidechain,
                                  (unsigned char)sidechain_amount);
        // From here on every further call returns at once, so no later macro tries to map.
        if (result == metapatch_add_mapping_result::full) full = true;
        return result == metapatch_add_mapping_result::added;
    };
    // Without an oscillator the slot is -1 and narrows to 255, but then param_count is 0 and
    // p_at() is not called.
    const metapatch_param_coords_t osc_p = at(PATCH_SECTION_OSC, osc_slot, 0);
    const auto p_at = [&](unsigned k) { return at(PATCH_SECTION_OSC, osc_p.slot, params[k]); };
    unsigned k = 0;

    bool timbre = false, chaos = false;
    if (k < param_count) timbre = map_macro(28, p_at(0), 127);
    // Shares parameter 0 with source 28 but at amount 64, with source 46 as its sidechain at 96.
    if (k < param_count) chaos = map_macro(30, p_at(0), 64, 46, 96);
    if (full) return;
    // The next parameter is used only if the first was really mapped; otherwise parameter 0 is
    // offered again.
    k = (timbre || chaos) ? 1 : 0;
    if (k < param_count) {
        bool mapped = map_macro(29, p_at(k), 127);
        // Source 30 is in use since its first mapping, so the check has to be overridden. The call
        // stands left of the OR so that it is made even when source 29 was mapped.
        if (chaos) mapped = map_macro(30, p_at(k), 64, 46, 96, true) || mapped;
        if (mapped) ++k;
    }
    if (full) return;
    if (resonator_osc)
        map_macro(31, at(PATCH_SECTION_OSC, osc_slot, 7), 127);
    else if (resonator_fx >= 0)
        map_macro(31, at(PATCH_SECTION_FX, resonator_fx, 7), 127);
    // Geometry and Material take the resonator effect, else the next oscillator parameter,
    // else the reverb.
    const unsigned material_sources[2] = {32, 33};
    // k moves on only after a successful mapping. With three parameters and k at 2, source 32
    // takes the last one and source 33 falls through to parameter 4 of general slot 4.
    for (unsigned i = 0; i < 2 && !full; ++i) {
        if (resonator_fx >= 0)
            map_macro(material_sources[i], at(PATCH_SECTION_FX, resonator_fx, 4 + i), 127);
        else if (k < param_count) {
            if (map_macro(material_sources[i], p_at(k), 127)) ++k;
        } else
            map_macro(material_sources[i], at(PATCH_SECTION_GENERAL, 4, 3 + i), 127);
    }
    if (full) return;
    if (resonator_fx >= 0)
        map_macro(34, at(PATCH_SECTION_FX, resonator_fx, 6), 0);
    else
        map_macro(34, at(PATCH_SECTION_GENERAL, 4, 5), 0);
    if (filter >= 0) map_macro(35, at(PATCH_SECTION_FX, filter, 5), 127);
    if (drive >= 0) map_macro(36, at(PATCH_SECTION_FX, drive, drive_param), 127);
    if (eq >= 0)
        map_macro(37, at(PATCH_SECTION_FX, eq, 3), 0);
    else if (filter >= 0)
        map_macro(37, at(PATCH_SECTION_FX, filter, 2), 0);
    map_macro(38, at(PATCH_SECTION_GENERAL, 4, 1), 96);
    // Needs a second oscillator, so a patch with a single one leaves source 39 unmapped.
    if (oscillators > 1) map_macro(39, at(PATCH_SECTION_GENERAL, 2, 1), 127);
    if (wet_count > 0) map_macro(40, wet[0], 127);
    if (wet_count > 1) map_macro(41, wet[1], 127);
}

void Generator::matrix() {
    slot(PATCH_SECTION_GENERAL, 6)[11] = 0;  // Morph
    unsigned char* alternate = slot(PATCH_SECTION_GENERAL, 7);
    // Macros 1 to 14 are sources 28 to 41, and macro 13, source 40, has its value in byte 12.
    // Unused macros draw no word, so this must follow macros().
    for (unsigned macro = 1; macro <= 14; ++macro)
        if (source_in_use(p_, 27 + macro)) alternate[macro - 1] = (unsigned char)r(127);
}

void Generator::run() {
    // 1. The default patch's modules, in the clean form of every slot.
    metapatch_init(p_);
    clear_unused_bytes();
    const patch_t base = patch_default();
    // Copies one stride each, so only oscillator slot 0, modulator slot 0 and the first three
    // mappings come from the default patch.
    std::memcpy(p_ + PATCH_OSC_OFFSET, base.sections + PATCH_OSC_OFFSET, PATCH_OSC_STRIDE);
    std::memcpy(p_ + PATCH_MOD_OFFSET, base.sections + PATCH_MOD_OFFSET, PATCH_MOD_STRIDE);
    std::memcpy(p_ + PATCH_MAPPINGS_OFFSET, base.sections + PATCH_MAPPINGS_OFFSET, 3 * PATCH_MAPPINGS_STRIDE);
    put(PATCH_SECTION_GENERAL, 0, 1, r(9));

    // 2. Two oscillators through a filter (three times in four), or an exciter and a resonator.
    exciter_plan_ = ((source_.next(source_.context) >> 16) & 3u) == 0;
    if (exciter_plan_)
        exciter();
    else
        two_oscillators();

    // 3. An amplifier, then up to three more effects, within the budget.
    if (load() < METAPATCH_RANDOM_LOAD_BUDGET) {
        place(PATCH_SECTION_FX, 1, METAPATCH_FX_SATURATING_AMPLIFIER);
        put(PATCH_SECTION_FX, 1, 3, r(63) | 64u);
        // macros() looks at this 0 when it chooses which amplifier parameter to map.
        put(PATCH_SECTION_FX, 1, 2, 0);
    }
    add_effects();

    // 4. Arpeggiator (left disabled), velocity envelope, glide.
    put(PATCH_SECTION_GENERAL, 5, 4, coin() ? 2 : 1);
    put(PATCH_SECTION_GENERAL, 5, 2, r(96) + 16);
    // One time in ten a second word gives 48 to 79; otherwise the value is 64 and no second word
    // is used.
    put(PATCH_SECTION_GENERAL, 5, 3, r(10) == 0 ? masked(31) + 48 : 64);
    put(PATCH_SECTION_GENERAL, 5, 0, r(15));
    put(PATCH_SECTION_GENERAL, 5, 1, r(10) + 4);
    if (r(7) == 0) {
        put(PATCH_SECTION_GENERAL, 1, 10, r(127));
        put(PATCH_SECTION_GENERAL, 1, 4, masked(31));
        put(PATCH_SECTION_GENERAL, 1, 6, masked(15));
        put(PATCH_SECTION_GENERAL, 1, 0, masked(15));
        put(PATCH_SECTION_GENERAL, 1, 2, masked(15) ^ 127u);
        put(PATCH_SECTION_GENERAL, 1, 3, masked(31));
        put(PATCH_SECTION_GENERAL, 1, 7, masked(63));
    }
    if ((u() & 3u) == 0) {
        put(PATCH_SECTION_GENERAL, 0, 4, masked(31));
        put(PATCH_SECTION_GENERAL, 0, 5, masked(1));
    }
    if (exciter_plan_) {
        // The exciter plays through the audio input's level on the Main bus.
        put(PATCH_SECTION_GENERAL, 2, 3, r(95) + 32);
        put(PATCH_SECTION_GENERAL, 2, 7, 2);
    }

    // 5. Modulators mapped to random parameters, then the macros and their alternate values.
    modulators();
    // Modulators take mapping slots first and the macros share what is left; matrix() then reads
    // which macros were mapped.
    macros();
    matrix();
}

// Fits the shared pool to the source interface; the context is ignored, so a null one will do.
uint32_t pool_next(void*) { return dsp_random(); }

}  // namespace

void metapatch_init_random(unsigned char* patch, const metapatch_random_source_t& source) {
    // The patch is left untouched when there is nothing to write to or to draw from.
    if (patch == nullptr || source.next == nullptr) return;
    Generator(patch, source).run();
}

void metapatch_init_random(unsigned char* patch) { metapatch_init_random(patch, {pool_next, nullptr}); }
