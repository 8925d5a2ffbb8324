// Builds the factory bank from its readable description (resources/factory_bank/*.txt,
// format in resources/factory_bank/README.md) and writes it as a compressed bank image in a
// C++ source file. Usage:
//   zorna-factory-bank OUTPUT.cpp BANK.txt...
// Every setting goes through the edit transactions, and a value that the patch does not
// store as written (out of range, unknown name, a destination no mapping can aim at) is an
// error with its file and line, so that a typo never slips into the bank.
#include "patch/metapatch.h"
#include "patch/patch_bank.h"
#include "patch/patch_name.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"
#include "patch/patch_transaction.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Failure {
    std::string message;
};

[[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

// Splits a line into words; a double-quoted text is one word (without its quotes).
std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] == '#') break;
        std::string word;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            if (line[i] == '"') {
                const size_t end = line.find('"', i + 1);
                if (end == std::string::npos) fail("unterminated quote");
                word += line.substr(i + 1, end - i - 1);
                i = end + 1;
            } else {
                word += line[i++];
            }
        }
        words.push_back(word);
    }
    return words;
}

bool parse_number(const std::string& text, unsigned& value) {
    if (text.empty() || text.size() > 3) return false;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    value = v;
    return true;
}

// A value of a parameter: a number, or the identifier of one of its type's values.
unsigned parse_value(const metapatch_param_t& param, const std::string& text) {
    unsigned v;
    if (parse_number(text, v)) return v;
    const metapatch_type_t* t = param.type;
    if (t->kind == METAPATCH_KIND_ORDINAL && t->values != nullptr)
        for (uint64_t i = 0; i < t->value_count; ++i)
            if (text == t->values[i].id) return unsigned(i);
    fail("\"" + text + "\" is not a value of " + param.id);
}

// Slot names: the general module ids, osc1..3, fx1..5, mod1..16, map1..32 and map (the
// first free mapping slot).
bool parse_slot(const std::string& word, const unsigned char* patch, metapatch_module_coords_t& c) {
    for (unsigned j = 0; j < PATCH_GENERAL_SLOTS; ++j)
        if (word == metapatch_section_general_module[j].id) {
            c = {PATCH_SECTION_GENERAL, (unsigned char)j};
            return true;
        }
    if (word == "map") {
        const unsigned char free_slot = metapatch_first_unassigned_mapping_slot(patch);
        if (free_slot >= PATCH_MAPPINGS_SLOTS) fail("no free mapping slot left");
        c = {PATCH_SECTION_MAPPINGS, free_slot};
        return true;
    }
    struct Prefix {
        const char* text;
        unsigned char section;
    };
    for (const Prefix& p : {Prefix{"osc", PATCH_SECTION_OSC}, Prefix{"fx", PATCH_SECTION_FX},
                            Prefix{"mod", PATCH_SECTION_MOD}, Prefix{"map", PATCH_SECTION_MAPPINGS}}) {
        const size_t n = std::strlen(p.text);
        unsigned number;
        if (word.compare(0, n, p.text) == 0 && parse_number(word.substr(n), number) && number >= 1 &&
            number <= patch_section_slot_count(p.section)) {
            c = {p.section, (unsigned char)(number - 1)};
            return true;
        }
    }
    return false;
}

class BankBuilder {
public:
    std::vector<patch_t> patches;

