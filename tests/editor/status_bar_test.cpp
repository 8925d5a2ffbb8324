// The status bar: its layout of children in both modes, the help drawn at most once per
// repaint delay, and where its ink lands.
#include <gtest/gtest.h>

#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_status_bar_component.h"
#include "probes.h"
#include "test_window.h"

using namespace zorna_test;

namespace {

class CountedBar : public KULStatusBarComponent {
public:
    void paint(juce::Graphics& g) override {
        ++paints;
        seenTitles.add(getHelpTitle());
        KULStatusBarComponent::paint(g);
    }
    int paints = 0;
    juce::StringArray seenTitles;
};

struct StatusBar : ::testing::Test {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    TestWindow window{700, 100, &lf};
};

}  // namespace

TEST_F(StatusBar, HelpCallsWithinTheDelayGiveOneRepaintWithTheLastTexts) {
    CountedBar bar;
    window.place(bar, {0, 0, 600, 24});
    // A new window may still get an expose from the display well after it first settled.
    pumpMessages(400);
    window.settle();
    bar.paints = 0;
    bar.seenTitles.clear();
    for (int i = 0; i < 5; ++i) bar.showHelp("Title " + juce::String(i), "Text " + juce::String(i));
    EXPECT_EQ(bar.paints, 0) << "nothing is drawn before the delay";
    pumpMessages(250);
    window.settle();
    // One repaint, with the last texts only. A busy display may add an expose of its own,
    // which can only draw the same texts again.
    EXPECT_GE(bar.paints, 1);
    EXPECT_LE(bar.paints, 2);
    bar.seenTitles.removeDuplicates(false);
    EXPECT_EQ(bar.seenTitles.joinIntoString(","), "Title 4");
    EXPECT_EQ(bar.getHelpText(), "Text 4");

    // Hidden and shown again within the delay: the empty line is never drawn.
    bar.paints = 0;
    bar.seenTitles.clear();
    bar.hideHelp();
    bar.showHelp("Again", "Shown");
    pumpMessages(250);
    window.settle();
    EXPECT_GE(bar.paints, 1);
    EXPECT_LE(bar.paints, 2);
    bar.seenTitles.removeDuplicates(false);
    EXPECT_EQ(bar.seenTitles.joinIntoString(","), "Again");

    // A hide on its own empties the line at the next repaint.
    bar.hideHelp();
    pumpMessages(250);
    window.settle();
    EXPECT_TRUE(bar.getHelpTitle().isEmpty());
    auto image = window.snapshot(bar);
    EXPECT_FALSE(hasInk(image, {0, 0, 600, 24}, lf.findColour(accentDeepColourId), 0));
}

TEST_F(StatusBar, LaysOutChildrenInBothModes) {
    struct Case {
        bool leftToRight;
        int widths[4];
        bool visible[4];
        int expectedX[4];  // -1: not checked (invisible)
        int expectedEnd;
    };
    // Bar of 300 x 24: inner area x 2..298 (296 wide), y 2, height 20.
    const Case cases[] = {
        {false, {50, 60, 70, 40}, {true, true, true, true}, {248, 188, 118, 78}, 2},
        {true, {50, 60, 70, 40}, {true, true, true, true}, {2, 52, 112, 182}, 222},
        // An invisible child takes no room.
        {true, {50, 60, 70, 40}, {true, false, true, true}, {2, -1, 52, 122}, 162},
        {false, {50, 60, 70, 40}, {true, false, true, true}, {248, -1, 178, 138}, 2},
        // A child wider than the room keeps its width and uses up the rest.
        {true, {250, 100, 30, 10}, {true, true, true, true}, {2, 252, 298, 298}, 298},
        {false, {250, 100, 30, 10}, {true, true, true, true}, {48, 2, 2, 2}, 2},
    };
    for (auto const& c : cases) {
        KULStatusBarComponent bar;
        bar.childrenLeftToRight = c.leftToRight;
        juce::Component children[4];
        for (int i = 0; i < 4; ++i) {
            children[i].setSize(c.widths[i], 5);
            children[i].setVisible(c.visible[i]);
            bar.addChildComponent(children[i]);
        }
        bar.setBounds(0, 0, 300, 24);
        for (int i = 0; i < 4; ++i) {
            if (c.expectedX[i] < 0) continue;
            SCOPED_TRACE("mode " + std::to_string(c.leftToRight) + " child " + std::to_string(i));
            EXPECT_EQ(children[i].getBounds(), juce::Rectangle<int>(c.expectedX[i], 2, c.widths[i], 20));
        }
        EXPECT_EQ(bar.getChildrenEnd(), c.expectedEnd);
    }
}

TEST_F(StatusBar, HelpInkLandsWhereEachModeDrawsIt) {
    const juce::Colour bg = lf.findColour(accentDeepColourId);
    // The help line: title and text from the left edge, children at the right untouched.
    {
        KULStatusBarComponent bar;
        juce::Component gauge;
        gauge.setSize(100, 5);
        bar.addAndMakeVisible(gauge);
        window.place(bar, {0, 0, 600, 24});
        bar.showHelp("Cutoff", "Frequency of the filter");
        pumpMessages(200);
        window.settle();
        auto image = window.snapshot(bar);
        EXPECT_TRUE(hasInk(image, {6, 5, 30, 14}, bg)) << "title at the left";
        EXPECT_TRUE(hasInk(image, {60, 5, 80, 14}, bg)) << "text after the title";
        EXPECT_FALSE(hasInk(image, {300, 0, 300, 24}, bg)) << "nothing right of the text";
        EXPECT_FALSE(hasInk(image, {0, 0, 600, 4}, bg)) << "text starts at y 5";
    }
    // The toolbar: the title ends 6 px from the right edge, the text just left of it.
    {
        KULStatusBarComponent bar;
        bar.childrenLeftToRight = true;
        bar.largeText = true;
        window.place(bar, {0, 30, 600, 40});
        bar.showHelp("Cutoff", "Frequency of the filter");
        pumpMessages(200);
        window.settle();
        auto image = window.snapshot(bar);
        EXPECT_TRUE(hasInk(image, {540, 5, 54, 30}, bg)) << "title at the right end";
        EXPECT_FALSE(hasInk(image, {595, 0, 5, 40}, bg)) << "6 px margin on the right";
        EXPECT_TRUE(hasInk(image, {350, 5, 170, 30}, bg)) << "text left of the title";
        EXPECT_FALSE(hasInk(image, {0, 0, 300, 40}, bg)) << "nothing at the left";
    }
}
