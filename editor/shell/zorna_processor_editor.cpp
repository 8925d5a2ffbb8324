/*
 * Builds the editor window and keeps what it shows in step with the processor's state. An edit
 * changes the current patch at once, while the marks of what changed gather in pendingUpdate until
 * a short timer delivers them; news from the processor comes through change broadcasters, which
 * start timers of their own or refresh labels. These paths meet in propagateUpdate, which passes a
 * change to the scopes, the page on show and the processor. Dialogs are counted in openDialogs_,
 * so the window is enabled again when the count is back at 0. Callbacks that can outlive the
 * editor hold a SafePointer of it.
 */
#include "editor/shell/zorna_processor_editor.h"

#include "editor/shell/patch_files.h"

#include "editor/components/font_awesome.h"
#include "editor/components/kul_popup_menus.h"
#include "editor/shell/kul_platform.h"
#include "patch/metapatch.h"
#include "patch/metapatch_cpu_load.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"
#include "patch/patch_sysex.h"
#include "patch/patch_transaction.h"
#include "patch/zorna_state_xml.h"
#include "processor/zorna_settings.h"

#include <zorna_images.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The delays let a burst of calls share one reaction, so that a costly layout or redraw does not
// run for each call.
constexpr int kLayoutDelayMs = 100;
// Counted from the first edit of a burst, as pushTransaction leaves a running timer alone: during
// a long drag the views follow about every 30 ms instead of waiting for its end.
constexpr int kTransactionDelayMs = 30;
constexpr int kRefreshDelayMs = 50;
constexpr int kBankDelayMs = 200;

constexpr int kMinWidth = 1175, kMinHeight = 650, kMaxSize = 3120;
constexpr int kWidth = 1250, kPluginHeight = 720, kStandaloneHeight = 768;

// A patch_update_t holds one byte per module. A value below 0x20 is the index of the one parameter
// that changed, so 0 to 31 can be told apart; 0x20 means no change, and anything above it means
// that the module changed as a whole.
constexpr unsigned char kUnchanged = 0x20;
constexpr unsigned char kWholeModule = 0x21;

// Which sections' modules the one-module clipboard takes: every one but the general section.
constexpr bool kSectionCopyable[5] = {false, true, true, true, true};

// Every module gets the same mark: kUnchanged makes an empty update to fill in, kWholeModule one
// that refreshes everything.
patch_update_t filledUpdate(unsigned char value) {
    patch_update_t u;
    std::memset(u.modules, value, sizeof u.modules);
    return u;
}

// What the editors of one process share: the framework's default look-and-feel, which popup
// menus and alert windows use, is the newest open editor's; when the last one closes it goes
// back to what it was before the first opened. The icon font's shared instance goes with the
// last editor too.
struct SharedEditorResources {
    int editors = 0;
    // In the order of opening, the newest last. The pointers are borrowed from the editors, so
    // each editor must take its own out before it is destroyed.
    std::vector<juce::LookAndFeel*> lookAndFeels;
    // Weak because its owner may delete it while editors are open; it then reads as null, and the
    // framework falls back to its built-in default.
    juce::WeakReference<juce::LookAndFeel> defaultBefore;
};

SharedEditorResources& sharedResources() {
    static SharedEditorResources shared;
    return shared;
}

void installDefaultLookAndFeel(juce::LookAndFeel* lookAndFeel) {
    auto& shared = sharedResources();
    // Remembered only while the list is empty: with an editor already open, the current default
    // would be that editor's own, which goes away with it.
    if (shared.lookAndFeels.empty()) shared.defaultBefore = &juce::LookAndFeel::getDefaultLookAndFeel();
    shared.lookAndFeels.push_back(lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel);
}

void removeDefaultLookAndFeel(juce::LookAndFeel* lookAndFeel) {
    auto& shared = sharedResources();
    auto& v = shared.lookAndFeels;
    // Taken out before the new default is chosen, so that v.back() cannot be the one that is
    // leaving. With A and then B open, closing B makes A's the default again, while closing A
    // first leaves B's in place.
    v.erase(std::remove(v.begin(), v.end(), lookAndFeel), v.end());
    if (&juce::LookAndFeel::getDefaultLookAndFeel() != lookAndFeel) return;
    juce::LookAndFeel::setDefaultLookAndFeel(!v.empty() ? v.back() : shared.defaultBefore.get());
}

// Pixels of a strip, never more than what is left.
int strip(int want, int have) { return std::max(0, std::min(want, have)); }

}  // namespace

// The point's value is the index into the table. Outside 0 to 10 the result is null, which
// updateMonitorPointName shows as OFF.
const char* ZornaMonitorPointName(synth_dsp_monitor_point_t point) {
    static const char* const names[11] = {"OSC1", "OSC2", "OSC3", "FX1", "FX2", "FX3",
                                          "FX4",  "FX5",  "Main (Pre-FX)", "Aux (Pre-FX)", "Reverb"};
    return point >= 0 && point <= 10 ? names[point] : nullptr;
}

