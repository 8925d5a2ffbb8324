// The advanced page: every module slot of the patch as a module panel, in four vertical
// columns side by side in a sideways-scrolling area (general, oscillators, effects,
// modulators) and the 32 mappings in a strip along the bottom. The editor window drives it
// through KULEditorView and the page hands each call to its columns. A sideways drag on what
// the columns leave of a gesture scrolls the column area; the strip stays where it is.
//
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_module_column_component.h"
#include "editor/shell/kul_editor.h"

#include <array>
#include <memory>
#include <vector>

class KULAdvancedViewComponent : public juce::Component, public KULEditorView {
public:
    static constexpr int kColumnWidth = 264;
    static constexpr int kMappingStripHeight = 146;

    explicit KULAdvancedViewComponent(KULEditor& editor);
    ~KULAdvancedViewComponent() override;

    void updateFeedbackWithSnapshot(patch_snapshot_t const& snapshot) override;
    void clearFeedback() override;
    void patchDidUpdate(patch_update_t const& update) override;
    void moduleDidFocus(metapatch_module_coords_t module) override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    void initColumns();
    void resizeViewportContents();

    // For the tests' reading: 0 general, 1 oscillators, 2 effects, 3 modulators, 4 mappings.
    KULModuleColumnComponent& column(int i) const { return *allColumns_[size_t(i)]; }
    juce::Viewport& viewport();
    juce::Component& viewportContents();

private:
    class AdvancedViewViewport;
    class AdvancedViewViewportContents;

    KULEditor& editor_;
    // Destroyed in reverse order: the columns, then the contents that holds them, then the
    // viewport that shows it.
    std::unique_ptr<AdvancedViewViewport> viewport_;
    std::unique_ptr<AdvancedViewViewportContents> contents_;
    KULModuleColumnComponent general_, oscillators_, effects_, modulators_, mappings_;
    // The four vertical columns, left to right.
    std::vector<KULModuleColumnComponent*> columns_;
    std::array<KULModuleColumnComponent*, 5> allColumns_;
    int lastDragX_ = 0;
};
