// The toolbar button and the toolbar knob under events injected into a window of the test
// display, with their colours probed in both colour sets.
#include <gtest/gtest.h>

#include "editor/components/kul_icon_glyphs.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_toolbar_button.h"
#include "editor/components/kul_toolbar_knob.h"
#include "probes.h"
#include "recording_editor.h"
#include "test_window.h"

#include <cmath>

using namespace zorna_test;

namespace {

struct Toolbar : ::testing::Test {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    RecordingEditor editor;
    TestWindow window{400, 200, &lf};
    juce::Colour id(int colourId) const { return lf.findColour(colourId); }
};

struct Change {
    int value;
    bool begins;
};

}  // namespace

TEST_F(Toolbar, ButtonColoursInBothStyles) {
    // (outlined, state) -> fill and content colour ids; the content is probed as the colour
    // of a solid square glyph-free text block is not, so it is checked through a text's ink.
    enum State { idle, hovered, pressed, active, unlit, disabled };
    struct Case {
        bool outlined;
        State state;
        int background, fill, content;
    } const cases[] = {
        {false, idle, accentDeepColourId, accentDeepColourId, accentDeepTextColourId},
        {false, hovered, accentDeepColourId, accentLightColourId, accentLightTextColourId},
        {false, pressed, accentDeepColourId, accentDarkColourId, accentDarkTextColourId},
        {false, active, accentDeepColourId, accentDeepTextColourId, accentDeepColourId},
        {false, unlit, accentDeepColourId, accentDeepColourId, accentDeepTextColourId},
        {false, disabled, accentDeepColourId, accentDeepColourId, accentDeepTextColourId},
        {true, idle, panelBackgroundColourId, panelBackgroundColourId, mainTextColourId},
        {true, hovered, panelBackgroundColourId, accentLightColourId, accentLightTextColourId},
        {true, pressed, panelBackgroundColourId, accentDarkColourId, accentDarkTextColourId},
        {true, active, panelBackgroundColourId, accentDarkColourId, accentDarkTextColourId},
        {true, unlit, panelBackgroundColourId, panelBackgroundColourId, mainTextColourId},
        {true, disabled, panelBackgroundColourId, panelBackgroundColourId, mainTextColourId},
    };
    for (auto const& c : cases) {
        KULToolbarButton button(editor);
        button.outlinedStyle = c.outlined;
        // The icon font's filled square: its middle is the content colour exactly.
        button.setIcon(FontAwesomeIcon(0xF0C8));
        window.place(button, {20, 20, 80, 40});
        window.moveAway();
        if (c.state == hovered || c.state == pressed) window.moveTo(button, {40, 20});
        if (c.state == pressed) window.press(button, {40, 20});
        if (c.state == active) button.setActive(true);
        if (c.state == unlit) button.setUnlit(true);
        if (c.state == disabled) button.setEnabled(false);
        const auto image = window.snapshot(button);
        const auto fill = id(c.fill);
        auto content = id(c.content);
        if (c.state == unlit || c.state == disabled) content = content.interpolatedWith(fill, 0.5f);
        SCOPED_TRACE(testing::Message() << "outlined " << c.outlined << " state " << c.state);
        EXPECT_EQ(hex(pixelAt(image, 0, 0)), hex(id(c.background).getARGB()));
        // Inside the rounded fill, away from the text and the outline.
        EXPECT_EQ(hex(pixelAt(image, 6, 20)), hex(fill.getARGB()));
        EXPECT_EQ(hex(pixelAt(image, 40, 20)), hex(content.getARGB()));
        if (c.state == pressed) window.release(button, {40, 20});
    }
}

TEST_F(Toolbar, OutlineOnlyOnARestingOutlinedButton) {
    KULToolbarButton button(editor);
    button.outlinedStyle = true;
    window.place(button, {20, 20, 80, 32});  // corner 4: the outline runs 2 px in, 4 px thick
    window.moveAway();
    const auto panel = id(panelBackgroundColourId);
    const auto resting = window.snapshot(button);
    EXPECT_NE(hex(pixelAt(resting, 40, 2)), hex(panel.getARGB())) << "the outline is drawn";
    EXPECT_EQ(hex(pixelAt(resting, 40, 16)), hex(panel.getARGB()));
    button.setActive(true);
    EXPECT_EQ(hex(pixelAt(window.snapshot(button), 40, 2)), hex(id(accentDarkColourId).getARGB()))
        << "no outline on an active button";
}

