// The spinner of stepped parameters: a number in a box with up and down arrows. The arrows
// step once and then repeat while held, a vertical drag anywhere moves the value, and a
// double click (or "Edit value...") opens a text field for typing the number.
#pragma once

#include "editor/components/kul_param_component.h"

class KULParamSpinner : public KULParamComponent, private juce::Timer {
public:
    // The text field: a press anywhere outside it closes it (as a loss of focus), a right press
    // inside it is ignored.
    class FocusAwareTextEditor : public juce::TextEditor {
    public:
        FocusAwareTextEditor();
        ~FocusAwareTextEditor() override;
        void parentHierarchyChanged() override;
        void mouseDown(juce::MouseEvent const& e) override;

        std::function<void()> onOutsidePress;

    private:
        bool listening_ = false;
        juce::Time lastPress_;
    };

    KULParamSpinner(KULEditor& editor, metapatch_param_coords_t coords, metapatch_param_t const& param);
    ~KULParamSpinner() override;

    void updateValueText();
    void showTextEditor();

    juce::PopupMenu buildContextMenu();
    void handleContextMenuResult(int result);

    // One tick of the auto-repeat schedule (the timer calls it when due).
    void repeatTick();

    void mouseEnter(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(juce::KeyPress const& key) override;
    void update(unsigned char value, int paramIndex) override;

    int shownValue() const { return value_; }
    juce::String const& valueText() const { return valueText_; }
    bool isEditing() const { return editing_; }
    bool isRepeating() const { return isTimerRunning(); }
    int repeatInterval() const { return getTimerInterval(); }
    FocusAwareTextEditor& textField() { return textEditor_; }
    // The value box as laid out for the current size.
    juce::Rectangle<float> boxArea() const;

private:
    void timerCallback() override;
    void startRepeat(int ms);
    void step(int delta);
    void closeTextEditor();

    juce::String valueText_;
    FocusAwareTextEditor textEditor_;
    int minimum_ = 0, maximum_ = 0;
    int value_ = 0;
    int dragDirection_ = 0;
    int dragStartValue_ = 0;
    int repeatStep_ = 0;
    int repeatTicks_ = 0;
    bool pressed_ = false;
    bool gestureStarted_ = false;
    bool editing_ = false;
    double repeatDueMs_ = 0;
    juce::Rectangle<float> boxBounds_;
};
