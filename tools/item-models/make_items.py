#!/usr/bin/env python3
"""Writes the held and world models of the catalogue's weapons as glTF
sources, data/Models/Items/Sources/NAME.gltf (the names the catalogue's
"Mesh" lines give), the bow string's model,
data/ObjetCommun/Objects/Weapons/LongBow_Rope/Sources/LongBow_Rope.gltf, and
the pickups' models with their materials, data/ObjetCommun/Objets/NAME
(the medical kits with their lid's animations), the sample crates'
pieces, data/ObjetCommun/Objets/CrateBoards, and the worn armour pieces'
models, data/Models/Items/Sources/Armor*.gltf. The build turns them into
the game's .cmh files and the kits' animation banks.

Every weapon is a few boxes on a root node, with the nodes the hand
placement looks for as children: the grip ("SK_Master_*", at the origin)
and the muzzle or blade tip ("SK_Fire_*"); bows carry their string anchors
("SK_TopRope", "SK_BottomRope") and rifles the bolt's seat ("SK_Arrow").
Axes are the character's hand bones': the weapon's length runs along -y
(down the hanging arm, forward when the arm aims), its top along +z.
Units are metres, as the player model's.

Run: python3 tools/item-models/make_items.py (from the repository root)."""

import math
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "qelbrin-mesh"))
from make_samples import Gltf, box  # noqa: E402

METAL, WOOD, RED, GOLD, BONE, STRING, ORANGE = ("item_metal", "item_wood", "item_red", "item_gold", "item_bone",
                                                "item_string", "item_orange")


def along(length, half_w, half_t, start=0.0, side=0.0, up=0.0):
    """A bar from y = -start down to y = -(start + length)."""
    return (half_w, length / 2, half_t, side, -(start + length / 2), up)


# Shapes: a list of (box: (hx, hy, hz, cx, cy, cz), material).
def pistol(body=METAL):
    return [((0.015, 0.1, 0.02, 0.0, -0.07, 0.03), body),   # barrel and slide
            ((0.014, 0.025, 0.05, 0.0, 0.0, -0.01), body)]  # grip


def rifle(length=0.9, body=WOOD, barrel=METAL):
    return [((0.02, length * 0.35, 0.035, 0.0, 0.05, 0.0), body),       # stock
            ((0.012, length * 0.35, 0.012, 0.0, -length * 0.45, 0.03), barrel)]


def shotgun(body=WOOD):
    return rifle(0.8, body) + [((0.02, 0.08, 0.02, 0.0, -0.25, 0.0), METAL)]


def bar(length, thick, material, head=None):
    parts = [(along(length, thick, thick), material)]
    if head is not None:
        parts.append(head)
    return parts


def chainsaw(length=0.45, body=RED):
    return [((0.06, 0.1, 0.1, 0.0, 0.0, 0.0), body),
            ((0.01, length / 2, 0.04, 0.0, -0.1 - length / 2, 0.0), METAL)]


def bow(height=0.65, material=WOOD):
    return [((0.015, 0.03, height * 0.3, 0.0, -0.03, height * 0.55), material),
            ((0.015, 0.03, height * 0.3, 0.0, -0.03, -height * 0.55), material),
            ((0.02, 0.02, height * 0.25, 0.0, 0.0, 0.0), material)]


def crossbow():
    return rifle(0.7, WOOD) + [((0.015, 0.02, 0.3, 0.0, -0.45, 0.0), WOOD)]


GUN = ("SK_Master_Gun", "SK_Fire_Gun")
AK = ("SK_Master_AK47", "SK_Fire_AK47")
RIFLE = ("SK_Master_Mauser66", "SK_Fire_Mauser66")
SHOTGUN = ("SK_Master_Shotgun", "SK_Fire_Shotgun")
SAW = ("SK_Master_Chainsaw", "SK_Fire_Chainsaw")

