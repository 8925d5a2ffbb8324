#!/usr/bin/env python3
"""Generates the constant tables shared by the oscillators and the pitched effects.

    python3 tools/gen_osc_tables.py           writes engine/oscillators/osc_tables.cpp and
                                              engine/oscillators/vemor_tables.cpp
    python3 tools/gen_osc_tables.py --check   fails when either file is not up to date

Every table is computed from its formula (see engine/oscillators/osc_tables.h and
engine/oscillators/vemor_tables.h); where a table is known by some of its rows, those rows are
forced after the formula and asserted here, so that a formula that drifts away from them
stops the generator.
"""

import math
import os
import sys

from tablegen import ROOT, Source, write_or_check

OUT = os.path.join(ROOT, "engine", "oscillators", "osc_tables.cpp")
VEMOR_OUT = os.path.join(ROOT, "engine", "oscillators", "vemor_tables.cpp")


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


# ---- Tables of the integer (16-bit sample) oscillator kernels ------------------------------


def note_hz(n):
    return 440.0 * 2 ** ((n - 69) / 12)


def force(table, rows, tolerance, name):
    """Sets the given rows, after checking that the formula came within `tolerance` of each."""
    for k, v in rows.items():
        assert abs(table[k] - v) <= tolerance, (name, k, table[k], v)
        table[k] = v
    return table


def every_eighth(values):
    return {8 * i: v for i, v in enumerate(values)}


