// A component that owns an overlay as the editor window and the page container do: it paints
// its background and lets the overlay paint over its children.
#pragma once

#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_overlay.h"

namespace zorna_test {

class OverlayOwner : public juce::Component {
public:
    OverlayOwner() : overlay(*this) {}
    void paint(juce::Graphics& g) override { g.fillAll(findColour(panelBackgroundColourId)); }
    void paintOverChildren(juce::Graphics& g) override { overlay.paintOverChildren(g); }
    KULOverlay overlay;
};

}  // namespace zorna_test