# name: (parts, nodes {name: position})
MODELS = {
    "Pistol": (pistol(), {GUN[0]: (0, 0, 0), GUN[1]: (0, -0.17, 0.03)}),
    "GoldenPistol": (pistol(GOLD), {GUN[0]: (0, 0, 0), GUN[1]: (0, -0.17, 0.03)}),
    "ScopedPistol": (pistol() + [((0.012, 0.05, 0.012, 0, -0.05, 0.065), METAL)],
                     {GUN[0]: (0, 0, 0), GUN[1]: (0, -0.17, 0.03)}),
    "BottlePistol": (pistol(WOOD), {GUN[0]: (0, 0, 0), GUN[1]: (0, -0.17, 0.03)}),
    "ScopedBottlePistol": (pistol(WOOD) + [((0.012, 0.05, 0.012, 0, -0.05, 0.065), METAL)],
                           {GUN[0]: (0, 0, 0), GUN[1]: (0, -0.17, 0.03)}),
    "Electrogun": (pistol(ORANGE) + [((0.03, 0.03, 0.03, 0, -0.16, 0.03), METAL)],
                   {GUN[0]: (0, 0, 0), GUN[1]: (0, -0.2, 0.03)}),
    "Ak47": (rifle(0.85, ORANGE) + [((0.015, 0.05, 0.06, 0, -0.12, -0.05), METAL)],
             {AK[0]: (0, 0, 0), AK[1]: (0, -0.7, 0.03)}),
    "Rifle": (rifle(1.0), {RIFLE[0]: (0, 0, 0), RIFLE[1]: (0, -0.8, 0.03), "SK_Arrow": (0, -0.2, 0.05)}),
    "BottleRifle": (rifle(0.9, ORANGE), {RIFLE[0]: (0, 0, 0), RIFLE[1]: (0, -0.72, 0.03),
                                         "SK_Arrow": (0, -0.2, 0.05)}),
    "Shotgun": (shotgun(), {SHOTGUN[0]: (0, 0, 0), SHOTGUN[1]: (0, -0.64, 0.03)}),
    "PumpShotgun": (shotgun(METAL), {SHOTGUN[0]: (0, 0, 0), SHOTGUN[1]: (0, -0.64, 0.03)}),
    "BottleShotgun": (shotgun(ORANGE), {SHOTGUN[0]: (0, 0, 0), SHOTGUN[1]: (0, -0.64, 0.03)}),
    "Stick": (bar(0.7, 0.02, WOOD), {"SK_Master_Bat": (0, 0, 0)}),
    "Pipe": (bar(0.7, 0.018, METAL), {"SK_Master_Bat": (0, 0, 0)}),
    "SpikedPipe": (bar(0.7, 0.018, METAL, ((0.05, 0.01, 0.05, 0, -0.6, 0), METAL)), {"SK_Master_Bat": (0, 0, 0)}),
    "Crowbar": (bar(0.6, 0.012, RED, ((0.012, 0.012, 0.05, 0, -0.6, 0.04), RED)), {"SK_Master_Bat": (0, 0, 0)}),
    # The flame burns 0.8 m down the handle from the grip: the head ends there.
    "Torch": (bar(0.75, 0.02, WOOD, ((0.035, 0.05, 0.035, 0, -0.75, 0), ORANGE)), {"SK_Master_Bat": (0, 0, 0)}),
    "Knife": ([((0.012, 0.05, 0.015, 0, 0, 0), WOOD), ((0.004, 0.1, 0.02, 0, -0.15, 0.005), METAL)],
              {"SK_Master_Machete": (0, 0, 0)}),
    "Spear": (bar(1.2, 0.013, WOOD, ((0.004, 0.08, 0.025, 0, -1.25, 0), METAL)), {"SK_Master_Machete": (0, 0, 0)}),
    "BoneAxe": (bar(0.5, 0.015, BONE, ((0.008, 0.06, 0.07, 0, -0.45, 0.06), BONE)), {"SK_Master_Machete": (0, 0, 0)}),
    "DoubleBoneAxe": (bar(0.55, 0.015, BONE, ((0.008, 0.06, 0.14, 0, -0.5, 0), BONE)),
                      {"SK_Master_Machete": (0, 0, 0)}),
    "FlintAxe": (bar(0.5, 0.015, WOOD, ((0.015, 0.05, 0.06, 0, -0.45, 0.06), METAL)),
                 {"SK_Master_Machete": (0, 0, 0)}),
    "WarAxe": (bar(0.65, 0.016, WOOD, ((0.006, 0.08, 0.1, 0, -0.58, 0.08), METAL)), {"SK_Master_Machete": (0, 0, 0)}),
    "Boomerang": ([((0.01, 0.15, 0.03, 0, -0.1, 0), WOOD), ((0.01, 0.03, 0.15, 0, -0.22, 0.1), WOOD)],
                  {"SK_Master_Boomerang": (0, 0, 0)}),
    "Flamethrower": ([((0.05, 0.1, 0.08, 0, 0, 0), RED), ((0.015, 0.25, 0.015, 0, -0.3, 0.03), METAL)],
                     {SAW[0]: (0, 0, 0), SAW[1]: (0, -0.55, 0.03)}),
    "FlamethrowerHandmade": ([((0.05, 0.1, 0.08, 0, 0, 0), WOOD), ((0.015, 0.25, 0.015, 0, -0.3, 0.03), METAL)],
                             {SAW[0]: (0, 0, 0), SAW[1]: (0, -0.55, 0.03)}),
    "Blower": ([((0.07, 0.1, 0.09, 0, 0, 0), ORANGE), ((0.03, 0.22, 0.03, 0, -0.3, 0), METAL)],
               {SAW[0]: (0, 0, 0), SAW[1]: (0, -0.52, 0)}),
    # Thrown items: held by node 0 in the right hand while thrown, their
    # neck or fuse up along +y (where the molotov's rag burns in flight).
    "Molotov": ([((0.035, 0.08, 0.035, 0, -0.02, 0), ORANGE), ((0.012, 0.04, 0.012, 0, 0.09, 0), ORANGE),
                 ((0.016, 0.025, 0.016, 0, 0.14, 0), WOOD)], {}),
    "AttractiveMolotov": ([((0.035, 0.08, 0.035, 0, -0.02, 0), GOLD), ((0.012, 0.04, 0.012, 0, 0.09, 0), GOLD),
                           ((0.016, 0.025, 0.016, 0, 0.14, 0), RED)], {}),
    "Bomb": ([((0.06, 0.06, 0.06, 0, 0, 0), METAL), ((0.02, 0.015, 0.02, 0, 0.07, 0), METAL),
              ((0.004, 0.03, 0.004, 0, 0.11, 0), WOOD)], {}),
    "ExplosiveMeat": ([((0.06, 0.04, 0.05, 0, 0, 0), RED), ((0.062, 0.01, 0.052, 0, 0, 0), METAL),
                       ((0.004, 0.03, 0.004, 0, 0.07, 0), WOOD)], {}),
}
for name, length, body in (("Chainsaw", 0.45, RED), ("ChainsawLong", 0.6, RED), ("ChainsawImproved", 0.45, ORANGE),
                           ("ChainsawImprovedLong", 0.6, ORANGE), ("ChainsawPerk", 0.45, METAL),
                           ("ChainsawPerkLong", 0.6, METAL), ("ChainsawPerkImproved", 0.45, GOLD),
                           ("ChainsawPerkImprovedLong", 0.6, GOLD)):
    MODELS[name] = (chainsaw(length, body), {SAW[0]: (0, 0, 0), SAW[1]: (0, -0.1 - length, 0)})
