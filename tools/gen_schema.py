#!/usr/bin/env python3
"""Generates the parameter schema tables from the description files in tools/schema.

    python3 tools/gen_schema.py           writes patch/generated/metapatch_tables.cpp and
                                          patch/generated/metapatch_types.h
    python3 tools/gen_schema.py --check   validates the descriptions and fails when the
                                          generated files are not up to date
    python3 tools/gen_schema.py --dump    prints the parsed schema (for debugging)

See tools/schema/FORMAT.md for the description syntax and the rules applied where a
description leaves a field open.
"""

import os
import shlex
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCHEMA = os.path.join(ROOT, "tools", "schema")
OUT_CPP = os.path.join(ROOT, "patch", "generated", "metapatch_tables.cpp")
OUT_H = os.path.join(ROOT, "patch", "generated", "metapatch_types.h")

SECTIONS = [
    # id, display name, slots, stride, typed, movable, type count, type enum
    ("general", "General", 8, 16, 0, 0, 8, None),
    ("osc", "Oscillators", 3, 20, 1, 1, 61, "osc_type"),
    ("fx", "Effects", 5, 20, 1, 1, 36, "fx_type"),
    ("mod", "Modulators", 16, 20, 1, 1, 48, "mod_type"),
    ("mappings", "Mappings", 32, 11, 0, 1, 1, None),
]
SECTION_INDEX = {s[0]: i for i, s in enumerate(SECTIONS)}
SECTION_OFFSETS = [0, 128, 188, 288, 608]

PAGES = ["General", "Oscillators / Effects", "Modulators 1 to 8", "Modulators 9 to 16",
         "Mappings 1 to 8", "Mappings 9 to 16", "Mappings 17 to 24", "Mappings 25 to 32"]

TYPED_ENUMS = {"osc_type": 1, "fx_type": 2, "mod_type": 3}
PITCH_OFFSET_TYPES = ("pitch_semitone", "pitch_fine")


class SchemaError(Exception):
    pass


class Ctx:
    def __init__(self):
        self.types = []          # list of dicts, table order
        self.type_by_id = {}
        self.values = {}         # type id -> {index: dict}
        self.vgroups = {}        # type id -> {index: dict}
        self.modules = {s[0]: {} for s in SECTIONS}
        self.cpu = {}            # (section, type id) -> float or "fn"


def fail(where, msg):
    raise SchemaError(f"{where}: {msg}")


def parse_kv(words, where):
    pos, kv, flags = [], {}, set()
    for w in words:
        if "=" in w:
            k, v = w.split("=", 1)
            if k in kv:
                fail(where, f"'{k}' given twice")
            kv[k] = v
        else:
            pos.append(w)
    return pos, kv


def to_int(text, where, what):
    try:
        return int(text, 0)
    except ValueError:
        fail(where, f"{what} is not a number: {text!r}")


def parse_file(ctx, name):
    path = os.path.join(SCHEMA, name)
    module = None
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            where = f"{name}:{n}"
            s = line.strip()
            if not s or s.startswith("#"):
                continue
            try:
                words = shlex.split(s)
            except ValueError as e:
                fail(where, f"cannot split line: {e}")
            head, rest = words[0], words[1:]
            pos, kv = parse_kv(rest, where)
            if head == "type":
                parse_type(ctx, pos, kv, where)
            elif head == "value":
                parse_value(ctx, pos, kv, where)
            elif head == "vgroup":
                parse_vgroup(ctx, pos, kv, where)
            elif head == "module":
                module = parse_module(ctx, pos, kv, where)
            elif head == "cpu":
                if len(pos) != 3:
                    fail(where, "cpu needs section, type id and cost")
                sec, tid, cost = pos
                if sec not in SECTION_INDEX:
                    fail(where, f"unknown section {sec}")
                if (sec, tid) in ctx.cpu:
                    fail(where, f"cost of {sec} {tid} given twice")
                if cost == "fn":
                    ctx.cpu[(sec, tid)] = "fn"
                else:
                    try:
                        ctx.cpu[(sec, tid)] = float(cost)
                    except ValueError:
                        fail(where, f"bad cost {cost!r}")
            elif head in ("param", "pgroup", "virtual", "mappable", "main", "order"):
                if module is None:
                    fail(where, f"'{head}' outside a module")
                parse_module_stmt(module, head, pos, kv, where)
            else:
                fail(where, f"unknown statement {head!r}")


