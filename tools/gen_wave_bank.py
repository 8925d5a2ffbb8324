#!/usr/bin/env python3
"""Generates engine/oscillators/vemor_wave_bank.cpp: the 256 single-cycle waves of the Vemor
wavetable oscillators (128 unsigned 8-bit samples centred on 128, then a repeat of sample 0).

Every wave is designed here. Each wavetable row of WTBL is a musical sweep that fits its name:
the voice rows sweep through vowel formants, the string and bowed rows through additive
spectra whose tilt and body resonances move, the organ row through drawbar registrations,
the metallic, vibes and bell rows through inharmonic partials snapped to harmonics, the
digital row through bit patterns, the drones, waves and fantasy rows through slow spectral
sweeps. All additive waves share one phase per harmonic (fixed seed), so a crossfade between
any two of them, wherever the grid and the lines put them side by side, never cancels a
partial. Waves are band-limited to at most 32 harmonics and levelled to one loudness.

With --check, fails when the committed file differs from what this script writes.
"""

import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tablegen import ROOT, write_or_check  # noqa: E402

OUT = os.path.join(ROOT, "engine", "oscillators", "vemor_wave_bank.cpp")
N = 128
MAX_HARMONIC = 32
TARGET_RMS = 46.0
PEAK = 124.0

# One phase per harmonic, shared by every additive wave (the fundamental in sine phase).
_phase_rng = random.Random(0x5EED_0001)
PHASES = [0.0, 0.0] + [_phase_rng.uniform(0, 2 * math.pi) for _ in range(MAX_HARMONIC - 1)]


def lerp(a, b, t):
    return a + (b - a) * t


def path(points, t):
    """Piecewise-linear position t (0..1) along a list of equal vectors."""
    x = t * (len(points) - 1)
    i = min(int(x), len(points) - 2)
    f = x - i
    return [lerp(a, b, f) for a, b in zip(points[i], points[i + 1])]


def ramp(count):
    return [k / (count - 1) for k in range(count)]


# ---- Rendering ------------------------------------------------------------------------------

def render_spectrum(amps):
    """amps[k] for k = 1.. (index 0 unused): the wave as floats, one cycle of N samples."""
    out = [0.0] * N
    for k in range(1, min(len(amps), MAX_HARMONIC + 1)):
        a = amps[k]
        if a == 0:
            continue
        ph = PHASES[k]
        w = 2 * math.pi * k / N
        for n in range(N):
            out[n] += a * math.sin(w * n + ph)
    return out


def band_limit(samples, harmonics=24):
    """A time-domain wave kept to its first `harmonics` harmonics (its own phases), DC removed."""
    out = [0.0] * N
    for k in range(1, harmonics + 1):
        re = sum(s * math.cos(2 * math.pi * k * n / N) for n, s in enumerate(samples)) * 2 / N
        im = sum(s * math.sin(2 * math.pi * k * n / N) for n, s in enumerate(samples)) * 2 / N
        # A gentle roll-off near the top keeps the steps from ringing.
        g = math.cos(0.5 * math.pi * (k - 1) / harmonics) ** 2 if k > harmonics // 2 else 1.0
        for n in range(N):
            out[n] += g * (re * math.cos(2 * math.pi * k * n / N) + im * math.sin(2 * math.pi * k * n / N))
    return out


def quantise(samples):
    """Levels the wave to one loudness within the 8-bit range and keeps neighbours < 128 apart."""
    mean = sum(samples) / N
    x = [s - mean for s in samples]
    rms = math.sqrt(sum(s * s for s in x) / N)
    peak = max(abs(s) for s in x)
    if peak == 0:
        return [128] * (N + 1)
    scale = min(TARGET_RMS / rms, PEAK / peak)
    while True:
        q = [max(1, min(255, round(128 + s * scale))) for s in x]
        steps = [abs(q[(n + 1) % N] - q[n]) for n in range(N)]
        if max(steps) < 128:
            break
        scale *= 0.95
    return q + [q[0]]


# ---- Spectra --------------------------------------------------------------------------------

def formant_spectrum(f0, formants, tilt=1.0, bandwidth_scale=1.0, odd_only=False, breath=0.0):
    """Harmonics of f0 (Hz) under resonances (frequency, bandwidth, gain) and a source tilt."""
    amps = [0.0] * (MAX_HARMONIC + 1)
    for k in range(1, MAX_HARMONIC + 1):
        f = k * f0
        if f > 7000:
            break
        g = 0.0
        for fc, bw, gain in formants:
            b = bw * bandwidth_scale
            g += gain / (1 + ((f - fc) / b) ** 2)
        a = g / k ** tilt + breath / k ** 0.5
        if odd_only and k % 2 == 0:
            a *= 0.15
        amps[k] = a
    return amps


