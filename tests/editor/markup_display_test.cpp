// The markup display: what the parser makes of paragraphs, headings and bold text, how the
// display lays the blocks out and paints them on its own background, and the About text.
#include <gtest/gtest.h>

#include "editor/components/kul_colour_scheme.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_markup_display.h"
#include "probes.h"

#include <random>

using namespace zorna_test;

namespace {

using Kind = KULMarkupBlockKind;

// These three helpers build expected values in the parser's own types, so a case can be written as
// one literal and compared whole. Headings have no helper, and their cases spell the kind out.
KULMarkupBlock para(std::vector<KULMarkupRun> runs) { return {Kind::paragraph, std::move(runs)}; }
KULMarkupRun plain(const char* t) { return {t, false}; }
KULMarkupRun bold(const char* t) { return {t, true}; }

TEST(MarkupParse, BlocksHeadingsAndBold) {
    // Each case lists its blocks in full, so an extra, missing or wrongly split run fails too. In
    // "a **** b" the two markers enclose nothing: the empty bold run is dropped and "a " and " b"
    // join into one plain run with two spaces.
    struct Case {
        const char* what;
        const char* markup;
        std::vector<KULMarkupBlock> blocks;
    } cases[] = {
        {"nothing", "", {}},
        {"only empty lines", "\n \n\t\n", {}},
        {"lines of a block are joined", "one\ntwo  \n  three", {para({plain("one two three")})}},
        {"empty lines separate blocks", "one\n\n\ntwo", {para({plain("one")}), para({plain("two")})}},
        {"CRLF and CR line ends", "one\r\ntwo\r\n\r\nthree\rfour", {para({plain("one two")}), para({plain("three four")})}},
        {"headings", "# Title\n## Part\ntext",
         {{Kind::heading, {plain("Title")}}, {Kind::subheading, {plain("Part")}}, para({plain("text")})}},
        {"a heading ends the block before it", "text\n# Title", {para({plain("text")}), {Kind::heading, {plain("Title")}}}},
        {"a hash without a space is text", "#hashtag and ### three", {para({plain("#hashtag and ### three")})}},
        {"bold", "a **b c** d", {para({plain("a "), bold("b c"), plain(" d")})}},
        {"bold across a line end", "a **b\nc** d", {para({plain("a "), bold("b c"), plain(" d")})}},
        {"bold at both ends", "**a** b **c**", {para({bold("a"), plain(" b "), bold("c")})}},
        {"markers pair up in order", "a ** b **c** d **", {para({plain("a "), bold(" b "), plain("c"), bold(" d "),})}},
        {"an odd marker stays text", "2 ** 3", {para({plain("2 ** 3")})}},
        {"empty bold vanishes", "a **** b", {para({plain("a  b")})}},
        {"UTF-8 passes through", "30\xC2\xB0 **\xE2\x80\x94**", {para({plain("30\xC2\xB0 "), bold("\xE2\x80\x94")})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kul_markup_parse(c.markup), c.blocks);
    }
}

TEST(MarkupParse, AnyTextGivesWellFormedBlocks) {
    // Runs are never empty and never two of the same weight side by side, whatever the bytes.
    std::mt19937 r(111);
    // Four bytes hold the longest fragment, "## ", and its terminator. Fragments also combine: two
    // "*" in a row form a bold marker, and "\xFF" is never valid in UTF-8.
    const char fragments[][4] = {"*", "**", "#", "# ", "## ", "\n", "\r\n", "\n\n", " ", "a", "\xC2\xB0", "\xFF", "\t"};
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        // Between 0 and 39 fragments, so empty text can come up as well.
        const int n = int(r() % 40);
        for (int k = 0; k < n; ++k) text += fragments[r() % std::size(fragments)];
        for (const KULMarkupBlock& b : kul_markup_parse(text)) {
            // The generated text is printed on failure, since the case has no name to find it by.
            ASSERT_FALSE(b.runs.empty()) << text;
            for (size_t k = 0; k < b.runs.size(); ++k) {
                EXPECT_FALSE(b.runs[k].text.empty()) << text;
                if (k > 0) EXPECT_NE(b.runs[k].bold, b.runs[k - 1].bold) << text;
            }
        }
    }
}

TEST(MarkupParse, AboutTextStartsWithTheVersionLine) {
    const juce::String about = kul_about_markup();
    // The empty line matters: without it the text that follows would be joined to the version
    // line, and the first block would no longer equal the version alone.
    EXPECT_TRUE(about.startsWith("Version 1.3.1\n\n"));
    const auto blocks = kul_markup_parse(about.toStdString());
    // Stops the test here if blocks are missing, before the first one is indexed.
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], para({plain("Version 1.3.1")}));
    for (size_t i = 1; i < blocks.size(); ++i) EXPECT_FALSE(blocks[i].runs.empty());
}

