#!/usr/bin/env python3
"""Generates the built-in models of the waveguide model interpreter.

    python3 tools/gen_phybuilder_models.py           writes engine/oscillators/dsp_phybuilder_models.cpp
    python3 tools/gen_phybuilder_models.py --check   fails when that file is not up to date

Each model is a 52-value parameter vector (roles in engine/oscillators/dsp_phybuilder.h and
dsp_phybuilder.cpp), routing bytes, key scales, mappings of the control sources and an
optional cascade of biquad sections. The brass model's vector and section are the reference
instrument; the other vectors start from it and move only the roles their instrument needs
(bore shares, mouthpiece bias and gain, breath noise, the output filter). Their biquads are
bilinear-transform low-pass and peaking sections designed here from a frequency, a Q and a
gain. The pitch tables are measured by tools/phybuilder_calibrate.cpp, which writes
engine/oscillators/dsp_phybuilder_pitch.cpp.
"""

import math
import os
import sys

from tablegen import ROOT, c_float, write_or_check

OUT = os.path.join(ROOT, "engine", "oscillators", "dsp_phybuilder_models.cpp")
RATE = 48000.0

BRASS = [0.25, 0.5, 0.5, 0, 0, 0.5, 1, 0.955416, 0.500455, 0.499119, 1, 0, 0, 0.1455, 0, 0.857084, 0.386748,
         0.769796, 0.538475, 1, 0, 0, 1, 0.697398, 0, 0, 0.404811, 0.019766, 0.981761, 0.5, 0.154488, 0, 0.291559,
         0, 0.461584, 0, 0, 0, 0, 0.002705, 0.180392, 0.113986, 0.399054, 0.688058, 0.526228, 1, 0.5, 0.5, 0.5,
         0.25, 0.5, 1]
BRASS_BIQUAD = [(0.007629, 0.015257, 0.015257, -1.908904, 0.939418)]


