/*
 * Turns a colour scheme into colour ids and draws the framework's widgets with them in the
 * embedded Lato faces. setScheme brings the scheme into range, stores it and has setColourScheme
 * fill the ids from the mode and accent tables. The drawing methods look those ids up when they
 * paint, so components show a new scheme once they are repainted. The size and font methods go
 * with the drawing methods, so a change to one often needs the same change in its partner.
 */
#include "editor/components/kul_look_and_feel.h"

#include "editor/components/font_awesome.h"

#include <zorna_fonts.h>

#include <algorithm>

namespace {

juce::Typeface::Ptr makeFace(const char* data, int size) {
    return juce::Typeface::createSystemTypefaceFor(data, size_t(size));
}

// Framework ids of modules the editor's library does not include (the on-screen keyboard).
constexpr int kMidiKeyboardMouseOverKeyOverlayColourId = 0x1005003;
constexpr int kMidiKeyboardKeyDownOverlayColourId = 0x1005004;
constexpr int kKeyboardUpDownButtonBackgroundColourId = 0x1004000;
constexpr int kKeyboardUpDownButtonArrowColourId = 0x1004001;

// The tables hold 32-bit ARGB, the layout that this Colour constructor takes.
juce::Colour argb(uint32_t v) { return juce::Colour(v); }

}  // namespace

// Function-local statics: each face is made once per process, under the language's
// thread-safe initialisation, and shared by every look-and-feel.
juce::Typeface::Ptr KULLatoRegular() {
    static juce::Typeface::Ptr face = makeFace(zorna_fonts::font_lato_regular_ttf, zorna_fonts::font_lato_regular_ttfSize);
    return face;
}
juce::Typeface::Ptr KULLatoItalic() {
    static juce::Typeface::Ptr face = makeFace(zorna_fonts::font_lato_italic_ttf, zorna_fonts::font_lato_italic_ttfSize);
    return face;
}
juce::Typeface::Ptr KULLatoBold() {
    static juce::Typeface::Ptr face = makeFace(zorna_fonts::font_lato_bold_ttf, zorna_fonts::font_lato_bold_ttfSize);
    return face;
}
juce::Typeface::Ptr KULLatoBoldItalic() {
    static juce::Typeface::Ptr face =
        makeFace(zorna_fonts::font_lato_bolditalic_ttf, zorna_fonts::font_lato_bolditalic_ttfSize);
    return face;
}

// Kerning is a fraction of the font height: -0.04 at height 15 draws each character 0.6 pixels
// closer. No typeface is named, so the font has the default sans-serif name that
// getTypefaceForFont looks for.
juce::Font KULFont(float height, int style, float kerning) {
    return juce::Font(height, style).withExtraKerningFactor(kerning);
}

KULLookAndFeel::KULLookAndFeel(KULColourScheme scheme) {
    // Plain text gets this face through the base class, since getTypefaceForFont itself picks just
    // the bold and italic ones.
    setDefaultSansSerifTypeface(KULLatoRegular());
    setScheme(scheme);
}

KULLookAndFeel::~KULLookAndFeel() = default;

std::unique_ptr<KULLookAndFeelBase> MakeKULLookAndFeel(KULColourScheme scheme) {
    return std::make_unique<KULLookAndFeel>(scheme);
}

// Mode and accent are checked separately, as integers, so that negative values are caught too.
// Mode 7 with accent 3 becomes light with accent 3. Change schemes through this method:
// setColourScheme fills the ids but leaves scheme_ as it was.
void KULLookAndFeel::setScheme(KULColourScheme scheme) {
    if (int(scheme.mode) < 0 || int(scheme.mode) >= kKULColourSchemeModeCount) scheme.mode = KULColourSchemeModeLight;
    if (int(scheme.color) < 0 || int(scheme.color) >= kKULColourSchemeColorCount) scheme.color = KULColourSchemeColorGrey;
    scheme_ = scheme;
    setColourScheme(scheme);
}