def parse_type(ctx, pos, kv, where):
    if len(pos) != 1:
        fail(where, "type needs exactly one identifier")
    tid = pos[0]
    if tid in ctx.type_by_id:
        fail(where, f"type {tid} defined twice")
    kinds = {"continuous": 0, "stepped": 1, "ordinal": 2}
    if kv.get("kind") not in kinds:
        fail(where, f"bad kind {kv.get('kind')!r}")
    t = {
        "id": tid,
        "kind": kinds[kv["kind"]],
        "min": to_int(kv.get("min", "0"), where, "min"),
        "max": to_int(kv.get("max", "127"), where, "max"),
        "continuous": to_int(kv.get("continuous", "0"), where, "continuous"),
        "bipolar": to_int(kv.get("bipolar", "0"), where, "bipolar"),
        "tag": to_int(kv.get("tag", "0"), where, "tag"),
        "neutral": to_int(kv.get("neutral", "0"), where, "neutral"),
        "format": kv.get("format", "no"),
        "value_count": to_int(kv["values"], where, "values") if "values" in kv else 0,
        "where": where,
    }
    if t["format"] not in ("yes", "no", "label"):
        fail(where, f"bad format {t['format']!r}")
    ctx.types.append(t)
    ctx.type_by_id[tid] = t


def parse_value(ctx, pos, kv, where):
    if len(pos) < 2:
        fail(where, "value needs a type id and an index")
    tid, idx = pos[0], to_int(pos[1], where, "index")
    flags = set(pos[2:])
    unknown = flags - {"sep_before"}
    if unknown:
        fail(where, f"unknown flags {sorted(unknown)}")
    if "id" not in kv or "name" not in kv:
        fail(where, "value needs id= and name=")
    vals = ctx.values.setdefault(tid, {})
    if idx in vals:
        fail(where, f"value {idx} of {tid} defined twice (first at {vals[idx]['where']})")
    source = 0
    if "source" in kv:
        parts = kv["source"].split(",")
        if len(parts) != 4:
            fail(where, "source needs section,slot,param,kind")
        b = [to_int(p, where, "source") for p in parts]
        source = b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24)
    vals[idx] = {
        "id": kv["id"], "name": kv["name"], "short": kv.get("short", kv["name"]),
        "desc": kv.get("desc", ""), "stable": to_int(kv.get("stable", str(idx)), where, "stable"),
        "group": to_int(kv.get("group", "255"), where, "group"),
        "sep_before": 1 if "sep_before" in flags else 0, "sep_after": 0,
        "source": source, "where": where,
    }


def parse_vgroup(ctx, pos, kv, where):
    if len(pos) != 2:
        fail(where, "vgroup needs a type id and a group index")
    tid, idx = pos[0], to_int(pos[1], where, "group index")
    groups = ctx.vgroups.setdefault(tid, {})
    if idx in groups:
        fail(where, f"group {idx} of {tid} defined twice")
    members = None
    if "members" in kv:
        members = [to_int(m, where, "member") for m in kv["members"].split(",") if m]
    groups[idx] = {"id": kv.get("id", f"group{idx}"), "name": kv.get("name", ""),
                   "desc": kv.get("desc"), "members": members, "where": where}


def parse_module(ctx, pos, kv, where):
    if len(pos) < 2:
        fail(where, "module needs a section and a type index")
    sec, idx = pos[0], to_int(pos[1], where, "type index")
    if sec not in SECTION_INDEX:
        fail(where, f"unknown section {sec!r}")
    flags = set(pos[2:])
    if flags - {"lfo_like"}:
        fail(where, f"unknown flags {sorted(flags - {'lfo_like'})}")
    mods = ctx.modules[sec]
    if idx in mods:
        fail(where, f"module {sec} {idx} defined twice")
    for k in ("id", "name", "short"):
        if k not in kv:
            fail(where, f"module needs {k}=")
    m = {
        "section": sec, "index": idx, "id": kv["id"], "name": kv["name"], "short": kv["short"],
        "desc": kv.get("desc", ""), "stable": to_int(kv["stable"], where, "stable") if "stable" in kv else None,
        "lfo_like": 1 if "lfo_like" in flags else 0,
        "params": {}, "groups": [], "virtual": [], "mappable": None, "main": None, "order": None,
        "where": where,
    }
    mods[idx] = m
    return m


