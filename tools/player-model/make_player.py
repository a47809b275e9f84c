#!/usr/bin/env python3
"""Writes the playable characters' model sources: Sources/NAME.gltf in the
folders data/dlc/characters/maren, brody, idris and Ivana. Each is
a person built of boxes, each skinned rigidly to one bone of a skeleton
carrying every bone the character description names (spine, shoulders,
legs, aim, hand props, bow rope ends, feet, head, the armour anchors, the
lamp and the mover), with the animation bank the action table plays, and NAME.keys
beside it: the footstep and footstep-dust keys at the gaits' foot contacts
and the splash of the clip of stepping into water,
and Sources/Mover.gltf: the mover, a model of the one bone "SK_Mover" whose
animations carry the body through its hit reactions (the root motion the
reactions' clips are played with).
Maren is about 1.8 m tall (180 game units); Idris is taller and broader, in
his own colours, on the same skeleton (its bones named "_Idris" where
Maren's are named "_Maren") and the same clips. Brody, heavier still, wears
the "_Idris" bone names and Ivana, smaller and slighter, Maren's: the game
names the feet and the effect bones of characters 1 and 2 "_Idris" and of 0
and 3 "_Maren". Animations are stored in
file order, so the position of a clip is its animation id; ids that have no
clip of their own hold a short standing pose. Run it again after changing a
shape or a clip; the build turns each .gltf into the character's mesh file
and animation store."""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qelbrin-mesh"))
from make_samples import Gltf, box, axis_angle  # noqa: E402

# The last animation id the game plays: the action table's, the aim and throw
# sets' (up to 633), then the splash of stepping into water (634).
LAST_ANIM_ID = 634
WATER_SPLASH_ID = 634
# When the splash clip throws the water up (its key 2 with action 100).
WATER_SPLASH_KEY_TIME = 0.1

# Bones: name, parent, offset from the parent (metres, y up, facing +z, the
# character's left on +x).
BONES = [
    ("SK_Mover", None, (0.0, 0.0, 0.0)),
    ("SK_Pelvis_Maren", 0, (0.0, 0.95, 0.0)),
    ("SK_Spine_Maren", 1, (0.0, 0.1, 0.0)),
    ("SK_Chest_Maren", 2, (0.0, 0.25, 0.0)),
    ("SK_Neck_Maren", 3, (0.0, 0.17, 0.0)),
    ("SK_Head_Maren", 4, (0.0, 0.08, 0.0)),
    ("SK_LeftShoulder_Maren", 3, (0.08, 0.13, 0.0)),
    ("SK_LeftArm_Maren", 6, (0.12, 0.0, 0.0)),
    ("SK_LeftForeArm_Maren", 7, (0.0, -0.3, 0.0)),
    ("SK_LeftHand_Maren", 8, (0.0, -0.27, 0.0)),
    ("SK_LeftPropsHand_Maren", 9, (0.0, -0.08, 0.03)),
    ("SK_RightShoulder_Maren", 3, (-0.08, 0.13, 0.0)),
    ("SK_RightArm_Maren", 11, (-0.12, 0.0, 0.0)),
    ("SK_RightForeArm_Maren", 12, (0.0, -0.3, 0.0)),
    ("SK_RightHand_Maren", 13, (0.0, -0.27, 0.0)),
    ("SK_RightPropsHand_Maren", 14, (0.0, -0.08, 0.03)),
    ("SK_LeftLeg_Maren", 1, (0.1, -0.05, 0.0)),
    ("SK_LeftCalf_Maren", 16, (0.0, -0.43, 0.0)),
    ("SK_LeftFoot_Maren", 17, (0.0, -0.42, 0.0)),
    ("SK_RightLeg_Maren", 1, (-0.1, -0.05, 0.0)),
    ("SK_RightCalf_Maren", 19, (0.0, -0.43, 0.0)),
    ("SK_RightFoot_Maren", 20, (0.0, -0.42, 0.0)),
    ("SK_Aim_Maren", 3, (0.0, 0.05, 0.1)),
    ("SK_LeftRope_Maren", 10, (0.0, 0.0, 0.05)),
    ("SK_RightRope_Maren", 15, (0.0, 0.0, 0.05)),
    ("SK_HeadArmor", 5, (0.0, 0.12, 0.0)),
    ("SK_ChestArmor", 3, (0.0, 0.0, 0.0)),
    ("SK_LeftArm_Armor", 7, (0.0, -0.15, 0.0)),
    ("SK_LeftForeArm_Armor", 8, (0.0, -0.13, 0.0)),
    ("SK_RightArm_Armor", 12, (0.0, -0.15, 0.0)),
    ("SK_RightForeArm_Armor", 13, (0.0, -0.13, 0.0)),
    ("SK_LeftLegArmor", 16, (0.0, -0.2, 0.0)),
    ("SK_RightLegArmor", 19, (0.0, -0.2, 0.0)),
    # The lamp clipped on the front of the chest, left of the breastbone and
    # clear of the broadest chest box (its spot casts shadows at night): a
    # leaf no box is skinned to. The game looks it up by this one name for
    # every character, so it keeps the "_Idris" ending on every body.
    ("SK_TorchLight_Idris", 3, (0.1, 0.15, 0.2)),
]
INDEX = {name: i for i, (name, _, _) in enumerate(BONES)}


