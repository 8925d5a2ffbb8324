// The item drawn in every value menu: a title with a short form at its right, an optional
// detail line, a colour swatch for the patch colours, the tick and the submenu arrow.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KULPopupMenuItem : public juce::PopupMenu::CustomComponent {
public:
    // colourIndex 0-8: a patch colour whose swatch is shown; 9: none.
    KULPopupMenuItem(juce::String title, juce::String secondary, juce::String detail, int colourIndex);

    void getIdealSize(int& width, int& height) override;
    void paint(juce::Graphics& g) override;

    juce::String const& title() const { return title_; }
    juce::String const& secondary() const { return secondary_; }
    juce::String const& detail() const { return detail_; }
    int colourIndex() const { return colourIndex_; }

    // Where paint puts the swatch and the tick (local coordinates), for the pictures' tests.
    juce::Rectangle<float> iconArea() const;

private:
    bool itemTicked() const;
    bool itemHasSubMenu() const;

    juce::String const title_, secondary_, detail_;
    int const colourIndex_;
};
