// The look-and-feel's colours, fonts and sizes, without a window.
#include <gtest/gtest.h>

#include "editor/components/kul_look_and_feel.h"
#include "editor/shell/kul_platform.h"
#include "probes.h"

using zorna_test::hex;

namespace {

// Compares what a look-and-feel reports and paints with colour tables, hand-read values and
// measured sizes. Each entry of the table below ties a colour id to a column of the accent row or
// the mode row, and the colour tests walk it for whole schemes at a time. The font tests check
// which typeface a font resolves to, that faces are shared between instances, and the sizes given
// to controls. The drawing tests paint into cleared images and read single pixels, or use a
// recording context where the font matters and not the ink.
struct IdColumn {
    int id;
    bool accent;  // column of the accent row (A) or of the mode row (M)
    int column;
};

// Every id the scheme writes and the column it reads.
const IdColumn kColumns[] = {
    {accentDarkColourId, true, 0}, {accentDarkTextColourId, true, 1}, {accentLightColourId, true, 2},
    {accentLightTextColourId, true, 3}, {accentDeepColourId, true, 4}, {accentDeepTextColourId, true, 5},
    {accentStrongColourId, true, 6}, {accentSoftColourId, true, 7}, {complementStrongColourId, true, 8},
    {complementSoftColourId, true, 9}, {panelBackgroundColourId, false, 0}, {pressedBackgroundColourId, false, 1},
    {lineColourId, false, 2}, {softLineColourId, false, 3}, {mainTextColourId, false, 4},
    {secondaryTextColourId, false, 5},
    {juce::ResizableWindow::backgroundColourId, false, 0}, {juce::Label::textColourId, false, 4},
    {juce::ComboBox::textColourId, false, 4}, {juce::ComboBox::backgroundColourId, false, 0},
    {juce::ComboBox::arrowColourId, false, 3}, {juce::ComboBox::outlineColourId, false, 2},
    {juce::ComboBox::focusedOutlineColourId, false, 2}, {juce::PopupMenu::backgroundColourId, false, 0},
    {juce::PopupMenu::textColourId, false, 4}, {juce::PopupMenu::headerTextColourId, false, 5},
    {juce::PopupMenu::highlightedBackgroundColourId, true, 2}, {juce::PopupMenu::highlightedTextColourId, true, 3},
    {juce::Slider::rotarySliderOutlineColourId, false, 3}, {juce::Slider::rotarySliderFillColourId, true, 7},
    {juce::Slider::thumbColourId, true, 6}, {juce::Slider::textBoxTextColourId, false, 4},
    {juce::Slider::textBoxBackgroundColourId, false, 0}, {juce::Slider::textBoxOutlineColourId, false, 3},
    {juce::TooltipWindow::textColourId, false, 4}, {juce::TooltipWindow::outlineColourId, false, 3},
    {juce::TooltipWindow::backgroundColourId, false, 0}, {juce::BubbleComponent::backgroundColourId, false, 0},
    {juce::BubbleComponent::outlineColourId, false, 2}, {juce::ScrollBar::thumbColourId, false, 6},
    {juce::ListBox::backgroundColourId, false, 0}, {juce::ListBox::outlineColourId, false, 2},
    {juce::ListBox::textColourId, false, 4}, {juce::ToggleButton::tickColourId, false, 4},
    {juce::ToggleButton::tickDisabledColourId, false, 2}, {juce::TextEditor::highlightColourId, true, 2},
    {juce::TextEditor::highlightedTextColourId, true, 3}, {juce::TextEditor::backgroundColourId, false, 0},
    {juce::TextEditor::textColourId, false, 4}, {juce::TextEditor::outlineColourId, false, 2},
    {juce::TextEditor::focusedOutlineColourId, true, 7}, {juce::TextEditor::shadowColourId, false, 0},
    {juce::TextButton::buttonColourId, false, 0}, {juce::TextButton::buttonOnColourId, false, 0},
    {juce::TextButton::textColourOffId, false, 4}, {juce::TextButton::textColourOnId, false, 4},
    {juce::AlertWindow::textColourId, false, 4}, {juce::AlertWindow::outlineColourId, true, 0},
    {juce::CaretComponent::caretColourId, true, 7}, {juce::ProgressBar::backgroundColourId, true, 0},
    {juce::ProgressBar::foregroundColourId, true, 1}, {0x1005003, true, 2}, {0x1005004, true, 2},
    {0x1004000, true, 4}, {0x1004001, true, 5},
};

}  // namespace