def parse_module_stmt(m, head, pos, kv, where):
    if head == "param":
        if len(pos) < 1:
            fail(where, "param needs an index")
        idx = to_int(pos[0], where, "param index")
        flags = set(pos[1:])
        if flags - {"mappable", "main"}:
            fail(where, f"unknown flags {sorted(flags - {'mappable', 'main'})}")
        if idx in m["params"]:
            fail(where, f"param {idx} of {m['id']} defined twice")
        for k in ("id", "name", "type", "default"):
            if k not in kv:
                fail(where, f"param needs {k}=")
        m["params"][idx] = {
            "id": kv["id"], "name": kv["name"], "short": kv.get("short", kv["name"].upper()[:8]),
            "desc": kv.get("desc", ""), "type": kv["type"],
            "default": to_int(kv["default"], where, "default"),
            "mappable": "mappable" in flags, "main": "main" in flags,
            "pos": to_int(kv["pos"], where, "pos") if "pos" in kv else None,
            "where": where,
        }
    elif head == "pgroup":
        for k in ("title", "first", "count"):
            if k not in kv:
                fail(where, f"pgroup needs {k}=")
        m["groups"].append((kv["title"], to_int(kv["first"], where, "first"), to_int(kv["count"], where, "count")))
    elif head == "virtual":
        for k in ("id", "name"):
            if k not in kv:
                fail(where, f"virtual needs {k}=")
        m["virtual"].append({"id": kv["id"], "name": kv["name"], "short": kv.get("short", kv["name"]),
                             "desc": kv.get("desc", "")})
    elif head in ("mappable", "main", "order"):
        if m[head] is not None:
            fail(where, f"{head} given twice for {m['id']}")
        m[head] = [to_int(p, where, head) for p in pos]
        m[head + "_where"] = where


# ---------------------------------------------------------------------------------------
# Resolution and validation


def resolve(ctx, missing=()):
    # Types.
    if len(ctx.types) != 108:
        fail("types.txt", f"{len(ctx.types)} parameter types, expected 108")
    for t in ctx.types:
        if t["kind"] == 2:
            if t["id"] in TYPED_ENUMS:
                continue
            vals = ctx.values.get(t["id"], {})
            if not vals and missing:
                continue  # described in a file that is not there yet
            n = len(vals)
            if sorted(vals) != list(range(n)):
                fail(t["where"], f"values of {t['id']} do not run 0..{n - 1} without gaps")
            if n != t["value_count"]:
                fail(t["where"], f"{t['id']} declares {t['value_count']} values, {n} are described")
            if t["max"] != n - 1 or t["min"] != 0:
                fail(t["where"], f"range of {t['id']} does not match its {n} values")
        elif t["id"] in ctx.values:
            fail(t["where"], f"{t['id']} is not ordinal but has values")
    for tid in ctx.values:
        if tid not in ctx.type_by_id:
            fail(next(iter(ctx.values[tid].values()))["where"], f"values for unknown type {tid}")
    # Modules.
    for si, (sec, _name, _slots, _stride, typed, _mov, tcount, enum) in enumerate(SECTIONS):
        mods = ctx.modules[sec]
        if f"{sec}.txt" in missing:
            continue
        if sorted(mods) != list(range(tcount)):
            missing = sorted(set(range(tcount)) - set(mods))
            fail(f"{sec}", f"module types missing or extra: missing {missing[:10]}, have {len(mods)} of {tcount}")
        for idx in range(tcount):
            resolve_module(ctx, mods[idx], si, typed, enum)
    # Module type enumerations.
    for enum, si in TYPED_ENUMS.items():
        sec = SECTIONS[si][0]
        if f"{sec}.txt" in missing:
            continue
        t = ctx.type_by_id[enum]
        mods = ctx.modules[sec]
        n = len(mods)
        if t["value_count"] != n or t["max"] != n - 1:
            fail(t["where"], f"{enum} must have {n} values")
        vals = {}
        for idx in range(n):
            m = mods[idx]
            if m["stable"] is None:
                fail(m["where"], f"module {m['id']} needs stable=")
            vals[idx] = {"id": m["id"], "name": m["name"], "short": m["short"], "desc": m["desc"],
                         "stable": m["stable"], "group": 255, "sep_before": 0,
                         "sep_after": 1 if idx == 0 else 0, "source": 0, "where": m["where"]}
        ctx.values[enum] = vals
    # Groups of ordinal types.
    for tid, groups in ctx.vgroups.items():
        if tid in TYPED_ENUMS and f"{SECTIONS[TYPED_ENUMS[tid]][0]}.txt" in missing:
            continue
        if tid not in ctx.type_by_id:
            fail(next(iter(groups.values()))["where"], f"groups for unknown type {tid}")
        if sorted(groups) != list(range(len(groups))):
            fail(next(iter(groups.values()))["where"], f"groups of {tid} have gaps")
        vals = ctx.values.get(tid, {})
        for gi, g in groups.items():
            if g["members"] is not None:
                for v in g["members"]:
                    if v not in vals:
                        fail(g["where"], f"member {v} is not a value of {tid}")
                    if vals[v]["group"] != 255 and vals[v]["group"] != gi:
                        fail(g["where"], f"value {v} of {tid} is in two groups")
                    vals[v]["group"] = gi
        for v in vals.values():
            if v["group"] != 255 and v["group"] not in groups:
                fail(v["where"], f"group {v['group']} of {tid} is not defined")
    # Stable identifiers.
    for tid, vals in ctx.values.items():
        seen = {}
        for idx in sorted(vals):
            s = vals[idx]["stable"]
            if not 0 <= s < 128:
                fail(vals[idx]["where"], f"stable id {s} out of 0..127")
            if s in seen:
                fail(vals[idx]["where"], f"stable id {s} of {tid} used by values {seen[s]} and {idx}")
            seen[s] = idx
    # Costs.
    for (sec, tid), cost in ctx.cpu.items():
        if not any(m["id"] == tid for m in ctx.modules[sec].values()):
            fail("cpu.txt", f"cost for unknown module {sec} {tid}")