class Character:
    """A playable character made from the bone and box tables above (written
    with Maren's names): the suffix its bones take, its height and width
    against Maren's, how much broader its boxes are, and its material names."""

    def __init__(self, name, suffix, height, width, bulk, materials, folder=None):
        self.name = name
        self.folder = folder or name.lower()
        self.suffix = suffix
        self.height = height
        self.width = width
        self.bulk = bulk
        self.materials = materials

    def bone_name(self, name):
        return name.replace("_Maren", self.suffix)

    def scaled(self, v):
        return (v[0] * self.width, v[1] * self.height, v[2] * self.width)


MAREN = Character("Maren", "_Maren", 1.0, 1.0, 1.0,
                  {"perso_skin": "perso_skin", "perso_cloth": "perso_cloth",
                   "perso_trousers": "perso_trousers", "perso_boots": "perso_boots"})
# Idris: 1.88 m, broader shoulders and a heavier build, in his own materials.
IDRIS = Character("Idris", "_Idris", 1.045, 1.12, 1.1,
                  {"perso_skin": "idris_skin", "perso_cloth": "idris_cloth",
                   "perso_trousers": "idris_trousers", "perso_boots": "idris_boots"})
# Brody: 1.85 m and the heaviest build, on Idris's bone names.
BRODY = Character("Brody", "_Idris", 1.03, 1.15, 1.2,
                  {"perso_skin": "brody_skin", "perso_cloth": "brody_cloth",
                   "perso_trousers": "brody_trousers", "perso_boots": "brody_boots"})
# Ivana: 1.7 m and slight, on Maren's bone names, in the folder "Ivana".
IVANA = Character("Ivana", "_Maren", 0.945, 0.95, 0.9,
                  {"perso_skin": "ivana_skin", "perso_cloth": "ivana_cloth",
                   "perso_trousers": "ivana_trousers", "perso_boots": "ivana_boots"}, folder="Ivana")
# The character being written (the pelvis heights of the clips follow its height).
CURRENT = MAREN

