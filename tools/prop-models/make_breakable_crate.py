#!/usr/bin/env python3
"""Writes the breakable crate's model as a glTF source, data/ObjetCommun/
Objects/Props/CaisseCassable/Sources/CaisseCassable.gltf, with its materials
beside the compiled model (data/.../CaisseCassable/Compiled). The build turns
the source into Compiled/CaisseCassable.cmh and its animation bank
Compiled/mocapCaisseCassable.big, the model and animations the sample level
gives its breakable crate.

The crate is six boards, one node each at its board's centre (so that it
turns about it): "planche_haut", "planche_bas" and the four sides
"planche_est", "planche_ouest", "planche_nord", "planche_sud". Its bank holds
two animations in this order: 0 "intacte", the crate standing (the breakable
prop's idle animation), and 1 "cassee", the crate breaking: the four sides
tip outward about their bottom edges and fall flat on the ground, the lid
drops onto the bottom board, and everything stays where it fell (the
prop plays it once). The crate is 0.6 m wide, centred on its origin, y up,
in metres (the sample level's 60-unit crate).

Run: python3 tools/prop-models/make_breakable_crate.py (from the repository root)."""

import math
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "qelbrin-mesh"))
from make_samples import Gltf, box, merged  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "tools", "item-models"))
from make_items import write_default_material, write_diffuse_material  # noqa: E402

NAME = "CaisseCassable"
BOARDS, NAILED = "cassable_planches", "cassable_traverses"
MATERIALS = {
    BOARDS: ("pale boards", (0.50, 0.36, 0.17)),
    NAILED: ("dark battens", (0.22, 0.13, 0.05)),
}
HALF = 0.3
THICK = 0.03
# The break: the sides fall in BREAK_TIME seconds, sampled STEPS times, their
# angle growing with the square of the time (a fall from rest).
BREAK_TIME = 0.8
STEPS = 8
SIDES = {"planche_est": (1, 0), "planche_ouest": (-1, 0), "planche_nord": (0, 1), "planche_sud": (0, -1)}


def rounded(v):
    return tuple(round(c, 6) for c in v)


def side_board(dx, dz):
    """A side board with two dark battens across its outer face, in its own
    frame (centred on its node)."""
    # The north and south boards fit between the east and west ones.
    hx, hz = (THICK / 2, HALF) if dx else (HALF - THICK, THICK / 2)
    board = box(hx, HALF - THICK, hz)
    battens = []
    for y in (-0.15, 0.15):
        if dx:
            battens.append(box(0.01, 0.03, HALF - 0.02, dx * (THICK / 2 + 0.01), y, 0.0))
        else:
            battens.append(box(HALF - THICK - 0.02, 0.03, 0.01, 0.0, y, dz * (THICK / 2 + 0.01)))
    return {BOARDS: board, NAILED: merged(battens)}


def quaternion(axis, angle):
    s = math.sin(angle / 2)
    return (axis[0] * s, axis[1] * s, axis[2] * s, math.cos(angle / 2))


def rotate(axis, angle, v):
    """v turned by angle about the unit axis (Rodrigues)."""
    c, s = math.cos(angle), math.sin(angle)
    ax, ay, az = axis
    dot = ax * v[0] + ay * v[1] + az * v[2]
    cross = (ay * v[2] - az * v[1], az * v[0] - ax * v[2], ax * v[1] - ay * v[0])
    return tuple(v[k] * c + cross[k] * s + axis[k] * dot * (1 - c) for k in range(3))


def side_fall(dx, dz):
    """The keys of a side tipping outward about its bottom outer edge:
    times, rotations, translations."""
    centre = (dx * (HALF - THICK / 2), 0.0, dz * (HALF - THICK / 2))
    pivot = (dx * HALF, -HALF, dz * HALF)
    # Up turned toward the outward direction: the axis up x outward.
    axis = (dz, 0.0, -dx)
    times, rotations, translations = [], [], []
    for k in range(STEPS + 1):
        t = BREAK_TIME * k / STEPS
        angle = math.pi / 2 * (k / STEPS) ** 2
        offset = tuple(centre[i] - pivot[i] for i in range(3))
        moved = rotate(axis, angle, offset)
        times.append(round(t, 6))
        rotations.append(rounded(quaternion(axis, angle)))
        translations.append(rounded(tuple(pivot[i] + moved[i] for i in range(3))))
    return times, rotations, translations, centre


def write_model(folder):
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_breakable_crate.py"
    children, rest, breaking = [], [], []
    for name, (dx, dz) in sorted(SIDES.items()):
        times, rotations, translations, centre = side_fall(dx, dz)
        parts = [g.node("%s_%s" % (name, m), g.mesh("%s_%s" % (name, m), geometry, m))
                 for m, geometry in sorted(side_board(dx, dz).items())]
        node = g.node(name, children=parts, translation=centre)
        children.append(node)
        rest.append((node, "translation", [0.0, 1.0], [centre, centre]))
        breaking.append((node, "rotation", times, rotations))
        breaking.append((node, "translation", times, translations))
    # The bottom board stays; the lid drops onto it, turned a little.
    bottom = (0.0, -HALF + THICK / 2, 0.0)
    lid = (0.0, HALF - THICK / 2, 0.0)
    landed = (0.04, -HALF + THICK * 1.5, -0.03)
    children.append(g.node("planche_bas", g.mesh("planche_bas", box(HALF - THICK, THICK / 2, HALF - THICK), BOARDS),
                           translation=bottom))
    lid_node = g.node("planche_haut", g.mesh("planche_haut", box(HALF, THICK / 2, HALF), BOARDS), translation=lid)
    children.append(lid_node)
    rest.append((lid_node, "translation", [0.0, 1.0], [lid, lid]))
    times = [round(BREAK_TIME * k / STEPS, 6) for k in range(STEPS + 1)]
    drops = [rounded((landed[0] * (k / STEPS), lid[1] + (landed[1] - lid[1]) * (k / STEPS) ** 2,
                      landed[2] * (k / STEPS))) for k in range(STEPS + 1)]
    turns = [rounded(quaternion((0.0, 1.0, 0.0), math.radians(25.0) * k / STEPS)) for k in range(STEPS + 1)]
    breaking.append((lid_node, "translation", times, drops))
    breaking.append((lid_node, "rotation", times, turns))
    g.node(NAME, children=children, root=True)
    g.animation("intacte", rest)
    g.animation("cassee", breaking)
    g.save(os.path.join(folder, NAME + ".gltf"))


def main():
    folder = os.path.join(ROOT, "data", "ObjetCommun", "Objects", "Props", NAME)
    os.makedirs(os.path.join(folder, "Sources"), exist_ok=True)
    os.makedirs(os.path.join(folder, "Compiled"), exist_ok=True)
    write_model(os.path.join(folder, "Sources"))
    for name in sorted(MATERIALS):
        what, colour = MATERIALS[name]
        write_diffuse_material(os.path.join(folder, "Compiled"), name, what, colour, "breakable crate's",
                               "tools/prop-models/make_breakable_crate.py")
    write_default_material(os.path.join(folder, "Compiled"))


if __name__ == "__main__":
    main()
