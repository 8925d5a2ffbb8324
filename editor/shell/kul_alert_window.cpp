#include "editor/shell/kul_alert_window.h"

KULAlertWindow::KULAlertWindow(juce::Component* owner) : KULAlertWindow({}, {}, owner) {}

KULAlertWindow::KULAlertWindow(juce::String const& title, juce::String const& message, juce::Component* owner)
    : juce::AlertWindow(title, message, juce::MessageBoxIconType::NoIcon, owner) {
    if (owner != nullptr) setLookAndFeel(&owner->getLookAndFeel());
    setOpaque(false);
}

KULAlertWindow::~KULAlertWindow() {
    // The alert window still refers to its custom components while it is destroyed, so they
    // are taken out of it first: out of its list of custom components too, which its layout
    // (run again by the look-and-feel change below) walks.
    for (int i = getNumCustomComponents(); --i >= 0;)
        if (owned_.contains(getCustomComponent(i))) removeCustomComponent(i);
    for (int i = owned_.size(); --i >= 0;) {
        if (auto* c = owned_[i]; c != nullptr && c->getParentComponent() != nullptr)
            c->getParentComponent()->removeChildComponent(c);
        owned_.remove(i);
    }
    setLookAndFeel(nullptr);
}

void KULAlertWindow::addOwnedCustomComponent(juce::Component* component) {
    if (component == nullptr) return;
    owned_.add(component);
    addCustomComponent(component);
}

void KULAlertWindow::addOwnedAndMakeVisible(juce::Component* component) {
    if (component == nullptr) return;
    owned_.add(component);
    addAndMakeVisible(component);
}

void KULAlertWindow::inputAttemptWhenModal() { exitModalState(0); }
