#!/usr/bin/env python3
"""Generates the tables of the FM operator and the granular processor.

    python3 tools/gen_voice_fx_tables.py           writes engine/kernels/dsp_voice_fx_tables.cpp
    python3 tools/gen_voice_fx_tables.py --check   fails when that file is not up to date

FM index reduction: entry k, k = 0..63, is (10^(4k/63) - 1) / (10^4 - 1), the share of the
index taken away at pitch k/63 of the range when damping is full; entry 64 repeats 1.
Grain size: entry i, i = 0..128, is floor(512 x 2^(6i/128)) samples (512 .. 32768); entry
129 repeats the last, so that interpolating at the top of the range stays in the table.
Both guards let the top of the range read the last point exactly.
"""

import os
import sys

from tablegen import ROOT, Source, write_or_check

OUT = os.path.join(ROOT, "engine", "kernels", "dsp_voice_fx_tables.cpp")


def main():
    curve = [(10 ** (4 * k / 63) - 1) / (10 ** 4 - 1) for k in range(64)] + [1.0]
    assert curve[0] == 0 and abs(curve[63] - 1) < 1e-12
    assert all(a < b for a, b in zip(curve[:63], curve[1:63]))
    sizes = [int(512 * 2 ** (6 * i / 128)) for i in range(129)]
    sizes.append(sizes[-1])
    assert sizes[0] == 512 and sizes[128] == 32768
    o = Source("tools/gen_voice_fx_tables.py", "engine/kernels/dsp_voice_fx_tables.h")
    o.floats("lut_fm_index_reduction", curve)
    o.ints("uint16_t", "lut_grain_size", sizes)
    return write_or_check(OUT, o.text(), "tools/gen_voice_fx_tables.py")


if __name__ == "__main__":
    sys.exit(main())
