/*
 * Implements the editor doubles and the bank delegate, which log calls as text so that tests can
 * check what happened and in which order. The plain editor applies a transaction to its own patch
 * and gathers the changes in pending_ until takeUpdate collects them. The processor-backed editor
 * logs in the same list, but edits the processor's patch and passes the changes on at once. The
 * delegate logs an index before checking it, so calls with a bad index can be seen too.
 */
#include "recording_editor.h"

#include "patch/patch_operations.h"

#include <algorithm>
#include <cstring>

namespace zorna_test {

namespace {

// Gives the form found in the call log, such as "1,0,2" for section 1, slot 0, parameter 2. Tests
// match these strings exactly, so a change of format affects them.
std::string coords(metapatch_param_coords_t c) {
    return std::to_string(c.section) + "," + std::to_string(c.slot) + "," + std::to_string(c.param);
}
std::string coords(metapatch_module_coords_t c) { return std::to_string(c.section) + "," + std::to_string(c.slot); }

}  // namespace

// pending_ has no initialiser of its own; clearing it here lets takeUpdate be called before the
// first push.
RecordingEditor::RecordingEditor() : patch(patch_default()) { patch_update_clear(pending_); }

void RecordingEditor::showHelp(juce::String const& title, juce::String const& text) {
    calls.push_back("showHelp");
    helpShown = true;
    helpTitle = title;
    helpText = text;
}

// Leaves helpTitle and helpText alone, so the last help shown can still be read after it was
// hidden.
void RecordingEditor::hideHelp() {
    calls.push_back("hideHelp");
    helpShown = false;
}

unsigned char* RecordingEditor::currentPatch() { return reinterpret_cast<unsigned char*>(&patch); }

void RecordingEditor::focusOnModule(metapatch_module_coords_t module) { calls.push_back("focusOnModule " + coords(module)); }

void RecordingEditor::pushTransaction(patch_transaction_t transaction) {
    calls.push_back("pushTransaction");
    transactions.push_back(transaction);
    // Two pushes, then coalescence on and a third push, leave the count at 2.
    if (!coalescing) ++undoSteps;
    patch_transaction_process(currentPatch(), &transaction, 1, pending_);
}

void RecordingEditor::setTransactionCoalescence(bool on) {
    calls.push_back(on ? "setTransactionCoalescence 1" : "setTransactionCoalescence 0");
    coalescing = on;
}

void RecordingEditor::copyModule(metapatch_module_coords_t module) { calls.push_back("copyModule " + coords(module)); }
// Always reports failure and changes nothing, in line with canPasteToModule.
bool RecordingEditor::pasteToModule(metapatch_module_coords_t module) {
    calls.push_back("pasteToModule " + coords(module));
    return false;
}
bool RecordingEditor::canCopyModule(metapatch_module_coords_t module) {
    // The general section cannot be copied, and section numbers past the end are refused.
    return module.section != PATCH_SECTION_GENERAL && module.section < PATCH_SECTION_COUNT;
}
bool RecordingEditor::canPasteToModule(metapatch_module_coords_t) { return false; }

void RecordingEditor::beginContinuousGesture(metapatch_param_coords_t c) { calls.push_back("beginGesture " + coords(c)); }
// Only logs the value; the patch stays as it was.
void RecordingEditor::updateContinuousGesture(metapatch_param_coords_t c, unsigned char value) {
    calls.push_back("updateGesture " + coords(c) + "=" + std::to_string(value));
}
void RecordingEditor::endContinuousGesture(metapatch_param_coords_t c) { calls.push_back("endGesture " + coords(c)); }

void RecordingEditor::setTransientMonitorPoint(synth_dsp_monitor_point_t point) {
    calls.push_back("setTransientMonitorPoint " + std::to_string(int(point)));
    transientMonitorPoint = point;
}

// The menu is left as it came in, so a test sees just the request and its source.
void RecordingEditor::populateMenuWithMappingSettingsForValueSource(juce::PopupMenu& menu,
                                                                    metapatch_type_value_source_t source, bool,
                                                                    juce::String) {
    calls.push_back("populateMenu " + std::to_string(int(source)));
}

void RecordingEditor::setSimpleMatrixIsAlternate(bool alternate) {
    calls.push_back("setSimpleMatrixIsAlternate");
    alternate_ = alternate;
}

patch_update_t RecordingEditor::takeUpdate() {
    // Copies before clearing, so a second call without a push in between returns an unchanged
    // mask.
    const auto out = pending_;
    patch_update_clear(pending_);
    return out;
}

// Compares whole entries: "focusOnModule" does not count "focusOnModule 1,0".
int RecordingEditor::count(std::string const& call) const { return int(std::count(calls.begin(), calls.end(), call)); }

unsigned char* ProcessorEditorStandIn::currentPatch() {
    return reinterpret_cast<unsigned char*>(&processor_.state.currentPatch);
}

// Does not call the base version, which would apply the transaction to this same patch through the
// virtual currentPatch. As pending_ is not touched here, takeUpdate does not report these edits.
void ProcessorEditorStandIn::pushTransaction(patch_transaction_t transaction) {
    RecordingEditor::calls.push_back("pushTransaction");
    transactions.push_back(transaction);
    if (!coalescing) {
        // Comes before the edit, while the current patch still has its old content.
        processor_.pushUndo();
        ++undoSteps;
    }
    // A fresh mask for each push, so the processor hears only of this edit.
    patch_update_t update;
    patch_update_clear(update);
    patch_transaction_process(currentPatch(), &transaction, 1, update);
    processor_.publishState();
    processor_.onCurrentPatchUpdate(update);
}

void ProcessorEditorStandIn::beginContinuousGesture(metapatch_param_coords_t c) {
    RecordingEditor::beginContinuousGesture(c);
    processor_.beginContinuousGesture(c);
}
void ProcessorEditorStandIn::updateContinuousGesture(metapatch_param_coords_t c, unsigned char value) {
    RecordingEditor::updateContinuousGesture(c, value);
    processor_.updateContinuousGesture(c, value);
}
void ProcessorEditorStandIn::endContinuousGesture(metapatch_param_coords_t c) {
    RecordingEditor::endContinuousGesture(c);
    processor_.endContinuousGesture(c);
}

void ProcessorEditorStandIn::setTransientMonitorPoint(synth_dsp_monitor_point_t point) {
    RecordingEditor::setTransientMonitorPoint(point);
    processor_.synth.set_monitor_point(point);
}

void ProcessorEditorStandIn::setSimpleMatrixIsAlternate(bool alternate) {
    // The base call logs and keeps its own copy, but simpleMatrixIsAlternate of this class reads
    // the processor's state, so both are set.
    RecordingEditor::setSimpleMatrixIsAlternate(alternate);
    processor_.state.simpleMatrixIsAlternate = alternate;
}

patch_snapshot_t const& ProcessorEditorStandIn::renderFeedback(int blocks) {
    constexpr int kBlock = 480;
    // Prepares on the first call only, so later calls carry on from the engine's present state. A
    // block of 480 samples at 48 kHz lasts 10 ms, so 10 blocks render 100 ms.
    if (!prepared_) {
        processor_.setRateAndBufferSizeDetails(48000.0, kBlock);
        processor_.prepareToPlay(48000.0, kBlock);
        prepared_ = true;
    }
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i) {
        // Each block is processed in place, so the last output must be wiped or it would be the
        // next input.
        buffer.clear();
        processor_.processBlock(buffer, midi);
    }
    // Must run before liveSnapshot is read. The result refers to the processor's own snapshot, so
    // copy it if it has to outlast later rendering.
    processor_.serviceAudioThread();
    return processor_.liveSnapshot;
}

