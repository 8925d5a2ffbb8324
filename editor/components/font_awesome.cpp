/*
 * Turns icon code points into filled vector paths from a font embedded in the program. The
 * constructor loads the typeface and separately parses the same bytes into the set of code points
 * the font maps. Drawing goes through getIconPath, which consults that set first, so an unmapped
 * code point ends as an empty path and nothing is painted. The single instance is made on demand
 * and can be released and made again; a reference taken before deleteInstance is dangling after
 * it. Nothing here locks.
 */
#include "editor/components/font_awesome.h"

#include <zorna_fonts.h>

namespace {

// Big-endian read. A read past the end gives 0, which the parser takes as no tables, no segments
// or no glyph.
uint32_t readU16(const uint8_t* d, size_t size, size_t at) {
    return at + 2 <= size ? (uint32_t(d[at]) << 8) | d[at + 1] : 0;
}
// Checks all four bytes at once, so a value cut off by the end reads as 0 and not as its upper
// half.
uint32_t readU32(const uint8_t* d, size_t size, size_t at) {
    return at + 4 <= size ? (readU16(d, size, at) << 16) | readU16(d, size, at + 2) : 0;
}

// The code points of the font's Unicode character map (format 4, the one the icon font
// has). Every offset is checked against the data's size: a damaged table yields fewer icons,
// never a read outside the data.
juce::SparseSet<int> readCodePoints(const uint8_t* d, size_t size) {
    juce::SparseSet<int> points;
    const uint32_t tables = readU16(d, size, 4);
    size_t cmap = 0;
    for (uint32_t t = 0; t < tables; ++t) {
        // The table directory starts at byte 12 with 16 bytes per table; the table's offset is 8
        // bytes into its record.
        const size_t rec = 12 + size_t(t) * 16;
        if (readU32(d, size, rec) == 0x636D6170u) cmap = readU32(d, size, rec + 8);  // 'cmap'
    }
    if (cmap == 0) return points;
    const uint32_t subtables = readU16(d, size, cmap + 2);
    for (uint32_t s = 0; s < subtables; ++s) {
        const size_t rec = cmap + 4 + size_t(s) * 8;
        const uint32_t platform = readU16(d, size, rec), encoding = readU16(d, size, rec + 2);
        // Accepts the Windows Unicode map (3, 1) or any map of the Unicode platform.
        if (!(platform == 3 && encoding == 1) && platform != 0) continue;
        const size_t sub = cmap + readU32(d, size, rec + 4);
        if (readU16(d, size, sub) != 4) continue;
        // The field stores twice the segment count.
        const size_t segments = readU16(d, size, sub + 6) / 2;
        // Four parallel arrays follow the 14-byte header, with 2 bytes of padding after the first.
        // With 3 segments, ends begin at sub + 14, starts at + 22, deltas at + 28 and ranges at +
        // 34.
        const size_t ends = sub + 14, starts = ends + 2 * segments + 2;
        const size_t deltas = starts + 2 * segments, ranges = deltas + 2 * segments;
        for (size_t k = 0; k < segments; ++k) {
            const uint32_t end = readU16(d, size, ends + 2 * k), start = readU16(d, size, starts + 2 * k);
            const uint32_t delta = readU16(d, size, deltas + 2 * k), range = readU16(d, size, ranges + 2 * k);
            // Skips inverted segments and the closing segment that starts at 0xFFFF.
            if (start > end || start == 0xFFFF) continue;
            // The counter is 32 bits wide, so the loop still ends when end is 0xFFFF.
            for (uint32_t c = start; c <= end; ++c) {
                uint32_t glyph = 0;
                if (range == 0) {
                    // The delta wraps at 16 bits: 0xF00C + 0x0FF6 = 0x10002, which is glyph 2.
                    glyph = (c + delta) & 0xFFFF;
                } else {
                    // The range offset counts bytes from its own entry in the ranges array, hence
                    // the ranges + 2 * k.
                    const size_t at = ranges + 2 * k + range + 2 * (c - start);
                    glyph = readU16(d, size, at);
                    // Zero already means a missing glyph here; adding the delta would make it look
                    // present.
                    if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
                }
                if (glyph != 0) points.addRange({int(c), int(c) + 1});
            }
        }
        // Only the first usable format 4 map is read.
        break;
    }
    return points;
}

}  // namespace

namespace {
std::unique_ptr<FontAwesome>& sharedInstance() {
    static std::unique_ptr<FontAwesome> instance;
    return instance;
}
}  // namespace

FontAwesome& FontAwesome::getInstance() {
    auto& instance = sharedInstance();
    // Plain new, because std::make_unique cannot reach the private constructor.
    if (instance == nullptr) instance.reset(new FontAwesome());
    return *instance;
}

void FontAwesome::deleteInstance() { sharedInstance().reset(); }

bool FontAwesome::hasInstance() { return sharedInstance() != nullptr; }

FontAwesome::FontAwesome() {
    typeface_ = juce::Typeface::createSystemTypefaceFor(zorna_fonts::font_awesome_ttf,
                                                       size_t(zorna_fonts::font_awesome_ttfSize));
    codePoints_ = readCodePoints(reinterpret_cast<const uint8_t*>(zorna_fonts::font_awesome_ttf),
                                 size_t(zorna_fonts::font_awesome_ttfSize));
}

// The null check also covers getIconPath, which uses the typeface once this returns true.
bool FontAwesome::hasIcon(FontAwesomeIcon icon) const {
    return typeface_ != nullptr && icon > 0 && icon < 0x110000 && codePoints_.contains(int(icon));
}

// The glyph is moved down by the ascent before scaling: at size 20 and ascent 0.85, the baseline
// lands at y = 17.
juce::Path FontAwesome::getIconPath(FontAwesomeIcon icon, float size) const {
    juce::Path path;
    // Written as a negation so that a NaN size is rejected too.
    if (!hasIcon(icon) || !(size > 0.0f)) return path;
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    // Outlines are fetched by glyph number, not code point, so the character is converted first.
    typeface_->getGlyphPositions(juce::String::charToString(icon), glyphs, offsets);
    if (glyphs.isEmpty()) return path;
    typeface_->getOutlineForGlyph(glyphs.getFirst(), path);
    // Outlines come in units of the font height with the baseline at the ascent.
    path.applyTransform(juce::AffineTransform::translation(0.0f, typeface_->getAscent()).scaled(size));
    return path;
}

void FontAwesome::drawCenterd(juce::Graphics& g, FontAwesomeIcon icon, float size, juce::Colour colour,
                              juce::Rectangle<int> area, float scaleFactor) const {
    drawCenterd(g, icon, size, colour, area.toFloat(), scaleFactor);
}

void FontAwesome::drawCenterd(juce::Graphics& g, FontAwesomeIcon icon, float size, juce::Colour colour,
                              juce::Rectangle<float> area, float) const {
    auto path = getIconPath(icon, size);
    if (path.isEmpty()) return;
    // Centres the visible outline, not the advance box: an outline centred at (9, 11) in an area
    // centred at (50, 20) moves by (41, 9).
    const auto box = path.getBounds();
    path.applyTransform(juce::AffineTransform::translation(area.getCentreX() - box.getCentreX(),
                                                           area.getCentreY() - box.getCentreY()));
    g.setColour(colour);
    g.fillPath(path);
}
