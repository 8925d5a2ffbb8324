/*
 * Shows a percentage as a bar with its text on top and changes to a second set of colours above
 * 100. setCPULoad stores the number together with its text and asks for a repaint, and paint takes
 * the bar from barBounds.
 */
#include "editor/components/kul_cpu_load_component.h"

#include "editor/components/kul_look_and_feel.h"

#include <algorithm>

const char* const KULCPULoadComponent::kHelpTitle = "Patch load on Zorna Kez";
const char* const KULCPULoadComponent::kHelpText =
    "The amount of resources used by the patch (must stay under 100% to run on Zorna Kez)";

KULCPULoadComponent::KULCPULoadComponent(KULEditor& editor) : editor_(editor) {}

void KULCPULoadComponent::setCPULoad(unsigned short percent) {
    if (percent == load_) return;
    load_ = percent;
    text_ = juce::String(int(percent)) + "%";
    repaint();
}

juce::Rectangle<int> KULCPULoadComponent::barBounds() const {
    const juce::Rectangle<int> inner(4, 2, std::max(getWidth() - 8, 0), std::max(getHeight() - 4, 0));
    // Above 100 the bar fills the frame. Up to 100 its width is rounded down: with 92 pixels
    // inside, a load of 33 gives 30 and a load of 1 gives 0.
    if (load_ > 100) return inner;
    const float f = std::min(float(load_) * 0.01f, 1.0f);
    return inner.withWidth(int(f * float(inner.getWidth())));
}

void KULCPULoadComponent::paint(juce::Graphics& g) {
    g.fillAll(findColour(accentDeepColourId));
    const juce::Rectangle<int> inner(4, 2, std::max(getWidth() - 8, 0), std::max(getHeight() - 4, 0));
    const bool over = load_ > 100;
    // The track is left out above 100 because the bar then covers the same rectangle.
    if (!over) {
        g.setColour(findColour(accentDarkColourId));
        g.fillRect(inner);
    }
    g.setColour(findColour(over ? softLineColourId : accentLightColourId));
    g.fillRect(barBounds());
    g.setColour(findColour(over ? mainTextColourId : accentLightTextColourId));
    g.setFont(KULFont(11.0f, juce::Font::bold, -0.05f));
    g.drawFittedText(text_, inner, juce::Justification::centred, 1);
}

void KULCPULoadComponent::mouseEnter(const juce::MouseEvent&) { help_.enter(*this, kHelpTitle, kHelpText); }

void KULCPULoadComponent::mouseExit(const juce::MouseEvent&) { help_.exit(*this); }

void KULCPULoadComponent::enablementChanged() { help_.enablementChanged(*this); }
