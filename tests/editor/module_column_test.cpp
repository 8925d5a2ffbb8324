// The module columns on the advanced page: their strips and shortcut rows, how they stack
// their panels and lay out after a rebuild, shortcut focus with the least scroll, grab and
// wheel gestures split between a column and the page, and titlebar drags that reorder a
// section or scroll the column near its edge.
#include <gtest/gtest.h>

#include "advanced_page_fixture.h"
#include "display_sheets.h"
#include "editor/components/kul_advanced_view_component.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_module_column_component.h"
#include "editor/components/kul_module_component.h"
#include "patch/metapatch.h"
#include "probes.h"
#include "test_window.h"

#include <cstring>
#include <memory>

using namespace zorna_test;

namespace {

struct Page : PageFixture {};

struct TallPage : PageFixture {
    TallPage() : PageFixture(1056, 900) {}
};

// Where the column's panel i lies inside the view, in the column's coordinates.
juce::Point<int> inColumn(KULModuleColumnComponent& column, int i, juce::Point<int> inPanel) {
    return column.getLocalPoint(column.panel(i), inPanel);
}

}  // namespace

TEST_F(Page, ColumnStripsAndShortcutRowsCoverTheWidthExactly) {
    show(1056, 560);
    struct Case {
        int column;
        juce::Rectangle<int> bounds, title, row, viewport;
        int buttons;
    } const cases[] = {
        {0, {0, 0, 264, 414}, {0, 0, 264, 24}, {0, 24, 263, 20}, {0, 44, 263, 370}, 8},
        {1, {264, 0, 264, 414}, {0, 0, 264, 24}, {0, 24, 263, 20}, {0, 44, 263, 370}, 3},
        {2, {528, 0, 264, 414}, {0, 0, 264, 24}, {0, 24, 263, 20}, {0, 44, 263, 370}, 5},
        {3, {792, 0, 264, 414}, {0, 0, 264, 24}, {0, 24, 263, 20}, {0, 44, 263, 370}, 16},
        // The untitled strip: its separator is the bottom row.
        {4, {0, 414, 1056, 146}, {}, {0, 0, 1056, 20}, {0, 20, 1056, 125}, 32},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.column);
        auto& column = page->column(c.column);
        EXPECT_EQ(column.getBounds(), c.bounds);
        EXPECT_EQ(column.titleBounds(), c.title);
        EXPECT_EQ(column.shortcutRowBounds(), c.row);
        EXPECT_EQ(column.viewport().getBounds(), c.viewport);
        ASSERT_EQ(column.panelCount(), c.buttons);
        // Contiguous buttons over the whole row, their widths at most one pixel apart.
        int x = c.row.getX(), least = 1 << 20, most = 0;
        for (int i = 0; i < c.buttons; ++i) {
            const auto b = column.shortcutButton(i)->getBounds();
            EXPECT_EQ(b.getX(), x) << i;
            EXPECT_EQ(b.getY(), c.row.getY());
            EXPECT_EQ(b.getHeight(), c.row.getHeight());
            least = std::min(least, b.getWidth());
            most = std::max(most, b.getWidth());
            x = b.getRight();
        }
        EXPECT_EQ(x, c.row.getRight());
        EXPECT_LE(most - least, 1);
    }

    // A column too low for its strips: the title takes what there is, then the row.
    RecordingEditor plain;
    for (auto const& [h, title, row] : {std::tuple{30, 24, 6}, std::tuple{10, 10, 0}, std::tuple{0, 0, 0}}) {
        KULModuleColumnComponent column(plain, "EFFECTS", false, false);
        for (unsigned char s = 0; s < 5; ++s) column.addModule(new KULModuleComponent(plain, {PATCH_SECTION_FX, s}));
        column.setBounds(0, 0, 264, h);
        EXPECT_EQ(column.titleBounds().getHeight(), title) << h;
        EXPECT_EQ(column.shortcutRowBounds().getHeight(), row) << h;
        EXPECT_EQ(column.viewport().getHeight(), 0) << h;
        EXPECT_EQ(column.shortcutButton(4)->getRight(), 263);
    }
}

