// The destination of a mapping slot: the destination module and, within it, the parameter.
// Bound to the mapping's destination-module byte; its owner also feeds it the next byte (the
// destination's index in the module's mappable list). A press opens the two-level menu of
// every destination.
#pragma once

#include "editor/components/kul_param_component.h"

class KULParamDestinationSelector : public KULParamComponent {
public:
    KULParamDestinationSelector(KULEditor& editor, metapatch_param_coords_t coords, metapatch_param_t const& param);
    ~KULParamDestinationSelector() override;

    void updateValueTexts();

    juce::PopupMenu buildValueMenu();
    void handleValueMenuResult(int result);
    juce::PopupMenu buildContextMenu();
    void handleContextMenuResult(int result);
    juce::Rectangle<int> valueMenuArea() const;

    void mouseMove(juce::MouseEvent const& e) override;
    void mouseEnter(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void paint(juce::Graphics& g) override;
    void update(unsigned char value, int paramIndex) override;

    juce::String const& moduleText() const { return moduleText_; }
    juce::String const& paramText() const { return paramText_; }
    juce::String const& helpTitle() const { return helpTitle_; }
    bool isValid() const { return valid_; }
    int destModule() const { return destModule_; }
    int destIndex() const { return destIndex_; }

private:
    void refreshHover(juce::Point<int> p, bool force);
    float fontSize() const;

    juce::String moduleText_, paramText_, helpTitle_, helpText_;
    int destModule_ = 0, destIndex_ = 0;
    bool pressed_ = false, hoverOnControl_ = false, valid_ = false, menuOpen_ = false;
};
