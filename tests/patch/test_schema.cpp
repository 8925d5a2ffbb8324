// The patch record's layout, the two module numberings, and a consistency sweep over every
// row of the parameter schema.
#include <gtest/gtest.h>

#include "patch/generated/metapatch_types.h"
#include "patch/metapatch.h"
#include "patch/patch.h"

#include <cstring>
#include <set>
#include <string>

// The sections fill bytes 0 to 960 and the name starts at 961, so a size of 978 leaves 17 bytes
// from the start of the name to the end of the struct.
static_assert(sizeof(patch_t) == 978);
static_assert(offsetof(patch_t, sections) == 0);
static_assert(offsetof(patch_t, name) == 961);
// Each section starts where the one before it ends, with no gap: 0 + 8 * 16 = 128, then 128 + 3 *
// 20 = 188, 188 + 5 * 20 = 288 and 288 + 16 * 20 = 608.
static_assert(PATCH_OSC_OFFSET == PATCH_GENERAL_OFFSET + PATCH_GENERAL_SLOTS * PATCH_GENERAL_STRIDE);
static_assert(PATCH_FX_OFFSET == PATCH_OSC_OFFSET + PATCH_OSC_SLOTS * PATCH_OSC_STRIDE);
static_assert(PATCH_MOD_OFFSET == PATCH_FX_OFFSET + PATCH_FX_SLOTS * PATCH_FX_STRIDE);
static_assert(PATCH_MAPPINGS_OFFSET == PATCH_MOD_OFFSET + PATCH_MOD_SLOTS * PATCH_MOD_STRIDE);
// The mappings end at 608 + 32 * 11 = 960, one byte short of the name, so byte 960 belongs to no
// section's slots.
static_assert(PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_SLOTS * PATCH_MAPPINGS_STRIDE == 960);
static_assert(sizeof(patch_transaction_t) == 16 && offsetof(patch_transaction_t, sections) == 8);
// One byte for each module, indexed by the global module index: 8 + 3 + 5 + 16 + 32 slots make 64.
static_assert(sizeof(patch_update_t) == 64);

// The expected values are written out by hand rather than taken from the schema constants, so a
// change to a constant and its table together still fails here.
TEST(Schema, SectionRows) {
    struct Row {
        const char* id;
        const char* name;
        size_t offset;
        // `types` counts the module rows a section can choose from. In a typed section byte 0 of a
        // slot picks the row. The general section has one row per slot instead, and all 32 mapping
        // slots share a single row.
        unsigned slots, stride, types, typed, movable;
    };
    const Row rows[5] = {{"general", "General", 0, 8, 16, 8, 0, 0},
                         {"osc", "Oscillators", 128, 3, 20, 61, 1, 1},
                         {"fx", "Effects", 188, 5, 20, 36, 1, 1},
                         {"mod", "Modulators", 288, 16, 20, 48, 1, 1},
                         {"mappings", "Mappings", 608, 32, 11, 1, 0, 1}};
    // This compares addresses: the root must point at this very array, so what the loop checks on
    // `metapatch_section` holds for `metapatch.sections` too.
    ASSERT_EQ(metapatch.sections, metapatch_section);
    EXPECT_EQ(metapatch.version, 1u);
    for (unsigned s = 0; s < 5; ++s) {
        SCOPED_TRACE(rows[s].id);
        const metapatch_section_t& sec = metapatch_section[s];
        EXPECT_STREQ(sec.id, rows[s].id);
        EXPECT_STREQ(sec.name, rows[s].name);
        EXPECT_EQ(patch_section_offset(s), rows[s].offset);
        EXPECT_EQ(sec.slot_count, rows[s].slots);
        EXPECT_EQ(sec.stride, rows[s].stride);
        EXPECT_EQ(sec.type_count, rows[s].types);
        EXPECT_EQ(sec.typed, rows[s].typed);
        EXPECT_EQ(sec.movable, rows[s].movable);
    }
    // This counts parameter types, the rows of `metapatch_types`, not the module types listed per
    // section above.
    EXPECT_EQ(METAPATCH_TYPE_COUNT, 108u);
}

