// The overlay's box, its one blur per show, and the Stack Blur itself.
#include <gtest/gtest.h>

#include "editor/components/gin_stack_blur.h"
#include "editor/components/gin_stack_blur_tables.h"
#include "editor/components/kul_look_and_feel.h"
#include "editor/components/kul_overlay.h"
#include "overlay_owner.h"
#include "probes.h"

#include <random>

using namespace zorna_test;

namespace {

using Owner = OverlayOwner;

// An opaque test child. Its colour is a plain field, so a test changes it without a repaint call
// and relies on snap to paint the tree anew.
class Block : public juce::Component {
public:
    juce::Colour colour = juce::Colours::red;
    void paint(juce::Graphics& g) override { g.fillAll(colour); }
};

// Scale 1 makes one image pixel equal one component unit, so layout coordinates index the returned
// image directly.
juce::Image snap(juce::Component& c) { return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f); }

// The blur spelled out: every output pixel is the weighted sum of its neighbours (weights
// 1..r+1..1, edges repeated), divided with the same multiplier and shift; rows first, then
// columns of the result.
juce::Image slowBlur(juce::Image const& source, int radius) {
    juce::Image out = source.createCopy();
    // The requested radius goes through the same clamp as the fast blur, which also keeps r inside
    // the multiplier and shift tables.
    const int r = GinStackBlurRadius(radius), w = source.getWidth(), h = source.getHeight();
    juce::Image::BitmapData data(out, juce::Image::BitmapData::readWrite);
    const int channels = out.getFormat() == juce::Image::SingleChannel ? 1 : out.getFormat() == juce::Image::RGB ? 3 : 4;
    // One pass blurs count lines of length pixels. The two steps are in bytes, so swapping them
    // makes the same code walk columns.
    auto pass = [&](int count, int length, int lineStep, int pixelStep) {
        std::vector<uint8_t> line(static_cast<size_t>(length));
        for (int l = 0; l < count; ++l)
            for (int c = 0; c < channels; ++c) {
                uint8_t* base = data.data + l * lineStep + c;
                // The line is copied out first because the results overwrite it in place, and
                // later pixels still need the unblurred values of earlier ones.
                for (int i = 0; i < length; ++i) line[size_t(i)] = base[i * pixelStep];
                for (int i = 0; i < length; ++i) {
                    uint32_t sum = 0;
                    // The weights add up to (r+1) squared: for r = 2 they are 1, 2, 3, 2, 1, which
                    // makes 9. Clamping the index repeats the edge pixel, so the total weight
                    // stays the same near the borders and for lines shorter than the kernel.
                    for (int k = -r; k <= r; ++k) sum += uint32_t(r + 1 - std::abs(k)) * line[size_t(std::clamp(i + k, 0, length - 1))];
                    base[i * pixelStep] = uint8_t((sum * kStackBlurMul[r]) >> kStackBlurShr[r]);
                }
            }
    };
    pass(h, w, data.lineStride, data.pixelStride);
    // The column pass reads what the row pass wrote, already rounded down to bytes. Blurring both
    // ways at once would round differently and break the byte comparison.
    pass(w, h, data.pixelStride, data.lineStride);
    return out;
}

// Fills the pixel bytes directly, so ARGB pixels need not be valid premultiplied colours; the
// comparison is per byte and does not mind. The same seed gives the same picture.
juce::Image noise(juce::Image::PixelFormat format, int w, int h, unsigned seed) {
    juce::Image image(format, w, h, true);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * data.pixelStride; ++x) data.getLinePointer(y)[x] = uint8_t(rng());
    return image;
}

// Compares row by row over the pixel bytes, which leaves out any padding at the end of a line.
// Both images must have the same size and format, since the extent is taken from the first.
bool sameBytes(juce::Image const& a, juce::Image const& b) {
    juce::Image::BitmapData da(const_cast<juce::Image&>(a), juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData db(const_cast<juce::Image&>(b), juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y), size_t(a.getWidth() * da.pixelStride)) != 0) return false;
    return true;
}

}  // namespace

TEST(StackBlur, DivisionByMultiplyAndShiftIsWithinOneUnitWithoutOverflow) {
    for (int r = 2; r <= kStackBlurMaxRadius; ++r) {
        const uint64_t div = uint64_t(r + 1) * uint64_t(r + 1), mul = kStackBlurMul[r];
        const unsigned shr = kStackBlurShr[r];
        // The largest possible sum is 255 times the divisor. If its product with the multiplier
        // fits in 32 bits, so does that of each smaller sum, as the uint32_t arithmetic in
        // slowBlur needs.
        ASSERT_LE(255 * div * mul, uint64_t(UINT32_MAX)) << r;
        // Tries each reachable sum. With r = 2 the divisor is 9: a sum of 13 may give 1 or 2 but
        // not 0 or 3, while an exact multiple such as 9 must give exactly 1.
        for (uint64_t sum = 0; sum <= 255 * div; ++sum) {
            const uint64_t q = (sum * mul) >> shr;
            // q * div may exceed sum by less than div (one unit), never fall below sum - div.
            if (q * div > sum + div - 1 || (q + 1) * div <= sum) {
                ADD_FAILURE() << "radius " << r << " sum " << sum << " gives " << q;
                // Stops at the first bad sum, as a wrong table entry could otherwise report a
                // failure for millions of them.
                return;
            }
        }
    }
}

