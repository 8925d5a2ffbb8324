// One module slot of the current patch on the advanced page: a 20-pixel titlebar (name,
// monitor button, a mapping's activity light) over the widgets of the slot's parameters.
//
// A panel is bound for its life to one (section, slot). It keeps no copy of the patch: it reads
// the bytes through KULEditor::currentPatch at each call and turns every edit (reset, a new
// mapping, moving the module) into transactions pushed through KULEditor. When the module type
// of a typed slot or the source of a mapping changes, the panel throws its widgets away and
// builds new ones; that only ever happens while its column delivers a change mask, never from
// inside one of the widgets' own handlers (the edit road delivers masks later).
//
// The column that holds the panel sizes it, passes it masks, focus and feedback, and is reached
// back only through KULModuleComponentContainer. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_module_component_container.h"
#include "editor/shell/kul_editor.h"
#include "engine/synth_dsp_monitor_point.h"
#include "patch/metapatch.h"

#include <functional>
#include <memory>
#include <vector>

class KULParamComponent;
class KULTextButton;

// The change of one module in a patch_update_t: 0x00-0x1F one parameter, 0x20 unchanged,
// 0x21 the whole module.
using patch_update_module_t = unsigned char;

class KULModuleComponent : public juce::Component, public juce::DragAndDropTarget {
public:
    // The activity light of a mapping panel; clicks go through it to the titlebar.
    class TitlebarActivityIndicator : public juce::Component {
    public:
        TitlebarActivityIndicator();
        void paint(juce::Graphics& g) override;

        float activity = 0.0f;  // -1..1
        bool focused = false;
    };

    class Titlebar : public juce::Component {
    public:
        // A square push button with one icon-font glyph. onPress runs on the press; onRelease
        // on the release that follows it, wherever the pointer is, and even when the button
        // has been disabled since the press (a slot emptied while it was held).
        class IconPushButton : public juce::Component {
        public:
            explicit IconPushButton(KULEditor& editor);
            ~IconPushButton() override;

            void paint(juce::Graphics& g) override;
            void mouseEnter(juce::MouseEvent const& e) override;
            void mouseExit(juce::MouseEvent const& e) override;
            void mouseDown(juce::MouseEvent const& e) override;
            void mouseDrag(juce::MouseEvent const& e) override;
            void mouseUp(juce::MouseEvent const& e) override;
            void enablementChanged() override;

            std::function<void()> onPress, onRelease;
            juce::String helpTitle, helpText;
            juce::String icon;  // one glyph of the icon font, UTF-8
            bool pressed = false, hovered = false, focused = false;

        private:
            void exitHandling();
            KULEditor& editor;
            bool helpShown_ = false;
        };

        explicit Titlebar(KULModuleComponent& owner);
        ~Titlebar() override;

        // 0-10 show the monitor button for that point; 11 or more hide it and release a hold.
        void setMonitorPoint(synth_dsp_monitor_point_t point);

        void paint(juce::Graphics& g) override;
        void resized() override;
        void mouseDown(juce::MouseEvent const& e) override;
        void mouseDrag(juce::MouseEvent const& e) override;
        void mouseUp(juce::MouseEvent const& e) override;
        void mouseEnter(juce::MouseEvent const& e) override;
        void mouseExit(juce::MouseEvent const& e) override;

        TitlebarActivityIndicator& activityIndicator() { return activityIndicator_; }
        IconPushButton& monitorButton() { return monitorButton_; }

        juce::String prefix, name, helpTitle, helpText;
        synth_dsp_monitor_point_t monitorPoint = SYNTH_DSP_MONITOR_NONE;

    private:
        KULModuleComponent& owner;
        TitlebarActivityIndicator activityIndicator_;
        IconPushButton monitorButton_;
    };

    KULModuleComponent(KULEditor& editor, metapatch_module_coords_t coords);
    ~KULModuleComponent() override;

    // change: the slot's byte of a change mask other than 0x20; shortcut: the column's shortcut
    // button of this slot (may be null). True when the panel rebuilt, which changes its size.
    virtual bool moduleDidUpdate(patch_update_module_t change, KULTextButton* shortcut);
    virtual void focusDidChange(bool focused);
    virtual void clearFeedback();
    virtual void updateFeedbackWithSnapshot(patch_snapshot_t const& snapshot);

