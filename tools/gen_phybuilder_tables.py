#!/usr/bin/env python3
"""Generates the constant tables of the waveguide model interpreter.

    python3 tools/gen_phybuilder_tables.py           writes engine/oscillators/dsp_phybuilder_tables.cpp
    python3 tools/gen_phybuilder_tables.py --check   fails when that file is not up to date

The control LFOs' 128-step sine and the sub-oscillator's frequency ratios. The 1024-step
sine of the audio path is lut_sine of the oscillator tables, and the three parameter curves
are the mapping curves of the voice (tools/gen_voice_tables.py).
"""

import math
import os
import sys

from tablegen import ROOT, Source, write_or_check

OUT = os.path.join(ROOT, "engine", "oscillators", "dsp_phybuilder_tables.cpp")

SUB_RATIOS = [(1, 8), (9, 64), (5, 32), (1, 6), (3, 16), (5, 24), (1, 4), (9, 32), (5, 16), (1, 3), (3, 8),
              (5, 12), (1, 2), (9, 16), (5, 8), (2, 3), (3, 4), (5, 6), (1, 1), (9, 8), (5, 4), (4, 3), (3, 2),
              (5, 3)]


def sine128(k):
    # Reduced to the first quadrant so that zeros and extremes are exact.
    q = k % 128
    sign = 1.0
    if q >= 64:
        q -= 64
        sign = -1.0
    if q > 32:
        q = 64 - q
    return sign * math.sin(2 * math.pi * q / 128)


def main():
    o = Source("tools/gen_phybuilder_tables.py", "engine/oscillators/dsp_phybuilder.h")
    o.floats("dsp_phybuilder_sine128", [sine128(k) for k in range(129)])
    o.floats("dsp_phybuilder_sub_ratios", [a / b for a, b in SUB_RATIOS])
    return write_or_check(OUT, o.text(), "tools/gen_phybuilder_tables.py")


if __name__ == "__main__":
    sys.exit(main())
