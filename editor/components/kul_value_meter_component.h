// A small meter with a short title for the live value of a controller input: one-sided
// (0..1, a bar that rises from the bottom) or two-sided (-1..1, a bar that grows from the
// centre). A right-button press calls onRightClick.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_help_hover.h"
#include "editor/shell/kul_editor.h"

#include <functional>

class KULValueMeterComponent : public juce::Component {
public:
    explicit KULValueMeterComponent(KULEditor& editor);

    // Repaints only when the value changes. A value that is not finite is taken as 0; values
    // are clamped to the meter's range.
    void setValue(float value);
    void setBidirectional(bool bidirectional);
    void setTitle(juce::String const& title);
    void setHelp(juce::String const& title, juce::String const& text);

    float getValue() const { return value_; }
    juce::String const& getTitle() const { return title_; }

    std::function<void()> onRightClick;

    // The bar in local coordinates; empty when none is drawn.
    juce::Rectangle<int> barBounds() const;

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void lookAndFeelChanged() override { repaint(); }

private:
    KULEditor& editor_;
    juce::String title_, helpTitle_, helpText_;
    float value_ = 0.0f;
    bool bidirectional_ = false;
    KULHelpHover help_{editor_};
};
