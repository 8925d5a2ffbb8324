// zorna-editor-gallery: writes PNG pictures of the editor's pieces in their key states, in the
// four colour-scheme modes, to look at them.
//
//   zorna-editor-gallery <folder>       every sheet in every mode into <folder>
//   zorna-editor-gallery --references   rewrites the reviewed reference pictures of the tests
//                                       (tests/editor/reference)
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_look_and_feel.h"
#include "editor_sheets.h"
#include "probes.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorna-editor-gallery <folder> | --references\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    auto lookAndFeel = MakeKULLookAndFeel({});
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    juce::Typeface::clearTypefaceCache();

    const bool references = juce::String(argv[1]) == "--references";
    const juce::File folder = references ? zorna_test::referenceFolder()
                                         : juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (!folder.createDirectory()) {
        std::fprintf(stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }
    const auto sheets = references ? zorna_test::renderReferenceSheets() : zorna_test::renderGallerySheets();
    int failures = 0;
    for (auto const& s : sheets) {
        const auto file = folder.getChildFile(s.name + ".png");
        if (zorna_test::writePng(s.image, file)) {
            std::printf("wrote %s\n", file.getFullPathName().toRawUTF8());
        } else {
            std::fprintf(stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            ++failures;
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    return failures == 0 ? 0 : 1;
}