def natural_spline(xs, ys):
    """Natural cubic spline through (xs, ys); returns a function of x on [xs[0], xs[-1]]."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    # Tridiagonal system for the second derivatives, zero at both ends.
    a = [0.0] * n
    b = [1.0] * n
    c = [0.0] * n
    d = [0.0] * n
    for i in range(1, n - 1):
        a[i] = h[i - 1]
        b[i] = 2 * (h[i - 1] + h[i])
        c[i] = h[i]
        d[i] = 6 * ((ys[i + 1] - ys[i]) / h[i] - (ys[i] - ys[i - 1]) / h[i - 1])
    for i in range(1, n):
        w = a[i] / b[i - 1]
        b[i] -= w * c[i - 1]
        d[i] -= w * d[i - 1]
    m = [0.0] * n
    m[-1] = d[-1] / b[-1]
    for i in range(n - 2, -1, -1):
        m[i] = (d[i] - c[i] * m[i + 1]) / b[i]

    def at(x):
        i = 0
        while i < n - 2 and x > xs[i + 1]:
            i += 1
        t0, t1 = xs[i + 1] - x, x - xs[i]
        return (m[i] * t0 ** 3 + m[i + 1] * t1 ** 3) / (6 * h[i]) + \
            (ys[i] / h[i] - m[i] * h[i] / 6) * t0 + (ys[i + 1] / h[i] - m[i + 1] * h[i] / 6) * t1
    return at


def clamp16(v):
    return max(-32767, min(32767, v))


def vemor_sine():
    # One period from its trough, a cosine raised by 127 units: 127 - 32640 cos(2 pi k / 256).
    t = [round(127 - 32640 * math.cos(2 * math.pi * k / 256)) for k in range(257)]
    return force(t, {0: -32512, 1: -32502, 2: -32473, 64: 126, 128: 32766, 192: 126, 256: -32512}, 3,
                 "lut_vemor_sine")


def svf_cutoff():
    # The exact one-pole coefficient for a cutoff at MIDI note k, x 32768, held at 25078 (the
    # value between entries 114 and 115) from entry 115 on.
    t = [round(32768 * 2 * math.sin(math.pi * note_hz(k) / 48000)) for k in range(257)]
    t = [v if k < 115 else 25078 for k, v in enumerate(t)]
    rows = every_eighth([35, 55, 88, 140, 222, 353, 561, 890, 1413, 2243, 3560, 5648, 8949, 14138, 22174])
    rows.update({1: 37, 114: 24761})
    # The rows bend below the exact line towards the top (22174 against 22180 at entry 112).
    return force(t, rows, 8, "lut_svf_cutoff")


def ws_soft():
    t = [round(32766 * math.tanh(2 * (k - 128) / 128) / math.tanh(2)) for k in range(256)]
    t.append(t[255])
    rows = {k: v for k, v in zip(range(6), [-32766, -32728, -32689, -32648, -32607, -32564])}
    rows.update({64: -25886, 192: 25886})
    rows.update({k: v for k, v in zip(range(126, 131), [-1062, -531, 0, 531, 1062])})
    rows.update({k: v for k, v in zip(range(250, 257), [32520, 32564, 32607, 32648, 32689, 32728, 32728])})
    return force(t, rows, 1, "lut_ws_soft")


def ws_moderate():
    # A tanh sixteen entries wide: 32766 tanh((k - 128) / 16) meets every row.
    t = [round(32766 * math.tanh((k - 128) / 16)) for k in range(257)]
    rows = every_eighth([-32766, -32766, -32766, -32766, -32766, -32765, -32763, -32758, -32744, -32706, -32604,
                         -32327, -31587, -29658, -24954, -15142, 0, 15142, 24954, 29658, 31587, 32327, 32604,
                         32706, 32744, 32758, 32763, 32765, 32766, 32766, 32766, 32766, 32766])
    rows.update({k: v for k, v in zip(range(126, 131), [-4075, -2045, 0, 2045, 4075])})
    return force(t, rows, 0, "lut_ws_moderate")


SINE_FOLD_ROWS = every_eighth([
    -32766, -32025, -31416, -30980, -29273, -26167, -25696, -27099, -20079, -8176, -12652, -23420, -5292, 18734,
    -844, -25802, 0, 25802, 844, -18734, 5292, 23420, 12652, 8176, 20079, 27099, 25696, 26167, 29273, 30980,
    31416, 32025, 32682])
SINE_FOLD_ROWS.update({k: v for k, v in zip(range(126, 131), [-10051, -5129, 0, 5129, 10051])})


def ws_sine_fold():
    # A sine driven harder and harder folds back on itself in ever more places, and the rows
    # sample such a curve slowly enough (every eighth entry, densely only at the centre) that
    # a smooth curve through them is the fold: a natural cubic spline through the rows of the
    # upper half and their mirror images, so the curve is odd around entry 128. Only the first
    # entry breaks the symmetry (-32766 against the last entry's 32682), and is set as given.
    right = sorted(k for k in SINE_FOLD_ROWS if k >= 128)
    xs = [128 - k for k in reversed(right[1:])] + [k - 128 for k in right]
    ys = [-SINE_FOLD_ROWS[k] for k in reversed(right[1:])] + [SINE_FOLD_ROWS[k] for k in right]
    at = natural_spline(xs, ys)
    upper = [clamp16(round(at(x))) for x in range(129)]
    t = [-upper[128 - k] for k in range(128)] + upper
    return force(t, SINE_FOLD_ROWS, 84, "lut_ws_sine_fold")


TRI_FOLD_ROWS = every_eighth([
    -78, 31144, 1526, -24698, 30122, -28618, 16727, 11123, -32766, 1726, 32257, 17579, -12587, -30647, -30855,
    -18405, -78, 18249, 30700, 30492, 12431, -17735, -32412, -1882, 32610, -11279, -16883, 28462, -30278, 24543,
    -1682, -31300, 19915])
TRI_FOLD_ROWS.update({k: v for k, v in zip(range(6), [-78, -20070, -31636, -30481, -17545, 1825])})
TRI_FOLD_ROWS.update({255: 19915, 256: 19915})
# The triangle's fold swings between these two levels: a sine of amplitude 32688 about -78.
TRI_FOLD_AMPLITUDE = 32688
TRI_FOLD_OFFSET = -78


def tri_fold_phase():
    """Phase of the triangle's fold at the row positions x = |k - 128|, unwrapped.

    The triangle's curve is TRI_FOLD_OFFSET + TRI_FOLD_AMPLITUDE sin(phase(k - 128)), phase
    odd: a folder whose folds come faster and faster as the input grows (eleven half turns
    from the centre to either end). The rows sample that oscillation far below its rate, so
    no curve through the row values is the fold; each row fixes the phase up to its branch,
    and of all the branch choices that keep the phase rising, the one whose rate changes
    least from row to row is taken (a shortest path over the candidates)."""
    g = {}
    for k, v in TRI_FOLD_ROWS.items():
        if k == 256:
            continue  # the closing copy of entry 255
        s = (v - TRI_FOLD_OFFSET) / TRI_FOLD_AMPLITUDE
        g[abs(k - 128)] = s if k >= 128 else -s
    xs = sorted(g)

    def candidates(s):
        a = math.asin(max(-1.0, min(1.0, s)))
        return sorted({c for n in range(20) for c in (a + 2 * math.pi * n, math.pi - a + 2 * math.pi * n)})

    cands = [[0.0]] + [candidates(g[x]) for x in xs[1:]]
    # States: (candidate at row i - 1, candidate at row i) -> (cost, candidate at row i - 2).
    layers = [{(0, j): (0.0, None) for j, c in enumerate(cands[1]) if c > 0}]
    for i in range(2, len(xs)):
        layer = {}
        for (pj, j), (cost, _) in layers[-1].items():
            c0, c1 = cands[i - 2][pj], cands[i - 1][j]
            r1 = (c1 - c0) / (xs[i - 1] - xs[i - 2])
            for k, c2 in enumerate(cands[i]):
                if c2 <= c1 or c2 - c1 > 2 * math.pi:
                    continue
                r2 = (c2 - c1) / (xs[i] - xs[i - 1])
                cc = cost + (r2 - r1) ** 2 / (0.5 * (xs[i] - xs[i - 2]))
                if (j, k) not in layer or layer[(j, k)][0] > cc:
                    layer[(j, k)] = (cc, pj)
        layers.append(layer)
    (j, k), _ = min(layers[-1].items(), key=lambda kv: kv[1][0])
    chosen = [k, j]
    for layer in reversed(layers[1:]):
        chosen.append(layer[(chosen[-1], chosen[-2])][1])
    chosen.reverse()
    return xs, [cands[i][chosen[i]] for i in range(len(xs))]


def ws_tri_fold():
    from tablegen import pchip
    xs, phase = tri_fold_phase()
    # The rows at a quarter, half, three quarters and the end of the input land on exact
    # eighths of a turn: the unwrapping found the fold they were sampled from.
    for x, turns in ((32, 0.875), (64, 2.5), (96, 5.625), (128, 11.0)):
        assert abs(phase[xs.index(x)] / math.pi - turns) < 1e-3, (x, phase[xs.index(x)] / math.pi)

    def value(k):
        x = k - 128
        p = pchip(xs, phase, abs(x))
        return clamp16(round(TRI_FOLD_OFFSET + TRI_FOLD_AMPLITUDE * math.sin(p if x >= 0 else -p)))
    t = [value(k) for k in range(256)]
    t.append(t[255])
    return force(t, TRI_FOLD_ROWS, 1, "lut_ws_tri_fold")


def delays():
    # Period of MIDI pitch 116 + k/8 in samples, 16.16 fixed point, shifted left by 11.
    t = [int(math.floor(2 ** 27 * 48000 / note_hz(116 + k / 8))) for k in range(97)]
    assert t[0] == 969536791 and t[96] == 484768395
    return t


BUZZ_HARMONICS = [2075, 1307, 823, 518, 326, 205, 129, 81, 51, 32, 20, 12, 8, 5, 1]


def buzz_wave(n):
    # n equal cosine harmonics, peaking at entry 64: a band-limited pulse train of one period.
    out = []
    for k in range(257):
        x = 2 * math.pi * (k - 64) / 256
        if k % 256 == 64:
            s = float(n)
        else:
            # Closed form of the sum of cos(h x), h = 1..n.
            s = math.sin(n * x / 2) * math.cos((n + 1) * x / 2) / math.sin(x / 2)
        out.append(round(32767 / n * s))
    return out


# Formant filter: 5 ages x 5 vowels x 5 formants, age-major. Frequencies are pitches in 1/128
# semitone less 1536; amplitudes are linear (16384 = the first formant at full level).
VFOF_FREQUENCIES = [
    [[9519, 10738, 12448, 12636, 12892], [8620, 11720, 12591, 12932, 13158], [7579, 11891, 12768, 13122, 13323],
     [8620, 10013, 12591, 12768, 13010], [8324, 9519, 12591, 12831, 13048]],
    [[9696, 10821, 12810, 13010, 13263], [8620, 11827, 12768, 13228, 13477], [7908, 12038, 12932, 13263, 13452],
     [8620, 10156, 12768, 12932, 13085], [8324, 9519, 12852, 13010, 13296]],
    [[9730, 10902, 12892, 13085, 13330], [8832, 11953, 12852, 13085, 13296], [7749, 12014, 13010, 13330, 13483],
     [8781, 10211, 12852, 13085, 13296], [8448, 9627, 12892, 13085, 13363]],
    [[10156, 10960, 12932, 13427, 14195], [8620, 11692, 12852, 13296, 14195], [8324, 11827, 12852, 13550, 14195],
     [8881, 10156, 12956, 13427, 14195], [8160, 9860, 12708, 13427, 14195]],
    [[10156, 10960, 13010, 13667, 14195], [8324, 12187, 12932, 13489, 14195], [7749, 12337, 13048, 13667, 14195],
     [8881, 10156, 12956, 13609, 14195], [8160, 9860, 12852, 13609, 14195]],
]
VFOF_AMPLITUDES = [
    [[16384, 7318, 5813, 5813, 1638], [16384, 4115, 5813, 4115, 2062], [16384, 518, 2596, 1301, 652],
     [16384, 4617, 1460, 1638, 163], [16384, 1638, 411, 652, 259]],
    [[16384, 8211, 7318, 6522, 1301], [16384, 3269, 4115, 3269, 1638], [16384, 2913, 2062, 1638, 518],
     [16384, 5181, 4115, 4115, 821], [16384, 1638, 2314, 3269, 821]],
    [[16384, 8211, 1159, 1033, 206], [16384, 3269, 2062, 1638, 1638], [16384, 1033, 1033, 259, 259],
     [16384, 5181, 821, 1301, 326], [16384, 1638, 1159, 518, 326]],
    [[16384, 10337, 1638, 259, 16], [16384, 1033, 518, 291, 16], [16384, 1638, 518, 259, 16],
     [16384, 5813, 2596, 652, 29], [16384, 4115, 518, 163, 10]],
    [[16384, 8211, 411, 1638, 51], [16384, 1638, 2913, 163, 25], [16384, 4115, 821, 821, 103],
     [16384, 4617, 1301, 1301, 51], [16384, 2596, 291, 163, 16]],
]


def flat_vfof(rows):
    assert len(rows) == 5 and all(len(v) == 5 and all(len(f) == 5 for f in v) for v in rows)
    return [x for age in rows for vowel in age for x in vowel]


def vemor_source():
    o = Source("tools/gen_osc_tables.py", "engine/oscillators/vemor_tables.h")
    o.ints("int16_t", "lut_vemor_sine", vemor_sine())
    o.ints("uint16_t", "lut_svf_cutoff", svf_cutoff())
    o.ints("int16_t", "lut_ws_soft", ws_soft())
    o.ints("int16_t", "lut_ws_moderate", ws_moderate())
    o.ints("int16_t", "lut_ws_sine_fold", ws_sine_fold())
    o.ints("int16_t", "lut_ws_tri_fold", ws_tri_fold())
    o.ints("uint32_t", "lut_delays", delays(), per_line=8)
    o.ints("int16_t", "lut_vfof_frequencies", flat_vfof(VFOF_FREQUENCIES), per_line=10)
    o.ints("int16_t", "lut_vfof_amplitudes", flat_vfof(VFOF_AMPLITUDES), per_line=10)
    waves = [buzz_wave(n) for n in BUZZ_HARMONICS]
    assert waves[14] == [round(32767 * math.cos(2 * math.pi * (k - 64) / 256)) for k in range(257)]
    o.lines.append(f"const int16_t lut_buzz_waves[{len(waves)}][257] = {{")
    for w in waves:
        o.lines.append("    {")
        for k in range(0, 257, 12):
            o.lines.append("        " + ", ".join(str(v) for v in w[k:k + 12]) + ",")
        o.lines.append("    },")
    o.lines += ["};", ""]
    return o.text()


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
    status = write_or_check(OUT, o.text(), "tools/gen_osc_tables.py")
    return write_or_check(VEMOR_OUT, vemor_source(), "tools/gen_osc_tables.py") or status

if __name__ == "__main__":
    sys.exit(main())
