// The editor's dialog window for everything that is not a file chooser: an alert window that
// owns the components added to it, and that a click outside dismisses with result 0.
//
// Opened only through ZornaProcessorEditor::showModalAboveOverlay. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KULAlertWindow : public juce::AlertWindow {
public:
    // Empty title and message, no icon; takes the owner's look-and-feel; not opaque.
    explicit KULAlertWindow(juce::Component* owner);
    KULAlertWindow(juce::String const& title, juce::String const& message, juce::Component* owner);
    // Deletes the owned components, the last added first.
    ~KULAlertWindow() override;

    // Owned and laid out by the window as a custom component.
    void addOwnedCustomComponent(juce::Component* component);
    // Owned and added as a visible child, laid out by the caller.
    void addOwnedAndMakeVisible(juce::Component* component);

    // A click outside the window ends its modal state with result 0.
    void inputAttemptWhenModal() override;

    int ownedComponentCount() const { return owned_.size(); }

private:
    juce::OwnedArray<juce::Component> owned_;
};
