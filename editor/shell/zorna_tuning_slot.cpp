#include "editor/shell/zorna_tuning_slot.h"

#include "patch/patch_name.h"
#include "processor/zorna_processor.h"

void ZornaSetTuning(ZornaProcessor& processor, uint64_t slot, std::string_view name, const tuning_definition_t& definition) {
    // Requests that MIDI has queued reach the state first, so that the undo step holds them
    // and a tuning dump that came before this choice cannot overwrite it afterwards.
    processor.serviceAudioThread();
    processor.pushUndo();
    ZornaTuning_t* t = processor.tuning(slot);
    patch_name_store(t->name, sizeof t->name, name);
    t->table = definition.tuning_table();
    processor.publishState();
}

bool ZornaApplyTuningImport(ZornaProcessor& processor, uint64_t slot, const tuning_import_result_t& result) {
    if (!result.ok) return false;
    ZornaSetTuning(processor, slot, result.name, result.definition());
    return true;
}

tuning_menu_state_t ZornaTuningMenuState(ZornaProcessor& processor) {
    tuning_menu_state_t s;
    s.mts_esp_enabled = processor.isMTSESPEnabled();
    s.mts_esp_connected = processor.isMTSESPConnected();
    s.global_index = processor.state.globalTuningIndex;
    s.current_index = processor.currentTuningIndex;
    for (uint64_t i = 0; i < 8; ++i) s.names[i] = processor.tuning(i)->name;
    return s;
}
