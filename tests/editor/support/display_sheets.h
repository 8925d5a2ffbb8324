// Pictures of the live displays (scope, signal-flow view, status bar) in their key states, for
// the gallery and the reference-picture test.
#pragma once

#include "editor_sheets.h"
#include "patch/patch.h"

namespace zorna_test {

// "scope_<mode>": four 200 x 40 scopes (unipolar, bipolar, flat, empty); "signal_<mode>": the
// signal-flow view at 856 x 80 silent, with levels, with an absent effect, monitored and
// focused; "status_bar_<mode>": a 1250 x 24 help line with six meters and the load gauge;
// "about_text_<mode>": the About box's text in its 400 x 220 markup display.
std::vector<Sheet> renderDisplaySheets(KULColourScheme scheme, juce::String const& modeName);

// Helpers of the display sheets and tests: a change mask with every module changed as a whole
// (as after a patch replacement), and the first effect type whose bus parameter has `tag`
// (0 when none has).
patch_update_t allModulesChanged();
unsigned char fxTypeWithBusTag(unsigned char tag);

}  // namespace zorna_test
