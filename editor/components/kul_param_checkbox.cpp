/*
 * Shows and edits a two-state parameter. The mouse handlers maintain the base's hovered flag and
 * this class's pressed_, and a left release with both set flips on_ and pushes 1 or 0 as a
 * transaction. A popup click opens a menu that can reset the parameter instead. Values from the
 * patch arrive through update and overwrite on_, and paint derives the box and the cross from
 * these three flags.
 */
#include "editor/components/kul_param_checkbox.h"

#include "editor/components/kul_colour_scheme.h"

KULParamCheckbox::KULParamCheckbox(KULEditor& e, metapatch_param_coords_t coords, metapatch_param_t const& param)
    : KULParamComponent(e, coords, param) {
    setOpaque(true);
}

KULParamCheckbox::~KULParamCheckbox() = default;

void KULParamCheckbox::update(unsigned char v, int) {
    // Any non-zero byte counts as on, though a click writes back just 1 or 0.
    on_ = v != 0;
    repaint();
}

juce::Rectangle<float> KULParamCheckbox::squareArea() const {
    const juce::Rectangle<int> inner(2, 2, std::max(0, getWidth() - 4), std::max(0, getHeight() - 4));
    // The shorter side rules, so the box stays square: a 40 by 30 widget has an inner area of 36
    // by 26 and a box of side 18.
    const int d = std::min(inner.getWidth(), inner.getHeight());
    const float side = float(std::max(0, d - 8));
    return juce::Rectangle<float>(side, side).withCentre(inner.toFloat().getCentre());
}

juce::Colour KULParamCheckbox::crossColour() const {
    auto const background = findColour(panelBackgroundColourId);
    if (on_ || (pressed_ && hovered)) return findColour(accentStrongColourId);
    return findColour(accentSoftColourId).interpolatedWith(background, hovered || pressed_ ? 0.67f : 0.87f);
}

void KULParamCheckbox::paint(juce::Graphics& g) {
    auto const background = findColour(panelBackgroundColourId);
    g.fillAll(background);
    auto const square = squareArea();
    if (pressed_ && hovered) {
        g.setColour(findColour(accentSoftColourId).interpolatedWith(background, 0.87f));
        g.fillRoundedRectangle(square, 2.0f);
    }
    g.setColour(hovered ? findColour(accentSoftColourId)
                        : findColour(accentStrongColourId).interpolatedWith(background, 0.67f));
    g.drawRoundedRectangle(square, 2.0f, 2.0f);
    auto const cross = square.reduced(6.0f);
    // The 6 pixel inset leaves nothing of a box whose side is 12 or less; such a box is drawn
    // without a cross.
    if (cross.getWidth() > 0) {
        juce::Path p;
        p.startNewSubPath(cross.getTopLeft());
        p.lineTo(cross.getBottomRight());
        p.startNewSubPath(cross.getTopRight());
        p.lineTo(cross.getBottomLeft());
        g.setColour(crossColour());
        g.strokePath(p, juce::PathStrokeType(2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void KULParamCheckbox::mouseEnter(juce::MouseEvent const& e) {
    KULParamComponent::mouseEnter(e);
    repaint();
}

void KULParamCheckbox::mouseExit(juce::MouseEvent const& e) {
    KULParamComponent::mouseExit(e);
    repaint();
}

void KULParamCheckbox::mouseDown(juce::MouseEvent const& e) {
    if (!isEnabled()) return;
    // Tested before the left button, because a Ctrl-click on macOS is a popup click made with the
    // left button.
    if (e.mods.isPopupMenu()) {
        leaveHover();
        showMenu(buildContextMenu(), [](KULParamComponent& c, int r) { static_cast<KULParamCheckbox&>(c).handleContextMenuResult(r); });
        return;
    }
    if (!e.mods.isLeftButtonDown()) return;
    pressed_ = true;
    repaint();
}

void KULParamCheckbox::mouseDrag(juce::MouseEvent const& e) {
    if (!isEnabled() || !e.mods.isLeftButtonDown()) return;
    // JUCE sends no enter or exit while the button is held, so the drag has to track the pointer
    // itself; mouseUp relies on this to ignore a release outside.
    const bool over = reallyContains(e.getPosition(), false);  // the event's own position
    if (over != hovered) {
        hovered = over;
        repaint();
    }
}

void KULParamCheckbox::mouseUp(juce::MouseEvent const& e) {
    if (!isEnabled() || !e.mods.isLeftButtonDown()) return;
    if (hovered && pressed_) {
        on_ = !on_;
        pushSetParamTransaction(on_ ? 1 : 0);
    }
    pressed_ = false;
    repaint();
}

juce::PopupMenu KULParamCheckbox::buildContextMenu() {
    juce::PopupMenu menu;
    menu.addItem(1, "Reset");
    return menu;
}

void KULParamCheckbox::handleContextMenuResult(int r) {
    if (r == 1) pushResetParamTransaction();
}
