#!/usr/bin/env python3
"""Writes the material gallery's sources: one glTF model per gallery object
into data/Meshes/Sources (a flat square or a standing cube, each with its
own material name), and the small PNG textures its materials name beside
them in data/Meshes (where the materials find them). The material files
(data/Meshes/gallery_*.mat) and the level (MaterialGallery.level.toml) are
written by hand. Run it again after changing a shape or a texture here."""

import os
import sys

from make_samples import Gltf, box, png, quad

# Flat objects: a square of half size 1 m lying on y = 0 (the level lifts it).
FLAT = ["water", "swamp", "mask", "lava", "wet"]
# Flat objects of a terrain material (layers weighed by the vertex colour).
TERRAIN = ["wet"]
# Standing objects: a cube of half size 0.4 m resting on y = 0.
STANDING = ["grass", "leaf", "glow", "teleport", "anim", "scroll", "plain"]


def textures(folder):
    os.makedirs(folder, exist_ok=True)
    dark, light = (32, 32, 32, 255), (240, 240, 240, 255)
    png(os.path.join(folder, "gallery_checker.png"), 16, 16,
        [light if (x // 2 + y // 2) % 2 else dark for y in range(16) for x in range(16)])
    for name, colour in (("gallery_green", (32, 192, 32, 255)), ("gallery_bloom", (128, 128, 128, 255)),
                         ("gallery_glow", (240, 200, 60, 255))):
        png(os.path.join(folder, name + ".png"), 2, 2, [colour] * 4)
    # The wet ground's earth: an even brown, so the rain's rings show on it.
    png(os.path.join(folder, "gallery_mud.png"), 2, 2, [(110, 80, 50, 255)] * 4)
    # The lava's layers: dark red and orange squares, so their scrolling shows.
    ember, flame = (90, 10, 0, 255), (250, 120, 20, 255)
    png(os.path.join(folder, "gallery_lava.png"), 16, 16,
        [flame if (x // 4 + y // 4) % 2 else ember for y in range(16) for x in range(16)])
    # Two frames side by side: red, then green.
    red, green = (255, 0, 0, 255), (0, 255, 0, 255)
    png(os.path.join(folder, "gallery_flipbook.png"), 4, 2, [red, red, green, green] * 2)
    # Blue and white stripes across u for the scrolling material.
    blue, white = (40, 60, 220, 255), (230, 230, 230, 255)
    png(os.path.join(folder, "gallery_stripes.png"), 8, 2, [blue if x < 4 else white for y in range(2) for x in range(8)])


def models(folder):
    os.makedirs(folder, exist_ok=True)
    for name in FLAT:
        g = Gltf()
        geometry = quad(1.0, 1.0, 2)
        # A terrain material weighs its layers by the vertex colour (red, green
        # and blue for layers 2-4, the rest for layer 1): black is the first
        # layer alone. Without colours the vertices would be white, all three
        # upper layers at once.
        colours = [(0.0, 0.0, 0.0, 1.0)] * len(geometry[0]) if name in TERRAIN else None
        g.node("gallery_" + name, g.mesh("gallery_" + name, geometry, "gallery_" + name, colours=colours), root=True)
        g.save(os.path.join(folder, "gallery_%s.gltf" % name))
    for name in STANDING:
        g = Gltf()
        g.node("gallery_" + name, g.mesh("gallery_" + name, box(0.4, 0.4, 0.4, 0.0, 0.4, 0.0), "gallery_" + name),
               root=True)
        g.save(os.path.join(folder, "gallery_%s.gltf" % name))


def main(data):
    models(os.path.join(data, "Meshes", "Sources"))
    textures(os.path.join(data, "Meshes"))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "data"))
