// The standalone program clicked, resized and started again: it shows the page last shown at
// the size it was left, and what the display shows matches reviewed pictures
// (tests/editor/reference, the bench's rules: fills exact, edges within a tolerance).
#include "products/standalone_x11_fixture.h"

namespace {

using namespace zorna_x11;

// Centres of the toolbar buttons in editor coordinates (toolbar row at y 24, packed from x 2:
// knob 32, Previous 32, Next 32, Save 96, VIEW 64, Undo 32).
const juce::Point<int> kNextPatch{2 + 64 + 16, 24 + 16};
const juce::Point<int> kView{2 + 192 + 32, 24 + 16};
const juce::Point<int> kUndo{2 + 256 + 16, 24 + 16};

TEST_F(Standalone, ClickedResizedAndShownAsReviewed) {
    start();
    constexpr int W = 1250, H = 768;
    auto origin = editorOrigin(W, H);
    auto shot = [&](juce::String const& name) {
        const auto image = grab({origin.x, origin.y, W, H});
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(zorna_test::compareWithReference(image, name), "");
    };
    shot("standalone_start");

    click(origin + kNextPatch);
    shot("standalone_next_patch");

    // Back to the first patch, with Redo now enabled.
    click(origin + kUndo);
    shot("standalone_undone");

    // VIEW: the module editor page.
    click(origin + kView);
    shot("standalone_editor_page");

    // The window's corner: the editor grows by the drag and keeps its layout.
    const auto before = geometry();
    drag(origin + juce::Point<int>(W - 6, H - 6), origin + juce::Point<int>(W - 6 + 150, H - 6 + 60));
    const auto after = geometry();
    EXPECT_EQ(after.width - before.width, 150);
    EXPECT_EQ(after.height - before.height, 60);
    origin = editorOrigin(W + 150, H + 60);
    const auto grown = grab({origin.x, origin.y, W + 150, H + 60});
    ASSERT_TRUE(grown.isValid());
    // The status bar and keyboard moved down with the corner; the bank list keeps its width.
    const juce::Colour background = grown.getPixelAt(600, H + 60 - 48 - 24 - 100);
    EXPECT_TRUE(zorna_test::hasInk(grown, {W + 150 - 60, H + 60 - 48 - 22, 56, 20}, background))
        << "the load gauge at the new right end";

    EXPECT_TRUE(close());

    // Started again, the program shows the page last shown, at the size it was left.
    start();
    origin = editorOrigin(W, H);
    shot("standalone_restarted");
    EXPECT_TRUE(close());
}

}  // namespace
