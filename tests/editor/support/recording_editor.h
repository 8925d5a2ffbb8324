// Test doubles of the editor window for the editor's components.
//
// RecordingEditor: a KULEditor over its own patch. It applies pushes with
// patch_transaction_process, records every call in order, counts a push made with coalescence
// off as one undo step, and hands out the merged change mask only when a test asks for it
// (takeUpdate), never inside pushTransaction, as the real window delivers it later.
//
// ProcessorEditorStandIn: the same interface over a real ZornaProcessor, for tests that need
// the engine: an undo step unless coalescing, the edit applied in place to the current patch
// and published to the audio thread, gestures forwarded, the monitor point sent to the engine,
// and feedback read from the processor's live snapshot after blocks were rendered.
//
// RecordingBankDelegate: a bank list's delegate over a plain array of patches.
#pragma once

#include "editor/shell/kul_editor.h"
#include "patch/patch_transaction.h"
#include "processor/zorna_processor.h"

#include <string>
#include <vector>

namespace zorna_test {

class RecordingEditor : public KULEditor {
public:
    RecordingEditor();

    void showHelp(juce::String const& title, juce::String const& text) override;
    void hideHelp() override;
    unsigned char* currentPatch() override;
    int currentPatchNumber() const override { return patchNumber; }
    void focusOnModule(metapatch_module_coords_t module) override;
    void pushTransaction(patch_transaction_t transaction) override;
    void setTransactionCoalescence(bool on) override;
    void copyModule(metapatch_module_coords_t module) override;
    bool pasteToModule(metapatch_module_coords_t module) override;
    bool canCopyModule(metapatch_module_coords_t module) override;
    bool canPasteToModule(metapatch_module_coords_t module) override;
    void beginContinuousGesture(metapatch_param_coords_t coords) override;
    void updateContinuousGesture(metapatch_param_coords_t coords, unsigned char value) override;
    void endContinuousGesture(metapatch_param_coords_t coords) override;
    void setTransientMonitorPoint(synth_dsp_monitor_point_t point) override;
    void populateMenuWithMappingSettingsForValueSource(juce::PopupMenu& menu, metapatch_type_value_source_t source,
                                                       bool flag, juce::String name) override;
    void setSimpleMatrixIsAlternate(bool alternate) override;
    bool simpleMatrixIsAlternate() const override { return alternate_; }

    // The change mask merged since the last call (all unchanged when nothing was pushed).
    patch_update_t takeUpdate();
    // Records a call made by a test's own callback, so that its order against the
    // component's calls can be checked.
    void note(std::string what) { calls.push_back(std::move(what)); }
    int count(std::string const& call) const;

    patch_t patch;
    int patchNumber = 0;
    std::vector<std::string> calls;
    std::vector<patch_transaction_t> transactions;
    int undoSteps = 0;
    bool coalescing = false;
    bool helpShown = false;
    juce::String helpTitle, helpText;
    synth_dsp_monitor_point_t transientMonitorPoint = SYNTH_DSP_MONITOR_NONE;

private:
    patch_update_t pending_;
    bool alternate_ = false;
};

class ProcessorEditorStandIn : public RecordingEditor {
public:
    // Watches the processor's live view, as an open editor does.
    explicit ProcessorEditorStandIn(ZornaProcessor& processor) : processor_(processor) { processor_.editorOpened(); }
    ~ProcessorEditorStandIn() { processor_.editorClosed(); }

    unsigned char* currentPatch() override;
    int currentPatchNumber() const override { return int(processor_.state.bankIndex); }
    void pushTransaction(patch_transaction_t transaction) override;
    void beginContinuousGesture(metapatch_param_coords_t coords) override;
    void updateContinuousGesture(metapatch_param_coords_t coords, unsigned char value) override;
    void endContinuousGesture(metapatch_param_coords_t coords) override;
    void setTransientMonitorPoint(synth_dsp_monitor_point_t point) override;
    void setSimpleMatrixIsAlternate(bool alternate) override;
    bool simpleMatrixIsAlternate() const override { return processor_.state.simpleMatrixIsAlternate; }

    // Renders `blocks` host blocks of 480 samples at 48 kHz (after prepareToPlay), services
    // the processor as its timer would and returns the live snapshot.
    patch_snapshot_t const& renderFeedback(int blocks);

private:
    ZornaProcessor& processor_;
    bool prepared_ = false;
};

class RecordingBankDelegate : public KULBankComponentDelegate {
public:
    RecordingBankDelegate();

    patch_metadata_t bankMetadataForPatch(int index) override;
    void bankSelectPatch(int index) override;
    int bankCurrentPatchNumber() override { return current; }
    void bankShowPopupMenuForPatch(int index, juce::MouseEvent const& event) override;
    void bankMovePatch(int from, int to) override;
    juce::String bankExportCurrentPatchToTemporaryFile() override;

    std::vector<patch_t> bank;
    int current = 0;
    std::vector<std::string> calls;
    juce::String exportPath;  // what the export answers (empty: it failed)
};

}  // namespace zorna_test