TEST_F(Toolbar, ButtonContentKinds) {
    KULToolbarButton button(editor);
    window.place(button, {20, 20, 64, 40});
    window.moveAway();
    const auto bg = id(accentDeepColourId);
    EXPECT_EQ(button.contentKind(), KULToolbarButton::noContent);
    EXPECT_FALSE(hasInk(window.snapshot(button), {2, 2, 60, 36}, bg, 2)) << "nothing drawn at first";

    button.setIcon(FontAwesome_Undo);
    EXPECT_EQ(button.contentKind(), KULToolbarButton::fontAwesomeContent);
    EXPECT_TRUE(hasInk(window.snapshot(button), {22, 10, 20, 20}, bg));
    button.setIcon(FontAwesomeIcon(0));
    EXPECT_FALSE(hasInk(window.snapshot(button), {2, 2, 60, 36}, bg, 2)) << "no glyph set";

    // Our MIDI plug: ink on its ring and pins, none in the middle of the ring between them.
    button.setIcon(juce::String("midiplug"));
    EXPECT_EQ(button.contentKind(), KULToolbarButton::glyphContent);
    const auto plug = window.snapshot(button);  // side 30, square (17, 5, 30, 30)
    EXPECT_TRUE(hasInk(plug, {17, 18, 2, 4}, bg)) << "ring, left";
    EXPECT_TRUE(hasInk(plug, {30, 5, 4, 2}, bg)) << "ring, top";
    EXPECT_TRUE(hasInk(plug, {31, 11, 2, 2}, bg)) << "top pin";
    EXPECT_FALSE(hasInk(plug, {30, 22, 4, 3}, bg)) << "open centre below the pins";
    EXPECT_EQ(hex(centreOf(plug, {31, 11, 2, 2})), hex(id(accentDeepTextColourId).getARGB()));
    for (auto const* name : {"", "no-such-glyph"}) {
        button.setIcon(juce::String(name));
        EXPECT_FALSE(hasInk(window.snapshot(button), {2, 2, 60, 36}, bg, 2)) << name;
    }

    // Text alone, centred; a caption goes into the top 13 pixels, the text below it.
    button.setText("OFF");
    EXPECT_EQ(button.contentKind(), KULToolbarButton::textContent);
    auto image = window.snapshot(button);
    EXPECT_TRUE(hasInk(image, {10, 12, 44, 16}, bg));
    EXPECT_FALSE(hasInk(image, {2, 2, 60, 3}, bg));
    button.setFontSize(10.0f);
    button.setAboveText("TUNING");
    image = window.snapshot(button);
    EXPECT_TRUE(hasInk(image, {4, 2, 56, 10}, bg)) << "caption";
    EXPECT_TRUE(hasInk(image, {10, 18, 44, 14}, bg)) << "text";
    EXPECT_EQ(button.getAboveText(), "TUNING");
    button.setText("");
    image = window.snapshot(button);
    EXPECT_FALSE(hasInk(image, {4, 18, 56, 18}, bg)) << "no text below the caption";
}

TEST_F(Toolbar, ButtonClicksAndHelp) {
    KULToolbarButton button(editor);
    button.setHelp("Undo", "Undo the last change");
    window.place(button, {20, 20, 32, 32});
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    window.moveTo(button, {10, 10});
    EXPECT_TRUE(editor.helpShown);
    EXPECT_EQ(editor.helpTitle, "Undo");

    // Away and released outside: nothing; back over it: one click.
    window.press(button, {10, 10});
    EXPECT_TRUE(button.isPressed());
    window.dragTo(button, {100, 10});
    EXPECT_FALSE(button.isHovered());
    window.release(button, {100, 10});
    EXPECT_EQ(clicks, 0);
    window.press(button, {10, 10});
    window.dragTo(button, {100, 10});
    window.dragTo(button, {12, 12});
    window.release(button, {12, 12});
    EXPECT_EQ(clicks, 1);
    // The right button neither presses nor clicks.
    window.click(button, {10, 10}, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button.isPressed());

    // On mouse down: once per press, never on release.
    button.triggerOnMouseDown = true;
    window.press(button, {10, 10});
    EXPECT_EQ(clicks, 2);
    window.release(button, {10, 10});
    EXPECT_EQ(clicks, 2);

    // Disabling a hovered button clears its look and the help line; a disabled button ignores
    // everything; unhover clears the hover whatever the enablement.
    window.moveTo(button, {10, 10});
    EXPECT_TRUE(button.isHovered());
    button.setEnabled(false);
    EXPECT_FALSE(button.isHovered());
    EXPECT_FALSE(editor.helpShown);
    window.click(button, {10, 10});
    EXPECT_EQ(clicks, 2);
    button.setEnabled(true);
    window.moveAway();
    window.moveTo(button, {10, 10});
    EXPECT_TRUE(button.isHovered());
    button.unhover();
    EXPECT_FALSE(button.isHovered());
    EXPECT_FALSE(editor.helpShown);
}