// The global index follows section and slot order, while the list id follows display order. In
// these rows they differ only for general slots 5, 6 and 7, which have list ids 7, 5 and 6. Code
// that mixes the two would therefore work for most modules and go wrong on those three.
TEST(Schema, GlobalIndexAndModuleListNumberingsDiffer) {
    struct Row {
        unsigned section, slot, global, list_id, page, position;
    };
    // Page and position follow from the list id, not from the global index: list id 41 is page 41
    // / 8 = 5, position 41 % 8 = 1.
    const Row rows[] = {
        {0, 0, 0, 0, 0, 0},   {0, 4, 4, 4, 0, 4},   {0, 5, 5, 7, 0, 7},   {0, 6, 6, 5, 0, 5},
        {0, 7, 7, 6, 0, 6},   {1, 0, 8, 8, 1, 0},   {1, 2, 10, 10, 1, 2}, {2, 0, 11, 11, 1, 3},
        {2, 4, 15, 15, 1, 7}, {3, 0, 16, 16, 2, 0}, {3, 8, 24, 24, 3, 0}, {3, 15, 31, 31, 3, 7},
        {4, 0, 32, 32, 4, 0}, {4, 9, 41, 41, 5, 1}, {4, 31, 63, 63, 7, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "section " << r.section << " slot " << r.slot);
        EXPECT_EQ(patch_module_index(r.section, r.slot), r.global);
        EXPECT_EQ(patch_module_list_id(r.section, r.slot), r.list_id);
        const metapatch_module_coords_t g = patch_module_coords(r.global);
        EXPECT_EQ(g.section, r.section);
        EXPECT_EQ(g.slot, r.slot);
        const metapatch_module_coords_t l = patch_module_list_coords(r.list_id);
        EXPECT_EQ(l.section, r.section);
        EXPECT_EQ(l.slot, r.slot);
        const patch_page_position_t pp = patch_page_position(r.section, r.slot);
        EXPECT_EQ(pp.page, r.page);
        EXPECT_EQ(pp.position, r.position);
    }
    // Both numberings are permutations of 0..63 and each table inverts the other.
    std::set<unsigned> globals, lists;
    // The sets catch an index handed out twice, which would leave them short of 64 entries. The
    // round trip through the list id covers every slot, not just the sample rows above.
    for (unsigned s = 0; s < 5; ++s)
        for (unsigned j = 0; j < metapatch_section[s].slot_count; ++j) {
            globals.insert(patch_module_index(s, j));
            lists.insert(patch_module_list_id(s, j));
            const metapatch_module_coords_t c = patch_module_list_coords(patch_module_list_id(s, j));
            EXPECT_TRUE(c.section == s && c.slot == j);
        }
    EXPECT_EQ(globals.size(), 64u);
    EXPECT_EQ(lists.size(), 64u);
    // Out-of-range coordinates are refused.
    EXPECT_EQ(patch_module_index(0, 8), 0xFF);
    EXPECT_EQ(patch_module_index(5, 0), 0xFF);
    // The lookup by list id signals refusal in its section field. 0xFF cannot be mistaken for a
    // result, as real sections run from 0 to 4.
    EXPECT_EQ(patch_module_list_coords(64).section, 0xFF);
}

// The pages are a third statement of the display order, next to the page position function and the
// list ids. All three must agree for each of the 8 * 8 modules.
TEST(Schema, PresentationPagesFollowTheDisplayOrder) {
    for (unsigned page = 0; page < 8; ++page) {
        const metapatch_presentation_section_t& p = metapatch_presentation_section[page];
        EXPECT_EQ(p.count, 8u);
        for (unsigned k = 0; k < 8; ++k) {
            const metapatch_module_coords_t c = p.modules[k];
            const patch_page_position_t pp = patch_page_position(c.section, c.slot);
            EXPECT_EQ(pp.page, page);
            EXPECT_EQ(pp.position, k);
            // For example, page 7 and position 7 give list id 63, the last mapping slot.
            EXPECT_EQ(patch_module_list_id(c.section, c.slot), page * 8 + k);
        }
    }
    EXPECT_STREQ(metapatch_presentation_section[0].title, "General");
    EXPECT_STREQ(metapatch_presentation_section[1].title, "Oscillators / Effects");
    EXPECT_STREQ(metapatch_presentation_section[7].title, "Mappings 25 to 32");
    // The module list's values name the slots in display order.
    EXPECT_STREQ(metapatch.module_list_values[5].name, "Matrix");
    // Entry 7 is general slot 5 and entry 5 is general slot 6, so these names would be swapped
    // around if the table were ordered by global index.
    EXPECT_STREQ(metapatch.module_list_values[7].name, "Arpeggiator");
    EXPECT_STREQ(metapatch.module_list_values[63].short_name, "MAP32");
}