def kind_of(ctx, tid):
    return ctx.type_by_id[tid]["kind"]


def resolve_module(ctx, m, si, typed, enum):
    where = m["where"]
    params = m["params"]
    n = len(params)
    if sorted(params) != list(range(n)):
        fail(where, f"params of {m['id']} do not run 0..{n - 1} without gaps")
    if n > 32:
        fail(where, f"{m['id']} has {n} parameters, at most 32 fit")
    stride = SECTIONS[si][3]
    if n > stride:
        fail(where, f"{m['id']} has {n} parameters, its slot holds {stride} bytes")
    plist = [params[i] for i in range(n)]
    for i, p in enumerate(plist):
        if p["type"] not in ctx.type_by_id:
            fail(p["where"], f"unknown parameter type {p['type']!r}")
        t = ctx.type_by_id[p["type"]]
        lo, hi = t["min"], t["max"]
        if not lo <= p["default"] <= hi:
            fail(p["where"], f"default {p['default']} of {m['id']}.{p['id']} outside {lo}..{hi}")
    if typed:
        if n == 0 or plist[0]["id"] != "type" or plist[0]["type"] != enum or plist[0]["default"] != 0:
            fail(where, f"parameter 0 of {m['id']} must be `type` ({enum}) with default 0")
    # Virtual destinations.
    virtual = list(m["virtual"])
    if SECTIONS[si][0] == "osc" and m["index"] != 0:
        if any(v["id"] == "expression" for v in virtual):
            fail(where, "oscillators get their expression destination automatically")
        virtual.insert(0, {"id": "expression", "name": "Expression", "short": "Expr",
                           "desc": "The expression level of the oscillator"})
    m["virtual_resolved"] = virtual
    # Mappable list.
    if m["mappable"] is not None:
        mappable = list(m["mappable"])
    else:
        mappable = [32 + k for k in range(len(virtual))]
        flagged = [i for i, p in enumerate(plist) if p["mappable"]]
        if flagged:
            mappable += flagged
        else:
            for i, p in enumerate(plist):
                t = ctx.type_by_id[p["type"]]
                if i == 0 and typed:
                    continue
                if p["id"] in ("pitch_source", "bus") or p["type"] in ("pitch_source", "bus", "bus_with_both"):
                    continue
                if t["kind"] == 2:
                    continue
                mappable.append(i)
    for e in mappable:
        if e < 32:
            if e >= n:
                fail(where, f"mappable entry {e} of {m['id']} is not a parameter")
            if typed and e == 0:
                fail(where, f"the type of {m['id']} cannot be mappable")
        elif e - 32 >= len(virtual):
            fail(where, f"mappable entry {e} of {m['id']} is not a virtual destination")
    if len(set(mappable)) != len(mappable):
        fail(where, f"mappable list of {m['id']} repeats an entry")
    for e in mappable:
        if e < 32 and plist[e]["type"] == "pitch_source":
            fail(where, f"the pitch source of {m['id']} cannot be mappable")
    m["mappable_resolved"] = mappable
    # Main parameters.
    if m["main"] is not None:
        main = set(m["main"])
    else:
        main = {i for i, p in enumerate(plist) if p["main"]}
        if not main:
            # Tuning offsets are not sound-shaping: a random patch keeps them centred.
            shaping = [e for e in mappable if e < 32 and plist[e]["type"] not in PITCH_OFFSET_TYPES]
            main = set(shaping[:4])
    for i in main:
        if i >= n:
            fail(where, f"main parameter {i} of {m['id']} does not exist")
    m["main_resolved"] = main
    # Display order and positions.
    if m["order"] is not None:
        order = list(m["order"])
        if sorted(order) != list(range(n)):
            fail(m.get("order_where", where), f"order of {m['id']} must list every parameter once")
    else:
        order = list(range(n))
    m["order_resolved"] = order
    positions = {}
    k = 0
    for i in order:
        if typed and i == 0:
            positions[i] = 0xFF
            continue
        positions[i] = k
        k += 1
    for i, p in enumerate(plist):
        if p["pos"] is not None:
            positions[i] = p["pos"]
    m["positions"] = positions
    for (title, first, count) in m["groups"]:
        if first + count > n or count == 0:
            fail(where, f"group {title!r} of {m['id']} runs past the parameters")
    m["plist"] = plist


