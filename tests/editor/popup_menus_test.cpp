// The value and mapping menus, read back item by item.
#include <gtest/gtest.h>

#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_popup_menu_item.h"
#include "editor/components/kul_popup_menus.h"
#include "patch/generated/metapatch_types.h"
#include "patch/patch_operations.h"
#include "probes.h"

#include <cstring>
#include <vector>

using namespace zorna_test;

namespace {

// Builds menus from a default patch with a few bytes changed, turns one menu level at a time into
// Entry records, and checks their ids, ticks, titles and submenus. entries() does the reading,
// find() and tickedCount() query its result, and mapping() gives the tests write access to raw
// mapping bytes. Item ids are a base such as 0x10000 with the chosen value or slot OR-ed into the
// low bits, while items that only open a group have id -1. The PopupMenuItem tests leave the menus
// out and measure or paint a single item.
struct Entry {
    int id;
    bool ticked;
    bool hasSub;
    juce::String title, secondary, detail;
    int colour;
    std::shared_ptr<juce::PopupMenu> sub;  // a copy, so that entries outlive the menu
};

// Reads one level only, in menu order and without separators, so list sizes and positions count
// real items. To go deeper, call it again on an entry's sub.
std::vector<Entry> entries(juce::PopupMenu const& menu) {
    std::vector<Entry> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        auto const& item = it.getItem();
        if (item.isSeparator) continue;
        auto const* custom = dynamic_cast<KULPopupMenuItem const*>(item.customComponent.get());
        EXPECT_NE(custom, nullptr) << "every item is drawn by the menu item";
        // EXPECT_NE does not stop the test, so this skip is what keeps the null pointer from being
        // used below.
        if (custom == nullptr) continue;
        out.push_back({item.itemID, item.isTicked, item.subMenu != nullptr, custom->title(), custom->secondary(),
                       custom->detail(), custom->colourIndex(),
                       item.subMenu ? std::make_shared<juce::PopupMenu>(*item.subMenu) : nullptr});
    }
    return out;
}

// Returns the first exact title match or null. The pointer goes into the list, so the list must be
// a named variable that outlives it, not a temporary.
Entry const* find(std::vector<Entry> const& list, juce::String const& title) {
    for (auto const& e : list)
        if (e.title == title) return &e;
    return nullptr;
}

// Slots count from 0 while menu titles count from 1, so slot 4 appears as "Mapping 5". The slot is
// not range-checked. The tests use byte 0 as the source, 1 as the module list id, 2 as the
// mappable index and 9 as the sidechain.
unsigned char* mapping(patch_t& p, unsigned slot) { return p.sections + PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * slot; }

int tickedCount(std::vector<Entry> const& list) {
    int n = 0;
    // A bool adds as 0 or 1. Ticks inside submenus are not counted.
    for (auto const& e : list) n += e.ticked;
    return n;
}

}  // namespace

TEST(PopupMenus, ColourTypeShowsNineSwatchesAndTicksTheCurrentValue) {
    patch_t patch = patch_default();
    auto const list = entries(KULPopupMenuFromOrdinalType(metapatch_type_color, 4, patch, 256, nullptr));
    // Must be an ASSERT, because the loop indexes list[0] to list[8] directly.
    ASSERT_EQ(list.size(), 9u);
    for (int v = 0; v < 9; ++v) {
        SCOPED_TRACE(v);
        // The low eight bits of 256 are clear, so OR acts as addition: value 4 gets id 260.
        EXPECT_EQ(list[v].id, 256 | v);
        EXPECT_EQ(list[v].colour, v);
        EXPECT_EQ(list[v].secondary, juce::String(metapatch_type_color.values[v].short_name));
        EXPECT_EQ(list[v].ticked, v == 4);
        EXPECT_FALSE(list[v].hasSub);
    }
}