// These checks tie each row's redundant parts to each other: count against range, the values
// against the reverse table, and the groups against their members. They cannot tell whether the
// ids themselves are the intended ones; ModuleTypeStableIds pins some of those.
TEST(Schema, EveryTypeRowIsConsistent) {
    std::set<std::string> ids;
    for (const metapatch_type_t* t : metapatch_types) {
        SCOPED_TRACE(t->id);
        EXPECT_TRUE(ids.insert(t->id).second) << "duplicate type id";
        EXPECT_LE(t->min, t->max);
        // A parameter value must fit in seven bits, which also leaves 0x80 free to mean "no such
        // value" in the reverse tables.
        EXPECT_LE(t->max, 127);
        EXPECT_EQ(metapatch_type_by_id(t->id), t);
        if (t->kind == METAPATCH_KIND_ORDINAL) {
            ASSERT_NE(t->values, nullptr);
            EXPECT_EQ(t->min, 0);
            // Ordinal values are stored as indexes from 0 to max, so a type with max 60 has 61
            // values.
            EXPECT_EQ(t->value_count, uint64_t(t->max) + 1);
            std::set<uint64_t> stable;
            for (uint64_t i = 0; i < t->value_count; ++i) {
                const metapatch_type_ordinal_value_t& v = t->values[i];
                EXPECT_EQ(v.index, i);
                // A stable id is used as an index into `stable_to_index`, which has 128 entries.
                EXPECT_LT(v.stable_id, 128u);
                // Two values sharing a stable id could not both be recovered, since the reverse
                // table holds one index per id.
                EXPECT_TRUE(stable.insert(v.stable_id).second) << "stable id reused";
                // 0xFF marks a value that belongs to no group.
                EXPECT_TRUE(v.group == 0xFF || v.group < t->group_count);
                if (t->stable_to_index != nullptr) EXPECT_EQ(t->stable_to_index[v.stable_id], i);
            }
            // Ids that no value uses must read 0x80, which lies above every possible index, so a
            // reader can tell an unknown id from a real value.
            if (t->stable_to_index != nullptr)
                for (unsigned s = 0; s < 128; ++s)
                    if (stable.count(s) == 0) EXPECT_EQ(t->stable_to_index[s], 0x80);
            // Group members are indexes into `values`, and each listed member must name this group
            // as its own.
            for (uint64_t g = 0; g < t->group_count; ++g)
                for (uint64_t k = 0; k < t->groups[g].count; ++k)
                    EXPECT_EQ(t->values[t->groups[g].members[k]].group, g);
        } else {
            EXPECT_EQ(t->values, nullptr);
            EXPECT_EQ(t->value_count, 0u);
        }
        if (t->bipolar) EXPECT_EQ(t->neutral, 64u);
    }
    // The module list has no reverse table: a mapping's destination byte is the list id itself.
    EXPECT_EQ(metapatch_type_module_list.stable_to_index, nullptr);
    EXPECT_NE(metapatch_type_value_source.label_format, nullptr);
}

