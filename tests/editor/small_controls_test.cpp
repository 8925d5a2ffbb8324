// The small controls under events injected into a window of the test display.
#include <gtest/gtest.h>

#include "editor/components/kul_cpu_load_component.h"
#include "editor/components/kul_label_component.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_text_button.h"
#include "editor/components/kul_value_meter_component.h"
#include "probes.h"
#include "recording_editor.h"
#include "test_window.h"

using namespace zorna_test;

namespace {

// Counts the paints of a component, to see whether a setter repainted.
template <typename C>
class Counted : public C {
public:
    using C::C;
    // The count goes up first and the real paint still runs, so a counted component draws as it
    // normally would.
    void paint(juce::Graphics& g) override {
        ++paints;
        C::paint(g);
    }
    int paints = 0;
};

// Paints of `c` caused by `change`, after the window has settled.
template <typename C, typename F>
int paintsCausedBy(TestWindow& window, Counted<C>& c, F&& change) {
    // Repaints in JUCE are only marked here and delivered later by the message loop. This first
    // settle drains those left over from placing the component or from earlier setters, so they
    // are not charged to `change`.
    window.settle();
    c.paints = 0;
    change();
    // Gives a repaint asked for by `change` the time to arrive; without it the count would read 0
    // even for a setter that repaints.
    window.settle();
    return c.paints;
}

struct SmallControls : ::testing::Test {
    // Declared before the window, which holds a pointer to it: members are destroyed in reverse
    // order, so the window goes first.
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    RecordingEditor editor;
    TestWindow window{400, 200, &lf};
};

}  // namespace

TEST_F(SmallControls, TextButtonClicksOnlyWhenReleasedOverIt) {
    KULTextButton button(editor);
    button.setText("OSC 1");
    button.setHelp("Oscillator 1", "Shows the first oscillator");
    window.place(button, {20, 20, 80, 20});
    int clicks = 0;
    button.onClick = [&] {
        ++clicks;
        editor.note("onClick");
        // Checked inside the callback, because once the release has returned the order of the two
        // can no longer be seen from this flag.
        EXPECT_FALSE(editor.helpShown) << "the help is hidden before the callback runs";
    };

    // Pressed, dragged off and released outside: no click, neither pressed nor lit.
    window.press(button, {10, 10});
    EXPECT_TRUE(button.isPressed());
    EXPECT_TRUE(editor.helpShown);
    EXPECT_EQ(editor.helpTitle, "Oscillator 1");
    // The button is 80 wide, so x 200 is well outside it, yet the drag is still reported to the
    // component that took the press.
    window.dragTo(button, {200, 10});
    EXPECT_FALSE(button.isHovered());
    window.release(button, {200, 10});
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button.isPressed());
    EXPECT_FALSE(button.isHovered());
    // A corner patch away from the text, which must show the plain fill of a button that is
    // neither active nor hovered.
    EXPECT_EQ(hex(centreOf(window.snapshot(button), {0, 0, 6, 6})), hex(lf.findColour(accentLightColourId).getARGB()));

    // Pressed, dragged off and back, released over it: one click, after the help was hidden.
    window.press(button, {10, 10});
    window.dragTo(button, {200, 10});
    window.dragTo(button, {12, 8});
    EXPECT_TRUE(button.isHovered());
    // Drops the calls made by the press and the drags, so entries 0 and 1 below come from the
    // release alone.
    editor.calls.clear();
    window.release(button, {12, 8});
    EXPECT_EQ(clicks, 1);
    // An ASSERT, since the two lines after it index the list and must not run on a shorter one.
    ASSERT_GE(editor.calls.size(), 2u);
    EXPECT_EQ(editor.calls[0], "hideHelp");
    EXPECT_EQ(editor.calls[1], "onClick");

    // Other buttons neither press nor click.
    window.press(button, {10, 10}, juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE(button.isPressed());
    window.release(button, {10, 10});
    EXPECT_EQ(clicks, 1);
}

