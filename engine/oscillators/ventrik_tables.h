// Data of the Ventrik reed oscillator: the parameter record of each preset and its six
// tables by note. The note tables are written by tools/ventrik_calibrate.cpp into
// ventrik_tables.cpp: T0 is the given tuning correction, T1..T4 are neutral (but for a
// reed-offset correction in T1 where a note sounds away from its key), and T5 (the output
// level the AM follower heads for) is measured per note so that each preset plays evenly
// loud over its range.
#pragma once

#include <cstddef>

inline constexpr size_t VENTRIK_PRESETS = 4;
inline constexpr size_t VENTRIK_NOTES = 128;
// Notes the tables are read at: the note is held within these first.
inline constexpr int VENTRIK_LOWEST_NOTE = 32;
inline constexpr int VENTRIK_HIGHEST_NOTE = 104;

// 48 parameters r0..r47 of a preset (only some are read).
struct ventrik_preset_t {
    float r[48];
};

// T0: pitch correction in semitones (read at the truncated note); T1: reed-offset
// correction; T2: growl offset; T3: length-modulation offset; T4: loss-filter offset;
// T5: target of the output AM follower, -1..0.15 (a gain of 1 + T5). T1..T5 are read at the
// rounded note.
struct ventrik_note_tables_t {
    float t[6][VENTRIK_NOTES];
};

// "Reed One", "Flute", "Duduk", "Tessarine".
extern const ventrik_preset_t ventrik_presets[VENTRIK_PRESETS];
extern const ventrik_note_tables_t ventrik_note_tables[VENTRIK_PRESETS];
