// The icon font: glyphs for the code points it holds, nothing for the others.
#include <gtest/gtest.h>

#include "editor/components/font_awesome.h"
#include "probes.h"

using namespace zorna_test;

// Looks icons up in the one shared font object, draws them onto a clear 40 by 40 image and
// measures where the pixels land. Held and missing code points go through the same lookup and the
// same drawing lambda, so a missing one has to leave the image blank and give an empty path.
TEST(FontAwesome, DrawsHeldGlyphsCentredAndNothingForMissingCodePoints) {
    auto& icons = FontAwesome::getInstance();
    EXPECT_EQ(&icons, &FontAwesome::getInstance());
    for (FontAwesomeIcon held : {FontAwesome_Check, FontAwesome_Times, FontAwesome_Cog, FontAwesome_Bars})
        EXPECT_TRUE(icons.hasIcon(held)) << std::hex << unsigned(held);
    for (FontAwesomeIcon missing : {FontAwesomeIcon(0x41), FontAwesomeIcon(0xE000), FontAwesomeIcon(0xF2FF),
                                    FontAwesomeIcon(0x10FFFF), FontAwesomeIcon(0x7FFFFFFF), FontAwesomeIcon(0)})
        EXPECT_FALSE(icons.hasIcon(missing)) << std::hex << unsigned(missing);

    const auto draw = [&](FontAwesomeIcon icon) {
        juce::Image image(juce::Image::ARGB, 40, 40, true);
        juce::Graphics g(image);
        icons.drawCenterd(g, icon, 20.0f, juce::Colours::black, juce::Rectangle<int>(0, 0, 40, 40));
        return image;
    };
    const auto check = draw(FontAwesome_Check);
    EXPECT_TRUE(hasInk(check, {10, 10, 20, 20}, juce::Colours::transparentBlack));
    // Centred: the ink's bounding box is centred in the area within a pixel.
    int left = 40, right = -1, top = 40, bottom = -1;
    // Counting only pixels above half alpha keeps faint antialiased edges from widening the box.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (check.getPixelAt(x, y).getAlpha() > 128) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    // Without ink, right stays -1 and left stays 40, so the test stops here.
    ASSERT_GE(right, left);
    // Pixel indices run from 0 to 39, which puts the middle at 19.5.
    EXPECT_NEAR((left + right) / 2.0, 19.5, 1.0);
    EXPECT_NEAR((top + bottom) / 2.0, 19.5, 1.0);
    EXPECT_LE(right - left + 1, 22);  // about the glyph size, not the area

    EXPECT_FALSE(hasInk(draw(0xE000), {0, 0, 40, 40}, juce::Colours::transparentBlack, 0));
    EXPECT_TRUE(icons.getIconPath(0xE000, 20.0f).isEmpty());
    // A held glyph asked for at size zero gives an empty path too.
    EXPECT_TRUE(icons.getIconPath(FontAwesome_Check, 0.0f).isEmpty());
}