# ---------------------------------------------------------------------------------------
# Output


def c_str(s):
    out = []
    for ch in s:
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif 32 <= o < 127:
            out.append(ch)
        else:
            for b in ch.encode("utf-8"):
                out.append(f"\\{b:03o}")
    return '"' + "".join(out) + '"'


def c_float(x):
    # Shortest text that reads back as the same single-precision float.
    f = struct.unpack("f", struct.pack("f", x))[0]
    for digits in range(1, 12):
        s = f"{f:.{digits}g}"
        if struct.unpack("f", struct.pack("f", float(s)))[0] == f:
            break
    if "e" not in s and "." not in s:
        s += ".0"
    return s + "f"


RULES = """\
// Rules applied where a module's description leaves a schema field open (one rule for all):
// - Mappable list (a mapping stores a position in it, so its order is part of the stored
//   format): an explicit list is used as it stands; otherwise the module's virtual
//   destinations come first (for oscillators the "expression" entry 32), then the
//   parameters marked mappable, or, when none is marked, every continuous and stepped
//   parameter in index order, leaving out `type`, the pitch source, `bus` and ordinals.
// - `main`: the parameters marked main, else the first four entries of the mappable list
//   that are real parameters, leaving out the semitone and fine tuning offsets (they are
//   not sound-shaping, and the random patch generator varies what is main).
// - Display order: the given order, else index order; `display_position`: the given
//   position, else the parameter's place in the display order on the four-column grid
//   with `type` left out (`type` itself has 0xFF).
"""


