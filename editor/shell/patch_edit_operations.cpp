/*
 * Carries out edits that concern a patch as a whole: naming it, passing it through the clipboard
 * as text, closing gaps between slots, clearing or filling the macro mappings, and randomizing. An
 * edit starts from a result with a cleared change record and alters the caller's patch in place;
 * the operations it calls note their changes in that record, while paste and randomize mark
 * everything. A refused edit returns before it writes to the patch. The matrix fill first makes a
 * plan by reading the patch, then adds mappings that follow it.
 */
#include "editor/shell/patch_edit_operations.h"

#include "patch/metapatch.h"
#include "patch/patch_name.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"
#include "patch/patch_transaction.h"

#include <cstdio>
#include <cstring>

namespace {

patch_edit_result_t done_result() {
    patch_edit_result_t r;
    r.done = true;
    patch_update_clear(r.update);
    return r;
}

patch_edit_result_t refused_result() {
    patch_edit_result_t r;
    patch_update_clear(r.update);
    return r;
}

// For edits that replace the contents wholesale: every module is marked without comparing old and
// new.
void mark_all_changed(patch_update_t& update) { std::memset(update.modules, PATCH_UPDATE_SEVERAL, sizeof update.modules); }

// A name that fills the whole field has no terminator, so the search is bounded by the field. The
// view points into the patch and changes with it.
std::string_view stored_name(const patch_t& p) { return std::string_view(p.name, strnlen(p.name, sizeof p.name)); }

// ---- Base64 -----------------------------------------------------------------------------

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string base64_encode(const unsigned char* bytes, size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    // Three bytes become four characters of six bits each, and a short last group is filled with
    // zero bits and '='. The single byte 0x4D gives the indexes 19 and 16, hence "TQ==".
    for (size_t i = 0; i < size; i += 3) {
        const size_t n = size - i < 3 ? size - i : 3;
        const uint32_t w = uint32_t(bytes[i]) << 16 | (n > 1 ? uint32_t(bytes[i + 1]) << 8 : 0u) | (n > 2 ? bytes[i + 2] : 0u);
        out.push_back(kBase64Alphabet[(w >> 18) & 63]);
        out.push_back(kBase64Alphabet[(w >> 12) & 63]);
        out.push_back(n > 1 ? kBase64Alphabet[(w >> 6) & 63] : '=');
        out.push_back(n > 2 ? kBase64Alphabet[w & 63] : '=');
    }
    return out;
}

// Decodes `text` into exactly `size` bytes at `out`, or fails. Only the canonical text of
// those bytes is accepted: the exact length, padding only at the very end, and the bits that
// padding leaves over all zero, so a damaged or hand-edited text never reads as a patch.
bool base64_decode_exact(std::string_view text, unsigned char* out, size_t size) {
    // Rounded up to whole groups of four: 4 bytes need (4 + 2) / 3 * 4 = 8 characters. Sizes 5 and
    // 6 need 8 as well, so the exact byte count still has to be checked below.
    if (text.size() != (size + 2) / 3 * 4) return false;
    size_t written = 0;
    for (size_t q = 0; q < text.size(); q += 4) {
        const bool last = q + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const unsigned char c = (unsigned char)text[q + size_t(k)];
            // Padding counts only as the third or fourth character of the last group. Anywhere
            // else '=' goes on to base64_value, which rejects it.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return false;  // a character after padding
            v[k] = base64_value(c);
            if (v[k] < 0) return false;
        }
        const uint32_t w = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        const size_t n = size_t(3 - pad);
        // Checked before writing, so a text with too little padding cannot run past the buffer.
        // Earlier groups have been written by then, which is why a caller must not use the output
        // after a failure.
        if (written + n > size) return false;
        if (pad == 1 && (w & 0xFF) != 0) return false;
        // One byte uses only the top 8 of the 24 bits. "TQ==" gives 0x4D0000 and passes; "TR=="
        // gives 0x4D1000, which would decode to the same byte, and is refused.
        if (pad == 2 && (w & 0xFFFF) != 0) return false;
        out[written++] = (unsigned char)(w >> 16);
        if (n > 1) out[written++] = (unsigned char)(w >> 8);
        if (n > 2) out[written++] = (unsigned char)w;
    }
    return written == size;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

size_t utf8_characters(std::string_view s) {
    size_t n = 0;
    // Counts the bytes that are not UTF-8 continuation bytes, so a two-byte letter such as "é"
    // counts once.
    for (const char c : s) n += ((unsigned char)c & 0xC0) != 0x80;
    return n;
}

// ---- Compacting ---------------------------------------------------------------------------

bool slot_empty(const unsigned char* patch, unsigned section, unsigned slot) {
    const unsigned char* bytes = patch + patch_section_offset(section) + slot * patch_section_stride(section);
    return bytes[0] == 0;  // the type byte, or a mapping's source
}

// Not the exact opposite of slot_empty: a module whose type is outside the section's table is
// neither empty nor occupied. Compacting therefore neither fills such a slot nor moves it forward.
bool slot_occupied(const unsigned char* patch, unsigned section, unsigned slot) {
    const unsigned char* bytes = patch + patch_section_offset(section) + slot * patch_section_stride(section);
    if (section == PATCH_SECTION_MAPPINGS) return bytes[0] != 0;
    return bytes[0] != 0 && bytes[0] < metapatch_section[section].type_count;
}

// ---- Matrix ---------------------------------------------------------------------------------

bool is_macro(unsigned char source) { return source >= PATCH_EDIT_MACRO_FIRST && source <= PATCH_EDIT_MACRO_LAST; }

const unsigned char* mapping_bytes(const unsigned char* patch, unsigned slot) {
    return patch + PATCH_MAPPINGS_OFFSET + slot * PATCH_MAPPINGS_STRIDE;
}

bool macro_in_use(const unsigned char* patch, unsigned char macro) {
    for (unsigned m = 0; m < PATCH_MAPPINGS_SLOTS; ++m) {
        const unsigned char* b = mapping_bytes(patch, m);
        // Byte 0 is the mapping's source and byte 9 its sidechain source. A mapping without a
        // source is skipped, even if its sidechain byte still names the macro.
        if (b[0] != 0 && (b[0] == macro || b[9] == macro)) return true;
    }
    return false;
}

// The value sources named by the matrix fill.
enum : unsigned char {
    // The values run on from 28 to 41 in this order, so inserting a name would shift every source
    // after it.
    kTimbre = 28, kColor, kChaos, kPosition, kGeometry, kMaterial, kDecay, kResonate, kDrive, kBody, kSpace,
    kSource2, kFx1, kFx2,
};

constexpr unsigned char kReverbSlot = 4, kMainMixSlot = 2;

// What the fill found in the patch.
struct autofill_plan_t {
    bool has_osc = false, several_oscs = false, resonator_osc = false;
    unsigned char osc_slot = 0;
    unsigned char candidates[4] = {};  // storage indexes in the oscillator's slot
    unsigned candidate_count = 0;
    int resonator_fx = -1, filter_fx = -1, drive_fx = -1, eq_fx = -1;
    unsigned char drive_param = 0;
    int fx1 = -1, fx2 = -1;
    unsigned char fx1_param = 0, fx2_param = 0;
};

// Reads the patch without changing it. The first oscillator with a known type supplies the
// candidates, and a second one only sets several_oscs. For effects the lowest slot of each kind
// wins, and -1 means that none was found.
autofill_plan_t autofill_plan(const unsigned char* patch) {
    autofill_plan_t plan;
    for (unsigned char s = 0; s < PATCH_OSC_SLOTS; ++s) {
        const unsigned char type = patch[PATCH_OSC_OFFSET + s * PATCH_OSC_STRIDE];
        if (type < 1 || type >= METAPATCH_OSC_TYPE_COUNT) continue;
        if (plan.has_osc) {
            plan.several_oscs = true;
            break;
        }
        plan.has_osc = true;
        plan.osc_slot = s;
        plan.resonator_osc = type == 13 || type == 14;
        const metapatch_module_t& m = metapatch_section_osc_module[type];
        for (uint64_t i = 0; i < m.param_count && plan.candidate_count < 4; ++i) {
            const metapatch_param_t& p = m.params[i];
            // Takes up to four main parameters with a continuous range, in the order of the
            // module's table.
            if (p.main == 1 && p.type != nullptr && p.type->continuous && p.type->kind == METAPATCH_KIND_CONTINUOUS)
                plan.candidates[plan.candidate_count++] = p.storage;
        }
    }
    for (int s = 0; s < int(PATCH_FX_SLOTS); ++s) {
        const unsigned char* slot = patch + PATCH_FX_OFFSET + size_t(s) * PATCH_FX_STRIDE;
        const unsigned char type = slot[0];
        if (type == 0 || type >= METAPATCH_FX_TYPE_COUNT) continue;
        switch (type) {
            case 1: case 2: case 3:
                if (plan.resonator_fx < 0) plan.resonator_fx = s;
                break;
            case 7: case 8:
                if (plan.filter_fx < 0) plan.filter_fx = s;
                break;
            case 16: case 18: case 19: case 21:
                if (plan.drive_fx < 0) {
                    plan.drive_fx = s;
                    // A drive whose mix is at zero is heard only through its dry/wet.
                    if (type == 16) plan.drive_param = slot[4] == 0 ? 4 : 2;
                    else plan.drive_param = slot[2] == 0 ? 2 : 3;
                }
                break;
            case 9:
                if (plan.eq_fx < 0) plan.eq_fx = s;
                break;
            default: {
                const metapatch_module_t& m = metapatch_section_fx_module[type];
                for (uint64_t i = 0; i < m.param_count; ++i) {
                    const metapatch_type_t* t = m.params[i].type;
                    // Effects outside the special kinds above compete for two places by their
                    // first dry/wet parameter. The break after a match keeps one effect from
                    // taking both.
                    if (t == nullptr || t->tag != METAPATCH_TAG_DRY_WET) continue;
                    if (plan.fx1 < 0) {
                        plan.fx1 = s;
                        plan.fx1_param = (unsigned char)i;
                    } else if (plan.fx2 < 0) {
                        plan.fx2 = s;
                        plan.fx2_param = (unsigned char)i;
                    }
                    break;
                }
                break;
            }
        }
    }
    return plan;
}

// One fill run over a patch: adds mappings until the slots run out.
struct autofill_run_t {
    unsigned char* patch;
    patch_update_t& update;
    bool full = false;

