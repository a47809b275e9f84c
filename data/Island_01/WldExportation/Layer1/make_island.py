#!/usr/bin/env python3
"""Writes the first island's generated sources beside this script:

  Island_01.level.toml        the world: a height field about 40,000 units
                              across (224 x 224 squares, 100,352 faces) with
                              the sea floor, the shore and its beach, a hill,
                              a cove and a freshwater pond; the sea and the
                              pond's water, a hut on the beach, the player's
                              start, a campfire, a herb, the item points and
                              a water basin, grass tufts and trees, the
                              village with its walkers, the spawn volume,
                              the spawner on the dock's path and the sound
                              zones, the hut's doorway barred until a
                              player carries the crowbar from the shed,
                              the wood floors' ground sound zones, the
                              lights and the textures
  Island_01.pathfinding.toml  the pathfinding graph's walk over the ground
                              between the start and the hut
  Island_01.lod               the static instances that keep the island's
                              placement cells drawn

and the menu level's sources, the same island seen from the sea under the
title screen and the menus, its ground four times coarser (56 x 56 squares
of 720, 6,272 faces) so that the menu loads quickly:

  ../../../Lvl_Menu/WldExportation/Layer1/Lvl_Menu.level.toml
  ../../../Lvl_Menu/WldExportation/Layer1/Lvl_Menu.pathfinding.toml
  ../../../Lvl_Menu/WldExportation/Layer1/Lvl_Menu.lod

Remake them with:

  python3 data/Island_01/WldExportation/Layer1/make_island.py

The output is the same on every run (no randomness); the build reads the
written files, never this script. Engine units (about a centimetre), y up;
the sea's surface is y = 0, north is +z and the beach the player starts on
faces south (-z).
"""

import math
import os

SQUARES = 224  # squares each way: 2 x 224 x 224 = 100,352 faces
STEP = 180.0  # 224 x 180 = 40,320 units across
ORIGIN = -SQUARES * STEP / 2.0
SEA_FLOOR = -700.0

# The hill (north-east), the pond (west) and the cove (east).
HILL = (3500.0, 5500.0, 2200.0, 3800.0)  # x, z, height, radius
POND = (-4800.0, 1800.0, 1000.0, 1600.0)  # x, z, full-depth radius, shore radius
COVE_ANGLE = 0.15  # radians from +x, counter-clockwise toward +z
# The hut's level ground on the beach's top, north-west of the start.
HUT = (-1400.0, 0.0, 600.0, 1100.0)  # x, z (set from the coast below), flat radius, blend radius

# The village's level ground, north-east of the start: its square, the safe
# room, three houses and a well.
VILLAGE = (1500.0, -10700.0, 900.0, 1700.0)  # x, z, flat radius, blend radius

# The sea's water tiles each way.
SEA_TILES = 4

# Material indices: the level's textures in the order written below.
SAND, WET_SAND, GRASS, ROCK, WOOD, PATH = 0, 1, 2, 3, 4, 5


def smoothstep(e0, e1, x):
    t = min(1.0, max(0.0, (x - e0) / (e1 - e0)))
    return t * t * (3.0 - 2.0 * t)


def coast_radius(angle):
    """How far the shore lies from the centre in a direction."""
    r = 12500.0 + 900.0 * math.sin(3.0 * angle + 0.7) + 500.0 * math.sin(5.0 * angle + 2.1) \
        + 250.0 * math.sin(9.0 * angle + 0.3)
    d = math.atan2(math.sin(angle - COVE_ANGLE), math.cos(angle - COVE_ANGLE))
    return r - 4200.0 * math.exp(-(d / 0.2) ** 2)


def base_height(x, z):
    """The ground without the pond and the hut's level."""
    r = math.hypot(x, z)
    s = r - coast_radius(math.atan2(z, x))  # above 0: out at sea
    if s >= 0.0:
        return max(SEA_FLOOR, -0.1 * s - 0.00012 * s * s)
    d = -s
    h = 0.1 * min(d, 1500.0)  # the beach: 150 at its top
    if d > 1500.0:
        h += 350.0 * (1.0 - math.exp(-(d - 1500.0) / 3000.0))
    inland = smoothstep(1500.0, 3500.0, d)
    h += inland * 90.0 * math.sin(x / 1700.0) * math.cos(z / 2100.0)
    hx, hz, hh, hr = HILL
    h += inland * hh * math.exp(-((x - hx) ** 2 + (z - hz) ** 2) / (hr * hr))
    return h


def start_point():
    """Where the player starts: on the south beach, 60 above the sea."""
    z = -20000.0
    while base_height(0.0, z) < 60.0:
        z += 5.0
    return 0.0, z


START = start_point()
HUT = (HUT[0], START[1] + 1500.0, HUT[2], HUT[3])
HUT_LEVEL = base_height(HUT[0], HUT[1])
POND_LEVEL = base_height(POND[0], POND[1]) - 60.0  # its water's surface
VILLAGE_LEVEL = base_height(VILLAGE[0], VILLAGE[1])


def height(x, z):
    h = base_height(x, z)
    px, pz, inner, outer = POND
    h += (POND_LEVEL - 220.0 - h) * (1.0 - smoothstep(inner, outer, math.hypot(x - px, z - pz)))
    hx, hz, flat, blend = HUT
    h += (HUT_LEVEL - h) * (1.0 - smoothstep(flat, blend, math.hypot(x - hx, z - hz)))
    vx, vz, flat, blend = VILLAGE
    h += (VILLAGE_LEVEL - h) * (1.0 - smoothstep(flat, blend, math.hypot(x - vx, z - vz)))
    return h


def grid(squares=SQUARES):
    n = squares + 1
    step = -2.0 * ORIGIN / squares
    return [[round(height(ORIGIN + step * i, ORIGIN + step * k), 1) for i in range(n)] for k in range(n)]


