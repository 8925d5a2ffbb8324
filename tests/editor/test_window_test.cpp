// The test window itself: the events it injects are the ones a person makes, so the
// framework counts double clicks, tracks mouse-over and hands on wheel and key events.
#include <gtest/gtest.h>

#include "editor/components/kul_look_and_feel.h"
#include "probes.h"
#include "recording_editor.h"
#include "test_window.h"

#include <cstring>

using namespace zorna_test;

namespace {

// Logs the callbacks in the order they arrive. keyPressed claims the key, which is what makes
// TestWindow::key return true.
class Recorder : public juce::Component {
public:
    std::vector<std::string> events;
    std::vector<int> clickCounts;
    float wheelY = 0.0f;
    void mouseEnter(const juce::MouseEvent&) override { events.push_back("enter"); }
    void mouseExit(const juce::MouseEvent&) override { events.push_back("exit"); }
    void mouseDown(const juce::MouseEvent& e) override {
        events.push_back("down");
        clickCounts.push_back(e.getNumberOfClicks());
    }
    void mouseUp(const juce::MouseEvent&) override { events.push_back("up"); }
    void mouseDoubleClick(const juce::MouseEvent&) override { events.push_back("double"); }
    // Deltas are summed, so a wheel event delivered twice would show as 0.5 instead of 0.25.
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& w) override { wheelY += w.deltaY; }
    bool keyPressed(const juce::KeyPress& k) override {
        events.push_back("key " + std::to_string(k.getKeyCode()));
        return true;
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::green); }
};

}  // namespace

TEST(TestWindow, InjectedEventsReachComponentsAsAPersonMakesThem) {
    KULLookAndFeel lf({KULColourSchemeModeLight, KULColourSchemeColorTeal});
    TestWindow window(300, 200, &lf);
    Recorder r;
    window.place(r, {50, 50, 100, 60});

    window.moveTo(r, {10, 10});
    // Goes to (299, 199), outside the recorder's area of x 50 to 149 and y 50 to 109, which
    // produces the exit.
    window.moveAway();
    EXPECT_EQ(r.events, (std::vector<std::string>{"enter", "exit"}));

    // Two clicks 30 ms apart are a double click; after a pause the count starts again.
    r.events.clear();
    window.click(r, {20, 20});
    window.click(r, {20, 20});
    // The long gap makes the third click a fresh one; without it the count would not be back at 1.
    window.moveTo(r, {20, 20}, 2000);
    window.click(r, {20, 20});
    EXPECT_EQ(r.clickCounts, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "double"), 1);

    window.wheel(r, {30, 30}, 0.25f);
    EXPECT_FLOAT_EQ(r.wheelY, 0.25f);

    // A JUCE component refuses the keyboard focus until it asks for it, and focus() would use up
    // its tries.
    r.setWantsKeyboardFocus(true);
    ASSERT_TRUE(window.focus(r));
    EXPECT_TRUE(window.key(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(r.events.back(), "key " + std::to_string(juce::KeyPress::returnKey));

    // Snapshots are at scale 1 with the children drawn.
    const auto image = window.snapshot(window);
    EXPECT_EQ(image.getWidth(), 300);
    // In window coordinates (100, 80) lies on the recorder and (10, 10) on bare window, so the two
    // pixels tell child and background apart.
    EXPECT_EQ(hex(pixelAt(image, 100, 80)), hex(juce::Colours::green.getARGB()));
    EXPECT_EQ(hex(pixelAt(image, 10, 10)), hex(lf.findColour(panelBackgroundColourId).getARGB()));
}

TEST(RecordingBankDelegate, AnswersOutsideTheBankWithZeroBytes) {
    RecordingBankDelegate bank;
    std::strcpy(bank.bank[3].name, "Glass Pad");
    EXPECT_STREQ(bank.bankMetadataForPatch(3).name, "Glass Pad");
    // One index before the bank and two past its end, the last one large enough to expose an index
    // used without a range check.
    for (int index : {-1, 200, 1 << 30}) {
        const auto none = bank.bankMetadataForPatch(index);
        EXPECT_EQ(none.name[0], 0) << index;
        EXPECT_EQ(none.color, 0) << index;
    }
    // The name must travel with the patch from slot 3 to slot 0.
    bank.bankMovePatch(3, 0);
    EXPECT_STREQ(bank.bankMetadataForPatch(0).name, "Glass Pad");
    // Selecting outside the bank must leave the current number where it was, at 0.
    bank.bankSelectPatch(250);
    EXPECT_EQ(bank.bankCurrentPatchNumber(), 0);
    EXPECT_EQ(bank.bankExportCurrentPatchToTemporaryFile(), "");
}
