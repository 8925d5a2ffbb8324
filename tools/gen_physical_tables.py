#!/usr/bin/env python3
"""Generates the constant tables of the plucked, bowed and blown oscillators and the exciters.

    python3 tools/gen_physical_tables.py           writes engine/oscillators/physical_tables.cpp
    python3 tools/gen_physical_tables.py --check   fails when that file is not up to date

The bow friction and make-up gain curves are monotone cubics through their given rows in the
log domain; the bore low-pass follows 30 x 2^(k/12) bent smoothly through its given rows; the
jet curve is a monotone cubic through its rows; the filter coefficients follow their formulas
(see engine/oscillators/physical_tables.h).
"""

import math
import os
import sys

from tablegen import ROOT, Source, f32, pchip, write_or_check

OUT = os.path.join(ROOT, "engine", "oscillators", "physical_tables.cpp")

# Friction factor by rubbing speed: flat to entry 17, then falling about as 1/speed.
BOW_FRICTION_ROWS = [(17, 32768), (32, 13421), (64, 3493), (80, 2048), (128, 572), (208, 128), (255, 65)]
# Bore low-pass coefficient by semitone: rows that bend the rule 30 x 2^(k/12).
BORE_LOWPASS_ROWS = [(0, 30), (12, 60), (60, 974), (78, 2755)]
BORE_LOWPASS_CAP = 2867
# The jet nonlinearity: a dip below zero, a zero crossing at the table's middle, a ceiling.
JET_ROWS = [(0, 0), (80, -12479), (126, -506), (128, 0), (129, 517), (176, 32767)]
# Make-up gain of the exciters' low-pass by cutoff index.
SVF_GAIN_ROWS = [(0, 630.0), (64, 133.15), (128, 28.15), (192, 5.989), (256, 1.4674)]


def log_curve(rows, k):
    xs = [float(x) for x, _ in rows]
    ys = [math.log(y) for _, y in rows]
    return math.exp(pchip(xs, ys, float(k)))


def main():
    friction = [32768] * 18 + [int(round(log_curve(BOW_FRICTION_ROWS, k))) for k in range(18, 256)]
    for k, v in BOW_FRICTION_ROWS:
        assert friction[k] == v
    assert all(friction[k] >= friction[k + 1] for k in range(255))

    rule = [30.0 * 2 ** (k / 12) for k in range(128)]
    bend_x = [float(x) for x, _ in BORE_LOWPASS_ROWS]
    bend_y = [math.log(v / rule[x]) for x, v in BORE_LOWPASS_ROWS]
    bore = [int(round(rule[k] * math.exp(pchip(bend_x, bend_y, float(k))))) for k in range(79)]
    bore += [BORE_LOWPASS_CAP] * (128 - 79)
    for k, v in BORE_LOWPASS_ROWS:
        assert bore[k] == v
    assert all(bore[k] < bore[k + 1] for k in range(78)) and bore[78] < bore[79]

    jx = [float(x) for x, _ in JET_ROWS]
    jy = [float(y) for _, y in JET_ROWS]
    jet = [int(round(pchip(jx, jy, float(k)))) for k in range(177)] + [32767] * (256 - 177)
    for k, v in JET_ROWS:
        assert jet[k] == v

    svf_g, svf_h = [], []
    for k in range(257):
        f = 32.0 * 10 ** (2.7 * k / 256)
        g = math.tan(math.pi * f / 48000.0)
        svf_g.append(f32(g))
        svf_h.append(f32(1.0 / (1.0 + 2.0 * g + g * g)))
    svf_gain = [f32(log_curve(SVF_GAIN_ROWS, k)) for k in range(257)]
    for k, v in SVF_GAIN_ROWS:
        svf_gain[k] = f32(v)
    assert all(svf_gain[k] > svf_gain[k + 1] for k in range(256))

    o = Source("tools/gen_physical_tables.py", "engine/oscillators/physical_tables.h")
    o.ints("uint16_t", "lut_bow_friction", friction)
    o.ints("uint16_t", "lut_bore_lowpass", bore)
    o.ints("int16_t", "lut_jet", jet)
    o.floats("lut_approx_svf_g", svf_g)
    o.floats("lut_approx_svf_h", svf_h)
    o.floats("lut_approx_svf_gain", svf_gain)
    return write_or_check(OUT, o.text(), "tools/gen_physical_tables.py")


if __name__ == "__main__":
    sys.exit(main())
