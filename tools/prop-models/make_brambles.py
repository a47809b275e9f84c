#!/usr/bin/env python3
"""Writes the bramble thicket's model, a clump of thorny stems on five growth
bones, as a glTF source, data/ObjetCommun/Objects/Props/Ronces/Sources/
Ronces.gltf, with its materials beside the compiled model (data/.../Ronces/
Compiled). The build turns the source into Compiled/Ronces.cmh, the model a
thicket is given by its level script.

The thicket stands on its origin, y up, in metres: about 1.4 m wide along x,
0.7 m deep and 1.6 m high. Its five bones "SK_Ronces_A" to "SK_Ronces_E"
hold one bush each, side by side along x; a burning thicket shrinks and
sinks them one after another (A first). Each bush has a stump, which stays,
and stems in five materials whose material id (the ENGINE_MAT_ID_FROM_MAT_FILE
value) is the health below which they are hidden: the stems of id 5 go at
the first cut, those of id 1 when the thicket is cleared.

Run: python3 tools/prop-models/make_brambles.py (from the repository root)."""

import math
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "qelbrin-mesh"))
from make_samples import Gltf, box  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "tools", "item-models"))
from make_items import write_default_material  # noqa: E402

NAME = "Ronces"
STUMP = "ronces_stump"
# Stem materials: name, material id (the health under which they are hidden), colour.
STEMS = [("ronces_stem%d" % k, k, (0.10 + 0.03 * k, 0.20 + 0.02 * k, 0.06)) for k in range(1, 6)]
# The bones: name, position on the ground (x, z) relative to the thicket.
BONES = [("SK_Ronces_A", (-0.56, 0.08)), ("SK_Ronces_B", (-0.28, -0.14)), ("SK_Ronces_C", (0.0, 0.1)),
         ("SK_Ronces_D", (0.28, -0.1)), ("SK_Ronces_E", (0.56, 0.06))]


def stem(height, lean, yaw, half=0.025):
    """A stem from the bone's foot, height high, leaning by lean degrees
    towards the direction yaw (degrees about y), with two thorny side
    shoots."""
    p, t, f = box(half, height / 2, half, 0.0, height / 2, 0.0)
    shoots = [box(0.12, half * 0.6, half * 0.6, 0.1, height * 0.55, 0.0),
              box(half * 0.6, half * 0.6, 0.1, 0.0, height * 0.8, -0.08)]
    for sp, st, sf in shoots:
        base = len(p)
        p = p + sp
        t = t + st
        f = f + [base + i for i in sf]
    a, b = math.radians(lean), math.radians(yaw)
    out = []
    for x, y, z in p:
        # Lean about z, then turn about y.
        x, y = x * math.cos(a) - y * math.sin(a), x * math.sin(a) + y * math.cos(a)
        x, z = x * math.cos(b) + z * math.sin(b), -x * math.sin(b) + z * math.cos(b)
        out.append((x, y, z))
    return out, t, f


def bush(index):
    """Per material, the geometry of bone index's bush (relative to the bone)."""
    parts = {STUMP: box(0.09, 0.12, 0.09, 0.0, 0.12, 0.0)}
    for k, (material, _, _) in enumerate(STEMS):
        pos, uv, tris = [], [], []
        for j in range(2):
            height = 0.9 + 0.14 * k + 0.05 * ((index + j) % 3)
            p, t, f = stem(height, 12 + 9 * ((index + k + j) % 3), 72 * k + 140 * j + 37 * index)
            base = len(pos)
            pos += p
            uv += t
            tris += [base + i for i in f]
        parts[material] = (pos, uv, tris)
    return parts


def write_model(folder):
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_brambles.py"
    bones = []
    for i, (name, (x, z)) in enumerate(BONES):
        meshes = [g.node("%s_%s" % (name, m), g.mesh("%s_%s" % (name, m), geometry, m))
                  for m, geometry in sorted(bush(i).items())]
        bones.append(g.node(name, None, meshes, translation=(x, 0.0, z)))
    g.node(NAME, children=bones, root=True)
    g.save(os.path.join(folder, NAME + ".gltf"))


def write_material(folder, name, what, colour, material_id=None):
    r, g, b = colour
    line = ('  <parameter semantic="ENGINE_MAT_ID_FROM_MAT_FILE"><float>%d</float></parameter>\n' % material_id
            if material_id is not None else "")
    with open(os.path.join(folder, name + ".mat"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<!-- The bramble thicket\'s material "%s" (%s; written by\n'
                '     tools/prop-models/make_brambles.py): diffuse%s. -->\n'
                '<material type="Diffuse">\n'
                '  <parameter semantic="DIFFUSE"><float4>%.2f %.2f %.2f 1</float4></parameter>\n'
                '%s'
                '</material>\n' % (name, what,
                                   "" if material_id is None else
                                   "; material id %d: hidden once the thicket's health is below it" % material_id,
                                   r, g, b, line))


def main():
    folder = os.path.join(ROOT, "data", "ObjetCommun", "Objects", "Props", NAME)
    os.makedirs(os.path.join(folder, "Sources"), exist_ok=True)
    os.makedirs(os.path.join(folder, "Compiled"), exist_ok=True)
    write_model(os.path.join(folder, "Sources"))
    compiled = os.path.join(folder, "Compiled")
    write_material(compiled, STUMP, "woody stumps", (0.18, 0.12, 0.06))
    for name, material_id, colour in STEMS:
        write_material(compiled, name, "thorny stems", colour, material_id)
    write_default_material(compiled)


if __name__ == "__main__":
    main()