// Tries each pairing of mode and accent. For example, the popup menu's highlighted background is
// listed as accent column 2, so it must equal the accent light colour in each scheme.
TEST(LookAndFeelColours, EveryIdOfEverySchemeReadsItsColumn) {
    for (int mode = 0; mode < kKULColourSchemeModeCount; ++mode) {
        for (int accent = 0; accent < kKULColourSchemeColorCount; ++accent) {
            auto lf = MakeKULLookAndFeel({KULColourSchemeMode(mode), KULColourSchemeColor(accent)});
            for (auto const& c : kColumns) {
                // An accent colour depends on the mode as well as the accent, while a mode colour
                // ignores the accent.
                const uint32_t want =
                    c.accent ? KULAccentColour(mode, accent, c.column) : KULModeColour(mode, c.column);
                EXPECT_EQ(hex(lf->findColour(c.id).getARGB()), hex(want))
                    << "mode " << mode << " accent " << accent << " id " << hex(uint32_t(c.id));
            }
            // The alert window's own background is the mode's background made fully transparent.
            EXPECT_EQ(hex(lf->findColour(juce::AlertWindow::backgroundColourId).getARGB()),
                      hex(KULModeColour(mode, 0) & 0x00FFFFFFu));
        }
    }
}

// The table-driven test reads its expected values from the same tables as the code, so a wrong
// table entry would pass there. The literals here catch that.
TEST(LookAndFeelColours, KnownSchemesShowTheirColours) {
    // Values a person sees, read from the tables by hand.
    auto darkYellow = MakeKULLookAndFeel({KULColourSchemeModeDark, KULColourSchemeColorYellow});
    // The strings are alpha, red, green, blue: FFFFE785 is an opaque pale yellow.
    EXPECT_EQ(hex(darkYellow->findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB()), "FFFFE785");
    EXPECT_EQ(hex(darkYellow->findColour(juce::PopupMenu::highlightedTextColourId).getARGB()), "FF000000");
    EXPECT_EQ(hex(darkYellow->findColour(juce::ResizableWindow::backgroundColourId).getARGB()), "FF3A3A3A");
    EXPECT_EQ(hex(darkYellow->findColour(juce::ScrollBar::thumbColourId).getARGB()), "FFCCCCCC");

    auto hcLightGrey = MakeKULLookAndFeel({KULColourSchemeModeHighContrastLight, KULColourSchemeColorGrey});
    // For grey in this mode the dark and light accents are both black with white text, and the
    // deep accent is the reverse.
    EXPECT_EQ(hex(hcLightGrey->findColour(accentDarkColourId).getARGB()), "FF000000");
    EXPECT_EQ(hex(hcLightGrey->findColour(accentDarkTextColourId).getARGB()), "FFFFFFFF");
    EXPECT_EQ(hex(hcLightGrey->findColour(accentLightColourId).getARGB()), "FF000000");
    EXPECT_EQ(hex(hcLightGrey->findColour(accentLightTextColourId).getARGB()), "FFFFFFFF");
    EXPECT_EQ(hex(hcLightGrey->findColour(accentDeepColourId).getARGB()), "FFFFFFFF");
    EXPECT_EQ(hex(hcLightGrey->findColour(accentDeepTextColourId).getARGB()), "FF000000");

    auto hcDarkPink = MakeKULLookAndFeel({KULColourSchemeModeHighContrastDark, KULColourSchemeColorPink});
    // The complement is full yellow although the accent is pink.
    EXPECT_EQ(hex(hcDarkPink->findColour(complementSoftColourId).getARGB()), "FFFFFF00");
    EXPECT_EQ(hex(hcDarkPink->findColour(panelBackgroundColourId).getARGB()), "FF000000");
}

// A plain LookAndFeel_V4 supplies the expected values, so the test follows the framework's
// defaults and holds no copy of them.
TEST(LookAndFeelColours, IdsOutsideTheTablesKeepTheFrameworkDefaults) {
    juce::LookAndFeel_V4 framework;
    auto lf = MakeKULLookAndFeel({KULColourSchemeModeLight, KULColourSchemeColorRed});
    // The ids belong to different enum types; the casts give the list one element type.
    for (int id : {int(juce::ScrollBar::backgroundColourId), int(juce::Label::backgroundColourId),
                   int(juce::TreeView::backgroundColourId), int(juce::Slider::trackColourId),
                   int(juce::ToggleButton::textColourId)})
        EXPECT_EQ(hex(lf->findColour(id).getARGB()), hex(framework.findColour(id).getARGB())) << hex(uint32_t(id));
}