for name, height, material in (("Bow", 0.65, WOOD), ("CarbonBow", 0.65, METAL), ("StabilizedBow", 0.7, WOOD),
                               ("CompoundBow", 0.7, METAL)):
    MODELS[name] = (bow(height, material), {"SK_Master_LongBow": (0, 0, 0), "SK_TopRope": (0, 0.0, height * 0.85),
                                            "SK_BottomRope": (0, 0.0, -height * 0.85)})
# The catalogue's crossbow is a bow with the crossbow skill: both grips.
MODELS["Crossbow"] = (crossbow(), {"SK_Master_LongBow": (0, 0, 0), RIFLE[0]: (0, 0, 0), RIFLE[1]: (0, -0.6, 0.03),
                                   "SK_Arrow": (0, -0.3, 0.04), "SK_TopRope": (0.3, -0.45, 0.0),
                                   "SK_BottomRope": (-0.3, -0.45, 0.0)})


# Parts that turn with a node of their own, which the game turns about its
# y axis (the weapon's length): name: {node: (position, parts placed from it)}.
# The blower's fan sits on the back of its body, two crossed blades.
TURNING = {
    "Blower": {"SK_Fan_Blower": ((0, 0.106, 0), [((0.065, 0.004, 0.012, 0, 0, 0), METAL),
                                                  ((0.012, 0.004, 0.065, 0, 0, 0), METAL)])},
}


