/*
 * Reads pixels for the editor tests and compares whole pictures with stored PNG files. The
 * comparison and the ink probe share one measure of colour distance, the largest difference in a
 * single channel, while the solid-fill probe wants exact equality. A failed comparison leaves its
 * evidence as files in the build tree and returns the reason as text, so an empty string means
 * success.
 */
#include "probes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace zorna_test {

// JUCE answers a point outside the image with transparent black, so such a probe yields 0 and does
// not fail.
uint32_t pixelAt(juce::Image const& image, int x, int y) { return image.getPixelAt(x, y).getARGB(); }

uint32_t centreOf(juce::Image const& image, juce::Rectangle<int> r) {
    // Integer division picks the pixel right of and below the middle for even sizes: a width of 10
    // starting at 0 gives x = 5.
    return pixelAt(image, r.getX() + r.getWidth() / 2, r.getY() + r.getHeight() / 2);
}

namespace {
int channelDistance(juce::Colour a, juce::Colour b) {
    // Channels are not added up: (10, 20, 30) against (12, 90, 30) at equal alpha gives 70, not
    // 72.
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}
}  // namespace

bool hasInk(juce::Image const& image, juce::Rectangle<int> r, juce::Colour background, int tolerance) {
    // Parts outside the image are ignored, and a rectangle wholly outside has no ink.
    r = r.getIntersection(image.getBounds());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (channelDistance(image.getPixelAt(x, y), background) > tolerance) return true;
    return false;
}

bool isSolid(juce::Image const& image, juce::Rectangle<int> r, juce::Colour colour) {
    // Not clipped as in hasInk: an empty rectangle or one reaching outside counts as not solid, so
    // a misplaced probe cannot pass without checking a pixel.
    if (r.isEmpty() || !image.getBounds().contains(r)) return false;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (image.getPixelAt(x, y).getARGB() != colour.getARGB()) return false;
    return true;
}

std::string hex(uint32_t argb) {
    char s[16];
    std::snprintf(s, sizeof s, "%08X", unsigned(argb));
    return s;
}

juce::File referenceFolder() { return juce::File(ZORNA_SOURCE_DIR).getChildFile("tests/editor/reference"); }
juce::File mismatchFolder() { return juce::File(ZORNA_BINARY_DIR).getChildFile("editor_mismatches"); }

bool writePng(juce::Image const& image, juce::File const& file) {
    file.getParentDirectory().createDirectory();
    // A JUCE file stream appends to an existing file, so the old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk()) return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream(image, out);
}

std::string compareWithReference(juce::Image const& actual, juce::String const& name, int edgeTolerance) {
    const auto file = referenceFolder().getChildFile(name + ".png");
    const auto reference = juce::ImageFileFormat::loadFrom(file);
    // Saves the actual picture on every failure. The diff is null when the comparison stopped
    // before looking at pixels.
    auto fail = [&](std::string why, juce::Image const* diff) {
        writePng(actual, mismatchFolder().getChildFile(name + ".actual.png"));
        if (diff != nullptr) writePng(*diff, mismatchFolder().getChildFile(name + ".diff.png"));
        return name.toStdString() + ": " + why + " (see " + mismatchFolder().getFullPathName().toStdString() + ")";
    };
    if (!reference.isValid()) return fail("no reference picture " + file.getFullPathName().toStdString(), nullptr);
    // Has to precede the loops, which read both images at the same coordinates.
    if (reference.getBounds() != actual.getBounds())
        return fail("size " + std::to_string(actual.getWidth()) + "x" + std::to_string(actual.getHeight()) +
                        " differs from the reference's " + std::to_string(reference.getWidth()) + "x" +
                        std::to_string(reference.getHeight()),
                    nullptr);
    juce::Image diff(juce::Image::RGB, actual.getWidth(), actual.getHeight(), true);
    int bad = 0;
    juce::Point<int> first;
    for (int y = 0; y < actual.getHeight(); ++y) {
        for (int x = 0; x < actual.getWidth(); ++x) {
            const auto a = actual.getPixelAt(x, y), r = reference.getPixelAt(x, y);
            const int d = channelDistance(a, r);
            if (d == 0) continue;
            bool edge = false;
            // Searches the 3 by 3 block around the pixel in the reference and stops at the first
            // differing neighbour. The centre equals itself and so never counts, and neighbours
            // beyond the border are skipped.
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= actual.getWidth() || ny >= actual.getHeight()) continue;
                    edge = reference.getPixelAt(nx, ny) != r;
                }
            // With the default tolerance a difference of 96 passes on an edge and 97 fails; inside
            // a flat fill even 1 fails.
            if (edge && d <= edgeTolerance) continue;
            if (bad++ == 0) first = {x, y};
            diff.setPixelAt(x, y, juce::Colours::red);
        }
    }
    if (bad == 0) return {};
    return fail(std::to_string(bad) + " pixels differ, the first at (" + std::to_string(first.x) + ", " +
                    std::to_string(first.y) + ")",
                &diff);
}

}  // namespace zorna_test