// The expected ids are literals on purpose. Renumbering a type's values and its reverse table
// together would still pass the consistency sweep, but would change what existing records mean.
TEST(Schema, ModuleTypeStableIds) {
    // Stable ids are what stored records carry; a slip here corrupts every stored patch.
    EXPECT_EQ(metapatch_type_osc_type.values[20].stable_id, 60u);  // Cylysax
    EXPECT_STREQ(metapatch_type_osc_type.values[20].id, "cylysax");
    EXPECT_EQ(metapatch_type_osc_type.values[59].stable_id, 44u);  // WTx4
    EXPECT_EQ(metapatch_type_osc_type.values[60].stable_id, 35u);  // replicant
    EXPECT_EQ(metapatch_type_osc_type.stable_to_index[35], 60u);
    // The 61 oscillator types have distinct ids, and none lies at 61 or above, so they use up
    // exactly 0 to 60.
    for (unsigned s = 61; s < 128; ++s) EXPECT_EQ(metapatch_type_osc_type.stable_to_index[s], 0x80);
    EXPECT_EQ(metapatch_type_fx_type.values[34].stable_id, 10u);  // reverb
    EXPECT_EQ(metapatch_type_mod_type.values[47].stable_id, 14u);  // calculate
    EXPECT_EQ(metapatch_type_value_source.values[8].stable_id, 41u);
    EXPECT_EQ(metapatch_type_pitch_source.stable_to_index[3], 6u);
    EXPECT_EQ(metapatch_type_trigger_source.values[20].stable_id, 6u);
    for (const metapatch_type_t* t : {&metapatch_type_osc_type, &metapatch_type_fx_type, &metapatch_type_mod_type}) {
        EXPECT_EQ(t->values[0].separator_after, 1);
        EXPECT_EQ(t->values[1].separator_after, 0);
    }
}

TEST(Schema, EveryModuleRowIsConsistent) {
    unsigned modules = 0;
    for (unsigned s = 0; s < 5; ++s) {
        const metapatch_section_t& sec = metapatch_section[s];
        for (unsigned k = 0; k < sec.type_count; ++k) {
            const metapatch_module_t& m = sec.modules[k];
            SCOPED_TRACE(testing::Message() << sec.id << " " << m.id);
            ++modules;
            EXPECT_EQ(m.section, s);
            EXPECT_EQ(m.type_index, k);
            // Each parameter takes one byte, at the offset of its own index, so a module with more
            // parameters than the stride would run into the next slot.
            EXPECT_LE(m.param_count, sec.stride);
            if (sec.typed) {
                // The last branch stands for the modulators; it is enough because only sections 1,
                // 2 and 3 are typed.
                const metapatch_type_t* enum_type = s == 1 ? &metapatch_type_osc_type
                                                  : s == 2 ? &metapatch_type_fx_type
                                                           : &metapatch_type_mod_type;
                EXPECT_EQ(m.type_stable_id, enum_type->values[k].stable_id);
                EXPECT_STREQ(enum_type->values[k].id, m.id);
                EXPECT_STREQ(enum_type->values[k].name, m.name);
                ASSERT_GE(m.param_count, 1u);
                EXPECT_STREQ(m.params[0].id, "type");
                EXPECT_EQ(m.params[0].type, enum_type);
                // The type parameter defaults to 0 in every typed row, not to the row's own index
                // k.
                EXPECT_EQ(m.params[0].default_value, 0);
            } else {
                // 0xFF marks a row that no type byte selects.
                EXPECT_EQ(m.type_stable_id, 0xFF);
            }
            for (uint64_t i = 0; i < m.param_count; ++i) {
                const metapatch_param_t& p = m.params[i];
                SCOPED_TRACE(p.id);
                EXPECT_EQ(p.storage, i);
                EXPECT_EQ(p.module_type, k);
                ASSERT_NE(p.type, nullptr);
                EXPECT_GE(p.default_value, p.type->min);
                EXPECT_LE(p.default_value, p.type->max);
            }
            // Entries below 32 are indexes of stored parameters; from 32 on they mean virtual
            // parameter e - 32, which has no byte in the slot. So 32 is the first virtual
            // parameter and 35 the fourth.
            std::set<unsigned> seen;
            for (uint64_t d = 0; d < m.mappable_count; ++d) {
                const unsigned e = m.mappable[d];
                EXPECT_TRUE(seen.insert(e).second);
                if (e < 32) {
                    EXPECT_LT(e, m.param_count);
                    if (sec.typed) EXPECT_NE(e, 0u) << "the module type cannot be a mapping destination";
                    // The bounds are tested again because the failed EXPECT_LT above does not stop
                    // the test, and the index would then read past the parameters.
                    if (e < m.param_count) EXPECT_NE(m.params[e].type, &metapatch_type_pitch_source);
                } else {
                    EXPECT_LT(e - 32, m.virtual_param_count);
                }
            }
            for (uint64_t v = 0; v < m.virtual_param_count; ++v) EXPECT_EQ(m.virtual_params[v].type, &metapatch_type_default);
            // Display order lists every parameter once, then 0x20.
            std::set<unsigned> order;
            // The order table has a fixed 32 entries. 0x20 can serve as the filler because it is
            // one above the largest index the table could hold.
            for (unsigned i = 0; i < 32; ++i) {
                if (i < m.param_count) {
                    EXPECT_LT(m.param_order[i], m.param_count);
                    order.insert(m.param_order[i]);
                } else {
                    EXPECT_EQ(m.param_order[i], 0x20);
                }
            }
            // As each entry is below the parameter count, this many distinct entries mean that no
            // parameter is missing or listed twice.
            EXPECT_EQ(order.size(), m.param_count);
            for (uint64_t g = 0; g < m.group_count; ++g)
                EXPECT_LE(unsigned(m.groups[g].first) + m.groups[g].count, m.param_count);
            // A module's load comes from a function or from the fixed number, so a row with a
            // function must leave the number at 0.
            EXPECT_TRUE(m.cpu_load_function == nullptr || m.cpu_load == 0.0f);
        }
    }
    EXPECT_EQ(modules, 8u + 61u + 36u + 48u + 1u);
}

