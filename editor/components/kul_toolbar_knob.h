// The toolbar's small rotary knob (the master volume): 0..255, dragged vertically with
// acceleration (one step per event with Shift), moved by the wheel through a fine position,
// and reset to its default by a double click. It reports each change with a flag that is true
// when the change begins a gesture, so that its owner pushes one undo step per gesture.
//
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/shell/kul_editor.h"

#include <functional>

class KULToolbarKnob : public juce::Component {
public:
    explicit KULToolbarKnob(KULEditor& editor);

    std::function<void(unsigned char value, bool beginsGesture)> onValueChange;

    // Sets the value (and the fine position) without calling onValueChange.
    void setValue(unsigned char value);
    void setDefaultValue(unsigned char value) { defaultValue_ = value; }
    void setHelp(juce::String const& title, juce::String const& text);

    unsigned char getValue() const { return value_; }
    float getFinePosition() const { return fine_; }
    bool isInGesture() const { return gesture_; }

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void lookAndFeelChanged() override { repaint(); }

private:
    KULEditor& editor_;
    juce::String helpTitle_, helpText_;
    unsigned char value_ = 0, defaultValue_ = 0;
    float fine_ = 0.0f;
    float lastDistance_ = 0.0f;
    bool dragging_ = false, gesture_ = false;
    bool moved_ = false;  // this press has changed the value
};