    void line(const std::vector<std::string>& words) {
        if (words[0] == "patch") return begin_patch(words);
        if (patches.empty()) fail("settings before the first patch line");
        patch_t& p = patches.back();
        metapatch_module_coords_t slot;
        if (!parse_slot(words[0], p.sections, slot)) fail("unknown slot \"" + words[0] + "\"");
        size_t first = 1;
        if (words.size() > 1 && words[1].find('=') == std::string::npos) {
            set_type(p, slot, words[1]);
            first = 2;
        }
        for (size_t i = first; i < words.size(); ++i) {
            const size_t eq = words[i].find('=');
            if (eq == std::string::npos || eq == 0) fail("expected name=value, found \"" + words[i] + "\"");
            const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
            if (slot.section == PATCH_SECTION_MAPPINGS && key == "to")
                set_destination(p, slot.slot, value);
            else
                set_param(p, slot, key, value);
        }
    }

private:
    void begin_patch(const std::vector<std::string>& words) {
        if (words.size() < 2) fail("a patch needs a name");
        if (patches.size() >= PATCH_BANK_SIZE) fail("more than 200 patches");
        const std::string name = words[1];
        if (patch_name_filter(name) != name) fail("\"" + name + "\" is not a valid patch name (at most 15 allowed characters)");
        patch_t p = patch_default();
        std::string color;
        for (size_t i = 2; i < words.size(); ++i) {
            if (words[i] == "from=init") {
                std::memset(p.sections, 0, sizeof p.sections);
                metapatch_init(p.sections);
            } else if (words[i] == "from=default") {
            } else if (words[i].compare(0, 6, "color=") == 0) {
                color = words[i].substr(6);
            } else {
                fail("unknown patch option \"" + words[i] + "\"");
            }
        }
        patch_name_store(p.name, sizeof p.name, name);
        patches.push_back(p);
        if (!color.empty()) set_param(patches.back(), {PATCH_SECTION_GENERAL, 0}, "color", color);
    }

    static void apply(patch_t& p, const patch_transaction_t& t) {
        patch_update_t u;
        patch_update_clear(u);
        patch_transaction_process(p.sections, &t, 1, u);
    }

    static void set_type(patch_t& p, metapatch_module_coords_t slot, const std::string& id) {
        const metapatch_section_t& sec = metapatch_section[slot.section];
        if (!sec.typed) fail(std::string("a ") + sec.id + " slot has no type");
        for (unsigned t = 0; t < sec.type_count; ++t)
            if (id == sec.modules[t].id) {
                apply(p, patch_transaction_set({slot.section, slot.slot, 0}, (unsigned char)t));
                return;
            }
        fail("\"" + id + "\" is not a module type of section " + sec.id);
    }

    static void set_param(patch_t& p, metapatch_module_coords_t slot, const std::string& key, const std::string& text) {
        const metapatch_module_t* m = metapatch_module(p.sections, slot.section, slot.slot);
        if (m == nullptr) fail("the slot holds no module");
        for (uint64_t k = 0; k < m->param_count; ++k) {
            if (key != m->params[k].id) continue;
            if (k == 0 && metapatch_section[slot.section].typed) fail("set the module type with its own word");
            const unsigned v = parse_value(m->params[k], text);
            const metapatch_param_coords_t c = {slot.section, slot.slot, (unsigned char)k};
            apply(p, patch_transaction_set(c, (unsigned char)(v > 255 ? 255 : v)));
            if (*patch_param(p.sections, c) != v) fail(key + "=" + text + " is out of range");
            return;
        }
        fail("\"" + key + "\" is not a parameter of " + m->id);
    }

