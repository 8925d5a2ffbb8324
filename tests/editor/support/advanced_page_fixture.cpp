/*
 * Finds the module type with the most grid rows from the patch tables, and feeds drag and wheel
 * gestures into a test window at points given in a component's own coordinates.
 */
#include "advanced_page_fixture.h"

#include "patch/metapatch.h"

#include <algorithm>

namespace zorna_test {

unsigned char deepestModuleType(unsigned char section) {
    const auto& sec = metapatch_section[section];
    unsigned char best = 0;
    int bestRows = 0;
    for (unsigned t = 1; t < sec.type_count; ++t) {
        const auto& m = sec.modules[t];
        // Four grid positions make a row, so position 9 needs 9 / 4 + 1 = 3 rows.
        int rows = 0;
        // The type selector (parameter 0) has no grid cell of its own.
        for (unsigned i = 1; i < m.param_count; ++i) rows = std::max(rows, m.params[i].display_position / 4 + 1);
        // Strictly greater, so the lowest type wins a tie; type 0 comes back when no type has
        // rows.
        if (rows > bestRows) {
            bestRows = rows;
            best = (unsigned char)t;
        }
    }
    return best;
}

void grabDrag(TestWindow& window, juce::Component& c, juce::Point<int> start,
              std::initializer_list<juce::Point<int>> offsets) {
    const auto origin = window.getLocalPoint(&c, start);
    window.press(c, start);
    // Stays (0, 0) with no offsets, so the release then falls on the start point.
    juce::Point<int> last;
    for (auto o : offsets) {
        window.dragTo(window, origin + o);
        last = o;
    }
    window.release(window, origin + last);
}

void injectWheel(TestWindow& window, juce::Component& c, juce::Point<int> p, float deltaX, float deltaY,
                 juce::ModifierKeys mods) {
    window.moveTo(c, p);
    juce::MouseWheelDetails details{};
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    juce::ModifierKeys::currentModifiers = mods;
    window.getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse,
                                       window.getLocalPoint(&c, p).toFloat(), juce::Time::currentTimeMillis(), details);
    juce::ModifierKeys::currentModifiers = {};
    pumpMessages(5);
}

}  // namespace zorna_test