void KULLookAndFeel::setColourScheme(KULColourScheme scheme) {
    const int mode = scheme.mode, accent = scheme.color;
    // M reads a column of the mode's row and A a column of the row for this mode and accent. The
    // colours below are all derived from these two rows.
    auto M = [&](int c) { return argb(KULModeColour(mode, c)); };
    auto A = [&](int c) { return argb(KULAccentColour(mode, accent, c)); };
    using namespace juce;

    // Accent columns 0 to 5 form three pairs, each a fill followed by the text drawn on it. Keep a
    // pair together when reassigning an id, or the text may become hard to read on its fill.
    setColour(accentDarkColourId, A(0));
    setColour(accentDarkTextColourId, A(1));
    setColour(accentLightColourId, A(2));
    setColour(accentLightTextColourId, A(3));
    setColour(accentDeepColourId, A(4));
    setColour(accentDeepTextColourId, A(5));
    setColour(accentStrongColourId, A(6));
    setColour(accentSoftColourId, A(7));
    setColour(complementStrongColourId, A(8));
    setColour(complementSoftColourId, A(9));
    setColour(panelBackgroundColourId, M(0));
    setColour(pressedBackgroundColourId, M(1));
    setColour(lineColourId, M(2));
    setColour(softLineColourId, M(3));
    setColour(mainTextColourId, M(4));
    setColour(secondaryTextColourId, M(5));

    // From here the framework's own ids are mapped to the same columns, so widgets that the base
    // class draws follow the scheme as well.
    setColour(ResizableWindow::backgroundColourId, M(0));
    setColour(Label::textColourId, M(4));
    setColour(ComboBox::textColourId, M(4));
    setColour(ComboBox::backgroundColourId, M(0));
    setColour(ComboBox::arrowColourId, M(3));
    setColour(ComboBox::outlineColourId, M(2));
    setColour(ComboBox::focusedOutlineColourId, M(2));
    setColour(PopupMenu::backgroundColourId, M(0));
    setColour(PopupMenu::textColourId, M(4));
    setColour(PopupMenu::headerTextColourId, M(5));
    // Highlighted items take the pair A2 and A3, here as in the file list and in selected text,
    // and the selected row of the bank list uses the same two through their custom ids.
    setColour(PopupMenu::highlightedBackgroundColourId, A(2));
    setColour(PopupMenu::highlightedTextColourId, A(3));
    setColour(Slider::rotarySliderOutlineColourId, M(3));
    setColour(Slider::rotarySliderFillColourId, A(7));
    setColour(Slider::thumbColourId, A(6));
    setColour(Slider::textBoxTextColourId, M(4));
    setColour(Slider::textBoxBackgroundColourId, M(0));
    setColour(Slider::textBoxOutlineColourId, M(3));
    setColour(TooltipWindow::textColourId, M(4));
    setColour(TooltipWindow::outlineColourId, M(3));
    setColour(TooltipWindow::backgroundColourId, M(0));
    setColour(BubbleComponent::backgroundColourId, M(0));
    setColour(BubbleComponent::outlineColourId, M(2));
    // Mode column 6 has no custom id and is used for this thumb alone.
    setColour(ScrollBar::thumbColourId, M(6));
    setColour(ListBox::backgroundColourId, M(0));
    setColour(ListBox::outlineColourId, M(2));
    setColour(ListBox::textColourId, M(4));
    // The framework's file chooser: names, the path box and the name box in the scheme.
    setColour(DirectoryContentsDisplayComponent::textColourId, M(4));
    setColour(DirectoryContentsDisplayComponent::highlightColourId, A(2));
    setColour(DirectoryContentsDisplayComponent::highlightedTextColourId, A(3));
    setColour(FileBrowserComponent::currentPathBoxBackgroundColourId, M(0));
    setColour(FileBrowserComponent::currentPathBoxTextColourId, M(4));
    setColour(FileBrowserComponent::currentPathBoxArrowColourId, M(3));
    setColour(FileBrowserComponent::filenameBoxBackgroundColourId, M(0));
    setColour(FileBrowserComponent::filenameBoxTextColourId, M(4));
    setColour(ToggleButton::tickColourId, M(4));
    setColour(ToggleButton::tickDisabledColourId, M(2));
    setColour(TextEditor::highlightColourId, A(2));
    setColour(TextEditor::highlightedTextColourId, A(3));
    setColour(TextEditor::backgroundColourId, M(0));
    setColour(TextEditor::textColourId, M(4));
    setColour(TextEditor::outlineColourId, M(2));
    setColour(TextEditor::focusedOutlineColourId, A(7));
    setColour(TextEditor::shadowColourId, M(0));
    // The on and off states get equal colours, so a toggled text button does not stand out by
    // colour unless it sets its own.
    setColour(TextButton::buttonColourId, M(0));
    setColour(TextButton::buttonOnColourId, M(0));
    setColour(TextButton::textColourOffId, M(4));
    setColour(TextButton::textColourOnId, M(4));
    // The id is fully transparent because drawAlertBox paints the body itself from
    // panelBackgroundColourId. The cast picks the byte overload of withAlpha; a plain 0 would be
    // ambiguous between byte and float.
    setColour(AlertWindow::backgroundColourId, M(0).withAlpha(uint8_t(0)));
    setColour(AlertWindow::textColourId, M(4));
    setColour(AlertWindow::outlineColourId, A(0));
    setColour(CaretComponent::caretColourId, A(7));
    setColour(ProgressBar::backgroundColourId, A(0));
    setColour(ProgressBar::foregroundColourId, A(1));
    // A colour id is just a number used as a key, so these can be set without the classes that
    // read them.
    setColour(kMidiKeyboardMouseOverKeyOverlayColourId, A(2));
    setColour(kMidiKeyboardKeyDownOverlayColourId, A(2));
    setColour(kKeyboardUpDownButtonBackgroundColourId, A(4));
    setColour(kKeyboardUpDownButtonArrowColourId, A(5));
}

