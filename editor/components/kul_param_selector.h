// The value selector of ordinal parameters: a box with the value's name and an arrow whose
// press opens the menu of the type's values, or a tab for the module-type parameters.
// Selectors of value, gate and trigger sources light up with the chosen source's live state.
#pragma once

#include "editor/components/kul_param_component.h"

class KULParamSelector : public KULParamComponent, private juce::Timer {
public:
    KULParamSelector(KULEditor& editor, metapatch_param_coords_t coords, metapatch_param_t const& param);
    ~KULParamSelector() override;

    void updateValueText();

    juce::PopupMenu buildValueMenu();
    void handleValueMenuResult(int result);
    juce::PopupMenu buildContextMenu();
    void handleContextMenuResult(int result);
    // Where the value menu opens, in screen coordinates.
    juce::Rectangle<int> valueMenuArea() const;

    void mouseMove(juce::MouseEvent const& e) override;
    void mouseEnter(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void paint(juce::Graphics& g) override;
    void update(unsigned char value, int paramIndex) override;
    void moduleFocusDidChange(bool focused) override;
    void clearFeedback() override;
    void updateFeedbackWithSnapshot(patch_snapshot_t const& snapshot) override;

    juce::String const& valueText() const { return valueText_; }
    int value() const { return value_; }
    bool valueValid() const { return valueValid_; }
    float feedbackLevel() const { return feedbackLevel_; }
    bool feedbackActive() const { return feedbackActive_; }
    bool isMenuOpen() const { return menuOpen_; }
    bool hasModuleTypeLook() const { return moduleTypeLook_; }
    int repaintRequests() const { return repaintRequests_; }

private:
    void timerCallback() override;
    void deferredRepaint();
    void paintModuleType(juce::Graphics& g);
    void refreshHover(juce::Point<int> p, bool force);
    juce::Rectangle<int> controlArea() const;
    float fontSize() const;
    int boxHeightFor() const;

    juce::String valueText_;
    float feedbackLevel_ = 0;
    int boxX_ = 0, boxY_ = 0, boxWidth_ = 0, boxHeight_ = 0;
    int value_ = 0;
    bool moduleTypeLook_ = false, valueSource_ = false, gateSource_ = false, triggerSource_ = false;
    bool hasFeedback_ = false, fullNames_ = false;
    bool feedbackActive_ = false;
    bool pressed_ = false, hoverOnControl_ = false, valueValid_ = false, moduleFocused_ = false, menuOpen_ = false;
    int repaintRequests_ = 0;
};
