// The editor window's tuning menus: the TUNING menu of the eight slots, each slot's menu of
// definitions, presets and imports, and their dialogs.
//
// The menus are made from the menu model (tuning_menu.h) each time they open; what a chosen
// item does runs here. Every change of a slot goes through setTuning (one undo step), and every
// failure is reported before anything is written, so the slot and the undo position stay as
// they were.

#include "editor/shell/zorna_processor_editor.h"

#include "editor/shell/kul_tuning_menu.h"
#include "editor/shell/tuning_import.h"
#include "editor/shell/tuning_menu.h"
#include "editor/shell/tuning_presets.h"
#include "editor/shell/zorna_tuning_slot.h"

#include <string>
#include <vector>

namespace {

// The slot that the processor resolves an index to: 0..7, anything else slot 0.
uint64_t resolvedSlot(unsigned long long slot) { return slot < ZORNA_TUNING_SLOTS ? slot : 0; }

juce::String fromUTF8(std::string const& s) { return juce::String::fromUTF8(s.data(), int(s.size())); }

void runTuningMenuItem(ZornaProcessorEditor& e, tuning_menu_item_t const& item) {
    ZornaProcessor& p = *e.processor;
    switch (item.action) {
    case tuning_menu_action::toggle_mts_esp:
        p.setMTSESPEnabled(!p.isMTSESPEnabled());
        // The label shows the connection at once; the poll keeps it up to date from here.
        e.mtsESPConnected = p.isMTSESPEnabled() && p.isMTSESPConnected();
        e.updateTuningName();
        e.commandManager.commandStatusChanged();
        return;
    case tuning_menu_action::set_global:
        p.setGlobalTuningIndex(item.slot);  // its own undo step
        e.historyRefresh();
        e.updateToolbar();
        return;
    case tuning_menu_action::import_file:
        e.importTuning(item.slot);
        return;
    case tuning_menu_action::twelve_edo:
        e.setTuning(item.slot, {}, tuning_definition_make(TUNING_KIND_NONE));
        return;
    case tuning_menu_action::reference_tone:
        e.showReferenceToneDialog(item.slot);
        return;
    case tuning_menu_action::preset:
        if (item.preset < TUNING_PRESET_COUNT) {
            tuning_preset_t const& preset = tuning_presets[item.preset];
            e.setTuning(item.slot, preset.name, preset.definition());
        }
        return;
    case tuning_menu_action::none:
    case tuning_menu_action::open_slot:
        return;
    }
}

}  // namespace

juce::PopupMenu ZornaProcessorEditor::tuningsSubMenu() {
    tuning_menu_state_t state = ZornaTuningMenuState(*processor);
    // "(connected)" says what the TUNING label says: the connection as last polled.
    state.mts_esp_connected = mtsESPConnected;
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    return KULTuningPopupMenu(
        tuning_menu_items(state),
        [self](tuning_menu_item_t const& item) {
            if (self != nullptr) runTuningMenuItem(*self, item);
        },
        [this](uint64_t slot) { return specificTuningSubMenu(int(slot)); });
}

juce::PopupMenu ZornaProcessorEditor::specificTuningSubMenu(int slot) {
    const uint64_t s = slot >= 0 ? resolvedSlot((unsigned long long)slot) : 0;
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    return KULTuningPopupMenu(tuning_slot_menu_items(s, processor->state.globalTuningIndex),
                              [self](tuning_menu_item_t const& item) {
                                  if (self != nullptr) runTuningMenuItem(*self, item);
                              });
}

void ZornaProcessorEditor::onTuningButtonClicked() {
    juce::PopupMenu menu = tuningsSubMenu();
    showToolbarPopupMenu(menu, tuningButton);
}

void ZornaProcessorEditor::setTuning(unsigned long long slot, juce::String const& name,
                                     tuning_definition_t const& definition) {
    ZornaSetTuning(*processor, resolvedSlot(slot), name.toStdString(), definition);
    historyRefresh();
    updateToolbar();
    commandManager.commandStatusChanged();
}

// --- Tuning import ------------------------------------------------------------------------------