def grid_step(heights):
    return -2.0 * ORIGIN / (len(heights) - 1)


def ground_at(heights, x, z):
    """The height of the built faces at (x, z): each square is cut along its
    (i, k) - (i + 1, k + 1) diagonal, as the world builder cuts it."""
    step = grid_step(heights)
    fx, fz = (x - ORIGIN) / step, (z - ORIGIN) / step
    i, k = int(math.floor(fx)), int(math.floor(fz))
    u, v = fx - i, fz - k
    a, b = heights[k][i], heights[k][i + 1]
    c, d = heights[k + 1][i + 1], heights[k + 1][i]
    if v >= u:  # the (a, d, c) face
        return a + (c - d) * u + (d - a) * v
    return a + (b - a) * u + (c - b) * v  # the (a, c, b) face


def square_material(heights, i, k):
    step = grid_step(heights)
    corners = [heights[k][i], heights[k][i + 1], heights[k + 1][i], heights[k + 1][i + 1]]
    lo, hi = min(corners), max(corners)
    mean = sum(corners) / 4.0
    x, z = ORIGIN + step * (i + 0.5), ORIGIN + step * (k + 0.5)
    if math.hypot(x - POND[0], z - POND[1]) < POND[2] + 250.0:
        return WET_SAND
    if mean < -20.0:
        return WET_SAND
    if (hi - lo) / step > 0.55:
        return ROCK
    if on_path(x, z):
        return PATH
    s = math.hypot(x, z) - coast_radius(math.atan2(z, x))
    if mean < 170.0 and s > -1900.0:
        return SAND
    return GRASS


def fmt(v):
    return ("%.1f" % v).rstrip("0").rstrip(".")


def point(x, y, z):
    return "[%s, %s, %s]" % (fmt(x), fmt(y), fmt(z))


def heightfield_lines(w, heights):
    squares = len(heights) - 1
    w("# The ground: materials 0 sand, 1 wet sand and mud, 2 grass, 3 rock, 5 trodden earth.")
    w("[[heightfield]]")
    w("origin = %s" % point(ORIGIN, 0, ORIGIN))
    w("step = %s" % fmt(grid_step(heights)))
    w("squares = [%d, %d]" % (squares, squares))
    w("heights = [")
    for k in range(squares + 1):
        w("  " + ", ".join(fmt(h) for h in heights[k]) + ",")
    w("]")
    w("materials = [")
    for k in range(squares):
        w("  " + ",".join(str(square_material(heights, i, k)) for i in range(squares)) + ",")
    w("]")
    w("")


def hut_front():
    """The hut's corners: x0, x1, z0 (its front, facing the beach), z1."""
    hx, hz = HUT[0], HUT[1]
    return hx - 300.0, hx + 300.0, hz - 250.0, hz + 250.0


def hut_lines(w):
    # The hut: a floor, three walls and a front with a doorway facing the
    # beach (south), and a roof; 600 x 500, walls 20 thick and 260 high.
    hx = HUT[0]
    y0 = HUT_LEVEL
    x0, x1, z0, z1 = hut_front()
    boxes = [
        ("The hut's floor.", (x0, y0 - 20, z0), (x1, y0 + 10, z1)),
        ("Its back wall.", (x0, y0 + 10, z1 - 20), (x1, y0 + 270, z1)),
        ("Its west wall.", (x0, y0 + 10, z0 + 20), (x0 + 20, y0 + 270, z1 - 20)),
        ("Its east wall.", (x1 - 20, y0 + 10, z0 + 20), (x1, y0 + 270, z1 - 20)),
        ("Its front, west of the doorway (the doorway is 160 wide, 220 high).", (x0, y0 + 10, z0), (hx - 80, y0 + 270, z0 + 20)),
        ("Its front, east of the doorway.", (hx + 80, y0 + 10, z0), (x1, y0 + 270, z0 + 20)),
        ("Over the doorway.", (hx - 80, y0 + 230, z0), (hx + 80, y0 + 270, z0 + 20)),
        ("The roof.", (x0 - 40, y0 + 270, z0 - 40), (x1 + 40, y0 + 290, z1 + 40)),
    ]
    for text, lo, hi in boxes:
        w("# " + text)
        w("[[box]]")
        w("min = %s" % point(*lo))
        w("max = %s" % point(*hi))
        w("material = %d" % WOOD)
        w("")


def scenery_lines(w, heights):
    hx = HUT[0]
    z0 = hut_front()[2]
    w("# The sea: the water square (200 across, lying on y = 0) stretched into")
    w("# %d x %d tiles over the whole height field (a scenery instance is placed" % (SEA_TILES, SEA_TILES))
    w("# and drawn by its centre: one square as large as the island, centred")
    w("# under it, is not drawn from the beach); and the pond's water at its own")
    w("# level.")
    side = -2.0 * ORIGIN / SEA_TILES
    for k in range(SEA_TILES):
        for i in range(SEA_TILES):
            w("[[scenery]]")
            w("mesh = \"../../../Meshes/gallery_water.msh\"")
            w("id = 0x%08X" % (0x01000030 + k * SEA_TILES + i))
            w("position = %s" % point(ORIGIN + side * (i + 0.5), 0, ORIGIN + side * (k + 0.5)))
            w("scale = [%s, 1, %s]" % (fmt(side / 200.0), fmt(side / 200.0)))
            w("")
    w("[[scenery]]")
    w("mesh = \"../../../Meshes/gallery_water.msh\"")
    w("id = 0x01000021")
    w("position = %s" % point(POND[0], POND_LEVEL, POND[1]))
    w("scale = [%s, 1, %s]" % (fmt(POND[3] * 2.0 / 200.0), fmt(POND[3] * 2.0 / 200.0)))
    w("")
    w("# Crates by the hut's doorway (a crate is 100 high about its centre).")
    for ident, dx, yaw in ((0x01000022, -200.0, 20.0), (0x01000023, 190.0, -10.0)):
        w("[[scenery]]")
        w("mesh = \"../../../Meshes/crate.msh\"")
        w("id = 0x%08X" % ident)
        w("position = %s" % point(hx + dx, ground_at(heights, hx + dx, z0 - 120.0) + 50.0, z0 - 120.0))
        w("yaw = %s" % fmt(yaw))
        w("")


