/*
 * Measures and paints one menu row from strings fixed at construction, plus the tick and submenu
 * state read from the menu's own item. getIdealSize() reserves the room that paint() later divides
 * up, so fonts and margins in the two have to change together. paint() cuts the row from the
 * outside in: icon column, title line, submenu arrow, short form and finally the detail line.
 */
#include "editor/components/kul_popup_menu_item.h"

#include "editor/components/font_awesome.h"
#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_look_and_feel.h"

KULPopupMenuItem::KULPopupMenuItem(juce::String title, juce::String secondary, juce::String detail, int colourIndex)
    : juce::PopupMenu::CustomComponent(), title_(std::move(title)), secondary_(std::move(secondary)),
      detail_(std::move(detail)), colourIndex_(colourIndex) {}

bool KULPopupMenuItem::itemTicked() const {
    // Without an item attached the row counts as unticked and without a submenu.
    auto const* item = getItem();
    return item != nullptr && item->isTicked;
}

bool KULPopupMenuItem::itemHasSubMenu() const {
    auto const* item = getItem();
    return item != nullptr && item->subMenu != nullptr;
}

void KULPopupMenuItem::getIdealSize(int& width, int& height) {
    height = 20;
    if (detail_.isNotEmpty()) {
        height = 34;
        // The incoming width acts as a minimum, and the detail line can only raise it.
        width = std::max(width, int(std::ceil(KULFont(11.0f, juce::Font::plain, -0.02f).getStringWidthFloat(detail_))) + 4);
    }
    const float titleWidth = KULFont(14.0f, juce::Font::bold, -0.03f).getStringWidthFloat(title_);
    const float secondaryWidth = KULFont(12.0f, juce::Font::bold, -0.03f).getStringWidthFloat(secondary_);
    // Title and short form share one line, so their widths add up. With 60.2 and 20.5 this gives
    // 81 + 12 = 93, then 109 with the margin, or 125 with a submenu arrow.
    width = std::max(width, int(std::ceil(titleWidth + secondaryWidth)) + 12);
    if (itemHasSubMenu()) width += 16;
    width += 16;
}

juce::Rectangle<float> KULPopupMenuItem::iconArea() const {
    auto r = getLocalBounds().reduced(3);
    r.removeFromLeft(4);
    auto icon = r.removeFromLeft(8).toFloat();
    // The icon is centred on the full height: its top is at 6 in a 20 pixel row and at 13 in a 34
    // pixel row.
    return juce::Rectangle<float>(8.0f, 8.0f).withCentre(icon.getCentre());
}

void KULPopupMenuItem::paint(juce::Graphics& g) {
    auto const b = getLocalBounds().toFloat();
    const bool ticked = itemTicked();
    const juce::Rectangle<float> fill(b.getX() + 0.5f, b.getY() + 1.0f, std::max(0.0f, b.getWidth() - 1.0f),
                                      std::max(0.0f, b.getHeight() - 2.0f));
    juce::Colour text;
    // The highlight wins over the tick's tint, so a ticked row under the mouse looks like any
    // other highlighted row.
    if (isItemHighlighted()) {
        g.setColour(findColour(accentLightColourId));
        g.fillRoundedRectangle(fill, 4.0f);
        text = findColour(accentLightTextColourId);
    } else {
        text = findColour(mainTextColourId);
        if (ticked) {
            g.setColour(findColour(accentDarkColourId).withAlpha(0.2f));
            g.fillRoundedRectangle(fill, 4.0f);
        }
    }

    auto r = getLocalBounds().reduced(3);
    if (r.getWidth() < 0) r.setWidth(0);
    r.removeFromLeft(4);
    auto const icon = iconArea();
    r.removeFromLeft(8);
    r.removeFromRight(8);
    const bool swatch = colourIndex_ >= 0 && colourIndex_ <= 8;
    // Index 0 merely keeps the lookup in range when there is no swatch; the colour is then not
    // used.
    auto const colour = KULColourSchemeColor(swatch ? colourIndex_ : 0);
    if (swatch) {
        g.setColour(juce::Colour(KULLookAndFeelGetColorLight(colour)));
        g.fillRoundedRectangle(icon, 2.0f);
        g.setColour(juce::Colour(KULLookAndFeelGetColorDark(colour)));
        g.drawRoundedRectangle(icon, 2.0f, 1.0f);
    }
    if (ticked) {
        // In a 34 pixel row the tick moves from top 13 to 5, which centres it at 9, the middle of
        // the title line (3 to 15).
        auto const tick = detail_.isNotEmpty() ? icon.translated(0.0f, -8.0f) : icon;
        FontAwesome::getInstance().drawCenterd(g, FontAwesome_Check, 8.0f,
                                               swatch ? juce::Colour(KULLookAndFeelGetColorDarkText(colour)) : text,
                                               tick, 2.0f * juce::Desktop::getInstance().getGlobalScaleFactor());
    }

    r.removeFromLeft(5);
    auto const titleRow = r.removeFromTop(12);
    g.setColour(text);
    g.setFont(KULFont(14.0f, juce::Font::bold, -0.03f));
    g.drawText(title_, titleRow, juce::Justification::centredLeft, true);
    if (itemHasSubMenu()) {
        // The title line is already cut off r, so 6 is subtracted to get back to the middle of the
        // row: 16 - 6 = 10 at height 20, 23 - 6 = 17 at height 34.
        const float right = float(r.getRight()), centre = float(r.getCentreY());
        juce::Path p;
        p.addTriangle(right, centre - 6.0f, right - 4.0f, centre - 9.0f, right - 4.0f, centre - 3.0f);
        g.fillPath(p);
        // Narrows what is left, so the short form and the detail end before the arrow; titleRow
        // was taken earlier and keeps its width.
        r.removeFromRight(16);
    }
    // A short form equal to the title would only print the same word twice.
    if (secondary_ != title_) {
        g.setColour(text.withMultipliedAlpha(0.5f));
        g.setFont(KULFont(12.0f, juce::Font::bold, -0.03f));
        g.drawText(secondary_,
                   juce::Rectangle<int>(titleRow.getX(), titleRow.getY() + 3, std::max(0, r.getWidth()),
                                        std::max(0, titleRow.getHeight() - 4)),
                   juce::Justification(34), true);
    }
    if (detail_.isNotEmpty()) {
        auto const row = r.removeFromTop(12);
        g.setColour(text.withMultipliedAlpha(0.75f));
        g.setFont(KULFont(11.0f, juce::Font::plain, -0.02f));
        g.drawFittedText(detail_, row.getX(), row.getY() + 4, row.getWidth(), row.getHeight(),
                         juce::Justification::centredLeft, 1);
    }
}
