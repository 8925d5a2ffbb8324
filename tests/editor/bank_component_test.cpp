// The bank list over the recording delegate: rows as painted, clicks, drags of the current
// patch injected into a window of the test display, drops and the drag out of the window.
#include <gtest/gtest.h>

#include "editor/components/kul_bank_component.h"
#include "editor/components/kul_look_and_feel.h"
#include "patch/patch_operations.h"
#include "probes.h"
#include "recording_editor.h"
#include "test_window.h"

#include <algorithm>
#include <cstring>
#include <random>

using namespace zorna_test;

namespace {

// Row height in pixels that the tests count on. Every y below is built from it: row 8 starts at 8
// * 22 = 176 and its centre lies at 187.
constexpr int kRow = 22;

// Zeroes the whole field first, so a shorter name leaves no bytes of the old one behind, and
// copies at most one byte less than the field holds, so the last byte stays NUL.
void setName(patch_t& p, char const* name) {
    std::memset(p.name, 0, sizeof p.name);
    std::memcpy(p.name, name, std::min(std::strlen(name), sizeof p.name - 1));
}

// Counts the recorded calls that begin with the prefix: rfind with position 0 can match at the
// very start and nowhere else, so the arguments after the call's name do not matter.
int countOf(std::vector<std::string> const& calls, std::string const& prefix) {
    return int(std::count_if(calls.begin(), calls.end(), [&](auto const& c) { return c.rfind(prefix, 0) == 0; }));
}

// Drops the metadata queries and keeps the other calls in order. How often rows are asked for
// depends on painting, so a comparison with an exact list would otherwise vary with repaints.
std::vector<std::string> actions(std::vector<std::string> const& calls) {
    std::vector<std::string> out;
    for (auto const& c : calls)
        if (c.rfind("bankMetadataForPatch", 0) != 0) out.push_back(c);
    return out;
}

using SourceDetails = juce::DragAndDropTarget::SourceDetails;

// Declaration order matters here: the bank takes the delegate and the window takes the
// look-and-feel, so both exist first, and on destruction the window goes first, then the bank, the
// delegate and the look-and-feel.
struct Bank : ::testing::Test {
    Bank() {
        // Names are one ahead of the rows: row 0 is "Patch 1" and row 199 is "Patch 200". The drop
        // test relies on this to recognise the patch that moved.
        for (int i = 0; i < 200; ++i) setName(delegate.bank[size_t(i)], ("Patch " + std::to_string(i + 1)).c_str());
        // Set before bank.update(), which makes the list follow the delegate's current patch.
        // Tests that do not change it start with row 3 current.
        delegate.current = 3;
        window.place(bank, {0, 0, 194, 640});
        bank.update();
        window.moveAway();
        window.settle();
        // Forgets the calls made while the list was set up and painted, so a test sees what its
        // own events caused.
        delegate.calls.clear();
    }
    juce::Colour id(int colourId) const { return lf.findColour(colourId); }
    // The centre of row `row` in the component's coordinates (no scrolling).
    juce::Point<int> rowPoint(int row) const { return {60, row * kRow + kRow / 2}; }
    // Builds the details of a drag that seems to come from the list itself. The x stays at 40
    // because the tests vary only the height; y is in the list's coordinates, scrolling included.
    SourceDetails at(juce::var description, int y) {
        auto& list = bank.getList();
        return SourceDetails(description, &list, {40, y});
    }

    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    RecordingBankDelegate delegate;
    KULBankComponent bank{delegate};
    TestWindow window{400, 700, &lf};
};

}  // namespace

