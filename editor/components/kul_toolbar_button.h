// The one button class of the editor's toolbar: an icon-font glyph, one of our own named
// glyphs, or a text under an optional small caption. Hovering shows its help in the editor's
// help line; the user action goes to `onClick`, on release over the button or, for buttons
// that open a menu, when the left button goes down.
//
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/font_awesome.h"
#include "editor/components/kul_icon_glyphs.h"
#include "editor/shell/kul_editor.h"

#include <functional>

class KULToolbarButton : public juce::Component {
public:
    explicit KULToolbarButton(KULEditor& editor);

    std::function<void()> onClick;
    bool triggerOnMouseDown = false;
    // The second colour set: panel background with an outline, as on the matrix switch.
    bool outlinedStyle = false;

    void setHelp(juce::String const& title, juce::String const& text);
    void setIcon(FontAwesomeIcon const& icon);
    void setIcon(juce::String const& glyphName);
    void setText(juce::String const& text);
    void setAboveText(juce::String const& caption);
    void setActive(bool active);
    void setUnlit(bool unlit);
    // 0 means half the button's height.
    void setFontSize(float size);
    void setEnabled(bool enabled);
    void unhover();

    enum Content { fontAwesomeContent = 0, glyphContent = 1, textContent = 2, noContent = 3 };
    int contentKind() const { return kind_; }
    bool isActive() const { return active_; }
    bool isUnlit() const { return unlit_; }
    bool isPressed() const { return pressed_; }
    bool isHovered() const { return hovered_; }
    juce::String const& getText() const { return text_; }
    juce::String const& getAboveText() const { return caption_; }

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override { repaint(); }

private:
    juce::SharedResourcePointer<KULIconGlyphs> glyphs_;
    int kind_ = noContent;
    KULEditor& editor_;
    juce::String helpTitle_, helpText_, text_, caption_;
    FontAwesomeIcon icon_ = 0;
    juce::String glyphName_;
    float fontSize_ = 12.0f;
    bool pressed_ = false, hovered_ = false, active_ = false, unlit_ = false;
};
