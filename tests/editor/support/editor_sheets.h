// Pictures of the editor's pieces in their key states, shared by the gallery tool and the
// reference-picture test. Every sheet is drawn with the software renderer at scale 1 and
// needs no window.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_colour_scheme.h"

#include <vector>

namespace zorna_test {

struct Sheet {
    juce::String name;
    juce::Image image;
};

// The accent tables of one mode as the look-and-feel gives them: one row per accent colour
// with the ten accent ids, then a row of the mode's own ids.
juce::Image renderColourSheet(KULColourSchemeMode mode);
// Text buttons, meters, labels and load gauges in their states.
juce::Image renderSmallControlsSheet(KULColourScheme scheme);
// A popup menu drawn by the look-and-feel: header, plain, highlighted, ticked, inactive,
// submenu and shortcut items and a separator.
juce::Image renderPopupMenuSheet(KULColourScheme scheme);
// An owner of 1250 x 720 with panels and controls, covered by the overlay with a title and a
// message.
juce::Image renderOverlaySheet(KULColourScheme scheme);

// The reviewed set kept in tests/editor/reference: the colour sheet of every mode, and the
// other sheets in light and high-contrast dark.
std::vector<Sheet> renderReferenceSheets();
// Everything in all four modes.
std::vector<Sheet> renderGallerySheets();

}  // namespace zorna_test
