// A flat text button with a click callback (the module column's shortcut to a module). A click
// completes only when the left button goes down on the button and comes up while the pointer
// is over it again; a press dragged off and released outside does nothing.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/shell/kul_editor.h"

#include <functional>

class KULTextButton : public juce::Component {
public:
    explicit KULTextButton(KULEditor& editor);

    void setText(juce::String const& text);
    void setHelp(juce::String const& title, juce::String const& text);
    void setActive(bool active);
    void setUnlit(bool unlit);

    juce::String const& getText() const { return text_; }
    bool isPressed() const { return pressed_; }
    bool isHovered() const { return hovered_; }

    // Called after a completed click, once the help is hidden.
    std::function<void()> onClick;

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void lookAndFeelChanged() override { repaint(); }

private:
    void leave();

    KULEditor& editor_;
    juce::String helpTitle_, helpText_, text_;
    bool pressed_ = false, hovered_ = false, active_ = false, unlit_ = false;
};
