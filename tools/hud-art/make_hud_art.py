#!/usr/bin/env python3
"""Draws the HUD's interface pieces as 32 x 32 RGBA PNG files.

    make_hud_art.py OUT_DIR

Each piece is a few shapes described below (distances in texels of a
32 x 32 cell, origin at the top-left), rendered with 4 x 4 supersampling.
The pieces are light grey on transparent: the HUD tints them with its
vertex colours. The Common bank packs them in place of the numbered
placeholders of their sprite regions ("hud_<region>.png").
"""
import math
import os
import struct
import sys
import zlib

SIZE = 32


def write_png(path, pixels):
    height = len(pixels)
    width = len(pixels[0]) // 4
    rows = b"".join(b"\x00" + bytes(row) for row in pixels)
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# Shapes: each returns True when (x, y) is inside.
def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def polygon(points):
    def inside(x, y):
        n = len(points)
        c = False
        for i in range(n):
            x0, y0 = points[i]
            x1, y1 = points[(i + 1) % n]
            if (y0 > y) != (y1 > y) and x < (x1 - x0) * (y - y0) / (y1 - y0) + x0:
                c = not c
        return c
    return inside


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def star(cx, cy, r0, r1, n=5):
    pts = []
    for i in range(2 * n):
        a = -math.pi / 2 + i * math.pi / n
        r = r1 if i % 2 == 0 else r0
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polygon(pts)


def glow(cx, cy, r):
    # A soft disc: the coverage falls off towards the edge.
    def level(x, y):
        d = math.sqrt((x - cx) ** 2 + (y - cy) ** 2) / r
        return max(0.0, 1.0 - d) ** 1.5
    return level


def shield(x0, y0, x1, y1):
    mx = (x0 + x1) / 2
    return polygon([(x0, y0), (x1, y0), (x1, (y0 + y1) / 2), (mx, y1), (x0, (y0 + y1) / 2)])


LIGHT = (236, 232, 220)
WHITE = (255, 255, 255)

# region -> list of (shape or level function, colour, is_level)
PIECES = {
    # need alarm: a warning triangle with its mark, and its glow
    160: [(minus(polygon([(16, 3), (30, 28), (2, 28)]), union(rect(14.5, 10, 17.5, 20), disc(16, 24, 1.8))), LIGHT, False)],
    183: [(glow(16, 16, 16), WHITE, True)],
    # fuel pips: empty, size reference, full
    167: [(ring(16, 16, 9, 12), LIGHT, False)],
    168: [(disc(16, 16, 12), LIGHT, False)],
    169: [(disc(16, 16, 12), LIGHT, False)],
    # badges: incendiary (a flame), explosive (a burst)
    170: [(union(polygon([(16, 2), (25, 16), (23, 27), (16, 30), (9, 27), (7, 17), (12, 12), (13, 19)]),
                 disc(16, 23, 7)), (250, 200, 120), False)],
    171: [(star(16, 16, 6, 15, 8), (250, 230, 160), False)],
    # need gauges: hunger (a drumstick), thirst (a drop), tiredness (a moon); each with its glow
    177: [(union(disc(12, 12, 8), polygon([(15, 17), (18, 14), (27, 24), (24, 27)]), disc(26, 27, 3), disc(27, 25, 3)),
           LIGHT, False)],
    178: [(glow(16, 16, 16), WHITE, True)],
    179: [(union(polygon([(16, 3), (24, 18), (8, 18)]), disc(16, 20, 8)), LIGHT, False)],
    180: [(glow(16, 16, 16), WHITE, True)],
    181: [(minus(disc(16, 16, 12), disc(21, 12, 10)), LIGHT, False)],
    182: [(glow(16, 16, 16), WHITE, True)],
    # worn equipment: frame, fill and pulse for head, body and legs
    214: [(minus(rounded(4, 4, 28, 28, 5), rounded(7, 7, 25, 25, 3)), LIGHT, False)],
    215: [(rounded(8, 8, 24, 24, 2), (200, 200, 190), False)],
    216: [(glow(16, 16, 15), WHITE, True)],
    217: [(minus(shield(4, 3, 28, 29), shield(7, 6, 25, 25)), LIGHT, False)],
    218: [(shield(8, 7, 24, 24), (200, 200, 190), False)],
    219: [(glow(16, 16, 15), WHITE, True)],
    220: [(minus(union(rect(6, 3, 26, 10), rect(6, 3, 14, 29), rect(18, 3, 26, 29)),
                 union(rect(9, 6, 23, 7), rect(9, 6, 11, 26), rect(21, 6, 23, 26))), LIGHT, False)],
    221: [(union(rect(9, 6, 23, 9), rect(9, 6, 12, 27), rect(20, 6, 23, 27)), (200, 200, 190), False)],
    222: [(glow(16, 16, 15), WHITE, True)],
    # mouse cursor: an arrow with a dark edge
    341: [(polygon([(3, 2), (3, 27), (10, 21), (15, 31), (19, 29), (14, 19), (23, 19)]), (20, 20, 20), False),
          (polygon([(5, 6), (5, 23), (10.5, 18.5), (15.5, 28), (17, 27.3), (12, 17), (18.5, 17)]), WHITE, False)],
    # free skill points: a star
    459: [(star(16, 16, 6, 14), (250, 236, 170), False)],
    # tower-defence counter cell, day dial and its needle
    492: [(minus(rounded(1, 4, 31, 28, 4), rounded(3, 6, 29, 26, 3)), LIGHT, False),
          (rounded(3, 6, 29, 26, 3), (60, 40, 30), False)],
    493: [(minus(disc(16, 16, 15), disc(16, 16, 12)), LIGHT, False),
          (minus(disc(16, 16, 11), rect(0, 16, 32, 32)), (250, 210, 120), False),
          (minus(disc(16, 16, 11), rect(0, 0, 32, 16)), (70, 80, 140), False)],
    494: [(polygon([(15, 3), (17, 3), (16.6, 16), (15.4, 16)]), WHITE, False), (disc(16, 16, 2.5), WHITE, False)],
}