// Only the default sans-serif name is mapped to the embedded faces; a font with another typeface
// name goes to the base class. Bold italic has to be tested first, because the bold test would
// match it too.
juce::Typeface::Ptr KULLookAndFeel::getTypefaceForFont(const juce::Font& font) {
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName()) {
        if (font.isBold() && font.isItalic()) return KULLatoBoldItalic();
        if (font.isBold()) return KULLatoBold();
        if (font.isItalic()) return KULLatoItalic();
    }
    return LookAndFeel_V4::getTypefaceForFont(font);
}

void KULLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                                          bool highlighted, bool down) {
    // The outline is 2 pixels wide and centred on this edge, so an inset of 1 keeps it inside the
    // button: at width 100 the edge runs from 1 to 99 and the stroke from 0 to 100.
    const auto bounds = button.getLocalBounds().toFloat().reduced(1.0f);
    auto fill = colour.withMultipliedSaturation(button.hasKeyboardFocus(true) ? 1.3f : 0.9f)
                    .withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f);
    // A pressed button gets the stronger contrast even while the pointer is over it, because down
    // is tested first.
    if (highlighted || down) fill = fill.contrasting(down ? 0.2f : 0.05f);
    const auto outline = button.findColour(juce::ComboBox::outlineColourId);
    const bool l = button.isConnectedOnLeft(), r = button.isConnectedOnRight();
    const bool t = button.isConnectedOnTop(), b = button.isConnectedOnBottom();
    if (l || r || t || b) {
        juce::Path path;
        // A corner is rounded only if neither of the two sides that meet there touches a
        // neighbour. A button connected on the left alone has square left corners and round right
        // ones, so a row of buttons joins up without gaps.
        path.addRoundedRectangle(bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), 4.0f, 4.0f,
                                 !(l || t), !(r || t), !(l || b), !(r || b));
        g.setColour(fill);
        g.fillPath(path);
        g.setColour(outline);
        g.strokePath(path, juce::PathStrokeType(2.0f));
    } else {
        g.setColour(fill);
        g.fillRoundedRectangle(bounds, 4.0f);
        g.setColour(outline);
        g.drawRoundedRectangle(bounds, 4.0f, 2.0f);
    }
}

juce::Font KULLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight) {
    // The font is 0.6 of the height, with heights under 8 counted as 8 and the result capped at
    // 15: a button 20 high gets 12, one 30 high gets 15.
    return KULFont(std::min(float(std::max(buttonHeight, 8)) * 0.6f, 15.0f), juce::Font::bold, -0.04f);
}