TEST_F(Toolbar, KnobDragsWithAccelerationShiftAndLimits) {
    KULToolbarKnob knob(editor);
    window.place(knob, {20, 20, 32, 32});
    std::vector<Change> changes;
    knob.onValueChange = [&](unsigned char v, bool begins) { changes.push_back({v, begins}); };

    struct Case {
        int start, dy;
        bool shift;
        int expected;  // -1: no change reported
    } const cases[] = {
        {100, -10, false, 131},  // 100 + 10 x (0.26666668 x 10 + 0.46666664) = 131.33
        {100, -10, true, 101},   // Shift: one step
        {100, 10, false, 68},    // 100 - 31.33 = 68.67
        {100, -2, false, 102},   // no acceleration up to 2 pixels
        {100, -30, false, 250},  // factor 5 from 17 pixels
        {255, -10, false, -1},   // at the top, upwards: nothing
        {0, 10, false, -1},      // at the bottom, downwards: nothing
    };
    for (auto const& c : cases) {
        knob.setValue((unsigned char)c.start);
        changes.clear();
        window.moveTo(knob, {16, 16}, 1000);  // not a double click with the case before
        window.press(knob, {16, 16});
        window.dragTo(knob, {16, 16 + c.dy}, c.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());
        window.release(knob, {16, 16 + c.dy});
        SCOPED_TRACE(testing::Message() << c.start << " " << c.dy << " " << c.shift);
        if (c.expected < 0) {
            EXPECT_TRUE(changes.empty());
            EXPECT_EQ(knob.getValue(), c.start);
        } else {
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_EQ(changes[0].value, c.expected);
            EXPECT_TRUE(changes[0].begins);
            EXPECT_EQ(knob.getValue(), c.expected);
        }
    }

    // Later events of the same press report no beginning; the deltas are taken between events.
    knob.setValue(100);
    changes.clear();
    window.moveTo(knob, {16, 16}, 1000);
    window.press(knob, {16, 16});
    window.dragTo(knob, {16, 15});
    window.dragTo(knob, {16, 14});
    window.release(knob, {16, 14});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].begins);
    EXPECT_EQ(changes[1].value, 102);
    EXPECT_FALSE(changes[1].begins);

    // A drag that starts at the top and first pushes further up, then comes down: the first
    // event that changes the value begins the gesture, so the owner still gets its undo step.
    knob.setValue(255);
    changes.clear();
    window.moveTo(knob, {16, 16}, 1000);
    window.press(knob, {16, 16});
    window.dragTo(knob, {16, 10});
    window.dragTo(knob, {16, 12});
    window.dragTo(knob, {16, 14});
    window.release(knob, {16, 14});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].value, 253);
    EXPECT_TRUE(changes[0].begins);
    EXPECT_FALSE(changes[1].begins);

    // Only the left button drags; a disabled knob does not move.
    knob.setValue(100);
    changes.clear();
    window.moveTo(knob, {16, 16}, 1000);
    window.press(knob, {16, 16}, juce::ModifierKeys::rightButtonModifier);
    window.dragTo(knob, {16, 6});
    window.release(knob, {16, 6});
    knob.setEnabled(false);
    window.press(knob, {16, 16});
    window.dragTo(knob, {16, 6});
    window.release(knob, {16, 6});
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(knob.getValue(), 100);
}