TEST(StackBlur, RadiusIsClamped) {
    // Small radii rise to 2 and large ones drop to 254, but a negative one goes to the upper
    // limit, not the lower.
    const std::pair<int, int> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {16, 16}, {254, 254}, {255, 254}, {300, 254}, {-5, 254}};
    for (auto [given, used] : cases) EXPECT_EQ(GinStackBlurRadius(given), used) << given;
    const auto source = noise(juce::Image::ARGB, 40, 30, 1);
    for (auto [given, used] : cases) {
        auto a = source.createCopy(), b = source.createCopy();
        // Blurring with the given and with the clamped radius must agree, which shows that the
        // blur applies the clamp itself and does not leave it to the caller.
        GinApplyStackBlur(a, given);
        GinApplyStackBlur(b, used);
        EXPECT_TRUE(sameBytes(a, b)) << given;
    }
}

TEST(StackBlur, MatchesTheWeightedAverageInEveryFormatAndSize) {
    const juce::Image::PixelFormat formats[] = {juce::Image::RGB, juce::Image::ARGB, juce::Image::SingleChannel};
    // Single pixels, rows and columns are the edge cases. At radius 254 even the 64x40 image is
    // smaller than the kernel, so each window runs over both ends.
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {3, 2}, {33, 17}, {64, 40}};
    for (auto format : formats)
        for (auto [w, h] : sizes)
            for (int radius : {2, 5, 16, 254}) {
                // The seed depends on size and radius, so a failing case can be repeated alone:
                // 33x17 at radius 5 gives 4323 + 119 + 5 = 4447.
                const auto source = noise(format, w, h, unsigned(w * 131 + h * 7 + radius));
                auto fast = source.createCopy();
                GinApplyStackBlur(fast, radius);
                EXPECT_TRUE(sameBytes(fast, slowBlur(source, radius)))
                    << "format " << int(format) << " " << w << "x" << h << " radius " << radius;
            }
}

TEST(StackBlur, KeepsSolidImagesAndSpreadsAPoint) {
    juce::Image solid(juce::Image::ARGB, 30, 20, true);
    solid.clear(solid.getBounds(), juce::Colour(0x80336699u));
    const auto before = solid.createCopy();
    // A constant line must divide back exactly: at radius 16 the weights add up to 289, so an
    // alpha byte of 128 sums to 36992 and has to return as 128.
    GinApplyStackBlur(solid, 16);
    EXPECT_TRUE(sameBytes(solid, before));

    juce::Image point(juce::Image::SingleChannel, 41, 41, true);
    point.setPixelAt(20, 20, juce::Colours::white);
    // Radius 4 gives weight 5 at the point, 3 two pixels away and 0 at five. After both passes the
    // centre holds about 10 of 255 and (22, 20) about 6.
    GinApplyStackBlur(point, 4);
    // Symmetric spread with its peak at the point, and nothing beyond the radius.
    EXPECT_GT(point.getPixelAt(20, 20).getAlpha(), point.getPixelAt(22, 20).getAlpha());
    EXPECT_EQ(point.getPixelAt(18, 20), point.getPixelAt(22, 20));
    EXPECT_EQ(point.getPixelAt(20, 17), point.getPixelAt(20, 23));
    EXPECT_EQ(point.getPixelAt(25, 20).getAlpha(), 0);
}

TEST(Overlay, BoxSizesOnTheTwoOwners) {
    Owner owner;
    owner.setSize(1250, 720);
    owner.overlay.show("Import patch", "Release the mouse button to import the dragged patch");
    auto l = owner.overlay.layout();
    EXPECT_EQ(l.margin, 17);
    EXPECT_EQ(l.outline, 4);
    EXPECT_EQ(l.titleHeight, 28.0f);
    EXPECT_EQ(l.messageHeight, 15.0f);
    EXPECT_GE(l.box.getWidth(), 400);
    EXPECT_EQ(l.box.getCentre(), juce::Point<int>(625, 360));
    EXPECT_EQ(l.box.getHeight(), 100);  // max(100, 28 + 15 + 51)

    // The layout follows the owner's current size, so no new show is needed after a resize. The
    // width here is 300 less a margin of 10 on each side.
    owner.setSize(300, 200);
    l = owner.overlay.layout();
    EXPECT_EQ(l.margin, 10);
    EXPECT_EQ(l.box.getWidth(), 280);
    EXPECT_EQ(l.outer.getX(), 0);
    EXPECT_EQ(l.outer.getWidth(), 300);

    // Narrower than 400: the box takes the owner's inner width.
    owner.setSize(100, 80);
    EXPECT_EQ(owner.overlay.layout().box.getWidth(), 80);
}