    // True when the mapping was written; a destination a mapping cannot aim at is passed over.
    bool add(unsigned char source, metapatch_param_coords_t destination, unsigned char amount,
             unsigned char sidechain = 0, unsigned char sidechain_amount = 64) {
        if (full) return false;
        const metapatch_add_mapping_result r =
            metapatch_add_mapping(patch, source, &destination, amount, sidechain, sidechain_amount, &update);
        // Remembered for the rest of the run: later calls to add return at once and unused answers
        // false for every macro.
        if (r == metapatch_add_mapping_result::full) full = true;
        return r == metapatch_add_mapping_result::added;
    }
    // Looks at the patch as it is now, so mappings added earlier in the same run count as use.
    bool unused(unsigned char macro) const { return !full && !macro_in_use(patch, macro); }
};

}  // namespace

patch_edit_result_t patch_edit_save_name(patch_t& patch, uint64_t bank_index) {
    patch_edit_result_t r = done_result();
    const std::string_view name = stored_name(patch);
    if (name == "(empty)" || name == "(random)") {
        char user[PATCH_NAME_SIZE];
        // Bank index 41 gives "User42"; an index of 200 or more falls back to "User1". Names other
        // than the two placeholders are kept.
        const unsigned slot = bank_index < 200 ? unsigned(bank_index) + 1 : 1u;
        std::snprintf(user, sizeof user, "User%u", slot);
        patch_name_store(patch.name, sizeof patch.name, user);
        r.name_changed = true;
    }
    return r;
}

