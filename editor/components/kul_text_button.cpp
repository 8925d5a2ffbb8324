/*
 * Draws a flat label and turns mouse events into clicks through two flags, pressed_ and hovered_.
 * mouseDown sets the first, enter and drag keep the second current, and mouseUp fires onClick only
 * when both hold. Hover also drives the editor's help line, which leave() clears for both a
 * pointer exit and a completed click.
 */
#include "editor/components/kul_text_button.h"

#include "editor/components/kul_look_and_feel.h"

// Being opaque obliges paint to cover the whole area, which is why it fills before returning early
// on empty text.
KULTextButton::KULTextButton(KULEditor& editor) : editor_(editor) { setOpaque(true); }

void KULTextButton::setText(juce::String const& text) {
    text_ = text;
    repaint();
}

void KULTextButton::setHelp(juce::String const& title, juce::String const& text) {
    helpTitle_ = title;
    helpText_ = text;
}

void KULTextButton::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    repaint();
}

void KULTextButton::setUnlit(bool unlit) {
    if (unlit == unlit_) return;
    unlit_ = unlit;
    repaint();
}

void KULTextButton::paint(juce::Graphics& g) {
    const bool dark = hovered_ || active_;
    const auto fill = findColour(dark ? accentDarkColourId : accentLightColourId);
    g.fillAll(fill);
    if (text_.isEmpty()) return;
    auto colour = findColour(dark ? accentDarkTextColourId : accentLightTextColourId);
    // Blends halfway to the fill just chosen, so an unlit label fades equally in the dark and
    // light states.
    if (unlit_) colour = colour.interpolatedWith(fill, 0.5f);
    g.setColour(colour);
    g.setFont(KULFont(11.0f, juce::Font::bold, -0.05f));
    g.drawFittedText(text_, getLocalBounds().reduced(2), juce::Justification::centred, 1);
}

void KULTextButton::mouseEnter(const juce::MouseEvent&) {
    if (!isEnabled()) return;
    hovered_ = true;
    editor_.showHelp(helpTitle_, helpText_);
    repaint();
}

void KULTextButton::leave() {
    hovered_ = false;
    editor_.hideHelp();
    repaint();
}

void KULTextButton::mouseExit(const juce::MouseEvent&) {
    if (!isEnabled()) return;
    leave();
}

void KULTextButton::mouseDown(const juce::MouseEvent& e) {
    if (!isEnabled() || !e.mods.isLeftButtonDown()) return;
    pressed_ = true;
    repaint();
}

void KULTextButton::mouseDrag(const juce::MouseEvent& e) {
    // Without the pressed_ test, a drag whose press was not taken here would change the hover
    // state.
    if (!isEnabled() || !pressed_ || !e.mods.isLeftButtonDown()) return;
    // The event's own position, not the framework's idea of the pointer: the same for a person,
    // and right for events that a test or a host synthesises.
    const bool over = reallyContains(e.getPosition(), false);
    if (over == hovered_) return;
    hovered_ = over;
    repaint();
}

void KULTextButton::mouseUp(const juce::MouseEvent& e) {
    if (!isEnabled() || !pressed_ || !e.mods.isLeftButtonDown()) return;
    // Saved first because leave() clears hovered_. Leaving before the callback also keeps any help
    // that the callback shows from being wiped.
    const bool clicked = hovered_;
    if (clicked) leave();
    // The button may be deleted by its callback (a menu that rebuilds the column).
    juce::Component::SafePointer<KULTextButton> self(this);
    if (clicked && onClick) onClick();
    if (self == nullptr) return;
    pressed_ = false;
    repaint();
}

// mouseExit ignores a disabled button, so hover, press and help have to be dropped here or they
// would linger.
void KULTextButton::enablementChanged() {
    if (!isEnabled()) {
        if (hovered_) editor_.hideHelp();
        hovered_ = false;
        pressed_ = false;
    }
    repaint();
}