TEST(Schema, VirtualDestinations) {
    // Row 0 is left out because the empty oscillator type has no virtual parameter, as checked
    // after the loop.
    for (unsigned k = 1; k < 61; ++k) {
        const metapatch_module_t& m = metapatch_section_osc_module[k];
        SCOPED_TRACE(m.id);
        ASSERT_GE(m.virtual_param_count, 1u);
        EXPECT_STREQ(m.virtual_params[0].id, "expression");
        EXPECT_STREQ(m.virtual_params[0].name, "Expression");
        ASSERT_GE(m.mappable_count, 1u);
        EXPECT_EQ(m.mappable[0], 32);  // a mapping's destination byte 0 aims at the expression
    }
    EXPECT_EQ(metapatch_section_osc_module[0].virtual_param_count, 0u);
    const metapatch_module_t& fm = metapatch_section_fx_module[METAPATCH_FX_FM_OPERATOR];
    ASSERT_EQ(fm.virtual_param_count, 1u);
    EXPECT_STREQ(fm.virtual_params[0].short_name, "Expr");
    const metapatch_module_t& patch = metapatch_section_general_module[0];
    EXPECT_STREQ(patch.virtual_params[0].name, "OSC Expression");
    // A mapping stores a position in this list, not a parameter index. Here position 0 is the
    // virtual expression, 1 is parameter 0 and 2 is parameter 2; parameter 1 cannot be reached.
    // Reordering the list would redirect stored mappings.
    const unsigned patch_mappable[] = {32, 0, 2, 3, 4};
    ASSERT_EQ(patch.mappable_count, 5u);
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(patch.mappable[i], patch_mappable[i]);
    const metapatch_module_t& matrix = metapatch_section_general_module[6];
    ASSERT_EQ(matrix.virtual_param_count, 4u);
    EXPECT_STREQ(matrix.virtual_params[3].name, "CC Out 4");
    EXPECT_EQ(matrix.mappable[0], 11);  // morph
    const metapatch_module_t& alt = metapatch_section_general_module[7];
    EXPECT_EQ(alt.param_count, 14u);
    EXPECT_EQ(alt.mappable_count, 0u);  // no mapping can aim at the alternate matrix
    const metapatch_module_t& mapping = metapatch_section_mappings_module[0];
    EXPECT_EQ(mapping.param_count, 11u);
    // Bytes 0, 1, 2 and 9 are absent: they choose a mapping's sources and its destination, so no
    // mapping can alter them.
    const unsigned mapping_mappable[] = {3, 4, 5, 6, 7, 8, 10};
    ASSERT_EQ(mapping.mappable_count, 7u);
    for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(mapping.mappable[i], mapping_mappable[i]);
}

