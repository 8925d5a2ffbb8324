// The editor window's patch and bank files: the choosers, the imports and exports, the drop
// onto the window, and the About box and manual.

#include "editor/shell/zorna_processor_editor.h"

#include "editor/components/kul_popup_menus.h"
#include "editor/shell/kul_platform.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"

// --- Drops -------------------------------------------------------------------------------------------

bool ZornaProcessorEditor::isInterestedInFileDrag(juce::StringArray const&) { return false; }

void ZornaProcessorEditor::filesDropped(juce::StringArray const&, int, int) {}

bool ZornaProcessorEditor::importPatchFromFilename(juce::String const& path) {
    lastImportRequest = path;
    return false;
}

// Placeholders until the file operations land.
void ZornaProcessorEditor::fileDragEnter(juce::StringArray const&, int, int) {}
void ZornaProcessorEditor::fileDragMove(juce::StringArray const&, int, int) {}
void ZornaProcessorEditor::fileDragExit(juce::StringArray const&) {}
bool ZornaProcessorEditor::importBankFromFilename(juce::String const&) { return false; }
void ZornaProcessorEditor::importToCurrentPatch() {}
void ZornaProcessorEditor::exportCurrentPatch() {}
void ZornaProcessorEditor::importBank() {}
void ZornaProcessorEditor::exportBank() {}
bool ZornaProcessorEditor::showManual() { return false; }
void ZornaProcessorEditor::showAboutDialog() {}