def lighting_lines(w, heights, light_id):
    sx, sz = START
    sy = ground_at(heights, sx, sz)
    hx = HUT[0]
    z0 = hut_front()[2]
    w("# The light system's light over the beach.")
    w("[[light]]")
    w("id = 0x%08X" % light_id)
    w("position = %s" % point(sx, sy + 800.0, sz + 600.0))
    w("colour = [1.0, 0.95, 0.85]")
    w("range = 4000")
    w("")
    w("# The engine lights: the ambient colour and a warm lamp over the hut's")
    w("# doorway (the sun and the moon are the day and night's).")
    w("[lighting]")
    w("ambient = [0.25, 0.25, 0.3]")
    w("")
    w("[[lamp]]")
    w("name = \"hut_lamp\"")
    w("type = \"point\"")
    w("position = %s" % point(hx, HUT_LEVEL + 250.0, z0 - 60.0))
    w("colour = [1.0, 0.8, 0.55]")
    w("near = 150")
    w("far = 700")
    w("intensity = 1.5")
    w("")


def texture_lines(w):
    w("# The level's textures (one repeat every 100 units), in material order.")
    textures = [
        ("sand", (0.62, 0.56, 0.42), (0.58, 0.52, 0.39), 8),
        ("wet_sand", (0.42, 0.37, 0.28), (0.39, 0.34, 0.26), 8),
        ("grass", (0.20, 0.36, 0.12), (0.17, 0.32, 0.10), 8),
        ("rock", (0.40, 0.39, 0.37), (0.35, 0.34, 0.32), 16),
        ("wood", (0.40, 0.27, 0.15), (0.35, 0.23, 0.13), 4),
        ("path", (0.45, 0.36, 0.24), (0.41, 0.33, 0.22), 8),
    ]
    for name, c1, c2, checker in textures:
        w("[[texture]]")
        w("path = \"Textures/island_%s.dds\"" % name)
        w("size = [64, 64]")
        w("colour = [%s, %s, %s]" % tuple("%.2f" % v for v in c1))
        w("colour2 = [%s, %s, %s]" % tuple("%.2f" % v for v in c2))
        w("checker = %d" % checker)
        w("")


# What a player finds on the beach, off the walk up from the start: a
# campfire to light, a herb to pick and a few things lying on the sand (the
# level script drops them at the item points: a stick, meat, a bottle of
# water and a bandage); by the hut's doorway, a water basin to drink from.
CAMP = [  # id, model, x and z from the start
    (0x01000040, "campfire", 300.0, 500.0),
    (0x01000041, "herb", -350.0, 700.0),
]
ITEM_POINTS = [  # id, x and z from the start (items fall from 50 above the sand)
    (0x03000011, 150.0, 250.0),
    (0x03000012, 210.0, 300.0),
    (0x03000013, 120.0, 340.0),
    (0x03000014, 240.0, 220.0),
]
CAMP_MODELS = [  # name, size, material
    ("campfire", (60, 12, 60), WOOD),
    ("water_basin", (80, 30, 80), ROCK),
    ("herb", (20, 30, 20), GRASS),
]


def camp_lines(w, heights):
    sx, sz = START
    hx = HUT[0]
    z0 = hut_front()[2]
    w("# What a player finds near the start and by the hut (not colliding; the")
    w("# level script makes them a fire, a water source and a herb).")
    for name, size, material in CAMP_MODELS:
        w("[[model]]")
        w("name = \"%s\"" % name)
        w("shape = \"box\"")
        w("size = [%d, %d, %d]" % size)
        w("collision = false")
        w("materials = [%d]" % material)
        w("")
    places = [(ident, model, sx + dx, sz + dz) for ident, model, dx, dz in CAMP]
    places.append((0x01000042, "water_basin", hx + 400.0, z0 - 200.0))
    for ident, model, x, z in places:
        w("[[instance]]")
        w("id = 0x%08X" % ident)
        w("kind = \"object\"")
        w("position = %s" % point(x, ground_at(heights, x, z) + 1.0, z))
        w("model = \"%s\"" % model)
        w("")
    w("# Where the level script drops the items on the sand.")
    for ident, dx, dz in ITEM_POINTS:
        x, z = sx + dx, sz + dz
        w("[[instance]]")
        w("id = 0x%08X" % ident)
        w("kind = \"camera\"")
        w("position = %s" % point(x, ground_at(heights, x, z) + 50.0, z))
        w("")