    // to=<slot>.<parameter id or virtual destination id>
    static void set_destination(patch_t& p, unsigned char map, const std::string& text) {
        const size_t dot = text.find('.');
        metapatch_module_coords_t target;
        if (dot == std::string::npos || text.substr(0, dot) == "map" ||
            !parse_slot(text.substr(0, dot), p.sections, target))
            fail("expected to=<slot>.<parameter>, found \"" + text + "\"");
        const std::string id = text.substr(dot + 1);
        const metapatch_module_t* m = metapatch_module(p.sections, target.section, target.slot);
        if (m == nullptr) fail("the destination slot holds no module");
        int position = -1;
        for (uint64_t i = 0; i < m->mappable_count && position < 0; ++i) {
            const unsigned e = m->mappable[i];
            const char* name = e < 32 ? (e < m->param_count ? m->params[e].id : nullptr)
                                      : (e - 32 < m->virtual_param_count ? m->virtual_params[e - 32].id : nullptr);
            if (name != nullptr && id == name) position = int(i);
        }
        if (position < 0) fail("\"" + id + "\" of " + m->id + " is not a mapping destination");
        const unsigned char list_id = patch_module_list_id(target.section, target.slot);
        apply(p, patch_transaction_set({PATCH_SECTION_MAPPINGS, map, 1}, list_id));
        apply(p, patch_transaction_set({PATCH_SECTION_MAPPINGS, map, 2}, (unsigned char)position));
        const unsigned char* b = metapatch_module_param(p.sections, {PATCH_SECTION_MAPPINGS, map});
        if (b[1] != list_id || b[2] != position) fail("the destination did not hold");
    }
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool same_patch(const patch_t& a, const patch_t& b) {
    return std::memcmp(a.sections, b.sections, PATCH_SECTIONS_SIZE) == 0 && std::memcmp(a.name, b.name, PATCH_NAME_SIZE) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp BANK.txt...\n", argv[0]);
        return 2;
    }
    BankBuilder builder;
    for (int f = 2; f < argc; ++f) {
        std::istringstream text;
        try {
            text.str(read_file(argv[f]));
        } catch (const Failure& e) {
            std::fprintf(stderr, "%s\n", e.message.c_str());
            return 1;
        }
        std::string line;
        for (int number = 1; std::getline(text, line); ++number) {
            try {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                const std::vector<std::string> words = split_words(line);
                if (!words.empty()) builder.line(words);
            } catch (const Failure& e) {
                std::fprintf(stderr, "%s:%d: %s\n", argv[f], number, e.message.c_str());
                return 1;
            }
        }
    }
    std::vector<patch_t> bank = builder.patches;
    // A type change keeps the bytes past the new type's parameters, which the stored record
    // does not keep; the bank holds each patch as a save and a load give it back.
    for (patch_t& p : bank) {
        unsigned char record[PATCH_RECORD_SIZE];
        const size_t n = patch_write(p, record);
        if (n == 0 || !patch_read(p, record, n)) {
            std::fprintf(stderr, "patch \"%s\" has no stored record\n", p.name);
            return 1;
        }
    }
    while (bank.size() < PATCH_BANK_SIZE) bank.push_back(patch_default());

    std::vector<unsigned char> image(patch_bank_image_capacity(PATCH_BANK_SIZE));
    image.resize(patch_bank_write(bank.data(), bank.size(), image.data()));

    // The image must read back as written.
    std::vector<patch_t> check(PATCH_BANK_SIZE);
    if (patch_bank_read(check.data(), image.data(), image.size()) != PATCH_BANK_SIZE) {
        std::fprintf(stderr, "the bank image does not read back\n");
        return 1;
    }
    for (size_t i = 0; i < PATCH_BANK_SIZE; ++i)
        if (!same_patch(check[i], bank[i])) {
            std::fprintf(stderr, "patch %zu does not read back as written\n", i + 1);
            return 1;
        }

    std::ostringstream out;
    out << "// Generated by zorna-factory-bank from resources/factory_bank. Do not edit.\n"
        << "// " << builder.patches.size() << " designed patches, the other slots empty.\n"
        << "#include \"patch/patch_bank.h\"\n\n"
        << "const unsigned char factory_bank_data[] = {";
    for (size_t i = 0; i < image.size(); ++i) {
        if (i % 16 == 0) out << "\n   ";
        char hex[8];
        std::snprintf(hex, sizeof hex, " 0x%02X,", image[i]);
        out << hex;
    }
    out << "\n};\nconst size_t factory_bank_size = sizeof factory_bank_data;\n";
    const std::string result = out.str();

    std::ofstream o(argv[1], std::ios::binary | std::ios::trunc);
    o << result;
    if (!o) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
