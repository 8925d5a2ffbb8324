// The tuning menus as the framework's popup menus: the texts, ticks and enabled states of the
// items, the slots' submenus, and what choosing an item runs.
#include "editor/shell/kul_tuning_menu.h"
#include "editor/shell/tuning_presets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A flat copy of what the checks read most, plus a pointer to the original item for its id,
// submenu and action.
struct Entry {
    std::string text;
    bool enabled, ticked, header, separator, submenu;
    const juce::PopupMenu::Item* item;
};

// The entries point into `menu`, which must outlive them.
std::vector<Entry> entries(const juce::PopupMenu& menu) {
    std::vector<Entry> out;
    // The iterator starts before the first item, so next() has to run before getItem(). It does
    // not descend into submenus; each counts as one entry.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const juce::PopupMenu::Item& i = it.getItem();
        out.push_back({i.text.toStdString(), i.isEnabled, i.isTicked, i.isSectionHeader, i.isSeparator,
                       i.subMenu != nullptr, &i});
    }
    return out;
}

TEST(TuningPopupMenu, SlotItemsOpenTheirSubmenusAndChoicesRunWithTheirItem) {
    tuning_menu_state_t s;
    s.names[2] = "Fokker";
    s.global_index = 0;
    s.current_index = 2;
    // Records each slot the builder is asked for, to show that every submenu is made once and in
    // slot order.
    std::vector<uint64_t> built;
    const juce::PopupMenu menu = KULTuningPopupMenu(
        tuning_menu_items(s), {},
        [&](uint64_t slot) {
            built.push_back(slot);
            return KULTuningPopupMenu(tuning_slot_menu_items(slot, 0), {});
        });
    const std::vector<Entry> e = entries(menu);
    // The client item, a separator and eight slots. Slot k therefore sits at index k + 2 and is
    // labelled TUN(k + 1): slot 2 is e[4], "TUN3".
    ASSERT_EQ(e.size(), 10u);
    EXPECT_EQ(e[0].text, "MTS-ESP Client");
    EXPECT_TRUE(e[1].separator);
    EXPECT_EQ(e[2].text, "TUN1 (global)");
    EXPECT_EQ(e[4].text, "TUN3 Fokker");
    for (size_t i = 2; i < e.size(); ++i) {
        EXPECT_TRUE(e[i].submenu) << e[i].text;
        EXPECT_EQ(e[i].item->itemID, -1);
        EXPECT_EQ(e[i].ticked, i == 4) << e[i].text;
    }
    EXPECT_EQ(built, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));

    // Slot 0 is global: its "Set As Global Tuning" is disabled; the headers are headers.
    const std::vector<Entry> sub = entries(*e[2].item->subMenu);
    EXPECT_EQ(sub[0].text, "Set As Global Tuning");
    EXPECT_FALSE(sub[0].enabled);
    size_t headers = 0;
    for (const Entry& x : sub) headers += x.header;
    EXPECT_EQ(headers, std::size(TUNING_PRESET_HEADERS));
    EXPECT_EQ(sub.back().text, "53edo");

    // Choosing runs the callback with the item it was made from.
    std::vector<tuning_menu_item_t> chosen;
    // Kept in a named variable because the entries below point into it. The callback writes to
    // `chosen` by reference, so that must live as long as the actions can run.
    const juce::PopupMenu slot5 =
        KULTuningPopupMenu(tuning_slot_menu_items(5, 0), [&](const tuning_menu_item_t& i) { chosen.push_back(i); });
    for (const Entry& x : entries(slot5)) {
        if (x.text == "Set As Global Tuning" || x.text == "Pythagorean" || x.text == "19edo") {
            // Calling an empty std::function throws, so the check has to end the test first.
            ASSERT_TRUE(x.item->action != nullptr) << x.text;
            x.item->action();
        }
        if (x.header || x.separator) EXPECT_TRUE(x.item->action == nullptr);
    }
    // The choices arrive in menu order, and the indexing below needs all three.
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen[0].action, tuning_menu_action::set_global);
    EXPECT_EQ(chosen[0].slot, 5u);
    EXPECT_EQ(chosen[1].action, tuning_menu_action::preset);
    // The item carries an index into tuning_presets, not a name.
    EXPECT_STREQ(tuning_presets[chosen[1].preset].name, "Pythagorean");
    EXPECT_STREQ(tuning_presets[chosen[2].preset].name, "19edo");
}

// With external tuning on, the slots vanish from the menu and a status line takes their place.
// That line is disabled and has no action, so only the client item can be chosen.
TEST(TuningPopupMenu, WithExternalTuningOnOnlyTheClientAndItsConnection) {
    tuning_menu_state_t s;
    s.mts_esp_enabled = true;
    s.mts_esp_connected = true;
    int toggled = 0;
    const juce::PopupMenu menu = KULTuningPopupMenu(tuning_menu_items(s), [&](const tuning_menu_item_t& i) {
        if (i.action == tuning_menu_action::toggle_mts_esp) ++toggled;
    });
    const std::vector<Entry> e = entries(menu);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(e[0].ticked);
    EXPECT_EQ(e[1].text, "(connected)");
    EXPECT_FALSE(e[1].enabled);
    EXPECT_TRUE(e[1].item->action == nullptr);
    e[0].item->action();
    EXPECT_EQ(toggled, 1);
}

}  // namespace