# Boxes: half sizes, centre in model space, bone, material.
SKIN, CLOTH, TROUSERS, BOOTS = "perso_skin", "perso_cloth", "perso_trousers", "perso_boots"
BOXES = [
    ((0.16, 0.09, 0.1), (0.0, 0.98, 0.0), "SK_Pelvis_Maren", TROUSERS),
    ((0.15, 0.13, 0.09), (0.0, 1.16, 0.0), "SK_Spine_Maren", CLOTH),
    ((0.19, 0.14, 0.11), (0.0, 1.40, 0.0), "SK_Chest_Maren", CLOTH),
    ((0.05, 0.05, 0.05), (0.0, 1.55, 0.0), "SK_Neck_Maren", SKIN),
    ((0.1, 0.12, 0.11), (0.0, 1.68, 0.01), "SK_Head_Maren", SKIN),
    ((0.06, 0.16, 0.06), (0.2, 1.42, 0.0), "SK_LeftArm_Maren", CLOTH),
    ((0.05, 0.14, 0.05), (0.2, 1.13, 0.0), "SK_LeftForeArm_Maren", SKIN),
    ((0.04, 0.06, 0.03), (0.2, 0.92, 0.0), "SK_LeftHand_Maren", SKIN),
    ((0.06, 0.16, 0.06), (-0.2, 1.42, 0.0), "SK_RightArm_Maren", CLOTH),
    ((0.05, 0.14, 0.05), (-0.2, 1.13, 0.0), "SK_RightForeArm_Maren", SKIN),
    ((0.04, 0.06, 0.03), (-0.2, 0.92, 0.0), "SK_RightHand_Maren", SKIN),
    ((0.075, 0.22, 0.075), (0.1, 0.68, 0.0), "SK_LeftLeg_Maren", TROUSERS),
    ((0.06, 0.21, 0.06), (0.1, 0.26, 0.0), "SK_LeftCalf_Maren", TROUSERS),
    ((0.055, 0.04, 0.12), (0.1, 0.04, 0.04), "SK_LeftFoot_Maren", BOOTS),
    ((0.075, 0.22, 0.075), (-0.1, 0.68, 0.0), "SK_RightLeg_Maren", TROUSERS),
    ((0.06, 0.21, 0.06), (-0.1, 0.26, 0.0), "SK_RightCalf_Maren", TROUSERS),
    ((0.055, 0.04, 0.12), (-0.1, 0.04, 0.04), "SK_RightFoot_Maren", BOOTS),
]

X = (1.0, 0.0, 0.0)
Y = (0.0, 1.0, 0.0)
Z = (0.0, 0.0, 1.0)


def world_positions():
    world = []
    for _, parent, offset in BONES:
        base = world[parent] if parent is not None else (0.0, 0.0, 0.0)
        world.append(tuple(base[k] + offset[k] for k in range(3)))
    return world


def cycle(duration, angles):
    """Evenly spaced keys over the duration, the last key equal to the first."""
    n = len(angles)
    return [duration * i / (n - 1) for i in range(n)]


def swing(bone, axis, duration, angles):
    return (INDEX[bone], "rotation", cycle(duration, angles), [axis_angle(axis, a) for a in angles])


def pelvis_height(duration, heights):
    return (INDEX["SK_Pelvis_Maren"], "translation", cycle(duration, heights),
            [(0.0, h * CURRENT.height, 0.0) for h in heights])


def gait(duration, leg, knee, arm, bob, lean, limp=0.0):
    """A walking or running cycle: legs and arms in opposition, knees bending
    on the swing, the pelvis bobbing twice a cycle and the spine leant
    forward. A limp holds the right leg stiff and drops the pelvis on it."""
    legs = [leg, 0, -leg, 0, leg]
    knees = [0, knee, 0, 0, 0]
    knees_r = [0, 0, 0, knee * (1.0 - limp), 0]
    base = 0.95
    heights = [base, base + bob, base - limp * 0.04, base + bob, base]
    return [
        swing("SK_LeftLeg_Maren", X, duration, [-a for a in legs]),
        swing("SK_RightLeg_Maren", X, duration, [a * (1.0 - 0.5 * limp) for a in legs]),
        swing("SK_LeftCalf_Maren", X, duration, knees),
        swing("SK_RightCalf_Maren", X, duration, knees_r),
        swing("SK_LeftArm_Maren", X, duration, [0.8 * a * arm for a in legs]),
        swing("SK_RightArm_Maren", X, duration, [-0.8 * a * arm for a in legs]),
        swing("SK_LeftForeArm_Maren", X, duration, [-20 * arm] * 5),
        swing("SK_RightForeArm_Maren", X, duration, [-20 * arm] * 5),
        swing("SK_Spine_Maren", X, duration, [lean] * 5),
        pelvis_height(duration, heights),
    ]


def breathing(duration, slump):
    """Standing: the chest rising and falling; a slump bends the spine and
    drops the head (the wounded idles)."""
    return [
        swing("SK_Chest_Maren", X, duration, [slump, slump + 3, slump]),
        swing("SK_Head_Maren", X, duration, [slump, slump + 1, slump]),
        swing("SK_LeftArm_Maren", Z, duration, [4, 6, 4]),
        swing("SK_RightArm_Maren", Z, duration, [-4, -6, -4]),
    ]


