#!/usr/bin/env python3
"""Draws the effects' textures as RGBA PNG files.

    make_fx_art.py OUT_DIR

Every picture is white (or near white) on transparent: the effects tint their
particles with vertex colours. The blood pictures and the stains are the
exception: blood sprays, impact streaks and the decals laid on the ground draw
them with a grey vertex colour, which leaves the texture's own colour, so they
are dark red. The soft pictures (glows, flames, smoke, dust)
are alpha ramps that reach 0 well inside their edge, so a quad never shows its
corners; the glowing ones (flash, glow, sparks, embers, flames, fire puffs)
also carry the ramp in their colour, which keeps them soft when they are added
to the scene rather than blended. Each file is named "fx_<name>.png"; the
Common bank packs them at the effects' texture indices. The pictures come from
small seeded random shapes, so every build draws the same ones.
"""
import math
import os
import random
import struct
import sys
import zlib


def write_png(path, width, height, pixels):
    rows = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def smooth(e0, e1, v):
    t = clamp01((v - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def value_noise(seed, cells):
    """A smooth, wrapping value noise on [0, 1) x [0, 1) with cells x cells lattice points."""
    rng = random.Random(seed)
    lattice = [[rng.random() for _ in range(cells)] for _ in range(cells)]

    def at(u, v):
        x, y = u * cells, v * cells
        x0, y0 = int(math.floor(x)), int(math.floor(y))
        fx, fy = smooth(0, 1, x - x0), smooth(0, 1, y - y0)
        a = lattice[y0 % cells][x0 % cells]
        b = lattice[y0 % cells][(x0 + 1) % cells]
        c = lattice[(y0 + 1) % cells][x0 % cells]
        d = lattice[(y0 + 1) % cells][(x0 + 1) % cells]
        return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy
    return at


def render(size, level, glowing, tint=(255, 255, 255)):
    """level(u, v) -> coverage 0..1 at the texel centre (u, v in 0..1, v down)."""
    out = bytearray(size * size * 4)
    for y in range(size):
        for x in range(size):
            a = clamp01(level((x + 0.5) / size, (y + 0.5) / size))
            k = a if glowing else 1.0
            i = (y * size + x) * 4
            out[i] = int(round(tint[0] * k))
            out[i + 1] = int(round(tint[1] * k))
            out[i + 2] = int(round(tint[2] * k))
            out[i + 3] = int(round(255 * a))
    return out


def radial(u, v):
    return math.sqrt((u - 0.5) ** 2 + (v - 0.5) ** 2) * 2.0


# ---- the pictures -------------------------------------------------------

def soft_blob(u, v):
    d = radial(u, v)
    return math.exp(-4.0 * d * d) * (1.0 - smooth(0.8, 1.0, d))


def flash(u, v):
    d = radial(u, v)
    return clamp01(1.0 - d) ** 2.2 + 0.35 * math.exp(-60.0 * d * d)


def spark(u, v):
    # A bright centre with four thin rays.
    x, y = (u - 0.5) * 2, (v - 0.5) * 2
    d = math.sqrt(x * x + y * y)
    core = math.exp(-30.0 * d * d)
    rays = max(math.exp(-400.0 * y * y), math.exp(-400.0 * x * x)) * clamp01(1.0 - d)
    return core + 0.8 * rays


def sparkle(u, v):
    # A small star: a soft centre with four rays and four shorter diagonal ones.
    x, y = (u - 0.5) * 2, (v - 0.5) * 2
    d = math.sqrt(x * x + y * y)
    core = math.exp(-40.0 * d * d)
    a, b = (x + y) * 0.7071, (x - y) * 0.7071
    rays = max(math.exp(-300.0 * y * y), math.exp(-300.0 * x * x)) * clamp01(1.0 - d) ** 1.5
    diagonals = max(math.exp(-300.0 * a * a), math.exp(-300.0 * b * b)) * clamp01(1.0 - 1.6 * d) ** 1.5
    return core + 0.8 * rays + 0.5 * diagonals


def streak(u, v):
    # Long along v, thin along u, brightest towards the head (v = 0).
    x = (u - 0.5) * 2
    across = math.exp(-18.0 * x * x)
    along = clamp01(1.0 - v) ** 0.7 * smooth(0.0, 0.08, v) * (1.0 - smooth(0.9, 1.0, v))
    return across * along


def ember(u, v):
    d = radial(u, v)
    return clamp01(1.0 - d / 0.55) ** 1.5


def glow(u, v):
    d = radial(u, v)
    return clamp01(1.0 - d) ** 2.5


def make_flame(seed, lean=0.0):
    noise = value_noise(seed, 6)

    def level(u, v):
        # A tongue: wide and round at the bottom, a tip at the top, its edge
        # broken by noise.
        h = 1.0 - v
        width = 0.42 * (1.0 - h) ** 0.6 * (0.55 + 0.45 * math.sin(math.pi * min(1.0, (1.0 - h) * 1.3)))
        cx = 0.5 + lean * h * h
        n = noise(u, v * 0.7)
        edge = abs(u - cx) / max(width, 1e-3) + 0.35 * (n - 0.5)
        body = 1.0 - smooth(0.55, 1.0, edge)
        return body * smooth(0.02, 0.15, h) * (1.0 - smooth(0.85, 0.98, h)) * (0.75 + 0.25 * n)
    return level


def make_smoke(seed, cells=5, density=1.0):
    noise = value_noise(seed, cells)
    fine = value_noise(seed + 1, cells * 2)

    def level(u, v):
        d = radial(u, v)
        n = 0.65 * noise(u, v) + 0.35 * fine(u, v)
        shape = 1.0 - smooth(0.45, 1.0, d + 0.35 * (n - 0.5))
        return density * shape * (0.45 + 0.55 * n)
    return level


def make_dust(seed):
    grains = value_noise(seed, 12)
    smoke = make_smoke(seed + 7, 4, 0.8)

    def level(u, v):
        return smoke(u, v) * (0.6 + 0.4 * grains(u, v))
    return level


def make_splat(seed):
    """A blood splat: a round body with a few drops thrown around it."""
    rng = random.Random(seed)
    noise = value_noise(seed, 5)
    drops = [(0.5 + 0.38 * math.cos(a), 0.5 + 0.38 * math.sin(a), 0.03 + 0.04 * rng.random())
             for a in (rng.uniform(0, 2 * math.pi) for _ in range(6))]

    def level(u, v):
        d = radial(u, v)
        body = 1.0 - smooth(0.42, 0.52, d * 0.8 + 0.25 * (noise(u, v) - 0.5))
        for (x, y, r) in drops:
            dd = math.sqrt((u - x) ** 2 + (v - y) ** 2)
            body = max(body, 1.0 - smooth(r * 0.7, r, dd))
        return body * 0.95
    return level


def make_stain(seed, pool):
    """A stain seen from above, laid as a decal: a pool (a wide, irregular
    puddle, denser toward its middle) or a splatter (a smaller body with
    trails of drops thrown out one way); either fades out well inside the
    picture's edge."""
    rng = random.Random(seed)
    noise = value_noise(seed, 6)
    fine = value_noise(seed + 1, 12)
    lobes = [(rng.uniform(0, 2 * math.pi), rng.uniform(0.06, 0.14)) for _ in range(5)]
    heading = rng.uniform(0, 2 * math.pi)
    drops = []
    for k in range(9 if not pool else 4):
        a = heading + rng.uniform(-0.5, 0.5)
        r = rng.uniform(0.3, 0.42)
        drops.append((0.5 + r * math.cos(a), 0.5 + r * math.sin(a), rng.uniform(0.015, 0.04)))

    def level(u, v):
        x, y = u - 0.5, v - 0.5
        d = math.sqrt(x * x + y * y) * 2.0
        a = math.atan2(y, x)
        reach = (0.62 if pool else 0.42) + sum(w * math.cos(3 * (a - p)) for p, w in lobes) * 0.35
        edge = d / max(reach, 0.1) + 0.3 * (noise(u, v) - 0.5)
        body = 1.0 - smooth(0.75, 1.0, edge)
        for (cx, cy, r) in drops:
            dd = math.sqrt((u - cx) ** 2 + (v - cy) ** 2)
            body = max(body, 1.0 - smooth(r * 0.6, r, dd))
        # Thicker toward the middle, mottled as it dries.
        depth = 0.7 + 0.3 * (1.0 - smooth(0.0, 0.9, edge)) - 0.15 * fine(u, v)
        return body * depth * (1.0 - smooth(0.9, 0.98, d))
    return level


def ring(r0, r1):
    def level(u, v):
        d = radial(u, v)
        mid, half = (r0 + r1) / 2, (r1 - r0) / 2
        return clamp01(1.0 - abs(d - mid) / half) ** 1.5
    return level


def make_burst(seed):
    """Droplets thrown out of a centre: a splash seen from the side."""
    rng = random.Random(seed)
    drops = [(rng.uniform(-0.4, 0.4), rng.uniform(0.1, 0.85), rng.uniform(0.03, 0.07)) for _ in range(14)]

    def level(u, v):
        a = 0.0
        for (x, y, r) in drops:
            dd = math.sqrt((u - 0.5 - x * (1.0 - y)) ** 2 + (v - y) ** 2)
            a = max(a, 1.0 - smooth(r * 0.6, r, dd))
        return a * 0.9
    return level


def droplet(u, v):
    # A drop, round at the bottom and pointed at the top.
    x, y = (u - 0.5) * 2, (v - 0.55) * 2
    r = 0.55 if y > 0 else 0.55 * (1.0 + y / 0.9)
    return 1.0 - smooth(r * 0.8, max(r, 1e-3), abs(x)) if -0.9 < y < 0.55 else 0.0


def make_shard(seed):
    rng = random.Random(seed)
    pts = []
    n = 5
    for i in range(n):
        a = 2 * math.pi * i / n + rng.uniform(-0.3, 0.3)
        r = rng.uniform(0.25, 0.45)
        pts.append((0.5 + r * math.cos(a), 0.5 + r * math.sin(a)))

    def inside(u, v):
        c = False
        for i in range(n):
            x0, y0 = pts[i]
            x1, y1 = pts[(i + 1) % n]
            if (y0 > v) != (y1 > v) and u < (x1 - x0) * (v - y0) / (y1 - y0) + x0:
                c = not c
        return c
    return lambda u, v: 0.95 if inside(u, v) else 0.0


def make_chunk(seed, long=False):
    """A piece of an item: a rough stick (long) or a rough lump."""
    noise = value_noise(seed, 4)

    def level(u, v):
        x, y = (u - 0.5) * 2, (v - 0.5) * 2
        if long:
            d = max(abs(x) / 0.25, abs(y) / 0.9)
        else:
            d = math.sqrt(x * x + y * y) / 0.7
        return 1.0 - smooth(0.8, 1.0, d + 0.3 * (noise(u, v) - 0.5))
    return level


def make_leaf(seed):
    rng = random.Random(seed)
    angle = rng.uniform(0, math.pi)
    c, s = math.cos(angle), math.sin(angle)

    def level(u, v):
        x, y = (u - 0.5) * 2, (v - 0.5) * 2
        a, b = x * c + y * s, -x * s + y * c
        body = 1.0 - smooth(0.85, 1.0, (a / 0.85) ** 2 + (b / 0.35) ** 2)
        stem = math.exp(-300.0 * b * b) * (1.0 if abs(a) < 0.95 else 0.0)
        return max(body, stem) * 0.95
    return level


def make_bolt(seed):
    """A lightning bolt from top to bottom, with one fork."""
    rng = random.Random(seed)
    path = [(0.5, 0.0)]
    for i in range(1, 9):
        path.append((clamp01(path[-1][0] + rng.uniform(-0.12, 0.12)), i / 8))
    fork_from = rng.randint(2, 5)
    fork = [path[fork_from]]
    for i in range(1, 4):
        fork.append((clamp01(fork[-1][0] + rng.uniform(0.02, 0.12) * (1 if rng.random() < 0.5 else -1)),
                     fork[-1][1] + 0.09))

    def dist(u, v, pts):
        best = 1.0
        for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
            dx, dy = x1 - x0, y1 - y0
            t = clamp01(((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy))
            best = min(best, math.hypot(u - x0 - t * dx, v - y0 - t * dy))
        return best

    def level(u, v):
        return max(math.exp(-(dist(u, v, path) / 0.018) ** 2), 0.7 * math.exp(-(dist(u, v, fork) / 0.012) ** 2))
    return level


def make_trail(seed):
    noise = value_noise(seed, 6)

    def level(u, v):
        x = (u - 0.5) * 2
        across = 1.0 - smooth(0.3, 1.0, abs(x) + 0.3 * (noise(u, v) - 0.5))
        return across * smooth(0.0, 0.15, v) * (1.0 - smooth(0.85, 1.0, v)) * (0.6 + 0.4 * noise(u, v))
    return level


def make_fire_puff(frame):
    """Frame k of 8 of a fire ball's life: dense and bright, then broken and thin."""
    noise = value_noise(100 + frame, 5)
    t = frame / 7.0

    def level(u, v):
        d = radial(u, v)
        n = noise(u, v)
        shape = 1.0 - smooth(0.5 - 0.15 * t, 1.0, d + (0.25 + 0.35 * t) * (n - 0.5))
        return shape * (1.0 - 0.55 * t) * (0.55 + 0.45 * n)
    return level


def fog_height_ramp(u, v):
    # The fog's geometry fades out toward its foot, where it meets the
    # ground, and shows whole from half its height to its top.
    return smooth(0.0, 0.5, u)


def make_rain_ripples(seed):
    """Rings of falling drops on a wet ground, seen from above; the picture
    repeats across its edges (the wet ground lays it again every few metres)."""
    rng = random.Random(seed)
    rings = [(rng.random(), rng.random(), rng.uniform(0.03, 0.09)) for _ in range(28)]

    def level(u, v):
        a = 0.0
        for (x, y, r) in rings:
            dx = min(abs(u - x), 1.0 - abs(u - x))
            dy = min(abs(v - y), 1.0 - abs(v - y))
            d = math.sqrt(dx * dx + dy * dy)
            # A bright crest and a fainter inner ring, fading as it widens.
            crest = math.exp(-((d - r) / 0.008) ** 2)
            inner = 0.5 * math.exp(-((d - 0.6 * r) / 0.006) ** 2)
            a = max(a, (crest + inner) * (1.0 - r * 5.0))
        return a
    return level


def make_cloud_shadow(seed):
    """How much sun passes the clouds (1 in the gaps, about a third under a
    thick cloud); it repeats across its edges, as the sun scrolls it over the
    ground."""
    coarse = value_noise(seed, 4)
    fine = value_noise(seed + 1, 8)

    def level(u, v):
        n = 0.7 * coarse(u, v) + 0.3 * fine(u, v)
        return 1.0 - 0.68 * smooth(0.4, 0.7, n)
    return level


# The colours of fresh blood and of a stain on the ground.
BLOOD = (120, 12, 10)
STAIN = (82, 10, 8)


# name -> (size, level, glowing[, tint])
def pictures():
    p = {
        "soft_blob": (64, soft_blob, True),
        "flash": (128, flash, True),
        "spark": (64, spark, True),
        "sparkle": (64, sparkle, True),
        "spark_streak": (64, streak, True),
        "ember": (32, ember, True),
        "glow": (64, glow, True),
        "flame": (64, make_flame(11), True),
        "flame_outer": (64, make_flame(12, 0.05), True),
        "flame_inner": (64, make_flame(13, -0.05), True),
        "torch_flame": (64, make_flame(14), True),
        "lava_flame": (64, make_flame(15, 0.08), True),
        "smoke": (64, make_smoke(21), False),
        "smoke_big": (128, make_smoke(22, 6), False),
        "dust": (64, make_dust(31), False),
        "ripple": (64, ring(0.7, 0.95), False),
        "splash_ring": (64, ring(0.55, 0.95), False),
        "splash_ring_big": (64, ring(0.45, 0.95), False),
        "splash_droplet": (32, droplet, False),
        "splash_ring_grey": (64, ring(0.55, 0.95), False),
        "splash_burst_grey": (64, make_burst(41), False),
        "ground_ring": (128, ring(0.6, 0.98), False),
        "shard_a": (32, make_shard(51), False),
        "shard_b": (32, make_shard(52), False),
        "trail_a": (64, make_trail(61), False),
        "trail_b": (64, make_trail(62), False),
        "tracer_smoke_a": (64, make_smoke(71, 4, 0.7), False),
        "tracer_smoke_b": (64, make_smoke(72, 4, 0.7), False),
        "arrow_half": (64, make_chunk(81, True), False),
        "arrow_splinter_a": (32, make_chunk(82, True), False),
        "arrow_splinter_b": (32, make_chunk(83, True), False),
        "fog_height_ramp": (64, fog_height_ramp, True),
        "rain_ripples": (128, make_rain_ripples(501), True),
        "cloud_shadow": (128, make_cloud_shadow(511), True),
    }
    for k in range(4):
        p["blood_%d" % k] = (64, make_splat(90 + k), False, BLOOD)
        p["bolt_%d" % k] = (128, make_bolt(300 + k), True)
        p["foot_dust_%d" % k] = (32, make_dust(310 + k), False)
    # The stains the decals lay: four pools, then four splatters (the last
    # one is also a sprite of the game-over screen).
    for k in range(8):
        p["stain_%d" % k] = (128, make_stain(600 + k, k < 4), False, STAIN)
    for k in range(3):
        p["bramble_%d" % k] = (32, make_leaf(200 + k), False)
    for k in range(8):
        p["fire_%d" % k] = (64, make_fire_puff(k), True)
    for k, name in enumerate(["debris_small_a", "debris_small_b", "debris_blade_a", "debris_blade_b",
                              "debris_blunt_a", "debris_blunt_b", "weapon_half_a", "weapon_half_b",
                              "weapon_fragment_a", "weapon_fragment_b"]):
        p[name] = (32, make_chunk(400 + k, "blade" in name or "half" in name), False)
    return p


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (size, level, glowing, *tint) in sorted(pictures().items()):
        write_png(os.path.join(out, "fx_%s.png" % name), size, size, render(size, level, glowing, *tint))
    return 0


if __name__ == "__main__":
    sys.exit(main())
