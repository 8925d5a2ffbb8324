// The icon font: Font Awesome 4.7 compiled into the program, drawn as glyph outlines so that
// an icon is sharp at every size and scale. A code point the font does not hold draws nothing.
//
// Message thread only, like every drawing of the editor.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A code point of the icon font.
using FontAwesomeIcon = juce::juce_wchar;

inline constexpr FontAwesomeIcon FontAwesome_Check = 0xF00C;
inline constexpr FontAwesomeIcon FontAwesome_Times = 0xF00D;
inline constexpr FontAwesomeIcon FontAwesome_Cog = 0xF013;
inline constexpr FontAwesomeIcon FontAwesome_Undo = 0xF0E2;
inline constexpr FontAwesomeIcon FontAwesome_Repeat = 0xF01E;
inline constexpr FontAwesomeIcon FontAwesome_Bars = 0xF0C9;

class FontAwesome {
public:
    // The one instance, shared by every look-and-feel and component; made the first time it is
    // asked for, and kept until deleteInstance() or the end of the process.
    static FontAwesome& getInstance();
    // Frees the shared instance (the next getInstance() makes a new one). The editor window
    // calls it when the last editor of the process closes; nobody keeps the reference longer
    // than a paint.
    static void deleteInstance();
    static bool hasInstance();

    // Whether the font holds a glyph for the code point.
    bool hasIcon(FontAwesomeIcon icon) const;

    // The glyph's outline scaled so that the font's full height is `size`, with its advance
    // box's top-left at (0, 0); empty for a missing code point.
    juce::Path getIconPath(FontAwesomeIcon icon, float size) const;

    // Draws the glyph at glyph size `size` in `colour`, centred in `area`. The scale factor is
    // accepted for the callers that rasterise icons; outlines need none.
    void drawCenterd(juce::Graphics& g, FontAwesomeIcon icon, float size, juce::Colour colour,
                     juce::Rectangle<int> area, float scaleFactor = 1.0f) const;
    void drawCenterd(juce::Graphics& g, FontAwesomeIcon icon, float size, juce::Colour colour,
                     juce::Rectangle<float> area, float scaleFactor = 1.0f) const;

    juce::Typeface::Ptr getTypeface() const { return typeface_; }

private:
    FontAwesome();
    juce::Typeface::Ptr typeface_;
    // The code points the font maps, read from its character map.
    juce::SparseSet<int> codePoints_;
};
