#!/usr/bin/env python3
"""Generates the constant tables of the noise and percussion oscillators.

    python3 tools/gen_noise_tables.py           writes engine/oscillators/noise_tables.cpp
    python3 tools/gen_noise_tables.py --check   fails when that file is not up to date

The filter damping and scale curves are monotone cubics through their given rows in the log
domain; the resonator, grain and symbol tables follow their formulas (see
engine/oscillators/noise_tables.h).
"""

import math
import os
import sys

from tablegen import ROOT, Source, pchip, write_or_check

OUT = os.path.join(ROOT, "engine", "oscillators", "noise_tables.cpp")

# Rows that fix the state-variable filter's damping and output scale by resonance index.
SVF_DAMP_ROWS = [(0, 65534), (1, 49213), (2, 46125), (32, 26717), (64, 19373), (128, 10639),
                 (192, 4783), (255, 317), (256, 253)]
SVF_SCALE_ROWS = [(0, 32767), (1, 28395), (2, 27490), (32, 20922), (64, 17815), (128, 13202),
                  (192, 8852), (255, 2280), (256, 2038)]
# Input gain of a resonator by note: rows that the formula alone does not give.
RESONATOR_GAIN_ROWS = [(21, 2), (29, 4), (45, 16), (61, 64), (69, 128), (76, 234), (77, 255)]

BELL_PARTIALS = [-1284, -1283, -184, -183, 385, 1175, 1536, 2233, 2434, 2934, 3110]
BELL_DECAY_LONG = [65533, 65533, 65533, 65532, 65531, 65531, 65530, 65529, 65527, 65523, 65519]
BELL_DECAY_SHORT = [65308, 65283, 65186, 65123, 64839, 64889, 64632, 64409, 64038, 63302, 62575]
BELL_AMPLITUDES = [8192, 5488, 8192, 14745, 21872, 13680, 11960, 10895, 10895, 6144, 10895]


def log_curve(rows, count):
    xs = [float(x) for x, _ in rows]
    ys = [math.log(y) for _, y in rows]
    out = [int(round(math.exp(pchip(xs, ys, float(k))))) for k in range(count)]
    for x, y in rows:
        out[x] = y
    return out


def note_hz(k):
    return 440.0 * 2 ** ((k - 69) / 12)


def main():
    svf_damp = log_curve(SVF_DAMP_ROWS, 257)
    svf_scale = log_curve(SVF_SCALE_ROWS, 257)
    for t in (svf_damp, svf_scale):
        assert all(t[k] > t[k + 1] for k in range(256))

    cosine = [min(65535, max(0, int(round(65536 * math.cos(2 * math.pi * note_hz(k) / 48000)))))
              for k in range(129)]
    # Reads at the last note interpolate into these zeros.
    cosine += [0] * 7

    gain = [min(256, max(1, int(math.floor(128 * 2 ** ((k - 69) / 8))))) for k in range(129)]
    for k, v in RESONATOR_GAIN_ROWS:
        gain[k] = v
    for k in range(21):
        gain[k] = 1
    for k in range(78, 129):
        gain[k] = 256
    assert all(gain[k] <= gain[k + 1] for k in range(128))

    grain_rate = [int(round(2048 * 2 ** (k / 64))) for k in range(257)]
    # The window is followed by zeros, so that a grain that ends within a block reads silence.
    grain_window = [int(round(32767 * (0.5 - 0.5 * math.cos(2 * math.pi * k / 256)))) for k in range(257)]
    grain_window += [0] * 256

    o = Source("tools/gen_noise_tables.py", "engine/oscillators/noise_tables.h")
    o.ints("uint16_t", "lut_svf_damp", svf_damp)
    o.ints("uint16_t", "lut_svf_scale", svf_scale)
    o.ints("uint16_t", "lut_resonator_cosine", cosine)
    o.ints("uint16_t", "lut_resonator_gain", gain)
    o.ints("uint16_t", "lut_grain_rate", grain_rate)
    o.ints("uint16_t", "lut_grain_window", grain_window)
    o.ints("int32_t", "lut_qpsk_i", [23100, -23100, -23100, 23100])
    o.ints("int32_t", "lut_qpsk_q", [23100, 23100, -23100, -23100])
    o.ints("int32_t", "lut_bell_partials", BELL_PARTIALS)
    o.ints("uint16_t", "lut_bell_decay_long", BELL_DECAY_LONG)
    o.ints("uint16_t", "lut_bell_decay_short", BELL_DECAY_SHORT)
    o.ints("uint16_t", "lut_bell_amplitudes", BELL_AMPLITUDES)
    return write_or_check(OUT, o.text(), "tools/gen_noise_tables.py")


if __name__ == "__main__":
    sys.exit(main())
