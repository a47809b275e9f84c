#!/usr/bin/env python3
"""Writes the player characters' skin textures beside their materials:

  data/dlc/characters/maren/perso_cloth.png           the jacket's map: plain
      white, so the jacket shows its material's DIFFUSE colour as before; it
      is there so that an alternative skin can take its place;
  data/dlc/characters/maren/perso_cloth_scorched.png  the jacket scorched by
      fire: charred cloth with glowing embers, Maren's texture alternative
      (Info.xml), put on when she is burnt.

Run from the repository's root: python3 tools/player-model/make_skins.py
The output is the same on every run."""

import os
import random
import struct
import zlib

SIZE = 32


def write_png(path, width, height, pixels):
    rows = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def white():
    return [255] * (SIZE * SIZE * 4)


def scorched():
    rng = random.Random(8105)
    pixels = []
    for y in range(SIZE):
        for x in range(SIZE):
            # Charred cloth, darker in blotches, with a few glowing embers.
            shade = 0.18 + 0.10 * rng.random()
            if (x // 4 + y // 4) % 3 == 0:
                shade *= 0.6
            if rng.random() < 0.06:
                colour = (1.0, 0.45, 0.12)
            else:
                colour = (shade, shade * 0.75, shade * 0.6)
            pixels += [int(round(255 * c)) for c in colour] + [255]
    return pixels


def main():
    folder = os.path.join("data", "dlc", "characters", "maren")
    write_png(os.path.join(folder, "perso_cloth.png"), SIZE, SIZE, white())
    write_png(os.path.join(folder, "perso_cloth_scorched.png"), SIZE, SIZE, scorched())


if __name__ == "__main__":
    main()
