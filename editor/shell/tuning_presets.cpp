/*
 * Holds the rows of the built-in tunings and turns a row into a definition for a slot.
 * tuning_slot_menu_items walks the rows in order and puts the row's index in its menu item, so
 * table order is menu order. Rows of a section must stay together, since a header is added
 * wherever its text changes. A new row needs TUNING_PRESET_COUNT raised with it: too many rows do
 * not compile, and too few leave a row with null texts, which the menu's strcmp cannot take.
 */
#include "editor/shell/tuning_presets.h"

#include <cstring>

namespace {

// A step as a ratio to the scale's start, not to the step before: in Pythagorean, R(9, 8) and
// R(81, 64) are both measured from degree 0. Both terms must fit 16 bits; the largest here is the
// 4096 of R(4096, 2187). A ratio states an interval such as 3/2 exactly, where P would have to
// round it.
constexpr tuning_scale_step_t R(uint16_t n, uint16_t d) { return tuning_scale_step_t::ratio(n, d); }
// A step as a pitch above the scale's start. An octave is 12 * 16384 = 196608, and 1.2 semitones
// is 19660.8, written as 19660. Pelog ends on P(199065), about 12.15 semitones, so its period is a
// little wider than an octave. The argument needs more than 16 bits, since values here reach
// 287645. R and P may be mixed in one row: Vallotti/Young has eleven P steps and closes on R(2,
// 1).
constexpr tuning_scale_step_t P(int32_t p) { return tuning_scale_step_t::pitch_units(p); }

}  // namespace