TEST(LookAndFeelColours, PatchColoursComeFromTheLightRowsWhateverTheScheme) {
    // This instance is not read below. It exists so that a scheme other than light has been
    // applied when the free functions are called.
    auto lf = MakeKULLookAndFeel({KULColourSchemeModeHighContrastDark, KULColourSchemeColorBlue});
    EXPECT_EQ(hex(KULLookAndFeelGetColorLight(KULColourSchemeColorYellow)), "FFFFE785");
    EXPECT_EQ(hex(KULLookAndFeelGetColorLightText(KULColourSchemeColorYellow)), "FF000000");
    EXPECT_EQ(hex(KULLookAndFeelGetColorDark(KULColourSchemeColorRed)), "FFA40905");
    EXPECT_EQ(hex(KULLookAndFeelGetColorDarkText(KULColourSchemeColorYellow)), "FF000000");
    // Columns 0 to 3 are dark, dark text, light and light text, in the same order as in kColumns,
    // and the first argument holds the mode at 0.
    for (int c = 0; c < kKULColourSchemeColorCount; ++c) {
        EXPECT_EQ(KULLookAndFeelGetColorDark(KULColourSchemeColor(c)), KULAccentColour(0, c, 0));
        EXPECT_EQ(KULLookAndFeelGetColorDarkText(KULColourSchemeColor(c)), KULAccentColour(0, c, 1));
        EXPECT_EQ(KULLookAndFeelGetColorLight(KULColourSchemeColor(c)), KULAccentColour(0, c, 2));
        EXPECT_EQ(KULLookAndFeelGetColorLightText(KULColourSchemeColor(c)), KULAccentColour(0, c, 3));
    }
}

// Enum values cast from arbitrary integers must end up as light and grey, not as an index past the
// tables.
TEST(LookAndFeelColours, OutOfRangeSchemesAndColoursAreSafe) {
    auto reference = MakeKULLookAndFeel({KULColourSchemeModeLight, KULColourSchemeColorGrey});
    // The first scheme has a bad mode beside a valid accent; the other two are wrong in both
    // parts, with negative and very large values.
    const KULColourScheme bad[] = {{KULColourSchemeMode(4), KULColourSchemeColorGrey},
                                   {KULColourSchemeMode(-1), KULColourSchemeColor(9)},
                                   {KULColourSchemeMode(0x7FFFFFFF), KULColourSchemeColor(-7)}};
    for (auto const& s : bad) {
        auto lf = MakeKULLookAndFeel(s);
        // The instance reports the scheme it fell back to, not the one it was given.
        EXPECT_EQ(lf->getScheme(), (KULColourScheme{KULColourSchemeModeLight, KULColourSchemeColorGrey}));
        for (auto const& c : kColumns) EXPECT_EQ(lf->findColour(c.id), reference->findColour(c.id));
    }
    // The free functions take a colour without a scheme, so they need a fallback of their own; 9
    // is also used as an invalid accent above.
    for (int c : {9, 100, -1})
        EXPECT_EQ(hex(KULLookAndFeelGetColorLight(KULColourSchemeColor(c))), "FF888888") << c;
}

// Colours are written into the instance when a scheme is set, so a change has to overwrite those
// of the scheme before it.
TEST(LookAndFeelColours, SetSchemeReappliesToTheSameInstance) {
    auto lf = MakeKULLookAndFeel({KULColourSchemeModeLight, KULColourSchemeColorRed});
    lf->setScheme({KULColourSchemeModeDark, KULColourSchemeColorGreen});
    EXPECT_EQ(lf->getScheme(), (KULColourScheme{KULColourSchemeModeDark, KULColourSchemeColorGreen}));
    EXPECT_EQ(hex(lf->findColour(accentDarkColourId).getARGB()), "FF1C804C");
    // Setting the scheme already in force must leave the colours standing.
    lf->setScheme({KULColourSchemeModeDark, KULColourSchemeColorGreen});
    // The same value as for dark yellow above: panel colours follow the mode alone.
    EXPECT_EQ(hex(lf->findColour(panelBackgroundColourId).getARGB()), "FF3A3A3A");
}