int KULLookAndFeel::getTextButtonWidthToFitText(juce::TextButton& button, int buttonHeight) {
    // The text is measured in the font used for drawing it, then padded by the button's height, or
    // by 10 when the height is under 14.
    return getTextButtonFont(button, buttonHeight).getStringWidth(button.getButtonText()) +
           (buttonHeight >= 14 ? buttonHeight : 10);
}

void KULLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                  juce::TextLayout& layout) {
    const auto box = alert.getLocalBounds().reduced(4).toFloat();
    const auto background = alert.findColour(panelBackgroundColourId);
    // The body lets 30 percent of what lies behind show through, and the 4-pixel frame is then
    // drawn solid over its edge.
    g.setColour(background.withMultipliedAlpha(0.7f));
    g.fillRect(box);
    g.setColour(background);
    g.drawRect(box, 4.0f);
    const int w = alert.getWidth(), tw = textArea.getWidth(), th = textArea.getHeight();
    g.setColour(alert.findColour(mainTextColourId));
    // The text area supplies its size but not its position. The layout starts at y 20 and is
    // centred across the window: with a window 400 wide and an area 300 wide it is 280 wide and
    // starts at 20 + 40 = 60.
    layout.draw(g, juce::Rectangle<int>(20 + (std::max(w - 20, 0) - tw) / 2, 20, std::max(tw - 20, 0),
                                        std::max(th - 20, 0))
                       .toFloat());
}

int KULLookAndFeel::getAlertWindowButtonHeight() { return 32; }
juce::Font KULLookAndFeel::getAlertWindowTitleFont() { return KULFont(16.0f, juce::Font::bold, -0.03f); }
juce::Font KULLookAndFeel::getAlertWindowMessageFont() { return KULFont(15.0f, juce::Font::plain, -0.02f); }

void KULLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor&) {
    g.setColour(findColour(panelBackgroundColourId));
    g.fillRoundedRectangle(1.0f, 1.0f, float(std::max(width - 2, 0)), float(std::max(height - 2, 0)), 4.0f);
}

// The outline marks the editor that can take typing now. A disabled, read-only or unfocused editor
// keeps just the fill, which covers the same rounded rectangle.
void KULLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) {
    if (!editor.isEnabled() || editor.isReadOnly() || !editor.hasKeyboardFocus(true)) return;
    g.setColour(findColour(accentLightColourId));
    g.drawRoundedRectangle(1.0f, 1.0f, float(std::max(width - 2, 0)), float(std::max(height - 2, 0)), 4.0f, 2.0f);
}

void KULLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height) {
    g.setColour(findColour(juce::PopupMenu::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, float(width), float(height), 4.0f);
}

// Strips are cut from the row in turn: left margin, tick column, submenu arrow if there is one,
// right margin. What is left holds the text and the shortcut. The icon argument is ignored.
void KULLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                       bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                       const juce::String& text, const juce::String& shortcutKeyText,
                                       const juce::Drawable*, const juce::Colour* textColour) {
    if (isSeparator) {
        const auto line = area.withTrimmedLeft(5).withTrimmedRight(5);
        // A translucent dark row lies directly above a translucent light one, so the separator
        // needs no scheme colour. In an item 9 high that starts at y 0 they are rows 3 and 4.
        const int y = area.getY() + area.getHeight() / 2 - 1;
        g.setColour(juce::Colour(0x33000000u));
        g.fillRect(line.getX(), y, line.getWidth(), 1);
        g.setColour(juce::Colour(0x66FFFFFFu));
        g.fillRect(line.getX(), y + 1, line.getWidth(), 1);
        return;
    }
    const auto r = area.withTrimmedLeft(2).withTrimmedRight(2).withTrimmedTop(1).withTrimmedBottom(1);
    juce::Colour colour;
    if (isHighlighted) {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle(float(r.getX()) + 0.5f, float(r.getY()), float(std::max(r.getWidth() - 1, 0)),
                               float(r.getHeight()), 4.0f);
        colour = findColour(juce::PopupMenu::highlightedTextColourId);
    } else {
        // An item's own text colour gives way to the highlight's text colour, which belongs with
        // the highlight fill.
        colour = textColour != nullptr ? *textColour : findColour(juce::PopupMenu::textColourId);
    }
    // Fading comes after the choice of colour, so text, shortcut, tick and arrow of an inactive
    // item are all dimmed alike.
    if (!isActive) colour = colour.withMultipliedAlpha(0.5f);

    auto font = getPopupMenuFont();
    // The ascent is taken before the font may shrink, so the tick and arrow columns are equally
    // wide in rows of different height. The limit then keeps text within low rows: an item 13 high
    // allows a font of about 10, and one 19 high keeps the full 14.
    const float a = font.getAscent();
    const float maxHeight = float(area.getHeight()) * 0.7692308f;
    if (font.getHeight() > maxHeight) font.setHeight(maxHeight);

    auto textArea = r;
    textArea.removeFromLeft(std::min(6, textArea.getWidth()));
    // The tick column is removed even from an unticked item, so that the texts of a menu line up.
    // With an ascent of 11 it is 12 pixels wide, of which the tick's box takes 6.
    const auto tick = textArea.removeFromLeft(std::min(int(6.0f + 0.6f * a), textArea.getWidth()));
    g.setColour(colour);
    if (hasSubMenu) {
        textArea.removeFromRight(std::min(4, textArea.getWidth()));
        const auto arrow = textArea.removeFromRight(std::min(int(0.6f * a), textArea.getWidth()));
        const float x0 = float(arrow.getX()), cy = float(r.getY()) + float(r.getHeight()) * 0.5f;
        juce::Path triangle;
        // The triangle points right and is centred on the row's height: an ascent of 10 makes it 6
        // high and 3.6 wide.
        triangle.addTriangle(x0, cy - 0.3f * a, x0, cy + 0.3f * a, x0 + 0.36f * a, cy);
        g.fillPath(triangle);
    }
    if (isTicked) {
        FontAwesome::getInstance().drawCenterd(
            g, FontAwesome_Check, float(r.getHeight()) * 0.5f, colour,
            juce::Rectangle<int>(tick.getX(), area.getY() + 3, int(0.6f * a), std::max(area.getHeight() - 4, 0)),
            2.0f * juce::Desktop::getInstance().getGlobalScaleFactor());
    }
    textArea.removeFromRight(std::min(3, textArea.getWidth()));
    g.setColour(colour);
    g.setFont(font);
    g.drawFittedText(text, textArea, juce::Justification::centredLeft, 1);
    if (shortcutKeyText.isNotEmpty()) {
        // The shortcut is scaled from the font after the height limit, so it shrinks along with
        // the text; a 14-pixel font gives 10.5.
        auto small = font;
        small.setHeight(font.getHeight() * 0.75f);
        small.setHorizontalScale(0.95f);
        g.setFont(small);
        g.drawText(shortcutKeyText, textArea.translated(-4, 0), juce::Justification::centredRight, true);
    }
}

void KULLookAndFeel::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName) {
    const auto font = getPopupMenuFont();
    g.setFont(font);
    g.setColour(findColour(juce::PopupMenu::headerTextColourId).withMultipliedAlpha(0.8f));
    g.drawFittedText(sectionName, area.getX() + 3, area.getY(), area.getWidth(), area.getHeight(),
                     juce::Justification::centredLeft, 1);
    // The text begins 3 pixels in, so an offset of 11 leaves a gap of 8 before the rule. In an
    // area 150 wide at x 0, a name 60 wide gives a rule from 71 to 144. A name that leaves no room
    // gets none.
    const int x0 = area.getX() + font.getStringWidth(sectionName) + 11;
    const int x1 = area.getX() + area.getWidth() - 6;
    // A one-pixel row, so that the rule is as crisp as the separators.
    if (x1 > x0) g.fillRect(x0, area.getY() + area.getHeight() / 2 + 1, x1 - x0, 1);
}

juce::Font KULLookAndFeel::getPopupMenuFont() { return KULFont(14.0f, juce::Font::bold, -0.03f); }

void KULLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight) {
    LookAndFeel_V4::getIdealPopupMenuItemSize(text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    // The base class computes the size first, and the extra is added on top. Two of an item's 4
    // added pixels go to the inset above and below its highlight.
    idealWidth += 1;
    idealHeight += isSeparator ? 1 : 4;
}

// drawPopupMenuBackground rounds the corners and leaves the pixels outside them unpainted, which
// an opaque window must not do.
void KULLookAndFeel::preparePopupMenuWindow(juce::Component& window) { window.setOpaque(false); }

void KULLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&) {
    // This is also the fill of a menu item at rest, so such an item blends into the bar.
    g.setColour(findColour(accentDeepColourId));
    g.fillRect(0, 0, width, height);
}