patch_edit_result_t patch_edit_rename(patch_t& patch, std::string_view utf8) {
    const std::string name = patch_name_filter(utf8);
    // Measured after filtering and in characters, not bytes, so a name that loses too much to the
    // filter is refused and the old one stays.
    if (utf8_characters(name) < 2) return refused_result();
    patch_edit_result_t r = done_result();
    // Has to be compared before the copy below overwrites the stored name.
    r.name_changed = stored_name(patch) != name;
    patch_name_copy(patch.name, sizeof patch.name, name.data(), name.size());
    return r;
}

std::string patch_clipboard_text(const patch_t& patch) {
    unsigned char record[PATCH_RECORD_SIZE];
    patch_write(patch, record);
    return base64_encode(record, sizeof record);
}

bool patch_clipboard_decode(std::string_view text, patch_t& patch) {
    unsigned char record[PATCH_RECORD_SIZE];
    if (!base64_decode_exact(trimmed(text), record, sizeof record)) return false;
    // Read into a local patch first, so the caller's patch is replaced only when both the text and
    // the record are accepted.
    patch_t read{};
    if (!patch_read(read, record, sizeof record)) return false;
    patch = read;
    return true;
}

patch_edit_result_t patch_edit_paste(patch_t& patch, std::string_view clipboard_text) {
    patch_t pasted{};
    if (!patch_clipboard_decode(clipboard_text, pasted)) return refused_result();
    patch_edit_result_t r = done_result();
    // Taken before the copy, after which both names would be equal. The whole field is compared,
    // including bytes behind a terminator.
    r.name_changed = std::memcmp(patch.name, pasted.name, sizeof patch.name) != 0;
    std::memcpy(&patch, &pasted, sizeof patch);
    mark_all_changed(r.update);
    return r;
}