def arrow_left(cx, cy, s):
    return union(polygon([(cx - s, cy), (cx - s * 0.1, cy - s * 0.8), (cx - s * 0.1, cy + s * 0.8)]),
                 rect(cx - s * 0.2, cy - s * 0.3, cx + s, cy + s * 0.3))


def check(cx, cy, s):
    return polygon([(cx - s, cy), (cx - s * 0.6, cy - s * 0.4), (cx - s * 0.2, cy + s * 0.05),
                    (cx + s * 0.7, cy - s * 0.8), (cx + s, cy - s * 0.4), (cx - s * 0.2, cy + s * 0.75)])


DARK = (40, 32, 28)

# Pictures with fixed ids, by file name: (width, height, layers).
FIXED = {
    # prompt glyphs: confirm (a check), back (an arrow), action 14 (a hand:
    # use), action 38 (a square: the inventory)
    "glyph_confirm": (64, 64, [(disc(32, 32, 29), (90, 160, 80), False), (ring(32, 32, 26, 29), LIGHT, False),
                               (check(32, 34, 16), WHITE, False)]),
    "glyph_back": (64, 64, [(disc(32, 32, 29), (170, 70, 60), False), (ring(32, 32, 26, 29), LIGHT, False),
                            (arrow_left(32, 32, 16), WHITE, False)]),
    "glyph_action14": (64, 64, [(disc(32, 32, 29), (70, 110, 180), False), (ring(32, 32, 26, 29), LIGHT, False),
                                (union(rounded(22, 24, 42, 46, 6), rect(23, 14, 27, 30), rect(29, 11, 33, 30),
                                       rect(35, 13, 39, 30)), WHITE, False)]),
    "glyph_action38": (64, 64, [(disc(32, 32, 29), (190, 160, 60), False), (ring(32, 32, 26, 29), LIGHT, False),
                                (minus(rounded(19, 19, 45, 45, 4), rounded(23, 23, 41, 41, 2)), WHITE, False)]),
    # key caps of three widths and the mouse cap of a bound button
    "key_cap_32": (32, 32, [(rounded(1, 1, 31, 31, 6), LIGHT, False), (rounded(3, 3, 29, 27, 5), (250, 248, 240), False)]),
    "key_cap_64": (64, 32, [(rounded(1, 1, 63, 31, 6), LIGHT, False), (rounded(3, 3, 61, 27, 5), (250, 248, 240), False)]),
    "key_cap_128": (128, 32, [(rounded(1, 1, 127, 31, 6), LIGHT, False),
                              (rounded(3, 3, 125, 27, 5), (250, 248, 240), False)]),
    "mouse_cap": (64, 32, [(minus(rounded(24, 1, 40, 31, 8), union(rect(31.5, 1, 32.5, 12), rect(24, 11.5, 40, 12.5))),
                            LIGHT, False)]),
    # the item charge gauge: its frame with the cell filled, and empty
    "charge_full": (64, 32, [(minus(rounded(2, 6, 62, 26, 5), rounded(5, 9, 59, 23, 3)), LIGHT, False),
                             (rounded(6, 10, 58, 22, 2), (120, 200, 240), False)]),
    "charge_empty": (64, 32, [(minus(rounded(2, 6, 62, 26, 5), rounded(5, 9, 59, 23, 3)), LIGHT, False),
                              (rounded(6, 10, 58, 22, 2), DARK, False)]),
}


def render(layers, width=SIZE, height=SIZE):
    pixels = [[0] * (width * 4) for _ in range(height)]
    n = 4
    for y in range(height):
        for x in range(width):
            r = g = b = a = 0.0
            for shape, colour, is_level in layers:
                if is_level:
                    cover = shape(x + 0.5, y + 0.5)
                else:
                    hits = 0
                    for sy in range(n):
                        for sx in range(n):
                            if shape(x + (sx + 0.5) / n, y + (sy + 0.5) / n):
                                hits += 1
                    cover = hits / (n * n)
                if cover <= 0.0:
                    continue
                # "over" compositing of the layer onto what is below it
                out_a = cover + a * (1.0 - cover)
                for i, c in enumerate(colour):
                    below = (r, g, b)[i]
                    value = (c * cover + below * a * (1.0 - cover)) / out_a if out_a > 0 else 0.0
                    if i == 0:
                        r = value
                    elif i == 1:
                        g = value
                    else:
                        b = value
                a = out_a
            px = pixels[y]
            px[4 * x:4 * x + 4] = [int(round(r)), int(round(g)), int(round(b)), int(round(a * 255))]
    return pixels


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_hud_art.py OUT_DIR\n")
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for region, layers in sorted(PIECES.items()):
        write_png(os.path.join(out, "hud_%d.png" % region), render(layers))
    for name, (width, height, layers) in sorted(FIXED.items()):
        write_png(os.path.join(out, name + ".png"), render(layers, width, height))
    return 0


if __name__ == "__main__":
    sys.exit(main())
