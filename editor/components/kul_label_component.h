// A parameter label, optionally emphasised as light text on a rounded pill. Mouse presses,
// drags and releases go to the parent, so a click on a label acts on the widget that holds it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_help_hover.h"
#include "editor/shell/kul_editor.h"

class KULLabelComponent : public juce::Component {
public:
    explicit KULLabelComponent(KULEditor& editor);

    void setText(juce::String const& text);
    void setHelp(juce::String const& title, juce::String const& text);
    void setJustificationType(juce::Justification justification);
    void setEmphasis(bool emphasis);
    // 0 means three quarters of the label's height.
    void setFontSize(float size);

    juce::String const& getText() const { return text_; }
    // The font the label draws with at its current height.
    juce::Font font() const;
    // The emphasis pill in local coordinates (empty without emphasis).
    juce::Rectangle<int> pillBounds() const;

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void lookAndFeelChanged() override { repaint(); }

private:
    KULEditor& editor_;
    juce::String text_, helpTitle_, helpText_;
    float fontSize_ = 12.0f;
    juce::Justification justification_ = juce::Justification::centredTop;
    bool emphasis_ = false;
    KULHelpHover help_{editor_};
};
