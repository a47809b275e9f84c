#!/usr/bin/env python3
"""Writes the tainted meal's carcass, an animal (a deer or a goat) lying dead
on its side with its belly torn open, as a glTF source,
data/ObjetCommun/Objects/Props/carcasse/Sources/carcasse.gltf, with its
materials beside the compiled model (data/.../carcasse/Compiled). The build
turns the source into Compiled/carcasse.cmh, the model the meal loads.

The animal is made of boxes: the trunk along +x with the neck and head at
its front, the legs stretched out along +z on the ground, the open belly
(flesh and ribs) on the +z side. It lies on its origin, y up, in metres,
about 1.4 m from tail to muzzle; the meal turns it at random and lays it
along the ground, and draws the blood stains under it.

Run: python3 tools/prop-models/make_carcass.py (from the repository root)."""

import math
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "qelbrin-mesh"))
from make_samples import Gltf, box  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "tools", "item-models"))
from make_items import write_default_material, write_diffuse_material  # noqa: E402

NAME = "carcasse"
HIDE, BELLY, FLESH, BONE, HOOF = "carcass_hide", "carcass_belly", "carcass_flesh", "carcass_bone", "carcass_hoof"
MATERIALS = {
    HIDE: ("brown hide", (0.24, 0.15, 0.08)),
    BELLY: ("pale hide", (0.36, 0.30, 0.22)),
    FLESH: ("raw flesh", (0.40, 0.04, 0.04)),
    BONE: ("bone", (0.44, 0.41, 0.33)),
    HOOF: ("horn", (0.06, 0.05, 0.04)),
}


def leg(x, lift, yaw, length=0.46, material=HIDE):
    """A leg stretched out along +z from the trunk, turned by yaw degrees
    about y, with its hoof at the end."""
    return [((0.035, 0.035, length / 2, x, lift, 0.12 + length / 2), material, (yaw, 0.12)),
            ((0.04, 0.04, 0.035, x, lift, 0.12 + length + 0.03), HOOF, (yaw, 0.12))]


# (box: (hx, hy, hz, cx, cy, cz), material, turn): the turn is 0, or yaw
# degrees about the vertical through the box's centre, or (yaw, z): about the
# vertical through (cx, z), where a leg leaves the trunk.
PARTS = [
    ((0.42, 0.15, 0.17, 0.0, 0.15, 0.0), HIDE, 0),            # trunk
    ((0.36, 0.05, 0.12, 0.0, 0.02, 0.0), BELLY, 0),           # the side it lies on
    ((0.26, 0.10, 0.015, 0.02, 0.14, 0.175), FLESH, 0),       # the torn belly
    ((0.10, 0.04, 0.05, -0.05, 0.06, 0.22), FLESH, 25),       # guts spilt out
    ((0.07, 0.03, 0.04, 0.12, 0.04, 0.26), FLESH, -30),
    ((0.11, 0.07, 0.07, 0.50, 0.14, 0.0), HIDE, 0),           # neck
    ((0.12, 0.075, 0.07, 0.70, 0.09, 0.02), HIDE, 0),         # head
    ((0.05, 0.045, 0.045, 0.85, 0.07, 0.03), BELLY, 0),       # muzzle
    ((0.02, 0.02, 0.07, 0.66, 0.12, -0.10), HIDE, 0),         # ear
    ((0.05, 0.025, 0.03, -0.47, 0.2, 0.0), BELLY, 0),         # tail
] + leg(0.30, 0.07, -12) + leg(0.20, 0.15, 8) + leg(-0.28, 0.07, 15) + leg(-0.36, 0.16, -6)
# Ribs showing through the torn belly.
PARTS += [((0.012, 0.11, 0.012, x, 0.14, 0.195), BONE, 0) for x in (-0.16, -0.08, 0.0, 0.08, 0.16)]


def turned(points, yaw, cx, cz):
    """The points turned by yaw degrees about the vertical through (cx, cz)."""
    a = math.radians(yaw)
    c, s = math.cos(a), math.sin(a)
    return [(cx + (x - cx) * c + (z - cz) * s, y, cz - (x - cx) * s + (z - cz) * c) for x, y, z in points]


def write_model(folder):
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_carcass.py"
    by_material = {}
    for (hx, hy, hz, cx, cy, cz), material, yaw in PARTS:
        p, t, f = box(hx, hy, hz, cx, cy, cz)
        if yaw:
            angle, pivot = yaw if isinstance(yaw, tuple) else (yaw, cz)
            p = turned(p, angle, cx, pivot)
        pos, uv, tris = by_material.setdefault(material, ([], [], []))
        base = len(pos)
        pos += p
        uv += t
        tris += [base + i for i in f]
    meshes = [g.node("%s_%s" % (NAME, m), g.mesh("%s_%s" % (NAME, m), geometry, m))
              for m, geometry in sorted(by_material.items())]
    g.node(NAME, children=meshes, root=True)
    g.save(os.path.join(folder, NAME + ".gltf"))


def write_material(folder, name):
    what, colour = MATERIALS[name]
    write_diffuse_material(folder, name, what, colour, "carcass's", "tools/prop-models/make_carcass.py")


def main():
    folder = os.path.join(ROOT, "data", "ObjetCommun", "Objects", "Props", NAME)
    os.makedirs(os.path.join(folder, "Sources"), exist_ok=True)
    os.makedirs(os.path.join(folder, "Compiled"), exist_ok=True)
    write_model(os.path.join(folder, "Sources"))
    for material in sorted(MATERIALS):
        write_material(os.path.join(folder, "Compiled"), material)
    write_default_material(os.path.join(folder, "Compiled"))


if __name__ == "__main__":
    main()
