// The gauge of how much of the hardware instrument's processing budget the current patch uses,
// in percent; above 100 % the patch would not run on the instrument, and the gauge says so.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_help_hover.h"
#include "editor/shell/kul_editor.h"

class KULCPULoadComponent : public juce::Component {
public:
    explicit KULCPULoadComponent(KULEditor& editor);

    // Does nothing for the stored load.
    void setCPULoad(unsigned short percent);

    unsigned short getCPULoad() const { return load_; }
    juce::String const& getText() const { return text_; }
    // The bar in local coordinates.
    juce::Rectangle<int> barBounds() const;

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void lookAndFeelChanged() override { repaint(); }

    static const char* const kHelpTitle;
    static const char* const kHelpText;

private:
    KULEditor& editor_;
    juce::String text_ = "0%";
    unsigned short load_ = 0;
    KULHelpHover help_{editor_};
};
