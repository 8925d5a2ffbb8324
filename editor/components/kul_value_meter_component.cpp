/*
 * Shows one value as a bar behind a centred title. setValue brings its input into the range chosen
 * by setBidirectional, and paint asks barBounds for the rectangle to fill. Pointer entry, exit and
 * enablement changes are passed on to the help object.
 */
#include "editor/components/kul_value_meter_component.h"

#include "editor/components/kul_look_and_feel.h"

#include <algorithm>
#include <cmath>

namespace {

// Float to int for pixel sizes: the product is in range by construction, but clamp first so a
// stray value can never make an undefined conversion.
int truncated(float v) {
    // The negated comparison also catches NaN, which differs from itself and gives 0.
    if (!(v > -1.0e6f)) return v != v ? 0 : -1000000;
    return v < 1.0e6f ? int(v) : 1000000;
}

}  // namespace

KULValueMeterComponent::KULValueMeterComponent(KULEditor& editor) : editor_(editor) {}

void KULValueMeterComponent::setValue(float value) {
    if (!std::isfinite(value)) value = 0.0f;
    // The range depends on the mode at this moment, so a two-sided meter must be switched before
    // it is given a negative value; otherwise that value becomes 0.
    value = std::clamp(value, bidirectional_ ? -1.0f : 0.0f, 1.0f);
    if (value == value_) return;
    value_ = value;
    repaint();
}

void KULValueMeterComponent::setBidirectional(bool bidirectional) {
    bidirectional_ = bidirectional;
    // Drops a negative value left from two-sided mode, which the one-sided bar cannot show.
    if (!bidirectional_) value_ = std::max(value_, 0.0f);
    repaint();
}

void KULValueMeterComponent::setTitle(juce::String const& title) {
    title_ = title;
    repaint();
}

void KULValueMeterComponent::setHelp(juce::String const& title, juce::String const& text) {
    helpTitle_ = title;
    helpText_ = text;
    repaint();
}

juce::Rectangle<int> KULValueMeterComponent::barBounds() const {
    const juce::Rectangle<int> inner(1, 2, std::max(getWidth() - 2, 0), std::max(getHeight() - 4, 0));
    const float W = float(inner.getWidth()), H = float(inner.getHeight()), v = value_;
    if (!bidirectional_) {
        const int top = truncated(H * (1.0f - v));
        return {inner.getX(), inner.getY() + top, inner.getWidth(), inner.getHeight() - top};
    }
    if (v > 0.0f)
        return {inner.getX() + truncated(W * 0.5f), inner.getY(), truncated(W * 0.5f * v), inner.getHeight()};
    if (v < 0.0f) {
        const int a = truncated((v + 1.0f) * W * 0.5f);
        return {inner.getX() + a, inner.getY(), (inner.getWidth() - truncated(W * 0.5f)) - a, inner.getHeight()};
    }
    return {};
}

void KULValueMeterComponent::paint(juce::Graphics& g) {
    g.fillAll(findColour(accentDeepColourId));
    const juce::Rectangle<int> inner(1, 2, std::max(getWidth() - 2, 0), std::max(getHeight() - 4, 0));
    g.setColour(findColour(accentDarkColourId));
    g.fillRect(inner);
    const auto bar = barBounds();
    if (!bar.isEmpty()) {
        g.setColour(findColour(accentLightColourId));
        g.fillRect(bar);
    }
    g.setColour(findColour(accentLightTextColourId));
    g.setFont(KULFont(11.0f, juce::Font::bold, -0.05f));
    g.drawFittedText(title_, inner, juce::Justification::centred, 1);
}

void KULValueMeterComponent::mouseEnter(const juce::MouseEvent&) { help_.enter(*this, helpTitle_, helpText_); }

void KULValueMeterComponent::mouseExit(const juce::MouseEvent&) { help_.exit(*this); }

void KULValueMeterComponent::mouseDown(const juce::MouseEvent& e) {
    if (!isEnabled() || !e.mods.isRightButtonDown()) return;
    if (onRightClick) onRightClick();
}

void KULValueMeterComponent::enablementChanged() { help_.enablementChanged(*this); }
