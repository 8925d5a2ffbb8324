#!/usr/bin/env python3
"""Generates the constant tables shared by the oscillators and the pitched effects.

    python3 tools/gen_osc_tables.py           writes engine/oscillators/osc_tables.cpp
    python3 tools/gen_osc_tables.py --check   fails when that file is not up to date

Every table is computed from its formula (see engine/oscillators/osc_tables.h).
"""

import math
import os
import sys

from tablegen import ROOT, Source, write_or_check

OUT = os.path.join(ROOT, "engine", "oscillators", "osc_tables.cpp")


def sine(k):
    # Reduced to the first quadrant so that the table is exactly symmetric and its zeros and
    # extremes are exact.
    q = k % 1024
    sign = 1.0
    if q >= 512:
        q -= 512
        sign = -1.0
    if q > 256:
        q = 512 - q
    return sign * math.sin(2 * math.pi * q / 1024)


def main():
    note_frequency = [440.0 * 2 ** ((n - 69) / 12) / 48000 for n in range(129)]
    semitone_fraction = [2 ** (k / 3060) for k in range(256)]
    sine_table = [sine(k) for k in range(1281)]
    phase_increments = [int(math.floor(2 ** 33 * 440 * 2 ** ((116 + k / 8 - 69) / 12) / 48000))
                        for k in range(97)]
    assert all(0 < v < 2 ** 32 for v in phase_increments)

    o = Source("tools/gen_osc_tables.py", "engine/oscillators/osc_tables.h")
    floats = o.floats

    def uints(name, vals):
        o.ints("uint32_t", name, vals, per_line=8)

    floats("lut_note_frequency", note_frequency)
    floats("lut_semitone_fraction", semitone_fraction)
    floats("lut_sine", sine_table)
    uints("lut_phase_increments", phase_increments)
    return write_or_check(OUT, o.text(), "tools/gen_osc_tables.py")

if __name__ == "__main__":
    sys.exit(main())
