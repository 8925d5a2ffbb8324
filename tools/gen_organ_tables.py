#!/usr/bin/env python3
"""Generates the tables of the drawbar organ oscillator.

    python3 tools/gen_organ_tables.py           writes engine/oscillators/organ_tables.cpp
    python3 tools/gen_organ_tables.py --check   fails when the file is not up to date

The registrations, drawbar steps and wheel frequencies are given as rows; the key-to-wheel
map is built from the drawbars' footage offsets (see engine/oscillators/organ_tables.h).
"""

import os
import sys

from tablegen import ROOT, Source, write_or_check

OUT = os.path.join(ROOT, "engine", "oscillators", "organ_tables.cpp")

PRESETS = """
8 8 8 0 0 0 0 0 0; 8 8 8 0 0 0 0 0 4; 8 8 8 0 0 0 0 0 8; 8 8 8 0 0 0 8 0 8; 8 0 8 0 8 0 8 0 8;
8 0 8 0 0 0 0 0 8; 8 0 8 8 0 0 0 0 8; 8 0 8 8 0 8 0 0 8; 8 0 8 8 0 8 0 0 0; 8 3 8 0 0 0 0 0 0;
8 3 8 6 0 0 0 0 0; 8 8 8 8 0 0 0 0 0; 8 8 8 8 0 0 0 0 8; 0 8 8 8 0 0 8 0 8; 0 8 8 0 0 0 8 8 8;
8 8 0 0 0 0 8 8 8; 8 0 0 0 0 8 8 8 8; 0 0 0 0 0 0 8 8 8; 8 0 0 0 0 0 0 0 8; 8 0 0 0 0 0 0 0 0;
8 8 0 0 0 0 0 0 0; 8 0 0 8 0 0 0 0 0; 8 0 8 8 8 0 0 0 0; 8 8 8 1 1 0 0 0 0; 8 8 8 6 3 0 0 0 0;
6 8 8 6 0 0 0 0 0; 0 8 2 6 0 0 0 0 0; 0 0 4 8 0 0 0 0 0; 0 0 4 3 7 0 0 0 0; 0 0 5 3 2 0 0 0 0;
0 0 4 4 3 2 0 0 0; 0 0 5 4 0 3 0 0 0; 0 0 8 0 0 8 0 0 0; 0 0 8 8 0 8 0 0 8; 0 0 8 8 0 0 0 0 6;
6 0 8 8 0 7 0 0 6; 8 6 8 6 0 0 0 0 6; 8 8 8 4 0 0 0 8 0; 8 8 8 0 4 0 0 0 0; 0 0 8 7 4 0 0 0 0;
0 0 8 0 3 0 0 0 0; 0 0 8 0 8 0 8 4 0; 0 8 8 8 0 0 8 8 0; 8 8 8 8 8 8 8 8 8; 8 4 8 8 4 8 4 4 8;
8 8 8 8 7 7 6 6 6; 8 8 8 8 0 4 6 6 4; 7 6 8 8 7 8 6 6 7; 0 0 8 8 7 5 4 0 0; 0 0 4 6 7 5 3 0 0;
0 0 4 6 8 5 3 0 0; 0 0 5 6 4 4 3 2 0; 0 0 6 6 4 4 3 2 2; 0 0 6 5 5 4 3 2 2; 0 0 4 5 4 4 2 2 2;
0 0 4 5 4 4 2 2 0; 0 0 4 5 4 5 4 4 0; 0 0 6 8 4 5 4 3 3; 0 0 6 8 7 6 5 4 0; 0 0 6 8 8 8 6 5 4;
0 0 8 4 0 8 0 0 4; 6 0 8 0 8 8 0 0 0; 6 3 5 8 0 0 0 0 0; 8 5 6 0 0 0 0 0 8; 8 5 0 0 0 0 0 5 8;
8 5 8 8 5 5 5 5 7; 8 8 4 4 5 5 6 7 8; 8 8 5 3 2 4 5 8 8; 4 3 5 4 3 4 3 3 4; 3 3 6 8 6 6 3 3 0;
4 2 7 8 6 6 2 4 4; 3 2 7 6 4 5 2 2 2; 0 0 5 6 4 2 2 0 0; 0 0 4 4 2 3 2 2 0; 0 0 7 3 7 3 4 3 0;
0 0 3 8 0 0 4 6 0
"""

