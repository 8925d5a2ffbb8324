#!/usr/bin/env python3
"""Generates the control-rate lookup tables shared by the envelope and LFO kernels, the
modulators and the value formatters.

    python3 tools/gen_tables.py           writes engine/kernels/dsp_tables.cpp
    python3 tools/gen_tables.py --check   fails when that file is not up to date

Tables defined by a formula are computed from it; the stage-time curve and the wave
folder are smooth curves (monotone cubic Hermite interpolation) through their fixed rows.
"""

import math
import os
import sys

from tablegen import ROOT, Source, glide_ms, pchip, write_or_check

OUT = os.path.join(ROOT, "engine", "kernels", "dsp_tables.cpp")


# Stage time: per-millisecond phase increment of an envelope segment of time i/256, from
# 2 ms at 0 to 8 s at 256, smooth in the logarithm of the duration through these rows.
STAGE_ROWS = [(0, 0.5), (16, 0.17280635), (32, 0.07057262), (64, 0.016462097), (96, 0.005165474),
              (128, 0.001971611), (160, 0.00086490926), (192, 0.00042099552), (224, 0.00022213222),
              (256, 0.000125)]

# Wave folder transfer curve, rows every 32 entries from the centre (entry 512) upwards.
FOLD_ROWS = [0, 25803, 844, -18735, 5292, 23420, 12652, 8177, 20079, 27100, 25697, 26168, 29274,
             30981, 31417, 32025, 32746]


def stage_time():
    xs = [r[0] for r in STAGE_ROWS]
    ys = [math.log(r[1]) for r in STAGE_ROWS]
    table = []
    for i in range(257):
        exact = dict(STAGE_ROWS).get(i)
        table.append(exact if exact is not None else math.exp(pchip(xs, ys, i)))
    table.append(table[256])
    return table


def fold_sine():
    xs = [512 + 32 * k for k in range(len(FOLD_ROWS))]
    upper = {}
    for i in range(512, 1025):
        # Entry 1024 is a guard that repeats entry 1023, so the last row (entry 1024) has to
        # be met at entry 1023 already: the last interval is read stretched by 32/31.
        x = i if i <= 992 else 992 + (i - 992) * 32 / 31
        upper[i] = int(round(pchip(xs, FOLD_ROWS, min(x, 1024))))
    t = [0] * 1025
    for i in range(512, 1024):
        t[i] = max(-32767, min(32767, upper[i]))
    t[1024] = t[1023]
    for j in range(1, 512):
        t[512 - j] = -t[512 + j]
    t[0] = -32767
    return t


def main():
    s = stage_time()
    curve_exp = [(k / 256.0) ** 3.32 for k in range(257)] + [1.0]
    curve_rev = [(1 - math.exp(-4 * k / 256.0)) / (1 - math.exp(-4)) for k in range(257)] + [1.0]
    curve_exp[256] = curve_rev[256] = 1.0
    rate = [int(math.floor(2 ** 32 / 1000 * (1 / 15) * 2250 ** (i / 256))) for i in range(257)] + [0]
    slow = [int(math.floor(2 ** 32 / 1000 * 86400 ** (i / 256 - 1))) for i in range(257)] + [0]
    wave = [int(round(32767 * math.sin(2 * math.pi * i / 1024))) for i in range(1025)]
    fold_power = [int(round(32767 * ((i - 512) / 512) ** 7)) for i in range(1024)]
    fold_power.append(fold_power[1023])
    fold = fold_sine()

    glide = [glide_ms(v) for v in range(128)] + [5000.0]

    o = Source("tools/gen_tables.py", "engine/kernels/dsp_tables.h")
    floats, ints = o.floats, o.ints
    floats("dsp_lut_stage_time", s)
    floats("dsp_lut_curve_exp", curve_exp)
    floats("dsp_lut_curve_rev", curve_rev)
    ints("uint32_t", "dsp_lut_lfo_rate", rate)
    ints("uint32_t", "dsp_lut_slow_lfo_rate", slow)
    ints("int16_t", "dsp_lut_lfo_wave", wave)
    ints("int16_t", "dsp_lut_lfo_fold_power", fold_power)
    ints("int16_t", "dsp_lut_lfo_fold_sine", fold)
    floats("dsp_lut_glide_ms", glide)
    return write_or_check(OUT, o.text(), "tools/gen_tables.py")

if __name__ == "__main__":
    sys.exit(main())
