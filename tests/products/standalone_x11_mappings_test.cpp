// The standalone program's meter popup under synthesized X events: the "A" meter right-clicked,
// its first controller's submenu opened and a controller chosen; the popup then names the new
// controller, also after the program was closed and started again. What the display shows
// matches reviewed pictures (tests/editor/reference).
#include "products/standalone_x11_fixture.h"

namespace {

using namespace zorna_x11;

// Editor coordinates (1250 x 768): the "A" meter's centre in the status bar. The popup opens
// with its lower right corner at the pointer, so its row "1. CC 1" (above "2. None") lies 33
// pixels up and 128 to the left; the 122 controllers open to the popup's left in one column
// that starts at the window's top, "CC 7" its tenth row.
const juce::Point<int> kMeterA{1125, 708};
const juce::Point<int> kFirstControllerRow = kMeterA + juce::Point<int>(-128, -33);
const juce::Point<int> kCC7{817, 4 + 2 + 9 * 22 + 11};

class StandaloneMappings : public Standalone {
protected:
    void pointTo(juce::Point<int> at, int waitMs = 300) {
        XTestFakeMotionEvent(display, DefaultScreen(display), at.x, at.y, CurrentTime);
        XFlush(display);
        sleepMs(waitMs);
    }
    void press(unsigned button, juce::Point<int> at) {
        pointTo(at, 150);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XFlush(display);
        sleepMs(80);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XFlush(display);
        sleepMs(600);
    }
    void shot(juce::Point<int> origin, juce::String const& name) {
        const auto image = grab({origin.x, origin.y, 1250, 768});
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(zorna_test::compareWithReference(image, name), "");
    }
};

TEST_F(StandaloneMappings, AMeterRightClickedAndAControllerChosen) {
    start();
    auto origin = editorOrigin(1250, 768);
    press(3, origin + kMeterA);
    shot(origin, "standalone_mappings_meter_popup");

    // A pause on the row opens its submenu.
    pointTo(origin + kFirstControllerRow, 150);
    pointTo(origin + kFirstControllerRow + juce::Point<int>(4, 0), 700);
    shot(origin, "standalone_mappings_controllers");

    press(1, origin + kCC7);
    parkPointer();
    sleepMs(300);
    press(3, origin + kMeterA);
    shot(origin, "standalone_mappings_chosen");
    // A click elsewhere dismisses the popup and changes nothing.
    press(1, origin + juce::Point<int>(700, 150));
    EXPECT_TRUE(close());

    // The mapping belongs to the saved state: the next start names the same controller (with
    // an empty undo history).
    start();
    origin = editorOrigin(1250, 768);
    press(3, origin + kMeterA);
    shot(origin, "standalone_mappings_restarted");
    press(1, origin + juce::Point<int>(700, 150));
    EXPECT_TRUE(close());
}

}  // namespace
