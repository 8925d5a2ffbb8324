#!/usr/bin/env python3
"""Generates the control-rate lookup tables shared by the envelope and LFO kernels, the
modulators and the value formatters, and the tables of the resonator kernels and the comb.

    python3 tools/gen_tables.py           writes engine/kernels/dsp_tables.cpp,
                                          engine/kernels/dsp_resonator_tables.cpp and
                                          engine/effects/synth_dsp_fx_comb_tables.cpp
    python3 tools/gen_tables.py --check   fails when one of them is not up to date

Tables defined by a formula are computed from it; the stage-time curve and the wave
folder are smooth curves (monotone cubic Hermite interpolation) through their fixed rows.
"""

import math
import os
import sys

from tablegen import ROOT, Source, glide_ms, pchip, write_or_check

OUT = os.path.join(ROOT, "engine", "kernels", "dsp_tables.cpp")
RESONATOR_OUT = os.path.join(ROOT, "engine", "kernels", "dsp_resonator_tables.cpp")
COMB_OUT = os.path.join(ROOT, "engine", "effects", "synth_dsp_fx_comb_tables.cpp")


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


# Feedback shaping curve of the comb filter, 65 rows given in full: an S-curve from 0 to 1
# that stays near 0.5 (no feedback) around its middle.
COMB_FEEDBACK_ROWS = [
    0, 0.000299941, 0.00039129, 0.000510446, 0.000665863, 0.000868559, 0.00113289, 0.00147754,
    0.00192685, 0.00251244, 0.00327541, 0.00426909, 0.00556255, 0.00724504, 0.00943162, 0.0122699,
    0.0159487, 0.0207073, 0.0268469, 0.0347423, 0.0448527, 0.0577294, 0.0740163, 0.0944376, 0.119765,
    0.150753, 0.188047, 0.232045, 0.282754, 0.339643, 0.401569, 0.466805, 0.533195, 0.598431, 0.660357,
    0.717246, 0.767955, 0.811953, 0.849247, 0.880235, 0.905562, 0.925984, 0.942271, 0.955147, 0.965258,
    0.973153, 0.979293, 0.984051, 0.98773, 0.990568, 0.992755, 0.994437, 0.995731, 0.996725, 0.997488,
    0.998073, 0.998522, 0.998867, 0.999131, 0.999334, 0.99949, 0.999609, 0.9997, 1, 1]


def stiffness(i):
    g = i / 256
    if i >= 255:
        return 2.0
    if g < 0.25:
        return -(0.25 - g) * 0.25
    if g < 0.3:
        return 0.0
    if g < 0.9:
        return 0.01 * 10 ** (2.005 * (g - 0.3) / 0.6) - 0.01
    return 1.5 - math.cos(math.pi * ((g - 0.9) / 0.1) ** 2) / 2


def resonator_source():
    high = [2 ** ((i - 128) / 12) for i in range(256)]
    low = [2 ** (k / 3072) for k in range(256)]
    decades = [10 ** (4 * i / 256) for i in range(257)] + [10000.0]
    stiff = [stiffness(i) for i in range(258)]
    shift = [math.atan(2 ** (-i / 12)) / math.pi for i in range(257)]
    assert high[128] == 1.0 and low[0] == 1.0 and decades[256] == 10000.0 and shift[0] == 0.25
    o = Source("tools/gen_tables.py", "engine/kernels/dsp_resonator_tables.h")
    o.floats("lut_pitch_ratio_high", high)
    o.floats("lut_pitch_ratio_low", low)
    o.floats("dsp_resonator_modal_lut_4_decades", decades)
    o.floats("lut_stiffness", stiff)
    o.floats("lut_svf_shift", shift)
    return o.text()


def comb_source():
    assert len(COMB_FEEDBACK_ROWS) == 65
    o = Source("tools/gen_tables.py", "engine/effects/synth_dsp_fx_comb_tables.h")
    o.floats("synth_dsp_fx_comb_feedback_curve", COMB_FEEDBACK_ROWS)
    return o.text()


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
    status = write_or_check(OUT, o.text(), "tools/gen_tables.py")
    status = write_or_check(RESONATOR_OUT, resonator_source(), "tools/gen_tables.py") or status
    return write_or_check(COMB_OUT, comb_source(), "tools/gen_tables.py") or status

if __name__ == "__main__":
    sys.exit(main())