TEST_F(SmallControls, TextButtonFillsAndTextColours) {
    KULTextButton button(editor);
    window.place(button, {20, 20, 80, 20});
    // The active button of a focused module shows the dark accent when not hovered, in every
    // scheme; an unlit text is halfway toward the fill.
    for (int mode = 0; mode < kKULColourSchemeModeCount; ++mode) {
        lf.setScheme({KULColourSchemeMode(mode), KULColourSchemeColorGreen});
        button.sendLookAndFeelChange();
        // With no text the whole 80 x 20 area has to be one colour; a single glyph would make the
        // solid checks fail.
        button.setText("");
        button.setActive(true);
        EXPECT_TRUE(isSolid(window.snapshot(button), {0, 0, 80, 20}, lf.findColour(accentDarkColourId))) << mode;
        button.setActive(false);
        EXPECT_TRUE(isSolid(window.snapshot(button), {0, 0, 80, 20}, lf.findColour(accentLightColourId))) << mode;
    }
    button.setText("LFO");
    // The loop leaves the button inactive in the last scheme, so its fill, and the colour the ink
    // is compared with, is the light accent.
    const auto lit = window.snapshot(button);
    EXPECT_TRUE(hasInk(lit, {20, 2, 40, 16}, lf.findColour(accentLightColourId)));
    button.setUnlit(true);
    const auto unlit = window.snapshot(button);
    EXPECT_TRUE(hasInk(unlit, {20, 2, 40, 16}, lf.findColour(accentLightColourId), 8));
    // Both images hold the same text on the same fill, so one differing pixel is enough; the flag
    // in both loop conditions ends the search there.
    bool differs = false;
    for (int y = 0; y < 20 && !differs; ++y)
        for (int x = 0; x < 80 && !differs; ++x) differs = lit.getPixelAt(x, y) != unlit.getPixelAt(x, y);
    EXPECT_TRUE(differs) << "an unlit text is drawn in another colour";
}

TEST_F(SmallControls, DisabledControlsShowNoHelp) {
    KULTextButton button(editor);
    KULValueMeterComponent meter(editor);
    KULLabelComponent label(editor);
    KULCPULoadComponent gauge(editor);
    button.setHelp("b", "b");
    meter.setHelp("m", "m");
    label.setHelp("l", "l");
    // The gauge is given no help above because it brings its own, which is checked at the end of
    // the test.
    juce::Component* all[] = {&button, &meter, &label, &gauge};
    // Left edges at 10, 100, 190 and 280 with a width of 80 leave 10 px between neighbours, so a
    // point in one control is never over another.
    for (int i = 0; i < 4; ++i) window.place(*all[i], {10 + 90 * i, 10, 80, 22});
    for (auto* c : all) {
        window.moveTo(*c, {5, 5});
        EXPECT_TRUE(editor.helpShown);
        window.moveAway();
        EXPECT_FALSE(editor.helpShown);
        c->setEnabled(false);
        // Forgets the help shown while the control was enabled, so the count below covers just the
        // hover over the disabled one.
        editor.calls.clear();
        window.moveTo(*c, {5, 5});
        window.moveAway();
        EXPECT_EQ(editor.count("showHelp"), 0);
        // The gauge has to be enabled again for the last part, which starts by expecting its help.
        c->setEnabled(true);
    }
    // Disabling a control under the pointer takes its help away.
    window.moveTo(gauge, {5, 5});
    EXPECT_TRUE(editor.helpShown);
    EXPECT_EQ(editor.helpTitle, "Patch load on Zorna Kez");
    EXPECT_EQ(editor.helpText,
              "The amount of resources used by the patch (must stay under 100% to run on Zorna Kez)");
    // The pointer does not move between this call and the check, so the help has to go away
    // through the change of state itself.
    gauge.setEnabled(false);
    EXPECT_FALSE(editor.helpShown);
}

TEST_F(SmallControls, MeterBarsAtKnownValues) {
    KULValueMeterComponent meter(editor);
    window.place(meter, {20, 20, 22, 22});  // inner rectangle (1, 2, 20, 18)
    const auto bar = lf.findColour(accentLightColourId), track = lf.findColour(accentDarkColourId);
    // One-sided bars grow up from the bottom: 0.5 of 18 is 9 high, starting at y 2 + 18 - 9 = 11.
    // Two-sided bars grow sideways from the middle, x 11, with 10 px each way: 0.5 covers x 11 to
    // 16 and -0.5 covers x 6 to 11. At 0 the first kind keeps an empty rectangle on the bottom
    // edge, while the second gives the default one.
    const struct {
        bool twoSided;
        float value;
        juce::Rectangle<int> bar;
    } cases[] = {
        {false, 1.0f, {1, 2, 20, 18}},  {false, 0.5f, {1, 11, 20, 9}},  {false, 0.0f, {1, 20, 20, 0}},
        {true, -1.0f, {1, 2, 10, 18}},  {true, 1.0f, {11, 2, 10, 18}},  {true, 0.5f, {11, 2, 5, 18}},
        {true, -0.5f, {6, 2, 5, 18}},   {true, 0.0f, {}},
    };
    for (auto const& c : cases) {
        meter.setBidirectional(c.twoSided);
        meter.setValue(c.value);
        EXPECT_EQ(meter.barBounds(), c.bar) << c.twoSided << " " << c.value;
        const auto image = window.snapshot(meter);
        if (!c.bar.isEmpty()) EXPECT_TRUE(isSolid(image, c.bar, bar)) << c.value;
        // Pixel (0, 0) lies outside the inner rectangle, so it keeps the background colour
        // whatever the value.
        EXPECT_EQ(hex(pixelAt(image, 0, 0)), hex(lf.findColour(accentDeepColourId).getARGB()));
        // Column 1 is bare track only when the bar starts further right, as in the two-sided cases
        // 1, 0.5 and -0.5; the other cases have x 1 or 0 and are skipped.
        if (c.bar.getX() > 1) EXPECT_EQ(hex(pixelAt(image, 1, 10)), hex(track.getARGB()));
    }
    // The title is drawn over the bar.
    meter.setTitle("PB");
    EXPECT_TRUE(hasInk(window.snapshot(meter), {1, 2, 20, 18}, bar));
    EXPECT_EQ(meter.getTitle(), "PB");
}

