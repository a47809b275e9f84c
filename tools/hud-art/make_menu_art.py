#!/usr/bin/env python3
"""Draws the menus' buttons, the prompt glyphs and the pieces of the item,
talk and skill screens as RGBA PNG files, with the shapes and the renderer of
make_hud_art.py.

    make_menu_art.py OUT_DIR

Written files:
- "button_<region>.png", 64 x 64: the button plate 193 and its symbols
  362-365, the padlock 467, and the take-off/reset (270) and learn (277)
  buttons. They are the 32 x 32 drawings of make_hud_art.py at twice their
  size, so that a button at scale 1 covers the 93 x 95 hit area of the page
  arrows and the Back and Validate buttons sit beside their captions.
- "glyph_<name>.png", 64 x 64: the pad glyphs 0x10126 and 0x10128..0x1012F
  that the platform table names besides the four of make_hud_art.py (sticks,
  direction pad, start and select, shoulders and triggers).
- "tag_<name>.png": the pictures of the text tags besides the pad glyphs:
  the direction pad's four ways, a star, a banner, a coin and an arrow
  (32 x 32) and a heart (64 x 64).
- "piece_<region>.png": the pickup highlight 186, the talk icons 336-338,
  the attention mark 340, the empty item box 399, the equipped sign 461, the
  fuel and fire ingredients 462 and 463, the main menu's emblem 465 (128 x
  128), the item kind badges 424-429 and 474, the challenge medals 367, 381
  and 478, the outfit mark 417, the outfit button's plate 450 (256 x 64) and
  the character selection's silhouettes 368-375 (128 x 256: each character
  in its own outfit and its alternative one, and an unknown figure).
- "pad_picture.png", 512 x 256: the game pad of the controls screen.
- "credits_469.png", 960 x 720: the credits' background, an island at dusk
  seen from the sea, stored upside down (the credits draw region 469 with a
  negative vertical scale).
Light shapes on transparent (or on a dark plate where a screen draws them
over its own panels); the screens tint them with their vertex colours.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_hud_art as art  # noqa: E402

from make_hud_art import (DARK, LIGHT, WHITE, arrow_left, check, disc, minus, polygon, rect, ring,  # noqa: E402
                          rounded, star, union)


def scaled(layers, k):
    """The layers of a drawing made for a smaller picture, k times larger."""
    out = []
    for shape, colour, is_level in layers:
        out.append(((lambda s: lambda x, y: s(x / k, y / k))(shape), colour, is_level))
    return out


# The 32 x 32 drawings of make_hud_art.py, and the two buttons of the
# inventory and skill screens in the same style: a symbol over the plate.
def reset_arrow(cx, cy):
    # a circular arrow: three quarters of a ring with its head
    return union(minus(ring(cx, cy, 6.5, 10), polygon([(cx, cy), (cx + 16, cy - 16), (cx + 16, cy)])),
                 polygon([(cx + 3, cy - 13.5), (cx + 13, cy - 8), (cx + 4, cy - 2)]))


BUTTONS = dict(art.BUTTONS)
BUTTONS[270] = [(disc(16, 16, 15.5), LIGHT, False), (disc(16, 16, 13), (70, 58, 50), False),
                (reset_arrow(16, 17), WHITE, False)]
BUTTONS[277] = [(disc(16, 16, 15.5), LIGHT, False), (disc(16, 16, 13), (70, 58, 50), False),
                (union(rect(14, 7, 18, 25), rect(7, 14, 25, 18)), WHITE, False)]


def letter_l(cx, cy, s):
    return union(rect(cx - s * 0.45, cy - s, cx - s * 0.1, cy + s), rect(cx - s * 0.45, cy + s * 0.65, cx + s * 0.5, cy + s))


def letter_r(cx, cy, s):
    bowl = minus(rounded(cx - s * 0.5, cy - s, cx + s * 0.5, cy + s * 0.15, s * 0.5),
                 rounded(cx - s * 0.15, cy - s * 0.68, cx + s * 0.18, cy - s * 0.17, s * 0.22))
    return union(rect(cx - s * 0.5, cy - s, cx - s * 0.15, cy + s), bowl,
                 polygon([(cx - s * 0.05, cy + s * 0.05), (cx + s * 0.3, cy + s * 0.05), (cx + s * 0.6, cy + s),
                          (cx + s * 0.22, cy + s)]))


def pad_glyph(colour, symbol):
    # the face of a pad button: a coloured disc with a light rim, its symbol in white
    return [(disc(32, 32, 29), colour, False), (ring(32, 32, 26, 29), LIGHT, False), (symbol, WHITE, False)]


def stick(side):
    # a thumb stick seen from above, with an arrow showing which one
    head = polygon([(32 + side * 22, 32), (32 + side * 15, 25), (32 + side * 15, 39)])
    return union(ring(32, 32, 10, 14), disc(32, 32, 5.5), head)


def shoulder(letter):
    return union(minus(rounded(10, 14, 54, 30, 7), rounded(13, 17, 51, 27, 4)), letter(32, 42, 8))


def trigger(letter):
    return union(minus(rounded(20, 8, 44, 34, 10), rounded(23, 11, 41, 31, 7)), letter(32, 45, 7))


GREY = (96, 92, 100)
GLYPHS = {
    "left_stick": pad_glyph(GREY, stick(-1)),
    "right_stick": pad_glyph(GREY, stick(1)),
    "dpad": pad_glyph(GREY, union(rounded(26, 12, 38, 52, 2), rounded(12, 26, 52, 38, 2))),
    "start": pad_glyph(GREY, union(*[rounded(18, 21 + 9 * i, 46, 25 + 9 * i, 2) for i in range(3)])),
    "select": pad_glyph(GREY, union(minus(rounded(16, 16, 38, 38, 3), rounded(19, 19, 35, 35, 2)),
                                    rounded(26, 26, 48, 48, 3))),
    "left_shoulder": pad_glyph((120, 100, 150), shoulder(letter_l)),
    "right_shoulder": pad_glyph((120, 100, 150), shoulder(letter_r)),
    "left_trigger": pad_glyph((150, 110, 80), trigger(letter_l)),
    "right_trigger": pad_glyph((150, 110, 80), trigger(letter_r)),
}


def arrow_way(angle):
    # the direction pad with one way lit: an arrow turned from pointing left
    c, s_ = math.cos(angle), math.sin(angle)
    head = arrow_left(32, 32, 17)
    return lambda x, y: head(32 + (x - 32) * c + (y - 32) * s_, 32 - (x - 32) * s_ + (y - 32) * c)


def heart(cx, cy, s):
    return union(disc(cx - s * 0.5, cy - s * 0.2, s * 0.55), disc(cx + s * 0.5, cy - s * 0.2, s * 0.55),
                 polygon([(cx - s * 1.02, cy), (cx + s * 1.02, cy), (cx, cy + s * 1.1)]))


# The pictures of the inline text tags that are not pad buttons: 32 x 32
# (their indices are sprite regions' pictures too) but the heart, 64 x 64.
DPAD_GREY = (96, 92, 100)
TAG_PICTURES = {
    "dpad_left": (32, 32, scaled(pad_glyph(DPAD_GREY, arrow_way(0.0)), 0.5)),
    "dpad_right": (32, 32, scaled(pad_glyph(DPAD_GREY, arrow_way(math.pi)), 0.5)),
    "dpad_up": (32, 32, scaled(pad_glyph(DPAD_GREY, arrow_way(-math.pi / 2)), 0.5)),
    "dpad_down": (32, 32, scaled(pad_glyph(DPAD_GREY, arrow_way(math.pi / 2)), 0.5)),
    "star": (32, 32, [(star(16, 17, 6, 14.5), LIGHT, False)]),
    "banner": (32, 32, [(rounded(1, 9, 31, 23, 3), (150, 60, 50), False),
                        (minus(rounded(1, 9, 31, 23, 3), rounded(3, 11, 29, 21, 2)), LIGHT, False)]),
    "coin": (32, 32, [(disc(16, 16, 14), (200, 160, 60), False), (ring(16, 16, 10, 12), LIGHT, False)]),
    "arrow": (32, 32, [(arrow_left(16, 16, 13), LIGHT, False)]),
    "heart": (64, 64, [(heart(32, 30, 22), (190, 50, 60), False)]),
}


def bubble(cx, cy):
    # a speech bubble: a rounded body with its tail at the lower left
    return union(rounded(cx - 26, cy - 22, cx + 26, cy + 16, 12),
                 polygon([(cx - 14, cy + 10), (cx - 2, cy + 14), (cx - 18, cy + 28)]))


def ring_level(cx, cy, r, width):
    # a soft ring: full on its radius, falling off on both sides
    def level(x, y):
        d = abs(math.sqrt((x - cx) ** 2 + (y - cy) ** 2) - r) / width
        return max(0.0, 1.0 - d) ** 1.5
    return level


def jerrycan(cx, cy):
    body = minus(rounded(cx - 9, cy - 8, cx + 9, cy + 13, 2), polygon([(cx - 6, cy - 5), (cx + 6, cy + 10), (cx + 4, cy + 11),
                                                                       (cx - 7, cy - 3)]))
    return union(body, minus(rounded(cx - 6, cy - 13, cx + 4, cy - 7, 2), rect(cx - 3, cy - 11, cx + 1, cy - 9)),
                 rect(cx + 5, cy - 12, cx + 8, cy - 8))


def flame(cx, cy, s):
    return union(polygon([(cx, cy - s), (cx + s * 0.55, cy), (cx + s * 0.5, cy + s * 0.6), (cx, cy + s * 0.85),
                          (cx - s * 0.5, cy + s * 0.6), (cx - s * 0.55, cy + s * 0.05), (cx - s * 0.25, cy - s * 0.3),
                          (cx - s * 0.2, cy + s * 0.1)]), disc(cx, cy + s * 0.4, s * 0.45))


def badge(symbol):
    # a small round badge: a dark disc with a light rim and its symbol
    return [(disc(16, 16, 15), LIGHT, False), (disc(16, 16, 12.5), (58, 46, 40), False), (symbol, LIGHT, False)]


def emblem(c):
    # the main menu's emblem: a ringed shield with a crossed blade and torch
    # and a star, all in one colour (the menu tints it)
    s = c / 64.0
    shield_outer = art.shield(c - 40 * s, c - 44 * s, c + 40 * s, c + 48 * s)
    shield_inner = art.shield(c - 33 * s, c - 37 * s, c + 33 * s, c + 38 * s)
    blade = polygon([(c - 24 * s, c - 24 * s), (c - 19 * s, c - 29 * s), (c + 22 * s, c + 14 * s), (c + 17 * s, c + 19 * s)])
    torch = polygon([(c + 24 * s, c - 24 * s), (c + 19 * s, c - 29 * s), (c - 22 * s, c + 14 * s), (c - 17 * s, c + 19 * s)])
    return [(union(ring(c, c, 55 * s, 62 * s), minus(shield_outer, shield_inner), blade, torch,
                   star(c, c - 4 * s, 5 * s, 13 * s), disc(c, c + 26 * s, 5 * s)), WHITE, False)]


# region -> (side, layers)
PIECES = {
    186: (64, [(ring_level(32, 32, 22, 9), WHITE, True), (ring(32, 32, 21, 23), WHITE, False)]),
    # talk icons: an offer (an exclamation mark), a reminder (three dots), a turn-in (a check)
    336: (64, [(bubble(32, 28), (250, 230, 150), False),
               (union(rounded(29.5, 12, 34.5, 30, 2), disc(32, 36, 3)), DARK, False)]),
    337: (64, [(bubble(32, 28), (200, 200, 190), False),
               (union(disc(21, 25, 4), disc(32, 25, 4), disc(43, 25, 4)), DARK, False)]),
    338: (64, [(bubble(32, 28), (170, 230, 150), False), (check(32, 27, 13), DARK, False)]),
    340: (32, [(star(16, 16, 6, 15), (250, 236, 170), False), (disc(16, 16, 3), WHITE, False)]),
    # an empty item box: a slashed ring
    399: (32, [(union(ring(16, 16, 9, 12), polygon([(8, 22), (22, 8), (24, 10), (10, 24)])), LIGHT, False)]),
    461: (32, badge(check(16, 17, 7))),
    462: (32, [(jerrycan(16, 17), LIGHT, False)]),
    463: (32, [(flame(16, 16, 13), LIGHT, False)]),
    465: (128, emblem(64)),
    # item kind badges
    424: (32, badge(polygon([(16, 6), (19, 20), (16, 26), (13, 20)]))),                      # a blade
    425: (32, badge(union(disc(16, 16, 5), ring(16, 16, 7.5, 9)))),                          # anything else
    426: (32, badge(union(rounded(12, 7, 20, 25, 3), rect(12, 21, 20, 25)))),                # a cartridge
    427: (32, badge(union(polygon([(16, 6), (22, 17), (10, 17)]), disc(16, 19, 6)))),         # a drop
    428: (32, badge(union(rect(14, 7, 18, 25), rect(7, 14, 25, 18)))),                       # care
    429: (32, badge(art.shield(9, 7, 23, 25))),                                              # armour
    474: (32, badge(flame(16, 16, 9))),                                                     # a burning item
}


def medal(points):
    # a round medal on its ribbon, with as many star points as its rank
    ribbon = union(polygon([(20, 2), (30, 2), (36, 26), (28, 30)]), polygon([(44, 2), (34, 2), (28, 26), (36, 30)]))
    return [(ribbon, LIGHT, False), (disc(32, 40, 20), LIGHT, False), (disc(32, 40, 16), (90, 80, 70), False),
            (star(32, 40, 6, 13, points), WHITE, False)]


def figure(shoulders=1.0, hair=None, hat=None, coat=False, pack=False):
    """A standing figure in a 128 x 256 picture, facing the viewer."""
    w = 30 * shoulders
    parts = [disc(64, 38, 19), rect(57, 52, 71, 66),                                   # head and neck
             rounded(64 - w, 62, 64 + w, 150, 14),                                       # torso
             polygon([(64 - w, 66), (64 - w - 12, 72), (64 - w - 16, 150), (64 - w - 4, 152)]),   # arms
             polygon([(64 + w, 66), (64 + w + 12, 72), (64 + w + 16, 150), (64 + w + 4, 152)]),
             disc(64 - w - 10, 156, 7), disc(64 + w + 10, 156, 7),                      # hands
             polygon([(64 - w + 4, 140), (63, 140), (58, 244), (40, 244)]),              # legs
             polygon([(64 + w - 4, 140), (65, 140), (70, 244), (88, 244)]),
             rounded(34, 238, 60, 250, 5), rounded(68, 238, 94, 250, 5)]                 # feet
    if hair == "long":
        parts.append(polygon([(45, 30), (83, 30), (90, 92), (38, 92)]))
    elif hair == "short":
        parts.append(rounded(44, 16, 84, 40, 12))
    if hat == "hood":
        parts.append(union(rounded(40, 12, 88, 52, 22), polygon([(42, 40), (86, 40), (96, 70), (32, 70)])))
    elif hat == "cap":
        parts.append(union(rounded(44, 14, 84, 34, 10), rect(40, 28, 96, 34)))
    elif hat == "pilot":
        parts.append(union(rounded(43, 14, 85, 40, 14), rect(42, 30, 86, 36)))
    elif hat == "brim":
        parts.append(union(rounded(48, 8, 80, 30, 8), rounded(32, 26, 96, 32, 3)))
    if coat:
        parts.append(polygon([(64 - w - 2, 64), (64 + w + 2, 64), (64 + w + 10, 190), (64 - w - 10, 190)]))
    if pack:
        parts.append(rounded(64 + w - 6, 70, 64 + w + 14, 130, 6))
    return [(union(*parts), WHITE, False)]


def unknown_figure():
    # a plain figure with a question mark on its chest
    layers = figure()
    mark = union(minus(ring(64, 92, 10, 16), rect(40, 92, 64, 120)), rect(60, 100, 68, 114), disc(64, 124, 4))
    return layers + [(mark, DARK, False)]


def outfit_mark():
    # a shirt on a hanger
    hanger = union(ring(32, 12, 4, 6.5), polygon([(32, 16), (52, 30), (50, 33), (32, 21), (14, 33), (12, 30)]))
    shirt = polygon([(18, 32), (46, 32), (58, 42), (52, 50), (46, 46), (46, 60), (18, 60), (18, 46), (12, 50),
                     (6, 42)])
    return [(union(minus(hanger, rect(30, 12, 34, 14)), shirt), WHITE, False)]


def outfit_plate():
    # the plate behind the outfit button: a light rounded bar with a rim, so
    # that the button's black caption reads on it
    return [(rounded(2, 4, 254, 60, 16), (150, 140, 130), False), (rounded(7, 9, 249, 55, 12), WHITE, False)]


def pad_picture():
    # the controls screen's game pad seen from above, 512 x 256: body with
    # its grips, shoulders, both sticks, the direction pad, the four face
    # buttons and the two small middle buttons; the screen's labels sit
    # left and right of it
    rim = (120, 112, 104)
    body = (214, 208, 196)
    part = (150, 140, 130)
    shape = union(rounded(96, 44, 416, 196, 60), disc(140, 176, 66), disc(372, 176, 66))
    outline = union(rounded(90, 38, 422, 202, 64), disc(140, 176, 72), disc(372, 176, 72))
    cross = union(rect(186, 148, 214, 204), rect(172, 162, 228, 190))
    layers = [
        (union(rounded(114, 14, 204, 48, 12), rounded(308, 14, 398, 48, 12)), rim, False),
        (outline, rim, False),
        (shape, body, False),
        (ring(168, 106, 24, 32), DARK, False),
        (disc(168, 106, 22), part, False),
        (ring(318, 166, 24, 32), DARK, False),
        (disc(318, 166, 22), part, False),
        (cross, DARK, False),
        (rounded(226, 92, 250, 104, 5), DARK, False),
        (rounded(262, 92, 286, 104, 5), DARK, False),
    ]
    for cx, cy in ((352, 78), (378, 104), (326, 104), (352, 130)):
        layers.append((disc(cx, cy, 13), DARK, False))
        layers.append((disc(cx, cy, 9), part, False))
    return layers


def credits_picture():
    # computed pixel by pixel (a full-screen picture is too large for the
    # supersampled shape renderer): a dusk sky with a few stars, the sun on
    # the horizon, the sea with the sun's glitter and two dark hills
    width, height, horizon = 960, 720, 430.0
    rows = []
    for y in range(height):
        row = [0] * (width * 4)
        for x in range(width):
            if y < horizon:
                t = y / horizon
                colour = [30 + 120 * t * t, 28 + 52 * t * t, 60 - 10 * t]
                d = math.hypot(x - 640.0, y - 410.0)
                if d < 58.0:
                    colour = [232.0, 156.0, 84.0]
                elif d < 160.0:
                    glow = (160.0 - d) / 160.0 * 0.5
                    colour = [c + (h - c) * glow for c, h in zip(colour, (232.0, 156.0, 84.0))]
                if y < 220 and (x * 7919 + y * 104729) % 2903 == 0:
                    colour = [200.0, 200.0, 210.0]
            else:
                t = (y - horizon) / (height - horizon)
                colour = [30 - 20 * t, 40 - 25 * t, 72 - 40 * t]
                spread = 40.0 + 160.0 * t
                if abs(x - 640.0) < spread and int(y) % 7 < 2 and (x * 31 + y * 17) % 11 < 6:
                    colour = [c + 0.45 * (h - c) for c, h in zip(colour, (232.0, 156.0, 84.0))]
            for cx, cy, rx, ry in ((200.0, 470.0, 300.0, 110.0), (420.0, 452.0, 150.0, 48.0)):
                if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 < 1.0 and y < horizon + 6:
                    colour = [22.0, 16.0, 22.0]
            row[4 * x:4 * x + 4] = [int(round(colour[0])), int(round(colour[1])), int(round(colour[2])), 255]
        rows.append(row)
    rows.reverse()
    return rows


# region -> (width, height, layers)
SIZED = {
    367: (64, 64, medal(5)),
    381: (64, 64, medal(8)),
    478: (64, 64, medal(4)),
    417: (64, 64, outfit_mark()),
    450: (256, 64, outfit_plate()),
    # silhouettes: maren (370, 371), brody (368, 369), idris (372, 373), ivana (374), unknown (375)
    370: (128, 256, figure(0.9, hair="long")),
    371: (128, 256, figure(0.9, hair="long", coat=True)),
    368: (128, 256, figure(1.3, hair="short")),
    369: (128, 256, figure(1.3, hat="cap", pack=True)),
    372: (128, 256, figure(0.95, hat="hood")),
    373: (128, 256, figure(0.95, hat="brim", coat=True)),
    374: (128, 256, figure(1.05, hat="pilot", pack=True)),
    375: (128, 256, unknown_figure()),
}


def jobs():
    out = []
    for region, (width, height, layers) in sorted(SIZED.items()):
        out.append(("piece_%d.png" % region,
                    lambda width=width, height=height, layers=layers: art.render(layers, width, height, 2)))
    for region, layers in sorted(BUTTONS.items()):
        out.append(("button_%d.png" % region, lambda layers=layers: art.render(scaled(layers, 2.0), 64, 64, 3)))
    for name, layers in sorted(GLYPHS.items()):
        out.append(("glyph_%s.png" % name, lambda layers=layers: art.render(layers, 64, 64, 3)))
    for name, (width, height, layers) in sorted(TAG_PICTURES.items()):
        out.append(("tag_%s.png" % name,
                    lambda width=width, height=height, layers=layers: art.render(layers, width, height, 3)))
    out.append(("pad_picture.png", lambda: art.render(pad_picture(), 512, 256, 2)))
    out.append(("credits_469.png", credits_picture))
    for region, (side, layers) in sorted(PIECES.items()):
        out.append(("piece_%d.png" % region, lambda side=side, layers=layers: art.render(layers, side, side, 3)))
    return out


def main():
    return art.run(sys.argv, jobs(), "usage: make_menu_art.py OUT_DIR | --list\n")


if __name__ == "__main__":
    sys.exit(main())