// The display does not own its look and feel, so the fixture keeps it as a member declared before
// the display, which makes it outlive the display, and TearDown detaches it first.
struct MarkupDisplay : ::testing::Test {
    KULLookAndFeel lf{{KULColourSchemeModeLight, KULColourSchemeColorBlue}};
    KULMarkupDisplay display;
    void SetUp() override {
        display.setLookAndFeel(&lf);
        display.setSize(400, 220);
    }
    void TearDown() override { display.setLookAndFeel(nullptr); }
    // At scale 1 an image pixel is a component coordinate, so block bounds can be used on the
    // image directly.
    juce::Image paint() { return display.createComponentSnapshot(display.getLocalBounds(), true, 1.0f); }
};

TEST_F(MarkupDisplay, LaysTheBlocksOutDownTheWidthAndPaintsThem) {
    const juce::Colour background = lf.findColour(panelBackgroundColourId);
    display.setBackgroundColour(background);
    display.setMarkup("# Heading\n\nA paragraph long enough to wrap onto a second line within the "
                      "width of this display, which is four hundred pixels.\n\n**Bold** and plain.");
    // Read before anything is painted, so the layout must already be done once the markup is set.
    const auto bounds = display.blockBounds();
    ASSERT_EQ(bounds.size(), 3u);
    // After the loop this holds the bottom of the last block, where the empty area checked at the
    // end begins.
    float bottom = 0.0f;
    for (const auto& b : bounds) {
        EXPECT_GE(b.getY(), bottom);  // in order, never overlapping
        EXPECT_GE(b.getX(), KULMarkupDisplay::kPadding);
        EXPECT_LE(b.getRight(), 400.0f - KULMarkupDisplay::kPadding);
        bottom = b.getBottom();
    }
    // The long paragraph wraps onto a second line; the last one is a single line.
    EXPECT_GT(bounds[1].getHeight(), 1.8f * bounds[2].getHeight());
    EXPECT_LT(bounds[0].getHeight(), bounds[1].getHeight());

    const juce::Image image = paint();
    EXPECT_EQ(pixelAt(image, 2, 2), background.getARGB());
    EXPECT_EQ(pixelAt(image, 399, 219), background.getARGB());
    for (const auto& b : bounds) EXPECT_TRUE(hasInk(image, b.toNearestInt(), background)) << b.toString();
    // Nothing is drawn below the last block.
    EXPECT_FALSE(hasInk(image, juce::Rectangle<int>(0, int(bottom) + 2, 400, 220 - int(bottom) - 2), background));
}

TEST_F(MarkupDisplay, BoldTextIsDrawnHeavierThanPlainText) {
    const juce::Colour background = juce::Colours::white;
    display.setBackgroundColour(background);
    // Sums darkness over the whole image: a white pixel adds 0 and a black one 255, which is why
    // the background has to be white.
    const auto inkOf = [&](const char* markup) {
        display.setMarkup(markup);
        const juce::Image image = paint();
        int64_t ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x) ink += 255 - image.getPixelAt(x, y).getBrightness() * 255.0f;
        return ink;
    };
    const int64_t plainInk = inkOf("Material Decay Resonate");
    const int64_t boldInk = inkOf("**Material Decay Resonate**");
    EXPECT_GT(plainInk, 0);
    // Bold needs over a tenth more ink: with 1000 for plain, 1100 still fails.
    EXPECT_GT(boldInk, plainInk + plainInk / 10);
}

TEST_F(MarkupDisplay, SizeAndLookChangesLayOutAgain) {
    display.setMarkup("word word word word word word word word word word word word word word word word");
    const float wide = display.blockBounds().at(0).getHeight();
    display.setSize(150, 220);
    EXPECT_GT(display.blockBounds().at(0).getHeight(), wide);
    display.setSize(2, 220);  // no room for text: nothing laid out, nothing drawn
    EXPECT_TRUE(display.blockBounds().empty());
    // Restores the width first, so that the empty result below comes from the empty markup and not
    // from the lack of room.
    display.setSize(400, 220);
    display.setMarkup("");
    EXPECT_TRUE(display.blockBounds().empty());
    EXPECT_TRUE(display.blocks().empty());
}

}  // namespace