TEST_F(Toolbar, KnobWheelFinePositionAndGestures) {
    KULToolbarKnob knob(editor);
    window.place(knob, {20, 20, 32, 32});
    std::vector<Change> changes;
    knob.onValueChange = [&](unsigned char v, bool begins) { changes.push_back({v, begins}); };

    // A notch of the X11 backend (50/256) moves 19.53 steps; a synthesized one of 120/256
    // moves 46.875. Fractions are kept in the fine position.
    knob.setValue(100);
    window.moveTo(knob, {16, 16});
    window.wheel(knob, {16, 16}, 50.0f / 256.0f);
    window.wheel(knob, {16, 16}, 50.0f / 256.0f);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].value, 119);
    EXPECT_TRUE(changes[0].begins);
    EXPECT_EQ(changes[1].value, 139);  // 139.06: the fraction was carried
    EXPECT_FALSE(changes[1].begins) << "one gesture while the pointer stays";
    window.wheel(knob, {16, 16}, -120.0f / 256.0f);
    EXPECT_EQ(knob.getValue(), 92);

    // Leaving ends the wheel gesture.
    window.moveAway();
    changes.clear();
    window.moveTo(knob, {16, 16});
    window.wheel(knob, {16, 16}, 120.0f / 256.0f);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].begins);

    // Beyond 255 the fine position runs on: the value shows 255 and falls only once the fine
    // position is back under 256.
    knob.setValue(250);
    changes.clear();
    for (int i = 0; i < 3; ++i) window.wheel(knob, {16, 16}, 120.0f / 256.0f);  // fine 390.6
    EXPECT_EQ(knob.getValue(), 255);
    EXPECT_GT(knob.getFinePosition(), 390.0f);
    ASSERT_EQ(changes.size(), 1u);
    window.wheel(knob, {16, 16}, -120.0f / 256.0f);  // 343.75
    window.wheel(knob, {16, 16}, -120.0f / 256.0f);  // 296.875
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(knob.getValue(), 255);
    window.wheel(knob, {16, 16}, -120.0f / 256.0f);  // 250
    EXPECT_EQ(knob.getValue(), 250);
    // A wheel delta that is not a number changes nothing.
    juce::MouseWheelDetails nan{};
    nan.deltaY = std::nanf("");
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &knob, &knob, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    knob.mouseWheelMove(e, nan);
    EXPECT_EQ(knob.getValue(), 250);
    EXPECT_EQ(knob.getFinePosition(), 250.0f);
}

TEST_F(Toolbar, KnobDoubleClickSetValueAndPaint) {
    KULToolbarKnob knob(editor);
    window.place(knob, {20, 20, 80, 80});
    std::vector<Change> changes;
    knob.onValueChange = [&](unsigned char v, bool begins) { changes.push_back({v, begins}); };
    knob.setDefaultValue(200);
    knob.setValue(17);
    EXPECT_TRUE(changes.empty()) << "setValue reports nothing";
    EXPECT_EQ(knob.getFinePosition(), 17.0f);
    window.moveAway();
    window.click(knob, {40, 40});
    window.click(knob, {40, 40});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value, 200);
    EXPECT_FALSE(changes[0].begins);
    EXPECT_EQ(knob.getValue(), 200);

    // Paint: the body in the dark accent, the value arc in the deep text colour over the track
    // from the lower left; at 0 the arc's end near the right is track, at 255 it is value.
    const auto valueColour = id(accentDeepTextColourId);
    knob.setValue(0);
    auto image = window.snapshot(knob);  // inner 74, r 36, stroke 4.2, centre (40, 40)
    EXPECT_EQ(hex(pixelAt(image, 40, 40)), hex(id(accentDarkColourId).getARGB()));
    EXPECT_EQ(hex(pixelAt(image, 1, 1)), hex(id(accentDeepColourId).getARGB()));
    const int rx = 76, ry = 40;  // three o'clock, on the arc
    EXPECT_NE(hex(pixelAt(image, rx, ry)), hex(valueColour.getARGB()));
    knob.setValue(255);
    image = window.snapshot(knob);
    EXPECT_EQ(hex(pixelAt(image, rx, ry)), hex(valueColour.getARGB()));
    // The pointer at 255 points to the lower right (504 degrees from twelve o'clock).
    const double a = 2.1991153 + 255 * 0.019711953;
    EXPECT_EQ(hex(pixelAt(image, 40 + int(std::lround(0.22 * 74 * std::cos(a))), 40 + int(std::lround(0.22 * 74 * std::sin(a))))),
              hex(valueColour.getARGB()));
    // and at 0 to the lower left, where at 255 there is only the body.
    const double a0 = 2.1991153;
    const juce::Point<int> lowerLeft(40 + int(std::lround(0.22 * 74 * std::cos(a0))), 40 + int(std::lround(0.22 * 74 * std::sin(a0))));
    EXPECT_EQ(hex(pixelAt(image, lowerLeft.x, lowerLeft.y)), hex(id(accentDarkColourId).getARGB()));
    knob.setValue(0);
    image = window.snapshot(knob);
    EXPECT_EQ(hex(pixelAt(image, lowerLeft.x, lowerLeft.y)), hex(valueColour.getARGB()));
}