TEST(Appearance, ModesFromTheSetting) {
    EXPECT_EQ(KULSupportsSystemColourSchemeMode(), 0);
    // Settings 0 and 1 both give light, 2 to 4 give the other three modes, and 5, 1000 and -1 fall
    // back to light.
    const struct {
        int appearance;
        KULColourSchemeMode mode;
    } cases[] = {{0, KULColourSchemeModeLight}, {1, KULColourSchemeModeLight},
                 {2, KULColourSchemeModeDark}, {3, KULColourSchemeModeHighContrastLight},
                 {4, KULColourSchemeModeHighContrastDark}, {5, KULColourSchemeModeLight},
                 {1000, KULColourSchemeModeLight}, {-1, KULColourSchemeModeLight}};
    for (auto const& c : cases)
        EXPECT_EQ(KULColourSchemeModeFromAppearance(KULAppearance(c.appearance)), c.mode) << c.appearance;
}

TEST(LookAndFeelFonts, DefaultFontsAreLatoByStyleAndNamedFontsAreUntouched) {
    auto lf = MakeKULLookAndFeel({});
    // Bold and italic are separate bits, so the last case combines them and must find a face of
    // its own, not one of the two single styles.
    const struct {
        int style;
        const char* face;
    } cases[] = {{juce::Font::plain, "Regular"},
                 {juce::Font::bold, "Bold"},
                 {juce::Font::italic, "Italic"},
                 {juce::Font::bold | juce::Font::italic, "Bold Italic"}};
    for (auto const& c : cases) {
        auto face = lf->getTypefaceForFont(juce::Font(14.0f, c.style));
        // A null face would be dereferenced on the next line, so the test has to stop here.
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->getName(), "Lato") << c.face;
        EXPECT_EQ(face->getStyle(), c.face);
    }
    // Only the name differing from Lato is checked, so a substitute for a font that is not
    // installed can pass too.
    auto named = lf->getTypefaceForFont(juce::Font("DejaVu Sans", 14.0f, juce::Font::bold));
    ASSERT_NE(named, nullptr);
    EXPECT_NE(named->getName(), "Lato");
    // Fonts made from size and style alone come out in Lato through the default look-and-feel.
    EXPECT_EQ(juce::Font(12.0f, juce::Font::bold).getTypefacePtr()->getName(), "Lato");
}

// Compares raw typeface pointers: two instances with different schemes must hand out the same
// object, not merely equal ones.
TEST(LookAndFeelFonts, EachFaceIsMadeOnceAndShared) {
    auto a = MakeKULLookAndFeel({});
    auto b = MakeKULLookAndFeel({KULColourSchemeModeDark, KULColourSchemeColorRed});
    const juce::Font bold(14.0f, juce::Font::bold);
    EXPECT_EQ(a->getTypefaceForFont(bold).get(), b->getTypefaceForFont(bold).get());
    EXPECT_EQ(KULLatoRegular().get(), KULLatoRegular().get());
    // The first instance goes while the second is still in use, which would show a face owned by
    // the instance that asked for it first.
    a.reset();
    // Destroying a look-and-feel keeps the shared faces alive.
    EXPECT_EQ(b->getTypefaceForFont(bold).get(), KULLatoBold().get());
    // Sharing is per face; one object returned for all styles would pass the checks above.
    EXPECT_NE(KULLatoBold().get(), KULLatoBoldItalic().get());
}

