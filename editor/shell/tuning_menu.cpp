/*
 * Builds two popup menus as flat lists of items and checks a typed frequency, without a window or
 * any stored state. Small helpers make the items, and an open_slot item of the first menu carries
 * the slot number that tuning_slot_menu_items needs for the second. The caller learns what to run
 * from an item's `action`, `slot` and `preset`.
 */
#include "editor/shell/tuning_menu.h"

#include "editor/shell/tuning_presets.h"

#include <cstring>

namespace {

tuning_menu_item_t separator() {
    tuning_menu_item_t i;
    i.kind = tuning_menu_item_t::separator;
    return i;
}

tuning_menu_item_t header(const char* text) {
    tuning_menu_item_t i;
    i.kind = tuning_menu_item_t::header;
    i.text = text;
    return i;
}

tuning_menu_item_t action(std::string text, tuning_menu_action a, bool enabled = true) {
    tuning_menu_item_t i;
    i.text = std::move(text);
    i.action = a;
    i.enabled = enabled;
    return i;
}

}  // namespace

std::vector<tuning_menu_item_t> tuning_menu_items(const tuning_menu_state_t& state) {
    std::vector<tuning_menu_item_t> items;
    tuning_menu_item_t mts = action("MTS-ESP Client", tuning_menu_action::toggle_mts_esp);
    mts.ticked = state.mts_esp_enabled;
    items.push_back(mts);
    // While external tuning is on, the slots are left out and the list ends here with one or two
    // items.
    if (state.mts_esp_enabled) {
        if (state.mts_esp_connected) items.push_back(action("(connected)", tuning_menu_action::none, false));
        return items;
    }
    items.push_back(separator());
    for (uint64_t i = 0; i < 8; ++i) {
        // With i = 2, the stored name Pelog and the global mark, the text becomes "TUN3 Pelog
        // (global)".
        std::string text = "TUN" + std::to_string(i + 1);
        const char* name = state.names[i];
        if (name != nullptr && name[0] != '\0') text += std::string(" ") + name;
        if (i == state.global_index) text += " (global)";
        tuning_menu_item_t slot = action(text, tuning_menu_action::open_slot);
        slot.slot = i;
        // An index of 8 matches no slot, so nothing is ticked while the built-in table is in use.
        slot.ticked = i == state.current_index;
        items.push_back(slot);
    }
    return items;
}

std::vector<tuning_menu_item_t> tuning_slot_menu_items(uint64_t slot, uint64_t global_index) {
    std::vector<tuning_menu_item_t> items;
    items.push_back(action("Set As Global Tuning", tuning_menu_action::set_global, slot != global_index));
    items.push_back(separator());
    items.push_back(action("Import SCL/KBM/both/SYX...", tuning_menu_action::import_file));
    items.push_back(separator());
    items.push_back(action("None (12edo)", tuning_menu_action::twelve_edo));
    items.push_back(action("12edo with reference tone (A4)...", tuning_menu_action::reference_tone));
    const char* last_header = nullptr;
    for (size_t p = 0; p < TUNING_PRESET_COUNT; ++p) {
        // A header is added when its text changes, so the presets of one section must be adjacent.
        // The texts are compared because equal literals may have different addresses.
        if (last_header == nullptr || std::strcmp(last_header, tuning_presets[p].header) != 0) {
            last_header = tuning_presets[p].header;
            items.push_back(header(last_header));
        }
        tuning_menu_item_t i = action(tuning_presets[p].menu_text, tuning_menu_action::preset);
        i.preset = p;
        items.push_back(i);
    }
    // Has to come after the last push_back, so that the whole list gets the slot number.
    for (tuning_menu_item_t& i : items) i.slot = slot;
    return items;
}

std::optional<tuning_reference_tone_t> tuning_reference_tone(std::string_view typed) {
    size_t at = 0;
    while (at < typed.size() && (typed[at] == ' ' || typed[at] == '\t')) ++at;
    long long v = 0;
    // Reading stops at the first non-digit: "440.5" and "440 Hz" both give 440, while "-5" gives 0
    // and is refused.
    for (; at < typed.size() && typed[at] >= '0' && typed[at] <= '9'; ++at) {
        v = v * 10 + (typed[at] - '0');
        if (v > 1000000) break;  // refused below whatever follows
    }
    if (v < 1 || v > 15999) return std::nullopt;
    tuning_reference_tone_t r;
    // The frequency is kept in thousandths of a hertz: 440 becomes 440000. The largest, 15999000,
    // is below 2^24, so a float holds it exactly.
    r.definition = tuning_definition_make(TUNING_KIND_REFERENCE);
    // Formed in single precision, then truncated.
    r.definition.reference.frequency_mhz = (uint32_t)((float)v * 1000.0f);
    r.name = "A4=" + std::to_string(v) + "Hz";
    return r;
}