TEST_F(Page, ColumnPaintsTitleStripAndSeparatorInTheAccent) {
    for (auto mode : {KULColourSchemeModeLight, KULColourSchemeModeDark}) {
        lf.setScheme({mode, KULColourSchemeColorBlue});
        window.sendLookAndFeelChange();
        show(1056, 560);
        window.settle();
        auto& column = page->column(2);
        const auto image = window.snapshot(column);
        const auto accent = lf.findColour(accentDarkColourId);
        SCOPED_TRACE(mode);
        EXPECT_TRUE(isSolid(image, {200, 0, 64, 3}, accent)) << "title strip right of the text";
        EXPECT_TRUE(isSolid(image, {263, 0, 1, 414}, accent)) << "separator";
        EXPECT_TRUE(hasInk(image, {3, 3, 100, 18}, accent)) << "the title";
        // The free part of the view below the last panel shows the panel background.
        const auto& contents = column.viewportContents();
        ASSERT_LT(contents.getBottom(), column.viewport().getHeight());
        EXPECT_TRUE(isSolid(image, {0, 44 + contents.getBottom() + 2, 250, 4}, lf.findColour(panelBackgroundColourId)));
        // The untitled strip: accent on its bottom row only.
        const auto strip = window.snapshot(page->column(4));
        EXPECT_TRUE(isSolid(strip, {0, 145, 1056, 1}, accent));
    }
}

TEST_F(Page, PanelsStackAlongTheAxisAndScrollBarsFollowTheContents) {
    show(1056, 560);
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        auto& column = page->column(c);
        auto& vp = column.viewport();
        const bool horizontal = c == 4;
        EXPECT_EQ(column.isHorizontal(), horizontal);
        const int bar = vp.getScrollBarThickness();
        const int innerW = vp.getWidth() - (vp.getVerticalScrollBar().isVisible() ? bar : 0);
        const int innerH = vp.getHeight() - (vp.getHorizontalScrollBar().isVisible() ? bar : 0);
        int pos = 0;
        for (int i = 0; i < column.panelCount(); ++i) {
            const auto b = column.panel(i)->getBounds();
            if (horizontal) {
                EXPECT_EQ(b, juce::Rectangle<int>(pos, 0, 230, innerH)) << i;
                pos += b.getWidth();
            } else {
                EXPECT_EQ(b, juce::Rectangle<int>(0, pos, innerW, b.getHeight())) << i;
                EXPECT_GT(b.getHeight(), 20) << "built after the full mask";
                pos += b.getHeight();
            }
        }
        const auto size = column.viewportContents().getBounds();
        EXPECT_EQ(size, horizontal ? juce::Rectangle<int>(0, 0, pos, innerH) : juce::Rectangle<int>(0, 0, innerW, pos));
        // A bar only on the column's axis, shown when the panels do not fit.
        const bool overflow = horizontal ? pos > vp.getWidth() : pos > vp.getHeight();
        EXPECT_EQ(horizontal ? vp.getHorizontalScrollBar().isVisible() : vp.getVerticalScrollBar().isVisible(), overflow);
        EXPECT_FALSE(horizontal ? vp.getVerticalScrollBar().isVisible() : vp.getHorizontalScrollBar().isVisible());
    }
    // Sixteen modulators do not fit under 370 pixels; 32 mappings never fit in 1056.
    EXPECT_TRUE(page->column(3).viewport().getVerticalScrollBar().isVisible());
    EXPECT_TRUE(page->column(4).viewport().getHorizontalScrollBar().isVisible());
    EXPECT_EQ(page->column(4).panel(0)->getHeight(), 117);
    // A hidden panel takes no room: the ones below close up, and open again when it shows.
    auto& mods = page->column(3);
    const int y3 = mods.panel(3)->getY(), h2 = mods.panel(2)->getHeight();
    mods.panel(2)->setVisible(false);
    EXPECT_EQ(mods.panel(3)->getY(), y3 - h2);
    mods.panel(2)->setVisible(true);
    EXPECT_EQ(mods.panel(3)->getY(), y3);
}