bool ZornaIsStandalone(juce::AudioProcessor const& processor) {
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

// --- The dragged-out patch file --------------------------------------------------------------

namespace {

// A folder that only this user reaches: a real folder (no link), owned by the user, mode 0700.
bool isPrivateFolder(const char* path) {
    struct stat st {};
    // lstat looks at the entry itself; with stat, a link would be taken for the folder it leads
    // to.
    if (::lstat(path, &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    // 0077 covers the rights of group and others: mode 0755 leaves 0055 and has to be narrowed,
    // mode 0700 leaves 0 and needs no chmod.
    if ((st.st_mode & 0077) != 0 && ::chmod(path, 0700) != 0) return false;
    return true;
}

juce::File runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return {};
    struct stat st {};
    // The run-time folder itself must be the user's own.
    if (::lstat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
    const juce::File folder = juce::File(juce::String::fromUTF8(runtime)).getChildFile("Zorna Q");
    const std::string path = folder.getFullPathName().toStdString();
    // A folder left by an earlier run is no failure. Whatever already stands under the name, a
    // file or link included, is then judged by isPrivateFolder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return isPrivateFolder(path.c_str()) ? folder : juce::File();
}

}  // namespace

juce::File ZornaPrivateTemporaryFolder() {
    if (auto folder = runtimeFolder(); folder != juce::File()) return folder;
    // No usable run-time folder: one folder of a fresh random name per process, made by
    // mkdtemp (mode 0700), made again if something removed it.
    static juce::File made;
    if (made != juce::File() && isPrivateFolder(made.getFullPathName().toRawUTF8())) return made;
    const juce::String base = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName();
    // mkdtemp writes the chosen name over the six X characters, so the pattern must be a buffer of
    // our own that can be changed.
    std::string pattern = (base + "/zorna-q-XXXXXX").toStdString();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    made = juce::File(juce::String::fromUTF8(pattern.c_str()));
    return made;
}

juce::String ZornaTemporaryPatchFileName(char const* patchName, uint64_t bankIndex) {
    // The characters a patch file's name leaves out; every control character goes too, and
    // anything outside ASCII (of the allowed name characters only the degree sign, which is
    // left out anyway).
    size_t n = 0;
    while (patchName != nullptr && n < PATCH_NAME_SIZE && patchName[n] != '\0') ++n;
    // The count above stops at PATCH_NAME_SIZE, as a name that fills its field has no terminator
    // to stop at.
    const juce::String decoded = patchName != nullptr ? juce::String::fromUTF8(patchName, int(n)) : juce::String();
    juce::String name;
    for (auto p = decoded.getCharPointer(); !p.isEmpty(); ++p) {
        const juce::juce_wchar c = *p;
        if (c < 0x20 || c >= 0x7F) continue;
        if (patch_file_name_drops(char32_t(c))) continue;
        name += juce::String::charToString(c);
    }
    // Shown counting from 1, and an index outside the bank is treated as 0. With index 0 and no
    // usable name the result is "001-ZornaQPatch1.zornakez-patch"; the number in front has at
    // least three digits, so that files sort in bank order.
    const unsigned long long number = (unsigned long long)(bankIndex < ZORNA_BANK_SIZE ? bankIndex : 0) + 1;
    if (name.isEmpty()) name = "ZornaQPatch" + juce::String(number);
    return juce::String::formatted("%03llu-", number) + name + ".zornakez-patch";
}

// --- Dialog record ---------------------------------------------------------------------------

// One per alert window shown: the framework's modal manager owns it from the moment the window
// enters its modal state and deletes it after the dismissal; it deletes the window with it.
class ZornaProcessorEditor::AlertCallback : public juce::ModalComponentManager::Callback {
public:
    AlertCallback(ZornaProcessorEditor& editor, KULAlertWindow* window,
                  std::function<void(KULAlertWindow&, int)>&& callback)
        : editor_(&editor), window_(window), callback_(std::move(callback)) {}

    // The editor may have deleted the window already (a host closed it with the dialog open).
    ~AlertCallback() override { window_.deleteAndZero(); }

    // The window is still alive here and is deleted later by the destructor, so the callback can
    // read its text fields. If the editor has gone, the callback is not called at all.
    void modalStateFinished(int result) override {
        auto* editor = editor_.getComponent();
        if (editor == nullptr) return;
        auto& alerts = editor->openAlerts_;
        // Drops this window's entry, and with it entries whose window has already been deleted.
        alerts.erase(std::remove_if(alerts.begin(), alerts.end(),
                                    [this](auto const& p) { return p == nullptr || p.getComponent() == window_; }),
                     alerts.end());
        // Counted down before the callback runs, so that a dialog opened by the callback is
        // counted on its own and disables the editor again.
        editor->openDialogs_ = std::max(0, editor->openDialogs_ - 1);
        if (editor->openDialogs_ == 0) editor->setEnabled(true);
        if (callback_ && window_ != nullptr) callback_(*window_, result);
        // Tested afresh, because the callback may have closed the editor or opened another dialog,
        // whose overlay has to stay.
        if (editor_ != nullptr && editor_->openDialogs_ == 0) editor_->overlay.hide();
    }

private:
    // Editor and window can each be deleted before this record, so both are held by pointers that
    // turn null.
    juce::Component::SafePointer<ZornaProcessorEditor> editor_;
    juce::Component::SafePointer<KULAlertWindow> window_;
    std::function<void(KULAlertWindow&, int)> callback_;
};

// --- Page container --------------------------------------------------------------------------

ZornaProcessorEditor::EditorViewContainer::EditorViewContainer(ZornaProcessorEditor& editor)
    : overlay(*this), editor_(editor) {}

// Both pages fill the same area; which one is seen is decided by visibility in onViewChanged.
void ZornaProcessorEditor::EditorViewContainer::resized() {
    for (auto* child : getChildren()) child->setBounds(getLocalBounds());
}

void ZornaProcessorEditor::EditorViewContainer::paintOverChildren(juce::Graphics& g) { overlay.paintOverChildren(g); }

namespace {
// Goes by the ending of the name alone, without regard to case, so "A.SYX" passes; the file is not
// opened.
bool isPatchFileName(juce::String const& path) {
    const juce::String name = juce::File(path).getFileName();
    return name.endsWithIgnoreCase(".zornakez-patch") || name.endsWithIgnoreCase(".syx");
}
}  // namespace

// A component counts as disabled when its parent is, so no drop is taken while a dialog has the
// editor disabled.
bool ZornaProcessorEditor::EditorViewContainer::isInterestedInFileDrag(juce::StringArray const& files) {
    return files.size() == 1 && isEnabled() && isPatchFileName(files[0]);
}

void ZornaProcessorEditor::EditorViewContainer::fileDragEnter(juce::StringArray const& files, int, int) {
    if (files.size() == 1 && isEnabled())
        overlay.show("Import patch", "Release the mouse button to import the dragged patch");
}

void ZornaProcessorEditor::EditorViewContainer::fileDragMove(juce::StringArray const&, int, int) {}

void ZornaProcessorEditor::EditorViewContainer::fileDragExit(juce::StringArray const&) { overlay.hide(); }

// The overlay put up by fileDragEnter is taken down before the import starts, also when the drop
// is then refused.
void ZornaProcessorEditor::EditorViewContainer::filesDropped(juce::StringArray const& files, int x, int y) {
    fileDragExit(files);
    if (files.size() == 1 && isEnabled()) editor_.importPatchFromFilename(juce::File(files[0]).getFullPathName());
}

// --- Construction and destruction ---------------------------------------------------------------

ZornaProcessorEditor::ZornaProcessorEditor(ZornaProcessor* p)
    : juce::AudioProcessorEditor(p),
      processor(p),
      overlay(*this),
      pageContainer(*this),
      advancedPage(*this),
      simplePage(*this),
      bankList(*this),
      saveButton(*this),
      undoButton(*this),
      redoButton(*this),
      copyPatchButton(*this),
      pastePatchButton(*this),
      previousPatchButton(*this),
      nextPatchButton(*this),
      randomizePatchButton(*this),
      resetPatchButton(*this),
      mappingsButton(*this),
      tuningButton(*this),
      modeButton(*this),
      tempoButton(*this),
      monitorButton(*this),
      polyphonyButton(*this),
      viewButton(*this),
      settingsButton(*this),
      manualButton(*this),
      masterVolumeKnob(*this),
      cpuLoad(*this),
      focusScope(*this),
      expressionScope(*this),
      signalView(*this) {
    pendingUpdate = filledUpdate(kUnchanged);
    lastDelivered = filledUpdate(kUnchanged);
    standalone_ = ZornaIsStandalone(*processor);
    // Paired with editorClosed in the destructor.
    processor->editorOpened();
    // The meters must exist before configureMeters and clearFeedback, which use them without a
    // null check.
    for (auto& meter : meters) meter = std::make_unique<KULValueMeterComponent>(*this);
    ++sharedResources().editors;
    // Tells the destructor that this editor was added to the shared count and has to be taken off
    // again.
    sharesCounted_ = true;

    wordmark = juce::Drawable::createFromImageData(zorna_images::wordmark_svg, size_t(zorna_images::wordmark_svgSize));
    logo = juce::Drawable::createFromImageData(zorna_images::logo_svg, size_t(zorna_images::logo_svgSize));
    // Clicks on the wordmark and the logo go to the component behind them.
    if (wordmark) wordmark->setInterceptsMouseClicks(false, false);
    if (logo) logo->setInterceptsMouseClicks(false, false);

    KULOnLoad();
    // Comes after the drawings are loaded: setting the look-and-feel calls lookAndFeelChanged,
    // which recolours them.
    appearanceDidUpdate();

    commandManager.registerAllCommandsForTarget(this);
    commandManager.setFirstCommandTarget(this);
    // The shortcuts work while the editor or a part of it has the keyboard focus.
    addKeyListener(commandManager.getKeyMappings());
    setWantsKeyboardFocus(true);
    // The menu model watches the command manager, so each commandStatusChanged also brings the
    // menu bar up to date.
    setApplicationCommandManagerToWatch(&commandManager);
    menuBar.setModel(this);
    addAndMakeVisible(menuBar);
    if (wordmark) {
        wordmark->setSize(200, 16);
        addAndMakeVisible(*wordmark);
    }

    setResizable(true, true);
    setResizeLimits(kMinWidth, kMinHeight, kMaxSize, kMaxSize);
    // This calls resized, which merely starts layoutTimer; its callback is set further down,
    // before control returns to the message loop that runs timers.
    setSize(kWidth, standalone_ ? kStandaloneHeight : kPluginHeight);

    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    layoutTimer.callback = [this] {
        // Stopped first, as the timer would otherwise repeat the layout every 100 ms.
        layoutTimer.stopTimer();
        performResized();
    };
    transactionTimer.callback = [this] { transactionTimerDidTick(); };
    snapshotTimer.callback = [this] { snapshotTimerDidTick(); };
    refreshTimer.callback = [this] { refreshTimerDidTick(); };
    bankTimer.callback = [this] { bankTimerDidTick(); };
    mtsPollTimer.callback = [this] { mtsPollTimerDidTick(); };

    addAndMakeVisible(bankList);
    focusScope.followFocus();
    addAndMakeVisible(focusScope);
    // This scope stays on value source 1, the one that the V meter shows, while focusScope follows
    // the focused module.
    expressionScope.setValueSource(1);
    addAndMakeVisible(expressionScope);
    addAndMakeVisible(signalView);

    configureMeters();
    addAndMakeVisible(statusBar);

    // Both pages are added hidden; onViewChanged below shows the one that the state asks for.
    pageContainer.addChildComponent(simplePage);
    pageContainer.addChildComponent(advancedPage);
    addAndMakeVisible(pageContainer);

    configureToolbar();
    addAndMakeVisible(toolbar);
    if (logo) addAndMakeVisible(*logo);

    // Without this block keyboard stays null, which is how performResized knows to leave no room
    // for it.
    if (standalone_) {
        keyboard = std::make_unique<juce::MidiKeyboardComponent>(processor->keyboardState,
                                                                 juce::MidiKeyboardComponent::horizontalKeyboard);
        keyboard->setKeyWidth(32.0f);
        keyboard->setLowestVisibleKey(32);
        addAndMakeVisible(*keyboard);
    }

    // Every listener added here is removed by name in the destructor; a new one must be entered in
    // both places, or the processor would call an editor that no longer exists.
    processor->currentPatchBroadcaster.addChangeListener(this);
    processor->bankBroadcaster.addChangeListener(this);
    processor->voiceModeBroadcaster.addChangeListener(this);
    processor->tuningBroadcaster.addChangeListener(this);
    processor->clockBroadcaster.addChangeListener(this);
    processor->historyBroadcaster.addChangeListener(this);

    processor->onHostParameterChange = [self](metapatch_param_coords_t c) {
        if (self != nullptr) self->hostParameterDidChange(c);
    };

    updateRenderer();
    updateFeedbackSpeed();
    // The setting is a percentage: 100 gives 1.0 and 150 gives 1.5. The factor belongs to the
    // framework's Desktop, so it scales the other windows of the process too.
    if (auto* s = settings()) juce::Desktop::getInstance().setGlobalScaleFactor(float(s->getIntValue(ZORNA_SETTING_SCALE_FACTOR, 100)) * 0.01f);
    updateRenderer();

    // The first reactions to the broadcasters.
    changeListenerCallback(&processor->currentPatchBroadcaster);
    changeListenerCallback(&processor->bankBroadcaster);
    updateToolbar();
    commandManager.commandStatusChanged();
    updateToolbar();
    commandManager.commandStatusChanged();
    updateTempoText();
    onViewChanged();
    commandManager.commandStatusChanged();

    applyMonitorPoint();

    if (standalone_) {
        if (auto* s = settings(); s != nullptr && !s->getBoolValue(ZORNA_SETTING_DID_FIRST_RUN, false)) {
            openSettings(true);
            // Written as soon as the dialog has been asked for, whatever the user does in it, so
            // the next start does not open it again.
            s->setValue(ZORNA_SETTING_DID_FIRST_RUN, true);
        }
    }
    performResized();
}

ZornaProcessorEditor::~ZornaProcessorEditor() {
    // The processor outlives the editor, so its ways of calling back are cut before anything here
    // is taken apart.
    processor->onHostParameterChange = nullptr;
    processor->currentPatchBroadcaster.removeChangeListener(this);
    processor->bankBroadcaster.removeChangeListener(this);
    processor->voiceModeBroadcaster.removeChangeListener(this);
    processor->tuningBroadcaster.removeChangeListener(this);
    processor->clockBroadcaster.removeChangeListener(this);
    processor->historyBroadcaster.removeChangeListener(this);
    // Takes back what applyMonitorPoint set, since no view is left to show the monitored signal.
    processor->synth.set_monitor_point(SYNTH_DSP_MONITOR_NONE);
    processor->editorClosed();

    // What is still open goes first: alert windows are deleted now (their records, which the
    // modal manager deletes later, then find nothing to do), choosers are cancelled by their
    // deletion, and open menus are dismissed (their callbacks hold a SafePointer of this
    // editor and do nothing).
    for (auto& alert : openAlerts_) alert.deleteAndZero();
    openAlerts_.clear();
    openChoosers_.clear();
    juce::PopupMenu::dismissAllActiveMenus();

    // The context hangs on the top-level component and draws it, so it is detached while the
    // components still exist.
    if (openGLContext != nullptr) {
        openGLContext->detach();
        openGLContext.reset();
    }
    layoutTimer.stopTimer();
    transactionTimer.stopTimer();
    snapshotTimer.stopTimer();
    setApplicationCommandManagerToWatch(nullptr);
    menuBar.setModel(nullptr);
    removeKeyListener(commandManager.getKeyMappings());

    if (sharesCounted_ && --sharedResources().editors == 0) FontAwesome::deleteInstance();
    // The default and this component both refer to lookAndFeel; both let go of it before the
    // member is destroyed.
    if (lookAndFeel != nullptr) removeDefaultLookAndFeel(lookAndFeel.get());
    setLookAndFeel(nullptr);
}

// --- Window ----------------------------------------------------------------------------------

juce::PropertiesFile* ZornaProcessorEditor::settings() { return processor->appProperties.getUserSettings(); }

// The layout itself waits for layoutTimer, so a drag of the window's edge does not lay everything
// out for each size it passes through.
void ZornaProcessorEditor::resized() { layoutTimer.start(kLayoutDelayMs); }

// Cuts strips off r one after another, so the order of the cuts is the layout. At 1250 by 768 with
// menu bar and keyboard, the strips of 24, 48, 24 and 32 leave a height of 640; the bank list
// takes 194 of the width, the scopes 80 of the height, and the page gets 1056 by 560. strip keeps
// each cut within what is left, so a tiny window gives empty parts, not negative sizes.
void ZornaProcessorEditor::performResized() {
    ++layoutCount;
    juce::Rectangle<int> r = getLocalBounds();

    if (menuBar.isVisible()) {
        const int x = r.getX(), y = r.getY(), w = r.getWidth();
        const int mh = strip(24, r.getHeight());
        menuBar.setBounds(r.removeFromTop(mh));
        if (wordmark) {
            const int m = std::min(w, 200);
            // From a width of 200 up, m is 200 and the box runs from 196 to 4 pixels before the
            // right edge. In a bar 24 high it starts 7 pixels down and is 10 high, which centres
            // it.
            const int left = x + w - m - (200 - m) / 2 + 4;
            const int top = y + (mh - 18) / 2 + 4;
            wordmark->setTransformToFit(juce::Rectangle<int>(left, top, 192, 10).toFloat(),
                                        juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid);
        }
    }
    if (keyboard != nullptr) keyboard->setBounds(r.removeFromBottom(strip(48, r.getHeight())));
    statusBar.setBounds(r.removeFromBottom(strip(24, r.getHeight())));

    const int th = strip(32, r.getHeight());
    const auto toolbarArea = r.removeFromTop(th);
    toolbar.setBounds(toolbarArea);
    if (logo) {
        const int tx = toolbarArea.getX(), ty = toolbarArea.getY(), tw = toolbarArea.getWidth();
        // The logo's box takes 94 pixels and 4 keep it off the last button; with less room it is
        // hidden instead of being drawn over the buttons.
        if (tw - toolbar.getChildrenEnd() >= 98) {
            const int lw = std::min(tw, 94);
            logo->setVisible(true);
            logo->setTransformToFit(
                juce::Rectangle<int>(tx + tw - lw + 4, ty + 4, std::max(lw - 8, 0), std::max(th - 8, 0)).toFloat(),
                juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid);
        } else {
            logo->setVisible(false);
        }
    }

    bankList.setBounds(r.removeFromLeft(strip(194, r.getWidth())));

    const int h = r.getHeight(), w = r.getWidth(), x = r.getX(), y = r.getY();
    // The two scopes share the right-hand column: a full height of 80 gives 40 to each, while a
    // height of 60 gives 40 to the upper one and 20 to the lower.
    const int sh = strip(80, h), sw = std::min(w, 200), s1 = std::min(h, 40);
    focusScope.setBounds(x + w - sw, y, sw, s1);
    expressionScope.setBounds(x + w - sw, y + s1, sw, std::max(0, sh - s1));
    signalView.setBounds(x, y, w - sw, sh);
    r.removeFromTop(sh);
    pageContainer.setBounds(r);
}

void ZornaProcessorEditor::paint(juce::Graphics& g) { g.fillAll(findColour(panelBackgroundColourId)); }

void ZornaProcessorEditor::paintOverChildren(juce::Graphics& g) { overlay.paintOverChildren(g); }

void ZornaProcessorEditor::lookAndFeelChanged() {
    const juce::Colour c = findColour(accentLightColourId);
    if (wordmark) wordmark->replaceColour(logoColour, c);
    if (logo) logo->replaceColour(logoColour, c);
    // replaceColour looks for the colour now in the drawing, so the new one has to be remembered;
    // otherwise the next change would find nothing to replace.
    logoColour = c;
    repaint();
}

void ZornaProcessorEditor::visibilityChanged() { snapshotTimerFollowVisibility(); }

void ZornaProcessorEditor::parentHierarchyChanged() { snapshotTimerFollowVisibility(); }

// "FeedbackFreezeWhenInactive": the snapshot timer pauses while the editor is not showing.
void ZornaProcessorEditor::snapshotTimerFollowVisibility() {
    auto* s = settings();
    if (s == nullptr || !s->getBoolValue(ZORNA_SETTING_FEEDBACK_FREEZE_WHEN_INACTIVE, false)) return;
    const int speed = s->getIntValue(ZORNA_SETTING_FEEDBACK_SPEED, 0);
    // With feedback disabled the timer must stay stopped, even when the editor comes back into
    // view.
    if (speed >= KULFeedbackSpeedDisabled) return;
    if (!isShowing())
        snapshotTimer.stopTimer();
    else if (!snapshotTimer.isTimerRunning())
        snapshotTimer.start(speed == 0 ? 30 : 100);
}

void ZornaProcessorEditor::setUIScaleFactor(float factor) {
    auto* s = settings();
    if (s == nullptr) return;
    const float scaled = factor * 100.0f;
    // A factor of 1.25 is stored as 125. Infinity and not-a-number become 100, and the clamp comes
    // before the conversion, because a float outside the range of int has no defined result.
    s->setValue(ZORNA_SETTING_SCALE_FACTOR, std::isfinite(scaled) ? int(std::clamp(scaled, 0.0f, 1000.0f)) : 100);
    commandManager.commandStatusChanged();
    // Read back from the settings, so that the factor applied is the one stored, cut to a whole
    // percentage.
    const int value = s->getIntValue(ZORNA_SETTING_SCALE_FACTOR, 100);
    juce::Desktop::getInstance().setGlobalScaleFactor(float(value) * 0.01f);
    updateRenderer();
}

void ZornaProcessorEditor::updateRenderer() {
    auto* s = settings();
    // Without settings the OpenGL renderer is used.
    const bool software = s != nullptr && s->getBoolValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, false);
    if (!software) {
        enableRenderer();
    } else if (openGLContext != nullptr) {
        openGLContext->detach();
        openGLContext.reset();
    }
}

void ZornaProcessorEditor::enableRenderer() {
    if (openGLContext != nullptr) {
        openGLContext->detach();
        openGLContext.reset();
    }
    openGLContext = std::make_unique<juce::OpenGLContext>();
    // Attaches to whatever is the top-level component at this moment. During construction the
    // editor has no parent yet, so that is the editor itself; a later call makes a new context for
    // the window it then sits in.
    openGLContext->attachTo(*getTopLevelComponent());
}

void ZornaProcessorEditor::openSettings(bool firstRun) {
    // This dialog is not counted in openDialogs_ and does not disable the editor, so both ways out
    // below have to hide the overlay themselves.
    overlay.show();
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    const bool opened = KULOpenAudioSettingsDialog([self](int) {
        // A dialog opened meanwhile keeps its overlay.
        if (self != nullptr && self->openDialogs_ == 0) self->overlay.hide();
    });
    // No dialog, no callback: the overlay must not stay over a window in use.
    if (!opened && openDialogs_ == 0) overlay.hide();
}

// Brings the window into line with state.inAdvancedView, which the caller must have set
// beforehand; nothing here changes the flag.
void ZornaProcessorEditor::onViewChanged() {
    const bool advanced = advancedPageShown();
    viewButton.setText(advanced ? "EDITOR" : "MATRIX");
    viewButton.setActive(!advanced);
    simplePage.setVisible(!advanced);
    advancedPage.setVisible(advanced);
    pageOnShow().clearFeedback();
    // Updates reach only the page on show, so the one coming into view may have missed some. It is
    // told that every module changed, and its old live values were cleared just before.
    pageOnShow().patchDidUpdate(filledUpdate(kWholeModule));
    performResized();
    commandManager.commandStatusChanged();
}

bool ZornaProcessorEditor::advancedPageShown() const { return processor->state.inAdvancedView; }

KULEditorView& ZornaProcessorEditor::pageOnShow() {
    return advancedPageShown() ? static_cast<KULEditorView&>(advancedPage) : static_cast<KULEditorView&>(simplePage);
}

juce::Component& ZornaProcessorEditor::pageOnShowComponent() {
    return advancedPageShown() ? static_cast<juce::Component&>(advancedPage) : static_cast<juce::Component&>(simplePage);
}

// --- Look-and-feel -----------------------------------------------------------------------------

void ZornaProcessorEditor::appearanceDidUpdate() {
    // Without settings the appearance is 0, as it is when the entry has not been stored yet.
    auto* s = settings();
    const int appearance = s != nullptr ? s->getIntValue(ZORNA_SETTING_APPEARANCE, 0) : 0;
    const KULColourScheme scheme{KULColourSchemeModeFromAppearance(KULAppearance(appearance)), accentColour};
    if (lookAndFeel != nullptr) {
        // The object is changed in place because this component and the shared default keep
        // pointers to it. As the pointer stays the same, the framework sees no change, and the
        // message below has to be sent by hand.
        lookAndFeel->setScheme(scheme);
        sendLookAndFeelChange();
    } else {
        lookAndFeel = MakeKULLookAndFeel(scheme);
        setLookAndFeel(lookAndFeel.get());
        installDefaultLookAndFeel(lookAndFeel.get());
    }
    simplePage.parentColourSchemeDidChange(lookAndFeel->getScheme());
}

void ZornaProcessorEditor::setColourSchemeColor(KULColourSchemeColor color) {
    // propagateUpdate comes here with each full update, mostly with the colour already in use;
    // leaving early spares the whole window a new look-and-feel.
    if (color == accentColour) return;
    accentColour = color;
    appearanceDidUpdate();
}

// --- KULEditor ---------------------------------------------------------------------------------

void ZornaProcessorEditor::showHelp(juce::String const& title, juce::String const& text) { statusBar.showHelp(title, text); }

void ZornaProcessorEditor::hideHelp() { statusBar.hideHelp(); }

// Points into the processor's state, not at a copy: a write through it changes the patch without
// an undo step or an update to the views, which pushTransaction takes care of.
unsigned char* ZornaProcessorEditor::currentPatch() { return processor->state.currentPatch.sections; }

int ZornaProcessorEditor::currentPatchNumber() const { return int(processor->state.bankIndex); }

void ZornaProcessorEditor::focusOnModule(metapatch_module_coords_t module) {
    focusedModule = module;
    propagateFocus();
}

void ZornaProcessorEditor::propagateFocus() {
    // Focusing a module always shows the advanced page.
    if (!processor->state.inAdvancedView) {
        // Set before the call, since onViewChanged reads the flag to choose the page.
        processor->state.inAdvancedView = true;
        onViewChanged();
    }
    focusScope.moduleDidFocus(focusedModule);
    expressionScope.moduleDidFocus(focusedModule);
    signalView.moduleDidFocus(focusedModule);
    advancedPage.moduleDidFocus(focusedModule);
    commandManager.commandStatusChanged();
}

// Applies one edit to the current patch at once and leaves telling the views to transactionTimer.
// The undo step is pushed first, while the patch still holds its old value; afterwards it would
// record the edited patch and undoing would change nothing.
void ZornaProcessorEditor::pushTransaction(patch_transaction_t transaction) {
    if (!transactionCoalescence) {
        processor->pushUndo();
        historyRefresh();
    }
    if (!transactionTimer.isTimerRunning()) transactionTimer.start(kTransactionDelayMs);

    // Starts empty, so that it marks this edit alone and can be merged with what is already
    // waiting.
    patch_update_t u = filledUpdate(kUnchanged);
    patch_transaction_process(processor->state.currentPatch.sections, &transaction, 1, u);
    // Merges the marks module by module. If parameter 3 changes, the waiting mark goes from 0x20
    // to 3, and another change of parameter 3 leaves it so; a change of parameter 5 before the
    // tick makes it 0x21, because one byte cannot name two parameters.
    for (size_t i = 0; i < PATCH_MODULE_COUNT; ++i) {
        const unsigned char b = u.modules[i];
        unsigned char& p = pendingUpdate.modules[i];
        if (b == kUnchanged) continue;
        if (b > kUnchanged)
            p = kWholeModule;
        else if (p == kUnchanged)
            p = b;
        else if (p != b)
            p = kWholeModule;
    }
    // The engine hears the edit at its next block.
    processor->publishState();
}

// While this is on, pushTransaction adds no undo step, so a run of edits belongs to the step
// pushed before it. A change of the current patch turns it off.
void ZornaProcessorEditor::setTransactionCoalescence(bool on) { transactionCoalescence = on; }

namespace {
// The schema row of the module in a slot, or null (coordinates or type outside the schema).
const metapatch_module_t* clipboardModule(const unsigned char* patch, metapatch_module_coords_t c) {
    // Section and slot are checked before they index the schema. The type comes from the patch's
    // own bytes and can be out of range as well, so it gets a test of its own below.
    if (c.section >= 5 || c.slot >= metapatch_section[c.section].slot_count) return nullptr;
    const auto& section = metapatch_section[c.section];
    if (section.modules == nullptr) return nullptr;
    const unsigned type = metapatch_module_type(patch, c.section, c.slot);
    if (type >= section.type_count) return nullptr;
    return &section.modules[type];
}
}  // namespace

bool ZornaProcessorEditor::canCopyModule(metapatch_module_coords_t module) {
    // The section is tested against 5 first, as it is the index into a table of five entries.
    return module.section < 5 && kSectionCopyable[module.section];
}

void ZornaProcessorEditor::copyModule(metapatch_module_coords_t module) {
    if (!canCopyModule(module)) return;
    const unsigned char* patch = currentPatch();
    const auto* type = clipboardModule(patch, module);
    if (type == nullptr) return;
    const size_t stride = patch_section_stride(module.section);
    // The smallest of three limits: the parameters that this type has, the room of one slot and
    // the room of the clipboard. Neither the read nor the copy can run past its end.
    const size_t n = std::min<size_t>({size_t(type->param_count), stride, sizeof moduleClipboard.data});
    // A section's slots lie one stride apart: slot 2 begins two strides after the section's
    // offset.
    const unsigned char* slot = patch + patch_section_offset(module.section) + size_t(module.slot) * stride;
    std::memcpy(moduleClipboard.data, slot, n);
    moduleClipboard.section = module.section;
    moduleClipboard.length = uint8_t(n);
    moduleClipboard.valid = true;
}

// Only within one section, whose slots share a stride and a table of types, so the copied bytes
// keep their meaning; the slot may be another one.
bool ZornaProcessorEditor::canPasteToModule(metapatch_module_coords_t module) {
    return canCopyModule(module) && moduleClipboard.valid && moduleClipboard.section == module.section;
}

bool ZornaProcessorEditor::pasteToModule(metapatch_module_coords_t module) {
    // The target is looked up again because canPasteToModule checks its section but neither its
    // slot nor its type.
    if (!canPasteToModule(module) || clipboardModule(currentPatch(), module) == nullptr) return false;
    for (unsigned j = 0; j < moduleClipboard.length; ++j)
        pushTransaction(patch_transaction_set({module.section, module.slot, (unsigned char)j}, moduleClipboard.data[j]));
    return true;
}

void ZornaProcessorEditor::beginContinuousGesture(metapatch_param_coords_t coords) { processor->beginContinuousGesture(coords); }

void ZornaProcessorEditor::updateContinuousGesture(metapatch_param_coords_t coords, unsigned char value) {
    processor->updateContinuousGesture(coords, value);
}

void ZornaProcessorEditor::endContinuousGesture(metapatch_param_coords_t coords) { processor->endContinuousGesture(coords); }

// Takes precedence over the point picked with chooseMonitorPoint. A value outside 0 to 10 ends
// that, and the picked point comes back without having been stored anew.
void ZornaProcessorEditor::setTransientMonitorPoint(synth_dsp_monitor_point_t point) {
    transientMonitorPoint = point;
    applyMonitorPoint();
}

void ZornaProcessorEditor::setSimpleMatrixIsAlternate(bool alternate) { processor->state.simpleMatrixIsAlternate = alternate; }

bool ZornaProcessorEditor::simpleMatrixIsAlternate() const { return processor->state.simpleMatrixIsAlternate; }

// --- Bank list delegate --------------------------------------------------------------------------

patch_metadata_t ZornaProcessorEditor::bankMetadataForPatch(int index) {
    patch_metadata_t zero{};
    // As an unsigned number -1 is 4294967295, so the one comparison refuses negative indices as
    // well as those past the end. They get zeroed metadata.
    if (unsigned(index) >= ZORNA_BANK_SIZE) return zero;
    const patch_t* patch = processor->bankPatch(uint64_t(index));
    return patch != nullptr ? patch_metadata(*patch) : zero;
}

void ZornaProcessorEditor::bankSelectPatch(int index) {
    // Has to come before the conversion to uint64_t, which would turn -1 into a huge index.
    if (index < 0) return;
    processor->setPatchIndex(uint64_t(index));
}

int ZornaProcessorEditor::bankCurrentPatchNumber() { return int(processor->state.bankIndex); }

void ZornaProcessorEditor::bankMovePatch(int from, int to) {
    if (from < 0 || to < 0) return;
    processor->bankMovePatch(uint64_t(from), uint64_t(to));
}

// Gives the path of the written file, or an empty string if the folder, the patch's data or the
// write fails. The name depends only on the patch name and bank index, so a second export of the
// same patch replaces the first file.
juce::String ZornaProcessorEditor::bankExportCurrentPatchToTemporaryFile() {
    const juce::File folder = ZornaPrivateTemporaryFolder();
    if (folder == juce::File()) return {};
    const auto& patch = processor->state.currentPatch;
    const juce::File file = folder.getChildFile(ZornaTemporaryPatchFileName(patch.name, processor->state.bankIndex));
    if (!file.hasWriteAccess()) return {};
    const std::vector<unsigned char> data = KULDataFromPatch(patch);
    // Empty data must not reach replaceWithData, which would delete the file and report success.
    if (data.empty() || !file.replaceWithData(data.data(), data.size())) return {};
    return file.getFullPathName();
}

// --- Change propagation ------------------------------------------------------------------------------

void ZornaProcessorEditor::changeListenerCallback(juce::ChangeBroadcaster* source) {
    if (source == &processor->currentPatchBroadcaster) {
        // The patch was replaced as a whole: the waiting marks belong to the old one, and the full
        // refresh started below covers every module anyway.
        pendingUpdate = filledUpdate(kUnchanged);
        transactionTimer.stopTimer();
        // Ends a run of joined edits, so that the first edit of the new patch gets an undo step of
        // its own.
        transactionCoalescence = false;
        refreshTimer.stopTimer();
        refreshTimer.start(kRefreshDelayMs);
    } else if (source == &processor->bankBroadcaster) {
        bankTimer.stopTimer();
        bankTimer.start(kBankDelayMs);
    } else if (source == &processor->voiceModeBroadcaster || source == &processor->tuningBroadcaster) {
        updateToolbar();
        commandManager.commandStatusChanged();
    } else if (source == &processor->clockBroadcaster) {
        updateTempoText();
    } else if (source == &processor->historyBroadcaster) {
        // The master volume is kept in the state beside the patch, so no patch update reports it
        // and the knob is set here.
        masterVolumeKnob.setValue(processor->state.masterVolume);
        historyRefresh();
    }
}

// The one way by which a patch change reaches the views. m says what changed, and the views read
// the new values from the patch, so the patch must have been changed before the call.
void ZornaProcessorEditor::propagateUpdate(patch_update_t const& m) {
    ++deliveryCount;
    lastDelivered = m;
    const unsigned char general = m.modules[0];
    const unsigned char* patch = currentPatch();
    // Module 0 is the general section, and its parameter numbers are used directly: 1 is the
    // colour, 6 belongs to the tuning label and 7 to the synth mode label.
    if (general == kWholeModule || general == 1) {
        // Colour values above 8 have no accent of their own: grey.
        const unsigned char colour = patch[1];
        setColourSchemeColor(colour < kKULColourSchemeColorCount ? KULColourSchemeColor(colour) : KULColourSchemeColorGrey);
        bankList.update();
    }
    if (general == kWholeModule || general == 6) updateTuningName();
    if (general == kWholeModule || general == 7) updateSynthModeName();

    // Focus rule: exactly one module changed as a whole takes the focus.
    int whole = 0, first = -1;
    // Counts the modules marked as whole and keeps the first. A full refresh marks every module,
    // so the count is far from 1 and the focus stays; a single 0x21 moves it. A change of one
    // parameter does not count.
    for (int i = 0; i < int(PATCH_MODULE_COUNT); ++i) {
        if (m.modules[i] >= kWholeModule) {
            if (whole++ == 0) first = i;
        }
    }
    if (whole == 1) {
        const metapatch_module_coords_t c = patch_module_coords(unsigned(first));
        // Runs before the views are told, because focusing may switch to the advanced page, and
        // pageOnShow below has to give the page that is then visible.
        if (c.section < 5) focusOnModule(c);
    }

    focusScope.patchDidUpdate(m);
    expressionScope.patchDidUpdate(m);
    signalView.patchDidUpdate(m);
    pageOnShow().patchDidUpdate(m);

    const float load = metapatch_cpu_load(patch);
    // Not-a-number passes through clamp unchanged, so it is tested first; the limits keep the
    // conversion to unsigned short within range.
    cpuLoad.setCPULoad(std::isfinite(load) ? (unsigned short)std::clamp(load, 0.0f, 65535.0f) : 0);
    processor->onCurrentPatchUpdate(m);
}

void ZornaProcessorEditor::transactionTimerDidTick() {
    transactionTimer.stopTimer();
    // Copied and emptied before delivery, with the timer already stopped: an edit that a view
    // makes in reply is gathered for a new tick instead of being lost.
    const patch_update_t delivered = pendingUpdate;
    pendingUpdate = filledUpdate(kUnchanged);
    propagateUpdate(delivered);
    historyRefresh();
}

// The full refresh after the current patch was replaced. Clearing the feedback at the end removes
// the meter and scope readings taken under the previous patch.
void ZornaProcessorEditor::refreshTimerDidTick() {
    refreshTimer.stopTimer();
    propagateUpdate(filledUpdate(kWholeModule));
    bankList.update();
    commandManager.commandStatusChanged();
    updateToolbar();
    clearFeedback();
}

void ZornaProcessorEditor::bankTimerDidTick() {
    bankTimer.stopTimer();
    ++bankRefreshCount;
    bankList.update();
    // Only this refresh scrolls. The other updates of the bank list leave it where the user has
    // moved it.
    bankList.scrollToSelectionVisible();
    commandManager.commandStatusChanged();
    updateToolbar();
}

void ZornaProcessorEditor::hostParameterDidChange(metapatch_param_coords_t c) {
    const unsigned char module = patch_module_index(c.section, c.slot);
    // The parameter must be below 0x20, or as a mark it would mean "unchanged" or "whole module".
    if (module >= PATCH_MODULE_COUNT || c.param >= kUnchanged) return;
    patch_update_t m = filledUpdate(kUnchanged);
    m.modules[module] = c.param;
    // Delivered at once, without pendingUpdate or its timer. No undo step is pushed and the patch
    // is not written here; the views are just told to read the parameter again.
    propagateUpdate(m);
}

// With position 2 and newest 3 both undo and redo are possible; at position 0 there is nothing to
// undo, and at the newest position nothing to redo.
void ZornaProcessorEditor::historyRefresh() {
    commandManager.commandStatusChanged();
    const auto& history = processor->undoHistory;
    undoButton.setEnabled(history.position > 0);
    redoButton.setEnabled(history.position < history.newest);
    previousPatchButton.setEnabled(processor->state.bankIndex > 0);
    nextPatchButton.setEnabled(processor->state.bankIndex < ZORNA_BANK_SIZE - 1);
}

// Repeats the four rules of historyRefresh and adds the labels. A change to a rule has to be made
// in both, or a button's state would depend on which of them ran last.
void ZornaProcessorEditor::updateToolbar() {
    const auto& history = processor->undoHistory;
    undoButton.setEnabled(history.position > 0);
    redoButton.setEnabled(history.position < history.newest);
    previousPatchButton.setEnabled(processor->state.bankIndex > 0);
    nextPatchButton.setEnabled(processor->state.bankIndex < ZORNA_BANK_SIZE - 1);
    updateTuningName();
    updateSynthModeName();
    updateTempoText();
    updateMonitorPointName();
    updatePolyphonyText();
}

// --- Live feedback and monitor point ---------------------------------------------------------------

void ZornaProcessorEditor::updateFeedbackSpeed() {
    auto* s = settings();
    const int v = s != nullptr ? s->getIntValue(ZORNA_SETTING_FEEDBACK_SPEED, 0) : 0;
    // A running timer is stopped and, unless feedback is now disabled, started at the new pace: 30
    // ms gives about 33 readings a second, 100 ms gives 10. If it was stopped and stays disabled
    // there is nothing to do.
    if (snapshotTimer.isTimerRunning())
        snapshotTimer.stopTimer();
    else if (v >= KULFeedbackSpeedDisabled)
        return;
    if (v >= KULFeedbackSpeedDisabled)
        clearFeedback();
    else
        snapshotTimer.start(v == KULFeedbackSpeedRealTime ? 30 : 100);
}

void ZornaProcessorEditor::snapshotTimerDidTick() {
    // Flushes denormal numbers to zero during this tick; levels that fade out reach such tiny
    // values, and calculating with them can be very slow.
    juce::ScopedNoDenormals noDenormals;
    // The views are given this copy, so they all draw from the same values within one tick.
    std::memcpy(&snapshot, &processor->liveSnapshot, sizeof snapshot);
    // The value source of each meter, in the order of the table in configureMeters: pitch-bend is
    // source 7 but comes first. The two tables must be kept in step, or a meter would show another
    // one's value.
    static constexpr int sources[6] = {7, 1, 2, 3, 4, 5};
    for (size_t i = 0; i < meters.size(); ++i) meters[i]->setValue(snapshot.value_sources[sources[i]]);
    focusScope.updateFeedbackWithSnapshot(snapshot);
    expressionScope.updateFeedbackWithSnapshot(snapshot);
    signalView.updateFeedbackWithSnapshot(snapshot);
    pageOnShow().updateFeedbackWithSnapshot(snapshot);
}

void ZornaProcessorEditor::clearFeedback() {
    for (auto& meter : meters) meter->setValue(0.0f);
    focusScope.clearFeedback();
    expressionScope.clearFeedback();
    signalView.clearFeedback();
    pageOnShow().clearFeedback();
}

// The transient point counts only from 0 to 10; otherwise the picked one is used, which may itself
// be outside that range and then means OFF.
synth_dsp_monitor_point_t ZornaProcessorEditor::effectiveMonitorPoint() const {
    return transientMonitorPoint >= 0 && transientMonitorPoint <= 10 ? transientMonitorPoint : monitorPoint;
}

void ZornaProcessorEditor::chooseMonitorPoint(synth_dsp_monitor_point_t point) {
    monitorPoint = point;
    applyMonitorPoint();
}

// Must run after each change of monitorPoint or transientMonitorPoint, so that the engine, the
// signal view and the button's label agree on the same point.
void ZornaProcessorEditor::applyMonitorPoint() {
    const synth_dsp_monitor_point_t e = effectiveMonitorPoint();
    processor->synth.set_monitor_point(e);
    signalView.monitorPointDidChange(e);
    updateMonitorPointName();
}

void ZornaProcessorEditor::updateMonitorPointName() {
    const char* name = ZornaMonitorPointName(effectiveMonitorPoint());
    // The names are written in mixed case, so "Main (Pre-FX)" appears as "MAIN (PRE-FX)".
    monitorButton.setText(name != nullptr ? juce::String(name).toUpperCase() : juce::String("OFF"));
    monitorButton.setActive(name != nullptr);
}

// Once MTS-ESP is switched off, the timer stops itself on its next tick. That tick still compares
// the states, so a label that said connected is put right before the polling ends.
void ZornaProcessorEditor::mtsPollTimerDidTick() {
    bool connected = false;
    if (processor->isMTSESPEnabled())
        connected = processor->isMTSESPConnected();
    else
        mtsPollTimer.stopTimer();
    if (connected != mtsESPConnected) {
        mtsESPConnected = connected;
        updateTuningName();
    }
}

// --- Dialogs -----------------------------------------------------------------------------------------

void ZornaProcessorEditor::dialogDidOpen() {
    // A count, not a flag, as a second dialog can open over the first; closing one of them must
    // not enable the editor under the other.
    ++openDialogs_;
    setEnabled(false);
    if (!overlay.isShown()) overlay.show();
}

// Leaves the overlay up: the caller hides it once it has seen that the count is 0.
void ZornaProcessorEditor::dialogDidClose() {
    openDialogs_ = std::max(0, openDialogs_ - 1);
    if (openDialogs_ == 0) setEnabled(true);
}

// Takes over the window. A null window is ignored and its callback is not called, so the count
// stays balanced.
void ZornaProcessorEditor::showModalAboveOverlay(KULAlertWindow* window,
                                                 std::function<void(KULAlertWindow&, int)>&& callback) {
    if (window == nullptr) return;
    dialogDidOpen();
    // In a host the dialog stays above the host's windows; the standalone program's own
    // windows order themselves.
    window->setAlwaysOnTop(!standalone_);
    openAlerts_.emplace_back(window);
    // The last argument tells the framework not to delete the window on dismissal, because
    // AlertCallback does that after running the callback.
    window->enterModalState(true, new AlertCallback(*this, window, std::move(callback)), false);
}

void ZornaProcessorEditor::showModalAboveOverlay(juce::FileChooser* chooser, int flags,
                                                 std::function<void(juce::FileChooser const&)>&& callback,
                                                 juce::FilePreviewComponent* preview) {
    if (chooser == nullptr) return;
    dialogDidOpen();
    // The chooser has to live until the user has answered, long after this function returns, so
    // the editor owns it from here on.
    openChoosers_.emplace_back(chooser);
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    chooser->launchAsync(flags, [self, chooser, callback = std::move(callback)](juce::FileChooser const& fc) {
        // A chooser of a closed editor was deleted with it and calls nothing.
        if (self == nullptr) return;
        // The dialog counts as closed, and the overlay is hidden, before the callback runs; if the
        // callback shows a message, that dialog puts up its own overlay, which nothing here takes
        // down.
        self->dialogDidClose();
        if (self->openDialogs_ == 0) self->overlay.hide();
        if (callback) callback(fc);
        // Asked again, since the callback may have led to the editor being closed, and
        // openChoosers_ with it.
        if (self == nullptr) return;
        // The chooser is still on the stack that called this: it is deleted afterwards.
        auto& choosers = self->openChoosers_;
        auto it = std::find_if(choosers.begin(), choosers.end(), [chooser](auto const& c) { return c.get() == chooser; });
        if (it == choosers.end()) return;
        // A shared pointer because the posted function must be copyable, which a unique pointer
        // would prevent. The last copy goes with the message, and the chooser is deleted then.
        std::shared_ptr<juce::FileChooser> done(it->release());
        choosers.erase(it);
        juce::MessageManager::callAsync([done] {});
    }, preview);
}

// Shows the message from the message loop, after the caller has finished, so it can be called from
// within another dialog's callback. Title and text are copied into the posted function, and
// nothing is shown if the editor has closed by then.
void ZornaProcessorEditor::showModalAboveOverlay(juce::String const& title, juce::String const& message) {
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    juce::MessageManager::callAsync([self, title, message] {
        if (self == nullptr) return;
        auto* window = new KULAlertWindow(title, message, self.getComponent());
        window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
        self->showModalAboveOverlay(window, {});
    });
}

// --- Toolbar and meters ---------------------------------------------------------------------------------

void ZornaProcessorEditor::configureToolbar() {
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    struct Button {
        KULToolbarButton& button;
        // A code point of the icon font, or 0 for a button that gets no icon from the table.
        FontAwesomeIcon icon;
        const char* caption;
        int width;
        const char* helpTitle;
        const char* helpText;
        // Makes the button react to the press instead of the release, as TUNING does to open its
        // menu.
        bool onMouseDown;
    };
    const Button buttons[] = {
        {saveButton, 0xF0C7, nullptr, 96, "Save Patch", "Save the currently edited patch back into the bank", false},
        {undoButton, 0xF0E2, nullptr, 32, "Undo", "Undo the last change", false},
        {redoButton, 0xF01E, nullptr, 32, "Redo", "Redo the last undo", false},
        {copyPatchButton, 0xF0C5, nullptr, 32, "Copy Patch", "Copy the currently edited patch into the clipboard", false},
        {pastePatchButton, 0xF0EA, nullptr, 32, "Paste Patch",
         "Paste the contents of the clipboard into the currently edited patch", false},
        {previousPatchButton, 0xF0D8, nullptr, 32, "Previous Patch", "Select the previous patch in the bank", false},
        {nextPatchButton, 0xF0D7, nullptr, 32, "Next Patch", "Select the next patch in the bank", false},
        {randomizePatchButton, 0xF074, nullptr, 32, "Randomize Patch", "Reset the patch to a random state", false},
        {resetPatchButton, 0xF15B, nullptr, 32, "Reset Patch", "Reset the patch to its initial state", false},
        {mappingsButton, 0, nullptr, 32, "MIDI Mappings", "Adjust the MIDI mappings", true},
        {tuningButton, 0, "TUNING", 64, "Tuning", "Setup the available tunings", true},
        {modeButton, 0, "MODE", 48, "Mode", "Switch between mono, poly, and MPE MIDI input modes", false},
        {tempoButton, 0, "TEMPO", 64, "Tempo", "Adjust the internal tempo", true},
        {monitorButton, 0, "MONITOR", 64, "Monitor", "Monitor parts of the audio signal", true},
        {polyphonyButton, 0, "POLYPHONY", 64, "Polyphony", "Adjust the maximum number of voices", true},
        {viewButton, 0, "VIEW", 64, "View", "Switch between matrix and editor views", false},
        {settingsButton, 0xF028, nullptr, 32, "Audio/MIDI Settings", "Setup audio and MIDI devices", false},
        {manualButton, 0xF059, nullptr, 32, "Manual", "Show the user manual", false},
    };
    for (auto const& b : buttons) {
        if (b.icon != 0) b.button.setIcon(b.icon);
        if (b.caption != nullptr) b.button.setAboveText(b.caption);
        b.button.setHelp(b.helpTitle, b.helpText);
        b.button.setSize(b.width, 32);
        b.button.triggerOnMouseDown = b.onMouseDown;
    }
    // Set by name after the loop, which is why the table gives this button 0.
    mappingsButton.setIcon(juce::String("midiplug"));

    undoButton.onClick = [self] {
        if (self == nullptr) return;
        self->processor->undo();
        self->historyRefresh();
    };
    redoButton.onClick = [self] {
        if (self == nullptr) return;
        self->processor->redo();
        self->historyRefresh();
    };
    copyPatchButton.onClick = [self] {
        if (self != nullptr) self->copyCurrentPatchToClipboard();
    };
    previousPatchButton.onClick = [self] {
        // Tested again here, because the button's enabled state is only as fresh as the last
        // historyRefresh or updateToolbar. bankIndex is unsigned, so 0 must not reach the
        // subtraction.
        if (self != nullptr && self->processor->state.bankIndex >= 1)
            self->bankSelectPatch(int(self->processor->state.bankIndex) - 1);
    };
    nextPatchButton.onClick = [self] {
        // The highest index that still has a successor is ZORNA_BANK_SIZE - 2, and the step then
        // ends on the last patch.
        if (self != nullptr && self->processor->state.bankIndex <= ZORNA_BANK_SIZE - 2)
            self->bankSelectPatch(int(self->processor->state.bankIndex) + 1);
    };
    resetPatchButton.onClick = [self] {
        if (self != nullptr) self->processor->resetCurrentPatch(patch_default());
    };
    modeButton.onClick = [self] {
        if (self != nullptr) self->onModeButtonClicked();
    };
    monitorButton.onClick = [self] {
        if (self != nullptr) self->onMonitorButtonClicked();
    };
    polyphonyButton.onClick = [self] {
        if (self != nullptr) self->onPolyphonyButtonClicked();
    };
    viewButton.onClick = [self] {
        if (self == nullptr) return;
        auto& state = self->processor->state;
        state.inAdvancedView = !state.inAdvancedView;
        self->onViewChanged();
    };
    settingsButton.onClick = [self] {
        if (self == nullptr) return;
        self->settingsButton.unhover();
        if (self->standalone_) self->openSettings(false);
    };
    saveButton.onClick = [self] {
        if (self != nullptr) self->save();
    };
    pastePatchButton.onClick = [self] {
        if (self != nullptr) self->pasteToCurrentPatch();
    };
    randomizePatchButton.onClick = [self] {
        if (self != nullptr) self->randomizeCurrentPatch();
    };
    mappingsButton.onClick = [self] {
        if (self != nullptr) self->onMappingsButtonClicked();
    };
    tuningButton.onClick = [self] {
        if (self != nullptr) self->onTuningButtonClicked();
    };
    tempoButton.onClick = [self] {
        if (self != nullptr) self->onTempoButtonClicked();
    };
    manualButton.onClick = [self] {
        if (self != nullptr) self->showManual();
    };

    masterVolumeKnob.setSize(32, 32);
    masterVolumeKnob.setHelp("Master Volume", "Adjust the output volume");
    masterVolumeKnob.setDefaultValue(ZornaStateDefault().masterVolume);
    masterVolumeKnob.setValue(processor->state.masterVolume);
    masterVolumeKnob.onValueChange = [self](unsigned char value, bool beginsGesture) {
        if (self == nullptr) return;
        // Only the first change of a drag pushes an undo step, before the new volume is written. A
        // drag through twenty values is thus undone in one go, back to the volume it started from.
        if (beginsGesture) {
            self->processor->pushUndo();
            self->historyRefresh();
        }
        self->processor->state.masterVolume = value;
        self->historyRefresh();
    };

    toolbar.childrenLeftToRight = true;
    toolbar.largeText = true;
    // The order on screen from left to right, given childrenLeftToRight above; the table of
    // buttons has an order of its own that does not matter here.
    juce::Component* order[] = {&masterVolumeKnob, &previousPatchButton, &nextPatchButton, &saveButton,
                                &viewButton, &undoButton, &redoButton, &copyPatchButton, &pastePatchButton,
                                &resetPatchButton, &randomizePatchButton, &modeButton, &polyphonyButton,
                                &tuningButton, &tempoButton, &monitorButton, &mappingsButton};
    for (auto* c : order) toolbar.addAndMakeVisible(c);
    // In a host the audio and MIDI devices are the host's, so the button is left out; its click
    // handler tests standalone_ as well.
    if (standalone_) toolbar.addAndMakeVisible(settingsButton);
    toolbar.addAndMakeVisible(manualButton);
}

void ZornaProcessorEditor::configureMeters() {
    struct Meter {
        const char* title;
        const char* helpTitle;
        const char* helpText;
        metapatch_type_value_source_t source;
    };
    // Keep the rows in the order of the sources table in snapshotTimerDidTick, which fills the
    // meters by index.
    static const Meter table[6] = {
        {"PB", "Pitch-bend", "The pitch-bend of the controller", 7},
        {"V", "Expression/VelEnv", "CC2/11 by default, Velocity Envelope if not available", 1},
        {"A", "Control A", "ModWheel by default", 2},
        {"B", "Control B", "CC75/74 by default", 3},
        {"C", "Control C", "CC76/Aftertouch by default", 4},
        {"D", "Control D", "CC12/84 by default", 5},
    };
    for (size_t i = 0; i < 6; ++i) {
        auto& meter = *meters[i];
        meter.setTitle(table[i].title);
        meter.setHelp(table[i].helpTitle, table[i].helpText);
        // The first row is the pitch-bend, the one meter whose value goes both ways from its
        // centre.
        meter.setBidirectional(i == 0);
        meter.setSize(22, 22);
        // The right click opens the value source's mapping menu.
        meter.onRightClick = [self = juce::Component::SafePointer<ZornaProcessorEditor>(this),
                              source = table[i].source] {
            if (self != nullptr) self->onRightClickFromObjectRepresentingValueSource(source);
        };
    }
    cpuLoad.setSize(42, 22);
    statusSpacer.setSize(4, 22);
    statusBar.addAndMakeVisible(cpuLoad);
    statusBar.addAndMakeVisible(statusSpacer);
    // Added in reverse, D first and PB last, after the CPU load and the spacer.
    for (int i = 5; i >= 0; --i) statusBar.addAndMakeVisible(*meters[size_t(i)]);
}

// Nothing here keeps the pointer, so the new editor belongs to the caller; without a processor
// there is no editor.
juce::AudioProcessorEditor* ZornaCreateEditor(ZornaProcessor* processor) {
    return processor != nullptr ? new ZornaProcessorEditor(processor) : nullptr;
}