int KULLookAndFeel::getDefaultMenuBarHeight() { return 24; }

void KULLookAndFeel::drawMenuBarItem(juce::Graphics& g, int width, int height, int, const juce::String& itemText,
                                     bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent&) {
    int fill = accentDeepColourId, text = accentDeepTextColourId;
    // The open state is tested before the pointer because an open item usually has the pointer
    // over it too. Fill and text change together, as each fill has its own text colour.
    if (isMenuOpen) {
        fill = accentLightColourId;
        text = accentLightTextColourId;
    } else if (isMouseOverItem) {
        fill = accentDarkColourId;
        text = accentDarkTextColourId;
    }
    const juce::Rectangle<int> r(2, 2, std::max(width - 4, 0), std::max(height - 4, 0));
    g.setColour(findColour(fill));
    g.fillRoundedRectangle(r.toFloat(), 4.0f);
    g.setColour(findColour(text));
    g.setFont(KULFont(13.0f, juce::Font::bold, -0.03f));
    g.drawFittedText(itemText, r, juce::Justification::centred, 1);
}

int KULLookAndFeel::getPopupMenuBorderSize() { return 2; }

void KULLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                  juce::ComboBox& box) {
    // The casts give both branches one type, since the ids come from two different enums. Asking
    // the box lets colours set on that box take precedence over the scheme.
    g.setColour(box.findColour(isButtonDown ? int(pressedBackgroundColourId) : int(juce::ComboBox::backgroundColourId)));
    g.fillRoundedRectangle(0.0f, 0.0f, float(width), float(height), 3.0f);
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(1.0f, 1.0f, float(std::max(width - 2, 0)), float(std::max(height - 2, 0)), 3.0f, 2.0f);
    const float w = float(width), h = float(height) * 0.5f;
    juce::Path arrow;
    // The arrow points down, 8 wide and 5 high. In a box 120 by 24 its corners are (103, 10),
    // (107, 15) and (111, 10).
    arrow.addTriangle(w - 17.0f, h - 2.0f, w - 13.0f, h + 3.0f, w - 9.0f, h - 2.0f);
    g.setColour(box.findColour(juce::ComboBox::arrowColourId).withAlpha(box.isEnabled() ? 0.9f : 0.2f));
    g.fillPath(arrow);
}

juce::Font KULLookAndFeel::getComboBoxFont(juce::ComboBox& box) {
    return KULFont(std::min(0.6f * float(box.getHeight()), 16.0f), juce::Font::bold, -0.02f);
}

void KULLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label) {
    // The label ends 24 pixels before the right edge and the arrow begins 17 before it, so text
    // cannot run under the arrow. Move both together.
    label.setBounds(1, 1, std::max(box.getWidth() - 25, 0), std::max(box.getHeight() - 2, 0));
    label.setFont(getComboBoxFont(box));
}

juce::Font KULLookAndFeel::getSliderPopupFont(juce::Slider&) { return KULFont(14.0f, juce::Font::bold, -0.02f); }

void KULLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) {
    g.setColour(findColour(juce::TooltipWindow::backgroundColourId));
    g.fillRect(0, 0, width, height);
    g.setColour(findColour(juce::TooltipWindow::outlineColourId));
    g.drawRect(juce::Rectangle<float>(0.5f, 0.5f, float(std::max(width - 1, 0)), float(std::max(height - 1, 0))), 1.0f);
    juce::AttributedString s;
    s.setJustification(juce::Justification::centred);
    s.append(text, KULFont(14.0f, juce::Font::bold, 0.0f), findColour(juce::TooltipWindow::textColourId));
    juce::TextLayout layout;
    // Balanced lines avoid a last line with a single word. No line is wider than 400, and the
    // centred layout is then placed in the middle of the given box.
    layout.createLayoutWithBalancedLineLengths(s, 400.0f);
    layout.draw(g, juce::Rectangle<float>(0.0f, 0.0f, float(width), float(height)));
}
