#!/usr/bin/env python3
"""Writes the island's vegetation models into data/Meshes/Sources and their
textures into data/Meshes (where their materials find them):

  island_grass.gltf   a tuft of grass: blades standing in a ring, each a
                      thin triangle seen from both sides, about 40 cm high,
                      in the material "island_grass" (type "Grass": it sways
                      with the engine time)
  island_tree.gltf    a tree: a trunk in the material "island_bark" and a
                      crown of crossed leaf cards and a leafy box in the
                      material "island_leaf" (type "Leaf": it sways in the
                      wind), about 6 m high

The material files (data/Meshes/island_*.mat) are written by hand. The
output is the same on every run (no randomness). Run it again after
changing a shape or a texture here:

  python3 tools/qelbrin-mesh/make_vegetation.py
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_samples import Gltf, box, merged, png  # noqa: E402


def two_sided(pos, uv, tris):
    """The faces, each also wound the other way (seen from both sides)."""
    out = list(tris)
    for k in range(0, len(tris), 3):
        out += [tris[k], tris[k + 2], tris[k + 1]]
    return pos, uv, out


def grass_tuft():
    """Blades in two rings round the tuft's centre (y up, metres)."""
    pos, uv, tris = [], [], []
    for ring, (radius, count, height) in enumerate(((0.08, 7, 0.42), (0.22, 11, 0.32))):
        for i in range(count):
            a = 2.0 * math.pi * (i + 0.5 * ring) / count
            cx, cz = radius * math.cos(a), radius * math.sin(a)
            # The blade's base across the ring's direction, its tip leaning out.
            tx, tz = -math.sin(a) * 0.035, math.cos(a) * 0.035
            lean = 0.06 + 0.03 * ((i * 7 + ring * 3) % 4)
            h = height * (0.8 + 0.1 * ((i * 5 + ring) % 4))
            base = len(pos)
            pos += [(cx - tx, 0.0, cz - tz), (cx + tx, 0.0, cz + tz),
                    (cx + lean * math.cos(a), h, cz + lean * math.sin(a))]
            uv += [(0.0, 1.0), (1.0, 1.0), (0.5, 0.0)]
            tris += [base, base + 1, base + 2]
    return two_sided(pos, uv, tris)


def leaf_cards(radius, centre_y, count):
    """Upright square cards crossed through the crown's centre."""
    pos, uv, tris = [], [], []
    for i in range(count):
        a = math.pi * i / count
        dx, dz = radius * math.cos(a), radius * math.sin(a)
        base = len(pos)
        pos += [(-dx, centre_y - radius, -dz), (dx, centre_y - radius, dz),
                (dx, centre_y + radius, dz), (-dx, centre_y + radius, -dz)]
        uv += [(0.0, 1.0), (1.0, 1.0), (1.0, 0.0), (0.0, 0.0)]
        tris += [base, base + 1, base + 2, base, base + 2, base + 3]
    return two_sided(pos, uv, tris)


def textures(folder):
    os.makedirs(folder, exist_ok=True)
    # Bright grass, lighter towards the tips (v = 0 at the tip).
    png(os.path.join(folder, "island_grass.png"), 4, 8,
        [(70 + 6 * y, 190 - 8 * y, 40, 255) for y in range(8) for x in range(4)])
    # Leaves: two greens in small patches.
    png(os.path.join(folder, "island_leaf.png"), 8, 8,
        [(40, 150, 35, 255) if (x // 2 + y // 2) % 2 else (30, 120, 30, 255) for y in range(8) for x in range(8)])
    # Bark: brown stripes along the trunk.
    png(os.path.join(folder, "island_bark.png"), 8, 2,
        [(95, 62, 35, 255) if x % 3 else (70, 45, 25, 255) for y in range(2) for x in range(8)])


def models(folder):
    os.makedirs(folder, exist_ok=True)
    g = Gltf()
    g.node("island_grass", g.mesh("island_grass", grass_tuft(), "island_grass"), root=True)
    g.save(os.path.join(folder, "island_grass.gltf"))

    g = Gltf()
    trunk = g.node("island_tree_trunk", g.mesh("island_tree_trunk", box(0.18, 1.9, 0.18, 0.0, 1.9, 0.0),
                                                "island_bark"))
    crown = merged([leaf_cards(1.6, 4.6, 3), box(1.1, 0.9, 1.1, 0.0, 4.5, 0.0)])
    leaves = g.node("island_tree_crown", g.mesh("island_tree_crown", crown, "island_leaf"))
    g.node("island_tree", children=(trunk, leaves), root=True)
    g.save(os.path.join(folder, "island_tree.gltf"))


if __name__ == "__main__":
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "Meshes")
    textures(root)
    models(os.path.join(root, "Sources"))
