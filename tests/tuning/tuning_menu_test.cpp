/*
 * Checks the contents of the tuning menus as plain lists of items, without opening a window. The
 * main menu is built from a state struct that the first test changes step by step, the submenu
 * from a slot number and the global slot. The last test covers the typed reference tone, which
 * becomes a definition and a name or nothing at all.
 */
#include "editor/shell/tuning_menu.h"
#include "editor/shell/tuning_presets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Separators become "---", so one comparison of string lists covers the order, the wording and the
// dividing lines.
std::vector<std::string> texts(const std::vector<tuning_menu_item_t>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.kind == tuning_menu_item_t::separator ? "---" : i.text);
    return out;
}

TEST(TuningMenu, ExternalTuningOffOnAndConnected) {
    tuning_menu_state_t s;
    // Slots count from 0 but are shown from 1: names[1] appears beside TUN2, and global index 3
    // marks TUN4.
    s.names[1] = "WerckmeisterIII";
    s.names[4] = "";
    s.global_index = 3;
    s.current_index = 1;
    const auto off = tuning_menu_items(s);
    EXPECT_EQ(texts(off), (std::vector<std::string>{"MTS-ESP Client", "---", "TUN1", "TUN2 WerckmeisterIII",
                                                    "TUN3", "TUN4 (global)", "TUN5", "TUN6", "TUN7", "TUN8"}));
    EXPECT_FALSE(off[0].ticked);
    EXPECT_EQ(off[0].action, tuning_menu_action::toggle_mts_esp);
    // The first two rows are the toggle and a separator, so row i opens slot i - 2. With current
    // index 1 only the row for TUN2 is ticked.
    for (size_t i = 2; i < off.size(); ++i) {
        EXPECT_EQ(off[i].action, tuning_menu_action::open_slot);
        EXPECT_EQ(off[i].slot, i - 2);
        EXPECT_TRUE(off[i].enabled);
        EXPECT_EQ(off[i].ticked, i - 2 == 1) << off[i].text;
    }

    // The built-in table in use: nothing is ticked.
    s.current_index = 8;
    for (const auto& i : tuning_menu_items(s)) EXPECT_FALSE(i.ticked) << i.text;

    s.mts_esp_enabled = true;
    const auto on = tuning_menu_items(s);
    // With the external tuning on, the slots disappear and only the toggle is left.
    ASSERT_EQ(on.size(), 1u);
    EXPECT_TRUE(on[0].ticked);
    s.mts_esp_connected = true;
    const auto connected = tuning_menu_items(s);
    EXPECT_EQ(texts(connected), (std::vector<std::string>{"MTS-ESP Client", "(connected)"}));
    // The second row only reports the connection, so it is disabled and has no action.
    EXPECT_FALSE(connected[1].enabled);
    EXPECT_EQ(connected[1].action, tuning_menu_action::none);
}

TEST(TuningMenu, ASlotsSubmenuListsTheTuningsUnderTheirHeaders) {
    for (uint64_t global : {0, 2}) {
        const auto items = tuning_slot_menu_items(2, global);
        const std::vector<std::string> t = texts(items);
        ASSERT_GE(t.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 6),
                  (std::vector<std::string>{"Set As Global Tuning", "---", "Import SCL/KBM/both/SYX...", "---",
                                            "None (12edo)", "12edo with reference tone (A4)..."}));
        // A slot that is already the global one cannot be set as global again, so the first entry
        // is disabled when global is 2.
        EXPECT_EQ(items[0].enabled, global != 2);
        size_t presets = 0, headers = 0;
        for (const auto& i : items) {
            EXPECT_FALSE(i.ticked);
            EXPECT_EQ(i.slot, 2u);
            if (i.kind == tuning_menu_item_t::header) EXPECT_STREQ(i.text.c_str(), TUNING_PRESET_HEADERS[headers++]);
            if (i.action == tuning_menu_action::preset) {
                // Presets are numbered on across the headers, so the item's index can be used
                // directly in tuning_presets.
                EXPECT_EQ(i.preset, presets);
                EXPECT_EQ(i.text, tuning_presets[presets].menu_text);
                ++presets;
            }
        }
        EXPECT_EQ(presets, TUNING_PRESET_COUNT);
        EXPECT_EQ(headers, std::size(TUNING_PRESET_HEADERS));
        // Six fixed rows, the presets and their headers account for the whole list, so an extra
        // separator would fail here.
        EXPECT_EQ(items.size(), 6 + TUNING_PRESET_COUNT + headers);
        EXPECT_EQ(t[6], "Non-Western");
        EXPECT_EQ(t.back(), "53edo");
    }
}

TEST(TuningMenu, ReferenceToneAcceptsOneTo15999Hertz) {
    struct Case {
        const char* typed;
        bool ok;
        uint32_t mhz;
        const char* name;
    };
    // Whole hertz are stored in thousandths, so 15999 becomes 15999000. The values just outside
    // the range, 0 and 16000, are refused like empty or non-numeric text.
    const Case cases[] = {
        {"440", true, 440000, "A4=440Hz"}, {"432", true, 432000, "A4=432Hz"}, {"1", true, 1000, "A4=1Hz"},
        {"15999", true, 15999000, "A4=15999Hz"}, {"0", false, 0, ""}, {"", false, 0, ""},
        {"16000", false, 0, ""}, {"99999", false, 0, ""}, {"abc", false, 0, ""},
    };
    for (const Case& c : cases) {
        const auto r = tuning_reference_tone(c.typed);
        ASSERT_EQ(r.has_value(), c.ok) << c.typed;
        // A refused entry has no definition or name to look at.
        if (!r) continue;
        EXPECT_EQ(r->definition.kind, TUNING_KIND_REFERENCE);
        EXPECT_EQ(r->definition.reference.frequency_mhz, c.mhz);
        EXPECT_EQ(r->definition.reference.note, 69);
        EXPECT_EQ(r->name, c.name);
    }
    // 440 gives the identity table.
    const tuning_table_t t = tuning_reference_tone("440")->definition.tuning_table();
    for (unsigned n = 0; n < 128; ++n) EXPECT_EQ(t.semitones[n] * 16384 + t.fractions[n], (int)n * 16384);
}

}  // namespace
