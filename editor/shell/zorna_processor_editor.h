// The editor window of one processor instance: owns every editor component, is the only object
// that talks to the processor for them (through the interfaces of kul_editor.h), carries every
// edit to the processor with its undo step, shows the changes that come from elsewhere, hands
// the engine's live state to the displays, and opens the dialogs above its overlay.
//
// Threads: everything here runs on the message thread. The editor writes the processor's state
// in place (the current patch through edit transactions, the volume, the page flags); the
// processor's own timer publishes such writes to the audio thread within 10 ms, and the end of
// an edit publishes at once. The live snapshot is read where the processor's timer left it.
//
// Lifetime: a host may close the editor at any moment, also with a dialog or a menu open, and
// one host may hold editors of several processors. So every posted call and every callback of
// a menu, dialog or chooser holds a SafePointer of the editor and does nothing once it is gone;
// the destructor dismisses what is still open; and what the editors of a process share (the
// framework's default look-and-feel, the icon font) is counted, so closing one editor leaves
// the others as they were.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_opengl/juce_opengl.h>

#include "editor/components/kul_advanced_view_component.h"
#include "editor/components/kul_bank_component.h"
#include "editor/components/kul_cpu_load_component.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_overlay.h"
#include "editor/components/kul_scope_component.h"
#include "editor/components/kul_signal_component.h"
#include "editor/components/kul_simple_view_component.h"
#include "editor/components/kul_status_bar_component.h"
#include "editor/components/kul_timer.h"
#include "editor/components/kul_toolbar_button.h"
#include "editor/components/kul_toolbar_knob.h"
#include "editor/components/kul_value_meter_component.h"
#include "editor/shell/kul_alert_window.h"
#include "editor/shell/kul_editor.h"
#include "processor/zorna_processor.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The values of the "FeedbackSpeed" setting.
enum KULFeedbackSpeed : int { KULFeedbackSpeedRealTime = 0, KULFeedbackSpeedSlowedDown = 1, KULFeedbackSpeedDisabled = 2 };

// Names of the monitor points 0-10, as the MONITOR menu lists them; null above 10.
const char* ZornaMonitorPointName(synth_dsp_monitor_point_t point);

// Whether the processor runs inside the standalone program (the framework's wrapper type).
bool ZornaIsStandalone(juce::AudioProcessor const& processor);

// The private folder of the dragged-out patch file: "Zorna Q" in $XDG_RUNTIME_DIR when that is
// an absolute path to a folder of the user's, else a folder of a fresh random name in the
// system's temporary folder, made once per process; mode 0700 either way. An invalid file when
// no such folder can be made.
juce::File ZornaPrivateTemporaryFolder();
// The dragged-out patch file's name for a patch name and a bank index: "%03d-%s" with the index
// + 1, the name with the characters that file systems and shells treat specially (and every
// control character) removed, then ".zornakez-patch"; "ZornaQPatch<n>" for a name left empty.
juce::String ZornaTemporaryPatchFileName(char const* patchName, uint64_t bankIndex);