    void itemDragEnter(SourceDetails const& details) override;
    void itemDragMove(SourceDetails const& details) override;
    void itemDragExit(SourceDetails const& details) override;
    bool isInterestedInDragSource(SourceDetails const& details) override;
    void itemDropped(SourceDetails const& details) override;

    virtual void updateTitlebar();
    virtual void updateShortcutButton(KULTextButton* shortcut);

    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    void setContainer(KULModuleComponentContainer* container);
    void clearContents();
    void rebuildContents();
    void buildAndLayoutGenericContents();
    void buildAndLayoutMappingContents();
    KULParamComponent* makeGenericParamComponent(metapatch_param_t const& descriptor, unsigned char index);
    juce::Component* makeGenericLabelComponent(metapatch_param_t const& descriptor);
    void addParamComponent(KULParamComponent* widget, unsigned char index);
    void addPassiveComponent(juce::Component* component);

    // The titlebar's menu: built from the patch as it is now, shown through KULShowPopupMenu,
    // and its answer handled only while the panel still exists.
    void showModulePopupMenu(juce::MouseEvent const& event, bool titlebarEnabled);
    // Without an argument: as the titlebar's enabled state says.
    juce::PopupMenu buildContextMenu();
    juce::PopupMenu buildContextMenu(bool titlebarEnabled);
    void handleContextMenuResult(int result);

    // A left drag over the titlebar (event relative to the panel); true when it started a drag.
    bool titlebarMouseDrag(juce::MouseEvent const& event);

    // What the panel shows, for its column and the tests.
    metapatch_module_coords_t coordinates() const { return coords; }
    Titlebar& getTitlebar() { return titlebar; }
    KULModuleComponentContainer* getContainer() const { return container; }
    KULParamComponent* paramComponentAt(int index) const;
    std::vector<std::unique_ptr<KULParamComponent>> const& getParamComponents() const { return paramComponents; }
    std::vector<std::unique_ptr<juce::Component>> const& getPassiveComponents() const { return passiveComponents; }
    bool isFocused() const { return focused; }
    bool isDragHover() const { return dragHover; }
    bool isDropBefore() const { return dropBefore; }
    bool isDraggable() const { return draggable; }
    bool isDimmed() const { return dimmed; }
    bool isDragging() const { return dragging; }
    bool isTyped() const { return typed; }
    bool isEmpty() const { return empty; }
    int getParamCount() const { return paramCount; }
    // The value source whose mappings the menu offers (0: none).
    metapatch_type_value_source_t valueSource() const;

private:
    friend class Titlebar;

    // The slot's module descriptor in the current patch, or null.
    metapatch_module_t const* moduleDescriptor();
    unsigned char const* slotBytes();
    void deleteContents();
    metapatch_type_ordinal_value_t const* moduleListEntry() const;
    void pushParam(unsigned char section, unsigned char slot, unsigned char param, unsigned char value);
    void computeDropBefore(SourceDetails const& details, bool repaintOnChange);
    juce::Colour accentFill() const;
    juce::Colour accentText() const;

    KULEditor& editor;
    Titlebar titlebar;
    std::vector<std::unique_ptr<KULParamComponent>> paramComponents;
    std::vector<std::unique_ptr<juce::Component>> passiveComponents;
    KULParamComponent* paramComponentByIndex[32] = {};
    KULModuleComponentContainer* container = nullptr;
    metapatch_module_coords_t const coords;
    bool focused = false;
    bool dragHover = false;
    bool dropBefore = false;
    bool draggable = false;
    bool dimmed = false;
    bool dragging = false;
    bool typed = false;
    bool empty = false;
    bool needsRebuild = true;
    int paramCount = 0;
    unsigned char lastKindByte = 255;

    // What the open menu was built with.
    bool menuOffersMappings_ = false;
    metapatch_type_value_source_t menuValueSource_ = 0;
    unsigned char menuFreeSlot_ = 32;
};