patch_edit_result_t patch_edit_compact(unsigned char* patch) {
    patch_edit_result_t r = done_result();
    for (const unsigned section : {unsigned(PATCH_SECTION_FX), unsigned(PATCH_SECTION_MOD), unsigned(PATCH_SECTION_MAPPINGS)}) {
        const unsigned count = unsigned(patch_section_slot_count(section));
        // Each hole is swapped with the next occupied slot, which keeps the occupied ones in
        // order. With A, hole, B, hole, C the swap of 1 and 2 gives A, B, hole, hole, C, and the
        // swap of 2 and 4 gives A, B, C and two holes at the end.
        for (unsigned i = 0; i < count; ++i) {
            if (!slot_empty(patch, section, i)) continue;
            unsigned k = i + 1;
            while (k < count && !slot_occupied(patch, section, k)) ++k;
            if (k == count) break;  // nothing occupied after the hole
            const patch_transaction_t t =
                patch_transaction_swap((unsigned char)section, (unsigned char)i, (unsigned char)k);
            patch_transaction_process(patch, &t, 1, r.update);
        }
    }
    return r;
}

patch_edit_result_t patch_edit_unmap_matrix(unsigned char* patch) {
    patch_edit_result_t r = done_result();
    for (unsigned char m = 0; m < PATCH_MAPPINGS_SLOTS; ++m) {
        const unsigned char* b = mapping_bytes(patch, m);
        // A sidechain from a macro drags the whole mapping out, whatever its own source.
        if (!is_macro(b[0]) && !is_macro(b[9])) continue;
        // Setting the source to 0 is what makes a mapping empty. The slot stays where it is, so
        // this can leave holes between the remaining mappings.
        const patch_transaction_t t = patch_transaction_set({PATCH_SECTION_MAPPINGS, m, 0}, 0);
        patch_transaction_process(patch, &t, 1, r.update);
    }
    return r;
}

patch_edit_result_t patch_edit_randomize(unsigned char* patch, const metapatch_random_source_t* source) {
    patch_edit_result_t r = done_result();
    if (source != nullptr) metapatch_init_random(patch, *source);
    else metapatch_init_random(patch);
    mark_all_changed(r.update);
    return r;
}