# Vowel formants (Hz) of a typical adult voice, low to high: F1, F2, F3.
MALE = {
    "a": (730, 1090, 2440), "e": (530, 1840, 2480), "i": (270, 2290, 3010),
    "o": (570, 840, 2410), "u": (300, 870, 2240), "ae": (660, 1720, 2410), "er": (490, 1350, 1690),
}
FEMALE = {
    "a": (850, 1220, 2810), "e": (610, 2330, 2990), "i": (310, 2790, 3310),
    "o": (590, 920, 2710), "u": (370, 950, 2670), "ae": (860, 2050, 2850), "er": (500, 1640, 1960),
}


def vowel_row(table, order, count, f0, **kw):
    points = [list(table[v]) for v in order]
    waves = []
    for t in ramp(count):
        f1, f2, f3 = path(points, t)
        waves.append(render_spectrum(formant_spectrum(
            f0, [(f1, 90, 1.0), (f2, 120, 0.6), (f3, 170, 0.35)], **kw)))
    return waves


def space_row(count):
    waves = []
    points = [list(MALE[v]) for v in ("u", "o", "a", "ae", "i")]
    for t in ramp(count):
        f1, f2, f3 = path(points, t)
        amps = formant_spectrum(130, [(f1, 60, 1.0), (f2, 90, 0.6), (f3, 120, 0.35)], odd_only=True)
        # A high ring that rises through the row.
        ring = int(round(lerp(9, 27, t)))
        amps[ring] += 0.25
        waves.append(render_spectrum(amps))
    return waves


def tampura_row(count):
    waves = []
    for t in ramp(count):
        # The bridge's buzz: a bright spectrum with a comb notch moving through it.
        x = lerp(0.04, 0.45, t)
        amps = [0.0] + [(0.25 + 0.75 * abs(math.sin(math.pi * k * x))) / k ** 0.75
                        for k in range(1, MAX_HARMONIC + 1)]
        waves.append(render_spectrum(amps))
    return waves


def pulse_row(count):
    waves = []
    for t in ramp(count):
        w = lerp(0.5, 0.06, t)
        amps = [0.0] + [abs(math.sin(math.pi * k * w)) / k * math.exp(-k / 40)
                        for k in range(1, MAX_HARMONIC + 1)]
        waves.append(render_spectrum(amps))
    return waves


def swept_string_row(count):
    waves = []
    for t in ramp(count):
        cut = lerp(1.2, 28.0, t ** 1.5)
        amps = [0.0] + [math.exp(-(k - 1) / cut) / k for k in range(1, MAX_HARMONIC + 1)]
        waves.append(render_spectrum(amps))
    return waves


def bowed_row(count):
    waves = []
    for t in ramp(count):
        # A sawtooth with a body resonance sliding up and a slowly brightening top.
        centre = lerp(2.0, 14.0, t)
        amps = [0.0] + [(1 + 1.8 * math.exp(-((k - centre) / 2.2) ** 2)) / k * math.exp(-k / lerp(8, 30, t))
                        for k in range(1, MAX_HARMONIC + 1)]
        waves.append(render_spectrum(amps))
    return waves


def cello_row(count):
    waves = []
    body = [(2.0, 1.4), (5.0, 1.0), (9.0, 0.7), (14.0, 0.5)]
    for t in ramp(count):
        amps = [0.0]
        for k in range(1, MAX_HARMONIC + 1):
            b = 1 + sum(g * math.exp(-((k - c) / 1.5) ** 2) for c, g in body)
            amps.append(b / k * math.exp(-k / lerp(5, 22, t)))
        waves.append(render_spectrum(amps))
    return waves


def partial_row(count, ratios, base_amps, decay_from, decay_to):
    """Inharmonic partials snapped to harmonics; the upper ones fade along the row."""
    waves = []
    for t in ramp(count):
        amps = [0.0] * (MAX_HARMONIC + 1)
        for r, a in zip(ratios, base_amps):
            k = max(1, min(MAX_HARMONIC, int(round(r))))
            fade = math.exp(-(r - 1) * lerp(decay_from, decay_to, t))
            amps[k] += a * fade
        waves.append(render_spectrum(amps))
    return waves


def slap_row(count):
    waves = []
    for t in ramp(count):
        amps = [0.0] + [1 / k ** lerp(0.6, 1.6, t) * (1 + (2.0 * (1 - t) if 9 <= k <= 18 else 0))
                        for k in range(1, MAX_HARMONIC + 1)]
        waves.append(render_spectrum(amps))
    return waves


