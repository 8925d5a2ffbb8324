// Pixel probes of the editor tests and the comparison with reviewed reference pictures.
//
// Probes check what a person sees against the rules: the exact ARGB at the centre of a solid
// fill, and whether a rectangle holds any ink (text and glyphs are checked through state; in
// pixels only for ink, since anti-aliased text differs between font versions).
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace zorna_test {

// The pixel at (x, y) as ARGB (opaque for an RGB image).
uint32_t pixelAt(juce::Image const& image, int x, int y);
// The pixel at the centre of `r`.
uint32_t centreOf(juce::Image const& image, juce::Rectangle<int> r);
// Whether any pixel of `r` differs from `background` by more than `tolerance` in a channel.
bool hasInk(juce::Image const& image, juce::Rectangle<int> r, juce::Colour background, int tolerance = 24);
// Whether every pixel of `r` is `colour` exactly.
bool isSolid(juce::Image const& image, juce::Rectangle<int> r, juce::Colour colour);
std::string hex(uint32_t argb);

// Where the reference pictures live and where a failed comparison writes its actual picture
// and a diff.
juce::File referenceFolder();
juce::File mismatchFolder();

// Compares `actual` with the reference `name`.png. Pixels may differ by up to `edgeTolerance`
// per channel only where the reference has an edge (a pixel that differs from one of its
// neighbours); elsewhere (inside fills) no difference is allowed. Returns an empty string when
// they match, else what differs; on a mismatch the actual picture and a diff are written into
// mismatchFolder().
std::string compareWithReference(juce::Image const& actual, juce::String const& name, int edgeTolerance = 96);

bool writePng(juce::Image const& image, juce::File const& file);

}  // namespace zorna_test
