// The standalone program: the framework's plug-in holder (audio and MIDI devices, the
// processor's saved state under "filterState", the audio/MIDI settings dialog) in a main
// window with the framework's "Options" menu.
//
// The window is our own because the framework's standalone window shows a generic parameter
// editor in place of a processor's missing editor; this one shows the processor's editor
// when there is one and otherwise an empty panel.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "editor/shell/kul_platform.h"
#include "processor/zorna_settings.h"

namespace {

// The audio/MIDI settings: the device selector on the holder's device manager, with as many
// channels as the processor's main buses offer by default, and the framework's "mute audio
// input" switch when input could feed back into the output.
class ZornaAudioSettingsComponent : public juce::Component {
public:
    // The selector accepts zero channels as the minimum in both directions. It offers MIDI inputs,
    // shows a MIDI output only if the processor produces MIDI, and lists channels as stereo pairs.
    ZornaAudioSettingsComponent(juce::StandalonePluginHolder& holder, int maxInputs, int maxOutputs)
        : holder_(holder),
          selector_(holder.deviceManager, 0, maxInputs, 0, maxOutputs, true,
                    holder.processor != nullptr && holder.processor->producesMidi(), true, false),
          muteLabel_("Feedback Loop:", "Feedback Loop:"),
          muteButton_("Mute audio input") {
        // An opaque component has to cover its whole area, which paint does by filling it.
        setOpaque(true);
        muteButton_.setClickingTogglesState(true);
        // The button shares the holder's value, so a click changes the muting directly, without a
        // listener.
        muteButton_.getToggleStateValue().referTo(holder.shouldMuteInput);
        addAndMakeVisible(selector_);
        // resized and setToRecommendedSize test the same condition; the three must agree, or the
        // layout would reserve a row for hidden controls or leave none for visible ones.
        if (holder_.getProcessorHasPotentialFeedbackLoop()) {
            addAndMakeVisible(muteButton_);
            addAndMakeVisible(muteLabel_);
            // Attached on the left, the label follows the button, so resized places only the
            // button.
            muteLabel_.attachToComponent(&muteButton_, true);
        }
    }

    void paint(juce::Graphics& g) override {
        g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    }

    void resized() override {
        // Placing the selector below can call childBoundsChanged, which would resize this
        // component in the middle of its own layout. The flag holds that off and is restored on
        // return.
        const juce::ScopedValueSetter<bool> scope(resizing_, true);
        auto r = getLocalBounds();
        if (holder_.getProcessorHasPotentialFeedbackLoop()) {
            const int itemHeight = selector_.getItemHeight();
            const auto extra = r.removeFromTop(itemHeight);
            const int separator = itemHeight >> 1;
            // With an item height of 24 the separator is 12: the button covers 12 to 36 and the
            // selector starts at 36. The button begins at about a third of the width, which leaves
            // room for its label.
            muteButton_.setBounds(extra.proportionOfWidth(0.35f), separator, extra.proportionOfWidth(0.60f), itemHeight);
            r.removeFromTop(separator);
        }
        selector_.setBounds(r);
    }

    // When the selector changes its own height, this component grows or shrinks with it.
    void childBoundsChanged(juce::Component* child) override {
        if (!resizing_ && child == &selector_) setToRecommendedSize();
    }