TEST(LookAndFeelFonts, ControlFontSizes) {
    KULLookAndFeel lf({});
    juce::TextButton button("Sine");
    // Heights 12 and 20 give fonts of 0.6 times the height. At 5 that would be 3, but the font
    // stays at 4.8, and at 30 it would be 18, but it stops at 15. The extra width equals the
    // height at 20 and 30, and is 10 at both 5 and 12.
    const struct {
        int height;
        float font;
        int extra;
    } buttons[] = {{12, 7.2f, 10}, {20, 12.0f, 20}, {5, 4.8f, 10}, {30, 15.0f, 30}};
    for (auto const& c : buttons) {
        const auto f = lf.getTextButtonFont(button, c.height);
        EXPECT_NEAR(f.getHeight(), c.font, 1e-4f) << c.height;
        EXPECT_TRUE(f.isBold());
        // The text is measured in the font just returned, so the width has to be worked out with
        // the button's own font for that height.
        EXPECT_EQ(lf.getTextButtonWidthToFitText(button, c.height), f.getStringWidth("Sine") + c.extra) << c.height;
    }
    juce::ComboBox box;
    // Height 20 gives 12, which is 0.6 of it; height 30 gives 16, less than the 18 that ratio
    // would yield.
    for (auto [h, font] : {std::pair{30, 16.0f}, std::pair{20, 12.0f}}) {
        box.setSize(100, h);
        EXPECT_NEAR(lf.getComboBoxFont(box).getHeight(), font, 1e-4f) << h;
    }
    juce::Label label;
    box.setSize(120, 20);
    lf.positionComboBoxText(box, label);
    // In a box of 120 by 20 the label is inset one pixel at the left, top and bottom. It ends at x
    // = 96, which leaves 24 pixels on the right, the side where the arrow is drawn.
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(1, 1, 95, 18));
    EXPECT_EQ(lf.getDefaultMenuBarHeight(), 24);
    EXPECT_EQ(lf.getPopupMenuBorderSize(), 2);
    EXPECT_EQ(lf.getAlertWindowButtonHeight(), 32);
    EXPECT_NEAR(lf.getAlertWindowTitleFont().getHeight(), 16.0f, 1e-4f);
    EXPECT_FALSE(lf.getAlertWindowMessageFont().isBold());

    // The framework's size for the same font, plus the editor's padding.
    int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    // The qualified name calls the framework's version directly. A plain call would reach the
    // override, and the test would compare it with itself.
    lf.juce::LookAndFeel_V4::getIdealPopupMenuItemSize("Sine", false, 0, w0, h0);
    lf.getIdealPopupMenuItemSize("Sine", false, 0, w1, h1);
    EXPECT_EQ(w1, w0 + 1);
    EXPECT_EQ(h1, h0 + 4);
    // The second argument marks a separator, whose row grows by one pixel in height where a text
    // item's grows by four.
    lf.juce::LookAndFeel_V4::getIdealPopupMenuItemSize("", true, 0, w0, h0);
    lf.getIdealPopupMenuItemSize("", true, 0, w1, h1);
    EXPECT_EQ(h1, h0 + 1);
}

