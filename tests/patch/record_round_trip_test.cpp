// A patch means the same after any number of saves and loads: for every parameter type and
// every byte value a record can hold, reading the record, writing the patch and reading it
// again gives the same patch and the same record, in each container that carries records.
#include "patch/generated/metapatch_types.h"
#include "patch/metapatch.h"
#include "patch/patch_bank.h"
#include "patch/patch_record.h"
#include "patch/patch_sysex.h"
#include "patch/zorna_state_xml.h"
#include "patch_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes record_of(const patch_t& p) {
    Bytes r(PATCH_RECORD_SIZE);
    patch_write(p, r.data());
    return r;
}

// Where a parameter of a type lies: a section, the module type its slot must hold (typed
// sections) or the slot (untyped ones), and the parameter's byte in the slot.
struct TypeSite {
    const metapatch_type_t* type;
    unsigned section, slot, module, param;
};

// The first parameter of each type in schema order.
std::vector<TypeSite> type_sites() {
    std::vector<TypeSite> sites;
    for (const metapatch_type_t* t : metapatch_types) {
        bool found = false;
        for (unsigned s = 0; s < PATCH_SECTION_COUNT && !found; ++s) {
            const metapatch_section_t& sec = metapatch_section[s];
            for (unsigned m = 0; m < sec.type_count && !found; ++m)
                for (unsigned k = 0; k < sec.modules[m].param_count && !found; ++k)
                    if (sec.modules[m].params[k].type == t) {
                        const unsigned slot = sec.typed ? 0 : (sec.type_count >= 2 ? m : 0);
                        sites.push_back({t, s, slot, m, k});
                        found = true;
                    }
        }
        // A type that no parameter has never meets a record byte.
    }
    return sites;
}

// A record of the default patch whose slot holds the site's module, with `byte` at the
// site's parameter.
Bytes record_with(const TypeSite& site, unsigned byte) {
    patch_t p = patch_default();
    if (metapatch_section[site.section].typed) slot_of(p, site.section, site.slot)[0] = (unsigned char)site.module;
    Bytes r = record_of(p);
    r[19 + patch_section_offset(site.section) + patch_section_stride(site.section) * site.slot + site.param] =
        (unsigned char)byte;
    return r;
}

patch_t through_bank_image(const patch_t& p) {
    Bytes image(patch_bank_image_capacity(1));
    image.resize(patch_bank_write(&p, 1, image.data()));
    patch_t out = patch_default();
    EXPECT_EQ(patch_bank_read(&out, image.data(), image.size()), 1u);
    return out;
}

patch_t through_sysex(const patch_t& p) {
    const Bytes stream = KULDataFromPatch(p);
    patch_sysex_reader reader;
    patch_t out = patch_default();
    bool done = false;
    size_t start = 0;
    for (size_t i = 0; i < stream.size(); ++i) {
        if (stream[i] != 0xF7) continue;
        done = reader.process(stream.data() + start + 6, i - start - 6, out);
        start = i + 1;
    }
    EXPECT_TRUE(done);
    return out;
}

patch_t through_xml(const patch_t& p) {
    const juce::String text = ZornaXMLCreate(p, "CurrentPatch")->toString();
    const auto document = juce::parseXML(text);
    patch_t out = patch_default();
    EXPECT_TRUE(document != nullptr && ZornaXMLRead(*document, out, "CurrentPatch"));
    return out;
}

TEST(RecordRoundTrip, EveryTypeAndEveryByteReadsWritesAndReadsTheSame) {
    const std::vector<TypeSite> sites = type_sites();
    bool sawModuleList = false;
    for (const TypeSite& site : sites) {
        sawModuleList |= site.type == &metapatch_type_module_list;
        patch_t fill = patch_default();
        for (unsigned byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE(testing::Message() << site.type->id << " at section " << site.section << " module "
                                            << site.module << " parameter " << site.param << ", byte " << byte);
            const Bytes in = record_with(site, byte);
            patch_t first = patch_default();
            ASSERT_TRUE(patch_read(first, in.data(), in.size()));
            const Bytes written = record_of(first);
            patch_t second = patch_default();
            ASSERT_TRUE(patch_read(second, written.data(), written.size()));
            ASSERT_TRUE(same_patch(first, second));
            ASSERT_EQ(record_of(second), written);

            // A bank image without compression carries the record body as it stands (an image
            // of one body reads one patch).
            Bytes raw = {'B', 1};
            raw.insert(raw.end(), in.begin() + PATCH_RECORD_BODY_OFFSET, in.begin() + PATCH_RECORD_MIN_SIZE);
            patch_t fromRaw = patch_default();
            ASSERT_EQ(patch_bank_read(&fromRaw, raw.data(), raw.size()), 1u);
            ASSERT_TRUE(same_patch(fromRaw, first));

            // Every byte from 0x80 on reads as the parameter's default: the patch of 0x80 has been
            // through the written forms already.
            if (byte == 0x80) fill = first;
            if (byte > 0x80) {
                ASSERT_TRUE(same_patch(first, fill));
                continue;
            }
            // The written forms: each gives the patch back, and again after a second pass.
            for (patch_t (*container)(const patch_t&) : {&through_bank_image, &through_sysex, &through_xml}) {
                const patch_t once = container(first);
                ASSERT_TRUE(same_patch(once, first));
                ASSERT_TRUE(same_patch(container(once), first));
            }
        }
    }
    EXPECT_TRUE(sawModuleList) << "the mapping destination's type is among the types swept";
}

// The fault that a save used to make: a mapping aimed past the module list (at no module)
// was written as 0x80 and read back aimed at module 0.
TEST(RecordRoundTrip, AMappingAimedAtNoModuleStaysAimedAtNoModule) {
    const metapatch_module_t& mapping = metapatch_section_mappings_module[0];
    unsigned destination = 0;
    while (destination < mapping.param_count && std::string(mapping.params[destination].id) != "destination_module")
        ++destination;
    ASSERT_LT(destination, mapping.param_count);
    for (unsigned byte : {64u, 100u, 127u}) {
        SCOPED_TRACE(byte);
        patch_t p = patch_default();
        mapping_of(p, 5)[destination] = (unsigned char)byte;
        const Bytes r = record_of(p);
        EXPECT_EQ(r[19 + patch_section_offset(PATCH_SECTION_MAPPINGS) + patch_section_stride(PATCH_SECTION_MAPPINGS) * 5 +
                    destination],
                  byte)
            << "written as it stands";
        patch_t back = patch_default();
        ASSERT_TRUE(patch_read(back, r.data(), r.size()));
        EXPECT_EQ(mapping_of(back, 5)[destination], byte);
    }
    // What the hardware writes reads as before: a destination on the list as itself, 0x80 and
    // above as the default.
    for (const auto& [stored, read] : {std::pair{3u, 3u}, {63u, 63u}, {0x80u, 0u}, {0xC5u, 0u}}) {
        patch_t p = patch_default();
        Bytes r = record_of(p);
        r[19 + patch_section_offset(PATCH_SECTION_MAPPINGS) + destination] = (unsigned char)stored;
        ASSERT_TRUE(patch_read(p, r.data(), r.size()));
        EXPECT_EQ(mapping_of(p, 0)[destination], read) << stored;
    }
}

}  // namespace
