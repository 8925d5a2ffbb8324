// Framework components drawn by the look-and-feel, probed in a window of the test display:
// a popup menu, the menu bar, a combo box, a text editor, a tooltip and an alert box.
#include <gtest/gtest.h>

#include "editor/components/kul_look_and_feel.h"
#include "probes.h"
#include "test_window.h"

using namespace zorna_test;

namespace {

struct FrameworkComponents : ::testing::Test {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorOrange}};
    TestWindow window{500, 400, &lf};
    juce::Colour c(int id) { return lf.findColour(id); }
};

// The newest desktop window other than the test window.
juce::Component* newestOtherWindow(juce::Component& except) {
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* w = desktop.getComponent(i); w != &except && w->isVisible()) return w;
    return nullptr;
}

void injectMove(juce::Component& window, juce::Point<int> p, juce::int64& time, juce::ModifierKeys mods = {}) {
    time += 30;
    window.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                       juce::MouseInputSource::defaultPressure,
                                       juce::MouseInputSource::defaultOrientation, time);
    pumpMessages(30);
}

}  // namespace

TEST_F(FrameworkComponents, PopupMenuHighlightSeparatorAndTick) {
    juce::Component anchor;
    window.place(anchor, {20, 20, 100, 20});
    juce::PopupMenu menu;
    menu.setLookAndFeel(&lf);
    menu.addItem(1, "Sine", true, true);
    menu.addItem(2, "Saw");
    menu.addSeparator();
    menu.addItem(3, "Square");
    int chosen = -1;
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&anchor), [&](int r) { chosen = r; });
    juce::Component* popup = nullptr;
    for (int tries = 0; tries < 50 && popup == nullptr; ++tries) {
        pumpMessages(20);
        popup = newestOtherWindow(window);
    }
    ASSERT_NE(popup, nullptr);
    ASSERT_GE(popup->getNumChildComponents(), 4);
    auto* ticked = popup->getChildComponent(0);
    auto* saw = popup->getChildComponent(1);
    auto* separator = popup->getChildComponent(2);

    // The menu window is not opaque, so the corners outside its rounded background stay clear.
    EXPECT_FALSE(popup->isOpaque());
    EXPECT_EQ(popup->createComponentSnapshot(popup->getLocalBounds(), true, 1.0f).getPixelAt(0, 0).getAlpha(), 0);

    juce::int64 time = juce::Time::currentTimeMillis() + 1000;
    injectMove(*popup, saw->getBounds().getCentre(), time);
    const auto image = popup->createComponentSnapshot(popup->getLocalBounds(), true, 1.0f);
    const auto row = saw->getBounds();
    // The highlighted row's fill, right of its short text; the other rows keep the background.
    EXPECT_EQ(hex(pixelAt(image, row.getRight() - 8, row.getCentreY())), hex(c(juce::PopupMenu::highlightedBackgroundColourId).getARGB()));
    EXPECT_EQ(hex(pixelAt(image, ticked->getRight() - 8, ticked->getBounds().getCentreY())), hex(c(juce::PopupMenu::backgroundColourId).getARGB()));
    // The tick glyph in the tick column of the ticked row, none in the other rows' column.
    const auto tickColumn = [&](juce::Component* item) { return juce::Rectangle<int>(item->getX() + 8, item->getY(), 10, item->getHeight()); };
    EXPECT_TRUE(hasInk(image, tickColumn(ticked), c(juce::PopupMenu::backgroundColourId)));
    EXPECT_FALSE(hasInk(image, tickColumn(popup->getChildComponent(3)), c(juce::PopupMenu::backgroundColourId), 4));
    // The separator's two lines, dark over light, in the middle of its row.
    const auto s = separator->getBounds();
    const int y = s.getY() + s.getHeight() / 2 - 1;
    const auto background = c(juce::PopupMenu::backgroundColourId);
    const auto close = [](juce::Colour a, juce::Colour b) {
        return std::abs(a.getRed() - b.getRed()) <= 1 && std::abs(a.getGreen() - b.getGreen()) <= 1 &&
               std::abs(a.getBlue() - b.getBlue()) <= 1;
    };
    EXPECT_TRUE(close(image.getPixelAt(s.getCentreX(), y), background.overlaidWith(juce::Colour(0x33000000u))));
    EXPECT_TRUE(close(image.getPixelAt(s.getCentreX(), y + 1), background.overlaidWith(juce::Colour(0x66FFFFFFu))));
    EXPECT_NE(image.getPixelAt(s.getCentreX(), y), background);

    // The return key chooses the highlighted row (the framework reads the real pointer's
    // buttons for clicks in menus, which an injected event cannot press).
    window.key(juce::KeyPress(juce::KeyPress::returnKey));
    pumpMessages(60);
    EXPECT_EQ(chosen, 2);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages(60);
}