TEST(PopupMenus, OscillatorTypeHasTopItemThenGroupsAndTicksOnlyTheCurrentGroup) {
    patch_t patch = patch_default();
    const unsigned char current = 14;  // a physical model
    // The cast gives both list elements the type char const*; a bare nullptr beside a string
    // literal would not deduce to one type. A null first title makes the top item use the name of
    // value 0.
    for (char const* first : {static_cast<char const*>(nullptr), "None (empty)"}) {
        auto const list = entries(KULPopupMenuFromOrdinalType(metapatch_type_osc_type, current, patch, 0x100, first));
        ASSERT_EQ(list.size(), 1u + metapatch_type_osc_type.group_count);
        EXPECT_EQ(list[0].id, 0x100);
        EXPECT_EQ(list[0].title, first != nullptr ? juce::String(first) : juce::String(metapatch_type_osc_type.values[0].name));
        if (first != nullptr) EXPECT_TRUE(list[0].secondary.isEmpty() && list[0].detail.isEmpty());
        for (size_t g = 0; g < metapatch_type_osc_type.group_count; ++g) {
            auto const& e = list[1 + g];
            EXPECT_EQ(e.id, -1);
            EXPECT_TRUE(e.hasSub);
            EXPECT_EQ(e.title, juce::String(metapatch_type_osc_type.groups[g].name));
            // The tick on a group shows where the current value lies: 14 is a member of this
            // group, so no other group may be ticked.
            EXPECT_EQ(e.ticked, juce::String(metapatch_type_osc_type.groups[g].name) == "Physical modeling");
        }
        auto const* phy = find(list, "Physical modeling");
        ASSERT_NE(phy, nullptr);
        auto const members = entries(*phy->sub);
        EXPECT_EQ(members.size(), 16u);
        EXPECT_EQ(tickedCount(members), 1);
        // Value 14 is the second member of its group, so its id is 0x10E.
        EXPECT_EQ(members[1].id, 0x100 | 14);
        EXPECT_TRUE(members[1].ticked);
    }
    // A current value beyond the list ticks no group.
    auto const beyond = entries(KULPopupMenuFromOrdinalType(metapatch_type_osc_type, 200, patch, 0x100, nullptr));
    EXPECT_EQ(tickedCount(beyond), 0);
}

TEST(PopupMenus, ValueSourcesHideEmptyModulatorsAndNameFilledOnes) {
    patch_t patch = patch_default();
    // Builds the menu anew on each call and captures the patch by reference, so a later call sees
    // bytes changed in between.
    auto titles = [&] {
        std::vector<juce::String> all;
        // A std::function rather than auto, because the lambda has to call itself for submenus.
        std::function<void(juce::PopupMenu const&)> walk = [&](juce::PopupMenu const& m) {
            for (auto const& e : entries(m)) {
                all.push_back(e.title);
                if (e.sub != nullptr) walk(*e.sub);
            }
        };
        walk(KULPopupMenuFromOrdinalType(metapatch_type_value_source, 255, patch, 256, nullptr));
        return all;
    };
    auto has = [](std::vector<juce::String> const& all, juce::String const& prefix) {
        return std::any_of(all.begin(), all.end(), [&](auto const& t) { return t.startsWith(prefix); });
    };
    EXPECT_FALSE(has(titles(), "MOD3")) << "the third modulator slot is empty";
    // A nonzero type byte fills the slot. Index 2 is the third slot, hence MOD3 in the title.
    patch.sections[PATCH_MOD_OFFSET + 2 * PATCH_MOD_STRIDE] = 1;
    // Looked up after the type byte is written, so the expected name belongs to the module type
    // just set.
    auto const* module = metapatch_module(patch.sections, PATCH_SECTION_MOD, 2);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(has(titles(), "MOD3 (" + juce::String(module->name) + ")"));
}

TEST(PopupMenus, DestinationMenuTicksOneItemPerLevelAndEncodesModuleAndIndex) {
    patch_t patch = patch_default();
    // Clearing the source byte alone is enough to keep a mapping out of this menu.
    for (unsigned s = 0; s < PATCH_MAPPINGS_SLOTS; ++s) mapping(patch, s)[0] = 0;
    auto const none = entries(KULPopupMenuForDestinationParam(255, 255, patch, 0x10000));
    EXPECT_EQ(tickedCount(none), 0);
    EXPECT_EQ(find(none, "Mappings"), nullptr) << "no mapping has a source";

    // The matrix (module list 5) at mappable index 3.
    auto const list = entries(KULPopupMenuForDestinationParam(5, 3, patch, 0x10000));
    EXPECT_EQ(tickedCount(list), 1);
    Entry const* section = nullptr;
    for (auto const& e : list) {
        EXPECT_EQ(e.id, -1);
        // The tick count of 1 checked above makes this the only candidate, so following the ticks
        // leads down one path: section, module, parameter.
        if (e.ticked) section = &e;
    }
    ASSERT_NE(section, nullptr);
    auto const modules = entries(*section->sub);
    EXPECT_EQ(tickedCount(modules), 1);
    Entry const* matrix = find(modules, "Matrix");
    ASSERT_NE(matrix, nullptr);
    EXPECT_TRUE(matrix->ticked);
    auto const params = entries(*matrix->sub);
    EXPECT_EQ(tickedCount(params), 1);
    bool found = false;
    for (auto const& p : params)
        if (p.ticked) {
            found = true;
            // The module list id goes in the second byte and the mappable index in the lowest: 5
            // and 3 give 0x503, so the full id is 0x10503.
            EXPECT_EQ(p.id, 0x10000 | 0x503);
        }

    EXPECT_TRUE(found);

    // Typed sections name the module type; an empty slot and a mapping without source are left out.
    patch.sections[PATCH_OSC_OFFSET] = 1;
    mapping(patch, 4)[0] = 3;
    auto const withMapping = entries(KULPopupMenuForDestinationParam(255, 255, patch, 0x10000));
    auto const* osc = find(withMapping, juce::String(metapatch_section[PATCH_SECTION_OSC].name));
    ASSERT_NE(osc, nullptr);
    auto const oscs = entries(*osc->sub);
    // Only the first oscillator slot was given a type, so a single entry also proves that the
    // empty slots are hidden.
    ASSERT_EQ(oscs.size(), 1u);
    EXPECT_EQ(oscs[0].title, "OSC1 (" + juce::String(metapatch_section_osc_module[1].name) + ")");
    auto const* maps = find(withMapping, juce::String(metapatch_section[PATCH_SECTION_MAPPINGS].name));
    ASSERT_NE(maps, nullptr);
    auto const slots = entries(*maps->sub);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].title, "Mapping 5");
}

