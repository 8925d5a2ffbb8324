// Pieces shared by the tests of the module columns and the advanced page.
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_advanced_view_component.h"
#include "advanced_view_sheets.h"
#include "display_sheets.h"
#include "editor/components/kul_look_and_feel.h"
#include "recording_editor.h"
#include "test_window.h"

#include <functional>
#include <memory>

namespace zorna_test {

// A recording editor whose focusOnModule comes back to the page as the window's does, so
// that a click on a shortcut or a titlebar focuses the module.
class FocusingEditor : public RecordingEditor {
public:
    void focusOnModule(metapatch_module_coords_t module) override {
        RecordingEditor::focusOnModule(module);
        if (onFocus) onFocus(module);
    }
    std::function<void(metapatch_module_coords_t)> onFocus;
};

// A test window with the advanced page of a focusing editor over the default patch.
struct PageFixture : ::testing::Test {
    explicit PageFixture(int w = 1056, int h = 560) : window(w, h, &lf) {
        editor.onFocus = [this](metapatch_module_coords_t m) {
            if (page) page->moduleDidFocus(m);
        };
    }
    ~PageFixture() override { page.reset(); }
    // The page at (0, 0, w, h) after the window's first full mask.
    KULAdvancedViewComponent& show(int w, int h) {
        page = std::make_unique<KULAdvancedViewComponent>(editor);
        window.place(*page, {0, 0, w, h});
        page->patchDidUpdate(allModulesChanged());
        window.moveAway();
        return *page;
    }
    // Hands the page the change mask of the edits pushed since the last call.
    void deliver() { page->patchDidUpdate(editor.takeUpdate()); }

    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    FocusingEditor editor;
    TestWindow window;
    std::unique_ptr<KULAdvancedViewComponent> page;
};

// A see-through component laid over others that counts how often the window painted any
// part of it: every repaint below it makes the window paint it again.
class PaintCounter : public juce::Component {
public:
    PaintCounter() {
        setOpaque(false);
        setInterceptsMouseClicks(false, false);
    }
    void paint(juce::Graphics&) override { ++paints; }
    int paints = 0;
};

// The module type of a typed section whose panel has the most rows of widgets.
unsigned char deepestModuleType(unsigned char section);

// A press at `start` of `c`, drags through the given offsets from it and the release at the
// last one. The offsets are taken on the window, so they stay right while `c` scrolls away
// under the pointer.
void grabDrag(TestWindow& window, juce::Component& c, juce::Point<int> start,
              std::initializer_list<juce::Point<int>> offsets);

// A wheel gesture with both deltas and keyboard modifiers (Shift), as a display that sends
// sideways wheel events would deliver it, at a point of `c`.
void injectWheel(TestWindow& window, juce::Component& c, juce::Point<int> p, float deltaX, float deltaY,
                 juce::ModifierKeys mods = {});

}  // namespace zorna_test
