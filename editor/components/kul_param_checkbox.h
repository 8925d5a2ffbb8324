// An on/off parameter shown as a square with a cross: faint when off, strong when on; a click
// (press and release over it) switches it.
#pragma once

#include "editor/components/kul_param_component.h"

class KULParamCheckbox : public KULParamComponent {
public:
    KULParamCheckbox(KULEditor& editor, metapatch_param_coords_t coords, metapatch_param_t const& param);
    ~KULParamCheckbox() override;

    juce::PopupMenu buildContextMenu();
    void handleContextMenuResult(int result);

    void mouseEnter(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void paint(juce::Graphics& g) override;
    void update(unsigned char value, int paramIndex) override;

    bool isOn() const { return on_; }
    // The square as painted.
    juce::Rectangle<float> squareArea() const;
    // The colour of the cross in the current state.
    juce::Colour crossColour() const;

private:
    bool on_ = false, pressed_ = false;
};