TEST(PopupMenus, MappingListsMatchTheirParameterAndSource) {
    patch_t patch = patch_default();
    // Clears whole mappings, not just the source byte, because the sidechain byte also decides
    // matches further down.
    for (unsigned s = 0; s < PATCH_MAPPINGS_SLOTS; ++s) std::memset(mapping(patch, s), 0, PATCH_MAPPINGS_STRIDE);
    const metapatch_param_coords_t volume{PATCH_SECTION_GENERAL, 0, 0};
    auto const* general = metapatch_module(patch.sections, 0, 0);
    int volumePosition = -1;
    // A mapping stores a position in the module's mappable list, not the parameter number, so the
    // position of parameter 0 has to be searched for.
    for (uint64_t j = 0; j < general->mappable_count; ++j)
        if (general->mappable[j] == 0) volumePosition = int(j);
    // Stops here if nothing was found, since -1 cast to unsigned char would become index 255 in
    // the rows below.
    ASSERT_GE(volumePosition, 0);
    EXPECT_EQ(KULPopupMenuForMappingsToParam(volume, patch, 0x20000).getNumItems(), 0);

    struct Row { unsigned slot; unsigned char source, module, index, sidechain; };
    const Row rows[] = {{2, 3, patch_module_list_id(0, 0), (unsigned char)volumePosition, 0},   // aims at the volume
                        {7, 5, patch_module_list_id(0, 0), (unsigned char)volumePosition, 9},   // too, sidechain 9
                        {9, 9, patch_module_list_id(0, 0), 200, 0},                              // index beyond the list
                        {11, 0, patch_module_list_id(0, 0), (unsigned char)volumePosition, 0}};  // no source
    for (auto const& r : rows) {
        auto* m = mapping(patch, r.slot);
        m[0] = r.source, m[1] = r.module, m[2] = r.index, m[9] = r.sidechain;
    }
    auto const to = entries(KULPopupMenuForMappingsToParam(volume, patch, 0x20000));
    // Slots 2 and 7 remain: slot 9 has an index that names no parameter and slot 11 has no source.
    ASSERT_EQ(to.size(), 2u);
    EXPECT_EQ(to[0].id, 0x20000 | 2);
    EXPECT_EQ(to[0].title, "Mapping 3");
    EXPECT_EQ(to[0].detail, juce::String(metapatch_type_value_source.values[3].name));
    EXPECT_EQ(to[1].id, 0x20000 | 7);
    EXPECT_EQ(tickedCount(to), 0);

    // A stepped parameter gets nothing even when a mapping names it.
    const metapatch_param_coords_t repeats{PATCH_SECTION_GENERAL, 5, 4};
    mapping(patch, 12)[0] = 1, mapping(patch, 12)[1] = patch_module_list_id(0, 5), mapping(patch, 12)[2] = 0;
    EXPECT_EQ(KULPopupMenuForMappingsToParam(repeats, patch, 0x20000).getNumItems(), 0);

    // By source: as source or as sidechain.
    auto const nine = entries(KULPopupMenuForMappingsImplyingValueSource(9, patch, 0x40000));
    // Slot 7 matches through its sidechain and slot 9 through its source. The unusable destination
    // index of slot 9 does not exclude it from this menu.
    ASSERT_EQ(nine.size(), 2u);
    EXPECT_EQ(nine[0].id, 0x40000 | 7);
    EXPECT_EQ(nine[0].detail, "Patch");
    EXPECT_EQ(nine[1].id, 0x40000 | 9);
    // No mapping uses 47. For source 0, checked next, slot 7 is the only one left out: its source
    // 5 and sidechain 9 are both nonzero, while the other 31 have a zero in at least one of the
    // two.
    EXPECT_EQ(KULPopupMenuForMappingsImplyingValueSource(47, patch, 0x40000).getNumItems(), 0);
    // Source 0 matches the mappings whose source or sidechain is 0.
    EXPECT_EQ(KULPopupMenuForMappingsImplyingValueSource(0, patch, 0x40000).getNumItems(), 32 - 1);
}