TEST_F(Page, RebuildsLayTheColumnOutOnceAndParameterChangesNotAtAll) {
    show(1056, 560);
    auto& mods = page->column(3);
    const int before = mods.layoutCount();
    int others[3];
    for (int c : {0, 1, 2}) others[c] = page->column(c).layoutCount();
    const int y2 = mods.panel(2)->getY(), h1 = mods.panel(1)->getHeight(), contentH = mods.viewportContents().getHeight();

    // MOD2 becomes the deepest modulator: it grows, the panels below move down by as much.
    editor.pushTransaction(patch_transaction_set({PATCH_SECTION_MOD, 1, 0}, deepestModuleType(PATCH_SECTION_MOD)));
    deliver();
    EXPECT_EQ(mods.layoutCount(), before + 1);
    const int grown = mods.panel(1)->getHeight() - h1;
    ASSERT_GT(grown, 0);
    EXPECT_EQ(mods.panel(2)->getY(), y2 + grown);
    EXPECT_EQ(mods.viewportContents().getHeight(), contentH + grown);
    for (int c : {0, 1, 2}) EXPECT_EQ(page->column(c).layoutCount(), others[c]) << "other columns untouched";

    // One parameter of it: the widget follows, nothing is laid out.
    const int now = mods.layoutCount();
    const unsigned char v = *patch_param(editor.currentPatch(), {PATCH_SECTION_MOD, 1, 1}) == 3 ? 4 : 3;
    editor.pushTransaction(patch_transaction_set({PATCH_SECTION_MOD, 1, 1}, v));
    deliver();
    EXPECT_EQ(mods.layoutCount(), now);

    // A mapping whose source changes rebuilds, and the strip lays out once.
    auto& strip = page->column(4);
    const int stripBefore = strip.layoutCount();
    const unsigned char source = *patch_param(editor.currentPatch(), {PATCH_SECTION_MAPPINGS, 0, 0});
    editor.pushTransaction(patch_transaction_set({PATCH_SECTION_MAPPINGS, 0, 0}, source == 5 ? 6 : 5));
    deliver();
    EXPECT_EQ(strip.layoutCount(), stripBefore + 1);
}

TEST_F(Page, ShortcutClickFocusesOnlyItsPanelWithTheLeastScroll) {
    show(1056, 560);
    auto& mods = page->column(3);
    auto& general = page->column(0);
    // A general module focused first: a focus elsewhere must clear it.
    window.click(*general.shortcutButton(2), {10, 10});
    ASSERT_TRUE(general.panel(2)->isFocused());
    window.moveAway();

    auto& vp = mods.viewport();
    ASSERT_EQ(vp.getViewPositionY(), 0);
    window.click(*mods.shortcutButton(11), {5, 10});
    EXPECT_EQ(editor.count("focusOnModule 3,11"), 1);
    for (int i = 0; i < mods.panelCount(); ++i) EXPECT_EQ(mods.panel(i)->isFocused(), i == 11) << i;
    for (int i = 0; i < general.panelCount(); ++i) EXPECT_FALSE(general.panel(i)->isFocused()) << i;
    // MOD12 lay below the view: it now ends exactly at the view's bottom edge.
    const auto b = mods.panel(11)->getBounds();
    EXPECT_EQ(vp.getViewPositionY(), b.getBottom() - vp.getViewHeight());
    EXPECT_TRUE(vp.getViewArea().contains(b));

    // Its button is lit, the others of both columns are not.
    window.moveAway();
    window.settle();
    const auto image = window.snapshot(*page);
    const auto lit = lf.findColour(accentDarkColourId).getARGB(), unlit = lf.findColour(accentLightColourId).getARGB();
    auto fillOf = [&](KULModuleColumnComponent& column, int i) {
        const auto r = page->getLocalArea(&column, column.shortcutButton(i)->getBounds());
        return pixelAt(image, r.getX() + 1, r.getY() + 1);
    };
    for (int i = 0; i < mods.panelCount(); ++i) EXPECT_EQ(hex(fillOf(mods, i)), hex(i == 11 ? lit : unlit)) << i;
    for (int i = 0; i < general.panelCount(); ++i) EXPECT_EQ(hex(fillOf(general, i)), hex(unlit)) << i;

    // Back up to MOD2, now above the view: shown from its top edge.
    window.click(*mods.shortcutButton(1), {5, 10});
    EXPECT_EQ(vp.getViewPositionY(), mods.panel(1)->getY());
    // A panel already in view does not move the view.
    const int y = vp.getViewPositionY();
    window.click(*mods.shortcutButton(2), {5, 10});
    EXPECT_EQ(vp.getViewPositionY(), y);
    EXPECT_TRUE(mods.panel(2)->isFocused());
    EXPECT_FALSE(mods.panel(1)->isFocused());
}