# The village north-east of the start, on its level ground: a square with a
# well, the safe room north of it (its door facing the square), a house on
# either side of the room, a shed on the square's east side, and rocks, a
# bramble and crates round it; paths of trodden earth from the beach, the hut
# and the dock; the dock on the shore south-east of the start.
VX, VZ = VILLAGE[0], VILLAGE[1]
SAFE_ROOM = (VX, VZ + 250.0)  # its centre: a 400 x 400 house, its door on its south side
HOUSES = [  # the name, the centre's x and z, width (x), depth (z); the doorway on the south side
    ("The west house", VX - 560.0, VZ + 200.0, 400.0, 360.0),
    ("The east house", VX + 560.0, VZ + 200.0, 400.0, 360.0),
    ("The shed on the square", VX + 550.0, VZ - 450.0, 300.0, 260.0),
]
DOCK = (2400.0, -12550.0, -13850.0, 60.0)  # x, its land end's z, its sea end's z, the deck's top
PATHS = [  # the trodden earth: polylines of (x, z)
    [(0.0, -12350.0), (600.0, -11800.0), (VX - 200.0, VZ - 700.0), (VX, VZ - 300.0)],
    [(HUT[0], HUT[1] - 400.0), (-300.0, -11700.0), (600.0, -11800.0)],
    [(VX + 300.0, VZ - 700.0), (DOCK[0], -11800.0), (DOCK[0], DOCK[1])],
]
PATH_HALF_WIDTH = 150.0
ROCKS = [  # centre x, z; width, height, depth (sunk 40 into the ground)
    (VX + 1100.0, VZ + 300.0, 220.0, 120.0, 160.0),
    (VX - 1150.0, VZ + 500.0, 160.0, 90.0, 200.0),
    (VX + 300.0, VZ + 1100.0, 260.0, 140.0, 180.0),
    (900.0, -12250.0, 140.0, 70.0, 110.0),
    (2900.0, -12150.0, 200.0, 100.0, 150.0),
    (DOCK[0] - 250.0, -12700.0, 120.0, 60.0, 90.0),
]


def on_path(x, z):
    for line in PATHS:
        for (ax, az), (bx, bz) in zip(line, line[1:]):
            dx, dz = bx - ax, bz - az
            t = max(0.0, min(1.0, ((x - ax) * dx + (z - az) * dz) / (dx * dx + dz * dz)))
            if math.hypot(x - ax - t * dx, z - az - t * dz) < PATH_HALF_WIDTH:
                return True
    return False


def house_boxes(cx, cz, level, width, depth):
    """A house as the hut is built: a floor, three walls, a front with a
    doorway 160 wide and 220 high on its south side, and a roof; walls 20
    thick and 260 high."""
    x0, x1, z0, z1 = cx - width / 2.0, cx + width / 2.0, cz - depth / 2.0, cz + depth / 2.0
    y0 = level
    return [
        ("floor", (x0, y0 - 20, z0), (x1, y0 + 10, z1)),
        ("back wall", (x0, y0 + 10, z1 - 20), (x1, y0 + 270, z1)),
        ("west wall", (x0, y0 + 10, z0 + 20), (x0 + 20, y0 + 270, z1 - 20)),
        ("east wall", (x1 - 20, y0 + 10, z0 + 20), (x1, y0 + 270, z1 - 20)),
        ("front, west of the doorway", (x0, y0 + 10, z0), (cx - 80, y0 + 270, z0 + 20)),
        ("front, east of the doorway", (cx + 80, y0 + 10, z0), (x1, y0 + 270, z0 + 20)),
        ("over the doorway", (cx - 80, y0 + 230, z0), (cx + 80, y0 + 270, z0 + 20)),
        ("roof", (x0 - 40, y0 + 270, z0 - 40), (x1 + 40, y0 + 290, z1 + 40)),
    ]


def box_lines(w, text, lo, hi, material):
    w("# " + text)
    w("[[box]]")
    w("min = %s" % point(*lo))
    w("max = %s" % point(*hi))
    w("material = %d" % material)
    w("")


def village_lines(w, heights):
    for name, cx, cz, width, depth in HOUSES:
        for part, lo, hi in house_boxes(cx, cz, VILLAGE_LEVEL, width, depth):
            box_lines(w, "%s: its %s." % (name, part), lo, hi, WOOD)
    x, z_land, z_sea, top = DOCK
    box_lines(w, "The dock's deck, 200 wide, from the beach out over the sea.",
              (x - 100, top - 15, z_sea), (x + 100, top, z_land), WOOD)
    for k, z in enumerate((z_land - 350.0, z_land - 700.0, z_land - 1000.0, z_sea + 20.0)):
        for side in (-1.0, 1.0):
            px = x + side * 85.0
            box_lines(w, "A post under the deck (%d, %s)." % (k + 1, "west" if side < 0 else "east"),
                      (px - 15, -300, z - 15), (px + 15, top - 15, z + 15), WOOD)
    for k, (rx, rz, rw, rh, rd) in enumerate(ROCKS):
        y = ground_at(heights, rx, rz)
        box_lines(w, "A rock (%d)." % (k + 1), (rx - rw / 2, y - 40, rz - rd / 2), (rx + rw / 2, y + rh, rz + rd / 2), ROCK)


# The village's placed objects: the safe room and the landing point at its
# door (key 2), a landing point on the way up from the beach looking at the
# square (key 3), the well, two breakable crates by the west house, a bramble
# and a ladder up the east house's east wall to its roof.
SAFE_ROOM_ID, SAFE_LANDING_ID, WAY_LANDING_ID = 0x01000080, 0x01000081, 0x01000082
WELL_ID, CRATE_IDS, BRAMBLE_ID, LADDER_ID = 0x01000083, (0x01000084, 0x01000085), 0x01000086, 0x01000087
# Six walkers, built far out of the island (the level script parks them in
# the NPC pool and makes them appear at the three places on the square's
# south side a short while after the start).
WALKER_IDS = [0x01000090 + k for k in range(6)]
# Six more walker bodies for the pool, taken by the spawn volume on the
# square's south side and the spawner on the path up from the dock once the
# first six are in play.
POOL_WALKER_IDS = [0x01000096 + k for k in range(6)]
SPAWN_VOLUME_ID, SPAWNER_ID = 0x010000A3, 0x010000A4
# The sound zones: the beach's (environment 0) round the start and the
# village's (environment 1) on the square.
SOUND_ZONE_IDS = (0x010000A5, 0x010000A6)
WALKER_PLACES = [(0x010000A0, VX - 350.0, VZ - 650.0), (0x010000A1, VX + 50.0, VZ - 750.0),
                 (0x010000A2, VX - 150.0, VZ - 500.0)]
