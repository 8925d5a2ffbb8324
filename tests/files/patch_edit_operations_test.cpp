// The operations on the whole patch: what save, rename, paste, compact, unmap, randomize and
// the matrix fill do to the patch bytes and which modules they report changed; and the
// clipboard text, which must come back as the same patch and refuse anything damaged.
#include "editor/shell/patch_edit_operations.h"
#include "patch/metapatch.h"
#include "patch/patch_name.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"
#include "patch/patch_transaction.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Searches the section's type table by id, so the tests don't depend on type numbers. The position
// found is the value a slot keeps in byte 0. An unknown id records a test failure but does not
// stop the test: 0 is returned and the caller goes on with it.
unsigned char type_index(unsigned section, const char* id) {
    const metapatch_section_t& s = metapatch_section[section];
    for (unsigned i = 0; i < s.type_count; ++i)
        if (std::strcmp(s.modules[i].id, id) == 0) return (unsigned char)i;
    ADD_FAILURE() << "no module type " << id;
    return 0;
}

// Goes through a patch transaction instead of writing the byte itself. The update mask filled on
// the way is dropped, so the masks checked later hold just what the operation under test reported.
void set(patch_t& p, unsigned char section, unsigned char slot, unsigned char param, unsigned char value) {
    patch_update_t u;
    patch_update_clear(u);
    const patch_transaction_t t = patch_transaction_set({section, slot, param}, value);
    patch_transaction_process(p.sections, &t, 1, u);
}

// Points into the patch itself, so writes through it change `p`. `m` is not checked and must stay
// below PATCH_MAPPINGS_SLOTS. Byte 0 is the source, and 0 there means a free slot.
unsigned char* mapping(patch_t& p, unsigned m) { return p.sections + PATCH_MAPPINGS_OFFSET + m * PATCH_MAPPINGS_STRIDE; }
// Byte 0 of the slot is the effect type, 0 for an empty slot; the index is not checked. Unlike
// `set`, a write through this pointer bypasses the transaction, which lets a test plant a type
// byte that does not exist.
unsigned char* fx_slot(patch_t& p, unsigned s) { return p.sections + PATCH_FX_OFFSET + s * PATCH_FX_STRIDE; }
unsigned char* mod_slot(patch_t& p, unsigned s) { return p.sections + PATCH_MOD_OFFSET + s * PATCH_MOD_STRIDE; }