def piano_row(count):
    waves = []
    for t in ramp(count):
        amps = [0.0] + [abs(math.sin(math.pi * k / 7.0)) / k ** lerp(0.8, 1.6, t) for k in range(1, MAX_HARMONIC + 1)]
        waves.append(render_spectrum(amps))
    return waves


# Drawbar footages as harmonics: 8', 4', 2 2/3', 2', 1 3/5', 1 1/3', 1'.
DRAWBAR_HARMONICS = [1, 2, 3, 4, 5, 6, 8]
REGISTRATIONS = [
    [8, 0, 0, 0, 0, 0, 0], [8, 4, 0, 0, 0, 0, 0], [8, 6, 0, 2, 0, 0, 0], [8, 8, 0, 4, 0, 0, 0],
    [8, 8, 4, 4, 0, 0, 0], [8, 8, 6, 4, 0, 0, 2], [8, 8, 8, 4, 0, 0, 4], [8, 8, 8, 6, 2, 0, 4],
    [8, 8, 8, 8, 4, 2, 4], [8, 6, 8, 8, 6, 4, 6], [8, 4, 8, 8, 8, 6, 8], [8, 4, 6, 8, 8, 8, 8],
    [6, 4, 4, 8, 8, 8, 8], [4, 4, 4, 6, 8, 8, 8], [4, 2, 4, 4, 6, 8, 8],
]


def organ_row():
    waves = []
    for reg in REGISTRATIONS:
        amps = [0.0] * (MAX_HARMONIC + 1)
        for h, level in zip(DRAWBAR_HARMONICS, reg):
            # Each drawbar step is 3 dB.
            amps[h] += 0.0 if level == 0 else 10 ** ((level - 8) * 3 / 20)
        waves.append(render_spectrum(amps))
    return waves


def waves_row():
    """16 waves from a soft triangle through the pure sine (the fifth) to bright mixtures."""
    shapes = []
    for t in ramp(4):  # into the sine
        amps = [0.0] * (MAX_HARMONIC + 1)
        for k in range(1, MAX_HARMONIC + 1, 2):
            amps[k] = (1 - t) / k ** 2
        amps[1] += t
        shapes.append(amps)
    sine = [0.0, 1.0] + [0.0] * (MAX_HARMONIC - 1)
    shapes.append(sine)
    for t in ramp(12)[1:]:  # a sweep out of the sine: even partials, then odd, then both
        amps = [0.0, 1.0] + [0.0] * (MAX_HARMONIC - 1)
        for k in range(2, MAX_HARMONIC + 1):
            reach = lerp(1.5, MAX_HARMONIC, t)
            g = math.exp(-(k - 1) / (0.3 * reach)) if k <= reach else 0.0
            odd_weight = 0.5 + 0.5 * math.cos(math.pi * t * 3)
            amps[k] = g / k ** 0.7 * (odd_weight if k % 2 else 1 - odd_weight * 0.8)
        shapes.append(amps)
    shapes = shapes[:4] + [sine] + shapes[5:5 + 11]
    assert len(shapes) == 16
    return [render_spectrum(a) for a in shapes]