TEST_F(FrameworkComponents, MenuBarItemStates) {
    struct Model : juce::MenuBarModel {
        juce::StringArray getMenuBarNames() override { return {"File", "Edit"}; }
        juce::PopupMenu getMenuForIndex(int, const juce::String&) override { return {}; }
        void menuItemSelected(int, int) override {}
    } model;
    juce::MenuBarComponent bar(&model);
    window.place(bar, {0, 0, 300, 24});
    pumpMessages(100);  // the bar makes its items asynchronously
    EXPECT_EQ(hex(pixelAt(window.snapshot(bar), 298, 12)), hex(c(accentDeepColourId).getARGB()));
    // In the window: the item under the mouse, then the item whose menu is open.
    const juce::Point<int> file(4, 12);
    window.moveTo(bar, {12, 12});
    EXPECT_EQ(hex(pixelAt(window.snapshot(bar), file.x, file.y)), hex(c(accentDarkColourId).getARGB()));
    window.press(bar, {12, 12});
    pumpMessages(100);
    EXPECT_EQ(hex(pixelAt(window.snapshot(bar), file.x, file.y)), hex(c(accentLightColourId).getARGB()));
    window.key(juce::KeyPress(juce::KeyPress::escapeKey));
    window.release(bar, {12, 12});
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages(100);
    // An item in each of its states: plain, under the mouse, with its menu open (which wins).
    const struct {
        bool over, open;
        int fill, text;
    } cases[] = {{false, false, accentDeepColourId, accentDeepTextColourId},
                 {true, false, accentDarkColourId, accentDarkTextColourId},
                 {false, true, accentLightColourId, accentLightTextColourId},
                 {true, true, accentLightColourId, accentLightTextColourId}};
    for (auto const& k : cases) {
        juce::Image image(juce::Image::ARGB, 60, 24, true);
        juce::Graphics g(image);
        lf.drawMenuBarItem(g, 60, 24, 0, "File", k.over, k.open, true, bar);
        EXPECT_EQ(hex(pixelAt(image, 4, 12)), hex(c(k.fill).getARGB())) << k.over << k.open;
        EXPECT_EQ(image.getPixelAt(0, 12).getAlpha(), 0);  // 2 pixels of margin
        EXPECT_TRUE(hasInk(image, {10, 4, 40, 16}, c(k.fill)));
    }
}

TEST_F(FrameworkComponents, ComboBoxFillOutlineAndArrow) {
    juce::ComboBox box;
    box.addItem("Sine", 1);
    window.place(box, {20, 20, 150, 24});
    const auto image = window.snapshot(box);
    EXPECT_EQ(hex(pixelAt(image, 150 - 22, 12)), hex(c(juce::ComboBox::backgroundColourId).getARGB()));
    EXPECT_EQ(hex(pixelAt(image, 1, 12)), hex(c(juce::ComboBox::outlineColourId).getARGB()));
    const auto arrowPixel = [&](juce::Image const& i) { return i.getPixelAt(150 - 13, 12 + 0); };
    const auto background = c(juce::ComboBox::backgroundColourId), arrow = c(juce::ComboBox::arrowColourId);
    const auto enabled = arrowPixel(image);
    box.setEnabled(false);
    const auto disabled = arrowPixel(window.snapshot(box));
    const auto near = [](juce::Colour a, juce::Colour b) {
        return std::abs(a.getRed() - b.getRed()) <= 1 && std::abs(a.getGreen() - b.getGreen()) <= 1 &&
               std::abs(a.getBlue() - b.getBlue()) <= 1;
    };
    EXPECT_TRUE(near(enabled, background.overlaidWith(arrow.withAlpha(0.9f)))) << hex(enabled.getARGB());
    EXPECT_TRUE(near(disabled, background.overlaidWith(arrow.withAlpha(0.2f)))) << hex(disabled.getARGB());

    // While its button is held the box shows the pressed background.
    box.setEnabled(true);
    window.settle();
    window.press(box, {40, 12});
    EXPECT_EQ(hex(pixelAt(window.snapshot(box), 150 - 22, 12)), hex(c(pressedBackgroundColourId).getARGB()));
    window.release(box, {40, 12});
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages(60);
    EXPECT_EQ(hex(pixelAt(window.snapshot(box), 150 - 22, 12)), hex(background.getARGB()));
}

