#!/usr/bin/env python3
"""Generates the constant tables of the waveguide model interpreter.

    python3 tools/gen_phybuilder_tables.py           writes engine/oscillators/dsp_phybuilder_tables.cpp
    python3 tools/gen_phybuilder_tables.py --check   fails when that file is not up to date

The sub-oscillator's frequency ratios. The interpreter's sines are lut_sine of the oscillator
tables (the control LFOs' 128-step sine is every eighth entry of it), and its three parameter
curves are the mapping curves of the voice (tools/gen_voice_tables.py).
"""

import os
import sys

from tablegen import ROOT, Source, write_or_check

OUT = os.path.join(ROOT, "engine", "oscillators", "dsp_phybuilder_tables.cpp")

SUB_RATIOS = [(1, 8), (9, 64), (5, 32), (1, 6), (3, 16), (5, 24), (1, 4), (9, 32), (5, 16), (1, 3), (3, 8),
              (5, 12), (1, 2), (9, 16), (5, 8), (2, 3), (3, 4), (5, 6), (1, 1), (9, 8), (5, 4), (4, 3), (3, 2),
              (5, 3)]


def main():
    o = Source("tools/gen_phybuilder_tables.py", "engine/oscillators/dsp_phybuilder.h")
    o.floats("dsp_phybuilder_sub_ratios", [a / b for a, b in SUB_RATIOS])
    return write_or_check(OUT, o.text(), "tools/gen_phybuilder_tables.py")


if __name__ == "__main__":
    sys.exit(main())
