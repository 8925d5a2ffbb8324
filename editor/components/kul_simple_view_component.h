// The simple page: five global controls in a row at the top and the patch's macro matrix
// below them (14 macros and Morph in a 4 x 4 grid, in four titled rows). A toolbar button
// switches the grid between the main and the alternate matrix; the alternate one is drawn in
// the partner of the accent colour through a look-and-feel of the page's own.
//
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_label_component.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_param_component.h"
#include "editor/components/kul_toolbar_button.h"
#include "editor/shell/kul_editor.h"

#include <array>
#include <memory>

// A centred label with the parameter's name and help; null when the schema has no such
// parameter.
std::unique_ptr<KULLabelComponent> KULSimpleViewMakeLabelComponent(KULEditor& editor, metapatch_param_coords_t coords);
// The widget for the parameter's kind (knobs in their matrix look); null when the schema has
// no such parameter or it has no type.
std::unique_ptr<KULParamComponent> KULSimpleViewMakeParamComponent(KULEditor& editor, metapatch_param_coords_t coords);

// The accent that the alternate matrix is drawn in, for each accent.
KULColourSchemeColor KULSimpleViewPartnerAccent(KULColourSchemeColor accent);

class KULSimpleViewComponent : public juce::Component, public KULEditorView {
public:
    static constexpr int kTopCount = 5;
    static constexpr int kMatrixCount = 14;

    explicit KULSimpleViewComponent(KULEditor& editor);
    ~KULSimpleViewComponent() override;

    void updateFeedbackWithSnapshot(patch_snapshot_t const& snapshot) override;
    void clearFeedback() override;
    void patchDidUpdate(patch_update_t const& update) override;
    void moduleDidFocus(metapatch_module_coords_t module) override;

    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    void buildContents();
    void parentColourSchemeDidChange(KULColourScheme scheme);
    void updateColourScheme();

    // For the owner's and the tests' reading.
    KULToolbarButton& matrixButton() { return matrixButton_; }
    KULParamComponent* topWidget(int i) const { return topWidgets_[size_t(i)].get(); }
    KULLabelComponent* topLabel(int i) const { return topLabels_[size_t(i)].get(); }
    KULParamComponent* matrixWidget(int i) const { return matrixWidgets_[size_t(i)].get(); }
    KULLabelComponent* matrixLabel(int i) const { return matrixLabels_[size_t(i)].get(); }
    KULParamComponent* alternateWidget(int i) const { return alternateWidgets_[size_t(i)].get(); }
    KULParamComponent* morphWidget() const { return morphWidget_.get(); }
    KULLabelComponent* morphLabel() const { return morphLabel_.get(); }
    KULLookAndFeelBase& matrixLookAndFeel() { return *matrixLookAndFeel_; }
    juce::Colour iconColour() const { return iconColour_; }
    // The content box laid out by resized.
    juce::Rectangle<int> contentBounds() const;
    // The square that section icon k is drawn in.
    juce::Rectangle<float> iconBounds(int k) const;

private:
    template <typename F>
    void forEachWidget(F&& f);

    KULEditor& editor_;
    // Declared before everything that draws with it, so it is destroyed after them; the
    // destructor also releases them explicitly first.
    std::unique_ptr<KULLookAndFeelBase> matrixLookAndFeel_;
    std::array<std::unique_ptr<juce::Drawable>, 4> icons_;
    juce::Colour iconColour_{0xFF000000};
    KULToolbarButton matrixButton_;
    std::array<std::unique_ptr<KULParamComponent>, kTopCount> topWidgets_;
    std::array<std::unique_ptr<KULLabelComponent>, kTopCount> topLabels_;
    std::array<std::unique_ptr<KULLabelComponent>, kMatrixCount> matrixLabels_;
    std::array<std::unique_ptr<KULParamComponent>, kMatrixCount> matrixWidgets_;
    std::array<std::unique_ptr<KULParamComponent>, kMatrixCount> alternateWidgets_;
    std::unique_ptr<KULParamComponent> morphWidget_;
    std::unique_ptr<KULLabelComponent> morphLabel_;
    KULColourScheme scheme_{};

    int cw_ = 0, ch_ = 0, tw_ = 0, th_ = 0, tlh_ = 0, topH_ = 0, L_ = 0, cellW_ = 0, cellH_ = 0, klh_ = 0, kh_ = 0,
        f_ = 0;
};
