// Stack Blur: a fast approximation of a Gaussian blur with running weighted sums, one
// horizontal pass over every row and one vertical pass over every column.
#pragma once

#include <juce_graphics/juce_graphics.h>

// The radius actually used: below 3 it is 2, and above 254 (or negative, read as unsigned) 254.
int GinStackBlurRadius(int radius);

// Blurs the image in place: every channel of an RGB, ARGB or single-channel image (alpha
// included); an image of any other format is left unchanged.
void GinApplyStackBlur(juce::Image& image, int radius);
