#!/usr/bin/env python3
"""Generates the lookup tables of the voice core: the mapping curves, the reciprocal of the
smoothing time (the time itself is dsp_lut_glide_ms, shared with the value formatters) used by
the mapping smoothers and the constant-time glide, the per-block coefficient of the
constant-rate glide, and the per-sample coefficients of the audio followers.

    python3 tools/gen_voice_tables.py           writes engine/synth_dsp_tables.cpp
    python3 tools/gen_voice_tables.py --check   fails when that file is not up to date
"""

import math
import os
import sys

from tablegen import ROOT, Source, glide_ms, write_or_check

OUT = os.path.join(ROOT, "engine", "synth_dsp_tables.cpp")


def curves():
    """Three curves of 65 points over 0..1, the last point repeating 1.0 so that the
    interpolation at exactly 1.0 needs no special case."""
    concave = [(1 - 10 ** (-4 * k / 63)) / (1 - 1e-4) for k in range(64)] + [1.0]
    linear = [k / 63 for k in range(64)] + [1.0]
    convex = [(10 ** (-4 * (63 - k) / 63) - 1e-4) / (1 - 1e-4) for k in range(64)] + [1.0]
    concave[63] = linear[63] = convex[63] = 1.0
    return concave, linear, convex


def main():
    concave, linear, convex = curves()
    # The smoothing and glide time is the one table the value formatter shows (dsp_lut_glide_ms).
    t = [glide_ms(v) for v in range(128)] + [5000.0]
    r = [1.0] + [1.0 / v for v in t[1:]]
    # One-pole coefficient that covers 999/1000 of the distance in T[j] blocks: e^(-ln(1000)/T),
    # with ln(1000) taken to three figures (6.91), as the glide's defining rows have it.
    e = [0.0] + [math.exp(-6.91 / v) for v in t[1:]]
    # The same approach counted in samples (48 a block), for the followers that run per sample.
    s = [0.0] + [math.exp(-6.91 / (48.0 * v)) for v in t[1:]]
    # One-poles of 1, 50, 100 and 150 ms per sample, the drum trigger's rise and fall.
    drum = [math.exp(-1.0 / (48.0 * ms)) for ms in (1, 50, 100, 150)]

    o = Source("tools/gen_voice_tables.py", "engine/synth_dsp_tables.h")
    floats = o.floats
    floats("synth_dsp_lut_curve_concave", concave)
    floats("synth_dsp_lut_curve_linear", linear)
    floats("synth_dsp_lut_curve_convex", convex)
    floats("synth_dsp_lut_smoothing_reciprocal", r)
    floats("synth_dsp_lut_exp_glide", e)
    floats("synth_dsp_lut_follower_coefficient", s)
    floats("synth_dsp_lut_drum_coefficient", drum)
    return write_or_check(OUT, o.text(), "tools/gen_voice_tables.py")

if __name__ == "__main__":
    sys.exit(main())