def lowpass(hz, q):
    """Bilinear-transform second-order low-pass section (b0, b1, b2, a1, a2)."""
    w = 2 * math.pi * hz / RATE
    alpha = math.sin(w) / (2 * q)
    c = math.cos(w)
    a0 = 1 + alpha
    return ((1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0)


def peaking(hz, q, db):
    """Bilinear-transform peaking section: `db` of gain around `hz`, unity elsewhere."""
    a = 10 ** (db / 40)
    w = 2 * math.pi * hz / RATE
    alpha = math.sin(w) / (2 * q)
    c = math.cos(w)
    a0 = 1 + alpha / a
    return ((1 + alpha * a) / a0, -2 * c / a0, (1 - alpha * a) / a0, -2 * c / a0, (1 - alpha / a) / a0)


def vector(changes):
    v = list(BRASS)
    for index, value in changes.items():
        assert 0 <= value <= 1, (index, value)
        v[index] = value
    assert len(v) == 52
    return v


# Mappings: (source, target, offset, curve); all with scale 0 and the input range 0..1.
BRASS_MAPPINGS = [(15, 11, 1.0, 0.5), (1, 25, 0.400455, 0.200392), (14, 21, 1.0, 0.5), (13, 3, 1.0, 0.5),
                  (16, 13, 1.0, 0.5)]

MODELS = [
    dict(name="brass", symbol="dsp_phybuilder_model_brass", params=BRASS, route=(0, 1, 0, 3, 0, 0, 47, 86, 0, 0, 0),
         key_scales=[], mappings=BRASS_MAPPINGS, biquads=BRASS_BIQUAD, pitch=None),
    # Bass brass: a wider bore (a darker feedback filter and band), tuned by its pitch offset
    # alone, so level does not bend the pitch; its body section is a warm low-pass.
    dict(name="bassbrass", symbol="dsp_phybuilder_model_bassbrassphybuilder",
         params=vector({8: 0.5, 9: 0.5, 15: 0.78, 16: 0.45, 22: 0.7, 23: 0.62, 40: 0.22, 49: 0.25, 50: 0.5, 51: 1.0}),
         route=(0, 1, 0, 3, 0, 0, 11, 98, 0, 0, 0), key_scales=[], mappings=BRASS_MAPPINGS,
         biquads=[lowpass(700.0, 0.8)], pitch=None),
    # Flute: an open jet with little lip buzz and a breath noise band; the output filter adds
    # a soft low-pass of the tone.
    dict(name="flute", symbol="dsp_phybuilder_model_flutephybuilder",
         params=vector({0: 0.5, 4: 0.35, 5: 0.4, 6: 0.85, 7: 0.55, 10: 0.6, 17: 0.85, 18: 0.56, 30: 0.0, 23: 0.8, 24: 0.1,
                        43: 0.6, 44: 0.25, 45: 0.9, 46: 0.7, 39: 0.0, 37: 0.0, 49: 0.3, 50: 0.6, 51: 1.0}),
         route=(0, 0, 4, 3, 0, 0, 48, 110, 1, 0, 2), key_scales=[], mappings=[(13, 11, 1.0, 0.496901)],
         biquads=[], pitch="dsp_phybuilder_pitch_flute"),
    # Pocket sax: a conical bore with a reed's bias and gain, some breath noise, a driven
    # edge brought out by the output filter's high and band passes, and a nasal peak as its body.
    dict(name="kelmarto", symbol="dsp_phybuilder_model_kelmartophybuilder",
         params=vector({0: 0.3, 4: 0.1, 5: 0.5, 6: 0.9, 7: 0.6, 10: 0.6, 19: 0.9, 20: 0.2, 21: 1.0, 22: 1.0, 23: 0.9,
                        27: 0.05, 3: 0.9, 30: 0.7, 43: 0.6, 44: 0.5, 45: 0.8, 47: 0.9, 48: 0.75, 39: 0.0, 37: 0.0, 49: 0.3, 50: 0.6, 51: 1.0}),
         route=(0, 0, 5, 3, 0, 0, 24, 103, 1, 0, 2),
         key_scales=[(21, [21, 23, 48], [1.0, 1.0, 0.0]), (15, [13, 31, 48], [-0.87779, -0.406669, 0.0]),
                     (30, [32, 51], [0.15904, 0.0]), (19, [28, 42], [-0.211541, 0.0])],
         mappings=[(1, 4, -0.070597, 0.705824), (13, 4, 0.12571, 0.5), (14, 11, 1.0, 0.5), (15, 30, -0.306463, 0.5),
                   (16, 3, -1.0, 0.5)],
         biquads=[peaking(1400.0, 1.2, 6.0)], pitch="dsp_phybuilder_pitch_kelmarto"),
    # Cylysax: a soprano's narrower, brighter bore; the body is a low-pass and two peaks.
    dict(name="cylisax", symbol="dsp_phybuilder_model_cylisaxphybuilder",
         params=vector({0: 0.5, 4: 0.05, 5: 0.5, 6: 0.95, 7: 0.65, 10: 0.7, 19: 0.85, 20: 0.25, 21: 1.0, 22: 1.0, 23: 0.85,
                        47: 0.9, 48: 0.7,
                        27: 0.04, 3: 0.6, 30: 0.7, 45: 0.8, 43: 0.7, 44: 0.2, 39: 0.0, 37: 0.0,
                        49: 0.3, 50: 0.6, 51: 1.0}),
         route=(0, 6, 4, 3, 0, 0, 48, 101, 1, 0, 2),
         key_scales=[(23, [42, 65, 83, 95], [-1.0, 0.0, -0.004185, -0.06822]), (21, [84, 106], [0.0, -0.350865])],
         mappings=[(13, 45, 1.0, 0.5), (14, 4, 1.0, 0.5), (15, 11, 1.0, 0.5), (16, 30, 1.0, 0.5)],
         biquads=[lowpass(5000.0, 0.7), peaking(900.0, 1.0, 4.0), peaking(2600.0, 1.5, 5.0)],
         pitch="dsp_phybuilder_pitch_cylisax"),
]


def floats(vals):
    return "{" + ", ".join(c_float(v) for v in vals) + "}"


def main():
    lines = ["// Generated by tools/gen_phybuilder_models.py. Do not edit.", "",
             '#include "engine/oscillators/dsp_phybuilder.h"', "", "namespace {", ""]
    info = []
    for m in MODELS:
        n = m["name"]
        for ks in m["key_scales"]:
            assert list(ks[1]) == sorted(ks[1]) and len(ks[1]) == len(ks[2]) <= 8
        if m["key_scales"]:
            lines.append(f"const dsp_phybuilder_key_scale_t key_scales_{n}[] = {{")
            for target, keys, values in m["key_scales"]:
                vals = list(values) + [0.0] * (8 - len(values))
                ks = list(keys) + [0] * (8 - len(keys))
                lines.append(f"    {{{floats(vals)}, {{{', '.join(str(k) for k in ks)}}}, {len(keys)}, {target}, {{0, 0}}}},")
            lines += ["};", ""]
        if m["mappings"]:
            lines.append(f"const dsp_phybuilder_mapping_t mappings_{n}[] = {{")
            for source, target, offset, curve in m["mappings"]:
                lines.append(f"    {{{c_float(offset)}, 0.0f, {c_float(curve)}, 0.0f, 1.0f, {source}, 0, {target}, 0}},")
            lines += ["};", ""]
        if m["biquads"]:
            lines.append(f"const dsp_phybuilder_biquad_t biquads_{n}[] = {{")
            for b in m["biquads"]:
                lines.append(f"    {floats(b)},")
            lines += ["};", ""]
    lines += ["}  // namespace", ""]
    for m in MODELS:
        n = m["name"]
        p = m["params"]
        lines.append(f"const dsp_phybuilder_model_t {m['symbol']} = {{")
        lines.append("    {")
        for k in range(0, 52, 8):
            lines.append("        " + ", ".join(c_float(v) for v in p[k:k + 8]) + ",")
        lines.append("    },")
        lines.append(f"    {m['pitch'] or 'nullptr'},")
        lines.append(f"    {'key_scales_' + n if m['key_scales'] else 'nullptr'},")
        lines.append(f"    {'mappings_' + n if m['mappings'] else 'nullptr'},")
        lines.append(f"    {'biquads_' + n if m['biquads'] else 'nullptr'},")
        lines.append(f"    {len(m['key_scales'])}, {len(m['mappings'])}, {len(m['biquads'])},")
        lines.append("    " + ", ".join(str(b) for b in m["route"]) + ",")
        lines.append("    {0, 0},")
        lines += ["};", ""]
        info.append(f"    {{\"{n}\", &{m['symbol']}, {len(m['key_scales'])}, {len(m['mappings'])}, {len(m['biquads'])}}},")
    lines.append("const dsp_phybuilder_model_info_t dsp_phybuilder_models[5] = {")
    lines += info
    lines += ["};", ""]
    return write_or_check(OUT, "\n".join(lines), "tools/gen_phybuilder_models.py")


if __name__ == "__main__":
    sys.exit(main())