WAY_LANDING = (VX - 200.0, VZ - 950.0)
VILLAGE_MODELS = [  # name, size, material, colliding
    ("route_marker", (10, 10, 10), None, False),
    ("well", (120, 90, 120), ROCK, False),
    ("decor_box", (60, 60, 60), WOOD, True),
    # The thicket's blocking volume, not drawn: the level script gives it the
    # bramble model. Centred on the thicket's foot, it reaches 200 above the
    # ground, higher than a thrown boomerang flies (180).
    ("bramble", (140, 400, 70), None, True),
    ("ladder", (40, 300, 10), WOOD, False),
    ("walker_body", (60, 170, 60), ROCK, False),
    # The spawn volume's box and a sound zone's: neither drawn nor colliding
    # (the spawn volume takes the pathfinding nodes inside its box).
    ("spawn_box", (400, 400, 400), None, False),
    ("zone_box", (400, 300, 400), None, False),
]


def village_object_lines(w, heights):
    w("# The village's objects (the level script types them).")
    for name, size, material, collision in VILLAGE_MODELS:
        w("[[model]]")
        w("name = \"%s\"" % name)
        w("shape = \"box\"")
        w("size = [%d, %d, %d]" % size)
        if not collision:
            w("collision = false")
        if material is not None:
            w("materials = [%d]" % material)
        w("")
    sx, sz = SAFE_ROOM
    east = HOUSES[1]
    places = [
        ("The safe room, its door on its south side facing the square.", SAFE_ROOM_ID, "route_marker",
         sx, sz, 0, VILLAGE_LEVEL + 1.0),
        ("A landing point 60 in front of its door, facing it.", SAFE_LANDING_ID, "route_marker",
         sx, sz - 260.0, 0, VILLAGE_LEVEL + 1.0),
        ("A landing point on the way up from the beach, facing the square.", WAY_LANDING_ID, "route_marker",
         WAY_LANDING[0], WAY_LANDING[1], 0, None),
        ("The well on the square.", WELL_ID, "well", VX - 250.0, VZ - 350.0, 0, None),
        ("A breakable crate by the west house's doorway.", CRATE_IDS[0], "decor_box", VX - 700.0, VZ - 60.0, 15, None),
        ("Another.", CRATE_IDS[1], "decor_box", VX - 610.0, VZ - 90.0, -10, None),
        ("A bramble thicket at the square's south-west corner.", BRAMBLE_ID, "bramble",
         VX - 800.0, VZ - 650.0, 30, None),
        ("A ladder facing the east house's east wall, up to its roof.", LADDER_ID, "ladder",
         east[1] + east[3] / 2.0 + 100.0, east[2], -90, None),
    ]
    for text, ident, model, x, z, yaw, y in places:
        if y is None:
            y = ground_at(heights, x, z) + (30.0 if model == "decor_box" else 1.0)
        w("# " + text)
        w("[[instance]]")
        w("id = 0x%08X" % ident)
        w("kind = \"object\"")
        w("position = %s" % point(x, y, z))
        if yaw:
            w("yaw = %s" % fmt(yaw))
        w("model = \"%s\"" % model)
        w("")
    w("# The walkers, built out of the island.")
    for k, ident in enumerate(WALKER_IDS):
        w("[[instance]]")
        w("id = 0x%08X" % ident)
        w("kind = \"object\"")
        w("position = %s" % point(90000.0 + 200.0 * k, 0, 0))
        w("model = \"walker_body\"")
        w("")
    w("# More walker bodies for the pool, for the spawn volume and the spawner.")
    for k, ident in enumerate(POOL_WALKER_IDS):
        w("[[instance]]")
        w("id = 0x%08X" % ident)
        w("kind = \"object\"")
        w("position = %s" % point(90000.0 + 200.0 * (k + len(WALKER_IDS)), 0, 0))
        w("model = \"walker_body\"")
        w("")
    node = beach_points(heights)[0]
    w("# The spawn volume round the beach path's top node, on the square's south")
    w("# side (its box 400 across; the node 50 above its centre).")
    w("[[instance]]")
    w("id = 0x%08X" % SPAWN_VOLUME_ID)
    w("kind = \"object\"")
    w("position = %s" % point(node[0], node[1] - 50.0, node[2]))
    w("model = \"spawn_box\"")
    w("")
    w("# The spawner's polyline: from the dock's land end up the path towards the")
    w("# square; walkers sent by the automatic spawn manager appear on it.")
    dock_path = [(DOCK[0], DOCK[1] + 150.0), (DOCK[0], -12100.0), (DOCK[0] - 100.0, -11700.0)]
    w("[[path]]")
    w("name = \"dock_spawner\"")
    w("looped = false")
    w("points = [" + ", ".join(point(x, ground_at(heights, x, z) + 1.0, z) for x, z in dock_path) + "]")
    w("")
    x, z = dock_path[0]
    w("[[instance]]")
    w("id = 0x%08X" % SPAWNER_ID)
    w("kind = \"object\"")
    w("position = %s" % point(x, ground_at(heights, x, z) + 1.0, z))
    w("path = \"dock_spawner\"")
    w("model = \"route_marker\"")
    w("")
    w("# The sound zones: the beach's round the start, the village's on the square.")
    sx, sz = START
    for ident, (x, z) in zip(SOUND_ZONE_IDS, ((sx, sz + 300.0), (VX, VZ - 300.0))):
        w("[[instance]]")
        w("id = 0x%08X" % ident)
        w("kind = \"object\"")
        w("position = %s" % point(x, ground_at(heights, x, z) + 150.0, z))
        w("model = \"zone_box\"")
        w("")
    w("# The places where the walkers appear, on the square's south side.")
    for ident, x, z in WALKER_PLACES:
        w("[[instance]]")
        w("id = 0x%08X" % ident)
        w("kind = \"object\"")
        w("position = %s" % point(x, ground_at(heights, x, z) + 1.0, z))
        w("model = \"route_marker\"")
        w("")


