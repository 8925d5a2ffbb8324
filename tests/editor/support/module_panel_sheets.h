// Pictures of the advanced page's module panels, for the gallery and the reference-picture test.
#pragma once

#include "editor_sheets.h"

namespace zorna_test {

// "module_panels_<mode>": a general module, an oscillator, an empty slot and a modulator in a
// vertical column; a focused panel and one under a drop (marker before it) beside a mapping
// with a lit source and one without a source in the mapping row.
std::vector<Sheet> renderModulePanelSheets(KULColourScheme scheme, juce::String const& modeName);

}  // namespace zorna_test
