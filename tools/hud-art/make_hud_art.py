#!/usr/bin/env python3
"""Draws the HUD's and the menus' interface pieces as RGBA PNG files.

    make_hud_art.py OUT_DIR

The HUD pieces are 32 x 32; the prompt glyphs, caps and gauge have their own
sizes; the menus' decorations ("menu_<region>.png") have the sizes of the
regions they replace, and the HUD's icon and strip sheets are 256 x 256.
The day title card's pictures ("day_card_dawn.png", "day_card_night.png")
are 128 x 128. The rain's drop streak ("rain_drop.png", 16 x 64) and splash
("rain_splash.png", 64 x 64) are white on transparent: the rain tints them
with its vertex colours. The travel map ("travel_map.png", 1024 x 1024), its
route dot ("travel_dot.png", 32 x 32) and its boat ("travel_icon.png",
256 x 256) are drawn like the background below. The level loading screen's background ("loading_background.png") is
1024 x 1024 (the engine's textures have power-of-two sides), drawn at its
size in the middle of the 960 x 720 menu screen, which shows its middle
part. The screen draws it with a negative vertical scale and a half-bright
vertex colour (0xFF808080), so it is stored bottom row first and at twice
the brightness it shows with. Its turning icon ("loading_icon.png",
128 x 128) is a ring of dots, drawn half-bright too.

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
    # the status rows of the pause menu's player panel: hunger (a drumstick),
    # thirst (a drop) and tiredness (a moon), each on a dark disc so that it
    # reads over the panel's bars
    161: [(disc(16, 16, 15), (60, 48, 40), False),
          (union(polygon([(16, 5), (23, 17), (9, 17)]), disc(16, 20, 7)), LIGHT, False)],
    162: [(disc(16, 16, 15), (60, 48, 40), False),
          (union(disc(13, 13, 7), polygon([(15, 16), (17, 14), (25, 22), (23, 24)]), disc(22.5, 25.5, 2.6),
                disc(25.5, 22.5, 2.6)), LIGHT, False)],
    163: [(disc(16, 16, 15), (60, 48, 40), False),
          (minus(disc(16, 16, 10), disc(20, 12, 8)), LIGHT, False)],
}


def arrow_left(cx, cy, s):
    return union(polygon([(cx - s, cy), (cx - s * 0.1, cy - s * 0.8), (cx - s * 0.1, cy + s * 0.8)]),
                 rect(cx - s * 0.2, cy - s * 0.3, cx + s, cy + s * 0.3))


def check(cx, cy, s):
    return polygon([(cx - s, cy), (cx - s * 0.6, cy - s * 0.4), (cx - s * 0.2, cy + s * 0.05),
                    (cx + s * 0.7, cy - s * 0.8), (cx + s, cy - s * 0.4), (cx - s * 0.2, cy + s * 0.75)])


DARK = (40, 32, 28)


def chevron_up(cx, cy, w, h, t):
    # an upward chevron of thickness t
    return minus(polygon([(cx - w, cy + h), (cx, cy - h), (cx + w, cy + h)]),
                 polygon([(cx - w + t * 1.6, cy + h + 0.01), (cx, cy - h + t * 1.8), (cx + w - t * 1.6, cy + h + 0.01)]))


def padlock(cx, cy):
    return union(minus(rounded(cx - 9, cy - 2, cx + 9, cy + 13, 2), union(disc(cx, cy + 4, 2.2), rect(cx - 1, cy + 4, cx + 1, cy + 9))),
                 minus(ring(cx, cy - 4, 4.5, 7.5), rect(cx - 8, cy - 3, cx + 8, cy + 8)),
                 rect(cx - 7.5, cy - 4, cx - 4.5, cy - 1), rect(cx + 4.5, cy - 4, cx + 7.5, cy - 1))


# The menus' buttons, drawn on a 32 x 32 grid; make_menu_art.py renders them
# at 64 x 64 ("button_<region>.png"). The plate 193 is drawn
# under a symbol and both are tinted by the button (red for back, green for
# validate, grey for the page arrows): a dark face with a light rim, so the
# light symbol drawn over it stands out in every tint.
BUTTONS = {
    193: [(disc(16, 16, 15.5), LIGHT, False), (disc(16, 16, 13), (70, 58, 50), False),
          (ring(16, 16, 11, 12), (110, 96, 84), False)],
    # validate: a check mark
    362: [(check(16, 17, 8.5), WHITE, False)],
    # page and tab arrows: left-pointing (mirrored for the right one)
    363: [(arrow_left(16, 16, 9), WHITE, False)],
    # vertical page arrows: an upward chevron (flipped for the lower one)
    364: [(chevron_up(16, 16, 11, 6, 3), WHITE, False)],
    # back: a return arrow (a hook and its head)
    365: [(union(minus(ring(17, 17, 4.5, 8), rect(0, 0, 17, 32)), rect(11, 22, 17, 25.5),
                 polygon([(5, 11), (13, 4), (13, 18)]), rect(12, 9, 17, 12.5)), WHITE, False)],
    # a locked entry of a list: a padlock
    467: [(padlock(16, 16), WHITE, False)],
}

# Item icons packed in place of numbered placeholders ("item_<name>.png"):
# light shapes on a dark rounded plate, tinted by the HUD. They are described
# on a 32 x 32 grid and drawn at the size they are shown: the player panel
# draws them at half scale in a 53-unit box, so the 128 x 128 picture holds
# the plate in its middle 106 texels.
ITEM_SIDE = 128
ITEM_PLATE = 106
ITEMS = {
    # the held-item texture 0x10200: a firearm (barrel, body, grip, trigger guard)
    "firearm": [(rounded(1, 1, 31, 31, 5), (52, 44, 38), False),
                (union(rect(4, 10, 28, 14), rounded(6, 9, 20, 17, 2), polygon([(9, 16), (15, 16), (13, 26), (7, 26)]),
                       minus(ring(17, 18, 2, 3.5), rect(13, 10, 21, 17.5))), LIGHT, False)],
}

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


def scaled(shape, k, offset):
    # a shape of the 32-texel grid on a larger picture
    return lambda x, y: shape((x - offset) / k, (y - offset) / k)


def item_picture(layers):
    k = ITEM_PLATE / float(SIZE)
    offset = (ITEM_SIDE - ITEM_PLATE) / 2.0
    return render([(scaled(shape, k, offset), colour, is_level) for shape, colour, is_level in layers],
                  ITEM_SIDE, ITEM_SIDE, 3)


def render(layers, width=SIZE, height=SIZE, n=4):
    pixels = [[0] * (width * 4) for _ in range(height)]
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



# Menu and title pieces. The decorations are drawn tinted and mirrored by the
# menus: each is a filled badge (a disc, a shield, a diamond or a rounded
# plate) with a darker rim and an engraved motif, so that every inner texel
# is opaque whatever the motif.
MOTIFS = [
    lambda c, s: star(c, c, s * 0.22, s * 0.5),
    lambda c, s: union(rect(c - s * 0.08, c - s * 0.5, c + s * 0.08, c + s * 0.5),
                       rect(c - s * 0.5, c - s * 0.08, c + s * 0.5, c + s * 0.08)),
    lambda c, s: ring(c, c, s * 0.25, s * 0.4),
    lambda c, s: polygon([(c, c - s * 0.5), (c + s * 0.35, c), (c, c + s * 0.5), (c - s * 0.35, c)]),
    lambda c, s: minus(disc(c, c, s * 0.42), disc(c + s * 0.18, c - s * 0.12, s * 0.36)),
    lambda c, s: union(polygon([(c - s * 0.45, c + s * 0.1), (c, c - s * 0.45), (c + s * 0.45, c + s * 0.1)]),
                       rect(c - s * 0.1, c, c + s * 0.1, c + s * 0.45)),
    lambda c, s: union(disc(c - s * 0.22, c, s * 0.16), disc(c + s * 0.22, c, s * 0.16), disc(c, c - s * 0.22, s * 0.16),
                       disc(c, c + s * 0.22, s * 0.16)),
    lambda c, s: star(c, c, s * 0.12, s * 0.48, 4),
]

BASES = [
    lambda c, r: disc(c, c, r),
    lambda c, r: shield(c - r, c - r, c + r, c + r),
    lambda c, r: polygon([(c, c - r * 1.05), (c + r * 1.05, c), (c, c + r * 1.05), (c - r * 1.05, c)]),
    lambda c, r: rounded(c - r, c - r * 0.8, c + r, c + r * 0.8, r * 0.3),
]

RIM = (120, 104, 88)
FACE = (228, 220, 204)
INK = (70, 56, 46)


def decoration(region, side):
    c = side / 2.0
    r = side / 2.0 - 1.5
    base = BASES[region % len(BASES)]
    # the disc base reaches every inner texel; the others stay inside it
    if region % len(BASES) == 3:
        base = BASES[0]
    motif = MOTIFS[(region // len(BASES) + region) % len(MOTIFS)]
    inner = r - max(2.0, side / 16.0)
    return [(base(c, r), RIM, False), (base(c, inner), FACE, False), (motif(c, inner * 1.6), INK, False)]


def stain(side):
    # an ink blot: a few overlapping discs around the centre, soft at its edge
    c = side / 2.0
    blobs = [(c, c, side * 0.3), (c - side * 0.16, c - side * 0.1, side * 0.17), (c + side * 0.17, c + side * 0.08, side * 0.16),
             (c + side * 0.05, c - side * 0.2, side * 0.14), (c - side * 0.08, c + side * 0.2, side * 0.15),
             (c + side * 0.3, c - side * 0.3, side * 0.05), (c - side * 0.32, c + side * 0.28, side * 0.04)]
    return [(union(*[disc(x, y, rr) for x, y, rr in blobs]), WHITE, False)]


# Region -> side of the menu decorations (as the bank's manifest makes them).
def decoration_side(region):
    if region == 240:
        return 128
    if 237 <= region <= 242 or region == 246 or 251 <= region <= 254 or 344 <= region <= 361:
        return 64
    return 32


DECORATIONS = list(range(237, 255)) + list(range(344, 362))


# The HUD's icon sheet: 4 x 4 cells of 64 texels (status and item icons),
# its rows counted from the bottom of the picture as the regions read them.
ICONS = [
    union(rect(29, 8, 35, 44), polygon([(32, 2), (36, 8), (28, 8)]), rect(22, 44, 42, 48), rect(29, 48, 35, 60)),  # blade
    union(rounded(20, 24, 44, 60, 6), rect(27, 10, 37, 26), rect(25, 6, 39, 11)),  # bottle
    union(disc(26, 38, 16), disc(38, 38, 16), rect(31, 10, 34, 24)),  # fruit
    union(ring(20, 20, 7, 13), rect(28, 26, 60, 32), rect(48, 32, 53, 42), rect(56, 32, 60, 40)),  # key
    minus(disc(32, 32, 24), ring(32, 32, 16, 18)),  # coin
    union(ring(32, 32, 10, 20), *[rect(28, 6, 36, 14)]),  # ring
    union(disc(22, 24, 12), disc(42, 24, 12), polygon([(11, 29), (53, 29), (32, 56)])),  # heart
    shield(10, 6, 54, 58),  # shield
    union(rect(28, 6, 36, 58), rounded(12, 6, 52, 24, 4)),  # hammer
    union(rect(29, 26, 35, 60), disc(32, 18, 10)),  # torch
    union(rect(26, 8, 38, 56), rect(8, 26, 56, 38)),  # care
    union(*[rounded(14 + 13 * i, 14, 22 + 13 * i, 56, 4) for i in range(3)]),  # ammunition
    ring(32, 32, 14, 24),  # rope
    minus(rounded(8, 10, 56, 54, 4), union(rect(22, 10, 23, 54), rect(41, 10, 42, 54))),  # map
    union(rounded(10, 22, 54, 58, 8), ring(32, 22, 8, 13)),  # bag
    star(32, 32, 11, 28),  # bonus
]


def icon_sheet():
    layers = []
    for a, shape in enumerate(ICONS):
        ox, oy = (a % 4) * 64, (3 - a // 4) * 64
        layers.append(((lambda s, ox, oy: lambda x, y: s(x - ox, y - oy))(shape, ox, oy), LIGHT, False))
    return layers


def strip_sheet():
    # two rows of sixteen bar pieces (eight cells, then the mirrored eight):
    # a rounded bar with a bright top edge, in the top band and in the band
    # a quarter down
    layers = []
    for band in (0, 64):
        for i in range(8):
            x0 = i * 32
            layers.append((rounded(x0 + 1, band + 3, x0 + 31, band + 29, 6), (150, 150, 140), False))
            layers.append((rounded(x0 + 3, band + 5, x0 + 29, band + 15, 4), LIGHT, False))
    return layers


def menu_art_jobs():
    jobs = []
    for region in DECORATIONS:
        side = decoration_side(region)
        jobs.append(("menu_%d.png" % region,
                     lambda region=region, side=side: render(stain(side) if region == 240 else
                                                             decoration(region, side), side, side, 3)))
    jobs.append(("hud_icons.png", lambda: render(icon_sheet(), 256, 256, 2)))
    jobs.append(("hud_strips.png", lambda: render(strip_sheet(), 256, 256, 2)))
    return jobs


def loading_background(width=1024, height=1024, shown_width=960, shown_height=720):
    # dusk over a line of dark hills: a sky graded from slate to amber at the
    # horizon, two hill ranges drawn as sums of sines, and a soft vignette;
    # plain per-texel colours, no supersampling (the picture is soft anyway).
    # (sx, sy) are positions on the screen, which shows the middle part.
    left = (width - shown_width) // 2
    top = (height - shown_height) // 2
    horizon = shown_height * 0.62
    far = [horizon - 40 - 30 * math.sin(sx / 97.0) - 18 * math.sin(sx / 31.0 + 1.3)
           for sx in range(-left, width - left)]
    near = [horizon + 30 - 45 * math.sin(sx / 151.0 + 0.7) - 12 * math.sin(sx / 43.0 + 2.1)
            for sx in range(-left, width - left)]
    rows = []
    for y in range(height):
        sy = y - top
        t = min(max(sy, 0) / horizon, 1.0)
        sky = (int(66 + 120 * t * t), int(78 + 70 * t * t), int(118 - 34 * t))
        row = bytearray(width * 4)
        dy = (sy - shown_height / 2.0) / (shown_height / 2.0)
        for x in range(width):
            if sy >= near[x]:
                c = (40, 36, 32)
            elif sy >= far[x]:
                c = (76, 70, 72)
            else:
                c = sky
            dx = (x - width / 2.0) / (shown_width / 2.0)
            v = max(0.0, 1.0 - 0.25 * (dx * dx + dy * dy))
            i = x * 4
            row[i] = min(255, int(2 * c[0] * v))
            row[i + 1] = min(255, int(2 * c[1] * v))
            row[i + 2] = min(255, int(2 * c[2] * v))
            row[i + 3] = 255
        rows.append(row)
    rows.reverse()
    return rows


def loading_icon(side=128, dots=8):
    # the level loading screen's turning icon: a ring of dots fading from a
    # bright head to a faint tail, warm white on transparent, at twice the
    # brightness it shows with (the screen draws it with a half-bright vertex
    # colour and turns it about its middle)
    rows = []
    c = side / 2.0
    ring = side * 0.36
    radius = side * 0.095
    centres = []
    for k in range(dots):
        a = 2.0 * math.pi * k / dots
        centres.append((c + ring * math.sin(a), c - ring * math.cos(a), 1.0 - 0.75 * k / dots))
    for y in range(side):
        row = bytearray(side * 4)
        for x in range(side):
            alpha = 0.0
            for cx, cy, level in centres:
                d = math.sqrt((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2)
                cover = max(0.0, min(1.0, radius + 0.5 - d))
                alpha = max(alpha, cover * level)
            i = x * 4
            row[i:i + 3] = bytes((255, 240, 214))
            row[i + 3] = int(round(255 * alpha))
        rows.append(row)
    return rows


# The day title card's two pictures (128 x 128, bank 0 textures 243 and 244):
# a dawn over the sea with the island's outline, and a night with a crescent
# moon over a palm. The card draws them with a half-bright vertex colour
# (0x808080), so they are stored at twice the brightness they show with; a
# soft oval edge lets them melt into the card's black veil. Plain per-texel
# colours with 3 x 3 supersampling of the outlines.
def day_card_picture(night, side=128):
    horizon = side * 0.62
    palm = union(polygon([(88, 128), (95, 128), (92, 70), (88, 58), (85, 59), (89, 72)]),
                 *[polygon([(87, 58), (87 + dx * 0.5, 58 + dy * 0.3 - 7), (87 + dx, 58 + dy),
                            (87 + dx * 0.5, 58 + dy * 0.3 - 2)])
                   for dx, dy in ((-30, 16), (-24, 26), (28, 14), (24, 26), (-8, -4), (10, -4))])
    island = lambda x, y: y >= horizon - 14 * math.exp(-((x - 40) / 22.0) ** 2) - 6 * math.exp(-((x - 70) / 9.0) ** 2)
    moon = minus(disc(34, 30, 13), disc(40, 26, 12))
    stars = union(*[disc(x, y, 0.9) for x, y in ((12, 14), (62, 10), (80, 34), (104, 18), (118, 40), (50, 48),
                                                  (96, 8), (22, 52), (70, 56), (112, 62))])
    sun = disc(84, horizon, 15)
    rows = []
    n = 3
    for y in range(side):
        row = bytearray(side * 4)
        for x in range(side):
            acc = [0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    px, py = x + (sx + 0.5) / n, y + (sy + 0.5) / n
                    t = py / side
                    if night:
                        c = (14 + 30 * t, 18 + 34 * t, 44 + 40 * t)
                        if py > horizon:
                            c = (10, 16, 30 + 10 * math.sin(px / 5.0 + py))
                        if moon(px, py) or stars(px, py):
                            c = (230, 226, 200)
                        if palm(px, py):
                            c = (6, 6, 10)
                    else:
                        k = min(py / horizon, 1.0)
                        c = (60 + 170 * k * k, 70 + 90 * k * k, 110 - 30 * k)
                        if py > horizon:
                            glint = max(0.0, 1.0 - abs(px - 84) / 14.0) * (0.5 + 0.5 * math.sin(py * 1.7))
                            c = (40 + 150 * glint, 50 + 90 * glint, 80 + 20 * glint)
                        if sun(px, py) and py <= horizon:
                            c = (255, 230, 170)
                        if island(px, py) and px < 78:
                            c = (24, 20, 22)
                    for i in range(3):
                        acc[i] += c[i]
            dx, dy = (x + 0.5 - side / 2.0) / (side / 2.0), (y + 0.5 - side / 2.0) / (side / 2.0)
            edge = max(0.0, min(1.0, (1.0 - math.sqrt(dx * dx + dy * dy)) / 0.18))
            i = x * 4
            for k in range(3):
                row[i + k] = min(255, int(2 * acc[k] / (n * n)))
            row[i + 3] = int(round(255 * edge))
        rows.append(row)
    return rows


# The rain's two pictures (bank 0 textures 739 and 114). The drop is a streak
# across the texture's width (u) and along its height (v): thin and soft at
# the sides, brightest at the head (v = 0, the end that leads the fall) and
# fading out along the tail. The splash is the crown a drop throws up seen
# from above: a soft ring with a faint middle and a few beads around it.
def rain_drop_picture(width=16, height=64):
    rows = []
    for y in range(height):
        row = bytearray(width * 4)
        v = (y + 0.5) / height
        along = min(1.0, v / 0.08) * (1.0 - v) ** 1.5
        for x in range(width):
            u = (x + 0.5) / width - 0.5
            across = math.exp(-(u / 0.16) ** 2)
            i = x * 4
            row[i:i + 3] = b"\xff\xff\xff"
            row[i + 3] = int(round(255 * min(1.0, across * along * 1.4)))
        rows.append(row)
    return rows


def rain_splash_picture(side=64):
    beads = [(side / 2 + 0.4 * side * math.cos(a), side / 2 + 0.4 * side * math.sin(a))
             for a in (0.3, 1.4, 2.2, 3.3, 4.1, 5.2)]
    rows = []
    for y in range(side):
        row = bytearray(side * 4)
        for x in range(side):
            px, py = x + 0.5 - side / 2.0, y + 0.5 - side / 2.0
            r = math.sqrt(px * px + py * py) / (side / 2.0)
            ring = math.exp(-((r - 0.62) / 0.1) ** 2)
            middle = 0.25 * max(0.0, 1.0 - r / 0.5)
            bead = max(math.exp(-((x + 0.5 - bx) ** 2 + (y + 0.5 - by) ** 2) / 3.0) for bx, by in beads)
            a = min(1.0, ring + middle + 0.8 * bead) * max(0.0, min(1.0, (1.0 - r) / 0.08))
            i = x * 4
            row[i:i + 3] = b"\xff\xff\xff"
            row[i + 3] = int(round(255 * a))
        rows.append(row)
    return rows


# The travel map's pictures (bank 0 textures 475, 476 and 477: resource ids
# 66011-66013). The map is 1024 x 1024, drawn at its size in the middle of
# the 960 x 720 screen with a negative vertical scale and a half-bright
# vertex colour, so it is stored bottom row first at twice the brightness it
# shows with. Its routes are given in a map space 1120 wide whose x = 160 is
# the screen's left edge: a map point (mx, my) is texel (mx - 128, my + 152)
# counted from the top. Four islands lie where the routes start and end; the
# sea darkens towards the edges. The dot (32 x 32) and the boat icon
# (256 x 256) are drawn half-bright too, but with positive scales: they are
# stored top row first.
TRAVEL_MAP_SIDE = 1024
TRAVEL_MAP_LEFT = 128
TRAVEL_MAP_TOP = 152

# Each island: (anchors (map x, map y, radius)), its sand and its grass.
TRAVEL_ISLANDS = [
    # the east island (level 4): the three routes leave from its west coast
    [(935, 545, 72), (904, 480, 26), (840, 606, 26), (1000, 585, 30), (880, 585, 40)],
    # the middle island (level 5)
    [(665, 505, 46), (700, 540, 24), (565, 462, 22), (745, 468, 22), (615, 480, 32)],
    # the west island (level 2), long from south-west to north-east
    [(430, 250, 80), (290, 320, 40), (355, 290, 50), (445, 310, 30), (530, 200, 50), (605, 170, 28)],
    # the north island (level 3)
    [(850, 220, 56), (795, 95, 26), (815, 150, 36), (818, 290, 24), (885, 325, 24)],
]


def travel_island_field(islands, mx, my):
    best = 0.0
    for anchors in islands:
        f = 0.0
        for ax, ay, r in anchors:
            d2 = (mx - ax) ** 2 + (my - ay) ** 2
            f += r * r / (d2 + 1.0)
        best = max(best, f)
    return best


def travel_map_picture(side=TRAVEL_MAP_SIDE):
    # island boxes in texel space, so the field is only summed near land
    boxes = []
    for anchors in TRAVEL_ISLANDS:
        x0 = min(ax - 2 * r for ax, ay, r in anchors) - TRAVEL_MAP_LEFT
        x1 = max(ax + 2 * r for ax, ay, r in anchors) - TRAVEL_MAP_LEFT
        y0 = min(ay - 2 * r for ax, ay, r in anchors) + TRAVEL_MAP_TOP
        y1 = max(ay + 2 * r for ax, ay, r in anchors) + TRAVEL_MAP_TOP
        boxes.append((x0, y0, x1, y1, anchors))
    rows = []
    for y in range(side):
        row = bytearray(side * 4)
        # distance from the middle of the shown part, for the darker edges
        dy = (y - TRAVEL_MAP_TOP - 360.0) / 360.0
        for x in range(side):
            dx = (x - TRAVEL_MAP_LEFT + 160.0 - 480.0) / 480.0
            shade = max(0.35, 1.0 - 0.45 * (dx * dx + dy * dy))
            wave = 0.04 * math.sin((x + 2 * y) / 9.0) * math.sin((x - y) / 23.0)
            c = (40 * (shade + wave), 86 * (shade + wave), 120 * (shade + wave))
            mx, my = x + TRAVEL_MAP_LEFT, y - TRAVEL_MAP_TOP
            near = [b[4] for b in boxes if b[0] <= x <= b[2] and b[1] <= y <= b[3]]
            if near:
                f = travel_island_field(near, mx, my)
                if f >= 1.6:
                    hill = min(1.0, (f - 1.6) / 3.0)
                    c = (78 + 40 * hill, 112 - 10 * hill, 56 + 10 * hill)
                elif f >= 1.0:
                    c = (196, 176, 122)
                elif f >= 0.8:
                    # the shallows around each coast
                    c = (70 * shade, 140 * shade, 150 * shade)
            i = x * 4
            row[i] = min(255, int(c[0]))
            row[i + 1] = min(255, int(c[1]))
            row[i + 2] = min(255, int(c[2]))
            row[i + 3] = 255
        rows.append(row)
    rows.reverse()
    return rows


def travel_dot_picture(side=32):
    # a red mark with a pale rim, soft at its edge (twice the brightness it
    # shows with)
    rows = []
    for y in range(side):
        row = bytearray(side * 4)
        for x in range(side):
            r = math.sqrt((x + 0.5 - side / 2.0) ** 2 + (y + 0.5 - side / 2.0) ** 2)
            a = max(0.0, min(1.0, 7.5 - r))
            c = (230, 60, 40) if r < 5.0 else (250, 236, 200)
            i = x * 4
            row[i:i + 3] = bytes(c)
            row[i + 3] = int(round(255 * a))
        rows.append(row)
    return rows


def travel_icon_picture(side=256):
    # a small sailing boat, upright (the map rocks it about its middle)
    hull = polygon([(78, 170), (178, 170), (160, 196), (96, 196)])
    mast = rect(125, 70, 131, 172)
    sail = polygon([(133, 74), (133, 162), (182, 162)])
    jib = polygon([(123, 90), (123, 162), (88, 162)])
    layers = [(hull, (150, 92, 50), False), (mast, (90, 60, 40), False), (sail, (250, 246, 232), False),
              (jib, (236, 228, 208), False)]
    rows = render(layers, side, side, 2)
    # twice the brightness it shows with
    out = []
    for row in rows:
        b = bytearray(row)
        for i in range(0, len(b), 4):
            for k in range(3):
                b[i + k] = min(255, 2 * b[i + k])
        out.append(b)
    return out


def jobs():
    # (file name, drawing) of every picture, in the order they are written
    out = []
    for region, layers in sorted(PIECES.items()):
        out.append(("hud_%d.png" % region, lambda layers=layers: render(layers)))
    for name, (width, height, layers) in sorted(FIXED.items()):
        out.append((name + ".png", lambda width=width, height=height, layers=layers: render(layers, width, height)))
    out += menu_art_jobs()
    for name, layers in sorted(ITEMS.items()):
        out.append(("item_%s.png" % name, lambda layers=layers: item_picture(layers)))
    out += [("loading_background.png", loading_background), ("loading_icon.png", loading_icon),
            ("day_card_dawn.png", lambda: day_card_picture(False)),
            ("day_card_night.png", lambda: day_card_picture(True)),
            ("rain_drop.png", rain_drop_picture), ("rain_splash.png", rain_splash_picture),
            ("travel_map.png", travel_map_picture), ("travel_dot.png", travel_dot_picture),
            ("travel_icon.png", travel_icon_picture)]
    return out


def run(argv, all_jobs, usage):
    # OUT_DIR draws every picture there; --list only names them (the build
    # lists them as its outputs, so a missing one is drawn again)
    if len(argv) == 2 and argv[1] == "--list":
        sys.stdout.write(";".join(name for name, _ in all_jobs) + "\n")
        return 0
    if len(argv) != 2:
        sys.stderr.write(usage)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    for name, draw in all_jobs:
        write_png(os.path.join(out, name), draw())
    return 0


def main():
    return run(sys.argv, jobs(), "usage: make_hud_art.py OUT_DIR | --list\n")


if __name__ == "__main__":
    sys.exit(main())
