/*
 * Renders the advanced page as a single picture: a factory patch is looked up by name and given to
 * a recording editor, and the page is told that every module changed before the snapshot is taken.
 */
#include "advanced_view_sheets.h"

#include "display_sheets.h"
#include "editor/components/kul_advanced_view_component.h"
#include "editor/components/kul_look_and_feel.h"
#include "patch/patch_bank.h"
#include "patch/patch_operations.h"
#include "patch/zorna_state.h"
#include "recording_editor.h"

#include <cstring>
#include <vector>

namespace zorna_test {

patch_t factoryPatchNamed(const char* name) {
    std::vector<patch_t> bank(ZORNA_BANK_SIZE);
    factory_bank_copy(bank.data());
    // The comparison ends at the terminator or after PATCH_NAME_SIZE characters, so a name that
    // fills its whole field without a terminator can still match.
    for (auto const& p : bank)
        if (std::strncmp(p.name, name, PATCH_NAME_SIZE) == 0) return p;
    return patch_default();
}

std::vector<Sheet> renderAdvancedPageSheets(KULColourScheme scheme, juce::String const& modeName) {
    KULLookAndFeel lf(scheme);
    RecordingEditor editor;
    editor.patch = factoryPatchNamed("Pure Sine");
    std::vector<Sheet> out;
    {
        KULAdvancedViewComponent page(editor);
        page.setLookAndFeel(&lf);
        page.setBounds(0, 0, 1056, 560);
        page.patchDidUpdate(allModulesChanged());
        out.push_back({"advanced_page_" + modeName, page.createComponentSnapshot(page.getLocalBounds(), true, 1.0f)});
        page.setLookAndFeel(nullptr);
    }
    return out;
}

}  // namespace zorna_test