    void setToRecommendedSize() {
        int extra = 0;
        if (holder_.getProcessorHasPotentialFeedbackLoop()) {
            const int itemHeight = selector_.getItemHeight();
            // The same amount that resized takes off the top, for example 24 + 12 = 36.
            extra = itemHeight + (itemHeight >> 1);
        }
        setSize(getWidth(), selector_.getHeight() + extra);
    }

private:
    juce::StandalonePluginHolder& holder_;
    juce::AudioDeviceSelectorComponent selector_;
    juce::Label muteLabel_;
    juce::ToggleButton muteButton_;
    bool resizing_ = false;
};

// Launches the settings dialog of a holder asynchronously and gives back the dialog window,
// which deletes itself when it closes.
juce::DialogWindow* launchAudioSettingsDialog(juce::StandalonePluginHolder& holder) {
    auto* processor = holder.processor.get();
    if (processor == nullptr) return nullptr;
    int maxInputs = 0, maxOutputs = 0;
    if (holder.channelConfiguration.size() > 0) {
        const auto& config = holder.channelConfiguration.getReference(0);
        maxInputs = std::max(0, int(config.numIns));
        maxOutputs = std::max(0, int(config.numOuts));
    }
    // A main bus, where there is one, overrides the holder's channel configuration. Its default
    // layout counts, not the current one.
    if (auto* bus = processor->getBus(true, 0)) maxInputs = std::max(0, bus->getDefaultLayout().size());
    if (auto* bus = processor->getBus(false, 0)) maxOutputs = std::max(0, bus->getDefaultLayout().size());

    auto content = std::make_unique<ZornaAudioSettingsComponent>(holder, maxInputs, maxOutputs);
    // The width has to be set first, so that the selector is laid out; the next call then fits the
    // height to it and keeps the width.
    content->setSize(500, 550);
    content->setToRecommendedSize();

    juce::DialogWindow::LaunchOptions o;
    // The launch options take ownership of the content here and pass it on to the dialog.
    o.content.setOwned(content.release());
    o.dialogTitle = TRANS("Audio/MIDI Settings");
    o.dialogBackgroundColour = o.content->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    o.escapeKeyTriggersCloseButton = true;
    o.useNativeTitleBar = true;
    o.resizable = false;
    return o.launchAsync();
}

class ZornaStandaloneWindow : public juce::DocumentWindow, private juce::Button::Listener {
public:
    ZornaStandaloneWindow(const juce::String& title, juce::PropertySet* settings)
        : juce::DocumentWindow(title,
                               juce::LookAndFeel::getDefaultLookAndFeel().findColour(
                                   juce::ResizableWindow::backgroundColourId),
                               juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
          optionsButton("Options") {
        setTitleBarButtonsRequired(juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
        // The base class's method is named on purpose: the framework's resizable window expects
        // children to go into its content component, but this button sits in the title bar.
        juce::Component::addAndMakeVisible(optionsButton);
        optionsButton.addListener(this);
        optionsButton.setTriggeredOnMouseDown(true);

        // The holder does not own the settings (false), so they must outlive this window.
        pluginHolder = std::make_unique<juce::StandalonePluginHolder>(settings, false);
        updateContent();
        // Comes after updateContent, because initialBounds uses the size that the content gave the
        // window.
        setBoundsConstrained(initialBounds());
    }

    ~ZornaStandaloneWindow() override {
        if (auto* props = pluginHolder->settings.get()) {
            props->setValue("windowX", getX());
            props->setValue("windowY", getY());
        }
        // The order matters: audio stops first, then the content with the processor's editor is
        // deleted, and last the holder with the processor that the editor refers to.
        pluginHolder->stopPlaying();
        clearContentComponent();
        pluginHolder = nullptr;
    }

    juce::StandalonePluginHolder* getPluginHolder() { return pluginHolder.get(); }

    void closeButtonPressed() override {
        // Saved while the processor still exists; the window itself is destroyed later, in
        // shutdown.
        pluginHolder->savePluginState();
        juce::JUCEApplicationBase::quit();
    }

    void resized() override {
        juce::DocumentWindow::resized();
        // In a title bar 26 high the button is 18 high, from 6 down to 24.
        optionsButton.setBounds(8, 6, 60, getTitleBarHeight() - 8);
    }

    // Swaps the processor for a new one without closing the window. Playback stops and the editor
    // goes before the processor is deleted, and playback starts again only once the new content is
    // in place.
    void resetToDefaultState() {
        pluginHolder->stopPlaying();
        clearContentComponent();
        pluginHolder->deletePlugin();
        // Removed so that the old state cannot come back from the settings.
        if (auto* props = pluginHolder->settings.get()) props->removeValue("filterState");
        pluginHolder->createPlugin();
        updateContent();
        pluginHolder->startPlaying();
    }

private:
    // Shown while the processor has no editor of its own.
    class EmptyPanel : public juce::Component {
    public:
        // The window takes its size from its content, so the panel needs a size of its own.
        EmptyPanel() { setSize(480, 160); }
    };

    // A processor may announce an editor and still return none; the empty panel covers that case
    // too. Either way the window owns the content and deletes it when it is cleared.
    void updateContent() {
        auto* processor = pluginHolder->processor.get();
        if (processor != nullptr && processor->hasEditor()) {
            if (auto* editor = processor->createEditorIfNeeded()) {
                setContentOwned(editor, true);
                return;
            }
        }
        setContentOwned(new EmptyPanel(), true);
    }

    juce::Rectangle<int> initialBounds() {
        const int w = getWidth(), h = getHeight();
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        if (auto* props = pluginHolder->settings.get()) {
            // Marks a coordinate that was never saved. A window left at exactly -100 on either
            // axis is therefore centred at the next start.
            constexpr int unset = -100;
            const int x = props->getIntValue("windowX", unset);
            const int y = props->getIntValue("windowY", unset);
            if (x != unset && y != unset) {
                const auto area = displays.getDisplayForRect({x, y, w, h})->userArea;
                // Keeps the window inside the display's usable area: with an area from 0 to 1920
                // and a width of 500, a saved x of 3000 becomes 1420. If the window is wider than
                // the area, jmax keeps the upper limit from falling below the lower one, and the
                // left edges line up.
                return {juce::jlimit(area.getX(), juce::jmax(area.getX(), area.getRight() - w), x),
                        juce::jlimit(area.getY(), juce::jmax(area.getY(), area.getBottom() - h), y), w, h};
            }
        }
        // No saved position: the window is centred, so on an area 1920 wide starting at 0, a width
        // of 480 gives x = 720.
        const auto area = displays.getPrimaryDisplay()->userArea;
        return {area.getCentreX() - w / 2, area.getCentreY() - h / 2, w, h};
    }

    void buttonClicked(juce::Button*) override {
        juce::PopupMenu m;
        m.addItem(1, TRANS("Audio/MIDI Settings..."));
        m.addSeparator();
        m.addItem(2, TRANS("Save current state..."));
        m.addItem(3, TRANS("Load a saved state..."));
        m.addSeparator();
        m.addItem(4, TRANS("Reset to default state"));
        // The menu returns at once and its callback runs later, when the window may be gone; the
        // safe pointer is null by then.
        juce::Component::SafePointer<ZornaStandaloneWindow> self(this);
        m.showMenuAsync(juce::PopupMenu::Options(), [self](int result) {
            if (self == nullptr) return;
            // The numbers are the item ids given above. Dismissing the menu yields 0, which does
            // nothing.
            switch (result) {
                case 1: launchAudioSettingsDialog(*self->pluginHolder); break;
                case 2: self->pluginHolder->askUserToSaveState(); break;
                case 3: self->pluginHolder->askUserToLoadState(); break;
                case 4: self->resetToDefaultState(); break;
                default: break;
            }
        });
    }

    juce::TextButton optionsButton;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
};

class ZornaStandaloneApp : public juce::JUCEApplication {
public:
    ZornaStandaloneApp() {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        // With this suffix the file is a different one from the "ZornaQ.xml" of
        // ZornaSettingsOptions. It holds the window position and the processor's state.
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        // Has to happen before initialise, where getUserSettings opens and parses the file.
        ZornaSetAsideUnreadableSettings(options.getDefaultFile());
        appProperties.setStorageParameters(options);
    }

    ZornaStandaloneWindow* getMainWindow() { return mainWindow.get(); }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override {
        mainWindow = std::make_unique<ZornaStandaloneWindow>(getApplicationName(), appProperties.getUserSettings());
        mainWindow->setVisible(true);
    }

    void shutdown() override {
        // The window goes first: its destructor writes its position into the settings, which the
        // next line then saves, and its holder still uses them until it is destroyed.
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override {
        if (mainWindow != nullptr) mainWindow->getPluginHolder()->savePluginState();
        // If modal dialogs were open, they need the message loop to close, so the quit is tried
        // again after 100 ms, until none is left.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents()) {
            juce::Timer::callAfterDelay(100, [] {
                // The application is looked up afresh, since it may have ended during the delay.
                if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
            });
        } else {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<ZornaStandaloneWindow> mainWindow;
};

}  // namespace

// The editor's hooks into the program: the window they act on is the program's main window,
// found on the desktop (the editor may sit in any of the program's windows).
bool KULOpenAudioSettingsDialog(std::function<void(int)>&& onClose) {
    // Inside a host there is no window of this program to look for. On this and every other false
    // return, onClose is not called.
    if (juce::PluginHostType::jucePlugInClientCurrentWrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return false;
    auto& desktop = juce::Desktop::getInstance();
    ZornaStandaloneWindow* window = nullptr;
    for (int i = 0; i < desktop.getNumComponents() && window == nullptr; ++i)
        window = dynamic_cast<ZornaStandaloneWindow*>(desktop.getComponent(i));
    if (window == nullptr) return false;
    auto* holder = window->getPluginHolder();
    if (holder == nullptr) return false;
    auto* dialog = launchAudioSettingsDialog(*holder);
    if (dialog == nullptr) return false;
    // Works after the launch because the dialog is already modal by then. The callback receives
    // the modal result when the dialog closes.
    if (onClose) juce::ModalComponentManager::getInstance()->attachCallback(dialog, juce::ModalCallbackFunction::create(std::move(onClose)));
    return true;
}

void KULCloseWindow() {
    // Null when the running application is not this program, for example when the editor runs
    // inside a host; the call then does nothing.
    auto* app = dynamic_cast<ZornaStandaloneApp*>(juce::JUCEApplication::getInstance());
    if (app == nullptr) return;
    // The close button's path: the processor's state saved into the settings, then quit.
    if (auto* window = app->getMainWindow()) window->userTriedToCloseWindow();
}

START_JUCE_APPLICATION(ZornaStandaloneApp)
