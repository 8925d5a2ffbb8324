// A two-valued ordinal parameter shown as a small box with the current value's short name;
// a click (press and release over it) switches to the other value.
#pragma once

#include "editor/components/kul_param_component.h"

class KULParamSwitchbox : public KULParamComponent {
public:
    KULParamSwitchbox(KULEditor& editor, metapatch_param_coords_t coords, metapatch_param_t const& param);
    ~KULParamSwitchbox() override;

    void recomputePaintThings();
    juce::PopupMenu buildContextMenu();
    void handleContextMenuResult(int result);

    void mouseMove(juce::MouseEvent const& e) override;
    void mouseEnter(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void update(unsigned char value, int paramIndex) override;

    bool isOn() const { return on_; }
    float fontSize() const { return fontSize_; }
    // The box as painted for the shown value.
    juce::Rectangle<int> boxArea() const;

private:
    void refreshHover(juce::Point<int> p, bool force);
    bool shownOn() const { return pressed_ && hovered ? !on_ : on_; }

    juce::Font font_;
    juce::String name1_, name0_;
    float fontSize_ = 11;
    float width1_ = 0, width0_ = 0;
    bool on_ = false, pressed_ = false, hoverOnControl_ = false;
};
