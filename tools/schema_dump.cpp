// Prints the parameter schema: for each module type its parameters with their byte, type,
// range and default, and for ordinal types their values. Usage:
//   zorna-schema                 every section
//   zorna-schema osc             one section (general, osc, fx, mod, mappings)
//   zorna-schema osc sine        one module type
//   zorna-schema --type lfo_shape  one parameter type with its values
#include "patch/metapatch.h"
#include "patch/metapatch_format.h"

#include <cstdio>
#include <cstring>

namespace {

// Any kind other than the two named cases falls to the default, so an unrecognised value also
// prints as "ordinal".
const char* kind_name(unsigned kind) {
    switch (kind) {
        case METAPATCH_KIND_CONTINUOUS: return "continuous";
        case METAPATCH_KIND_STEPPED: return "stepped";
        default: return "ordinal";
    }
}

// Tries three forms in order: the value's name for an ordinal, the type's own formatter, then the
// plain number. With value_count 4, v = 3 prints values[3].name, while v = 4 fails the bound check
// and goes on to the formatter or the number.
void print_value(const metapatch_param_t& p, unsigned char v, unsigned section, unsigned char param) {
    const metapatch_type_t* t = p.type;
    if (t->kind == METAPATCH_KIND_ORDINAL && t->values != nullptr && v < t->value_count) {
        std::printf("%s", t->values[v].name);
    } else if (t->format != nullptr) {
        char text[96];
        // The formatter is handed an all-zero patch, so one that looks at other patch bytes sees
        // zeros here, not the module's defaults.
        unsigned char patch[PATCH_SIZE] = {};
        t->format(text, sizeof text, v, {(unsigned char)section, 0, param}, patch);
        std::printf("%s", text);
    } else {
        std::printf("%u", v);
    }
}

void print_module(const metapatch_section_t& sec, unsigned section, const metapatch_module_t& m) {
    const size_t offset = patch_section_offset(section);
    std::printf("\n%s %u: %s \"%s\" (%s)", sec.id, m.type_index, m.id, m.name, m.short_name);
    if (sec.typed) std::printf(" stable id %u", m.type_stable_id);
    std::printf("\n  %s\n", m.description);
    // Printed as a formula in j: with an offset of 100 and a stride of 16, slot 2 starts at byte
    // 132.
    std::printf("  slot j starts at patch byte %zu + %u j\n", offset, sec.stride);
    for (uint64_t i = 0; i < m.param_count; ++i) {
        const metapatch_param_t& p = m.params[i];
        const metapatch_type_t* t = p.type;
        // The parameter's index doubles as its byte within the slot. The cast matches %llu, since
        // uint64_t is unsigned long on some platforms.
        std::printf("  byte %2llu  %-22s \"%s\" (%s)  %s %s %u..%u  default %u = ", (unsigned long long)i, p.id,
                    p.name, p.short_name, t->id, kind_name(t->kind), t->min, t->max, p.default_value);
        print_value(p, p.default_value, section, (unsigned char)i);
        std::printf("%s\n", p.main ? "  [main]" : "");
    }
    std::printf("  mapping destinations:");
    for (uint64_t k = 0; k < m.mappable_count; ++k) {
        const unsigned e = m.mappable[k];
        // Entries below 32 index params; from 32 up they index virtual_params after subtracting
        // 32, so 33 is virtual_params[1]. The number printed is the position k in the mappable
        // list, not the entry itself.
        if (e < 32)
            std::printf(" %llu=%s", (unsigned long long)k, m.params[e].id);
        else
            std::printf(" %llu=%s(virtual)", (unsigned long long)k, m.virtual_params[e - 32].id);
    }
    std::printf("\n");
}

void print_type(const metapatch_type_t& t) {
    std::printf("%s: %s %u..%u tag %u neutral %llu%s\n", t.id, kind_name(t.kind), t.min, t.max, t.tag,
                (unsigned long long)t.neutral, t.format ? ", formatted" : "");
    // The first column is the value as print_value looks it up; the stable id is a separate number
    // and may differ. A type without values prints its heading alone.
    for (uint64_t i = 0; i < t.value_count; ++i)
        std::printf("  %3llu  stable %3llu  %-28s \"%s\"\n", (unsigned long long)i,
                    (unsigned long long)t.values[i].stable_id, t.values[i].id, t.values[i].name);
}

}  // namespace

int main(int argc, char** argv) {
    // Without an id after it, "--type" falls through and is compared with the section ids below.
    if (argc >= 3 && std::strcmp(argv[1], "--type") == 0) {
        const metapatch_type_t* t = metapatch_type_by_id(argv[2]);
        if (t == nullptr) {
            std::fprintf(stderr, "no parameter type %s\n", argv[2]);
            return 1;
        }
        print_type(*t);
        return 0;
    }
    // Set only once a module is printed; a section heading alone does not count as a match.
    bool found = false;
    for (unsigned s = 0; s < PATCH_SECTION_COUNT; ++s) {
        const metapatch_section_t& sec = metapatch_section[s];
        // An absent argument filters nothing, so no arguments print every section.
        if (argc >= 2 && std::strcmp(argv[1], sec.id) != 0) continue;
        std::printf("section %u \"%s\": %u slots of %u bytes at patch byte %zu\n", s, sec.name, sec.slot_count,
                    sec.stride, patch_section_offset(s));
        for (unsigned k = 0; k < sec.type_count; ++k) {
            if (argc >= 3 && std::strcmp(argv[2], sec.modules[k].id) != 0) continue;
            print_module(sec, s, sec.modules[k]);
            found = true;
        }
    }
    if (!found) {
        std::fprintf(stderr, "nothing matches; sections are general, osc, fx, mod, mappings\n");
        return 1;
    }
    return 0;
}