// Stricter than comparing names and sections one by one: bytes behind the name's terminator count
// too, so a refused operation that touched even those is noticed.
bool same_bytes(const patch_t& a, const patch_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool mask_unchanged(const patch_update_t& u) {
    for (const unsigned char m : u.modules)
        if (m != PATCH_UPDATE_UNCHANGED) return false;
    return true;
}

// Asks for PATCH_UPDATE_SEVERAL in each entry, so it is not the opposite of `mask_unchanged`: a
// mask with some modules marked and others not fails both.
bool mask_all_changed(const patch_update_t& u) {
    for (const unsigned char m : u.modules)
        if (m != PATCH_UPDATE_SEVERAL) return false;
    return true;
}

// A mapping as the user reads it: "Timbre > OSC1 Harmonic structure 127", with " + Random 96"
// for a sidechain.
std::string describe(patch_t& p, unsigned m) {
    // Bytes read here: 0 source, 1 destination module, 2 destination parameter, 3 amount, 9
    // sidechain source, 10 sidechain amount.
    const unsigned char* b = mapping(p, m);
    const metapatch_type_t* sources = metapatch_type_by_id("value_source");
    const metapatch_type_t* modules = metapatch_type_by_id("module_list");
    std::string text = metapatch_type_value_name(sources, b[0]);
    const metapatch_module_coords_t c = patch_module_list_coords(b[1]);
    // The module is looked up from the type now in the destination slot, and byte 2 is an index
    // into that module's own list of mappable parameters. The same mapping bytes therefore read
    // differently once the slot's type changes.
    const metapatch_module_t* module = metapatch_module(p.sections, c.section, c.slot);
    text += std::string(" > ") + modules->values[b[1]].short_name + " ";
    // No module in the slot, or an index past its mappable list, ends the text with "?" instead of
    // reading outside the tables.
    if (module == nullptr || b[2] >= module->mappable_count) return text + "?";
    // Entries below 32 are ordinary parameters and the rest are virtual ones counted from 32: 5
    // names params[5], 35 names virtual_params[3].
    const unsigned e = module->mappable[b[2]];
    text += e < 32 ? module->params[e].name : module->virtual_params[e - 32].name;
    text += " " + std::to_string(b[3]);
    // Source 0 means no sidechain, so its amount is left out of the text whatever byte 10 holds.
    if (b[9] != 0) text += std::string(" + ") + metapatch_type_value_name(sources, b[9]) + " " + std::to_string(b[10]);
    return text;
}

// Free slots are skipped, so the list shows the order of the mappings but not the holes between
// them. A test that cares about the exact slot has to look at `mapping` or the update mask.
std::vector<std::string> mappings_from(patch_t& p, unsigned first) {
    std::vector<std::string> out;
    for (unsigned m = first; m < PATCH_MAPPINGS_SLOTS; ++m)
        if (mapping(p, m)[0] != 0) out.push_back(describe(p, m));
    return out;
}

// The default patch holds three mappings; the fill adds after them.
constexpr unsigned kDefaultMappings = 3;

// The field is cleared first because the copy leaves out the terminator; the zeros behind the text
// end it. `name` must be shorter than the field, or no terminating zero remains.
patch_t with_name(const char* name) {
    patch_t p = patch_default();
    std::memset(p.name, 0, sizeof p.name);
    std::memcpy(p.name, name, std::strlen(name));
    return p;
}

// ---- Save and rename ------------------------------------------------------------------------

TEST(PatchEditSave, OnlyTheTwoPlaceholderNamesBecomeUserNames) {
    struct Case {
        const char* name;
        // Counted from 0, while the names count from 1: index 5 gives "User6" and 199 gives
        // "User200".
        uint64_t bank_index;
        const char* saved;
    } cases[] = {
        {"(empty)", 5, "User6"},
        {"(random)", 199, "User200"},
        {"(empty)", 0, "User1"},
        {"(empty)", 200, "User1"},   // an index outside the bank writes slot 0
        {"(empty) ", 5, "(empty) "}, // only the exact names are placeholders
        {"(EMPTY)", 5, "(EMPTY)"},
        {"(Random)", 5, "(Random)"},
        {"Glass Bell", 5, "Glass Bell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.bank_index));
        patch_t p = with_name(c.name);
        const patch_t before = p;
        const patch_edit_result_t r = patch_edit_save_name(p, c.bank_index);
        EXPECT_TRUE(r.done);
        EXPECT_STREQ(p.name, c.saved);
        // Saving is done in each case, but the name counts as changed just when its text differs:
        // "Glass Bell" stays and reports false, "(empty)" at 5 becomes "User6" and reports true.
        EXPECT_EQ(r.name_changed, std::strcmp(c.name, c.saved) != 0);
        EXPECT_EQ(std::memcmp(p.sections, before.sections, PATCH_SECTIONS_SIZE), 0);
        EXPECT_TRUE(mask_unchanged(r.update));
        EXPECT_EQ(p.name[sizeof p.name - 1], 0);
    }
}

TEST(PatchEditRename, KeepsWholeAllowedCharactersUpToFifteenBytes) {
    struct Case {
        // The lower limit counts characters and the upper one bytes. The degree sign is one
        // character of two bytes in UTF-8, so alone it is too short, and after fourteen letters it
        // would need 14 + 2 = 16 bytes and is dropped whole, not cut in half. A hex escape in
        // these literals swallows any hex digits that follow it, so the letter after one must not
        // be a to f.
        const char* text;
        const char* stored;  // null: refused
    } cases[] = {
        {"", nullptr},
        {"A", nullptr},
        {"  a   ", nullptr},          // one character once trimmed
        {"\xC2\xB0", nullptr},        // one character of two bytes
        {"<>", nullptr},              // nothing allowed is left
        {"ab", "ab"},
        {"  Warm Pad  ", "Warm Pad"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO"},  // sixteen characters keep fifteen
        {"abcdefghijklmn\xC2\xB0", "abcdefghijklmn"},  // the degree sign would be bytes 15 and 16
        {"Cold 30\xC2\xB0", "Cold 30\xC2\xB0"},
        {"Bad\x01Na\xFFme", "BadName"},
        {"Lead <3>", "Lead 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        patch_t p = with_name("Old Name");
        const patch_t before = p;
        const patch_edit_result_t r = patch_edit_rename(p, c.text);
        // A refusal must leave the old name and the sections as they were, which the comparison of
        // the whole patch covers.
        if (c.stored == nullptr) {
            EXPECT_FALSE(r.done);
            EXPECT_TRUE(same_bytes(p, before));
            continue;
        }
        EXPECT_TRUE(r.done);
        EXPECT_TRUE(r.name_changed);
        EXPECT_STREQ(p.name, c.stored);
        // "Old Name" has eight bytes, so storing "ab" over it could leave "Name" behind the
        // terminator. The string comparison above stops at the first zero and would miss that.
        for (size_t i = std::strlen(c.stored); i < sizeof p.name; ++i) EXPECT_EQ(p.name[i], 0) << i;
        EXPECT_EQ(std::memcmp(p.sections, before.sections, PATCH_SECTIONS_SIZE), 0);
    }
    // The same name again is still a rename the user asked for.
    patch_t p = with_name("Old Name");
    const patch_edit_result_t r = patch_edit_rename(p, "Old Name");
    EXPECT_TRUE(r.done);
    EXPECT_FALSE(r.name_changed);
}

// ---- Clipboard --------------------------------------------------------------------------------

patch_t edited_patch() {
    // Differs from the default patch in the oscillator and effect sections and has a name with a
    // two-byte character, 7 + 2 + 4 = 13 bytes long, so bytes lost or shifted on the way through
    // the clipboard show up.
    patch_t p = patch_default();
    set(p, PATCH_SECTION_OSC, 0, 0, type_index(PATCH_SECTION_OSC, "modal_resonator"));
    set(p, PATCH_SECTION_OSC, 0, 5, 99);
    set(p, PATCH_SECTION_FX, 2, 0, type_index(PATCH_SECTION_FX, "filter_svf"));
    set(p, PATCH_SECTION_FX, 2, 4, 17);
    patch_name_store(p.name, sizeof p.name, "Struck \xC2\xB0 Bar");
    return p;
}

// Fills the patch with a pattern that a decoder would hardly write by chance. If a refused text
// had cleared or partly written its output, the comparison with a fresh sentinel would fail.
patch_t sentinel() {
    patch_t p;
    std::memset(&p, 0xA5, sizeof p);
    return p;
}

TEST(PatchClipboard, TextIsTheStandardBase64OfTheRecordAndReadsBack) {
    const patch_t p = edited_patch();
    const std::string text = patch_clipboard_text(p);
    unsigned char record[PATCH_RECORD_SIZE];
    patch_write(p, record);
    // The form every other Base64 reader understands: the framework's own encoding.
    EXPECT_EQ(text, juce::Base64::toBase64(record, sizeof record).toStdString());
    // A record has 1024 bytes, that is 341 groups of three and one byte over. Base64 writes four
    // characters for each begun group: 342 * 4 = 1368, the last two of them "=".
    EXPECT_EQ(text.size(), 1368u);
    EXPECT_EQ(text.find_first_of("\r\n "), std::string::npos);

    // White space around the text is accepted because a copied text may pick it up at its ends;
    // inside the text it is refused, as the next test shows.
    for (const std::string& pasted : {text, text + "\n", "\r\n\t " + text + " \r\n"}) {
        patch_t q = sentinel();
        ASSERT_TRUE(patch_clipboard_decode(pasted, q));
        // Sections and name are compared separately, since `q` began as a sentinel and its bytes
        // behind the name's terminator are not part of what is promised here.
        EXPECT_EQ(std::memcmp(q.sections, p.sections, PATCH_SECTIONS_SIZE), 0);
        EXPECT_STREQ(q.name, "Struck \xC2\xB0 Bar");
    }
}

TEST(PatchClipboard, DamagedTextsAreRefusedAndChangeNothing) {
    const std::string good = patch_clipboard_text(edited_patch());
    unsigned char record[PATCH_RECORD_SIZE];
    patch_write(edited_patch(), record);
    const auto base64 = [](const unsigned char* bytes, size_t n) { return juce::Base64::toBase64(bytes, n).toStdString(); };
    // This copy and the next change one header byte each and leave the rest alone. Their texts are
    // still proper Base64 of the right length, so the decoder can refuse them only by looking into
    // the record.
    unsigned char version2[PATCH_RECORD_SIZE];
    std::memcpy(version2, record, sizeof record);
    version2[1] = 2;
    unsigned char not_p[PATCH_RECORD_SIZE];
    std::memcpy(not_p, record, sizeof record);
    not_p[0] = 'Q';
    // 1025 bytes are 341 groups of three and two bytes over, which again makes 342 * 4 = 1368
    // characters. This text is as long as a good one and differs in its padding, one "=" instead
    // of two, so a check of the text's length alone would let it through.
    std::vector<unsigned char> longer(record, record + sizeof record);
    longer.push_back(0x80);

    // With one byte in the last quad, its second character carries two bits of data and four spare
    // bits. A, Q, g and w leave the spare bits zero; "x" is 49, binary 110001, and sets one. A
    // lenient reader would ignore that bit, and several texts would then stand for the same
    // record.
    std::string odd_padding = good;  // "..Xw==": the bits under the padding must be zero
    odd_padding[odd_padding.size() - 3] = 'x';
    std::string star = good;
    star[500] = '*';
    std::string url_safe = good;
    // The swap needs a character that differs between the two alphabets. Were there none in this
    // text, the assertion stops the test before `slot` is used as an index.
    const size_t slash = url_safe.find_first_of("+/");
    ASSERT_NE(slash, std::string::npos);
    url_safe[slash] = url_safe[slash] == '+' ? '-' : '_';
    std::string inner_padding = good;
    inner_padding[600] = '=';

    // Several texts keep a length divisible by four, so that rule alone does not catch them: a
    // lost quad leaves 1364 characters, two texts make 2736, and a star or an inner "=" keeps
    // 1368.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"white space only", " \n\t"},
        {"last character lost", good.substr(0, good.size() - 1)},
        {"one quad lost", good.substr(4)},
        {"a character added", good + "A"},
        {"two texts", good + good},
        {"a line break inside", good.substr(0, 76) + "\n" + good.substr(76)},
        {"a space inside", good.substr(0, 100) + " " + good.substr(100)},
        {"not Base64", star},
        {"the URL-safe alphabet", url_safe},
        {"padding inside", inner_padding},
        {"bits under the padding", odd_padding},
        {"a record of 1023 bytes", base64(record, 1023)},
        {"a record of 1025 bytes", base64(longer.data(), longer.size())},
        {"version 2", base64(version2, sizeof version2)},
        {"not a record", base64(not_p, sizeof not_p)},
        {"plain words", "Hello, this is not a patch at all."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each text is tried twice: the decoder must leave its output untouched, and the paste
        // built for the editor must leave the current patch, name included, as it was.
        patch_t q = sentinel();
        EXPECT_FALSE(patch_clipboard_decode(c.text, q));
        EXPECT_TRUE(same_bytes(q, sentinel()));

        patch_t current = edited_patch();
        const patch_t before = current;
        const patch_edit_result_t r = patch_edit_paste(current, c.text);
        EXPECT_FALSE(r.done);
        EXPECT_TRUE(same_bytes(current, before));
    }
}

TEST(PatchClipboard, RandomTextsNeverReadPastTheirEnd) {
    // Under the sanitizers this shows that no text, however long or odd, is read beyond its
    // end; a text of another length than one record's is never taken.
    const std::string good = patch_clipboard_text(edited_patch());
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing text
    // comes up again on the next run.
    std::mt19937 r(37);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \n\r\t*-_";
    for (int i = 0; i < 3000; ++i) {
        std::string text = good;
        // Three kinds of text: the good one cut short or lengthened with zero bytes, the good one
        // with a few characters replaced, and pure noise of 0 to 1499 bytes of any value.
        switch (r() % 3) {
            case 0: text.resize(r() % 1500); break;
            case 1:
                // The bound is drawn anew on each pass, so at least one character is replaced and
                // at most four. The `- 1` keeps the alphabet's terminating zero out of the draw.
                for (int k = 0; k < 1 + int(r() % 4); ++k) text[r() % text.size()] = alphabet[r() % (sizeof alphabet - 1)];
                break;
            default:
                text.assign(r() % 1500, ' ');
                for (char& c : text) c = char(r() % 256);
                break;
        }
        // Owned by a buffer of its own size, so that an overread is caught.
        std::unique_ptr<char[]> exact(new char[text.size()]);
        // No terminating zero is copied, so the decoder has to go by the length of the view it is
        // given.
        std::memcpy(exact.get(), text.data(), text.size());
        patch_t q = sentinel();
        const bool ok = patch_clipboard_decode(std::string_view(exact.get(), text.size()), q);
        // Replacing one Base64 character by another can give a valid text of a different patch. A
        // success is therefore checked by its length and not against the original patch.
        if (ok) {
            EXPECT_EQ(text.size(), good.size());
        } else {
            EXPECT_TRUE(same_bytes(q, sentinel()));
        }
    }
}

TEST(PatchClipboard, PasteReplacesTheWholePatchAndMarksEveryModule) {
    const patch_t copied = edited_patch();
    patch_t current = with_name("Other");
    const patch_edit_result_t r = patch_edit_paste(current, patch_clipboard_text(copied) + "\n");
    ASSERT_TRUE(r.done);
    EXPECT_TRUE(r.name_changed);
    // The two patches differ in just a few modules, yet each one is reported: a paste marks the
    // whole patch and does not compare it with the old one.
    EXPECT_TRUE(mask_all_changed(r.update));
    EXPECT_EQ(std::memcmp(current.sections, copied.sections, PATCH_SECTIONS_SIZE), 0);
    EXPECT_STREQ(current.name, copied.name);
}

// ---- Compact ----------------------------------------------------------------------------------

// A section's slots as the type bytes (mapping sources), e.g. "0 7 0 19 0".
std::string layout(const unsigned char* patch, unsigned section) {
    // Reads byte 0 of each slot through the section's own offset and stride, so the same code
    // serves effects, modulators and mappings.
    std::string s;
    const size_t off = patch_section_offset(section), stride = patch_section_stride(section);
    for (size_t i = 0; i < patch_section_slot_count(section); ++i) {
        if (!s.empty()) s += ' ';
        s += std::to_string(patch[off + i * stride]);
    }
    return s;
}

TEST(PatchEditCompact, ClosesTheHolesKeepingOrderAndLeavesUnknownTypesAlone) {
    const unsigned char svf = type_index(PATCH_SECTION_FX, "filter_svf");     // 7
    const unsigned char drive = type_index(PATCH_SECTION_FX, "drive");        // 19
    const unsigned char eq = type_index(PATCH_SECTION_FX, "simple_eq");       // 9
    struct Case {
        const char* what;
        std::vector<unsigned char> fx;  // the five effect type bytes; 36 is no type
        const char* fx_after;
        // A hole is closed by swapping it with the next known module behind it, and both places
        // are marked. For 0 0 7 0 19, slots 0 and 2 swap, then 1 and 4, which marks modules 11,
        // 13, 12 and 15; slot 3, module 14, stays untouched. For 0 36 7 0 9, slots 0 and 2 swap,
        // then 2 and 4, and the unknown 36 keeps its place.
        std::vector<unsigned> swapped;  // effect modules that the swaps marked
    } cases[] = {
        {"two effects behind holes", {0, 0, svf, 0, drive}, "7 19 0 0 0", {11, 12, 13, 15}},
        {"no holes", {svf, drive, eq, 0, 0}, "7 19 9 0 0", {}},
        {"empty section", {0, 0, 0, 0, 0}, "0 0 0 0 0", {}},
        {"a hole at the end only", {svf, drive, eq, svf, 0}, "7 19 9 7 0", {}},
        {"an unknown type is passed over", {0, 36, svf, 0, eq}, "7 36 9 0 0", {11, 13, 15}},
        {"an unknown type is not filled", {svf, 36, 0, drive, 0}, "7 36 19 0 0", {13, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        patch_t p = patch_default();
        for (unsigned char s = 0; s < 5; ++s) {
            if (c.fx[s] < METAPATCH_FX_TYPE_COUNT) set(p, PATCH_SECTION_FX, s, 0, c.fx[s]);
            else fx_slot(p, s)[0] = c.fx[s];  // as a damaged store would leave it
        }
        // The modulators and mappings of the default patch have no holes.
        const std::string mods = layout(p.sections, PATCH_SECTION_MOD);
        const std::string maps = layout(p.sections, PATCH_SECTION_MAPPINGS);
        const patch_edit_result_t r = patch_edit_compact(p.sections);
        EXPECT_TRUE(r.done);
        EXPECT_EQ(layout(p.sections, PATCH_SECTION_FX), c.fx_after);
        EXPECT_EQ(layout(p.sections, PATCH_SECTION_MOD), mods);
        EXPECT_EQ(layout(p.sections, PATCH_SECTION_MAPPINGS), maps);
        for (unsigned m = PATCH_MODULE_FIRST_FX; m < PATCH_MODULE_FIRST_MOD; ++m) {
            const bool marked = std::find(c.swapped.begin(), c.swapped.end(), m) != c.swapped.end();
            EXPECT_EQ(r.update.modules[m] != PATCH_UPDATE_UNCHANGED, marked) << "module " << m;
        }
        // The loop above looks at effect modules only; with nothing to swap, the other sections
        // must be unmarked as well.
        if (c.swapped.empty()) {
            EXPECT_TRUE(mask_unchanged(r.update));
        }
    }
}

TEST(PatchEditCompact, ModulesKeepTheirSettingsAndTheMappingsThatNameThem) {
    patch_t p = patch_default();
    const unsigned char svf = type_index(PATCH_SECTION_FX, "filter_svf");
    set(p, PATCH_SECTION_FX, 3, 0, svf);
    set(p, PATCH_SECTION_FX, 3, 4, 21);  // cutoff
    // Modulators: the default LFO in slot 0, a second one moved to slot 5.
    const unsigned char lfo = mod_slot(p, 0)[0];
    // A type of 0 would make slot 5 one more hole, and the move checked below would prove nothing.
    ASSERT_NE(lfo, 0);
    set(p, PATCH_SECTION_MOD, 5, 0, lfo);
    set(p, PATCH_SECTION_MOD, 5, 1, 77);
    // Mapping 10, behind a hole of seven: MOD6 (value source 17) onto the filter's cutoff.
    const metapatch_param_coords_t cutoff{PATCH_SECTION_FX, 3, 4};
    // The mapping lands in slot 3, the first free one after the three defaults. Copying it to slot
    // 10 and clearing slot 3 leaves slots 3 to 9 empty.
    ASSERT_EQ(metapatch_add_mapping(p.sections, 17, &cutoff, 100, 0, 64), metapatch_add_mapping_result::added);
    std::memcpy(mapping(p, 10), mapping(p, 3), PATCH_MAPPINGS_STRIDE);
    std::memset(mapping(p, 3), 0, PATCH_MAPPINGS_STRIDE);
    ASSERT_EQ(describe(p, 10), "MOD6 > SFX4 Cutoff frequency 100");

    const patch_edit_result_t r = patch_edit_compact(p.sections);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(fx_slot(p, 0)[0], svf);
    EXPECT_EQ(fx_slot(p, 0)[4], 21);
    EXPECT_EQ(mod_slot(p, 1)[0], lfo);
    EXPECT_EQ(mod_slot(p, 1)[1], 77);
    // Moved into the hole at slot 3, still naming the same modulator and filter.
    EXPECT_EQ(mapping(p, 10)[0], 0);
    // Three moves meet in this one mapping: it goes from slot 10 to 3, its modulator from slot 5
    // to 1 and its filter from effect slot 3 to 0. Its source must follow from 17 to 13 and its
    // destination from SFX4 to SFX1, or it would name empty slots.
    EXPECT_EQ(describe(p, 3), "MOD2 > SFX1 Cutoff frequency 100");
    EXPECT_NE(r.update.modules[PATCH_MODULE_FIRST_MAPPING + 3], PATCH_UPDATE_UNCHANGED);
    EXPECT_NE(r.update.modules[PATCH_MODULE_FIRST_MAPPING + 10], PATCH_UPDATE_UNCHANGED);
    EXPECT_EQ(r.update.modules[PATCH_MODULE_FIRST_OSC], PATCH_UPDATE_UNCHANGED);
}

// ---- Unmap -----------------------------------------------------------------------------------

TEST(PatchEditUnmap, UnassignsEveryMappingThatUsesAMacro) {
    struct Case {
        // The macros are the sources 28 to 41. The cases take both ends of that range and the
        // neighbours 27 and 42, with a macro as the source, as the sidechain or as both.
        unsigned char source, sidechain;
        bool unassigned;
    } cases[] = {
        {12, 28, true},   // MOD1 with the sidechain "Timbre": the whole mapping goes
        {28, 0, true},    // "Timbre"
        {41, 12, true},   // "FX 2"
        {27, 0, false},   // MOD16, just below the macros
        {42, 41, true},
        {42, 0, false},   // a chord-note velocity, just above
        {12, 46, false},  // sidechain "Random"
        {2, 0, false},    // Control A
    };
    patch_t p = patch_default();
    const metapatch_param_coords_t level{PATCH_SECTION_GENERAL, 2, 0};
    // Mappings are added in the order of the cases into the first free slots, so case `i` is
    // mapping 3 + i. The checks below rely on this. One destination serves them all, as only the
    // sources matter here.
    for (const Case& c : cases)
        ASSERT_EQ(metapatch_add_mapping(p.sections, c.source, &level, 90, c.sidechain, 70), metapatch_add_mapping_result::added);
    const patch_t before = p;
    const patch_edit_result_t r = patch_edit_unmap_matrix(p.sections);
    EXPECT_TRUE(r.done);
    for (unsigned i = 0; i < std::size(cases); ++i) {
        const unsigned m = kDefaultMappings + i;
        SCOPED_TRACE("mapping " + std::to_string(m));
        // Unassigning writes 0 to the source byte alone. The remaining bytes stay behind in the
        // free slot.
        EXPECT_EQ(mapping(p, m)[0], cases[i].unassigned ? 0 : cases[i].source);
        // Only the source changes.
        EXPECT_EQ(std::memcmp(mapping(p, m) + 1, before.sections + PATCH_MAPPINGS_OFFSET + m * PATCH_MAPPINGS_STRIDE + 1,
                              PATCH_MAPPINGS_STRIDE - 1), 0);
        EXPECT_EQ(r.update.modules[PATCH_MODULE_FIRST_MAPPING + m] != PATCH_UPDATE_UNCHANGED, cases[i].unassigned);
    }
    // Covers the modules before the mappings and the three default mappings, none of which uses a
    // macro.
    for (unsigned m = 0; m < PATCH_MODULE_FIRST_MAPPING + kDefaultMappings; ++m)
        EXPECT_EQ(r.update.modules[m], PATCH_UPDATE_UNCHANGED) << m;

    // Nothing left to unmap: done, and nothing changes.
    const patch_t after = p;
    const patch_edit_result_t again = patch_edit_unmap_matrix(p.sections);
    EXPECT_TRUE(again.done);
    EXPECT_TRUE(mask_unchanged(again.update));
    EXPECT_TRUE(same_bytes(p, after));
}

// ---- Randomize -------------------------------------------------------------------------------

struct Lcg {
    // The whole state of a generator. `next` is static and takes it as an untyped pointer to fit
    // the callback of metapatch_random_source_t, so the object must outlive the calls that draw
    // from it.
    uint32_t state;
    static uint32_t next(void* self) {
        auto* l = static_cast<Lcg*>(self);
        // Unsigned arithmetic wraps at 32 bits, which is well defined. From state 7 the first word
        // is 7 * 1664525 + 1013904223 = 1025555898.
        l->state = l->state * 1664525u + 1013904223u;
        return l->state;
    }
};

TEST(PatchEditRandomize, DrawsANewPatchFromTheGivenSourceAndKeepsTheName) {
    patch_t a = with_name("Keep Me");
    patch_t b = a;
    // Two generators with the same seed, one for each patch. A shared one would hand the second
    // patch later words, and the comparison below would fail.
    Lcg la{7}, lb{7};
    const metapatch_random_source_t sa{&Lcg::next, &la}, sb{&Lcg::next, &lb};
    const patch_edit_result_t r = patch_edit_randomize(a.sections, &sa);
    patch_edit_randomize(b.sections, &sb);
    EXPECT_TRUE(r.done);
    EXPECT_TRUE(mask_all_changed(r.update));
    EXPECT_FALSE(r.name_changed);
    EXPECT_STREQ(a.name, "Keep Me");
    EXPECT_TRUE(same_bytes(a, b));  // the words came from the source, nothing else
    EXPECT_NE(std::memcmp(a.sections, patch_default().sections, PATCH_SECTIONS_SIZE), 0);
    // A random patch is one the stored record carries unchanged.
    unsigned char record[PATCH_RECORD_SIZE];
    patch_write(a, record);
    patch_t back{};
    ASSERT_TRUE(patch_read(back, record, sizeof record));
    EXPECT_EQ(std::memcmp(back.sections, a.sections, PATCH_SECTIONS_SIZE), 0);

    // Without a source it draws from the shared pool.
    patch_t c = patch_default();
    // The test does not choose these words, so it checks no more than that the patch was redrawn
    // and reported.
    EXPECT_TRUE(mask_all_changed(patch_edit_randomize(c.sections).update));
    EXPECT_NE(std::memcmp(c.sections, patch_default().sections, PATCH_SECTIONS_SIZE), 0);
}

// ---- Matrix fill -----------------------------------------------------------------------------

TEST(PatchEditAutofill, MapsTheFreeMacrosToWhatThePatchHolds) {
    // Returns a step to run later on a fresh patch. It keeps the pointer `id`, which is sound for
    // the string literals passed here because they live as long as the program.
    const auto osc = [](const char* id) {
        return [id](patch_t& p) { set(p, PATCH_SECTION_OSC, 0, 0, type_index(PATCH_SECTION_OSC, id)); };
    };
    const auto fx = [](unsigned char slot, const char* id) {
        return [slot, id](patch_t& p) { set(p, PATCH_SECTION_FX, slot, 0, type_index(PATCH_SECTION_FX, id)); };
    };
    using Step = std::function<void(patch_t&)>;
    struct Case {
        const char* what;
        std::vector<Step> setup;
        std::vector<std::string> added;
        // The setup's own mappings take the first slots after the defaults, so they stand first in
        // `added`. This count keeps them out of the mask expected from the fill.
        unsigned preset = 0;  // mappings of the setup among `added`
    } cases[] = {
        {"one modal resonator oscillator, no effects",
         {osc("modal_resonator")},
         {"Timbre > OSC1 Harmonic structure 127", "Chaos > OSC1 Harmonic structure 64 + Random 96",
          "Color > OSC1 Brightness 127", "Chaos > OSC1 Brightness 64 + Random 96", "Position > OSC1 Position 127",
          "Geometry > OSC1 Damping 127", "Material > OSC1 Position 127", "Decay > VERB Damping 0",
          "Space > VERB Send 96"}},
        {"a sine has no main parameters",
         {},
         {"Geometry > VERB Time 127", "Material > VERB Diffusion 127", "Decay > VERB Damping 0", "Space > VERB Send 96"}},
        {"a bow: two candidates, Geometry takes none",
         {osc("bow")},
         {"Timbre > OSC1 Timbre 127", "Chaos > OSC1 Timbre 64 + Random 96", "Color > OSC1 Bow pressure 127",
          "Chaos > OSC1 Bow pressure 64 + Random 96", "Geometry > VERB Time 127", "Material > VERB Diffusion 127",
          "Decay > VERB Damping 0", "Space > VERB Send 96"}},
        {"resonator, filter, drive and EQ effects and a second oscillator",
         {fx(0, "modal_resonator"), fx(1, "filter_svf"), fx(2, "drive"), fx(3, "simple_eq"), fx(4, "comb_filter"),
          [](patch_t& p) { set(p, PATCH_SECTION_OSC, 1, 0, type_index(PATCH_SECTION_OSC, "sine")); }},
         {"Position > SFX1 Position 127", "Geometry > SFX1 Harmonic structure 127", "Material > SFX1 Brightness 127",
          "Decay > SFX1 Damping 0", "Resonate > SFX2 Resonance 127", "Drive > SFX3 Drive 127", "Body > SFX4 Dry/wet 0",
          "Space > VERB Send 96", "Source 2 > MAIN OSC2 Level 127", "FX 1 > SFX5 Dry/wet 127"}},
        {"the first of each kind; two further effects by their dry/wet",
         {fx(0, "comb_filter"), fx(1, "filter_ladder"), fx(2, "filter_svf"), fx(3, "noise_gate"), fx(4, "compressor")},
         {"Geometry > VERB Time 127", "Material > VERB Diffusion 127", "Decay > VERB Damping 0",
          "Resonate > SFX2 Resonance 127", "Body > SFX2 Dry/wet 0", "Space > VERB Send 96", "FX 1 > SFX1 Dry/wet 127",
          "FX 2 > SFX4 Dry/wet 127"}},
        {"a drive heard only through its dry/wet",
         {fx(0, "saturating_amplifier"), [](patch_t& p) { set(p, PATCH_SECTION_FX, 0, 2, 0); }, fx(1, "drive")},
         {"Geometry > VERB Time 127", "Material > VERB Diffusion 127", "Decay > VERB Damping 0", "Drive > SFX1 Dry/wet 127",
          "Space > VERB Send 96"}},
        {"a destination no mapping can aim at is passed over",
         {fx(0, "crossfader_drive"), [](patch_t& p) { set(p, PATCH_SECTION_FX, 0, 4, 0); }},
         {"Geometry > VERB Time 127", "Material > VERB Diffusion 127", "Decay > VERB Damping 0", "Space > VERB Send 96"}},
        {"a drive with its mix up maps its gain",
         {fx(0, "saturating_amplifier")},
         {"Geometry > VERB Time 127", "Material > VERB Diffusion 127", "Decay > VERB Damping 0", "Drive > SFX1 Gain 127",
          "Space > VERB Send 96"}},
        {"macros in use are left alone",
         {osc("modal_resonator"),
          [](patch_t& p) {
              const metapatch_param_coords_t send{PATCH_SECTION_GENERAL, 4, 1};
              // Being a sidechain is enough to count as in use: "Timbre" gets no mapping of its
              // own in the expected list, while "Chaos", which is still free, keeps both of its
              // mappings.
              metapatch_add_mapping(p.sections, 2, &send, 50, 28, 64);  // "Timbre" as a sidechain
              metapatch_add_mapping(p.sections, 38, &send, 50, 0, 64);  // "Space"
          }},
         {"Control A > VERB Send 50 + Timbre 64", "Space > VERB Send 50", "Chaos > OSC1 Harmonic structure 64 + Random 96",
          "Color > OSC1 Brightness 127", "Chaos > OSC1 Brightness 64 + Random 96", "Position > OSC1 Position 127",
          "Geometry > OSC1 Damping 127", "Material > OSC1 Position 127", "Decay > VERB Damping 0"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        patch_t p = patch_default();
        // Steps run in the order listed, so a step that changes a parameter comes after the one
        // that puts the module into the slot.
        for (const Step& s : c.setup) s(p);
        const patch_edit_result_t r = patch_edit_autofill_matrix(p.sections);
        EXPECT_TRUE(r.done);
        EXPECT_EQ(mappings_from(p, kDefaultMappings), c.added);
        // Every mapping slot written is reported, and nothing else.
        for (unsigned m = 0; m < PATCH_MODULE_COUNT; ++m) {
            // In the last case nine mappings are listed and two were there before, so mapping
            // slots 3 + 2 = 5 up to 3 + 9 - 1 = 11 must be marked.
            const bool written = m >= PATCH_MODULE_FIRST_MAPPING + kDefaultMappings + c.preset &&
                                 m < PATCH_MODULE_FIRST_MAPPING + kDefaultMappings + c.added.size();
            EXPECT_EQ(r.update.modules[m] != PATCH_UPDATE_UNCHANGED, written) << "module " << m;
        }
        // A second run finds every macro it would map in use.
        const patch_t once = p;
        // Running the fill twice must equal running it once, since its own mappings now occupy the
        // macros.
        const patch_edit_result_t again = patch_edit_autofill_matrix(p.sections);
        EXPECT_TRUE(again.done);
        EXPECT_TRUE(same_bytes(p, once));
        EXPECT_TRUE(mask_unchanged(again.update));
    }
}

TEST(PatchEditAutofill, StopsWhenTheMappingSlotsRunOut) {
    const auto fill_to = [](patch_t& p, unsigned used) {
        // Source 7 lies outside the macros, 28 to 41, so these fillers use up slots without taking
        // a macro away from the fill.
        const metapatch_param_coords_t level{PATCH_SECTION_GENERAL, 2, 4};
        while (metapatch_first_unassigned_mapping_slot(p.sections) < used)
            metapatch_add_mapping(p.sections, 7, &level, 80, 0, 64);
    };
    patch_t full = patch_default();
    set(full, PATCH_SECTION_OSC, 0, 0, type_index(PATCH_SECTION_OSC, "modal_resonator"));
    // Fills the last slot too. The modal resonator would otherwise get nine mappings, as the first
    // case of the test above shows, so the lack of room is the one thing holding the fill back.
    fill_to(full, 32);
    const patch_t before = full;
    const patch_edit_result_t r = patch_edit_autofill_matrix(full.sections);
    EXPECT_TRUE(r.done);  // still one undo step for the window
    EXPECT_TRUE(same_bytes(full, before));
    EXPECT_TRUE(mask_unchanged(r.update));

    patch_t two_left = patch_default();
    set(two_left, PATCH_SECTION_OSC, 0, 0, type_index(PATCH_SECTION_OSC, "modal_resonator"));
    fill_to(two_left, 30);
    const patch_edit_result_t partial = patch_edit_autofill_matrix(two_left.sections);
    // Of the nine wanted mappings the first two fit into slots 30 and 31; the others are dropped
    // and the fill keeps what it has made.
    EXPECT_EQ(mappings_from(two_left, 30),
              (std::vector<std::string>{"Timbre > OSC1 Harmonic structure 127", "Chaos > OSC1 Harmonic structure 64 + Random 96"}));
    EXPECT_EQ(partial.update.modules[PATCH_MODULE_FIRST_MAPPING + 30], PATCH_UPDATE_SEVERAL);
    EXPECT_EQ(partial.update.modules[PATCH_MODULE_FIRST_MAPPING + 31], PATCH_UPDATE_SEVERAL);
    // Slot 29 holds the last filler and borders the new mappings, so a mark here would mean that
    // the fill touched a slot already in use.
    EXPECT_EQ(partial.update.modules[PATCH_MODULE_FIRST_MAPPING + 29], PATCH_UPDATE_UNCHANGED);
}

}  // namespace