TEST_F(Bank, RowsAsPainted) {
    delegate.bank[0].sections[1] = 1;   // red
    delegate.bank[1].sections[1] = 6;   // blue
    delegate.bank[2].sections[1] = 9;   // out of the list: grey
    // The largest value the byte can hold has to give the same grey as 9, the first value past the
    // colours.
    delegate.bank[4].sections[1] = 255;
    setName(delegate.bank[5], "Glass Choir");
    bank.getList().selectRow(5);
    // y is 176, exactly the boundary between rows 7 and 8, which the list turns into insertion
    // index 8.
    bank.getList().itemDragMove(at(juce::var(3), 8 * kRow));  // marker over row 8
    EXPECT_EQ(bank.getInsertionRow(), 8);
    window.settle();
    const auto image = window.snapshot(bank);
    // The right-hand parts of a row are placed from the width the rows really have, which is less
    // than the component's width when a scroll bar is shown.
    const int w = bank.getList().getVisibleRowWidth();
    // Moves a rectangle given for row 0 down to row r: {5, 4, 2, 1} in row 2 becomes {5, 48, 2,
    // 1}.
    auto rowRect = [&](int r, juce::Rectangle<int> inRow) { return inRow.translated(0, r * kRow); };

    // Number badges in the patch colours (grey for 9 and above), ink for the numbers.
    const struct {
        int row;
        KULColourSchemeColor colour;
    } badges[] = {{0, KULColourSchemeColorRed}, {1, KULColourSchemeColorBlue}, {2, KULColourSchemeColorGrey},
                  {3, KULColourSchemeColorGrey}, {4, KULColourSchemeColorGrey}};
    // The fill is sampled near the top edge of the badge, above the digits, so the number cannot
    // be hit by accident. The digits are then looked for as pixels in the middle that differ from
    // the fill.
    for (auto const& b : badges) {
        EXPECT_EQ(hex(centreOf(image, rowRect(b.row, {5, 4, 2, 1}))), hex(KULLookAndFeelGetColorLight(b.colour))) << b.row;
        EXPECT_TRUE(hasInk(image, rowRect(b.row, {6, 5, 10, 12}), juce::Colour(KULLookAndFeelGetColorLight(b.colour))))
            << "number of row " << b.row;
    }
    // "EDIT" only on the current row (3).
    const int editX = w - kRow + (kRow - 24) / 2 - 4;
    // Works out to w - 22 + (-2) / 2 - 4 = w - 27, so the sample at editX + 2 lies 25 pixels from
    // the right edge of the row.
    for (int r = 0; r < 8; ++r) {
        if (r == 5) continue;  // the selected row is filled with the badge's colour anyway
        const bool current = r == 3;
        // Comparing the match with `current` tests both directions at once: row 3 must show the
        // accent colour at this point and the other rows must not.
        EXPECT_EQ(centreOf(image, rowRect(r, {editX + 2, 4, 1, 1})) == id(accentLightColourId).getARGB(), current) << r;
    }
    EXPECT_TRUE(hasInk(image, rowRect(3, {editX + 3, 5, 18, 12}), id(accentLightColourId)));
    // The selected row is filled, others are not; names are drawn right of the badge.
    EXPECT_EQ(hex(centreOf(image, rowRect(5, {w - 40, 2, 1, 1}))), hex(id(accentLightColourId).getARGB()));
    EXPECT_NE(hex(centreOf(image, rowRect(6, {w - 40, 2, 1, 1}))), hex(id(accentLightColourId).getARGB()));
    EXPECT_TRUE(hasInk(image, rowRect(5, {kRow + 2, 3, 60, 16}), id(accentLightColourId)));
    // The marker: a 2-pixel frame around row 8 in the line colour.
    EXPECT_EQ(hex(centreOf(image, rowRect(8, {100, 1, 1, 1}))), hex(id(lineColourId).getARGB()));
    // The same offset one row higher must not have the line colour, which ties the frame to row 8
    // rather than to a line between the two rows.
    EXPECT_NE(hex(centreOf(image, rowRect(7, {100, 1, 1, 1}))), hex(id(lineColourId).getARGB()));
    // The border pixel beside the list.
    EXPECT_EQ(hex(pixelAt(image, 193, 300)), hex(id(lineColourId).getARGB()));

    // Disabled: everything under half the panel colour.
    bank.getList().itemDragExit(at(juce::var(3), 0));
    EXPECT_EQ(bank.getInsertionRow(), -1);
    const auto before = window.snapshot(bank);
    bank.setEnabled(false);
    const auto dim = window.snapshot(bank);
    // The expected colour is computed from the pixel before disabling, so the check does not
    // depend on what the border looked like, just on the half-transparent panel colour laid over
    // it.
    const auto expected = juce::Colour(pixelAt(before, 193, 300)).overlaidWith(id(panelBackgroundColourId).withAlpha(0.5f));
    EXPECT_EQ(hex(pixelAt(dim, 193, 300)), hex(expected.getARGB()));
}

