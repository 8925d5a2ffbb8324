// Pictures of the bank list, the toolbar controls and the simple page, for the gallery and
// the reference-picture test.
#pragma once

#include "editor_sheets.h"

namespace zorna_test {

// "bank_list_<mode>": the list at 194 x 640 with the current row, another selected row, a
// drop marker and patches in every colour; "toolbar_<mode>": toolbar buttons of every content
// kind in their states in both colour sets, and knobs at several values.
std::vector<Sheet> renderBankAndToolbarSheets(KULColourScheme scheme, juce::String const& modeName);

}  // namespace zorna_test

namespace zorna_test {

// "simple_page_<main|alternate>_<mode>": the simple page at the editor's 1056 x 560 with the
// blue accent, showing the main or the alternate matrix.
std::vector<Sheet> renderSimplePageSheets(KULColourScheme scheme, juce::String const& modeName);

}  // namespace zorna_test
