/*
 * Paints one line of text, on a pill when emphasised, and passes presses, drags and releases to
 * the parent. Setters that change the look ask for a repaint, which also renews the cached image.
 * The pill and the text take their font from the same method, so the pill fits what is drawn.
 */
#include "editor/components/kul_label_component.h"

#include "editor/components/kul_look_and_feel.h"

KULLabelComponent::KULLabelComponent(KULEditor& editor) : editor_(editor) {
    // Opaque holds because paint first fills the whole area. With the image buffer, a change of
    // look stays unseen until repaint is called.
    setOpaque(true);
    setBufferedToImage(true);
}

void KULLabelComponent::setText(juce::String const& text) {
    text_ = text;
    repaint();
}

void KULLabelComponent::setHelp(juce::String const& title, juce::String const& text) {
    helpTitle_ = title;
    helpText_ = text;
}

void KULLabelComponent::setJustificationType(juce::Justification justification) {
    if (justification == justification_) return;
    justification_ = justification;
    repaint();
}

void KULLabelComponent::setEmphasis(bool emphasis) {
    if (emphasis == emphasis_) return;
    emphasis_ = emphasis;
    repaint();
}

void KULLabelComponent::setFontSize(float size) {
    if (size == fontSize_) return;
    fontSize_ = size;
    repaint();
}

juce::Font KULLabelComponent::font() const {
    // With size 0, a label 20 high gets a font of 15.
    return KULFont(fontSize_ == 0.0f ? 0.75f * float(getHeight()) : fontSize_, juce::Font::bold, -0.04f);
}

juce::Rectangle<int> KULLabelComponent::pillBounds() const {
    if (!emphasis_) return {};
    const auto f = font();
    const int tw = f.getStringWidth(text_), fh = int(f.getHeight());
    // The pill adds 8 pixels at each side and 3 above and below. For text 40 by 12 in a label 100
    // by 20 it is 56 by 18 at (22, 1).
    return {(getWidth() - tw) / 2 - 8, (getHeight() - fh) / 2 - 3, tw + 16, fh + 6};
}

void KULLabelComponent::paint(juce::Graphics& g) {
    g.fillAll(findColour(panelBackgroundColourId));
    if (emphasis_) {
        g.setColour(findColour(secondaryTextColourId));
        g.fillRoundedRectangle(pillBounds().toFloat(), 12.0f);
        g.setColour(findColour(panelBackgroundColourId));
    } else {
        g.setColour(findColour(mainTextColourId));
    }
    g.setFont(font());
    g.drawFittedText(text_, getLocalBounds(), justification_, 1);
}

void KULLabelComponent::mouseEnter(const juce::MouseEvent&) { help_.enter(*this, helpTitle_, helpText_); }

void KULLabelComponent::mouseExit(const juce::MouseEvent&) { help_.exit(*this); }

void KULLabelComponent::mouseDown(const juce::MouseEvent& e) {
    // The event is converted so that the parent receives the position in its own coordinates.
    if (auto* parent = getParentComponent()) parent->mouseDown(e.getEventRelativeTo(parent));
}

void KULLabelComponent::mouseDrag(const juce::MouseEvent& e) {
    if (auto* parent = getParentComponent()) parent->mouseDrag(e.getEventRelativeTo(parent));
}

void KULLabelComponent::mouseUp(const juce::MouseEvent& e) {
    if (auto* parent = getParentComponent()) parent->mouseUp(e.getEventRelativeTo(parent));
}

void KULLabelComponent::enablementChanged() { help_.enablementChanged(*this); }
