// Named glyphs of our own, drawn as vector paths, for icons that the icon font lacks.
//
// Names it knows:
//   "midiplug"  a round five-pin connector seen from the front: the shell, five pins on the
//               upper half circle and the key notch at the bottom (the "MIDI Mappings" button).
// A name it does not know draws nothing.
//
// One instance is shared through juce::SharedResourcePointer<KULIconGlyphs> by every toolbar
// button: the first user makes it, the last one frees it. Drawing is message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KULIconGlyphs {
public:
    KULIconGlyphs();

    bool hasGlyph(juce::String const& name) const;

    // The glyph's outline fitted into a square of side `size` whose top-left is (0, 0); empty
    // for an unknown name.
    juce::Path getGlyphPath(juce::String const& name, float size) const;

    // Draws the glyph at side `size` in `colour`, centred in `area`. The scale factor is taken
    // for callers that rasterise; outlines need none.
    void drawCentred(juce::Graphics& g, juce::String const& name, float size, juce::Colour colour,
                     juce::Rectangle<float> area, float scaleFactor = 1.0f) const;

private:
    juce::Path midiPlug_;  // in a unit square
};
