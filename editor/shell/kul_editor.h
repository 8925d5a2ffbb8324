// The four interfaces through which the editor window offers itself to the editor's components.
//
// Only the editor window talks to the processor. Every component gets the window as a
// `KULEditor&` (and the bank list also as a `KULBankComponentDelegate&`) when it is built and
// keeps that plain reference for its whole life, which never outlasts the window: the window
// owns every component that holds one. Nobody deletes an object through these interfaces, so
// their destructors are protected and not virtual.
//
// Everything here runs on the message thread; no operation blocks or starts a thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_colour_scheme.h"
#include "engine/patch_snapshot.h"
#include "engine/synth_dsp_monitor_point.h"
#include "patch/patch.h"
#include "patch/patch_operations.h"

// A modulation value source: 0 none, then the 46 sources in the order of the engine's value
// source indexes (SYNTH_DSP_VS_*), which also index patch_snapshot_t::value_sources.
using metapatch_type_value_source_t = unsigned char;

class KULEditor {
public:
    // Status-bar help of the control under the pointer.
    virtual void showHelp(juce::String const& title, juce::String const& text) = 0;
    virtual void hideHelp() = 0;
    // The current patch, for reading; components change it only through pushTransaction.
    virtual unsigned char* currentPatch() = 0;
    virtual int currentPatchNumber() const = 0;
    virtual void focusOnModule(metapatch_module_coords_t module) = 0;
    // Every edit of a component: an undo step unless coalescence is on, the transaction
    // applied in place, its change mask delivered later (never inside this call).
    virtual void pushTransaction(patch_transaction_t transaction) = 0;
    virtual void setTransactionCoalescence(bool on) = 0;
    virtual void copyModule(metapatch_module_coords_t module) = 0;
    virtual bool pasteToModule(metapatch_module_coords_t module) = 0;
    virtual bool canCopyModule(metapatch_module_coords_t module) = 0;
    virtual bool canPasteToModule(metapatch_module_coords_t module) = 0;
    // A drag of one parameter, told to the host as one gesture.
    virtual void beginContinuousGesture(metapatch_param_coords_t coords) = 0;
    virtual void updateContinuousGesture(metapatch_param_coords_t coords, unsigned char value) = 0;
    virtual void endContinuousGesture(metapatch_param_coords_t coords) = 0;
    // 0-10 hold a listening point; 11 or more release it.
    virtual void setTransientMonitorPoint(synth_dsp_monitor_point_t point) = 0;
    virtual void populateMenuWithMappingSettingsForValueSource(juce::PopupMenu& menu,
                                                               metapatch_type_value_source_t source,
                                                               bool flag, juce::String name) = 0;
    virtual void setSimpleMatrixIsAlternate(bool alternate) = 0;
    virtual bool simpleMatrixIsAlternate() const = 0;

protected:
    ~KULEditor() = default;
};

// One of the two editor pages, driven by the editor window only.
class KULEditorView {
public:
    virtual void updateFeedbackWithSnapshot(patch_snapshot_t const& snapshot) = 0;
    virtual void clearFeedback() = 0;
    virtual void patchDidUpdate(patch_update_t const& update) = 0;
    virtual void moduleDidFocus(metapatch_module_coords_t module) = 0;

protected:
    ~KULEditorView() = default;
};

// Shared services of the editor window, which it calls on itself.
class KULShared {
public:
    virtual juce::PropertiesFile* settings() = 0;
    virtual juce::ApplicationCommandManager* applicationCommandManager() = 0;
    virtual juce::MenuBarModel* menuBarModel() = 0;
    // Re-reads the appearance setting and applies it with the accent colour.
    virtual void appearanceDidUpdate() = 0;
    virtual void setColourSchemeColor(KULColourSchemeColor color) = 0;

protected:
    ~KULShared() = default;
};

// The bank list's source of data and actions.
class KULBankComponentDelegate {
public:
    // Zero bytes (empty name, colour 0) for an index outside the bank.
    virtual patch_metadata_t bankMetadataForPatch(int index) = 0;
    virtual void bankSelectPatch(int index) = 0;
    virtual int bankCurrentPatchNumber() = 0;
    virtual void bankShowPopupMenuForPatch(int index, juce::MouseEvent const& event) = 0;
    virtual void bankMovePatch(int from, int to) = 0;
    // Full path of the current patch written to a temporary file, empty when it failed.
    virtual juce::String bankExportCurrentPatchToTemporaryFile() = 0;

protected:
    ~KULBankComponentDelegate() = default;
};
