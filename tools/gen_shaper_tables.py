#!/usr/bin/env python3
"""Generates the tables of the saturating stages shared by effects and oscillators.

    python3 tools/gen_shaper_tables.py           writes engine/kernels/dsp_shaper_tables.cpp
    python3 tools/gen_shaper_tables.py --check   fails when that file is not up to date

The drive curves are the measured rows of the saturating amplifier at six digits; the
cross-fader's equal-power gains are computed from their formula (see the header); the fold
curve is a monotone cubic through its fixed points (zero crossings, peaks and a few values).
"""

import math
import os
import sys

from tablegen import ROOT, Source, f32, pchip, write_or_check

OUT = os.path.join(ROOT, "engine", "kernels", "dsp_shaper_tables.cpp")

# Drive (gain into the soft clipper) at normalised gain i/62, i = 0..63.
DRIVE_GAIN = """
0 0.00793451 0.015857 0.0237555 0.0316182 0.0394331 0.0471888 0.0548747 0.062481 0.07
0.0774264 0.0847588 0.0920011 0.0991638 0.106266 0.11334 0.120429 0.127597 0.134926 0.142525
0.150532 0.159122 0.168509 0.178956 0.190779 0.204357 0.220141 0.238661 0.260538 0.286492
0.317358 0.354094 0.397797 0.449716 0.51127 0.58406 0.669888 0.770779 0.888992 1.02705
1.18775 1.37421 1.58985 1.83846 2.12421 2.45168 2.82586 3.25224 3.73679 4.28601 4.90699
5.60739 6.39552 7.28039 8.2717 9.37994 10.6164 11.9932 13.5233 15.2208 17.1006 19.1788
21.4725 24
"""

# Output gain that keeps the clipped signal's level at the same normalised gains; it
# reaches unity at entry 53 and stays there.
DRIVE_MAKEUP = """
3.13951 3.2323 3.32475 3.41634 3.50654 3.59479 3.68056 3.7633 3.84252 3.91773 3.9885
4.05442 4.11509 4.17012 4.2191 4.26156 4.29692 4.32442 4.34311 4.35173 4.34873 4.33216
4.29976 4.249 4.17722 4.08192 3.96109 3.81365 3.63989 3.44178 3.22316 2.98961 2.74796
2.50568 2.27011 2.04776 1.84387 1.66214 1.50472 1.37236 1.26462 1.18007 1.11649 1.07102
1.0404 1.02121 1.01015 1.00437 1.00167 1.00056 1.00016 1.00004 1.00001
"""


# The fold curve at positions -2048..2048: alternating peaks between zero crossings in the
# middle, then a monotone rise to the ends. Peaks are (position, value) pairs that become
# local extrema; the crossings are zero points; the remaining points pin the curve's shape
# near the centre and on the way out to the ends. The crossing "near 0" is not a point of
# its own: it falls between the values at 0 and 1.
FOLD_ENDS = [(-2048, -28435), (2048, 28431)]
FOLD_ZEROS = [-303, -216, -123, -78, -33, 33, 82, 134, 253, 375]
FOLD_PEAKS = [(-257, 16535), (-157, -20578), (-99, 18368), (-53, -20151), (-16, 19490),
              (16, -19492), (55, 20125), (108, -18351), (176, 20592), (312, -16579)]
FOLD_VALUES = [(0, 156), (1, -1915), (-1, 2216), (500, 20916), (-500, -24535),
               (1000, 26753), (-1000, -27476)]
FOLD_HALF = 2048


def crossfold():
    points = sorted(FOLD_ENDS + [(z, 0) for z in FOLD_ZEROS] + FOLD_PEAKS + FOLD_VALUES)
    xs = [float(x) for x, _ in points]
    ys = [float(y) for _, y in points]
    table = [int(round(pchip(xs, ys, float(p)))) for p in range(-FOLD_HALF, FOLD_HALF + 1)]
    at = lambda p: table[p + FOLD_HALF]
    for x, y in FOLD_ENDS + FOLD_PEAKS + FOLD_VALUES:
        assert at(x) == y, (x, at(x), y)
    for x, y in FOLD_PEAKS:
        assert (at(x - 1) - y) * (at(x + 1) - y) >= 0 and at(x - 1) != y, x
    # Extrema only at the peaks: the sign of the slope changes nowhere else.
    peaks = {x for x, _ in FOLD_PEAKS}
    last = 0
    for p in range(-FOLD_HALF, FOLD_HALF):
        step = at(p + 1) - at(p)
        if step == 0:
            continue
        sign = 1 if step > 0 else -1
        if last and sign != last:
            assert p in peaks, p
        last = sign
    # A sign change within one position of every crossing, and between 0 and 1.
    for z in FOLD_ZEROS:
        assert at(z - 1) * at(z + 1) < 0 or at(z) == 0, z
    assert at(0) > 0 > at(1)
    assert all(-32767 <= v <= 32767 for v in table)
    return table


def rows(text, length, tail=None):
    vals = [float(w) for w in text.split()]
    if tail is not None:
        vals += [tail] * (length - len(vals))
    assert len(vals) == length, (len(vals), length)
    return vals


def crossfade(i):
    # Slightly wider than the table so that both ends are flat for a few entries.
    u = min(max(1.04 * i / 257 - 0.02, 0.0), 1.0)
    return math.sin(math.pi / 2 * u) / math.sqrt(2), math.cos(math.pi / 2 * u) / math.sqrt(2)


def main():
    gain = rows(DRIVE_GAIN, 64)
    makeup = rows(DRIVE_MAKEUP, 64, tail=1.0)
    assert all(a < b for a, b in zip(gain, gain[1:]))
    assert gain[-1] == 24 and makeup[-1] == 1

    other = [crossfade(i)[0] for i in range(257)]
    this = [crossfade(i)[1] for i in range(257)]
    # Flat ends: the other bus is silent up to entry 4, the bus itself from entry 253 on.
    assert other[4] == 0 and other[5] > 0
    assert f32(other[252]) < f32(other[253]) == f32(1 / math.sqrt(2))
    assert all(abs(a * a + b * b - 0.5) < 1e-12 for a, b in zip(other, this))

    o = Source("tools/gen_shaper_tables.py", "engine/kernels/dsp_shaper_tables.h")
    o.floats("drive_gain", gain)
    o.floats("drive_makeup", makeup)
    o.floats("crossfade_gain_other", other)
    o.floats("crossfade_gain_this", this)
    o.ints("int16_t", "crossfold_table", crossfold(), per_line=16)
    return write_or_check(OUT, o.text(), "tools/gen_shaper_tables.py")


if __name__ == "__main__":
    sys.exit(main())
