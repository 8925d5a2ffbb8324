#!/usr/bin/env python3
"""Generates the recorded excitations of the exciter oscillators: nine mallet strikes and a
stretch of breath noise, signed 8-bit, synthesised here from fixed seeds.

    python3 tools/gen_exciter_samples.py           writes engine/oscillators/exciter_samples.cpp
    python3 tools/gen_exciter_samples.py --check   fails when that file is not up to date

Each strike is a short noise burst (long and dull for a soft felt mallet, a click for a hard
stick) through a few decaying resonant modes of a struck bar, with a fade to zero at its
end. Strike 0 is the hardest stick, strike 8 the softest felt. The breath noise is seeded
white noise through a gentle band-pass, with a slow drift of its amplitude.
"""

import math
import os
import random
import sys

from tablegen import ROOT, Source, write_or_check

OUT = os.path.join(ROOT, "engine", "oscillators", "exciter_samples.cpp")

# Offsets of the nine strikes in the mallet data (the last one is the end of strike 8).
BOUNDARIES = [0, 8193, 9730, 14851, 30724, 40965, 46598, 50951, 55560, 62729]
MALLET_BYTES = 62736
NOISE_BYTES = 41024
RATE = 48000.0


def one_pole(cutoff_hz):
    return 1.0 - math.exp(-2.0 * math.pi * cutoff_hz / RATE)


def to_bytes(x, peak=120.0):
    top = max(abs(v) for v in x) or 1.0
    return [max(-127, min(127, int(round(v * peak / top)))) for v in x]


def strike(m):
    """Strike m of the family: hardness falls from 1 (m = 0) to 0 (m = 8)."""
    rng = random.Random(1000 + m)
    length = BOUNDARIES[m + 1] - BOUNDARIES[m]
    hard = 1.0 - m / 8.0
    # Excitation: a noise burst with a raised-cosine envelope, low-passed.
    burst = int(24 + (1.0 - hard) * 420)
    lp = one_pole(600.0 + 9000.0 * hard * hard)
    excitation, state = [], 0.0
    for i in range(length):
        e = 0.5 - 0.5 * math.cos(2.0 * math.pi * i / burst) if i < burst else 0.0
        state += lp * (rng.uniform(-1.0, 1.0) * e - state)
        excitation.append(state)
    # A few bar modes (ratios of a free bar, slightly detuned by the seed), each a decaying
    # two-pole resonator.
    base = 300.0 + 90.0 * rng.random() + 220.0 * hard
    ratios = [1.0, 2.756, 5.404, 8.933]
    out = [0.0] * length
    for k, ratio in enumerate(ratios):
        f = base * ratio * (1.0 + 0.01 * (rng.random() - 0.5))
        if f > 0.42 * RATE:
            continue
        decay_s = (0.05 + 0.25 * rng.random()) * length / RATE * 4.0 / (1.0 + k)
        r = math.exp(-1.0 / (decay_s * RATE))
        c = 2.0 * r * math.cos(2.0 * math.pi * f / RATE)
        gain = (1.0 - r) * (0.9 ** k) * (0.4 + hard if k else 1.0)
        y1 = y2 = 0.0
        for i in range(length):
            y = excitation[i] * gain + c * y1 - r * r * y2
            y2, y1 = y1, y
            out[i] += y
    # The burst itself (the contact noise) on top, and a fade to silence over the last 20 %.
    for i in range(length):
        out[i] += excitation[i] * (0.15 + 0.5 * hard)
        fade_from = int(length * 0.8)
        if i >= fade_from:
            out[i] *= 0.5 + 0.5 * math.cos(math.pi * (i - fade_from) / (length - fade_from))
    out[-1] = 0.0
    return to_bytes(out)


def breath():
    rng = random.Random(77)
    hp, lp = one_pole(150.0), one_pole(4500.0)
    phases = [rng.uniform(0.0, 2.0 * math.pi) for _ in range(3)]
    rates = [0.7, 1.9, 3.1]  # Hz at 48 kHz reading
    low = band = 0.0
    out = []
    for i in range(NOISE_BYTES):
        x = rng.gauss(0.0, 1.0)
        low += hp * (x - low)
        band += lp * ((x - low) - band)
        drift = 0.8 + sum(0.07 * math.sin(2.0 * math.pi * r * i / RATE + p) for r, p in zip(rates, phases))
        out.append(band * drift)
    # Gaussian peaks are rare: scale by a high percentile and clip the few beyond it.
    top = sorted(abs(v) for v in out)[int(0.999 * len(out))]
    return [max(-127, min(127, int(round(v * 120.0 / top)))) for v in out]


def main():
    mallets = []
    for m in range(9):
        mallets += strike(m)
    assert len(mallets) == BOUNDARIES[-1]
    mallets += [0] * (MALLET_BYTES - len(mallets))
    noise = breath()
    assert len(noise) == NOISE_BYTES

    o = Source("tools/gen_exciter_samples.py", "engine/oscillators/exciter_samples.h")
    o.ints("uint64_t", "dsp_exciter_elements_private::sample_boundaries", BOUNDARIES)
    o.ints("int8_t", "dsp_exciter_elements_private::sample_data_impl", mallets, per_line=24)
    o.ints("int8_t", "dsp_exciter_elements_private::noise_sample_impl", noise, per_line=24)
    return write_or_check(OUT, o.text(), "tools/gen_exciter_samples.py")


if __name__ == "__main__":
    sys.exit(main())