def generate(ctx):
    o = []
    w = o.append
    w("// Generated by tools/gen_schema.py from tools/schema/*.txt. Do not edit.")
    w("")
    w(RULES)
    w('#include "patch/metapatch.h"')
    w('#include "patch/generated/metapatch_types.h"')
    w("")
    w("#include <cstring>")
    w("")
    w("namespace {")
    w("")
    # Value lists, groups and stable tables.
    for t in ctx.types:
        tid = t["id"]
        vals = ctx.values.get(tid)
        if vals:
            w(f"const metapatch_type_ordinal_value_t values_{tid}[{len(vals)}] = {{")
            for idx in sorted(vals):
                v = vals[idx]
                w(f"    {{{c_str(v['id'])}, {c_str(v['name'])}, {c_str(v['short'])}, {c_str(v['desc'])}, "
                  f"{v['group']}, {v['sep_after']}, {v['sep_before']}, {idx}, 0x{v['source']:08X}u, {v['stable']}}},")
            w("};")
            if tid != "module_list":
                table = [0x80] * 128
                for idx in sorted(vals):
                    table[vals[idx]["stable"]] = idx
                w(f"const unsigned char stable_{tid}[128] = {{{', '.join(str(x) for x in table)}}};")
        groups = ctx.vgroups.get(tid)
        if groups:
            w(f"const metapatch_type_ordinal_group_t groups_{tid}[{len(groups)}] = {{")
            for gi in sorted(groups):
                g = groups[gi]
                members = [idx for idx in sorted(vals) if vals[idx]["group"] == gi]
                desc = c_str(g["desc"]) if g["desc"] is not None else "nullptr"
                w(f"    {{{c_str(g['id'])}, {c_str(g['name'])}, {desc}, {{{', '.join(map(str, members))}}}, {len(members)}}},")
            w("};")
    w("")
    w("}  // namespace")
    w("")
    for t in ctx.types:
        tid = t["id"]
        vals = ctx.values.get(tid)
        groups = ctx.vgroups.get(tid)
        fmt = f"metapatch_type_{tid}_format" if t["format"] == "yes" else "nullptr"
        label = "metapatch_type_value_source_ordinal_value_format" if t["format"] == "label" else "nullptr"
        gptr = f"groups_{tid}" if groups else "nullptr"
        vptr = f"values_{tid}" if vals else "nullptr"
        sptr = f"stable_{tid}" if vals and tid != "module_list" else "nullptr"
        w(f"const metapatch_type_t metapatch_type_{tid} = {{{c_str(tid)}, {fmt}, {gptr}, {len(groups) if groups else 0}, {label}, "
          f"{t['continuous']}, {t['bipolar']}, {t['min']}, {t['max']}, {t['tag']}, {t['kind']}, "
          f"{vptr}, {len(vals) if vals else 0}, {sptr}, {t['neutral']}}};")
    w("")
    w(f"const metapatch_type_t* const metapatch_types[METAPATCH_TYPE_COUNT] = {{")
    for t in ctx.types:
        w(f"    &metapatch_type_{t['id']},")
    w("};")
    w("")
    # Module rows.
    w("namespace {")
    for si, sec in enumerate(SECTIONS):
        sid = sec[0]
        for idx in range(sec[6]):
            m = ctx.modules[sid][idx]
            tag = f"{sid}_{idx}"
            plist = m["plist"]
            if plist:
                w(f"const metapatch_param_t params_{tag}[{len(plist)}] = {{")
                for i, p in enumerate(plist):
                    w(f"    {{{c_str(p['id'])}, {c_str(p['name'])}, {c_str(p['short'])}, {c_str(p['desc'])}, "
                      f"{1 if i in m['main_resolved'] else 0}, {m['positions'][i]}, {idx}, {i}, &metapatch_type_{p['type']}, {p['default']}}},")
                w("};")
            order = m["order_resolved"] + [0x20] * (32 - len(m["order_resolved"]))
            w(f"const unsigned char order_{tag}[32] = {{{', '.join(str(x) for x in order)}}};")
            if m["mappable_resolved"]:
                w(f"const unsigned char mappable_{tag}[{len(m['mappable_resolved'])}] = {{{', '.join(map(str, m['mappable_resolved']))}}};")
            if m["virtual_resolved"]:
                w(f"const metapatch_virtual_param_t virtual_{tag}[{len(m['virtual_resolved'])}] = {{")
                for v in m["virtual_resolved"]:
                    w(f"    {{{c_str(v['id'])}, {c_str(v['name'])}, {c_str(v['short'])}, {c_str(v['desc'])}, &metapatch_type_default}},")
                w("};")
            if m["groups"]:
                w(f"const metapatch_param_group_t pgroups_{tag}[{len(m['groups'])}] = {{")
                for (title, first, count) in m["groups"]:
                    w(f"    {{{c_str(title)}, {first}, {count}}},")
                w("};")
    w("}  // namespace")
    w("")
    for si, sec in enumerate(SECTIONS):
        sid = sec[0]
        w(f"const metapatch_module_t metapatch_section_{sid}_module[{sec[6]}] = {{")
        for idx in range(sec[6]):
            m = ctx.modules[sid][idx]
            tag = f"{sid}_{idx}"
            cost = ctx.cpu.get((sid, m["id"]), 0.0)
            if cost == "fn":
                cpu, fn = "0.0f", f"metapatch_section_{sid}_module_{m['id']}_cpu_load"
            else:
                cpu, fn = c_float(cost), "nullptr"
            stable = m["stable"] if sec[4] else 0xFF
            pl = f"params_{tag}" if m["plist"] else "nullptr"
            mp = f"mappable_{tag}" if m["mappable_resolved"] else "nullptr"
            vp = f"virtual_{tag}" if m["virtual_resolved"] else "nullptr"
            gp = f"pgroups_{tag}" if m["groups"] else "nullptr"
            w(f"    {{{c_str(m['id'])}, {c_str(m['name'])}, {c_str(m['short'])}, {c_str(m['desc'])}, "
              f"{gp}, {len(m['groups'])}, {m['lfo_like']}, {cpu}, {fn}, order_{tag}, {si}, {idx}, {stable}, "
              f"{pl}, {len(m['plist'])}, {mp}, {len(m['mappable_resolved'])}, {vp}, {len(m['virtual_resolved'])}}},")
        w("};")
        w("")
    w("const metapatch_section_t metapatch_section[5] = {")
    for si, sec in enumerate(SECTIONS):
        w(f"    {{{c_str(sec[0])}, {c_str(sec[1])}, metapatch_section_{sec[0]}_module, {sec[6]}, {sec[2]}, {sec[3]}, {sec[4]}, {sec[5]}}},")
    w("};")
    w("")
    # Numberings.
    order = []
    for si, sec in enumerate(SECTIONS):
        for j in range(sec[2]):
            order.append((si, j))
    display = [(0, 0), (0, 1), (0, 2), (0, 3), (0, 4), (0, 6), (0, 7), (0, 5)] + order[8:]
    index_tab = [[0] * 32 for _ in range(5)]
    for g, (s, j) in enumerate(order):
        index_tab[s][j] = g
    list_tab = [[0] * 32 for _ in range(5)]
    for lid, (s, j) in enumerate(display):
        list_tab[s][j] = lid
    page_tab = [[(0, 0)] * 32 for _ in range(5)]
    for pi in range(8):
        for k in range(8):
            s, j = display[pi * 8 + k]
            page_tab[s][j] = (pi, k)
    w("const metapatch_presentation_section_t metapatch_presentation_section[8] = {")
    for pi, title in enumerate(PAGES):
        mods = ", ".join(f"{{{s}, {j}}}" for (s, j) in display[pi * 8:pi * 8 + 8])
        w(f"    {{{c_str(title)}, {{{mods}}}, 8}},")
    w("};")
    w("")
    w("namespace {")
    w("const metapatch_module_coords_t display_order[64] = {")
    w("    " + ", ".join(f"{{{s}, {j}}}" for (s, j) in display))
    w("};")
    w("}  // namespace")
    w("")
    w("const metapatch_t metapatch = {")
    w("    1,")
    w("    metapatch_section,")
    w("    {" + ", ".join(f"{{{s}, {j}}}" for (s, j) in order) + "},")
    w("    {" + ", ".join("{" + ", ".join(map(str, row)) + "}" for row in index_tab) + "},")
    w("    metapatch_presentation_section,")
    w("    {" + ", ".join("{" + ", ".join(f"{{{p}, {q}}}" for (p, q) in row) + "}" for row in page_tab) + "},")
    w("    values_module_list,")
    w("    display_order,")
    w("    {" + ", ".join("{" + ", ".join(map(str, row)) + "}" for row in list_tab) + "},")
    w("};")
    w("")
    w("const metapatch_type_t* metapatch_type_by_id(const char* id) {")
    w("    if (id == nullptr) return nullptr;")
    w("    for (const metapatch_type_t* t : metapatch_types)")
    w("        if (std::strcmp(t->id, id) == 0) return t;")
    w("    return nullptr;")
    w("}")
    cpp = "\n".join(o) + "\n"

    h = ["// Generated by tools/gen_schema.py from tools/schema/*.txt. Do not edit.",
         "#pragma once", "", '#include "patch/metapatch.h"', "",
         "// The 108 parameter types, one data symbol each."]
    for t in ctx.types:
        h.append(f"extern const metapatch_type_t metapatch_type_{t['id']};")
    h.append("")
    h.append("// Value formatters of the types that have one.")
    for t in ctx.types:
        if t["format"] == "yes":
            h.append(f"int metapatch_type_{t['id']}_format(char* out, size_t size, unsigned char value, "
                     "metapatch_param_coords_t coords, const unsigned char* patch);")
        elif t["format"] == "label":
            h.append(f"void metapatch_type_{t['id']}_ordinal_value_format(metapatch_type_ordinal_value_format_data_t& data, "
                     "unsigned char value, const metapatch_type_t* type, const unsigned char* patch);")
    h.append("")
    h.append("// Cost estimators of the module types whose cost depends on their settings.")
    for (sec, tid), cost in sorted(ctx.cpu.items()):
        if cost == "fn":
            h.append(f"float metapatch_section_{sec}_module_{tid}_cpu_load(const unsigned char* slot, const metapatch_module_t* module);")
    h.append("")
    for sid in ("osc", "fx", "mod"):
        h.append(f"// {dict(osc='Oscillator', fx='Effect', mod='Modulator')[sid]} type numbers.")
        h.append(f"enum metapatch_type_{sid}_type_t : unsigned char {{")
        for idx in sorted(ctx.modules[sid]):
            h.append(f"    METAPATCH_{sid.upper()}_{ctx.modules[sid][idx]['id'].upper()} = {idx},")
        h.append("};")
        h.append("")
    hv = "\n".join(h) + "\n"
    return cpp, hv