TEST(LookAndFeelDrawing, ButtonBackgroundRoundsOnlyFreeCorners) {
    KULLookAndFeel lf({KULColourSchemeModeLight, KULColourSchemeColorBlue});
    juce::TextButton button;
    button.setSize(40, 20);
    // The image starts fully transparent, so the alpha of a corner pixel tells whether the shape
    // reached it. The last two arguments of the draw call are the highlighted and pressed states,
    // both off.
    auto draw = [&](int edges) {
        button.setConnectedEdges(edges);
        juce::Image image(juce::Image::ARGB, 40, 20, true);
        juce::Graphics g(image);
        lf.drawButtonBackground(g, button, juce::Colours::red, false, false);
        return image;
    };
    // The outline is drawn in the combo-box outline colour; a rounded corner leaves the corner
    // pixel outside the shape, a square one is covered by the outline.
    const auto free = draw(0);
    const auto left = draw(juce::Button::ConnectedOnLeft);
    EXPECT_EQ(free.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_EQ(left.getPixelAt(0, 0).getAlpha(), 255);
    // A connection on the left squares both left corners, so the bottom one is read as well as the
    // top one.
    EXPECT_EQ(left.getPixelAt(0, 19).getAlpha(), 255);
    // The right side has no neighbour and stays rounded.
    EXPECT_EQ(left.getPixelAt(39, 0).getAlpha(), 0);
    // The middle pixel shows the fill: the given red at 0.9 of its saturation, not the plain
    // colour.
    EXPECT_EQ(hex(left.getPixelAt(20, 10).getARGB()),
              hex(juce::Colours::red.withMultipliedSaturation(0.9f).getARGB()));
}

TEST(LookAndFeelDrawing, SectionHeaderRuleStartsAfterTheName) {
    KULLookAndFeel lf({KULColourSchemeModeLight, KULColourSchemeColorGrey});
    juce::Image image(juce::Image::ARGB, 200, 20, true);
    juce::Graphics g(image);
    // An empty name leaves no text ink and no measured width, so the rule's ends are fixed numbers
    // that do not depend on the font.
    lf.drawPopupMenuSectionHeader(g, {0, 0, 200, 20}, "");
    // With an empty name the rule runs from x = 11 to x = 194 on row 11.
    EXPECT_EQ(image.getPixelAt(10, 11).getAlpha(), 0);
    // Only some alpha is asked for, which leaves the rule's colour and strength open.
    EXPECT_GT(image.getPixelAt(11, 11).getAlpha(), 0);
    EXPECT_GT(image.getPixelAt(193, 11).getAlpha(), 0);
    // The right end is exclusive: x = 193 is the last painted pixel.
    EXPECT_EQ(image.getPixelAt(194, 11).getAlpha(), 0);
    // The row above stays clear, so the rule has not spread upwards.
    EXPECT_EQ(image.getPixelAt(100, 10).getAlpha(), 0);
}

namespace {

// A software context that records the heights of the fonts it is given.
class FontRecorder : public juce::LowLevelGraphicsSoftwareRenderer {
public:
    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    // Notes the height and then passes the font on, so that the text is still drawn as usual.
    void setFont(const juce::Font& f) override {
        heights.push_back(f.getHeight());
        LowLevelGraphicsSoftwareRenderer::setFont(f);
    }
    // In call order, so the last entry is the font set most recently.
    std::vector<float> heights;
};

}  // namespace

TEST(LookAndFeelDrawing, PopupItemFontShrinksToItsRow) {
    KULLookAndFeel lf({});
    // The font is the row height divided by 1.3, with 14 as its upper limit. Row 13 gives 10; row
    // 26 would give 20 and is held at 14; row 18 gives about 13.85, just under the limit.
    const struct {
        int rowHeight;
        float font;
    } cases[] = {{13, 10.0f}, {26, 14.0f}, {18, 18.0f / 1.3f}};
    for (auto const& c : cases) {
        juce::Image image(juce::Image::ARGB, 200, c.rowHeight, true);
        FontRecorder context(image);
        // Graphics built on a given context forwards its calls there, which is how the recorder
        // sees the fonts chosen inside drawPopupMenuItem.
        juce::Graphics g(context);
        lf.drawPopupMenuItem(g, {0, 0, 200, c.rowHeight}, false, true, false, false, false, "Sine", "", nullptr, nullptr);
        // Calling back() on an empty vector is undefined, so a run that set no font must end here.
        ASSERT_FALSE(context.heights.empty());
        // Drawing may set a font more than once; the last one is compared.
        EXPECT_NEAR(context.heights.back(), c.font, 1e-3f) << c.rowHeight;
    }
}

TEST(LookAndFeelDrawing, AlertTextIsInsetFromTheAlertsEdges) {
    KULLookAndFeel lf({KULColourSchemeModeLight, KULColourSchemeColorGrey});
    // Title and message are empty because the text is passed in separately as a layout.
    juce::AlertWindow alert("", "", juce::MessageBoxIconType::NoIcon);
    alert.setSize(300, 120);
    juce::AttributedString s;
    s.append("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", KULFont(15.0f, juce::Font::plain, 0.0f), juce::Colours::black);
    s.setJustification(juce::Justification::topLeft);
    // Leftmost ink of the text, for a text area as wide as the alert and one 20 narrower.
    const auto leftmostInk = [&](int textWidth) {
        juce::TextLayout layout;
        // At a width of 1000 the letters stay on one line, so the first row of text holds all the
        // ink the scan needs.
        layout.createLayout(s, 1000.0f);
        juce::Image image(juce::Image::ARGB, 300, 120, true);
        juce::Graphics g(image);
        // Only the width of the text area varies; the alert itself stays 300 wide in both runs.
        lf.drawAlertBox(g, alert, {0, 0, textWidth, 100}, layout);
        // Columns are the outer loop, so the first dark pixel found is the leftmost. The alpha
        // test matters because a cleared pixel is transparent black: its brightness is 0 and it
        // would otherwise count as ink.
        for (int x = 0; x < 300; ++x)
            for (int y = 24; y < 40; ++y)
                if (image.getPixelAt(x, y).getBrightness() < 0.5f && image.getPixelAt(x, y).getAlpha() > 128) return x;
        // With no ink the result is -1, which fails the lower bounds below.
        return -1;
    };
    // The full-width area starts its text about 10 pixels in. Taking 20 off the width moves the
    // start about 10 further, half of the difference, as for an area centred in the alert.
    const int wide = leftmostInk(300), narrow = leftmostInk(280);
    EXPECT_GE(wide, 10);
    // The few pixels of room allow for the blank space to the left of the first letter and for its
    // soft edge.
    EXPECT_LT(wide, 14);
    EXPECT_GE(narrow, 20);
    EXPECT_LT(narrow, 24);
}