// Scales list their steps from degree 1 up to the period: a ratio, or a pitch in 1/16384
// semitone (19660 is 1.2 semitones). The "Alpha scale" and "Beta scale" repeat at their last
// pitch step (about 7.02 semitones), not at an octave.
//
// Two rows are our own reading of published musical definitions:
//  * "Hirajoshi": the five-note Japanese scale of a major second, a minor third, a fifth and
//    a minor sixth above its tonic (C D Eb G Ab), taken in just intonation as
//    9/8 6/5 3/2 8/5 and the octave.
//  * "Centaura": the first step is 33/32, the undecimal quarter-tone above the tonic, which
//    sits below the 9/8 of the second degree and matches the scale's 11-limit 11/8.
const tuning_preset_t tuning_presets[TUNING_PRESET_COUNT] = {
    {"Non-Western", "Pelog", "Pelog", TUNING_KIND_SCALE, 0, 7,
     {
        P(19660), P(44236), P(88473), P(109772), P(128614), P(155648), P(199065)}},
    {"Non-Western", "Raga Bageshri", "Raga Bageshri", TUNING_KIND_SCALE, 0, 7,
     {
        R(10, 9), R(32, 27), R(4, 3), R(3, 2), R(5, 3), R(16, 9), R(2, 1)}},
    {"Non-Western", "Raga Bhairavi", "Raga Bhairavi", TUNING_KIND_SCALE, 0, 8,
     {
        R(16, 15), R(9, 8), R(6, 5), R(27, 20), R(3, 2), R(8, 5), R(9, 5), R(2, 1)}},
    {"Non-Western", "Raga Kafi", "Raga Kafi", TUNING_KIND_SCALE, 0, 7,
     {
        R(9, 8), R(32, 27), R(4, 3), R(3, 2), R(5, 3), R(16, 9), R(2, 1)}},
    {"Non-Western", "Raga Todi", "Raga Todi", TUNING_KIND_SCALE, 0, 7,
     {
        R(256, 243), R(32, 27), R(45, 32), R(3, 2), R(128, 81), R(15, 8), R(2, 1)}},
    {"Non-Western", "Raga Yaman", "Raga Yaman", TUNING_KIND_SCALE, 0, 7,
     {
        R(9, 8), R(5, 4), R(45, 32), R(3, 2), R(27, 16), R(15, 8), R(2, 1)}},
    {"Non-Western", "22 Shruti", "22 Shruti", TUNING_KIND_SCALE, 0, 22,
     {
        R(256, 243), R(16, 15), R(10, 9), R(9, 8), R(32, 27), R(6, 5), R(5, 4), R(81, 64), R(4, 3),
        R(27, 20), R(45, 32), R(729, 512), R(3, 2), R(128, 81), R(8, 5), R(5, 3), R(27, 16),
        R(16, 9), R(9, 5), R(15, 8), R(243, 128), R(2, 1)}},
    {"Non-Western", "Hirajoshi", "Hirajoshi", TUNING_KIND_SCALE, 0, 5,
     {
        R(9, 8), R(6, 5), R(3, 2), R(8, 5), R(2, 1)}},
    {"Well Temperament", "Bach-Kellner", "Bach-Kellner", TUNING_KIND_SCALE, 0, 12,
     {
        P(14794), P(31883), P(48201), P(63750), P(81608), P(96387), P(114245), P(129794),
        P(146112), P(163201), P(178765), R(2, 1)}},
    {"Well Temperament", "Werckmeister III", "WerckmeisterIII", TUNING_KIND_SCALE, 0, 12,
     {
        R(256, 243), P(31490), R(32, 27), R(783, 625), R(4, 3), R(1024, 729), P(114049),
        R(128, 81), R(1044, 625), R(16, 9), R(2349, 1250), R(2, 1)}},
    {"Well Temperament", "Kirnberger III", "Kirnberger III", TUNING_KIND_SCALE, 0, 12,
     {
        R(256, 243), P(31653), R(32, 27), R(5, 4), R(4, 3), R(45, 32), P(114130), R(128, 81),
        P(145768), R(16, 9), R(15, 8), R(2, 1)}},
    {"Well Temperament", "Vallotti/Young", "Vallotti/Young", TUNING_KIND_SCALE, 0, 12,
     {
        P(15417), P(32129), P(48824), P(64258), P(82247), P(97026), P(114360), P(130433),
        P(146489), P(163840), P(178618), R(2, 1)}},
    {"Well Temperament", "Neidhardt III", "Neidhardt III", TUNING_KIND_SCALE, 0, 12,
     {
        P(15745), P(32129), P(48824), P(64569), R(4, 3), P(97665), P(114360), P(130433), P(146489),
        P(163512), P(179585), R(2, 1)}},
    {"Meantone", "1/4 comma", "Meantone 1/4c", TUNING_KIND_SCALE, 0, 12,
     {
        P(12451), P(31653), P(50839), R(5, 4), P(82477), P(94945), P(114130), R(25, 16), P(145768),
        P(164954), P(177422), R(2, 1)}},
    {"Meantone", "1/3 comma (Salinas)", "Meantone 1/3c", TUNING_KIND_SCALE, 0, 12,
     {
        P(10403), P(31064), R(6, 5), P(62111), P(82771), R(25, 18), P(113836), P(124239), R(5, 3),
        P(165543), P(175947), R(2, 1)}},
    {"Meantone", "1/5 comma (Verheijen)", "Meantone 1/5c", TUNING_KIND_SCALE, 0, 12,
     {
        P(13697), P(31997), P(50298), P(63995), P(82296), P(95993), P(114311), P(127991),
        P(146309), P(164610), R(15, 8), R(2, 1)}},
    {"Meantone", "1/6 comma (tritonic)", "Meantone 1/6c", TUNING_KIND_SCALE, 0, 12,
     {
        P(14516), P(32227), P(49954), P(64471), P(82182), R(45, 32), P(114425), P(128942),
        P(146653), P(164380), P(178896), R(2, 1)}},
    {"Meantone", "2/7 comma (Zarlino)", "Meantone 2/7c", TUNING_KIND_SCALE, 0, 12,
     {
        R(25, 24), P(31391), P(51216), P(62783), P(82608), R(1129, 810), P(113999), P(125583),
        P(145391), P(165216), P(176799), R(2, 1)}},
    {"Just Intonation", "Pythagorean", "Pythagorean", TUNING_KIND_SCALE, 0, 12,
     {
        R(256, 243), R(9, 8), R(32, 27), R(81, 64), R(4, 3), R(1024, 729), R(3, 2), R(128, 81),
        R(27, 16), R(16, 9), R(4096, 2187), R(2, 1)}},
    {"Just Intonation", "Zarlino", "Zarlino", TUNING_KIND_SCALE, 0, 11,
     {
        R(25, 24), R(9, 8), R(32, 27), R(5, 4), R(4, 3), R(3, 2), R(25, 16), R(5, 3), R(16, 9),
        R(15, 8), R(2, 1)}},
    {"Just Intonation", "Harmonic scale", "Harmonic scale", TUNING_KIND_SCALE, 0, 12,
     {
        R(17, 16), R(9, 8), R(19, 16), R(5, 4), R(21, 16), R(11, 8), R(3, 2), R(13, 8), R(27, 16),
        R(7, 4), R(15, 8), R(2, 1)}},
    {"Just Intonation", "7-limit tritone", "7-limit tritone", TUNING_KIND_SCALE, 0, 12,
     {
        R(16, 15), R(9, 8), R(6, 5), R(5, 4), R(4, 3), R(7, 5), R(3, 2), R(8, 5), R(5, 3), R(9, 5),
        R(15, 8), R(2, 1)}},
    {"Just Intonation", "Fokker", "Fokker", TUNING_KIND_SCALE, 0, 12,
     {
        R(15, 14), R(9, 8), R(7, 6), R(5, 4), R(4, 3), R(45, 32), R(3, 2), R(45, 28), R(5, 3),
        R(7, 4), R(15, 8), R(2, 1)}},
    {"Just Intonation", "SuperJust", "SuperJust", TUNING_KIND_SCALE, 0, 12,
     {
        R(17, 16), R(9, 8), R(6, 5), R(5, 4), R(4, 3), R(11, 8), R(3, 2), R(13, 8), R(5, 3),
        R(7, 4), R(15, 8), R(2, 1)}},
    {"Just Intonation", "Centaur", "Centaur", TUNING_KIND_SCALE, 0, 12,
     {
        R(21, 20), R(9, 8), R(7, 6), R(5, 4), R(4, 3), R(7, 5), R(3, 2), R(14, 9), R(5, 3),
        R(7, 4), R(15, 8), R(2, 1)}},
    {"Just Intonation", "Centaura", "Centaura", TUNING_KIND_SCALE, 0, 12,
     {
        R(33, 32), R(9, 8), R(7, 6), R(5, 4), R(4, 3), R(11, 8), R(3, 2), R(14, 9), R(5, 3),
        R(7, 4), R(15, 8), R(2, 1)}},
    {"Just Intonation", "Centaura subh.", "Centaura subh.", TUNING_KIND_SCALE, 0, 12,
     {
        R(15, 14), R(10, 9), R(40, 33), R(5, 4), R(4, 3), R(10, 7), R(3, 2), R(45, 28), R(5, 3),
        R(20, 11), R(15, 8), R(2, 1)}},
    {"Just Intonation", "Natural Harm. 16", "NaturalHarm.16", TUNING_KIND_SCALE, 0, 16,
     {
        R(17, 16), R(9, 8), R(19, 16), R(5, 4), R(21, 16), R(11, 8), R(23, 16), R(3, 2), R(25, 16),
        R(13, 8), R(27, 16), R(7, 4), R(29, 16), R(15, 8), R(31, 16), R(2, 1)}},
    {"Non-Octave", "Alpha scale", "Alpha scale", TUNING_KIND_SCALE, 0, 9,
     {
        P(12779), P(25559), P(38338), P(51118), P(63897), P(76677), P(89456), P(102236), P(115015)}},
    {"Non-Octave", "Beta scale", "Beta scale", TUNING_KIND_SCALE, 0, 11,
     {
        P(10452), P(20905), P(31358), P(41811), P(52264), P(62717), P(73170), P(83623), P(94076),
        P(104529), P(114982)}},
    {"Non-Octave", "Bohlen-Pierce equal", "BohlenPierceEql", TUNING_KIND_SCALE, 0, 13,
     {
        P(23970), P(47940), P(71911), P(95881), P(119852), P(143822), P(167793), P(191763),
        P(215734), P(239704), P(263675), P(287645), R(3, 1)}},
    {"Non-Octave", "Bohlen-Pierce just", "Bohln-Prc.Just", TUNING_KIND_SCALE, 0, 13,
     {
        R(27, 25), R(25, 21), R(9, 7), R(7, 5), R(75, 49), R(5, 3), R(9, 5), R(49, 25), R(15, 7),
        R(7, 3), R(63, 25), R(25, 9), R(3, 1)}},
    {"Equal Temperament", "Pentatonic (5edo)", "Pentatonic", TUNING_KIND_EDO, 5, 0, {}},
    {"Equal Temperament", "Whole-tone (6edo)", "Whole-tone", TUNING_KIND_EDO, 6, 0, {}},
    {"Equal Temperament", "Heptatonic (7edo)", "Heptatonic", TUNING_KIND_EDO, 7, 0, {}},
    {"Equal Temperament", "19edo", "19edo", TUNING_KIND_EDO, 19, 0, {}},
    {"Equal Temperament", "31edo", "31edo", TUNING_KIND_EDO, 31, 0, {}},
    {"Equal Temperament", "53edo", "53edo", TUNING_KIND_EDO, 53, 0, {}},
};