def write_model(folder, name, parts, nodes, turning=None):
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_items.py"
    children = [g.node(node, translation=position) for node, position in nodes.items()]
    meshes = [g.node("%s_%s" % (name, m), g.mesh("%s_%s" % (name, m), geometry, m))
              for m, geometry in geometry_by_material(parts).items()]
    for node, (position, node_parts) in sorted((turning or {}).items()):
        shapes = [g.node("%s_%s_%s" % (name, node, m), g.mesh("%s_%s_%s" % (name, node, m), geometry, m))
                  for m, geometry in geometry_by_material(node_parts).items()]
        children.append(g.node(node, children=shapes, translation=position))
    g.node(name, children=meshes + children, root=True)
    g.save(os.path.join(folder, name + ".gltf"))


# Worn armour: each piece's model carries, under its root, one anchor node
# per armour bone of the wearer ("SK_HeadArmor", "SK_ChestArmor",
# "SK_Right/LeftArm_Armor", "SK_Right/LeftForeArm_Armor",
# "SK_Left/RightLegArmor"), each with its shapes as a child; worn, each
# anchor is put on the wearer's bone of that name, so the shapes are given
# from the anchor, in the frame of the player model's bone (y up, facing +z,
# metres). The anchors' own places only lay the pieces out side by side for
# the item lying on the ground. A lightning catcher's helmet carries the
# antenna's tip, "SK_Antenna", under its anchor.
LEATHER, OLIVE = "item_leather", "item_olive"
ARMOUR_MATERIALS = {LEATHER: ("tanned leather", (0.20, 0.11, 0.05)), OLIVE: ("olive paint", (0.14, 0.17, 0.07))}


def helmet(material, visor=None, horns=None):
    """A cap over the player's head (its top 0.13 above the anchor)."""
    parts = [((0.118, 0.055, 0.128, 0.0, 0.09, 0.01), material), ((0.13, 0.01, 0.14, 0.0, 0.045, 0.01), material)]
    if visor is not None:
        parts.append(((0.1, 0.045, 0.01, 0.0, 0.0, 0.135), visor))
    if horns is not None:
        parts += [((0.015, 0.06, 0.015, 0.1, 0.15, 0.0), horns), ((0.015, 0.06, 0.015, -0.1, 0.15, 0.0), horns)]
    return parts


def vest(material, plate=None):
    """Over the chest and the belly (the chest box ends 0.24 above the anchor)."""
    parts = [((0.205, 0.15, 0.125, 0.0, 0.09, 0.0), material), ((0.165, 0.11, 0.105, 0.0, -0.15, 0.0), material)]
    if plate is not None:
        parts.append(((0.12, 0.1, 0.01, 0.0, 0.1, 0.13), plate))
    return parts


def arm_guard(material):
    return [((0.072, 0.11, 0.072, 0.0, 0.15, 0.0), material)]


