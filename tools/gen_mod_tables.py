#!/usr/bin/env python3
"""Generates the two sigmoid curve tables of the value transform modulators. The other
curves they use (linear, concave, convex) and the glide tables are the voice core's.

Each table has 64 points over 0..1 (point j at x = j/63) and a guard point of 1.0, like the
voice core's mapping curves. Both are monotone cubic (Fritsch-Carlson) curves through fixed
rows at every fourth point and 1.0 at the end:

  sigmoid_v: a steep S-curve through (0, 0), (0.5, 0.5) and (1, 1);
  sigmoid_h: rises fast, stays at 0.5 through the middle and rises again at the end.

    python3 tools/gen_mod_tables.py           writes engine/modulators/synth_dsp_mod_tables.cpp
    python3 tools/gen_mod_tables.py --check   fails when that file is not up to date
"""

import os
import sys

from tablegen import ROOT, Source, pchip, write_or_check

OUT = os.path.join(ROOT, "engine", "modulators", "synth_dsp_mod_tables.cpp")

ROWS_X = list(range(0, 61, 4)) + [63]
SIGMOID_V_ROWS = [0, 0.0007, 0.0019, 0.0056, 0.0159, 0.0449, 0.1198, 0.2828, 0.5332, 0.768, 0.9056,
                  0.9653, 0.9877, 0.9957, 0.9985, 0.9995, 1.0]
SIGMOID_H_ROWS = [0, 0.2306, 0.3772, 0.4517, 0.4847, 0.4966, 0.4996, 0.5, 0.5, 0.5, 0.5008, 0.5052,
                  0.5209, 0.562, 0.6512, 0.8221, 1.0]


def curve(rows):
    points = [pchip(ROWS_X, rows, j) for j in range(64)]
    for x, y in zip(ROWS_X, rows):
        points[x] = y  # the rows themselves, exactly
    return points + [1.0]


def main():
    o = Source("tools/gen_mod_tables.py", "engine/modulators/synth_dsp_mod_tables.h")
    o.floats("synth_dsp_lut_curve_sigmoid_v", curve(SIGMOID_V_ROWS))
    o.floats("synth_dsp_lut_curve_sigmoid_h", curve(SIGMOID_H_ROWS))
    return write_or_check(OUT, o.text(), "tools/gen_mod_tables.py")


if __name__ == "__main__":
    sys.exit(main())
