// Pictures of the advanced page, for the gallery and the reference-picture test.
#pragma once

#include "editor_sheets.h"
#include "patch/patch.h"

namespace zorna_test {

// "advanced_page_<mode>": the advanced page at the editor's 1056 x 560 with the blue accent,
// showing the factory patch "Pure Sine" after the window's first full mask.
// The first factory patch named `name`; the default patch when none is.
patch_t factoryPatchNamed(const char* name);

std::vector<Sheet> renderAdvancedPageSheets(KULColourScheme scheme, juce::String const& modeName);

}  // namespace zorna_test