def bracer(material):
    return [((0.062, 0.09, 0.062, 0.0, 0.14, 0.0), material)]


def thigh_guard(material, scales=None):
    parts = [((0.088, 0.16, 0.088, 0.0, -0.02, 0.0), material)]
    if scales is not None:
        parts += [((0.05, 0.03, 0.01, 0.0, y, 0.095), scales) for y in (-0.1, 0.0, 0.1)]
    return parts


def head_piece(parts, antenna=False):
    nodes = {"SK_HeadArmor": ((0.0, 0.0, 0.0), parts)}
    extra = {}
    if antenna:
        nodes["SK_HeadArmor"] = ((0.0, 0.0, 0.0), parts + [((0.006, 0.09, 0.006, 0.06, 0.22, -0.04), METAL)])
        extra = {"SK_HeadArmor": {"SK_Antenna": (0.06, 0.32, -0.04)}}
    return nodes, extra


def arm_piece(material):
    return {"SK_RightArm_Armor": ((-0.15, 0.2, 0.0), arm_guard(material)),
            "SK_RightForeArm_Armor": ((-0.15, 0.0, 0.0), bracer(material)),
            "SK_LeftArm_Armor": ((0.15, 0.2, 0.0), arm_guard(material)),
            "SK_LeftForeArm_Armor": ((0.15, 0.0, 0.0), bracer(material))}, {}


def leg_piece(material, scales=None):
    return {"SK_LeftLegArmor": ((0.12, 0.0, 0.0), thigh_guard(material, scales)),
            "SK_RightLegArmor": ((-0.12, 0.0, 0.0), thigh_guard(material, scales))}, {}


# name (the catalogue's "Mesh"): (anchors {name: (place, shapes)}, nodes under anchors)
ARMOUR = {
    "ArmorPartSoldierHelmet": head_piece(helmet(OLIVE)),
    "ArmorHead02": head_piece(helmet(LEATHER)),
    "ArmorHead04": head_piece(helmet(METAL, visor=ORANGE)),
    "ArmorHead07": head_piece(helmet(BONE, horns=BONE)),
    "ArmorHead10": head_piece(helmet(METAL), antenna=True),
    "ArmorVisorHelmet": head_piece(helmet(METAL, visor=RED)),
    "ArmorGoldHelmet": head_piece(helmet(GOLD)),
    "ArmorPartJacket": ({"SK_ChestArmor": ((0.0, 0.0, 0.0), vest(OLIVE))}, {}),
    "ArmorChest01": ({"SK_ChestArmor": ((0.0, 0.0, 0.0), vest(LEATHER))}, {}),
    "ArmorChest04": ({"SK_ChestArmor": ((0.0, 0.0, 0.0), vest(METAL, plate=METAL))}, {}),
    "ArmorArm01": arm_piece(LEATHER),
    "ArmorArm04": arm_piece(METAL),
    "ArmorLeg01": leg_piece(LEATHER),
    "ArmorLeg04": leg_piece(METAL),
    "ArmorLegCrocodile": leg_piece(OLIVE, scales=BONE),
}


def write_armour(folder, name, anchors, extra):
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_items.py"
    children = []
    for anchor, (place, parts) in anchors.items():
        by_material = {}
        for (hx, hy, hz, cx, cy, cz), material in parts:
            p, t, f = box(hx, hy, hz, cx, cy, cz)
            pos, uv, tris = by_material.setdefault(material, ([], [], []))
            base = len(pos)
            pos += p
            uv += t
            tris += [base + i for i in f]
        shapes = [g.node("%s_%s_%s" % (name, anchor, m), g.mesh("%s_%s_%s" % (name, anchor, m), geometry, m))
                  for m, geometry in by_material.items()]
        tips = [g.node(node, translation=position) for node, position in extra.get(anchor, {}).items()]
        children.append(g.node(anchor, children=shapes + tips, translation=place))
    g.node(name, children=children, root=True)
    g.save(os.path.join(folder, name + ".gltf"))


