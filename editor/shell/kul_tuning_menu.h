// The TUNING menu and a slot's submenu as the framework's popup menus, made from the items of
// tuning_menu.h. The window supplies what a chosen item does and each slot's submenu.
#pragma once

#include "editor/shell/tuning_menu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// `choose` runs with the chosen item; `slotMenu` gives the submenu of a slot item (id -1: it
// only opens its submenu).
juce::PopupMenu KULTuningPopupMenu(const std::vector<tuning_menu_item_t>& items,
                                   const std::function<void(const tuning_menu_item_t&)>& choose,
                                   const std::function<juce::PopupMenu(uint64_t slot)>& slotMenu = {});