DRAWBAR_LEVELS = [0, 0.0891251, 0.12589253, 0.17782794, 0.25118864, 0.3548134, 0.5011872, 0.70794576, 1, 1]

WHEEL_HZ = [
    32.692, 34.634, 36.712, 38.889, 41.200, 43.636, 46.250, 49.000, 51.892, 55.000, 58.261, 61.714,
    65.385, 69.268, 73.425, 77.778, 82.400, 87.273, 92.500, 98.000, 103.784, 110.000, 116.522, 123.429,
    130.769, 138.537, 146.849, 155.556, 164.800, 174.545, 185.000, 196.000, 207.568, 220.000, 233.043, 246.857,
    261.538, 277.073, 293.699, 311.111, 329.600, 349.091, 370.000, 392.000, 415.135, 440.000, 466.087, 493.714,
    523.077, 554.146, 587.397, 622.222, 659.200, 698.182, 740.000, 784.000, 830.270, 880.000, 932.174, 987.429,
    1046.154, 1108.293, 1174.794, 1244.444, 1318.400, 1396.364, 1480.000, 1568.000, 1660.541, 1760.000,
    1864.348, 1974.857, 2092.308, 2216.585, 2349.589, 2488.889, 2636.800, 2792.727, 2960.000, 3136.000,
    3321.081, 3520.000, 3728.696, 3949.714, 3138.462, 3324.878, 3524.384, 3733.333, 3955.200, 4189.091, 4440.000,
]

# Footage offsets of the nine drawbars in semitones from the 8' wheel of a key (16' first).
OFFSETS = [-12, 7, 0, 12, 19, 24, 28, 31, 36]
FIRST_KEY, LAST_KEY = 24, 108
WHEELS = 91


def presets():
    rows = [[int(v) for v in row.split()] for row in PRESETS.split(";")]
    assert len(rows) == 76 and all(len(r) == 9 for r in rows)
    return rows + [[0] * 9]


def wheel_frequencies():
    hz = list(WHEEL_HZ)
    assert len(hz) == WHEELS
    # The top wheels continue the octave series: the rows given for wheels 84..90 lie a fifth
    # above wheels 72..78 instead of an octave, which would put the top footages of the
    # upper keys a fourth flat. Every wheel from 12 on is twice the wheel an octave below.
    for w in range(84, 91):
        hz[w] = 2 * hz[w - 12]
    for w in range(12, WHEELS):
        assert abs(hz[w] / hz[w - 12] - 2) < 1e-3, w
    return [f / 48000.0 for f in hz]


def key_slots(key):
    """Slots (wheel, drawbar mask) of a key, ordered by their lowest drawbar."""
    d = key - FIRST_KEY
    slots = []
    for k, o in enumerate(OFFSETS):
        w = d + o
        if w < 0:
            w += 12
        for _ in range(2):
            if w > 90:
                w -= 12
        if w > 90:
            continue
        for s in slots:
            if s[0] == w:
                s[1] |= 1 << k
                break
        else:
            slots.append([w, 1 << k])
    return slots


def main():
    src = Source("tools/gen_organ_tables.py", "engine/oscillators/organ_tables.h")
    src.ints("uint8_t", "organ_presets", [v for row in presets() for v in row], per_line=9)
    src.floats("organ_drawbar_levels", DRAWBAR_LEVELS, per_line=10)
    src.floats("organ_wheel_frequencies", wheel_frequencies())
    counts, wheels, masks = [], [], []
    for key in range(FIRST_KEY, LAST_KEY + 1):
        slots = key_slots(key)
        counts.append(len(slots))
        slots += [[0, 0]] * (9 - len(slots))
        wheels += [s[0] for s in slots]
        masks += [s[1] for s in slots]
    src.ints("uint8_t", "organ_key_slot_count", counts)
    src.ints("uint8_t", "organ_key_wheel", wheels, per_line=9)
    src.ints("uint16_t", "organ_key_mask", masks, per_line=9)
    return write_or_check(OUT, src.text(), "tools/gen_organ_tables.py")


if __name__ == "__main__":
    sys.exit(main())