# The hut's doorway is barred: a barrier filling it (not drawn) that stops a
# player until one of them carries a crowbar, and the passage in front of and
# through the doorway in which a player makes it show. The crowbar lies in
# the shed on the village square; behind the bars, on the hut's floor, a
# medical kit. A landing point (key 4) stands on the walk 200 in front of the
# doorway, facing it. The barrier stops players only: the walkers' way and
# the pathfinding graph's walk (which passes 250 in front of the doorway)
# are not cut.
HUT_BARRIER_ID, HUT_PASSAGE_ID, HUT_LANDING_ID = 0x01000050, 0x01000051, 0x01000052
CROWBAR_POINT_ID, HUT_ITEM_POINT_ID = 0x03000015, 0x03000016
# Ground sound zones of wood: the dock's deck, the hut's floor and the
# village houses' floors (footsteps there are the wood steps).
WOOD_ZONE_FIRST_ID = 0x01000053


def wood_zones():
    """The wood zones: name, centre x, y and z, width (x), height, depth (z).
    Each box stands on the floor's top and reaches 100 above and below it."""
    x, z_land, z_sea, top = DOCK
    zones = [("dock", x, top, (z_land + z_sea) / 2.0, 220.0, 200.0, z_land - z_sea)]
    hx, hz = HUT[0], HUT[1]
    x0, x1, z0, z1 = hut_front()
    zones.append(("hut", hx, HUT_LEVEL + 10.0, hz, x1 - x0, 200.0, z1 - z0))
    for k, (name, cx, cz, width, depth) in enumerate(HOUSES):
        zones.append(("house_%d" % (k + 1), cx, VILLAGE_LEVEL + 10.0, cz, width, 200.0, depth))
    return zones


def hut_way_lines(w, heights):
    hx = HUT[0]
    z0 = hut_front()[2]
    w("# The hut's barred doorway: the barrier fills the doorway (160 wide, 220")
    w("# high, the front wall's 20 deep), not drawn; the passage a player makes")
    w("# it show in reaches 120 out in front of the doorway and into the hut.")
    for name, size, collision in (("hut_barrier", (160, 220, 20), True), ("hut_passage", (240, 400, 240), False)):
        w("[[model]]")
        w("name = \"%s\"" % name)
        w("shape = \"box\"")
        w("size = [%d, %d, %d]" % size)
        if not collision:
            w("collision = false")
        w("")
    for ident, model, y in ((HUT_BARRIER_ID, "hut_barrier", HUT_LEVEL + 120.0),
                            (HUT_PASSAGE_ID, "hut_passage", HUT_LEVEL + 100.0)):
        w("[[instance]]")
        w("id = 0x%08X" % ident)
        w("kind = \"object\"")
        w("position = %s" % point(hx, y, z0 + 10.0))
        w("model = \"%s\"" % model)
        w("")
    w("# A landing point 200 in front of the doorway, facing it.")
    w("[[instance]]")
    w("id = 0x%08X" % HUT_LANDING_ID)
    w("kind = \"object\"")
    w("position = %s" % point(hx, ground_at(heights, hx, z0 - 200.0) + 1.0, z0 - 200.0))
    w("model = \"route_marker\"")
    w("")
    w("# Where the level script drops the crowbar (in the shed on the square)")
    w("# and the medical kit (on the hut's floor, behind the bars).")
    shed = HOUSES[2]
    for ident, x, y, z in ((CROWBAR_POINT_ID, shed[1], VILLAGE_LEVEL + 50.0, shed[2]),
                           (HUT_ITEM_POINT_ID, hx, HUT_LEVEL + 50.0, HUT[1] + 100.0)):
        w("[[instance]]")
        w("id = 0x%08X" % ident)
        w("kind = \"camera\"")
        w("position = %s" % point(x, y, z))
        w("")
    w("# The ground sound zones of wood (not drawn, not colliding): the dock's")
    w("# deck, the hut's floor and the village houses' floors.")
    for name, x, y, z, width, height, depth in wood_zones():
        w("[[model]]")
        w("name = \"wood_zone_%s\"" % name)
        w("shape = \"box\"")
        w("size = [%d, %d, %d]" % (width, height, depth))
        w("collision = false")
        w("")
    for k, (name, x, y, z, width, height, depth) in enumerate(wood_zones()):
        w("[[instance]]")
        w("id = 0x%08X" % (WOOD_ZONE_FIRST_ID + k))
        w("kind = \"object\"")
        w("position = %s" % point(x, y, z))
        w("model = \"wood_zone_%s\"" % name)
        w("")


# Vegetation: tufts of grass (a sway of the grass material) strewn over the
# beach's top ahead of the start and round the hut and the square, and trees
# (the leaf material's crowns) round the beach, the hut, the village and the
# pond. Both are scenery (drawn, not colliding), standing on the ground.
GRASS_SCALE = 2.5  # a tuft about 100 high
GRASS_PATCHES = [  # centre x, z, radius, tufts
    (-350.0, -12050.0, 260.0, 10),
    (380.0, -12150.0, 220.0, 8),
    (-150.0, -11700.0, 300.0, 8),
    (650.0, -11650.0, 250.0, 6),
    (HUT[0] + 450.0, HUT[1] + 350.0, 250.0, 6),
    (VX - 700.0, VZ - 450.0, 250.0, 6),
    (VX + 850.0, VZ - 650.0, 200.0, 4),
]
TREES = [  # x, z, scale, yaw
    (-900.0, -11800.0, 1.3, 10.0),
    (1000.0, -11950.0, 1.1, 70.0),
    (-300.0, -11250.0, 1.5, 140.0),
    (HUT[0] - 600.0, HUT[1] + 300.0, 1.4, 200.0),
    (HUT[0] + 200.0, HUT[1] + 700.0, 1.2, 250.0),
    (VX - 1000.0, VZ + 150.0, 1.5, 30.0),
    (VX + 1000.0, VZ - 150.0, 1.3, 300.0),
    (VX - 100.0, VZ + 800.0, 1.6, 80.0),
    (VX + 700.0, VZ + 700.0, 1.2, 160.0),
    (POND[0] + 1900.0, POND[1] - 300.0, 1.4, 20.0),
    (POND[0] - 300.0, POND[1] + 1900.0, 1.5, 110.0),
    (POND[0] + 900.0, POND[1] + 1600.0, 1.3, 220.0),
]
GRASS_FIRST_ID, TREE_FIRST_ID = 0x010000B0, 0x010000E0