TEST_F(Page, PanelLargerThanTheViewIsShownFromItsTopEdge) {
    show(1056, 300);  // a column view of 110 pixels
    auto& mods = page->column(3);
    editor.pushTransaction(patch_transaction_set({PATCH_SECTION_MOD, 5, 0}, deepestModuleType(PATCH_SECTION_MOD)));
    deliver();
    auto& vp = mods.viewport();
    ASSERT_GT(mods.panel(5)->getHeight(), vp.getViewHeight());
    for (int from : {0, mods.viewportContents().getHeight()}) {
        vp.setViewPosition(0, from);
        mods.scrollToComponentVisible(mods.panel(5));
        EXPECT_EQ(vp.getViewPositionY(), mods.panel(5)->getY()) << from;
    }
    // Something that is not one of the column's panels is ignored.
    vp.setViewPosition(0, 40);
    mods.scrollToComponentVisible(page->column(0).panel(0));
    mods.scrollToComponentVisible(nullptr);
    EXPECT_EQ(vp.getViewPositionY(), 40);
}

TEST_F(Page, GrabScrollAlongTheAxisTheRestToThePage) {
    show(800, 560);
    // The general column, in view at the left of the page.
    auto& mods = page->column(0);
    auto& vp = mods.viewport();
    auto& pageView = page->viewport();
    // A free spot of the Main mix panel's body: right of its grid, below the titlebar.
    auto* panel = mods.panel(1);
    const juce::Point<int> body(panel->getWidth() - 3, 40);
    ASSERT_EQ(panel->getComponentAt(body), panel);

    // Mostly vertical: the column follows the mouse, the page stays.
    grabDrag(window, *panel, body, {{0, -10}, {0, -20}, {1, -30}, {1, -40}, {1, -50}, {2, -60}});
    EXPECT_NEAR(vp.getViewPositionY(), 60, 2);
    EXPECT_EQ(pageView.getViewPositionX(), 0);

    // Mostly sideways: the column stays, the page's columns move with the mouse.
    window.moveAway();
    auto* panel2 = mods.panel(2);
    const juce::Point<int> body2(panel2->getWidth() - 3, 40);
    const int y = vp.getViewPositionY();
    grabDrag(window, *panel2, body2, {{-20, 0}, {-40, 1}, {-60, 1}, {-80, 2}, {-100, 2}});
    EXPECT_EQ(vp.getViewPositionY(), y);
    EXPECT_NEAR(pageView.getViewPositionX(), 100, 3);

    // A disabled column neither scrolls nor passes gestures on.
    window.moveAway();
    pageView.setViewPosition(0, 0);
    vp.setViewPosition(0, 0);
    mods.setEnabled(false);
    grabDrag(window, *panel, body, {{-15, -15}, {-30, -30}, {-45, -45}, {-60, -60}});
    EXPECT_EQ(vp.getViewPositionY(), 0);
    EXPECT_EQ(pageView.getViewPositionX(), 0);
    const juce::MouseEvent fake(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                0.0f, panel, panel, juce::Time(), {}, juce::Time(), 1, false);
    EXPECT_FALSE(mods.autoScrollFromModule(fake));
}

TEST_F(Page, MappingStripGrabScrollsSidewaysOnly) {
    show(1056, 560);
    auto& strip = page->column(4);
    auto& vp = strip.viewport();
    auto* panel = strip.panel(1);
    // Right of the mapping's widgets.
    const juce::Point<int> body(226, 100);
    ASSERT_EQ(panel->getComponentAt(body), panel);
    grabDrag(window, *panel, body, {{-30, 0}, {-60, 0}, {-90, 0}, {-120, 0}});
    EXPECT_NEAR(vp.getViewPositionX(), 120, 4);
    EXPECT_EQ(page->viewport().getViewPositionX(), 0);
}

