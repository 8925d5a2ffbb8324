/*
 * Draws a box with the short name of one of two values and flips between them on a left click. The
 * press, drag and release handlers maintain pressed_ and hovered, from which shownOn() previews
 * the other value before anything is committed. A release over the component stores the flip in
 * on_ and pushes a transaction, while update() sets on_ without pushing. Names and widths are
 * cached by recomputePaintThings(), which has to run before boxArea() and paint() can fit the box
 * to its text.
 */
#include "editor/components/kul_param_switchbox.h"

#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_popup_menus.h"


KULParamSwitchbox::KULParamSwitchbox(KULEditor& e, metapatch_param_coords_t coords, metapatch_param_t const& param)
    : KULParamComponent(e, coords, param) {
    setOpaque(true);
    // Painting goes through a cached image, so a change of state becomes visible only after
    // repaint().
    setBufferedToImage(true);
    recomputePaintThings();
}

KULParamSwitchbox::~KULParamSwitchbox() = default;

void KULParamSwitchbox::recomputePaintThings() {
    fontSize_ = getHeight() >= 37 ? 0.36666667f * float(getHeight()) : 11.0f;
    font_ = KULParamFont(fontSize_);
    auto const* type = param_.type;
    // Both names are needed or neither is used: with fewer than two values the names stay empty
    // and the box shrinks to its 8 pixels of padding.
    const bool two = type != nullptr && type->values != nullptr && type->value_count >= 2;
    name1_ = two ? KULText(type->values[1].short_name) : juce::String();
    name0_ = two ? KULText(type->values[0].short_name) : juce::String();
    width1_ = font_.getStringWidthFloat(name1_);
    width0_ = font_.getStringWidthFloat(name0_);
}

void KULParamSwitchbox::lookAndFeelChanged() {
    recomputePaintThings();
    repaint();
}

void KULParamSwitchbox::update(unsigned char v, int) {
    on_ = v != 0;
    repaint();
}

// The width follows the shown name, so it can change during a press. At height 30 the font size is
// 11, the box is 16 high and its top is 2 + (26 - 16) / 2 = 7.
juce::Rectangle<int> KULParamSwitchbox::boxArea() const {
    const float t = shownOn() ? width1_ : width0_;
    const juce::Rectangle<int> inner(2, 2, std::max(0, getWidth() - 4), std::max(0, getHeight() - 4));
    const int bw = int(t + 8), bh = int(fontSize_ + 5);
    return {inner.getX() + (inner.getWidth() - bw) / 2, inner.getY() + (inner.getHeight() - bh) / 2, bw, bh};
}

void KULParamSwitchbox::paint(juce::Graphics& g) {
    g.fillAll(findColour(panelBackgroundColourId));
    const bool active = pressed_ && hovered;
    const bool s = shownOn();
    const float t = s ? width1_ : width0_;
    auto const box = boxArea().toFloat();
    if (active) {
        g.setColour(findColour(accentDarkColourId));
        g.fillRoundedRectangle(box, 2.0f);
    }
    g.setColour(controlOutlineColour(pressed_, hovered));
    g.drawRoundedRectangle(box, 2.0f, 2.0f);
    const juce::Rectangle<int> inner(2, 2, std::max(0, getWidth() - 4), std::max(0, getHeight() - 4));
    const int tw = int(t + 6);
    g.setFont(font_);
    g.setColour(findColour(active ? accentDarkTextColourId : mainTextColourId));
    g.drawFittedText(s ? name1_ : name0_, inner.getX() + (inner.getWidth() - tw) / 2, inner.getY() + (inner.getHeight() - 16) / 2,
                     tw, 16, juce::Justification(36), 1);
}

void KULParamSwitchbox::refreshHover(juce::Point<int> p, bool force) {
    // The strip that counts as the control is 16 pixels high and centred like the text: rows 12 to
    // 27 at height 40. The help describes on_, not the value previewed during a press.
    const juce::Rectangle<int> band(2, (getHeight() - 20) / 2 + 2, std::max(0, getWidth() - 4), 16);
    auto const* type = param_.type;
    const unsigned index = on_ ? 1 : 0;
    const bool own = type != nullptr && type->values != nullptr && index < type->value_count;
    showControlHelp(band.contains(p), force, hoverOnControl_, own, own ? KULText(type->values[index].name) : juce::String(),
                    own ? KULText(type->values[index].description) : juce::String());
}

void KULParamSwitchbox::mouseEnter(juce::MouseEvent const& e) {
    KULParamComponent::mouseEnter(e);
    refreshHover(e.getPosition(), true);
    repaint();
}

void KULParamSwitchbox::mouseMove(juce::MouseEvent const& e) { refreshHover(e.getPosition(), false); }

void KULParamSwitchbox::mouseExit(juce::MouseEvent const& e) {
    KULParamComponent::mouseExit(e);
    hoverOnControl_ = false;
    repaint();
}

void KULParamSwitchbox::mouseDown(juce::MouseEvent const& e) {
    if (!isEnabled()) return;
    // Tested before the left button because on macOS a control-click is a left press that asks for
    // the menu; pressed_ must stay false then.
    if (e.mods.isPopupMenu()) {
        leaveHover();
        hoverOnControl_ = false;
        showMenu(buildContextMenu(), [](KULParamComponent& c, int r) { static_cast<KULParamSwitchbox&>(c).handleContextMenuResult(r); });
        return;
    }
    if (!e.mods.isLeftButtonDown()) return;
    pressed_ = true;
    repaint();
}

void KULParamSwitchbox::mouseDrag(juce::MouseEvent const& e) {
    if (!isEnabled() || !e.mods.isLeftButtonDown()) return;
    // No enter or exit events arrive while the button is held, so hovered is worked out here;
    // dragging off the component cancels the preview and dragging back restores it.
    const bool over = reallyContains(e.getPosition(), false);  // the event's own position
    if (over != hovered) {
        hovered = over;
        repaint();
    }
}

void KULParamSwitchbox::mouseUp(juce::MouseEvent const& e) {
    if (!isEnabled() || !e.mods.isLeftButtonDown()) return;
    // In mouseUp the modifiers still hold the released button. With on_ false the preview already
    // shows name1_; setting on_ and clearing pressed_ together keeps that name on screen. A
    // release elsewhere just drops the press.
    if (hovered && pressed_) {
        on_ = !on_;
        pushSetParamTransaction(on_ ? 1 : 0);
        pressed_ = false;
        refreshHover(e.getPosition(), true);
    }
    pressed_ = false;
    repaint();
}

juce::PopupMenu KULParamSwitchbox::buildContextMenu() {
    juce::PopupMenu menu;
    menu.addItem(1, "Reset");
    return menu;
}

void KULParamSwitchbox::handleContextMenuResult(int r) {
    if (r == 1) pushResetParamTransaction();
}
