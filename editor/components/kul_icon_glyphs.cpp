#include "editor/components/kul_icon_glyphs.h"

#include <cmath>

namespace {

// The connector in a unit square: a ring, five round pins spread over the upper half of a
// circle at 45-degree steps (the middle one at the top), and a notch cut into the ring at the
// bottom, filled with the non-zero rule so that the ring's inside stays open.
juce::Path makeMidiPlug() {
    juce::Path p;
    const float c = 0.5f;
    const float outer = 0.5f, inner = 0.41f;
    juce::Path ring;
    ring.addEllipse(c - outer, c - outer, 2 * outer, 2 * outer);
    ring.addEllipse(c - inner, c - inner, 2 * inner, 2 * inner);
    ring.setUsingNonZeroWinding(false);
    p.addPath(ring);
    const float pinRadius = 0.065f, pinCircle = 0.26f;
    for (int k = 0; k < 5; ++k) {
        const float a = juce::MathConstants<float>::pi * (1.0f + 0.25f * float(k));  // 180..360 degrees
        const float x = c + pinCircle * std::cos(a), y = c + pinCircle * std::sin(a);
        p.addEllipse(x - pinRadius, y - pinRadius, 2 * pinRadius, 2 * pinRadius);
    }
    // The key: a small block standing on the ring's inner edge at the bottom.
    p.addRectangle(c - 0.07f, c + inner - 0.12f, 0.14f, 0.12f);
    p.setUsingNonZeroWinding(false);
    return p;
}

}  // namespace

KULIconGlyphs::KULIconGlyphs() : midiPlug_(makeMidiPlug()) {}

bool KULIconGlyphs::hasGlyph(juce::String const& name) const { return name == "midiplug"; }

juce::Path KULIconGlyphs::getGlyphPath(juce::String const& name, float size) const {
    if (!hasGlyph(name) || !(size > 0.0f)) return {};
    juce::Path p = midiPlug_;
    p.applyTransform(juce::AffineTransform::scale(size));
    return p;
}

void KULIconGlyphs::drawCentred(juce::Graphics& g, juce::String const& name, float size, juce::Colour colour,
                                juce::Rectangle<float> area, float) const {
    auto path = getGlyphPath(name, size);
    if (path.isEmpty()) return;
    path.applyTransform(juce::AffineTransform::translation(area.getCentreX() - size / 2, area.getCentreY() - size / 2));
    g.setColour(colour);
    g.fillPath(path);
}
