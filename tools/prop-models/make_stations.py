#!/usr/bin/env python3
"""Writes the models of the resource stations and of the sheets the players
pick up, as glTF sources with their materials beside the compiled models
(data/ObjetCommun/Objects/Props/NAME/Sources/NAME.gltf and .../Compiled/*.mat).
The build turns each source into Compiled/NAME.cmh and its animation bank
(Compiled/mocapNAME.big, Compiled/Tuto.big for the tutorial sheet).

- Tuto: a tutorial sheet, a pale page standing on a short post. Animations:
  0 "repos" (still), 1 "tourne" (the page turns once about the post in 4 s;
  the game loops it).
- Recipe: a recipe sheet, the same page in brown with a red band; the same
  two animations.
- EauPuit: a well, a square stone kerb 1.2 m across with its water surface
  (node "eau"). Animation 0 "niveau", 1 s long: the surface stands full at
  0 and sinks evenly to the bottom at 0.6, where it stays (the game sets the
  animation's phase from the water left: 0 full, 0.6 empty).
- Accumulateur: a lightning accumulator, a cabinet with its socket (node
  "prise", where the players plug in), a blue lamp (node "blue") and an
  orange one (node "orange") on its top, and a rotor on its side.
  Animations: 0 "repos" (still), 1 "demarrage" (the rotor spins up once),
  2 "alimente" (the rotor turns, looped).

Models are y up, in metres, standing on their origin.

Run: python3 tools/prop-models/make_stations.py (from the repository root)."""

import math
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "qelbrin-mesh"))
from make_samples import Gltf, box, merged  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "tools", "item-models"))
from make_items import write_default_material, write_diffuse_material  # noqa: E402

SCRIPT = "tools/prop-models/make_stations.py"


def rounded(v):
    return tuple(round(c, 6) for c in v)


def turn_y(degrees):
    a = math.radians(degrees) / 2
    return rounded((0.0, math.sin(a), 0.0, math.cos(a)))


def turn_x(degrees):
    a = math.radians(degrees) / 2
    return rounded((math.sin(a), 0.0, 0.0, math.cos(a)))


def spin(node, seconds, steps=8):
    """A node turning once about y in the given time."""
    times = [round(seconds * k / steps, 6) for k in range(steps + 1)]
    return (node, "rotation", times, [turn_y(360.0 * k / steps) for k in range(steps + 1)])


def still(node, at):
    return (node, "translation", [0.0, 1.0], [at, at])


def sheet(name, page, band):
    """A page on a post; the page turns about the post."""
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_stations.py"
    post = g.node("socle", g.mesh("socle", box(0.02, 0.2, 0.02, 0.0, 0.2, 0.0), "sheet_post"))
    parts = [g.node("feuille_page", g.mesh("feuille_page", box(0.15, 0.2, 0.004), page))]
    if band is not None:
        parts.append(g.node("feuille_bande", g.mesh("feuille_bande", box(0.151, 0.03, 0.005, 0.0, 0.12, 0.0), band)))
    at = (0.0, 0.62, 0.0)
    leaf = g.node("feuille", children=parts, translation=at)
    g.node(name, children=[post, leaf], root=True)
    g.animation("repos", [still(leaf, at)])
    g.animation("tourne", [spin(leaf, 4.0)])
    return g


def well():
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_stations.py"
    half, wall, high = 0.6, 0.1, 0.4
    kerb = merged([box(half, high, wall / 2, 0.0, high, half - wall / 2),
                   box(half, high, wall / 2, 0.0, high, -half + wall / 2),
                   box(wall / 2, high, half - wall, half - wall / 2, high, 0.0),
                   box(wall / 2, high, half - wall, -half + wall / 2, high, 0.0),
                   box(half - wall, 0.02, half - wall, 0.0, 0.02, 0.0)])
    stones = g.node("margelle", g.mesh("margelle", kerb, "well_stone"))
    full, empty = (0.0, 0.7, 0.0), (0.0, 0.08, 0.0)
    water = g.node("eau", g.mesh("eau", box(half - wall, 0.01, half - wall), "well_water"), translation=full)
    g.node("EauPuit", children=[stones, water], root=True)
    g.animation("niveau", [(water, "translation", [0.0, 0.6, 1.0], [full, empty, empty])])
    return g