def aim_pose(pitch, step=0.0):
    """Both arms raised toward the aim, the head following; a step swings the legs."""
    tracks = [
        swing("SK_RightArm_Maren", X, 1.0, [-(80 + pitch)] * 3),
        swing("SK_LeftArm_Maren", X, 1.0, [-(75 + pitch)] * 3),
        swing("SK_LeftArm_Maren", Y, 1.0, [0.0] * 3),
        swing("SK_Head_Maren", X, 1.0, [pitch * 0.5] * 3),
    ]
    if step:
        tracks.append(swing("SK_LeftLeg_Maren", X, 1.0, [-step, step, -step]))
        tracks.append(swing("SK_RightLeg_Maren", X, 1.0, [step, -step, step]))
    return tracks


def throw(pitch, underhand=False):
    """Throwing with the right hand over 1.1 s: the arm drawn back, then
    swung through to the front, the item leaving the hand about 0.66 s in;
    the chest turns with the arm. An underhand throw (the baits) swings low."""
    if underhand:
        arm = [0, 45, 50, -(40 + pitch), 0]
    else:
        arm = [0, -200, -210, -(80 + pitch), -20]
    return [
        swing("SK_RightArm_Maren", X, 1.1, arm),
        swing("SK_RightForeArm_Maren", X, 1.1, [-20, -60, -70, -10, -20]),
        swing("SK_LeftArm_Maren", X, 1.1, [0, -40, -45, -10, 0]),
        swing("SK_Chest_Maren", Y, 1.1, [0, 25, 28, -20, 0]),
        swing("SK_Head_Maren", X, 1.1, [pitch * 0.5] * 5),
    ]


def boomerang_aim(pitch, step=0.0):
    """The boomerang held ready: the right arm cocked up and back beside the
    head, the left arm pointing the way; a step swings the legs."""
    tracks = [
        swing("SK_RightArm_Maren", X, 1.0, [-(150 + pitch * 0.5)] * 3),
        swing("SK_RightForeArm_Maren", X, 1.0, [-70] * 3),
        swing("SK_LeftArm_Maren", X, 1.0, [-(75 + pitch)] * 3),
        swing("SK_Chest_Maren", Y, 1.0, [20] * 3),
        swing("SK_Head_Maren", X, 1.0, [pitch * 0.5] * 3),
    ]
    if step:
        tracks.append(swing("SK_LeftLeg_Maren", X, 1.0, [-step, step, -step]))
        tracks.append(swing("SK_RightLeg_Maren", X, 1.0, [step, -step, step]))
    return tracks


def boomerang_throw(pitch):
    """The boomerang thrown overarm in 0.5 s: from the cocked arm the right
    hand whips through to the front (the boomerang leaves it 0.15 s in), the
    chest turning through with it, and the arm follows through low."""
    return [
        swing("SK_RightArm_Maren", X, 0.5, [-(150 + pitch * 0.5), -(100 + pitch), -(60 + pitch), -(40 + pitch)]),
        swing("SK_RightForeArm_Maren", X, 0.5, [-70, -30, -10, -10]),
        swing("SK_LeftArm_Maren", X, 0.5, [-(75 + pitch), -(50 + pitch), -30, -20]),
        swing("SK_Chest_Maren", Y, 0.5, [20, 0, -20, -25]),
        swing("SK_Head_Maren", X, 0.5, [pitch * 0.5] * 4),
    ]


# The gaits by animation id: cycle length and the arguments of gait().
GAITS = {
    1: ("walk", 1.0, (28, 35, 1.0, 0.03, 4), {}),
    11: ("run", 0.66, (45, 75, 1.6, 0.06, 14), {}),
    207: ("walk_wounded", 1.3, (22, 30, 0.5, 0.02, 12), {"limp": 0.8}),
    208: ("run_wounded", 0.9, (35, 55, 1.0, 0.04, 18), {"limp": 0.6}),
}