// Covers the tuning but not its name, so a caller has to store `name` beside the result. The row
// keeps two texts for that reason: "Werckmeister III" has 16 characters and is stored as
// "WerckmeisterIII", which fits the limit of 15.
tuning_definition_t tuning_preset_t::definition() const {
    // The row has no field for the reference or the base note, so those stay as
    // tuning_definition_make gives them; a preset that needs others would have to set them after
    // this call.
    tuning_definition_t d = tuning_definition_make(kind);
    // The payload member filled here must match the kind passed above. The table has two kinds of
    // row, so whatever is not an equal division is taken as a scale; a third kind would need its
    // own branch.
    if (kind == TUNING_KIND_EDO) {
        // For "19edo" this is 19. Such rows have a count of 0 and empty steps, which are left
        // unread.
        d.payload.divisions = divisions;
    } else {
        // The count takes in the closing period but not the starting note: Hirajoshi has 5, for
        // 9/8, 6/5, 3/2, 8/5 and 2/1. It must equal the number of steps written in the row, since
        // one too few would drop the period and make the scale repeat at 8/5.
        d.payload.scale.count = count;
        // The count keeps unused places out, and TUNING_PRESET_MAX_STEPS keeps the index inside
        // the row's array. "22 Shruti" fills all 22 places; a longer scale needs the constant
        // raised, and the payload's own array must have room for it too.
        for (unsigned i = 0; i < count && i < TUNING_PRESET_MAX_STEPS; ++i) d.payload.scale.steps[i] = steps[i];
    }
    return d;
}
