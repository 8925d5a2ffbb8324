// Pictures of the parameter widgets in their states, one sheet per widget class, for the
// gallery and the reference-picture test.
#pragma once

#include "editor_sheets.h"

namespace zorna_test {

// The sheets of the knob, spinner, value selector, destination selector, switchbox, checkbox
// and the value-menu items, named "<widget>_<mode>".
std::vector<Sheet> renderParamWidgetSheets(KULColourScheme scheme, juce::String const& modeName);

}  // namespace zorna_test
