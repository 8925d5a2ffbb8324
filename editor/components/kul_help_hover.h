// The help line of a control under the pointer: shown on enter and hidden on exit while the
// control is enabled, and hidden when the control is disabled with its help shown.
#pragma once

#include "editor/shell/kul_editor.h"

class KULHelpHover {
public:
    explicit KULHelpHover(KULEditor& editor) : editor_(editor) {}

    void enter(juce::Component const& c, juce::String const& title, juce::String const& text) {
        if (!c.isEnabled()) return;
        shown_ = true;
        editor_.showHelp(title, text);
    }
    void exit(juce::Component const& c) {
        if (!c.isEnabled()) return;
        shown_ = false;
        editor_.hideHelp();
    }
    // From the control's enablementChanged.
    void enablementChanged(juce::Component const& c) {
        if (c.isEnabled() || !shown_) return;
        shown_ = false;
        editor_.hideHelp();
    }

private:
    KULEditor& editor_;
    bool shown_ = false;
};
