// Filling a tuning slot of the processor: the one road by which a built-in tuning or an
// imported file reaches a slot. Message thread only (it writes the processor's state).
#pragma once

#include "editor/shell/tuning_definition.h"
#include "editor/shell/tuning_import.h"
#include "editor/shell/tuning_menu.h"

#include <cstdint>
#include <string_view>

class ZornaProcessor;

// One undo step, then the slot's name (filtered to the allowed characters, trimmed, at most
// 15 bytes of whole characters) and the definition's table; the audio thread takes the new
// table at its next block. A slot above 7 means slot 0.
void ZornaSetTuning(ZornaProcessor& processor, uint64_t slot, std::string_view name, const tuning_definition_t& definition);

// Stores a successful import in the slot; a failed one leaves slot and undo history untouched.
// Returns the import's success.
bool ZornaApplyTuningImport(ZornaProcessor& processor, uint64_t slot, const tuning_import_result_t& result);

// What the TUNING menu shows of the processor: external tuning on and connected to a source,
// the global slot, the slot in use and the slots' names (pointing into the processor's state).
tuning_menu_state_t ZornaTuningMenuState(ZornaProcessor& processor);
