// A titled, scrolling strip of module panels: the advanced page's four vertical columns
// (general, oscillators, effects, modulators) and its horizontal strip of mappings.
//
// The column owns its panels and lays them out one after another along its axis inside a
// viewport, under a title and a row of shortcut buttons (one a panel) that focus a module. It
// passes the editor's change masks, focus and live feedback on to its panels, is the
// drag-and-drop container in which a titlebar is dragged onto another panel of its section,
// and scrolls itself while such a drag is held near its edge. Movement along the column's
// axis scrolls the column; the rest of a drag or wheel gesture goes on to the page.
//
// Panels reach the column only through KULModuleComponentContainer. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_module_component.h"
#include "editor/components/kul_module_component_container.h"
#include "editor/components/kul_text_button.h"
#include "editor/shell/kul_editor.h"

#include <memory>
#include <vector>

class KULModuleColumnComponent : public juce::Component,
                                 public juce::ComponentListener,
                                 public KULModuleComponentContainer,
                                 public juce::DragAndDropContainer {
public:
    // The page makes the vertical columns with forwardMouse set (what their panels leave of a
    // gesture goes on to the page) and the mapping strip horizontal without it.
    KULModuleColumnComponent(KULEditor& editor, const char* title, bool horizontal, bool forwardMouse);
    ~KULModuleColumnComponent() override;

    // juce::ComponentListener, for the panels: a panel that changed its size or visibility
    // makes the contents follow, unless the column is laying them out itself.
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged(juce::Component& component) override;

    // KULModuleComponentContainer.
    bool isHorizontal() const override { return horizontal_; }
    bool autoScrollFromModule(const juce::MouseEvent& e) override;
    void mouseDownFromModule(const juce::MouseEvent& e) override;
    void mouseDragFromModule(const juce::MouseEvent& e) override;
    void mouseUpFromModule(const juce::MouseEvent& e) override;

    // Takes ownership of a panel and adds its shortcut button; panels are shown in the order
    // they are added.
    void addModule(KULModuleComponent* panel);
    void patchDidUpdate(const patch_update_t& update);
    void moduleDidFocus(metapatch_module_coords_t coords);
    void clearFeedback();
    void updateFeedbackWithSnapshot(const patch_snapshot_t& snapshot);
    // Moves the view by the least amount that shows the panel (from its top or left edge when
    // it is larger than the view).
    void scrollToComponentVisible(juce::Component* panel);
    void resizeViewportContents();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    // For the page's and the tests' reading.
    juce::String const& getTitle() const { return title_; }
    int panelCount() const { return int(panels_.size()); }
    KULModuleComponent* panel(int i) const { return panels_[size_t(i)].get(); }
    KULTextButton* shortcutButton(int i) const { return shortcutButtons_[size_t(i)].get(); }
    juce::Viewport& viewport();
    juce::Component& viewportContents();
    // The title strip and the shortcut row of the last layout.
    juce::Rectangle<int> titleBounds() const { return titleBounds_; }
    juce::Rectangle<int> shortcutRowBounds() const { return shortcutRow_; }
    // How many times the panels were laid out.
    int layoutCount() const { return layoutCount_; }

private:
    class ColumnViewport;
    class ColumnViewportContents;
    class ColumnScrollBar;

    KULEditor& editor_;
    // The viewport is declared before the contents it shows, so the contents (and with them
    // the panels' parent) go first.
    std::unique_ptr<ColumnViewport> viewport_;
    std::unique_ptr<ColumnViewportContents> contents_;
    std::vector<std::unique_ptr<KULTextButton>> shortcutButtons_;
    std::vector<std::unique_ptr<KULModuleComponent>> panels_;
    juce::String title_;
    bool horizontal_;
    bool forwardMouse_;
    bool resizing_ = false;
    // Set while a change mask is handed to the panels: a panel that rebuilds resizes itself,
    // and the column lays out once afterwards instead of once for the notification as well.
    bool delivering_ = false;
    bool layoutPending_ = false;
    int layoutCount_ = 0;
    juce::Rectangle<int> titleBounds_, shortcutRow_;
};