TEST_F(FrameworkComponents, TextEditorOutlineOnlyWhileFocusedAndEditable) {
    juce::TextEditor editor;
    juce::TextButton other("other");
    window.place(editor, {20, 20, 200, 24});
    window.place(other, {20, 60, 80, 24});
    const auto outlinePixel = [&] { return hex(pixelAt(window.snapshot(editor), 1, 12)); };
    ASSERT_TRUE(window.focus(other));
    EXPECT_EQ(outlinePixel(), hex(c(panelBackgroundColourId).getARGB()));
    ASSERT_TRUE(window.focus(editor));
    EXPECT_EQ(outlinePixel(), hex(c(accentLightColourId).getARGB()));
    editor.setReadOnly(true);
    EXPECT_EQ(outlinePixel(), hex(c(panelBackgroundColourId).getARGB()));
    // Typed keys reach the focused editor through the window.
    editor.setReadOnly(false);
    ASSERT_TRUE(window.focus(editor));
    window.key(juce::KeyPress('a', {}, 'a'));
    EXPECT_EQ(editor.getText(), "a");
}

TEST_F(FrameworkComponents, TooltipFillOutlineAndText) {
    juce::TooltipWindow tips(nullptr, 0);
    tips.setLookAndFeel(&lf);
    tips.displayTip({100, 100}, "Cutoff frequency");
    pumpMessages(60);
    ASSERT_GT(tips.getWidth(), 20);
    const auto image = tips.createComponentSnapshot(tips.getLocalBounds(), true, 1.0f);
    // The one-pixel outline on the half-pixel rectangle covers the two outer pixel rows
    // half each: a blend of outline and background.
    const auto background = c(juce::TooltipWindow::backgroundColourId), outline = c(juce::TooltipWindow::outlineColourId);
    const auto edge = image.getPixelAt(0, tips.getHeight() / 2), half = background.interpolatedWith(outline, 0.5f);
    EXPECT_NEAR(edge.getRed(), half.getRed(), 1);
    EXPECT_NEAR(edge.getBlue(), half.getBlue(), 1);
    EXPECT_EQ(hex(pixelAt(image, 2, 2)), hex(background.getARGB()));
    EXPECT_TRUE(hasInk(image, tips.getLocalBounds().reduced(3), c(juce::TooltipWindow::backgroundColourId)));
    tips.hideTip();
    tips.setLookAndFeel(nullptr);
}

TEST_F(FrameworkComponents, AlertBoxIsTranslucentWithAnOpaqueRim) {
    juce::AlertWindow alert("Replace the patch?", "The current patch will be lost.", juce::MessageBoxIconType::NoIcon);
    alert.setLookAndFeel(&lf);
    alert.addButton("OK", 1);
    alert.setSize(360, 160);
    // Painted into a picture with alpha (a snapshot of the opaque window would have none).
    juce::Image image(juce::Image::ARGB, alert.getWidth(), alert.getHeight(), true);
    {
        juce::Graphics g(image);
        alert.paintEntireComponent(g, false);
    }
    const auto rim = image.getPixelAt(4, alert.getHeight() / 2);
    EXPECT_EQ(hex(rim.getARGB()), hex(c(panelBackgroundColourId).getARGB()));
    const auto inside = image.getPixelAt(12, alert.getHeight() / 2);
    EXPECT_NEAR(inside.getAlpha(), 178, 1);
    EXPECT_EQ(image.getPixelAt(1, 1).getAlpha(), 0);  // outside the inset box
    EXPECT_TRUE(hasInk(image, {20, 10, 320, 60}, c(panelBackgroundColourId).withAlpha(0.7f)));
    alert.setLookAndFeel(nullptr);
}