def write_armour_material(folder, name):
    what, (r, g, b) = ARMOUR_MATERIALS[name]
    with open(os.path.join(folder, name + ".mat"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<!-- The item models\' material "%s" (%s): diffuse, without a texture its\n'
                '     colour is DIFFUSE x 2 (tools/item-models/make_items.py writes it). -->\n'
                '<material type="Diffuse">\n'
                '  <parameter semantic="DIFFUSE"><float4>%.2f %.2f %.2f 1</float4></parameter>\n'
                '</material>\n' % (name, what, r, g, b))


def write_rope(folder):
    """The bow string: a thin bar in two segments skinned to its top,
    middle and bottom nodes, which the game pins to the bow's anchors and
    the drawing hand."""
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_items.py"
    ends = [("SK_TopRope", 0.5), ("SK_MidRope", 0.0), ("SK_BottomRope", -0.5)]
    pos, uv, tris, joints, weights = [], [], [], [], []
    for i in range(2):
        top, bottom = ends[i][1], ends[i + 1][1]
        p, t, f = box(0.003, (top - bottom) / 2, 0.003, 0.0, (top + bottom) / 2, 0.0)
        base = len(pos)
        pos += p
        uv += t
        tris += [base + k for k in f]
        for v in p:
            joint = i if v[1] > (top + bottom) / 2 else i + 1
            joints.append((joint, 0, 0, 0))
            weights.append((1.0, 0.0, 0.0, 0.0))
    nodes = [g.node(name, translation=(0.0, y, 0.0)) for name, y in ends]
    root = g.node("LongBow_Rope_root", children=nodes, root=True)
    inverse = [(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -y, 0, 1) for _, y in ends]
    skin = g.skin(nodes, inverse)
    g.node("LongBow_Rope", g.mesh("LongBow_Rope", (pos, uv, tris), STRING, joints, weights), root=True, skin=skin)
    del root
    g.save(os.path.join(folder, "LongBow_Rope.gltf"))


# The pickups' models (ammunition, the three medical kits, the grenade), in
# data/ObjetCommun/Objets/NAME/Sources/NAME.gltf: standing on their origin,
# y up, in metres; their materials lie beside the compiled model.
WHITE, GREEN = "pickup_white", "pickup_green"
PICKUP_MATERIALS = {
    WHITE: ("white enamel", (0.42, 0.42, 0.40)),
    GREEN: ("olive paint", (0.16, 0.20, 0.08)),
    RED: ("red paint", (0.45, 0.05, 0.04)),
    METAL: ("dark metal", (0.12, 0.12, 0.13)),
    GOLD: ("brass", (0.45, 0.33, 0.08)),
    "crate_wood": ("crate boards", (0.33, 0.22, 0.11)),
}


def kit(hx, hy, hz):
    """A white case with a red cross on its front, and its lid (hinged on
    the case's back edge) with a red cross and a handle: (case parts, lid
    parts, hinge), the lid's parts placed from its hinge."""
    t = 0.004
    case = [((hx, hy * 0.9, hz, 0, hy * 0.9, 0), WHITE),
            ((hx * 0.4, hy * 0.14, t, 0, hy, -hz - t), RED), ((hy * 0.14, hy * 0.5, t, 0, hy, -hz - t), RED)]
    lid = [((hx, hy * 0.1, hz, 0, hy * 0.1, -hz), WHITE),
           ((hx * 0.5, t, hz * 0.16, 0, hy * 0.2 + t, -hz), RED),
           ((hz * 0.16, t, hz * 0.5, 0, hy * 0.2 + t, -hz), RED),
           ((hx * 0.3, 0.01, 0.01, 0, hy * 0.2 + 0.03, -hz), METAL)]
    return case, lid, (0.0, hy * 1.8, hz)


# The medical kits' animations (their banks, mocapNAME.big, hold them in
# this order): 0 the lid shut, 1 the lid opening, 2 the lid closing, which
# the large kit plays once when it is (re)placed. The medium kit plays the
# small kit's bank: all kits name their nodes alike.
KIT_LID_OPEN_DEGREES = 100.0
KIT_ANIMATED = ("Medic25", "Medic")


KITS = {"Medic25": kit(0.1, 0.05, 0.07), "Medic50": kit(0.14, 0.07, 0.09), "Medic": kit(0.2, 0.1, 0.12)}

PICKUPS = {
    "Ammo": [((0.15, 0.08, 0.1, 0, 0.08, 0), GREEN), ((0.152, 0.012, 0.102, 0, 0.15, 0), METAL),
             ((0.02, 0.01, 0.01, 0, 0.175, 0), METAL), ((0.06, 0.02, 0.003, 0.06, 0.09, -0.103), GOLD)],
    "GrenadeBonus": [((0.05, 0.06, 0.05, 0, 0.06, 0), GREEN), ((0.018, 0.02, 0.018, 0, 0.14, 0), METAL),
                     ((0.008, 0.05, 0.012, 0.03, 0.1, 0), METAL), ((0.012, 0.012, 0.003, -0.03, 0.15, 0), METAL)],
}


def geometry_by_material(parts):
    by_material = {}
    for (hx, hy, hz, cx, cy, cz), material in parts:
        p, t, f = box(hx, hy, hz, cx, cy, cz)
        pos, uv, tris = by_material.setdefault(material, ([], [], []))
        base = len(pos)
        pos += p
        uv += t
        tris += [base + i for i in f]
    return by_material


def write_kit(folder, name, case, lid, hinge, animated):
    """A medical kit: its case on node "Sk_Body" and its lid on "Sk_Lid" at
    the hinge; with animated, the lid's three animations."""
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_items.py"
    body = [g.node("%s_case_%s" % (name, m), g.mesh("%s_case_%s" % (name, m), geometry, m))
            for m, geometry in geometry_by_material(case).items()]
    cover = [g.node("%s_lid_%s" % (name, m), g.mesh("%s_lid_%s" % (name, m), geometry, m))
             for m, geometry in geometry_by_material(lid).items()]
    lid_node = g.node("Sk_Lid", children=cover, translation=hinge)
    body_node = g.node("Sk_Body", children=body + [lid_node])
    g.node(name, children=[body_node], root=True)
    if animated:
        half = math.radians(KIT_LID_OPEN_DEGREES) / 2
        shut, open_ = (0.0, 0.0, 0.0, 1.0), (math.sin(half), 0.0, 0.0, math.cos(half))
        g.animation("shut", [(lid_node, "rotation", [0.0, 1.0], [shut, shut])])
        g.animation("open", [(lid_node, "rotation", [0.0, 0.5], [shut, open_])])
        g.animation("close", [(lid_node, "rotation", [0.0, 0.5], [open_, shut])])
    g.save(os.path.join(folder, name + ".gltf"))


# The sample crates' pieces (data/ObjetCommun/Objets/CrateBoards): the
# level's 60-unit crate, centred on its origin, as twelve boards, two to a
# side. Each board is a physical node ("box_phy_board_NN", the box the
# physics builds its body from, on the board's centre) carrying the drawn
# board as its child, so the board follows its body.
CRATE_HALF = 0.3
CRATE_BOARD = 0.06


def crate_boards():
    """(half sizes, centre) of the twelve boards, none overlapping."""
    h, t = CRATE_HALF, CRATE_BOARD
    inner = h - t
    boards = []
    for y in (-h + t / 2, h - t / 2):               # bottom and top, split along x
        for x in (-h / 2, h / 2):
            boards.append(((h / 2, t / 2, h), (x, y, 0.0)))
    for z in (-h + t / 2, h - t / 2):               # front and back, split along y
        for y in (-inner / 2, inner / 2):
            boards.append(((h, inner / 2, t / 2), (0.0, y, z)))
    for x in (-h + t / 2, h - t / 2):               # left and right, split along y
        for y in (-inner / 2, inner / 2):
            boards.append(((t / 2, inner / 2, inner), (x, y, 0.0)))
    return boards


def write_crate_boards(folder):
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_items.py"
    nodes = []
    for i, ((hx, hy, hz), centre) in enumerate(crate_boards()):
        drawn = g.node("board_%02d" % i, g.mesh("board_%02d" % i, box(hx, hy, hz), "crate_wood"))
        shape = g.mesh("box_phy_board_%02d" % i, box(hx, hy, hz, textured=False), "crate_wood")
        nodes.append(g.node("box_phy_board_%02d" % i, shape, [drawn], translation=centre))
    g.node("CrateBoards", children=nodes, root=True)
    g.save(os.path.join(folder, "CrateBoards.gltf"))


def write_diffuse_material(folder, name, what, colour, owner, script):
    """A diffuse material file NAME.mat: OWNER names whose material it is,
    SCRIPT the tool that writes it."""
    r, g, b = colour
    with open(os.path.join(folder, name + ".mat"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<!-- The %s material "%s" (%s): diffuse, without a texture its\n'
                '     colour is DIFFUSE x 2 (%s writes it). -->\n'
                '<material type="Diffuse">\n'
                '  <parameter semantic="DIFFUSE"><float4>%.2f %.2f %.2f 1</float4></parameter>\n'
                '</material>\n' % (owner, name, what, script, r, g, b))


def write_material(folder, name):
    what, colour = PICKUP_MATERIALS[name]
    write_diffuse_material(folder, name, what, colour, "pickup models'", "tools/item-models/make_items.py")


def write_default_material(folder):
    # The importer's own last material, for parts without one: a model
    # folder without it does not load.
    with open(os.path.join(folder, "Default.mat"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<!-- The material of the model of this folder whose own material file\n'
                '     is missing (materials are read from the model\'s folder). -->\n'
                '<material type="default">\n'
                '</material>\n')


def object_folder(name):
    folder = os.path.join(ROOT, "data", "ObjetCommun", "Objets", name)
    os.makedirs(os.path.join(folder, "Sources"), exist_ok=True)
    os.makedirs(os.path.join(folder, "Compiled"), exist_ok=True)
    return folder


def write_materials(folder, parts):
    for material in sorted({m for _, m in parts}):
        write_material(os.path.join(folder, "Compiled"), material)
    write_default_material(os.path.join(folder, "Compiled"))


def write_pickups():
    for name, parts in sorted(PICKUPS.items()):
        folder = object_folder(name)
        write_model(os.path.join(folder, "Sources"), name, parts, {})
        write_materials(folder, parts)
    for name, (case, lid, hinge) in sorted(KITS.items()):
        folder = object_folder(name)
        write_kit(os.path.join(folder, "Sources"), name, case, lid, hinge, name in KIT_ANIMATED)
        write_materials(folder, case + lid)
    folder = object_folder("CrateBoards")
    write_crate_boards(os.path.join(folder, "Sources"))
    write_materials(folder, [(None, "crate_wood")])


def main():
    write_pickups()
    items = os.path.join(ROOT, "data", "Models", "Items", "Sources")
    os.makedirs(items, exist_ok=True)
    for name, (parts, nodes) in sorted(MODELS.items()):
        write_model(items, name, parts, nodes, TURNING.get(name))
    for name, (anchors, extra) in sorted(ARMOUR.items()):
        write_armour(items, name, anchors, extra)
    for name in sorted(ARMOUR_MATERIALS):
        write_armour_material(os.path.dirname(items), name)
    rope = os.path.join(ROOT, "data", "ObjetCommun", "Objects", "Weapons", "LongBow_Rope", "Sources")
    os.makedirs(rope, exist_ok=True)
    write_rope(rope)
    write_default_material(os.path.join(os.path.dirname(rope), "Compiled"))


if __name__ == "__main__":
    main()
