/*
 * Translates a list of menu items into a JUCE popup menu in the same order. Separators and headers
 * are added directly; other items become entries that open a submenu, run the caller's function
 * or, without an action, do nothing.
 */
#include "editor/shell/kul_tuning_menu.h"

juce::PopupMenu KULTuningPopupMenu(const std::vector<tuning_menu_item_t>& items,
                                   const std::function<void(const tuning_menu_item_t&)>& choose,
                                   const std::function<juce::PopupMenu(uint64_t slot)>& slotMenu) {
    juce::PopupMenu menu;
    for (const tuning_menu_item_t& item : items) {
        switch (item.kind) {
        case tuning_menu_item_t::separator:
            menu.addSeparator();
            continue;
        case tuning_menu_item_t::header:
            menu.addSectionHeader(juce::String::fromUTF8(item.text.c_str()));
            continue;
        case tuning_menu_item_t::item:
            break;
        }
        juce::PopupMenu::Item entry(juce::String::fromUTF8(item.text.c_str()));
        entry.setEnabled(item.enabled).setTicked(item.ticked);
        if (item.action == tuning_menu_action::open_slot) {
            entry.itemID = -1;
            entry.subMenu = std::make_unique<juce::PopupMenu>(slotMenu ? slotMenu(item.slot) : juce::PopupMenu());
        } else if (item.action != tuning_menu_action::none) {
            // The menu outlives this call, so the callback keeps its own copies of the function
            // and the item; references could be dangling by the time the user chooses.
            entry.setAction([choose, item] {
                if (choose) choose(item);
            });
        }
        menu.addItem(std::move(entry));
    }
    return menu;
}