def tuft_places():
    """The tufts' places: each patch's tufts on a sunflower spiral (no
    randomness: the same places on every run)."""
    places = []
    golden = math.pi * (3.0 - math.sqrt(5.0))
    for cx, cz, radius, count in GRASS_PATCHES:
        for k in range(count):
            r = radius * math.sqrt((k + 0.5) / count)
            a = golden * k + cx * 0.001
            places.append((cx + r * math.cos(a), cz + r * math.sin(a), (k * 47.0) % 360.0))
    return places


def vegetation_lines(w, heights):
    w("# Vegetation: grass tufts and trees (island_grass.msh, island_tree.msh,")
    w("# written by tools/qelbrin-mesh/make_vegetation.py), a little sunk into")
    w("# the ground.")

    def plant(mesh, ident, x, z, sink, yaw, scale):
        w("[[scenery]]")
        w("mesh = \"../../../Meshes/%s\"" % mesh)
        w("id = 0x%08X" % ident)
        w("position = %s" % point(x, ground_at(heights, x, z) - sink, z))
        w("yaw = %s" % fmt(yaw))
        w("scale = %s" % fmt(scale))
        w("")

    for k, (x, z, yaw) in enumerate(tuft_places()):
        plant("island_grass.msh", GRASS_FIRST_ID + k, x, z, 3.0, yaw, GRASS_SCALE)
    for k, (x, z, scale, yaw) in enumerate(TREES):
        plant("island_tree.msh", TREE_FIRST_ID + k, x, z, 10.0, yaw, scale)


def write_level(folder, heights):
    sx, sz = START
    sy = ground_at(heights, sx, sz)
    out = []
    w = out.append
    w("# The first island, generated by make_island.py beside it (do not edit:")
    w("# change the script and run it again). A height field 40,320 units across,")
    w("# 224 x 224 squares (100,352 faces): the sea floor, the shore and its beach,")
    w("# a hill to the north-east, a cove to the east and a freshwater pond to the")
    w("# west; the sea and the pond's water (drawn, not colliding), a hut on the")
    w("# beach, the player's start on the south beach, the lights and textures.")
    w("# Built into Island_01/WldExportation/Layer1/Island_01.gel, .vis, .mb2,")
    w("# .ins, .col, .lit, .rlk, .cin, .cli, .li2, .dds.mcc, .std and .mat.")
    w("")
    w("[world]")
    w("max_faces_per_cell = 32")
    w("placement_depth = 1")
    w("")
    heightfield_lines(w, heights)
    hut_lines(w)
    village_lines(w, heights)
    w("# Where the player character starts, on the beach facing inland (+z): not")
    w("# drawn and not colliding; the level script gives it the skinned figure.")
    w("[[model]]")
    w("name = \"figure_stand\"")
    w("shape = \"box\"")
    w("size = [60, 170, 60]")
    w("collision = false")
    w("")
    w("[[instance]]")
    w("id = 0x01000001")
    w("kind = \"object\"")
    w("position = %s" % point(sx, sy + 1.0, sz))
    w("model = \"figure_stand\"")
    w("")
    w("# The corners of the island's mapped area (the island map and the rain's")
    w("# splashes span them): the height field's two opposite corners.")
    for ident, c in ((0x0300000F, ORIGIN), (0x03000010, -ORIGIN)):
        w("[[instance]]")
        w("id = 0x%08X" % ident)
        w("kind = \"camera\"")
        w("position = %s" % point(c, 0, c))
        w("")
    w("# A view over the island from the sea south of the beach, and the hill's")
    w("# top it looks at.")
    w("[[instance]]")
    w("id = 0x03000002")
    w("kind = \"camera\"")
    w("position = %s" % point(0, 2500, sz - 6000))
    w("")
    w("[[instance]]")
    w("id = 0x03000003")
    w("kind = \"camera\"")
    w("position = %s" % point(HILL[0], ground_at(heights, HILL[0], HILL[1]), HILL[1]))
    w("")
    scenery_lines(w, heights)
    vegetation_lines(w, heights)
    camp_lines(w, heights)
    village_object_lines(w, heights)
    hut_way_lines(w, heights)
    lighting_lines(w, heights, 0x02000004)
    texture_lines(w)
    with open(os.path.join(folder, "Island_01.level.toml"), "w") as f:
        f.write("\n".join(out))


# The menu camera: out at sea south-west of the start, looking north-east
# over the beach and the hut towards the hill.
MENU_EYE = (-1000.0, 400.0, -1900.0)  # x, height above the sea, z from the start
MENU_LOOK = (700.0, 7600.0)  # x, z from the start: on the ground there