// Gives each unused macro a destination that suits the modules present. A macro that already
// appears in a mapping, as source or sidechain, is left as the user set it. The order of the steps
// matters: it decides who gets the next oscillator candidate and which macros go without when the
// mapping slots run out.
patch_edit_result_t patch_edit_autofill_matrix(unsigned char* patch) {
    patch_edit_result_t r = done_result();
    const autofill_plan_t plan = autofill_plan(patch);
    autofill_run_t run{patch, r.update};

    const auto candidate = [&](unsigned n) {
        return metapatch_param_coords_t{PATCH_SECTION_OSC, plan.osc_slot, plan.candidates[n]};
    };
    const auto fx = [](int slot, unsigned char param) {
        return metapatch_param_coords_t{PATCH_SECTION_FX, (unsigned char)slot, param};
    };
    const auto general = [](unsigned char slot, unsigned char param) {
        return metapatch_param_coords_t{PATCH_SECTION_GENERAL, slot, param};
    };
    const bool with_candidates = plan.has_osc && plan.candidate_count > 0;

    // The first two macros shape the oscillator's first main parameter; "Chaos" moves it at
    // random, and follows "Color" onto the second one.
    unsigned n = 0;
    bool chaos_added = false;
    if (with_candidates) {
        bool added = false;
        if (run.unused(kTimbre)) added |= run.add(kTimbre, candidate(0), 127);
        if (run.unused(kChaos)) {
            chaos_added = run.add(kChaos, candidate(0), 64, PATCH_EDIT_SOURCE_RANDOM, 96);
            added |= chaos_added;
        }
        // If neither mapping was written, the first candidate stays free for Color.
        n = added ? 1 : 0;
    }
    if (plan.has_osc && n < plan.candidate_count) {
        bool color_added = false;
        if (run.unused(kColor)) color_added = run.add(kColor, candidate(n), 127);
        if (chaos_added) {
            // Added without asking unused, which would answer false here because Chaos was mapped
            // just above.
            run.add(kChaos, candidate(n), 64, PATCH_EDIT_SOURCE_RANDOM, 96);
            ++n;
        } else if (color_added) {
            ++n;
        }
    }
    // Has no general fallback: without a resonator, as oscillator or effect, this macro stays
    // unmapped.
    if (run.unused(kPosition)) {
        if (plan.has_osc && plan.resonator_osc)
            run.add(kPosition, {PATCH_SECTION_OSC, plan.osc_slot, 7}, 127);
        else if (plan.resonator_fx >= 0)
            run.add(kPosition, fx(plan.resonator_fx, 7), 127);
    }
    // Prefers a resonator effect, then the next candidate, then the reverb slot, which needs no
    // module to be present. The candidate is counted as taken so that Material gets a different
    // one.
    if (run.unused(kGeometry)) {
        if (plan.resonator_fx >= 0) {
            run.add(kGeometry, fx(plan.resonator_fx, 4), 127);
        } else if (plan.has_osc && n < plan.candidate_count) {
            run.add(kGeometry, candidate(n), 127);
            ++n;
        } else {
            run.add(kGeometry, general(kReverbSlot, 3), 127);
        }
    }
    if (run.unused(kMaterial)) {
        if (plan.resonator_fx >= 0) run.add(kMaterial, fx(plan.resonator_fx, 5), 127);
        else if (plan.has_osc && n < plan.candidate_count) run.add(kMaterial, candidate(n), 127);
        else run.add(kMaterial, general(kReverbSlot, 4), 127);
    }
    if (run.unused(kDecay)) {
        if (plan.resonator_fx >= 0) run.add(kDecay, fx(plan.resonator_fx, 6), 0);
        else run.add(kDecay, general(kReverbSlot, 5), 0);
    }
    if (run.unused(kResonate) && plan.filter_fx >= 0) run.add(kResonate, fx(plan.filter_fx, 5), 127);
    if (run.unused(kDrive) && plan.drive_fx >= 0) run.add(kDrive, fx(plan.drive_fx, plan.drive_param), 127);
    // Prefers an equalizer effect over a filter, and stays unmapped when the patch has neither.
    if (run.unused(kBody)) {
        if (plan.eq_fx >= 0) run.add(kBody, fx(plan.eq_fx, 3), 0);
        else if (plan.filter_fx >= 0) run.add(kBody, fx(plan.filter_fx, 2), 0);
    }
    if (run.unused(kSpace)) run.add(kSpace, general(kReverbSlot, 1), 96);
    if (run.unused(kSource2) && plan.several_oscs) run.add(kSource2, general(kMainMixSlot, 1), 127);
    // The plan fills the first place before the second, so a patch with one such effect maps only
    // this macro.
    if (run.unused(kFx1) && plan.fx1 >= 0) run.add(kFx1, fx(plan.fx1, plan.fx1_param), 127);
    if (run.unused(kFx2) && plan.fx2 >= 0) run.add(kFx2, fx(plan.fx2, plan.fx2_param), 127);
    return r;
}