def gait_keys():
    """The custom keys of the gaits: each foot's contact (the left foot at its
    furthest forward at the start of the cycle, the right foot half a cycle
    later) gets a footstep (a random sound of the player's steps 102-105) and
    a footstep-dust key (action 500; foot 1 raises the dust at the left foot,
    foot 0 at the right)."""
    lines = []
    for anim_id in sorted(GAITS):
        name, duration, _, _ = GAITS[anim_id]
        for time, foot in ((0.0, 1), (duration / 2.0, 0)):
            lines.append("%s %.3f 1 102 105 0.7 1.0" % (name, time))
            lines.append("%s %.3f 2 500 %d 0" % (name, time, foot))
    return lines


def water_splash(duration):
    """Stepping into water: a high knee lifting out of it, the arms thrown
    out for balance and the pelvis dipping, then walking on."""
    base = 0.95
    return [
        swing("SK_LeftLeg_Maren", X, duration, [0, -45, -10, 0]),
        swing("SK_LeftCalf_Maren", X, duration, [0, 60, 20, 0]),
        swing("SK_RightLeg_Maren", X, duration, [0, 10, 5, 0]),
        swing("SK_LeftArm_Maren", Z, duration, [4, 55, 30, 4]),
        swing("SK_RightArm_Maren", Z, duration, [-4, -55, -30, -4]),
        swing("SK_Spine_Maren", X, duration, [0, 8, 4, 0]),
        pelvis_height(duration, [base, base - 0.05, base - 0.02, base]),
    ]


def splash_keys():
    """The splash clip's key: the water thrown up ahead of the feet (key
    type 2, action 100) as the foot comes down into it."""
    return ["water_splash %.3f 2 100 0 0" % WATER_SPLASH_KEY_TIME]


def stagger(duration, lean, crouch):
    """A hit reaction: the spine thrown back, the arms flung out and the
    knees giving, then standing again."""
    base = 0.95
    return [
        swing("SK_Spine_Maren", X, duration, [0, -lean, -lean * 0.6, 0]),
        swing("SK_Head_Maren", X, duration, [0, -15, -10, 0]),
        swing("SK_LeftArm_Maren", Z, duration, [4, 50, 35, 4]),
        swing("SK_RightArm_Maren", Z, duration, [-4, -50, -35, -4]),
        pelvis_height(duration, [base, base - crouch, base - crouch * 0.5, base]),
    ]


def knocked_down(duration):
    """Knocked off the feet: down on the back, a while on the ground, up again."""
    return [
        swing("SK_Spine_Maren", X, duration, [0, -60, -75, -75, -30, 0]),
        swing("SK_LeftLeg_Maren", X, duration, [0, -40, -70, -70, -30, 0]),
        swing("SK_RightLeg_Maren", X, duration, [0, -40, -70, -70, -30, 0]),
        swing("SK_LeftArm_Maren", Z, duration, [4, 60, 70, 70, 30, 4]),
        swing("SK_RightArm_Maren", Z, duration, [-4, -60, -70, -70, -30, -4]),
        pelvis_height(duration, [0.95, 0.45, 0.2, 0.2, 0.6, 0.95]),
    ]


# The hit reactions' clips by animation id with the mover motion each is
# played with (the reaction table: 378 knocked down with motion 1, 527 and
# 528 thrown with 2 and 3, 530 shoved with 4).
REACTIONS = {
    378: ("knocked_down", 2.45, knocked_down, 1),
    527: ("thrown_back", 1.0, lambda d: stagger(d, 35, 0.15), 2),
    528: ("thrown_aside", 1.0, lambda d: stagger(d, 30, 0.15), 3),
    530: ("shoved", 0.8, lambda d: stagger(d, 25, 0.08), 4),
}

# The mover's animations by mover motion: name, length in seconds, and the
# bone's way points (metres, y up, the character facing +z: backwards is -z)
# at the given fractions of the length. Motion 0 is the short step back of
# any other hit.
MOVER_MOTIONS = [
    ("mover_step_back", 0.45, [(0.0, (0, 0, 0)), (0.8, (0, 0, -0.3)), (1.0, (0, 0, -0.3))]),
    ("mover_knocked_down", 2.45, [(0.0, (0, 0, 0)), (0.25, (0, 0, -0.9)), (1.0, (0, 0, -0.9))]),
    ("mover_thrown_back", 1.0, [(0.0, (0, 0, 0)), (0.8, (0, 0, -1.6)), (1.0, (0, 0, -1.6))]),
    ("mover_thrown_aside", 1.0, [(0.0, (0, 0, 0)), (0.8, (0.5, 0, -1.4)), (1.0, (0.5, 0, -1.4))]),
    ("mover_shoved", 0.8, [(0.0, (0, 0, 0)), (0.75, (0, 0, -1.2)), (1.0, (0, 0, -1.2))]),
]