def digital_row(count):
    """Bit patterns of 16 steps; each wave differs from the one before in one bit."""
    rng = random.Random(0x5EED_0002)
    bits = [1 if k < 8 else 0 for k in range(16)]  # a square to start from
    waves = []
    for _ in range(count):
        samples = [1.0 if bits[(n * 16) // N] else -1.0 for n in range(N)]
        waves.append(band_limit(samples, 24))
        while True:
            k = rng.randrange(16)
            bits[k] ^= 1
            if 0 < sum(bits) < 16:
                break
            bits[k] ^= 1
    return waves


def drone_row(count, seed, centres):
    """Clusters of neighbouring harmonics around a centre that moves slowly."""
    rng = random.Random(seed)
    weights = [0.0] + [rng.uniform(0.3, 1.0) for _ in range(MAX_HARMONIC)]
    waves = []
    for t in ramp(count):
        c = path([[x] for x in centres], t)[0]
        amps = [0.0] + [weights[k] * (math.exp(-((k - c) / 2.5) ** 2) + 0.5 / k)
                        for k in range(1, MAX_HARMONIC + 1)]
        waves.append(render_spectrum(amps))
    return waves


def metallic_row(count):
    rng = random.Random(0x5EED_0004)
    # Free-bar, plate and struck-rod mode ratios, scaled so that the lowest is the fundamental.
    sets = [
        [1.0, 2.76, 5.40, 8.93, 13.34, 18.64],
        [1.0, 1.59, 2.14, 2.30, 2.65, 2.92, 3.16, 3.50],
        [1.0, 2.32, 4.25, 6.63, 9.38, 12.54, 16.0],
        [1.0, 3.01, 5.04, 7.23, 9.46, 11.8, 14.2, 16.7],
    ]
    amps_sets = []
    for ratios in sets:
        amps = [0.0] * (MAX_HARMONIC + 1)
        for r in ratios:
            # The ratio times 2 keeps close modes apart once they are snapped.
            k = max(1, min(MAX_HARMONIC, int(round(2 * r)) - 1))
            amps[k] += rng.uniform(0.4, 1.0) / r ** 0.3
        amps_sets.append(amps)
    waves = []
    for t in ramp(count):
        waves.append(render_spectrum(path(amps_sets, t)))
    return waves


def fantasy_row(count):
    rng = random.Random(0x5EED_0005)
    keys = []
    for _ in range(5):
        keys.append([0.0] + [rng.uniform(0, 1) ** 2 / k ** 0.6 for k in range(1, MAX_HARMONIC + 1)])
        keys[-1][1] += 0.6
    return [render_spectrum(path(keys, t)) for t in ramp(count)]


def bell_row():
    # Hum, prime, tierce, quint, nominal and the upper partials of a bell, on the hum.
    ratios = [1, 2, 2.4, 3, 4, 5, 6, 8, 10.7]
    amps = [0.8, 1.0, 0.7, 0.5, 0.9, 0.45, 0.35, 0.25, 0.2]
    return partial_row(4, ratios, amps, 0.05, 0.6)


def bank():
    rows = [
        (0, vowel_row(MALE, ["a", "ae", "e", "i", "er", "o", "u"], 16, 110)),
        (16, vowel_row(FEMALE, ["u", "o", "a", "ae", "e", "i", "er"], 16, 200)),
        (32, vowel_row(MALE, ["a", "o", "u", "o", "er", "e", "a"], 16, 150, tilt=0.6,
                       bandwidth_scale=1.6, breath=0.008)),
        (48, space_row(16)),
        (64, tampura_row(13)),
        (77, pulse_row(16)),
        (93, swept_string_row(16)),
        (109, bowed_row(16)),
        (125, cello_row(8)),
        (133, partial_row(13, [1, 3.93, 9.94, 16.5, 22.0], [1.0, 0.8, 0.6, 0.35, 0.25], 0.02, 0.9)),
        (146, slap_row(8)),
        (154, piano_row(3)),
        (157, organ_row()),
        (172, waves_row()),
        (188, digital_row(15)),
        (203, drone_row(10, 0x5EED_0006, [3, 7, 12, 5, 9])),
        (213, drone_row(7, 0x5EED_0007, [14, 6, 2])),
        (220, metallic_row(16)),
        (236, fantasy_row(16)),
        (252, bell_row()),
    ]
    waves = [None] * 256
    for start, row in rows:
        for k, w in enumerate(row):
            assert waves[start + k] is None, start + k
            waves[start + k] = quantise(w)
    assert all(w is not None for w in waves)
    return waves


def harmonic_magnitudes(w):
    out = [0.0]
    for k in range(1, N // 2):
        re = sum((w[n] - 128) * math.cos(2 * math.pi * k * n / N) for n in range(N))
        im = sum((w[n] - 128) * math.sin(2 * math.pi * k * n / N) for n in range(N))
        out.append(math.hypot(re, im) * 2 / N)
    return out


def check_form(waves):
    assert len(waves) == 256
    for i, w in enumerate(waves):
        assert len(w) == N + 1 and w[N] == w[0], i
        assert all(0 <= s <= 255 for s in w), i
        assert all(abs(w[n + 1] - w[n]) < 128 for n in range(N)), i
        assert abs(sum(w[:N]) / N - 128) < 2.0, i


def main():
    waves = bank()
    check_form(waves)
    # Wave 176, which opens the organ and digital rows, is a pure sine.
    mags = harmonic_magnitudes(waves[176])
    assert all(m < 0.02 * mags[1] for m in mags[2:]), mags[:4]
    lines = ["// Generated by tools/gen_wave_bank.py. Do not edit.", "",
             '#include "engine/oscillators/vemor_wave_bank.h"', "",
             "const uint8_t dsp_vemor_wavetable_waves[VEMOR_WAVE_COUNT][VEMOR_WAVE_LENGTH] = {"]
    for i, w in enumerate(waves):
        lines.append(f"    {{  // {i}")
        for k in range(0, N + 1, 16):
            lines.append("        " + ", ".join(str(v) for v in w[k:k + 16]) + ",")
        lines.append("    },")
    lines += ["};", ""]
    return write_or_check(OUT, "\n".join(lines), "tools/gen_wave_bank.py")


if __name__ == "__main__":
    sys.exit(main())