def accumulator():
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_stations.py"
    cabinet = g.node("armoire", g.mesh("armoire", box(0.35, 0.6, 0.25, 0.0, 0.6, 0.0), "accu_body"))
    socket_at = (0.0, 0.9, 0.27)
    socket = g.node("prise", g.mesh("prise", box(0.06, 0.06, 0.02), "accu_socket"), translation=socket_at)
    blue = g.node("blue", g.mesh("blue", box(0.05, 0.05, 0.05), "accu_blue"), translation=(-0.2, 1.25, 0.0))
    orange = g.node("orange", g.mesh("orange", box(0.05, 0.05, 0.05), "accu_orange"), translation=(0.2, 1.25, 0.0))
    rotor_at = (0.37, 0.6, 0.0)
    blades = merged([box(0.02, 0.25, 0.04), box(0.02, 0.04, 0.25)])
    rotor = g.node("rotor", g.mesh("rotor", blades, "accu_socket"), translation=rotor_at)
    g.node("Accumulateur", children=[cabinet, socket, blue, orange, rotor], root=True)
    g.animation("repos", [still(rotor, rotor_at)])
    # Spinning up: a quarter turn, then a half, then a whole one in the last second.
    times = [0.0, 0.5, 1.0, 1.5, 2.0]
    angles = [0.0, 45.0, 135.0, 270.0, 360.0]
    g.animation("demarrage", [(rotor, "rotation", times, [turn_x(a) for a in angles])])
    steps = 8
    g.animation("alimente", [(rotor, "rotation", [round(k / steps, 6) for k in range(steps + 1)],
                              [turn_x(360.0 * k / steps) for k in range(steps + 1)])])
    return g


MODELS = {
    "Tuto": (lambda: sheet("Tuto", "sheet_page", None),
             {"sheet_page": ("pale page", (0.46, 0.44, 0.36)), "sheet_post": ("dark post", (0.16, 0.10, 0.05))},
             "tutorial sheet's"),
    "Recipe": (lambda: sheet("Recipe", "recipe_page", "recipe_band"),
               {"recipe_page": ("brown page", (0.40, 0.30, 0.16)), "recipe_band": ("red band", (0.45, 0.08, 0.06)),
                "sheet_post": ("dark post", (0.16, 0.10, 0.05))},
               "recipe sheet's"),
    "EauPuit": (well, {"well_stone": ("grey stone", (0.30, 0.29, 0.27)),
                       "well_water": ("dark water", (0.06, 0.14, 0.24))}, "well's"),
    "Accumulateur": (accumulator, {"accu_body": ("green cabinet", (0.12, 0.22, 0.14)),
                                   "accu_socket": ("black socket", (0.04, 0.04, 0.04)),
                                   "accu_blue": ("blue lamp", (0.10, 0.20, 0.50)),
                                   "accu_orange": ("orange lamp", (0.50, 0.25, 0.04))},
                     "lightning accumulator's"),
}


def main():
    for name in sorted(MODELS):
        make, materials, owner = MODELS[name]
        folder = os.path.join(ROOT, "data", "ObjetCommun", "Objects", "Props", name)
        os.makedirs(os.path.join(folder, "Sources"), exist_ok=True)
        os.makedirs(os.path.join(folder, "Compiled"), exist_ok=True)
        make().save(os.path.join(folder, "Sources", name + ".gltf"))
        for material in sorted(materials):
            what, colour = materials[material]
            write_diffuse_material(os.path.join(folder, "Compiled"), material, what, colour, owner, SCRIPT)
        write_default_material(os.path.join(folder, "Compiled"))


if __name__ == "__main__":
    main()