TEST_F(Page, WheelRoutingBetweenColumnsAndThePage) {
    show(800, 560);
    auto& mods = page->column(0);
    auto& vp = mods.viewport();
    auto& pageView = page->viewport();
    auto* panel = mods.panel(2);
    const juce::Point<int> body(panel->getWidth() - 3, 40);
    struct Case {
        const char* what;
        float dx, dy;
        juce::ModifierKeys mods;
        bool columnMoves, pageMoves;
    } const cases[] = {
        {"vertical", 0.0f, -0.25f, {}, true, false},
        {"sideways", -0.25f, 0.05f, {}, false, true},
        {"shift", 0.0f, -0.25f, juce::ModifierKeys::shiftModifier, false, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        vp.setViewPosition(0, 0);
        pageView.setViewPosition(0, 0);
        injectWheel(window, *panel, body, c.dx, c.dy, c.mods);
        EXPECT_EQ(vp.getViewPositionY() > 0, c.columnMoves);
        EXPECT_EQ(pageView.getViewPositionX() > 0, c.pageMoves);
        // The same over the column's scroll bar.
        vp.setViewPosition(0, 0);
        pageView.setViewPosition(0, 0);
        auto& bar = vp.getVerticalScrollBar();
        ASSERT_TRUE(bar.isVisible());
        injectWheel(window, bar, {bar.getWidth() / 2, bar.getHeight() - 10}, c.dx, c.dy, c.mods);
        EXPECT_EQ(vp.getViewPositionY() > 0, c.columnMoves) << "bar";
        EXPECT_EQ(pageView.getViewPositionX() > 0, c.pageMoves) << "bar";
    }
    // The strip scrolls itself for any wheel, and the page stays.
    auto& strip = page->column(4);
    pageView.setViewPosition(0, 0);
    for (auto const& c : cases) {
        strip.viewport().setViewPosition(0, 0);
        injectWheel(window, *strip.panel(0), {226, 100}, c.dx, c.dy, c.mods);
        EXPECT_GT(strip.viewport().getViewPositionX(), 0) << c.what;
        EXPECT_EQ(pageView.getViewPositionX(), 0) << c.what;
    }
}

namespace {

// A titlebar drag from panel `from` of `column` to a point of panel `onto` (its upper or
// lower quarter), released there.
void dragTitlebar(TestWindow& window, KULModuleColumnComponent& fromColumn, int from, KULModuleComponent& onto,
                  bool upper) {
    auto& titlebar = fromColumn.panel(from)->getTitlebar();
    const juce::Point<int> grip(40, 10);
    window.press(titlebar, grip);
    window.dragTo(titlebar, grip + juce::Point<int>(0, 3));
    window.dragTo(titlebar, grip + juce::Point<int>(0, 8));
    const juce::Point<int> target(onto.getWidth() - 20, upper ? onto.getHeight() / 4 : onto.getHeight() * 3 / 4);
    window.dragTo(onto, target + juce::Point<int>(0, 2));
    window.dragTo(onto, target);
    window.release(onto, target);
    pumpMessages(30);
}

}  // namespace

TEST_F(TallPage, TitlebarDropsReorderTheSection) {
    show(1056, 900);
    auto& mods = page->column(3);
    struct Case {
        int from, onto;
        bool upper;
        int target;  // -1: nothing moves
    } const cases[] = {
        {2, 5, true, 4}, {2, 5, false, 5}, {5, 2, true, 2}, {5, 2, false, 3},
        // A neighbour's near half is where the panel already is.
        {2, 3, true, -1}, {2, 1, false, -1}, {2, 2, true, -1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " onto " << c.onto << (c.upper ? " upper" : " lower"));
        ASSERT_TRUE(mods.viewport().getViewArea().contains(mods.panel(c.onto)->getBounds()));
        const size_t pushed = editor.transactions.size();
        dragTitlebar(window, mods, c.from, *mods.panel(c.onto), c.upper);
        if (c.target < 0) {
            EXPECT_EQ(editor.transactions.size(), pushed);
        } else {
            ASSERT_EQ(editor.transactions.size(), pushed + 1);
            const auto& t = editor.transactions.back();
            EXPECT_EQ(t.kind, PATCH_TRANSACTION_MOVE);
            EXPECT_EQ(t.section, PATCH_SECTION_MOD);
            EXPECT_EQ(t.slot, c.from);
            EXPECT_EQ(t.param, c.target);
        }
        EXPECT_FALSE(mods.panel(c.onto)->isDragHover());
        deliver();
        window.moveAway();
        // The framework ends a drag a moment after the release; a new one waits for that.
        pumpMessages(300);
    }
    // The strip orders by the horizontal half: mapping 1 onto the right half of mapping 3.
    auto& strip = page->column(4);
    const size_t pushed = editor.transactions.size();
    auto& titlebar = strip.panel(0)->getTitlebar();
    window.press(titlebar, {40, 10});
    window.dragTo(titlebar, {48, 10});
    auto& onto = *strip.panel(2);
    window.dragTo(onto, {170, 60});
    window.dragTo(onto, {172, 60});
    window.release(onto, {172, 60});
    pumpMessages(30);
    ASSERT_EQ(editor.transactions.size(), pushed + 1);
    EXPECT_EQ(editor.transactions.back().kind, PATCH_TRANSACTION_MOVE);
    EXPECT_EQ(editor.transactions.back().section, PATCH_SECTION_MAPPINGS);
    EXPECT_EQ(editor.transactions.back().slot, 0);
    EXPECT_EQ(editor.transactions.back().param, 2);
}

TEST_F(TallPage, DropFromAnotherSectionIsRefused) {
    show(1056, 900);
    // An oscillator titlebar dragged onto an effect panel and onto a modulator panel.
    auto& oscillators = page->column(1);
    for (int c : {2, 3}) {
        auto& onto = *page->column(c).panel(1);
        const size_t pushed = editor.transactions.size();
        dragTitlebar(window, oscillators, 0, onto, true);
        EXPECT_EQ(editor.transactions.size(), pushed) << c;
        EXPECT_FALSE(onto.isDragHover());
        window.moveAway();
        pumpMessages(300);
    }
    // The rule itself, with made-up details: a panel of the oscillators is of no interest to
    // an effect panel, and dropping it there does nothing.
    auto& fx = *page->column(2).panel(1);
    const juce::DragAndDropTarget::SourceDetails details(juce::var("(unused)"), oscillators.panel(0), {10, 10});
    EXPECT_FALSE(fx.isInterestedInDragSource(details));
    fx.itemDropped(details);
    const juce::DragAndDropTarget::SourceDetails same(juce::var("(unused)"), page->column(2).panel(3), {10, 10});
    EXPECT_TRUE(fx.isInterestedInDragSource(same));
    EXPECT_TRUE(editor.transactions.empty());
}

TEST_F(Page, TitlebarHeldNearTheBottomEdgeScrollsTheColumn) {
    show(1056, 560);
    auto& mods = page->column(3);
    auto& vp = mods.viewport();
    ASSERT_EQ(vp.getViewPositionY(), 0);
    auto& titlebar = mods.panel(0)->getTitlebar();
    window.press(titlebar, {40, 10});
    window.dragTo(titlebar, {40, 16});
    window.dragTo(titlebar, {40, 24});
    // Held still just above the view's bottom edge, the titlebar's drag auto-repeat sends the
    // same drag event again every 100 ms. The framework's repeat timer asks the display's real
    // pointer whether a button is down, which injected events do not press, so the test
    // plays the timer's part: the same fake move of the mouse source, every 100 ms.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    for (int above : {2, 0, -12}) {
        SCOPED_TRACE(above);
        window.dragTo(vp, {100, vp.getHeight() - 1 - above});
        int last = vp.getViewPositionY();
        for (int k = 0; k < 4; ++k) {
            mouse.triggerFakeMove();
            pumpMessages(100);
            const int now = vp.getViewPositionY();
            // Within the 5-pixel border it scrolls by the depth into it, up to 10 a step.
            EXPECT_EQ(now - last, std::min(10, 4 - above)) << k;
            last = now;
        }
    }
    // Back on its own titlebar and released: no move.
    const size_t pushed = editor.transactions.size();
    window.dragTo(titlebar, {40, 10});
    window.release(titlebar, {40, 10});
    pumpMessages(30);
    EXPECT_EQ(editor.transactions.size(), pushed);
    // Released, it stops.
    const int stopped = vp.getViewPositionY();
    pumpMessages(300);
    EXPECT_EQ(vp.getViewPositionY(), stopped);
}
