// What the TUNING menu and a slot's submenu hold, built from the state alone so that the
// window only turns the items into popup menu entries and runs their actions. Also the check
// of the reference-tone dialog's typed frequency.
#pragma once

#include "editor/shell/tuning_definition.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class tuning_menu_action {
    none,             // separators, headers, the "(connected)" line
    toggle_mts_esp,   // switch external tuning to the opposite of the tick
    open_slot,        // the slot's submenu
    set_global,       // make the slot the global tuning
    import_file,      // the file chooser
    twelve_edo,       // kind 0, empty name
    reference_tone,   // the reference-tone dialog
    preset,           // tuning_presets[preset]
};

struct tuning_menu_item_t {
    enum kind_t { item, separator, header } kind = item;
    std::string text;
    bool enabled = true;
    bool ticked = false;
    tuning_menu_action action = tuning_menu_action::none;
    uint64_t slot = 0;    // open_slot
    size_t preset = 0;    // preset
};

struct tuning_menu_state_t {
    bool mts_esp_enabled = false;
    bool mts_esp_connected = false;
    uint64_t global_index = 0;   // the state's global slot
    uint64_t current_index = 8;  // the slot in use, 8 for the built-in table
    const char* names[8] = {};   // the slots' stored names (null or empty: none)
};

// The TUNING button's menu.
std::vector<tuning_menu_item_t> tuning_menu_items(const tuning_menu_state_t& state);
// The submenu of one slot; nothing in it is ticked.
std::vector<tuning_menu_item_t> tuning_slot_menu_items(uint64_t slot, uint64_t global_index);

// The reference-tone dialog's text read as a whole number (no digits: 0): 1..15999 give the
// definition (twelve-tone from A4 at that many hertz) and its name "A4=<v>Hz"; anything else
// is refused ("Invalid Frequency").
struct tuning_reference_tone_t {
    tuning_definition_t definition;
    std::string name;
};
std::optional<tuning_reference_tone_t> tuning_reference_tone(std::string_view typed);