def write_mover(folder):
    """Sources/Mover.gltf: the bone "SK_Mover" at the feet, with a small box
    skinned to it (the model is never drawn), and the mover motions in
    order, so a motion's position is its id."""
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_player.py"
    bone = g.node("SK_Mover", translation=(0.0, 0.0, 0.0))
    g.doc["scenes"][0]["nodes"].append(bone)
    skin = g.skin([bone], [(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)])
    p, t, f = box(0.02, 0.02, 0.02, 0.0, 0.02, 0.0)
    mesh = g.mesh("Mover", (p, t, f), "Default", [(0, 0, 0, 0)] * len(p), [(1.0, 0.0, 0.0, 0.0)] * len(p))
    g.node("Mover", mesh, root=True, skin=skin)
    for name, duration, points in MOVER_MOTIONS:
        times = [duration * at for at, _ in points]
        g.animation(name, [(bone, "translation", times, [tuple(float(c) for c in v) for _, v in points])])
    os.makedirs(folder, exist_ok=True)
    g.save(os.path.join(folder, "Mover.gltf"))


def clips():
    """The authored clips by animation id."""
    walk = gait(GAITS[1][1], *GAITS[1][2])
    run = gait(GAITS[11][1], *GAITS[11][2])
    table = {
        0: ("idle", breathing(2.0, 0)),
        1: ("walk", walk),
        11: ("run", run),
        10: ("air", [swing("SK_LeftLeg_Maren", X, 1.0, [-20] * 3), swing("SK_LeftCalf_Maren", X, 1.0, [40] * 3),
                     swing("SK_LeftArm_Maren", Z, 1.0, [40] * 3), swing("SK_RightArm_Maren", Z, 1.0, [-40] * 3)]),
        14: ("land_soft", [pelvis_height(0.4, [0.95, 0.85, 0.95])]),
        150: ("airborne", [swing("SK_LeftArm_Maren", Z, 1.0, [35, 45, 35]),
                           swing("SK_RightArm_Maren", Z, 1.0, [-35, -45, -35]),
                           swing("SK_RightLeg_Maren", X, 1.0, [-25] * 3),
                           swing("SK_RightCalf_Maren", X, 1.0, [50] * 3)]),
        151: ("landing", [pelvis_height(0.5, [0.8, 0.87, 0.95])]),
        377: ("jump_start", [pelvis_height(0.3, [0.95, 0.85, 1.0])]),
        205: ("idle_hurt", breathing(2.4, 10)),
        206: ("idle_wounded", breathing(3.0, 22)),
        207: ("walk_wounded", gait(GAITS[207][1], *GAITS[207][2], **GAITS[207][3])),
        208: ("run_wounded", gait(GAITS[208][1], *GAITS[208][2], **GAITS[208][3])),
        532: ("aim_up", aim_pose(35)),
        533: ("aim", aim_pose(0)),
        534: ("aim_down", aim_pose(-35)),
        535: ("shoot_up", aim_pose(40)),
        536: ("shoot", aim_pose(5)),
        537: ("shoot_down", aim_pose(-30)),
        538: ("aim_forward", aim_pose(0, 25)),
        539: ("aim_backward", aim_pose(0, -20)),
        540: ("aim_side", aim_pose(0, 15)),
        541: ("aim_other_side", aim_pose(0, 15)),
        572: ("boomerang_aim_up", boomerang_aim(35)),
        573: ("boomerang_aim", boomerang_aim(0)),
        574: ("boomerang_aim_down", boomerang_aim(-35)),
        575: ("boomerang_throw_up", boomerang_throw(35)),
        576: ("boomerang_throw", boomerang_throw(0)),
        577: ("boomerang_throw_down", boomerang_throw(-35)),
        578: ("boomerang_aim_forward", boomerang_aim(0, 25)),
        579: ("boomerang_aim_backward", boomerang_aim(0, -20)),
        580: ("boomerang_aim_side", boomerang_aim(0, 15)),
        581: ("boomerang_aim_other_side", boomerang_aim(0, 15)),
        628: ("throw_down", throw(-35)),
        629: ("throw", throw(0)),
        630: ("throw_up", throw(35)),
        631: ("throw_bait_down", throw(-35, True)),
        632: ("throw_bait", throw(0, True)),
        633: ("throw_bait_up", throw(35, True)),
        WATER_SPLASH_ID: ("water_splash", water_splash(0.6)),
    }
    for anim_id, (name, duration, pose, _) in REACTIONS.items():
        table[anim_id] = (name, pose(duration))
    return table


