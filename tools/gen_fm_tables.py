#!/usr/bin/env python3
"""Generates the FM operator's index-reduction curve.

    python3 tools/gen_fm_tables.py           writes engine/kernels/dsp_fm_tables.cpp
    python3 tools/gen_fm_tables.py --check   fails when that file is not up to date

Entry k of the curve, k = 0..63, is (10^(4k/63) - 1) / (10^4 - 1): the share of the index
taken away at pitch k/63 of the range when damping is full. Entry 64 repeats 1 as a guard,
so that the top of the range reads the last point exactly.
"""

import os
import sys

from tablegen import ROOT, Source, write_or_check

OUT = os.path.join(ROOT, "engine", "kernels", "dsp_fm_tables.cpp")


def main():
    curve = [(10 ** (4 * k / 63) - 1) / (10 ** 4 - 1) for k in range(64)] + [1.0]
    assert curve[0] == 0 and abs(curve[63] - 1) < 1e-12
    assert all(a < b for a, b in zip(curve[:63], curve[1:63]))
    o = Source("tools/gen_fm_tables.py", "engine/kernels/dsp_fm_tables.h")
    o.floats("lut_fm_index_reduction", curve)
    return write_or_check(OUT, o.text(), "tools/gen_fm_tables.py")


if __name__ == "__main__":
    sys.exit(main())