void ZornaProcessorEditor::importTuning(unsigned long long slot) {
    // The framework's own chooser: its filter compares extensions without regard to case, so
    // B.KBM is listed beside b.kbm.
    auto* chooser = new juce::FileChooser("Import tuning (SCL/KBM/both/SYX)", juce::File(), "*.scl;*.kbm;*.syx", false);
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                      juce::FileBrowserComponent::canSelectMultipleItems;
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    showModalAboveOverlay(chooser, flags, [self, slot](juce::FileChooser const& fc) {
        if (self == nullptr) return;
        const juce::Array<juce::File> files = fc.getResults();
        if (files.isEmpty()) return;  // cancelled
        juce::StringArray paths;
        for (auto const& f : files) paths.add(f.getFullPathName());
        self->importTuningFiles(slot, paths);
    }, nullptr);
}

namespace {

// Stores a successful import through the window, or shows why it failed.
bool finishImport(ZornaProcessorEditor& e, unsigned long long slot, tuning_import_result_t const& result) {
    if (!result.ok) {
        e.showModalAboveOverlay(TUNING_IMPORT_FAILED_TITLE, fromUTF8(result.message));
        return false;
    }
    e.setTuning(slot, fromUTF8(result.name), result.definition());
    return true;
}

}  // namespace

bool ZornaProcessorEditor::importTuningFiles(unsigned long long slot, juce::StringArray const& paths) {
    std::vector<std::string> chosen;
    for (auto const& path : paths) chosen.push_back(path.toStdString());
    const tuning_file_choice_t choice = tuning_choose_files(chosen);
    if (!choice.error.empty()) return finishImport(*this, slot, {false, {}, {}, choice.error});
    if (!choice.syx.empty()) {
        juce::File syx(fromUTF8(choice.syx));
        return importTuningFromSYXFile(slot, &syx);
    }
    if (!choice.scl.empty() || !choice.kbm.empty()) {
        juce::File scl(fromUTF8(choice.scl)), kbm(fromUTF8(choice.kbm));
        return importTuningFromScalaFile(slot, choice.scl.empty() ? nullptr : &scl, choice.kbm.empty() ? nullptr : &kbm);
    }
    return finishImport(*this, slot, {false, {}, {}, TUNING_MSG_NO_FILES});
}

bool ZornaProcessorEditor::importTuningFromSYXFile(unsigned long long slot, juce::File* file) {
    if (file == nullptr) return false;
    return finishImport(*this, slot, tuning_import_syx_file(file->getFullPathName().toStdString()));
}

bool ZornaProcessorEditor::importTuningFromScalaFile(unsigned long long slot, juce::File* scl, juce::File* kbm) {
    const std::string sclPath = scl != nullptr ? scl->getFullPathName().toStdString() : std::string();
    const std::string kbmPath = kbm != nullptr ? kbm->getFullPathName().toStdString() : std::string();
    return finishImport(*this, slot, tuning_import_scala_files(sclPath, kbmPath));
}

// --- Reference tone -------------------------------------------------------------------------------

void ZornaProcessorEditor::showReferenceToneDialog(unsigned long long slot) {
    auto* window = new KULAlertWindow("12edo with reference tone", {}, this);
    window->addTextEditor("hz", "440", "Frequency for A4 (Hz)");
    if (auto* field = window->getTextEditor("hz")) field->setInputRestrictions(5, "0123456789");
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    // The field can take the focus only once the window is on screen.
    juce::Component::SafePointer<KULAlertWindow> shown(window);
    juce::MessageManager::callAsync([shown] {
        if (shown == nullptr) return;
        if (auto* field = shown->getTextEditor("hz")) field->grabKeyboardFocus();
    });
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    showModalAboveOverlay(window, [self, slot](KULAlertWindow& w, int result) {
        if (self == nullptr || result != 1) return;
        auto* field = w.getTextEditor("hz");
        const auto tone = tuning_reference_tone(field != nullptr ? field->getText().toStdString() : std::string());
        if (!tone) {
            self->showModalAboveOverlay("Invalid Frequency",
                                        "The frequency of A4 must be a whole number of hertz from 1 to 15999.");
            return;
        }
        self->setTuning(slot, fromUTF8(tone->name), tone->definition);
    });
}
