#!/usr/bin/env python3
"""Generates the grain-size table of the granular processor.

    python3 tools/gen_voice_fx_tables.py           writes engine/kernels/dsp_voice_fx_tables.cpp
    python3 tools/gen_voice_fx_tables.py --check   fails when that file is not up to date

Grain size: entry i, i = 0..128, is floor(512 x 2^(6i/128)) samples (512 .. 32768); entry
129 repeats the last, so that interpolating at the top of the range stays in the table.
"""

import os
import sys

from tablegen import ROOT, Source, write_or_check

OUT = os.path.join(ROOT, "engine", "kernels", "dsp_voice_fx_tables.cpp")


def main():
    sizes = [int(512 * 2 ** (6 * i / 128)) for i in range(129)]
    sizes.append(sizes[-1])
    assert sizes[0] == 512 and sizes[128] == 32768
    o = Source("tools/gen_voice_fx_tables.py", "engine/kernels/dsp_voice_fx_tables.h")
    o.ints("uint16_t", "lut_grain_size", sizes)
    return write_or_check(OUT, o.text(), "tools/gen_voice_fx_tables.py")


if __name__ == "__main__":
    sys.exit(main())