class ZornaProcessorEditor : public juce::AudioProcessorEditor,
                             public KULShared,
                             public juce::ApplicationCommandTarget,
                             public juce::MenuBarModel,
                             public KULEditor,
                             public KULBankComponentDelegate,
                             public juce::ChangeListener,
                             public juce::FileDragAndDropTarget {
public:
    // Holds the two pages, one of them visible, and takes a patch file dropped on them.
    class EditorViewContainer : public juce::Component, public juce::FileDragAndDropTarget {
    public:
        explicit EditorViewContainer(ZornaProcessorEditor& editor);
        void resized() override;
        void paintOverChildren(juce::Graphics& g) override;
        bool isInterestedInFileDrag(juce::StringArray const& files) override;
        void fileDragEnter(juce::StringArray const& files, int x, int y) override;
        void fileDragMove(juce::StringArray const& files, int x, int y) override;
        void fileDragExit(juce::StringArray const& files) override;
        void filesDropped(juce::StringArray const& files, int x, int y) override;

        KULOverlay overlay;

    private:
        ZornaProcessorEditor& editor_;
    };

    explicit ZornaProcessorEditor(ZornaProcessor* processor);
    ~ZornaProcessorEditor() override;

    // --- Window ----------------------------------------------------------------------------
    void resized() override;
    void performResized();
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void lookAndFeelChanged() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void setUIScaleFactor(float factor);
    void updateRenderer();
    void enableRenderer();
    void openSettings(bool firstRun);
    void onViewChanged();
    bool isStandalone() const { return standalone_; }

    // --- KULShared -------------------------------------------------------------------------
    juce::PropertiesFile* settings() override;
    juce::ApplicationCommandManager* applicationCommandManager() override { return &commandManager; }
    juce::MenuBarModel* menuBarModel() override { return this; }
    void appearanceDidUpdate() override;
    void setColourSchemeColor(KULColourSchemeColor color) override;

    // --- Commands ----------------------------------------------------------------------------
    // The editor's own command ids; copy, paste, undo and redo use the framework's standard ids.
    enum class CommandID : int {
        importBank = 8192,
        exportBank = 8193,
        resetBank = 8194,
        resetBankToFactory = 8195,
        importPatch = 8196,
        exportPatch = 8197,
        closeWindow = 8198,
        softwareRendering = 8199,
        freezeFeedbackWhenInactive = 8200,
        showRealTimeFeedback = 8201,
        slowDownFeedback = 8202,
        disableFeedback = 8203,
        appearanceAutomatic = 8204,
        appearanceLight = 8205,
        appearanceDark = 8206,
        nextPatch = 8209,
        previousPatch = 8210,
        renamePatch = 8211,
        copyPatch = 8212,
        pastePatch = 8213,
        savePatch = 8214,
        autofillMatrix = 8215,
        randomizePatch = 8216,
        resetPatch = 8217,
        compactifyPatch = 8218,
        unmapMatrix = 8219,
        audioMIDISettings = 8220,
        about = 8221,
        manual = 8222,
        matrixView = 8223,
        editorView = 8224,
        scale100 = 8226,
        scale110 = 8227,
        scale120 = 8228,
        scale130 = 8229,
        scale150 = 8230,
    };
    // Each writes its setting, refreshes the commands' ticks and applies the setting.
    void setUsesSoftwareRenderer(bool on);
    void setFeedbackFreezesWhenInactive(bool on);
    void setFeedbackSpeed(KULFeedbackSpeed speed);
    void setAppearance(KULAppearance appearance);
    // The menu bar's menus draw with the editor's look and open inside the window; made when
    // a menu first opens.
    std::unique_ptr<KULLookAndFeel> menuBarLookAndFeel_;

    // --- Patch operations ------------------------------------------------------------------------
    void save();
    void renameCurrentPatch();
    void copyCurrentPatchToClipboard();
    void pasteToCurrentPatch();
    void compactCurrentPatch();
    void randomizeCurrentPatch();
    void autofillMatrix();
    void unmapMatrix();

    // --- Patch and bank files, About box and manual -------------------------------------------------
    void importToCurrentPatch();
    void exportCurrentPatch();
    void importBank();
    void exportBank();
    // True when the current patch, or the bank, was replaced.
    bool importPatchFromFilename(juce::String const& path);
    bool importBankFromFilename(juce::String const& path);
    // True when the manual or its web address was handed to the system.
    bool showManual();
    void showAboutDialog();
    // The exports' writes, after the chooser: true when the file was written, else its message
    // box is shown.
    bool exportCurrentPatchToFile(juce::String const& path);
    bool exportBankToFile(juce::String const& path);
    // The chosen file with a missing extension appended; asks before overwriting a file that
    // only the appended name hits, since the chooser warned about the name it was given.
    void exportToChosenFile(juce::File const& chosen, const char* extension,
                            std::function<void(juce::File const&)> write);
    // The name the patch export proposes for the current patch, now.
    juce::String defaultPatchExportName() const;
    // The manual's opener and finder; empty: xdg-open, and each product's own copy. Tests set
    // them to watch what would be opened.
    std::function<bool(std::vector<std::string> const& argv)> manualLauncher;
    std::function<std::string(bool standalone)> manualLocator;

    // --- Tuning menus ------------------------------------------------------------------------------
    juce::PopupMenu tuningsSubMenu();
    juce::PopupMenu specificTuningSubMenu(int slot);
    void onTuningButtonClicked();
    // One undo step: the slot's name and the definition's table, then the history, toolbar
    // and command states are refreshed. A slot above 7 means slot 0.
    void setTuning(unsigned long long slot, juce::String const& name, struct tuning_definition_t const& definition);
    // The file chooser of a slot's import; the chosen files go to importTuningFiles.
    void importTuning(unsigned long long slot);
    // The chosen files by the file-choice rules, then the bulk dump or the scale and mapping;
    // every failure shows its "Import failed" box and leaves slot and undo history untouched.
    // True when the slot was filled.
    bool importTuningFiles(unsigned long long slot, juce::StringArray const& paths);
    bool importTuningFromSYXFile(unsigned long long slot, juce::File* file);
    bool importTuningFromScalaFile(unsigned long long slot, juce::File* scl, juce::File* kbm);
    // The "12edo with reference tone (A4)..." dialog of a slot.
    void showReferenceToneDialog(unsigned long long slot);

    // --- MIDI mapping menus ---------------------------------------------------------------------------
    juce::PopupMenu mappingSubmenuForCC(unsigned char& controller);
    juce::PopupMenu mappingSubmenuForBendRange(unsigned char& range);
    void onRightClickFromObjectRepresentingValueSource(metapatch_type_value_source_t source);
    void onMappingsButtonClicked();
    // The value-source popup's "Add mapping to...": a mapping from `source` to a destination in
    // `slot` (the free slot found when the menu opened, else the first free one now), with the
    // mapping's default values and amount 127, as one undo step. False when nothing was added
    // (every slot taken, no source, a destination index out of range).
    bool addMappingFromValueSource(metapatch_type_value_source_t source, unsigned char slot,
                                   unsigned char destinationModule, unsigned char destinationParam);

    // --- juce::ApplicationCommandTarget ------------------------------------------------------
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& result) override;
    bool perform(InvocationInfo const& info) override;

    // --- juce::MenuBarModel ------------------------------------------------------------------
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int index, juce::String const& name) override;
    void menuItemSelected(int itemId, int topLevelMenuIndex) override;

    // --- KULEditor ---------------------------------------------------------------------------
    void showHelp(juce::String const& title, juce::String const& text) override;
    void hideHelp() override;
    unsigned char* currentPatch() override;
    int currentPatchNumber() const override;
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
    bool simpleMatrixIsAlternate() const override;

    // --- KULBankComponentDelegate ------------------------------------------------------------
    patch_metadata_t bankMetadataForPatch(int index) override;
    void bankSelectPatch(int index) override;
    int bankCurrentPatchNumber() override;
    void bankShowPopupMenuForPatch(int index, juce::MouseEvent const& event) override;
    void bankMovePatch(int from, int to) override;
    juce::String bankExportCurrentPatchToTemporaryFile() override;

    // --- juce::ChangeListener, juce::FileDragAndDropTarget -----------------------------------
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    // Bank files are taken by the window itself.
    bool isInterestedInFileDrag(juce::StringArray const& files) override;
    void fileDragEnter(juce::StringArray const& files, int x, int y) override;
    void fileDragMove(juce::StringArray const& files, int x, int y) override;
    void fileDragExit(juce::StringArray const& files) override;
    void filesDropped(juce::StringArray const& files, int x, int y) override;

    // --- Edit road ---------------------------------------------------------------------------
    void propagateUpdate(patch_update_t const& update);
    void propagateFocus();
    void transactionTimerDidTick();
    void refreshTimerDidTick();
    void bankTimerDidTick();
    void hostParameterDidChange(metapatch_param_coords_t coords);
    void historyRefresh();
    void updateToolbar();

    // --- Live feedback and monitor point -------------------------------------------------------
    void updateFeedbackSpeed();
    void snapshotTimerDidTick();
    void clearFeedback();
    // The point chosen in the MONITOR menu (11 or more: none), then applied.
    void chooseMonitorPoint(synth_dsp_monitor_point_t point);
    void applyMonitorPoint();
    void updateMonitorPointName();
    void mtsPollTimerDidTick();
    // The point the engine listens to now: the held one, else the chosen one.
    synth_dsp_monitor_point_t effectiveMonitorPoint() const;

    // --- Toolbar texts and menus -------------------------------------------------------------
    void updateTuningName();
    void updateSynthModeName();
    void updateTempoText();
    void updatePolyphonyText();
    void showToolbarPopupMenu(juce::PopupMenu& menu, KULToolbarButton& button);
    void onMonitorButtonClicked();
    void onModeButtonClicked();
    void onPolyphonyButtonClicked();
    // One item of the POLYPHONY menu: "n voices", ticked at the current polyphony.
    void addPolyphonyItem(juce::PopupMenu& menu, int voices);
    void onTempoButtonClicked();
    // The internal tempo typed in a dialog: 1 BPM or more, stored clamped to 5..500.
    void showTempoDialog();

    // --- Dialogs -------------------------------------------------------------------------------
    void showModalAboveOverlay(KULAlertWindow* window, std::function<void(KULAlertWindow&, int)>&& callback);
    void showModalAboveOverlay(juce::FileChooser* chooser, int flags,
                               std::function<void(juce::FileChooser const&)>&& callback,
                               juce::FilePreviewComponent* preview);
    void showModalAboveOverlay(juce::String const& title, juce::String const& message);
    // Dialogs and choosers open now.
    int openDialogCount() const { return openDialogs_; }

    // --- Actions that other parts of the editor fill in ---------------------------------------

    // The page on show: the advanced page while the state's inAdvancedView is set, else the
    // matrix page.
    KULEditorView& pageOnShow();
    juce::Component& pageOnShowComponent();
    bool advancedPageShown() const;

    // --- Members, in the order they are built -------------------------------------------------
    ZornaProcessor* processor;
    std::unique_ptr<KULLookAndFeelBase> lookAndFeel;
    std::unique_ptr<juce::Drawable> wordmark;
    std::unique_ptr<juce::Drawable> logo;
    juce::Colour logoColour{0xFF000000};
    KULOverlay overlay;
    juce::ApplicationCommandManager commandManager;
    KULColourSchemeColor accentColour = KULColourSchemeColorGrey;
    EditorViewContainer pageContainer;
    KULAdvancedViewComponent advancedPage;
    KULSimpleViewComponent simplePage;
    KULBankComponent bankList;
    KULStatusBarComponent statusBar;
    juce::Component statusSpacer;
    KULStatusBarComponent toolbar;
    KULToolbarButton saveButton, undoButton, redoButton, copyPatchButton, pastePatchButton, previousPatchButton,
        nextPatchButton, randomizePatchButton, resetPatchButton, mappingsButton, tuningButton, modeButton,
        tempoButton, monitorButton, polyphonyButton, viewButton, settingsButton, manualButton;
    KULToolbarKnob masterVolumeKnob;
    juce::MenuBarComponent menuBar;
    // "PB", "V", "A", "B", "C", "D".
    std::array<std::unique_ptr<KULValueMeterComponent>, 6> meters;
    KULCPULoadComponent cpuLoad;
    KULScopeComponent focusScope;
    KULScopeComponent expressionScope;
    KULSignalComponent signalView;
    std::unique_ptr<juce::MidiKeyboardComponent> keyboard;
    KULTimer layoutTimer, transactionTimer, snapshotTimer, refreshTimer, bankTimer, mtsPollTimer;
    // How often the tuning client's connection is looked at while MTS-ESP is on.
    static constexpr int kMTSPollMs = 2000;
    metapatch_module_coords_t focusedModule{0, 0};
    patch_update_t pendingUpdate;
    patch_snapshot_t snapshot{};
    struct ModuleClipboard {
        unsigned char data[32] = {};
        uint8_t section = 0;
        uint8_t length = 0;
        bool valid = false;
    } moduleClipboard;
    synth_dsp_monitor_point_t monitorPoint = SYNTH_DSP_MONITOR_NONE;
    synth_dsp_monitor_point_t transientMonitorPoint = SYNTH_DSP_MONITOR_NONE;
    bool transactionCoalescence = false;
    bool mtsESPConnected = false;
    std::unique_ptr<juce::OpenGLContext> openGLContext;

    // What has run so far, for the owner's and the tests' reading: layouts (a resize lays out
    // once, after its pause), deliveries of a change mask with the last one delivered, and
    // refreshes of the bank list.
    int layoutCount = 0;
    int deliveryCount = 0;
    patch_update_t lastDelivered;
    int bankRefreshCount = 0;

private:
    class AlertCallback;
    void dialogDidOpen();
    void dialogDidClose();
    void configureToolbar();
    void configureMeters();
    void snapshotTimerFollowVisibility();

    bool standalone_ = false;
    int openDialogs_ = 0;
    std::vector<juce::Component::SafePointer<KULAlertWindow>> openAlerts_;
    std::vector<std::unique_ptr<juce::FileChooser>> openChoosers_;
    // Whether this editor counted itself in for the process's shared resources.
    bool sharesCounted_ = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZornaProcessorEditor)
};
