// The base of every widget that shows and edits one patch parameter.
//
// A widget is bound for its life to one parameter (coordinates and schema row). It keeps no
// copy of the patch: it reads the stored value through KULEditor::currentPatch, turns every
// edit into a transaction pushed through KULEditor, and hears back through patchDidUpdate
// and update. Without a type the widget only paints its background and shows its help.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/shell/kul_editor.h"
#include "patch/metapatch.h"
#include "patch/patch_transaction.h"

class KULParamComponent : public juce::Component {
public:
    KULParamComponent(KULEditor& editor, metapatch_param_coords_t coords, metapatch_param_t const& param);
    ~KULParamComponent() override;

    // The stored value of parameter paramIndex of the widget's slot.
    virtual void update(unsigned char value, int paramIndex);
    virtual void moduleFocusDidChange(bool focused);
    virtual void clearFeedback();
    virtual void updateFeedbackWithSnapshot(patch_snapshot_t const& snapshot);
    virtual void pushSetParamTransaction(unsigned char value);
    virtual void pushResetParamTransaction();

    // The change mask of an applied edit: re-reads the value when the widget's slot changed.
    void patchDidUpdate(patch_update_t const& update);

    void mouseEnter(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void paint(juce::Graphics& g) override;
    void enablementChanged() override;

    metapatch_param_coords_t coordinates() const { return coords_; }
    metapatch_param_t const& descriptor() const { return param_; }
    bool isHovered() const { return hovered; }

protected:
    // The patch bytes (never null: the editor owns a patch).
    unsigned char* patchBytes() { return editor.currentPatch(); }
    patch_t& patchRecord() { return *reinterpret_cast<patch_t*>(editor.currentPatch()); }
    void showParamHelp();
    // The help of a widget with a control area: over the control (`over`) the control's own
    // help when `own` is true, else the parameter's; only when being over it changes, or `force`.
    void showControlHelp(bool over, bool force, bool& onControl, bool own, juce::String const& title,
                         juce::String const& text);
    // The mouse-exit behaviour without an event: hover cleared, help hidden.
    void leaveHover();
    // The control-box outline colour shared by the box-shaped widgets.
    juce::Colour controlOutlineColour(bool pressed, bool hover) const;
    // Shows a menu at the widget (or at `screenArea` when not empty) through KULShowPopupMenu;
    // the result reaches `handle` only while the widget still exists.
    void showMenu(juce::PopupMenu menu, std::function<void(KULParamComponent&, int)> handle,
                  juce::Rectangle<int> screenArea = {}, int itemHeight = 0);

    KULEditor& editor;
    metapatch_param_coords_t const coords_;
    metapatch_param_t const& param_;
    bool hovered = false;
    bool helpShown = false;
};

// A schema text (may be null) as a string.
inline juce::String KULText(char const* s) { return s != nullptr ? juce::String::fromUTF8(s) : juce::String(); }

// The font of the widgets' texts: bold Lato with the given extra kerning.
juce::Font KULParamFont(float height, float kerning = -0.03f, bool bold = true);