TEST(PopupMenus, DestinationBytesBeyondTheirTablesAreNeverRead) {
    patch_t patch = patch_default();
    // Stray type bytes in every typed slot and mappings aiming nowhere.
    for (unsigned s = 0; s < 3; ++s) patch.sections[PATCH_OSC_OFFSET + s * PATCH_OSC_STRIDE] = 0xFF;
    for (unsigned s = 0; s < 16; ++s) patch.sections[PATCH_MOD_OFFSET + s * PATCH_MOD_STRIDE] = 200;
    for (unsigned s = 0; s < 32; ++s) {
        auto* m = mapping(patch, s);
        m[0] = 0xFF, m[1] = 0xFF, m[2] = 0xFF, m[9] = 0xFF;
    }
    auto const list = entries(KULPopupMenuForDestinationParam(0xFE, 0xFE, patch, 0x10000));
    EXPECT_EQ(find(list, juce::String(metapatch_section[PATCH_SECTION_OSC].name)), nullptr);
    EXPECT_EQ(tickedCount(list), 0);
    EXPECT_EQ(KULPopupMenuForMappingsToParam({0, 0, 0}, patch, 0x20000).getNumItems(), 0);
    // Here the coordinates themselves lie outside the tables, and the result must again be an
    // empty menu.
    EXPECT_EQ(KULPopupMenuForMappingsToParam({9, 40, 200}, patch, 0x20000).getNumItems(), 0);
    auto const bySource = entries(KULPopupMenuForMappingsImplyingValueSource(0, patch, 0x40000));
    // Source and sidechain are 0xFF in all 32 slots, so none of them counts as source 0.
    EXPECT_TRUE(bySource.empty());
}

TEST(PopupMenuItem, SizesFollowTheTextsAndTheDetailLine) {
    KULPopupMenuItem plain("Sine wave", "SINE", "", 9);
    KULPopupMenuItem detailed("Sine wave", "SINE", "A pure tone without overtones, for basses", 9);
    int w = 0, h = 0;
    plain.getIdealSize(w, h);
    EXPECT_EQ(h, 20);
    const int plainWidth = w;
    const float title = KULFont(14.0f, juce::Font::bold, -0.03f).getStringWidthFloat("Sine wave");
    const float shortName = KULFont(12.0f, juce::Font::bold, -0.03f).getStringWidthFloat("SINE");
    // The two text widths are added before rounding up, so rounding each one separately could give
    // a result one pixel too wide.
    EXPECT_EQ(plainWidth, int(std::ceil(title + shortName)) + 12 + 16);
    // Reset so that the width left over from the plain item cannot satisfy the checks below.
    w = 0;
    detailed.getIdealSize(w, h);
    EXPECT_EQ(h, 34);
    EXPECT_GE(w, int(KULFont(11.0f, juce::Font::plain, -0.02f).getStringWidthFloat(detailed.detail())) + 4 + 16);
    EXPECT_GT(w, plainWidth);
}

TEST(PopupMenuItem, DrawsASwatchOnlyForPatchColours) {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    // Indices 0 to 8 are patch colours; 9 is the first value past them and stands for an item
    // without a swatch.
    for (int colour : {9, 0, 3, 8}) {
        SCOPED_TRACE(colour);
        // Held by a counted pointer, as menu items hold their custom components, so it is freed at
        // the end of each pass.
        juce::ReferenceCountedObjectPtr<KULPopupMenuItem> custom = new KULPopupMenuItem("Title", "T", "", colour);
        custom->setLookAndFeel(&lf);
        custom->setSize(200, 20);
        // Starts fully transparent, so any ink found later was drawn by the item. The software
        // image type keeps the pixels in ordinary memory.
        juce::Image image(juce::Image::ARGB, 200, 20, true, juce::SoftwareImageType());
        {
            // The inner scope ends the drawing context before the pixels are read.
            juce::Graphics g(image);
            custom->paintEntireComponent(g, false);
        }
        auto const icon = custom->iconArea().toNearestInt();
        if (colour <= 8)
            EXPECT_EQ(hex(centreOf(image, icon)), hex(KULLookAndFeelGetColorLight(KULColourSchemeColor(colour))));
        else
            EXPECT_FALSE(hasInk(image, icon, juce::Colours::transparentBlack, 8)) << "no swatch for colour index 9";
        EXPECT_TRUE(hasInk(image, {24, 3, 40, 12}, juce::Colours::transparentBlack)) << "the title is drawn";
        // Detaches the item so that it no longer refers to lf, which lives outside the loop.
        custom->setLookAndFeel(nullptr);
    }
}
