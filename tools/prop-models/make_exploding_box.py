#!/usr/bin/env python3
"""Writes the exploding box's model as a glTF source, data/ObjetCommun/
Objects/Props/CaisseExplosive/Sources/CaisseExplosive.gltf, with its
materials beside the compiled model (data/.../CaisseExplosive/Compiled). The
build turns the source into Compiled/CaisseExplosive.cmh, the model the
sample levels give their exploding box.

The model holds the box twice: whole (node "whole", drawn at rest) and as the
eight pieces it breaks into (nodes "fragment_0" to "fragment_7", one corner
block each, its node at the block's centre so that it turns about it). The
mesh tool gives the pieces' parts the fragment bit of their flags word, and
the other parts every other bit. The box is 0.6 m wide, centred on its
origin, y up, in metres.

Run: python3 tools/prop-models/make_exploding_box.py (from the repository root)."""

import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "qelbrin-mesh"))
from make_samples import Gltf, box, merged  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "tools", "item-models"))
from make_items import write_default_material, write_diffuse_material  # noqa: E402

NAME = "CaisseExplosive"
WOOD, BANDS, SPLINTERS = "caisse_bois", "caisse_cerclage", "caisse_eclats"
MATERIALS = {
    WOOD: ("painted boards", (0.42, 0.20, 0.06)),
    BANDS: ("iron bands", (0.10, 0.10, 0.11)),
    SPLINTERS: ("broken boards", (0.48, 0.34, 0.16)),
}
HALF = 0.3


def whole():
    """The box and two iron bands round it, by material."""
    return {WOOD: box(HALF, HALF, HALF),
            BANDS: merged([box(HALF + 0.01, 0.03, HALF + 0.01, 0.0, y, 0.0) for y in (-0.15, 0.15)])}


def write_model(folder):
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_exploding_box.py"
    # (A node named "box_..." would be a collision box: the whole box is "whole".)
    children = [g.node("whole", None, [g.node("whole_%s" % m, g.mesh("whole_%s" % m, geometry, m))
                                       for m, geometry in sorted(whole().items())])]
    q = HALF / 2
    for k in range(8):
        centre = (q if k & 1 else -q, q if k & 2 else -q, q if k & 4 else -q)
        # A block a little smaller than its corner (the pieces do not touch),
        # some in the broken boards' lighter colour.
        name = "fragment_%d" % k
        piece = box(q * 0.96, q * 0.96, q * 0.96)
        children.append(g.node(name, g.mesh(name, piece, WOOD if k % 3 else SPLINTERS), translation=centre))
    g.node(NAME, children=children, root=True)
    g.save(os.path.join(folder, NAME + ".gltf"))


def main():
    folder = os.path.join(ROOT, "data", "ObjetCommun", "Objects", "Props", NAME)
    os.makedirs(os.path.join(folder, "Sources"), exist_ok=True)
    os.makedirs(os.path.join(folder, "Compiled"), exist_ok=True)
    write_model(os.path.join(folder, "Sources"))
    for name in sorted(MATERIALS):
        what, colour = MATERIALS[name]
        write_diffuse_material(os.path.join(folder, "Compiled"), name, what, colour, "exploding box's",
                               "tools/prop-models/make_exploding_box.py")
    write_default_material(os.path.join(folder, "Compiled"))


if __name__ == "__main__":
    main()