TEST_F(SmallControls, MeterValuesAreSafeAndRepaintOnlyOnChange) {
    Counted<KULValueMeterComponent> meter(editor);
    window.place(meter, {20, 20, 22, 22});
    meter.setValue(0.25f);
    EXPECT_EQ(paintsCausedBy(window, meter, [&] { meter.setValue(0.25f); }), 0);
    EXPECT_GE(paintsCausedBy(window, meter, [&] { meter.setValue(0.75f); }), 1);
    // Values that are not finite read back as 0 and are not clamped to an end of the range, so
    // infinity does not give a full bar.
    for (float v : {std::nanf(""), INFINITY, -INFINITY}) {
        meter.setValue(v);
        EXPECT_EQ(meter.getValue(), 0.0f) << v;
    }
    // Too large a finite value is clamped: 7 gives the same full bar as 1.
    meter.setValue(7.0f);
    EXPECT_EQ(meter.barBounds(), juce::Rectangle<int>(1, 2, 20, 18));
    meter.setValue(-3.0f);
    EXPECT_EQ(meter.getValue(), 0.0f);
    meter.setBidirectional(true);
    // Set again after the mode change, because the one-sided meter had already turned -3 into 0.
    // With two sides the lower limit is -1, so the whole left half fills.
    meter.setValue(-3.0f);
    EXPECT_EQ(meter.barBounds(), juce::Rectangle<int>(1, 2, 10, 18));
}