TEST(Schema, GeneralModulesAndLookups) {
    // With every byte zero, the general and mapping lookups below must find their rows from
    // section and slot alone.
    unsigned char patch[PATCH_SIZE] = {};
    const metapatch_module_t* arp = metapatch_module(patch, PATCH_SECTION_GENERAL, 5);
    ASSERT_NE(arp, nullptr);
    EXPECT_STREQ(arp->id, "arp");
    EXPECT_EQ(arp->params[1].type, &metapatch_type_arpeggiator_time);
    EXPECT_EQ(arp->params[1].default_value, 6);
    EXPECT_EQ(metapatch_module(patch, PATCH_SECTION_MAPPINGS, 31), &metapatch_section_mappings_module[0]);
    // Typed slots take their row from byte 0; a byte beyond the type count has no module.
    patch[PATCH_OSC_OFFSET] = METAPATCH_OSC_SINE;
    EXPECT_EQ(metapatch_module(patch, PATCH_SECTION_OSC, 0), &metapatch_section_osc_module[METAPATCH_OSC_SINE]);
    // 61 is the first value past the last oscillator type, so the lookup must return null instead
    // of reading beyond the table.
    patch[PATCH_OSC_OFFSET] = 61;
    EXPECT_EQ(metapatch_module(patch, PATCH_SECTION_OSC, 0), nullptr);
    patch[PATCH_MOD_OFFSET + 15 * PATCH_MOD_STRIDE] = 48;
    EXPECT_EQ(metapatch_module(patch, PATCH_SECTION_MOD, 15), nullptr);
    EXPECT_EQ(metapatch_module(patch, PATCH_SECTION_MOD, 16), nullptr);
    EXPECT_EQ(metapatch_module(patch, 5, 0), nullptr);
    EXPECT_STREQ(metapatch_type_value_name(&metapatch_type_tuning, 9), "None");
    EXPECT_EQ(metapatch_type_value_name(&metapatch_type_tuning, 10), nullptr);
    // This type has no value names, so even the valid value 0 gives null.
    EXPECT_EQ(metapatch_type_value_name(&metapatch_type_default, 0), nullptr);
}

// A module's byte holds one of three things: unchanged, the index of the single changed parameter,
// or several. Merging only moves it forward, so 3 then 3 stays 3, 3 then 4 becomes several, and
// nothing merged later narrows it again.
TEST(PatchUpdate, MergeRule) {
    patch_update_t u;
    patch_update_clear(u);
    for (unsigned char m : u.modules) EXPECT_EQ(m, PATCH_UPDATE_UNCHANGED);
    patch_update_merge_param(u, 9, 3);
    EXPECT_EQ(u.modules[9], 3);
    patch_update_merge_param(u, 9, 3);
    EXPECT_EQ(u.modules[9], 3);
    patch_update_merge_param(u, 9, 4);
    EXPECT_EQ(u.modules[9], PATCH_UPDATE_SEVERAL);
    patch_update_merge_param(u, 9, 0);
    EXPECT_EQ(u.modules[9], PATCH_UPDATE_SEVERAL);
    // A change to a whole module names no single parameter, so it goes straight to several.
    patch_update_merge_module(u, 63);
    EXPECT_EQ(u.modules[63], PATCH_UPDATE_SEVERAL);
    patch_update_merge_param(u, 64, 1);  // out of range: ignored
    patch_update_t other;
    patch_update_clear(other);
    // Merging two updates follows the same rule per module: an unchanged entry takes the other's
    // 2, several absorbs the 1, and a module unchanged in both stays so.
    other.modules[0] = 2;
    other.modules[9] = 1;
    patch_update_merge(u, other);
    EXPECT_EQ(u.modules[0], 2);
    EXPECT_EQ(u.modules[9], PATCH_UPDATE_SEVERAL);
    EXPECT_EQ(u.modules[1], PATCH_UPDATE_UNCHANGED);
}
