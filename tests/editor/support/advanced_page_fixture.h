// Pieces shared by the tests of the module columns and the advanced page.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/components/kul_advanced_view_component.h"
#include "recording_editor.h"
#include "test_window.h"

#include <functional>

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

// A wheel gesture with both deltas and keyboard modifiers (Shift), as a display that sends
// sideways wheel events would deliver it, at a point of `c`.
void injectWheel(TestWindow& window, juce::Component& c, juce::Point<int> p, float deltaX, float deltaY,
                 juce::ModifierKeys mods = {});

// The first factory patch named `name`; the default patch when none is.
patch_t factoryPatchNamed(const char* name);

}  // namespace zorna_test