TEST_F(SmallControls, MeterRightClick) {
    KULValueMeterComponent meter(editor);
    window.place(meter, {20, 20, 22, 22});
    int rightClicks = 0;
    meter.onRightClick = [&] { ++rightClicks; };
    window.click(meter, {10, 10});
    EXPECT_EQ(rightClicks, 0);
    window.click(meter, {10, 10}, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(rightClicks, 1);
    meter.setEnabled(false);
    window.click(meter, {10, 10}, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(rightClicks, 1);
}

TEST_F(SmallControls, LabelPillFontAndClicksToTheParent) {
    // Records positions in its own coordinates, to show that clicks on the label reach the parent
    // and are translated on the way.
    struct Parent : juce::Component {
        std::vector<juce::Point<int>> downs, ups;
        void mouseDown(const juce::MouseEvent& e) override { downs.push_back(e.getPosition()); }
        void mouseUp(const juce::MouseEvent& e) override { ups.push_back(e.getPosition()); }
    } parent;
    window.place(parent, {10, 10, 300, 100});
    Counted<KULLabelComponent> label(editor);
    parent.addAndMakeVisible(label);
    label.setBounds(50, 40, 120, 16);
    label.setText("Cutoff");

    EXPECT_NEAR(label.font().getHeight(), 12.0f, 1e-4f);  // the initial size
    // Size 0 makes the font follow the height of the label. At height 16 that equals the initial
    // 12, so only the resize to 24, giving 0.75 x 24 = 18, tells the two apart.
    label.setFontSize(0.0f);
    EXPECT_NEAR(label.font().getHeight(), 12.0f, 1e-4f);  // 0.75 x 16
    label.setSize(120, 24);
    EXPECT_NEAR(label.font().getHeight(), 18.0f, 1e-4f);
    // Back to 16 high, which the pill numbers below rely on.
    label.setSize(120, 16);

    EXPECT_TRUE(label.pillBounds().isEmpty());
    label.setEmphasis(true);
    // Measured with the label's own font, so the expected pill does not depend on which typeface
    // the machine has.
    const int tw = label.font().getStringWidth("Cutoff");
    // The pill is the centred text box grown by 8 px at each side and 3 px above and below. A 12
    // px font in 16 px starts at y 2, so the pill runs from y -1 to 17, one pixel past the label
    // at both ends.
    EXPECT_EQ(label.pillBounds(), juce::Rectangle<int>((120 - tw) / 2 - 8, (16 - 12) / 2 - 3, tw + 16, 18));
    // The pill stays centred whatever the justification.
    label.setJustificationType(juce::Justification::centredLeft);
    EXPECT_EQ(label.pillBounds().getCentreX(), (120 - tw) / 2 + tw / 2);
    const auto image = window.snapshot(label);
    // Three pixels in from the left edge is inside the pill, while (1, 1) is beside it and shows
    // the panel behind.
    EXPECT_EQ(hex(pixelAt(image, label.pillBounds().getX() + 3, 8)), hex(lf.findColour(secondaryTextColourId).getARGB()));
    EXPECT_EQ(hex(pixelAt(image, 1, 1)), hex(lf.findColour(panelBackgroundColourId).getARGB()));

    // Emphasis is already on and the size already 0, so neither call changes anything to draw.
    EXPECT_EQ(paintsCausedBy(window, label, [&] { label.setEmphasis(true); }), 0);
    EXPECT_EQ(paintsCausedBy(window, label, [&] { label.setFontSize(0.0f); }), 0);
    EXPECT_GE(paintsCausedBy(window, label, [&] { label.setEmphasis(false); }), 1);

    window.click(label, {5, 6});
    ASSERT_EQ(parent.downs.size(), 1u);
    // The label sits at (50, 40) in the parent, so its point (5, 6) arrives as (55, 46).
    EXPECT_EQ(parent.downs[0], juce::Point<int>(55, 46));
    ASSERT_EQ(parent.ups.size(), 1u);
}

TEST_F(SmallControls, LoadGaugeAtKnownLoads) {
    Counted<KULCPULoadComponent> gauge(editor);
    window.place(gauge, {20, 20, 108, 20});  // inner rectangle (4, 2, 100, 16)
    EXPECT_EQ(gauge.getText(), "0%");
    // The inner width of 100 makes one percent one pixel. Above 100 the bar stops at the full
    // width while the text keeps the real load, and the bar colour changes at 101, not at 100.
    const struct {
        unsigned short load;
        const char* text;
        int barWidth;
        int barId, textId;
    } cases[] = {
        {0, "0%", 0, accentLightColourId, accentLightTextColourId},
        {87, "87%", 87, accentLightColourId, accentLightTextColourId},
        {100, "100%", 100, accentLightColourId, accentLightTextColourId},
        {101, "101%", 100, softLineColourId, mainTextColourId},
        {250, "250%", 100, softLineColourId, mainTextColourId},
    };
    for (auto const& c : cases) {
        gauge.setCPULoad(c.load);
        EXPECT_EQ(gauge.getText(), c.text);
        EXPECT_EQ(gauge.barBounds(), juce::Rectangle<int>(4, 2, c.barWidth, 16)) << c.load;
        const auto image = window.snapshot(gauge);
        if (c.barWidth > 0) EXPECT_EQ(hex(pixelAt(image, 5, 3)), hex(lf.findColour(c.barId).getARGB())) << c.load;
        // At 87 the bar ends at x 4 + 87 = 91, so x 102 still shows the track; a full bar covers
        // it.
        if (c.barWidth < 100) EXPECT_EQ(hex(pixelAt(image, 102, 3)), hex(lf.findColour(accentDarkColourId).getARGB()));
        EXPECT_EQ(hex(pixelAt(image, 1, 10)), hex(lf.findColour(accentDeepColourId).getARGB()));
        // The strip from x 40 to 68 lies wholly on the bar at 87 or more and wholly on the track
        // at 0, so the text is compared with whichever is behind it.
        EXPECT_TRUE(hasInk(image, {40, 2, 28, 16}, lf.findColour(c.barWidth >= 50 ? c.barId : accentDarkColourId)));
    }
    // The last case left the load at 250, so this sets the same value again.
    EXPECT_EQ(paintsCausedBy(window, gauge, [&] { gauge.setCPULoad(250); }), 0);
    EXPECT_EQ(gauge.getText(), "250%");
    EXPECT_GE(paintsCausedBy(window, gauge, [&] { gauge.setCPULoad(12); }), 1);
}

TEST_F(SmallControls, TextButtonFlagsRepaintOnlyOnChange) {
    Counted<KULTextButton> button(editor);
    window.place(button, {20, 20, 80, 20});
    // A new button is neither active nor unlit, so these two calls change nothing.
    EXPECT_EQ(paintsCausedBy(window, button, [&] { button.setActive(false); }), 0);
    EXPECT_EQ(paintsCausedBy(window, button, [&] { button.setUnlit(false); }), 0);
    // Help is shown through the editor and not drawn on the button, so new texts need no repaint.
    EXPECT_EQ(paintsCausedBy(window, button, [&] { button.setHelp("t", "x"); }), 0);
    EXPECT_GE(paintsCausedBy(window, button, [&] { button.setActive(true); }), 1);
    EXPECT_GE(paintsCausedBy(window, button, [&] { button.setUnlit(true); }), 1);
    // A look-and-feel change repaints.
    EXPECT_GE(paintsCausedBy(window, button, [&] { button.sendLookAndFeelChange(); }), 1);
}