def dump(ctx):
    for si, sec in enumerate(SECTIONS):
        for idx in range(sec[6]):
            m = ctx.modules[sec[0]][idx]
            print(f"{sec[0]} {idx} {m['id']} mappable={m['mappable_resolved']} main={sorted(m['main_resolved'])}")


def main():
    ctx = Ctx()
    try:
        missing = []
        for name in ("types.txt", "general.txt", "osc.txt", "fx.txt", "mod.txt", "cpu.txt"):
            path = os.path.join(SCHEMA, name)
            if not os.path.exists(path):
                missing.append(name)
                continue
            parse_file(ctx, name)
        if missing and "--partial" in sys.argv:
            # Development aid while a section is still being described: every type of a
            # missing section gets only its `type` parameter. Never committed.
            for name in missing:
                sec = name[:-4]
                if sec not in SECTION_INDEX:
                    continue
                si = SECTION_INDEX[sec]
                enum = SECTIONS[si][7]
                for idx in range(SECTIONS[si][6]):
                    m = parse_module(ctx, [sec, str(idx)], {"id": f"{sec}{idx}", "name": f"{sec} {idx}",
                                                            "short": f"{sec}{idx}", "stable": str(idx)}, name)
                    parse_module_stmt(m, "param", ["0"], {"id": "type", "name": "Type", "type": enum,
                                                          "default": "0"}, name)
                for t in ctx.types:
                    if t["kind"] == 2 and t["id"] not in ctx.values and t["id"] not in TYPED_ENUMS:
                        for k in range(t["value_count"]):
                            parse_value(ctx, [t["id"], str(k)], {"id": f"v{k}", "name": f"v{k}"}, name)
            placeholder = {n[:-4] for n in missing}
            ctx.cpu = {k: v for k, v in ctx.cpu.items() if k[0] not in placeholder}
            missing = [m for m in missing if m == "cpu.txt"]
        if missing:
            if "types.txt" in missing or "general.txt" in missing:
                raise SchemaError("types.txt and general.txt are required")
            # Validate what is there, so that each file can be checked on its own.
            ctx.cpu = {k: v for k, v in ctx.cpu.items() if f"{k[0]}.txt" not in missing}
            resolve(ctx, missing)
            print("descriptions present are valid; not generated, missing: " + ", ".join(missing), file=sys.stderr)
            return 1
        resolve(ctx)
    except SchemaError as e:
        print(f"schema error: {e}", file=sys.stderr)
        return 1
    cpp, hv = generate(ctx)
    if "--dump" in sys.argv:
        dump(ctx)
        return 0
    if "--check" in sys.argv:
        stale = []
        for path, text in ((OUT_CPP, cpp), (OUT_H, hv)):
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        stale.append(path)
            except FileNotFoundError:
                stale.append(path)
        if stale:
            print("generated schema files are not up to date (run tools/gen_schema.py): " + ", ".join(stale), file=sys.stderr)
            return 1
        print("schema descriptions are valid and the generated files are up to date")
        return 0
    os.makedirs(os.path.dirname(OUT_CPP), exist_ok=True)
    for path, text in ((OUT_CPP, cpp), (OUT_H, hv)):
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    print(f"wrote {os.path.relpath(OUT_CPP, ROOT)} and {os.path.relpath(OUT_H, ROOT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
