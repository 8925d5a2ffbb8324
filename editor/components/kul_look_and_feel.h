// The editor's one look-and-feel: turns a colour scheme into the framework's colour ids and
// the custom KULColourId ids, supplies the embedded Lato faces for every font that names no
// typeface, and draws buttons, alert boxes, text editors, popup menus, the menu bar, combo
// boxes and tooltips in the editor's style.
//
// Message thread only. The four typefaces are shared by every instance and live until the
// process exits.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_colour_scheme.h"

#include <memory>

// What code that holds only the base (the editor window, the simple page) switches with.
class KULLookAndFeelBase : public juce::LookAndFeel_V4 {
public:
    virtual void setScheme(KULColourScheme scheme) = 0;
    virtual KULColourScheme getScheme() const = 0;
};

class KULLookAndFeel : public KULLookAndFeelBase {
public:
    explicit KULLookAndFeel(KULColourScheme scheme);
    ~KULLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                              bool highlighted, bool down) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    int getTextButtonWidthToFitText(juce::TextButton& button, int buttonHeight) override;

    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& layout) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;

    void fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                    const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
    void preparePopupMenuWindow(juce::Component& window) override;

    void drawMenuBarBackground(juce::Graphics& g, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent& bar) override;
    int getDefaultMenuBarHeight() override;
    void drawMenuBarItem(juce::Graphics& g, int width, int height, int itemIndex, const juce::String& itemText,
                         bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                         juce::MenuBarComponent& bar) override;
    int getPopupMenuBorderSize() override;

    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;
    juce::Font getSliderPopupFont(juce::Slider& slider) override;

    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

    void setScheme(KULColourScheme scheme) override;
    KULColourScheme getScheme() const override { return scheme_; }

private:
    // Writes every framework and custom colour id of the scheme. A mode or accent outside the
    // tables reads their first row.
    void setColourScheme(KULColourScheme scheme);

    KULColourScheme scheme_;
};

std::unique_ptr<KULLookAndFeelBase> MakeKULLookAndFeel(KULColourScheme scheme);

// The shared faces, made on first use (exposed for the tests of the font choice).
juce::Typeface::Ptr KULLatoRegular();
juce::Typeface::Ptr KULLatoItalic();
juce::Typeface::Ptr KULLatoBold();
juce::Typeface::Ptr KULLatoBoldItalic();

// A font of the editor: the default sans-serif (Lato) at `height` in `style`, with extra
// kerning.
juce::Font KULFont(float height, int style, float kerning);
