// Colour schemes of the editor: a mode and an accent colour, and the custom colour ids that
// every editor component reads with findColour. Plain data, usable without the framework.
#pragma once

#include <cstdint>

enum KULColourSchemeMode : int32_t {
    KULColourSchemeModeLight = 0,
    KULColourSchemeModeDark = 1,
    KULColourSchemeModeHighContrastLight = 2,
    KULColourSchemeModeHighContrastDark = 3,
};
inline constexpr int kKULColourSchemeModeCount = 4;

// The values and order of the patch's colour parameter, so a patch colour byte is an accent.
enum KULColourSchemeColor : int32_t {
    KULColourSchemeColorGrey = 0,
    KULColourSchemeColorRed = 1,
    KULColourSchemeColorOrange = 2,
    KULColourSchemeColorYellow = 3,
    KULColourSchemeColorGreen = 4,
    KULColourSchemeColorTeal = 5,
    KULColourSchemeColorBlue = 6,
    KULColourSchemeColorViolet = 7,
    KULColourSchemeColorPink = 8,
};
inline constexpr int kKULColourSchemeColorCount = 9;

// 8 bytes passed by value: the mode in the low 32 bits, the accent in the high 32 bits.
struct KULColourScheme {
    KULColourSchemeMode mode = KULColourSchemeModeLight;
    KULColourSchemeColor color = KULColourSchemeColorGrey;
    friend bool operator==(KULColourScheme, KULColourScheme) = default;
};
static_assert(sizeof(KULColourScheme) == 8);

// The user's appearance setting.
enum KULAppearance : int32_t {
    KULAppearanceAutomatic = 0,
    KULAppearanceLight = 1,
    KULAppearanceDark = 2,
    KULAppearanceHighContrastLight = 3,
    KULAppearanceHighContrastDark = 4,
};

// Custom colour ids of the look-and-feel.
enum KULColourId : int {
    accentDarkColourId = 0x0FEF2110,
    accentDarkTextColourId = 0x0FEF2111,
    accentLightColourId = 0x0FEF2112,
    accentLightTextColourId = 0x0FEF2113,
    accentDeepColourId = 0x0FEF2114,
    accentDeepTextColourId = 0x0FEF2115,
    accentStrongColourId = 0x0FEF2116,
    accentSoftColourId = 0x0FEF2117,
    panelBackgroundColourId = 0x0FEF2118,
    pressedBackgroundColourId = 0x0FEF2119,
    lineColourId = 0x0FEF211A,
    softLineColourId = 0x0FEF211B,
    mainTextColourId = 0x0FEF211E,
    secondaryTextColourId = 0x0FEF211F,
    complementStrongColourId = 0x0FEF2123,
    complementSoftColourId = 0x0FEF2134,
};

// Columns of the mode table (M0..M6) and of the accent table (A0..A9).
inline constexpr int kKULModeColumns = 7;
inline constexpr int kKULAccentColumns = 10;

// The constant tables, as 32-bit ARGB. A mode above 3 or an accent above 8 reads row 0: a
// scheme that arrives from a stored setting can never index outside the tables.
uint32_t KULModeColour(int mode, int column);
uint32_t KULAccentColour(int mode, int accent, int column);

// Accent colours of a patch colour, from the light mode's rows whatever the active scheme, so
// a patch colour looks the same in every mode. A colour above 8 gives grey's.
uint32_t KULLookAndFeelGetColorDark(KULColourSchemeColor color);
uint32_t KULLookAndFeelGetColorDarkText(KULColourSchemeColor color);
uint32_t KULLookAndFeelGetColorLight(KULColourSchemeColor color);
uint32_t KULLookAndFeelGetColorLightText(KULColourSchemeColor color);

// Appearances 1..4 give modes 0..3; any other value follows the system when the platform
// reports a scheme, and is light otherwise.
KULColourSchemeMode KULColourSchemeModeFromAppearance(KULAppearance appearance);