TEST_F(Bank, ClicksSelectAndOpenTheMenu) {
    // The cases share one list and run in order, so each builds on the last: the right click on
    // row 9 that must not reload counts on the case before it having made row 9 current.
    struct Case {
        int row;
        bool right;
        std::vector<std::string> calls;
    } const cases[] = {
        {7, false, {"bankSelectPatch 7"}},
        {9, true, {"bankSelectPatch 9", "bankShowPopupMenuForPatch 9"}},
        // The current row: the menu opens over its edits, with no reload first.
        {9, true, {"bankShowPopupMenuForPatch 9"}},
        // A plain click on the current row reloads it.
        {9, false, {"bankSelectPatch 9"}},
    };
    for (auto const& c : cases) {
        delegate.calls.clear();
        window.moveTo(bank, rowPoint(c.row), 1000);
        window.click(bank, rowPoint(c.row), c.right ? juce::ModifierKeys::rightButtonModifier
                                                    : juce::ModifierKeys::leftButtonModifier);
        EXPECT_EQ(actions(delegate.calls), c.calls) << c.row << " " << c.right;
        // Brings the list in line with the delegate again, so the next case starts from the patch
        // the last click chose.
        bank.update();
    }
    // Disabled, clicks do nothing.
    bank.setEnabled(false);
    delegate.calls.clear();
    window.click(bank, rowPoint(12));
    window.click(bank, rowPoint(12), juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE(actions(delegate.calls).empty());
}

TEST_F(Bank, OnlyTheCurrentRowDragsWithTheLeftButton) {
    // Presses on the centre of a row, moves in four equal steps and releases at toY. From row 3 to
    // marker 7 the heights are 77, then 96, 115, 134 and 154; multiplying before dividing makes
    // the last step land exactly on toY.
    auto drag = [&](int fromRow, int toY, juce::ModifierKeys button) {
        window.moveTo(bank, rowPoint(fromRow), 1000);
        window.press(bank, rowPoint(fromRow), button);
        for (int step = 1; step <= 4; ++step) {
            const int y = rowPoint(fromRow).y + (toY - rowPoint(fromRow).y) * step / 4;
            window.dragTo(bank, {60, y});
        }
        window.release(bank, {60, toY});
        // The drag may end some time after the release, so messages are pumped until it is over,
        // for at most 50 rounds. A drag that never ends thus fails the checks below instead of
        // hanging the test.
        for (int i = 0; i < 50 && bank.isDragAndDropActive(); ++i) pumpMessages(20);
    };
    struct Case {
        int current, fromRow, markerRow;
        juce::ModifierKeys button;
        std::vector<std::string> moves;
    } const cases[] = {
        {3, 3, 7, juce::ModifierKeys::leftButtonModifier, {"bankMovePatch 3,6"}},
        {7, 7, 3, juce::ModifierKeys::leftButtonModifier, {"bankMovePatch 7,3"}},
        {3, 3, 3, juce::ModifierKeys::leftButtonModifier, {}},  // its own marker
        {3, 3, 4, juce::ModifierKeys::leftButtonModifier, {}},  // the marker below it
        // Another row: the press selects it, so it is the current one when the drag starts.
        {3, 5, 9, juce::ModifierKeys::leftButtonModifier, {"bankMovePatch 5,8"}},
        {3, 3, 7, juce::ModifierKeys::rightButtonModifier, {}},
    };
    for (auto const& c : cases) {
        // Each case sets its own current patch, so a move made by an earlier case does not decide
        // what may be dragged in this one.
        delegate.current = c.current;
        bank.update();
        delegate.calls.clear();
        drag(c.fromRow, c.markerRow * kRow, c.button);
        // Compares the moves alone, because the press on a row can record other calls such as a
        // selection.
        std::vector<std::string> moves;
        for (auto const& call : delegate.calls)
            if (call.rfind("bankMovePatch", 0) == 0) moves.push_back(call);
        EXPECT_EQ(moves, c.moves) << c.fromRow << " -> " << c.markerRow;
        EXPECT_EQ(bank.getInsertionRow(), -1) << "every drop clears the marker";
        if (!c.moves.empty()) {
            // The marker names a gap, the move names a slot. Taking the row out shifts the rows
            // below it up by one, so dragging row 3 to marker 7 ends in slot 6, while row 7 to
            // marker 3 ends in slot 3.
            const int to = c.fromRow < c.markerRow ? c.markerRow - 1 : c.markerRow;
            EXPECT_EQ(bank.getList().getSelectedRow(0), to);
        }
    }
}

TEST_F(Bank, DropsAndRefusals) {
    auto& list = bank.getList();
    // Below the last row (index 200): patch 0 goes to slot 199 and row 199 is selected.
    delegate.current = 0;
    bank.update();
    list.scrollToEnsureRowIsOnscreen(199);
    const int lastRowBottom = list.getRowPosition(199, true).getBottom();
    // Two pixels above the bottom is in the lower half of the last row, so the insertion index is
    // 200, one past the last row. It is a valid marker but no slot, which is why the drop has to
    // end at 199.
    EXPECT_EQ(list.getInsertionIndexForPosition(40, lastRowBottom - 2), 200);
    delegate.calls.clear();
    list.itemDropped(at(juce::var(0), lastRowBottom - 2));
    EXPECT_EQ(actions(delegate.calls), std::vector<std::string>{"bankMovePatch 0,199"});
    EXPECT_EQ(list.getSelectedRow(0), 199);
    EXPECT_EQ(std::string(delegate.bank[199].name), "Patch 1");

    // Only drags from the list itself interest it; a description that is no row moves nothing.
    juce::Component other;
    EXPECT_FALSE(list.isInterestedInDragSource(SourceDetails(juce::var(0), &other, {})));
    EXPECT_TRUE(list.isInterestedInDragSource(at(juce::var(0), 0)));
    // Back to the top, so that the height 5 * kRow means row 5 again and a refusal can come from
    // the description alone.
    list.scrollToEnsureRowIsOnscreen(0);
    delegate.calls.clear();
    // A void value, a string that merely looks like a number and a negative integer: none of them
    // names a row.
    for (auto const& d : {juce::var(), juce::var("3"), juce::var(-1)}) list.itemDropped(at(d, 5 * kRow));
    EXPECT_TRUE(actions(delegate.calls).empty());

    // Disabled: hovering shows no marker and a drop only clears it.
    list.itemDragMove(at(juce::var(0), 6 * kRow));
    EXPECT_EQ(bank.getInsertionRow(), 6);
    bank.setEnabled(false);
    list.itemDragMove(at(juce::var(0), 9 * kRow));
    EXPECT_EQ(bank.getInsertionRow(), 6);
    list.itemDropped(at(juce::var(0), 9 * kRow));
    EXPECT_EQ(bank.getInsertionRow(), -1);
    EXPECT_TRUE(actions(delegate.calls).empty());
    bank.setEnabled(true);
    // No drag starts while disabled, nor for two rows.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::leftButtonModifier;
    juce::SparseSet<int> one, two;
    // Ranges are half-open: {0, 1} is row 0 alone, {0, 2} is rows 0 and 1, and {1, 2} further down
    // is row 1 alone.
    one.addRange({0, 1});
    two.addRange({0, 2});
    EXPECT_EQ(int(bank.getDragSourceDescription(one)), 0);
    EXPECT_TRUE(bank.getDragSourceDescription(two).isVoid());
    juce::SparseSet<int> notCurrent;
    notCurrent.addRange({1, 2});
    EXPECT_TRUE(bank.getDragSourceDescription(notCurrent).isVoid());
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::rightButtonModifier;
    EXPECT_TRUE(bank.getDragSourceDescription(one).isVoid());
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::leftButtonModifier;
    bank.setEnabled(false);
    EXPECT_TRUE(bank.getDragSourceDescription(one).isVoid());
    // The modifiers are a static of the framework that outlives this test, so the pretended button
    // is let go for the tests that follow.
    juce::ModifierKeys::currentModifiers = {};
}

TEST_F(Bank, DragOutOfTheWindowDropsTheExportedFile) {
    delegate.current = 4;
    // Columns: the dragged row, the path the delegate's export returns, whether files are handed
    // out, and how often the export is asked for. The last case has a usable path but a row that
    // is not current, so the refusal must come from the row, before anything is exported.
    struct Case {
        int row;
        juce::String path;
        bool answer;
        int exports;
    } const cases[] = {
        {4, "/tmp/Glass Choir.zorna", true, 1},
        {4, "", false, 1},  // the file could not be written: no external drag, no message
        {5, "/tmp/x.zorna", false, 0},
    };
    for (auto const& c : cases) {
        delegate.exportPath = c.path;
        delegate.calls.clear();
        juce::StringArray files;
        bool canMove = false;
        const bool answer = bank.shouldDropFilesWhenDraggedExternally(at(juce::var(c.row), 0), files, canMove);
        EXPECT_EQ(answer, c.answer) << c.row << " " << c.path;
        EXPECT_EQ(canMove, c.answer);
        EXPECT_EQ(files.size(), c.answer ? 1 : 0);
        if (c.answer) EXPECT_EQ(files[0], c.path);
        EXPECT_EQ(countOf(delegate.calls, "bankExportCurrentPatchToTemporaryFile"), c.exports);
    }
}

TEST_F(Bank, UpdateSelectsAndScrolls) {
    auto& list = bank.getList();
    // Row 150 starts 3300 pixels down in a component 640 high, so it cannot be seen without
    // scrolling.
    delegate.current = 150;
    bank.update();
    EXPECT_EQ(list.getSelectedRow(0), 150);
    EXPECT_EQ(list.getNumSelectedRows(), 1);
    const auto rowArea = list.getRowPosition(150, true);
    EXPECT_TRUE(list.getLocalBounds().contains(rowArea)) << "scrolled into view";
    // Scrolls the selected row out of view first; otherwise the next call would have nothing to do
    // and would prove nothing.
    list.scrollToEnsureRowIsOnscreen(0);
    bank.scrollToSelectionVisible();
    EXPECT_TRUE(list.getLocalBounds().contains(list.getRowPosition(150, true)));
    EXPECT_EQ(bank.getNumRows(), 200);
}

namespace {

// A delegate whose metadata are any bytes, with no NUL anywhere in the name.
class NoisyDelegate : public RecordingBankDelegate {
public:
    // Makes up new bytes on every query, so the same row can change its name and colour between
    // two paints.
    patch_metadata_t bankMetadataForPatch(int index) override {
        patch_metadata_t m;
        // 1 + (0..254) gives 1..255 and never 0, so a reader that looks for a terminator instead
        // of stopping at the field's size would run past the end.
        for (auto& ch : m.name) ch = char(1 + rng() % 255);
        m.color = (unsigned char)(rng());
        (void)index;
        return m;
    }
    // A fixed seed gives the same sequence of bytes in each run, so a failure can be repeated.
    std::mt19937 rng{34};
};

}  // namespace

TEST(BankNoise, AnyMetadataBytesAndEventsPaintSafely) {
    KULLookAndFeel lf{{KULColourSchemeModeDark, KULColourSchemeColorTeal}};
    NoisyDelegate delegate;
    KULBankComponent bank(delegate);
    TestWindow window(300, 400, &lf);
    window.place(bank, {0, 0, 194, 300});
    std::mt19937 rng(7);
    for (int i = 0; i < 40; ++i) {
        // Ranges from -10 to 209, so some rounds have a current patch before the first or after
        // the last of the 200 rows.
        delegate.current = int(rng() % 220) - 10;
        bank.update();
        const juce::Point<int> p(int(rng() % 194), int(rng() % 300));
        // One of four events: left click, right click, drag over the list, or drop. Drags carry a
        // row from 0 to 199, while the pointer may be anywhere in the component.
        switch (rng() % 4) {
            case 0: window.click(bank, p); break;
            case 1: window.click(bank, p, juce::ModifierKeys::rightButtonModifier); break;
            case 2: bank.getList().itemDragMove(SourceDetails(juce::var(int(rng() % 200)), &bank.getList(), p)); break;
            default: bank.getList().itemDropped(SourceDetails(juce::var(int(rng() % 200)), &bank.getList(), p)); break;
        }
        (void)window.snapshot(bank);
    }
    // Whatever the noise was, a move that reached the delegate must name two existing slots.
    for (auto const& c : delegate.calls)
        if (c.rfind("bankMovePatch", 0) == 0) {
            int from = 0, to = 0;
            ASSERT_EQ(std::sscanf(c.c_str(), "bankMovePatch %d,%d", &from, &to), 2);
            EXPECT_TRUE(from >= 0 && from < 200 && to >= 0 && to < 200) << c;
        }
}