def main(character, folder):
    global CURRENT
    CURRENT = character
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_player.py"
    world = [character.scaled(w) for w in world_positions()]
    pos, uv, tris, joint_ids, weights = {}, {}, {}, {}, {}
    for half, centre, bone, material in BOXES:
        h = character.scaled(half)
        h = (h[0] * character.bulk, h[1], h[2] * character.bulk)
        c = character.scaled(centre)
        p, t, f = box(h[0], h[1], h[2], c[0], c[1], c[2])
        pos.setdefault(material, [])
        uv.setdefault(material, [])
        tris.setdefault(material, [])
        joint_ids.setdefault(material, [])
        weights.setdefault(material, [])
        base = len(pos[material])
        pos[material] += p
        uv[material] += t
        tris[material] += [base + i for i in f]
        joint_ids[material] += [(INDEX[bone], 0, 0, 0)] * len(p)
        weights[material] += [(1.0, 0.0, 0.0, 0.0)] * len(p)
    nodes = [g.node(character.bone_name(name), translation=character.scaled(offset)) for name, _, offset in BONES]
    for i, (_, parent, _) in enumerate(BONES):
        if parent is not None:
            g.doc["nodes"][nodes[parent]].setdefault("children", []).append(nodes[i])
    g.doc["scenes"][0]["nodes"].append(nodes[0])
    inverse = [(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -w[0], -w[1], -w[2], 1) for w in world]
    skin = g.skin(nodes, inverse)
    for material in (SKIN, CLOTH, TROUSERS, BOOTS):
        name = character.materials[material]
        mesh = g.mesh(character.name + "_" + name, (pos[material], uv[material], tris[material]), name,
                      joint_ids[material], weights[material])
        g.node(character.name + "_" + name, mesh, root=True, skin=skin)
    authored = clips()
    # The standing pose every id without a clip of its own holds.
    stand = [swing("SK_Spine_Maren", X, 0.5, [0.0, 0.0])]
    for anim_id in range(LAST_ANIM_ID + 1):
        name, tracks = authored.get(anim_id, ("stand_%d" % anim_id, stand))
        g.animation(name, tracks)
    os.makedirs(folder, exist_ok=True)
    g.save(os.path.join(folder, character.name + ".gltf"))
    with open(os.path.join(folder, character.name + ".keys"), "w", encoding="ascii") as f:
        f.write("# Custom keys of %s.gltf's animations, written by tools/player-model/make_player.py:\n"
                "# animation, time in seconds, key type and its fields.\n" % character.name)
        f.write("\n".join(gait_keys() + splash_keys()) + "\n")
    write_mover(folder)


if __name__ == "__main__":
    # With no argument every character goes to its folder under data/dlc/characters;
    # "NAME FOLDER" writes one of them (Maren, Brody, Idris or Ivana) into FOLDER.
    characters = {c.name: c for c in (MAREN, BRODY, IDRIS, IVANA)}
    if len(sys.argv) == 3 and sys.argv[1] in characters:
        main(characters[sys.argv[1]], sys.argv[2])
    elif len(sys.argv) == 1:
        data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "dlc", "characters")
        for c in (MAREN, BRODY, IDRIS, IVANA):
            main(c, os.path.join(data, c.folder, "Sources"))
    else:
        sys.exit("usage: make_player.py [Maren|Brody|Idris|Ivana FOLDER]")
