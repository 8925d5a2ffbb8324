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

#include "processor/zorna_settings.h"

namespace {

class ZornaStandaloneWindow : public juce::DocumentWindow, private juce::Button::Listener {
public:
    ZornaStandaloneWindow(const juce::String& title, juce::PropertySet* settings)
        : juce::DocumentWindow(title,
                               juce::LookAndFeel::getDefaultLookAndFeel().findColour(
                                   juce::ResizableWindow::backgroundColourId),
                               juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
          optionsButton("Options") {
        setTitleBarButtonsRequired(juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
        juce::Component::addAndMakeVisible(optionsButton);
        optionsButton.addListener(this);
        optionsButton.setTriggeredOnMouseDown(true);

        pluginHolder = std::make_unique<juce::StandalonePluginHolder>(settings, false);
        updateContent();
        setBoundsConstrained(initialBounds());
    }

    ~ZornaStandaloneWindow() override {
        if (auto* props = pluginHolder->settings.get()) {
            props->setValue("windowX", getX());
            props->setValue("windowY", getY());
        }
        pluginHolder->stopPlaying();
        clearContentComponent();
        pluginHolder = nullptr;
    }

    juce::StandalonePluginHolder* getPluginHolder() { return pluginHolder.get(); }

    void closeButtonPressed() override {
        pluginHolder->savePluginState();
        juce::JUCEApplicationBase::quit();
    }

    void resized() override {
        juce::DocumentWindow::resized();
        optionsButton.setBounds(8, 6, 60, getTitleBarHeight() - 8);
    }

    void resetToDefaultState() {
        pluginHolder->stopPlaying();
        clearContentComponent();
        pluginHolder->deletePlugin();
        if (auto* props = pluginHolder->settings.get()) props->removeValue("filterState");
        pluginHolder->createPlugin();
        updateContent();
        pluginHolder->startPlaying();
    }

private:
    // Shown while the processor has no editor of its own.
    class EmptyPanel : public juce::Component {
    public:
        EmptyPanel() { setSize(480, 160); }
    };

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
            constexpr int unset = -100;
            const int x = props->getIntValue("windowX", unset);
            const int y = props->getIntValue("windowY", unset);
            if (x != unset && y != unset) {
                const auto area = displays.getDisplayForRect({x, y, w, h})->userArea;
                return {juce::jlimit(area.getX(), juce::jmax(area.getX(), area.getRight() - w), x),
                        juce::jlimit(area.getY(), juce::jmax(area.getY(), area.getBottom() - h), y), w, h};
            }
        }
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
        juce::Component::SafePointer<ZornaStandaloneWindow> self(this);
        m.showMenuAsync(juce::PopupMenu::Options(), [self](int result) {
            if (self == nullptr) return;
            switch (result) {
                case 1: self->pluginHolder->showAudioSettingsDialog(); break;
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
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        ZornaSetAsideUnreadableSettings(options.getDefaultFile());
        appProperties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override {
        mainWindow = std::make_unique<ZornaStandaloneWindow>(getApplicationName(), appProperties.getUserSettings());
        mainWindow->setVisible(true);
    }

    void shutdown() override {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override {
        if (mainWindow != nullptr) mainWindow->getPluginHolder()->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents()) {
            juce::Timer::callAfterDelay(100, [] {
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

START_JUCE_APPLICATION(ZornaStandaloneApp)