TEST(Overlay, DrawsTheBoxOnlyWithATitleOrAMessage) {
    KULLookAndFeel lf({KULColourSchemeModeDark, KULColourSchemeColorRed});
    Owner owner;
    owner.setLookAndFeel(&lf);
    owner.setSize(600, 400);
    Block block;  // a red owner, so that the blurred picture differs from the box
    owner.addAndMakeVisible(block);
    block.setBounds(owner.getLocalBounds());
    const auto background = lf.findColour(panelBackgroundColourId);
    // The expected fill is computed on plain red, which holds because a uniform owner looks the
    // same after the blur.
    const auto fill = juce::Colours::red.overlaidWith(background.withMultipliedAlpha(0.7f));
    const std::pair<const char*, const char*> cases[] = {{"", ""}, {"Import patch", ""}, {"", "Release the button"},
                                                          {"Import patch", "Release the button"}};
    for (auto [title, message] : cases) {
        owner.overlay.show(title, message);
        const auto image = snap(owner);
        const auto l = owner.overlay.layout();
        const bool box = *title != 0 || *message != 0;
        // The box's rim is the background colour at full alpha.
        EXPECT_EQ(hex(pixelAt(image, l.outer.getX(), l.outer.getCentreY())) == hex(background.getARGB()), box)
            << title << "|" << message;
        if (!box) {
            // The centre would lie inside the box, so pure red there means that nothing was drawn
            // over the picture.
            EXPECT_EQ(hex(pixelAt(image, 300, 200)), hex(juce::Colours::red.getARGB()));
            continue;
        }
        EXPECT_EQ(hex(pixelAt(image, l.box.getX() + 2, l.box.getY() + 2)), hex(fill.getARGB()));
        EXPECT_EQ(hasInk(image, l.titleArea, fill, 40), *title != 0) << title;
        EXPECT_EQ(hasInk(image, l.messageArea, fill, 40), *message != 0) << message;
    }
    owner.overlay.hide();
    owner.setLookAndFeel(nullptr);
}

TEST(Overlay, BlursOncePerShowAndKeepsItsPictureUntilTheNextShow) {
    Owner owner;
    owner.setSize(200, 100);
    Block block;
    owner.addAndMakeVisible(block);
    // Red covers the left half and the owner's background the right, which puts a sharp edge at x
    // = 100 for the blur to soften.
    block.setBounds(0, 0, 100, 100);

    EXPECT_FALSE(owner.overlay.isShown());
    EXPECT_TRUE(snap(owner).getPixelAt(150, 50) == owner.findColour(panelBackgroundColourId));
    owner.overlay.show();
    EXPECT_TRUE(owner.overlay.isShown());
    EXPECT_EQ(owner.overlay.snapshot().getWidth(), 100);  // half scale
    // Showing takes the picture but leaves the blur to the first paint. The two snapshots below
    // therefore have to count as one blur.
    EXPECT_FALSE(owner.overlay.isBlurred());
    const auto first = snap(owner);
    snap(owner);
    EXPECT_EQ(owner.overlay.blurCount(), 1);
    // Blurred: the red block bleeds over its edge, and is no longer pure at its border.
    EXPECT_NE(first.getPixelAt(104, 50), owner.findColour(panelBackgroundColourId));
    EXPECT_NE(first.getPixelAt(96, 50), juce::Colours::red);

    // A child that changes while shown does not change the picture.
    block.colour = juce::Colours::blue;
    const auto still = snap(owner);
    EXPECT_EQ(still.getPixelAt(40, 50), first.getPixelAt(40, 50));

    owner.overlay.hide();
    EXPECT_FALSE(owner.overlay.isShown());
    // Once hidden, the overlay no longer covers the child, so its live blue appears.
    EXPECT_EQ(snap(owner).getPixelAt(40, 50), juce::Colours::blue);
    owner.overlay.show();
    const auto again = snap(owner);
    EXPECT_EQ(owner.overlay.blurCount(), 2);
    EXPECT_GT(again.getPixelAt(40, 50).getBlue(), 200);

    // A show while shown pictures the owner, not the overlay over it.
    owner.overlay.show();
    snap(owner);
    EXPECT_EQ(owner.overlay.blurCount(), 3);
    // This pixel is 10 px from the colour edge, where a second blur over an already blurred
    // picture would change the value.
    EXPECT_EQ(snap(owner).getPixelAt(90, 50), again.getPixelAt(90, 50));
}