def write_menu_level(folder, heights):
    sx, sz = START
    ex, ey, ez = MENU_EYE
    lx, lz = MENU_LOOK
    out = []
    w = out.append
    w("# The menu level: the first island seen from the sea, the 3D scene the title")
    w("# screen and the menus stand over. Generated by")
    w("# Island_01/WldExportation/Layer1/make_island.py (do not edit: change the")
    w("# script and run it again) from the island's own ground, four times")
    w("# coarser (56 x 56 squares of 720, 6,272 faces): the beach, the hut, the")
    w("# hill, the sea and the pond's water, the lights and textures, the menu")
    w("# camera's point and the point it looks at. It holds no drawn model of the")
    w("# model store, so its script has no object to create.")
    w("# Built into Lvl_Menu/WldExportation/Layer1/Lvl_Menu.gel, .vis, .mb2, .ins,")
    w("# .col, .lit, .rlk, .cin, .cli, .li2 and .dds.mcc.")
    w("")
    w("[world]")
    w("max_faces_per_cell = 32")
    w("placement_depth = 1")
    w("")
    heightfield_lines(w, heights)
    hut_lines(w)
    w("# The menu camera's point, out at sea off the south beach.")
    w("[[instance]]")
    w("id = 0x03000001")
    w("kind = \"camera\"")
    w("position = %s" % point(sx + ex, ey, sz + ez))
    w("")
    w("# Where the menu camera looks: the ground up the beach (the level script")
    w("# aims the camera 110 above it).")
    w("[[instance]]")
    w("id = 0x03000007")
    w("kind = \"camera\"")
    w("position = %s" % point(sx + lx, ground_at(heights, sx + lx, sz + lz), sz + lz))
    w("")
    scenery_lines(w, heights)
    lighting_lines(w, heights, 0x02000002)
    texture_lines(w)
    with open(os.path.join(folder, "Lvl_Menu.level.toml"), "w") as f:
        f.write("\n".join(out))


def walk_points(heights):
    """From the start up the beach to the hut's doorway and along its front."""
    sx, sz = START
    hx, hz = HUT[0], HUT[1]
    route = [(sx, sz + 200.0), (sx, sz + 700.0), (sx - 500.0, sz + 1000.0), (hx, hz - 500.0),
             (hx + 600.0, hz - 450.0), (hx + 900.0, hz), (hx + 600.0, hz + 500.0)]
    return [(x, ground_at(heights, x, z), z) for x, z in route]


def village_walk_points(heights):
    """From behind the hut east to the village, across the square (between
    the houses and the shed) and down to the dock."""
    route = [(100.0, -10750.0), (700.0, -11150.0), (VX - 100.0, VZ - 250.0), (VX + 300.0, VZ - 200.0),
             (VX + 950.0, VZ - 250.0), (VX + 900.0, VZ - 900.0), (DOCK[0], -11800.0), (DOCK[0], DOCK[1] + 50.0)]
    return [(x, ground_at(heights, x, z), z) for x, z in route]


# The walk's node on the square (the first village point after the hut's seven).
VILLAGE_SQUARE_NODE = 9


def beach_points(heights):
    """From the square's south side down the path to the beach by the start."""
    route = [(VX - 150.0, VZ - 600.0), (WAY_LANDING[0], WAY_LANDING[1] + 50.0), (600.0, -11900.0),
             (250.0, -12250.0)]
    return [(x, ground_at(heights, x, z), z) for x, z in route]


def write_pathfinding(folder, heights, name="Island_01"):
    if name == "Island_01":
        lines = [
            "# The first island's pathfinding graph, generated by make_island.py beside",
            "# it: a walk over the beach from the player's start to the hut's doorway",
            "# and round the hut.",
        ]
    else:
        lines = [
            "# The menu level's pathfinding graph, generated by",
            "# Island_01/WldExportation/Layer1/make_island.py: the island's walk over",
            "# the beach to the hut's doorway and round the hut.",
        ]
    walk = walk_points(heights)
    if name == "Island_01":
        lines += [
            "# The walk goes on from the hut to the village, across its square and down",
            "# to the dock; a second path comes up from the beach to the square, joined",
            "# to the walk at the start and at the square.",
        ]
        walk += village_walk_points(heights)
    lines += [
        "world = \"%s/WldExportation/Layer1/%s\"" % (name, name),
        "",
        "[[path]]",
        "name = \"walk\"",
        "points = [" + ", ".join(point(*p) for p in walk) + "]",
        "",
    ]
    if name == "Island_01":
        beach = beach_points(heights)
        lines += [
            "[[path]]",
            "name = \"beach\"",
            "points = [" + ", ".join(point(*p) for p in beach) + "]",
            "",
            "[[link]]",
            "points = [%s, %s]" % (point(*beach[0]), point(*walk[VILLAGE_SQUARE_NODE])),
            "",
            "[[link]]",
            "points = [%s, %s]" % (point(*beach[-1]), point(*walk[0])),
            "",
        ]
    with open(os.path.join(folder, "%s.pathfinding.toml" % name), "w") as f:
        f.write("\n".join(lines))


def write_lod(folder, heights, name="Island_01"):
    # One crate in each placement cell (the world splits along x, its longer
    # side being a tie, at the faces' middle): west and east of the hut.
    spots = [(HUT[0] - 700.0, HUT[1]), (HUT[0] + 2500.0, HUT[1])]
    lines = ["1", "decoration: crates beside the hut, one in each placement cell: the cells they stand in are "
             "the ones whose scenery is drawn", "2 ../../../Meshes/crate.msh"]
    for x, z in spots:
        lines.append("1.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 1.000000 "
                     "%.6f %.6f %.6f" % (x, ground_at(heights, x, z) + 50.0, z))
    with open(os.path.join(folder, "%s.lod" % name), "w") as f:
        f.write("\n".join(lines) + "\n")


MENU_SQUARES = 56


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    heights = grid()
    write_level(folder, heights)
    write_pathfinding(folder, heights)
    write_lod(folder, heights)
    menu_folder = os.path.join(folder, "..", "..", "..", "Lvl_Menu", "WldExportation", "Layer1")
    menu_heights = grid(MENU_SQUARES)
    write_menu_level(menu_folder, menu_heights)
    write_pathfinding(menu_folder, menu_heights, "Lvl_Menu")
    write_lod(menu_folder, menu_heights, "Lvl_Menu")


if __name__ == "__main__":
    main()