RecordingBankDelegate::RecordingBankDelegate() : bank(ZORNA_BANK_SIZE, patch_default()) {}

patch_metadata_t RecordingBankDelegate::bankMetadataForPatch(int index) {
    calls.push_back("bankMetadataForPatch " + std::to_string(index));
    // A bad index yields zeroed metadata instead of reading outside the vector.
    if (index < 0 || size_t(index) >= bank.size()) {
        patch_metadata_t none;
        std::memset(&none, 0, sizeof none);
        return none;
    }
    return patch_metadata(bank[size_t(index)]);
}

void RecordingBankDelegate::bankSelectPatch(int index) {
    calls.push_back("bankSelectPatch " + std::to_string(index));
    // A bad index leaves the selection where it was.
    if (index >= 0 && size_t(index) < bank.size()) current = index;
}

void RecordingBankDelegate::bankShowPopupMenuForPatch(int index, juce::MouseEvent const&) {
    calls.push_back("bankShowPopupMenuForPatch " + std::to_string(index));
}

void RecordingBankDelegate::bankMovePatch(int from, int to) {
    calls.push_back("bankMovePatch " + std::to_string(from) + "," + std::to_string(to));
    if (from < 0 || to < 0 || size_t(from) >= bank.size() || size_t(to) >= bank.size()) return;
    // Copied first because erase destroys the original. The target counts in the list after
    // removal: moving 0 to 2 in A B C D gives B C D, then B C A D, with A at index 2.
    const patch_t moved = bank[size_t(from)];
    bank.erase(bank.begin() + from);
    bank.insert(bank.begin() + to, moved);
}

// Writes no file; the test chooses the answer through exportPath.
juce::String RecordingBankDelegate::bankExportCurrentPatchToTemporaryFile() {
    calls.push_back("bankExportCurrentPatchToTemporaryFile");
    return exportPath;
}

}  // namespace zorna_test
