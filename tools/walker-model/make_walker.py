#!/usr/bin/env python3
"""Writes the walker zombies' model sources under data/ObjetCommun/Characters:
shambling human figures built of boxes, each skinned rigidly to one bone,
with the bone names the walker binds (spine, neck, head, arms, forearms,
legs and feet with the family's suffix) and the walker's animation bank.

Families and what the build makes of them (FOLDER/Sources/NAME.gltf gives
FOLDER/Compiled/NAME.cmh, and mocapNAME.big when the source has animations):
  ZombieTypeD  variant A's body (the A skeleton, pale skin, a blue shirt)
  ZombieTypeA  the A skeleton's animation bank (and a grey-shirted body)
  ZombieTypeB  variant B: the B skeleton, a brown shirt, stooped and broader
  ZombieTypeC  variant C: the C skeleton, a red shirt, thin
  TallZombie   the tall zombie: its own skeleton, about 2.3 m tall
  Appearance sets 1-3 of variants A, B and C, each on its variant's
  skeleton with shirts of its own: A's ZombieTypeA (its bank's body),
  ZombieTypeG and ZombieMutilatedVolcano02; B's ZombieTypeF, ZombieTypeH and
  ZombieMutilatedVolcano03; C's ZombieTypeE, ZombieTypeI (their bodies named
  ZombieTypeC) and ZombieMutilatedVolcano01. The mutilated sets are burnt
  grey-brown, their bodies and pieces all named Zombie.
  ZombieElectric  the electric zombie: the A skeleton with its five arc
               bones, plated in grey-blue metal with a copper-yellow harness,
               and its own bank (the walker's clips, and getting up from
               its back and from its front at 34-36 and 37-39)

The pieces that come off (arms, chest, head and variant C's helmet) are
models of their own under the family (LeftArm, RightArm, Chest, Casque; the
head beside the body), at the paths the walker loads them from.
Each body's source has a ragdoll side file (NAME.ragdoll) beside it: the
pieces its body falls into when the walker dies.
Each model's materials carry the material ids the walker hides parts by
(1 head, 2 right arm, 3 left arm, 4 legs, 5 chest, 6 jacket, 7 helmet); their
.mat files, with the family's colours, are written beside the compiled model.
Animations are stored in file order, so the position of a clip is its
animation id; ids without a clip of their own hold the idle stance. The
clip lengths match the walker's own table (attack loop 1.9 s with its three
swings at 0.45, 0.95 and 1.45 s, step 1.2 s, getting up 1.5 s, burning start
1.4 s, collapses 2.0 s, the others 1.0 s). Run it again after changing a
shape or a clip."""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qelbrin-mesh"))
from make_samples import Gltf, box, axis_angle  # noqa: E402

X = (1.0, 0.0, 0.0)
Y = (0.0, 1.0, 0.0)
Z = (0.0, 0.0, 1.0)

# The walker's animation ids, 0-41.
LAST_ANIM_ID = 41

# Material names, their ids on the model and their colours per family
# (skin, shirt, trousers, jacket, helmet).
MATERIALS = [("walker_head", 1), ("walker_rightarm", 2), ("walker_leftarm", 3), ("walker_legs", 4),
             ("walker_chest", 5), ("walker_jacket", 6), ("walker_helmet", 7)]
PALETTES = {
    "D": {"skin": (0.33, 0.38, 0.27), "shirt": (0.12, 0.17, 0.34), "legs": (0.16, 0.14, 0.12)},
    "A": {"skin": (0.36, 0.36, 0.28), "shirt": (0.22, 0.22, 0.22), "legs": (0.13, 0.12, 0.18)},
    "B": {"skin": (0.40, 0.35, 0.27), "shirt": (0.30, 0.18, 0.08), "legs": (0.10, 0.12, 0.10)},
    "C": {"skin": (0.30, 0.36, 0.30), "shirt": (0.34, 0.06, 0.05), "legs": (0.18, 0.16, 0.10)},
    "T": {"skin": (0.26, 0.28, 0.24), "shirt": (0.10, 0.10, 0.09), "legs": (0.08, 0.08, 0.08)},
    # Appearance sets 1-3.
    "G": {"skin": (0.30, 0.34, 0.26), "shirt": (0.08, 0.26, 0.24), "legs": (0.20, 0.17, 0.13)},
    "F": {"skin": (0.38, 0.33, 0.25), "shirt": (0.26, 0.24, 0.10), "legs": (0.12, 0.10, 0.14)},
    "H": {"skin": (0.35, 0.36, 0.28), "shirt": (0.20, 0.10, 0.22), "legs": (0.09, 0.09, 0.09)},
    "E2": {"skin": (0.31, 0.35, 0.28), "shirt": (0.30, 0.12, 0.20), "legs": (0.16, 0.15, 0.11)},
    "I": {"skin": (0.33, 0.37, 0.31), "shirt": (0.14, 0.20, 0.08), "legs": (0.15, 0.13, 0.12)},
    "M": {"skin": (0.24, 0.20, 0.16), "shirt": (0.16, 0.12, 0.09), "legs": (0.11, 0.09, 0.07)},
    # The electric zombie: metal plates over its limbs and legs, a yellow
    # copper harness on the chest; the jacket and helmet materials are
    # never worn by it.
    "E": {"skin": (0.42, 0.48, 0.58), "shirt": (0.85, 0.62, 0.08), "legs": (0.30, 0.34, 0.40)},
}
JACKET = (0.17, 0.20, 0.10)
HELMET = (0.12, 0.16, 0.10)


def skeleton(suffix, tall=False, stoop=0.0, width=1.0):
    """Bones: role, name, parent role, offset from the parent (metres, y up,
    facing +z, the character's left on +x)."""
    s = 1.3 if tall else 1.0
    w = width * s

    def n(part):
        return "SK_%s_%s" % (part, suffix)
    if tall:
        bones = [
            ("pelvis", n("Spine"), None, (0.0, 0.95 * s, 0.0)),
            ("spine", n("Spine1"), "pelvis", (0.0, 0.1 * s, 0.0)),
            ("chest", n("Spine2"), "spine", (0.0, 0.15 * s, 0.0)),
            ("upper", n("Spine3"), "chest", (0.0, 0.1 * s, 0.0)),
            ("neck", n("Neck"), "upper", (0.0, 0.17 * s, 0.0)),
            ("head", n("Head"), "neck", (0.0, 0.08 * s, 0.0)),
            ("larm", n("LeftArm"), "upper", (0.2 * w, 0.03 * s, 0.0)),
            ("rarm", n("RightArm"), "upper", (-0.2 * w, 0.03 * s, 0.0)),
            ("lthigh", n("LeftUpLeg"), "pelvis", (0.1 * w, -0.05 * s, 0.0)),
            ("rthigh", n("RightUpLeg"), "pelvis", (-0.1 * w, -0.05 * s, 0.0)),
            ("lcalf", n("LeftLeg"), "lthigh", (0.0, -0.43 * s, 0.0)),
            ("rcalf", n("RightLeg"), "rthigh", (0.0, -0.43 * s, 0.0)),
        ]
    else:
        bones = [
            ("pelvis", n("Pelvis"), None, (0.0, 0.92, 0.0)),
            ("spine", n("Spine"), "pelvis", (0.0, 0.1, 0.0)),
            ("chest", n("Spine1"), "spine", (0.0, 0.25, 0.0)),
            ("neck", n("Neck"), "chest", (0.0, 0.17, 0.0)),
            ("head", n("Head"), "neck", (0.0, 0.08, 0.0)),
            ("larm", n("LeftArm"), "chest", (0.2 * w, 0.13, 0.0)),
            ("rarm", n("RightArm"), "chest", (-0.2 * w, 0.13, 0.0)),
            ("lthigh", n("LeftLeg"), "pelvis", (0.1 * w, -0.05, 0.0)),
            ("rthigh", n("RightLeg"), "pelvis", (-0.1 * w, -0.05, 0.0)),
            ("lcalf", n("LeftCalf"), "lthigh", (0.0, -0.43, 0.0)),
            ("rcalf", n("RightCalf"), "rthigh", (0.0, -0.43, 0.0)),
        ]
    arm = 1.12 if tall else 1.0
    bones += [
        ("lfore", n("LeftForeArm"), "larm", (0.0, -0.3 * s * arm, 0.0)),
        ("lhand", n("LeftHand"), "lfore", (0.0, -0.27 * s * arm, 0.0)),
        ("rfore", n("RightForeArm"), "rarm", (0.0, -0.3 * s * arm, 0.0)),
        ("rhand", n("RightHand"), "rfore", (0.0, -0.27 * s * arm, 0.0)),
        ("lfoot", n("LeftFoot"), "lcalf", (0.0, -0.42 * s, 0.0)),
        ("rfoot", n("RightFoot"), "rcalf", (0.0, -0.42 * s, 0.0)),
    ]
    if suffix == "ZombieTypeA":
        # The electric walker's arc anchors.
        bones += [
            ("arc_head", "SK_Arc_Head_ZombieTypeA", "head", (0.0, 0.14, 0.0)),
            ("arc_tr", "SK_Arc_TorsoRight_ZombieTypeA", "chest", (-0.15, 0.05, 0.08)),
            ("arc_tl", "SK_Arc_TorsoLeft_ZombieTypeA", "chest", (0.15, 0.05, 0.08)),
            ("arc_hr", "SK_Arc_HandRight_ZombieTypeA", "rhand", (0.0, -0.05, 0.0)),
            ("arc_hl", "SK_Arc_HandLeft_ZombieTypeA", "lhand", (0.0, -0.05, 0.0)),
        ]
    return bones, s, w


def boxes(s, w, arm):
    """Body boxes: half sizes, bone role, centre offset from the bone's
    position, material (sizes and offsets in metres before the scale)."""
    a = arm
    parts = [
        ((0.16 * w, 0.09, 0.1 * w), "pelvis", (0.0, 0.03, 0.0), "walker_legs"),
        ((0.15 * w, 0.13, 0.09 * w), "spine", (0.0, 0.12, 0.0), "walker_chest"),
        ((0.19 * w, 0.14, 0.11 * w), "chest", (0.0, 0.1, 0.0), "walker_chest"),
        ((0.2 * w, 0.16, 0.13 * w), "chest", (0.0, 0.04, 0.0), "walker_jacket"),
        ((0.05, 0.05, 0.05), "neck", (0.0, 0.04, 0.0), "walker_head"),
        ((0.1, 0.12, 0.11), "head", (0.0, 0.12, 0.01), "walker_head"),
        ((0.115, 0.07, 0.125), "head", (0.0, 0.2, 0.01), "walker_helmet"),
        ((0.06, 0.16 * a, 0.06), "larm", (0.0, -0.15 * a, 0.0), "walker_leftarm"),
        ((0.05, 0.14 * a, 0.05), "lfore", (0.0, -0.14 * a, 0.0), "walker_leftarm"),
        ((0.04, 0.07, 0.03), "lhand", (0.0, -0.08, 0.0), "walker_leftarm"),
        ((0.06, 0.16 * a, 0.06), "rarm", (0.0, -0.15 * a, 0.0), "walker_rightarm"),
        ((0.05, 0.14 * a, 0.05), "rfore", (0.0, -0.14 * a, 0.0), "walker_rightarm"),
        ((0.04, 0.07, 0.03), "rhand", (0.0, -0.08, 0.0), "walker_rightarm"),
        ((0.075 * w, 0.22, 0.075 * w), "lthigh", (0.0, -0.21, 0.0), "walker_legs"),
        ((0.06 * w, 0.21, 0.06 * w), "lcalf", (0.0, -0.2, 0.0), "walker_legs"),
        ((0.055 * w, 0.04, 0.12), "lfoot", (0.0, 0.02, 0.04), "walker_legs"),
        ((0.075 * w, 0.22, 0.075 * w), "rthigh", (0.0, -0.21, 0.0), "walker_legs"),
        ((0.06 * w, 0.21, 0.06 * w), "rcalf", (0.0, -0.2, 0.0), "walker_legs"),
        ((0.055 * w, 0.04, 0.12), "rfoot", (0.0, 0.02, 0.04), "walker_legs"),
    ]
    return [(tuple(h * s for h in half), role, tuple(o * s for o in off), m) for half, role, off, m in parts]


class Clips:
    """Builds tracks by bone role."""

    def __init__(self, index, pelvis_height):
        self.index = index
        self.height = pelvis_height

    def rot(self, role, axis, keys):
        """keys: (time, degrees) pairs."""
        return (self.index[role], "rotation", [t for t, _ in keys], [axis_angle(axis, a) for _, a in keys])

    def rot2(self, role, keys):
        """keys: (time, degrees about x, degrees about z): a forward swing
        then a spread to the side."""
        values = []
        for _, ax, az in keys:
            qx, qz = axis_angle(X, ax), axis_angle(Z, az)
            values.append(mul(qz, qx))
        return (self.index[role], "rotation", [k[0] for k in keys], values)

    def lift(self, keys):
        """The pelvis height: (time, metres below the standing height, forward offset)."""
        return (self.index["pelvis"], "translation", [k[0] for k in keys],
                [(0.0, self.height - k[1], k[2] if len(k) > 2 else 0.0) for k in keys])

    def cycle(self, role, axis, duration, angles):
        n = len(angles)
        return self.rot(role, axis, [(duration * i / (n - 1), a) for i, a in enumerate(angles)])


def sample(times, values, t):
    """A track's quaternion at time t (normalised linear blend of the keys)."""
    if t <= times[0]:
        return values[0]
    for i in range(1, len(times)):
        if t <= times[i]:
            u = (t - times[i - 1]) / (times[i] - times[i - 1]) if times[i] > times[i - 1] else 1.0
            a, b = values[i - 1], values[i]
            if sum(a[k] * b[k] for k in range(4)) < 0:
                b = tuple(-c for c in b)
            q = tuple(a[k] + (b[k] - a[k]) * u for k in range(4))
            n = math.sqrt(sum(c * c for c in q))
            return tuple(c / n for c in q)
    return values[-1]


def merged(tracks):
    """One track per node and path: rotations of one node are composed
    (the later one applied first) at every key time of either."""
    out = []
    for node, path, times, values in tracks:
        same = [i for i, o in enumerate(out) if o[0] == node and o[1] == path]
        if not same:
            out.append((node, path, times, values))
            continue
        if path != "rotation":
            raise ValueError("two %s tracks on node %d" % (path, node))
        i = same[0]
        _, _, t0, v0 = out[i]
        keys = sorted(set(t0) | set(times))
        out[i] = (node, path, keys, [mul(sample(t0, v0, t), sample(times, values, t)) for t in keys])
    return out


def mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)


def clips(c, tall, electric=False):
    """The authored clips by animation id (the electric zombie's bank also
    gets up at 34-39 when it is revived)."""
    hold = lambda role, axis, d, a: c.rot(role, axis, [(0.0, a), (d, a)])  # noqa: E731

    def stance(d, arms=-35, spread=8):
        """The walker's stance: arms reaching forward, head lolling."""
        return [c.rot2("larm", [(0.0, arms, spread), (d, arms, spread)]),
                c.rot2("rarm", [(0.0, arms, -spread), (d, arms, -spread)]),
                hold("lfore", X, d, -20), hold("rfore", X, d, -20)]

    def shamble(d, leg, knee, arms, bob, lean, limp):
        legs = [leg, 0, -leg, 0, leg]
        knees = [5, knee, 5, 5, 5]
        knees_r = [5, 5, 5, knee * (1.0 - limp), 5]
        return [
            c.cycle("lthigh", X, d, [-a for a in legs]),
            c.cycle("rthigh", X, d, [a * (1.0 - 0.5 * limp) for a in legs]),
            c.cycle("lcalf", X, d, knees),
            c.cycle("rcalf", X, d, knees_r),
            c.rot2("larm", [(0.0, arms - 6, 10), (d * 0.5, arms + 6, 6), (d, arms - 6, 10)]),
            c.rot2("rarm", [(0.0, arms + 6, -6), (d * 0.5, arms - 6, -10), (d, arms + 6, -6)]),
            hold("lfore", X, d, -25), hold("rfore", X, d, -25),
            c.cycle("spine", X, d, [lean, lean + 4, lean, lean + 4, lean]),
            c.cycle("spine", Z, d, [6, 0, -3, 0, 6]) if limp else hold("spine", Z, d, 0),
            c.cycle("head", Z, d, [14, 10, 16, 10, 14]),
            c.lift([(0.0, 0.0), (d * 0.25, -bob), (d * 0.5, limp * 0.05), (d * 0.75, -bob), (d, 0.0)]),
        ]

    def reaction(back, twist, side, drop, d=1.0):
        """A hit reaction: thrown back (or doubled over), twisted, bent to a
        side and sagging, then back to the stance."""
        k = [0.0, 0.15, 0.45, d]
        return [
            c.rot("spine", X, [(k[0], 10), (k[1], 10 - back), (k[2], 10 - back * 0.5), (k[3], 10)]),
            c.rot("chest", Y, [(k[0], 0), (k[1], twist), (k[2], twist * 0.6), (k[3], 0)]),
            c.rot("spine", Z, [(k[0], 0), (k[1], side), (k[2], side * 0.5), (k[3], 0)]),
            c.rot("head", X, [(k[0], 0), (k[1], -back * 1.2), (k[2], -back * 0.3), (k[3], 0)]),
            c.rot2("larm", [(k[0], -35, 8), (k[1], -70, 45), (k[2], -50, 20), (k[3], -35, 8)]),
            c.rot2("rarm", [(k[0], -35, -8), (k[1], -70, -45), (k[2], -50, -20), (k[3], -35, -8)]),
            c.rot("lcalf", X, [(k[0], 5), (k[1], 5 + drop * 300), (k[2], 5 + drop * 200), (k[3], 5)]),
            c.rot("rcalf", X, [(k[0], 5), (k[1], 5 + drop * 300), (k[2], 5 + drop * 200), (k[3], 5)]),
            c.rot("lthigh", X, [(k[0], 0), (k[1], -drop * 150), (k[2], -drop * 100), (k[3], 0)]),
            c.rot("rthigh", X, [(k[0], 0), (k[1], -drop * 150), (k[2], -drop * 100), (k[3], 0)]),
            c.lift([(k[0], 0.0), (k[1], drop, -back * 0.002), (k[2], drop * 0.6), (k[3], 0.0)]),
        ]

    lying = [(90, 0.8)]  # pelvis pitch (face down) and drop

    def collapse(d, face_down):
        """Falling to the ground over the clip and lying there at its end."""
        sign = 1 if face_down else -1
        t = [0.0, 0.4 * d, 0.7 * d, 0.85 * d, d]
        return [
            c.rot("lcalf", X, [(t[0], 5), (t[1], 70), (t[2], 40), (t[3], 5), (t[4], 5)]),
            c.rot("rcalf", X, [(t[0], 5), (t[1], 60), (t[2], 30), (t[3], 5), (t[4], 5)]),
            c.rot("lthigh", X, [(t[0], 0), (t[1], -50), (t[2], -20), (t[3], 0), (t[4], 0)]),
            c.rot("rthigh", X, [(t[0], 0), (t[1], -40), (t[2], -15), (t[3], 0), (t[4], 0)]),
            c.rot("pelvis", X, [(t[0], 0), (t[1], 15 * sign), (t[2], 55 * sign), (t[3], 85 * sign), (t[4], 90 * sign)]),
            c.lift([(t[0], 0.0), (t[1], 0.3), (t[2], 0.55), (t[3], 0.78), (t[4], 0.8)]),
            c.rot2("larm", [(t[0], -35, 8), (t[2], -110, 30), (t[4], -160, 20)]),
            c.rot2("rarm", [(t[0], -35, -8), (t[2], -100, -30), (t[4], -150, -25)]),
            c.rot("head", Z, [(t[0], 10), (t[4], 35)]),
        ]

    def get_up(d, from_lying):
        t = [0.0, 0.45 * d, 0.75 * d, d]
        if from_lying:
            pelvis = [(t[0], 90), (t[1], 40), (t[2], 10), (t[3], 0)]
            drop = [(t[0], 0.8), (t[1], 0.5), (t[2], 0.15), (t[3], 0.0)]
        else:
            pelvis = [(t[0], 0), (t[1], 0), (t[2], 0), (t[3], 0)]
            drop = [(t[0], 0.45), (t[1], 0.35), (t[2], 0.12), (t[3], 0.0)]
        return [
            c.rot("pelvis", X, pelvis),
            c.lift(drop),
            c.rot("lthigh", X, [(t[0], -80), (t[1], -85), (t[2], -30), (t[3], 0)]),
            c.rot("rthigh", X, [(t[0], -70), (t[1], -40), (t[2], -20), (t[3], 0)]),
            c.rot("lcalf", X, [(t[0], 100), (t[1], 110), (t[2], 40), (t[3], 5)]),
            c.rot("rcalf", X, [(t[0], 100), (t[1], 70), (t[2], 30), (t[3], 5)]),
            c.rot("spine", X, [(t[0], 45), (t[1], 40), (t[2], 25), (t[3], 10)]),
            c.rot2("larm", [(t[0], -60, 10), (t[1], -20, 20), (t[3], -35, 8)]),
            c.rot2("rarm", [(t[0], -60, -10), (t[1], -30, -20), (t[3], -35, -8)]),
        ]

    def shock(d, amount):
        return [
            c.cycle("chest", Z, d, [0, 8 * amount, -6 * amount, 7 * amount, 0]),
            c.cycle("head", X, d, [0, -20 * amount, 10 * amount, -15 * amount, 0]),
            c.rot2("larm", [(0.0, -20, 60), (d * 0.25, -40, 80), (d * 0.5, -10, 55), (d * 0.75, -30, 85),
                            (d, -20, 60)]),
            c.rot2("rarm", [(0.0, -20, -60), (d * 0.25, -10, -85), (d * 0.5, -40, -60), (d * 0.75, -15, -80),
                            (d, -20, -60)]),
            c.cycle("lcalf", X, d, [20, 30, 15, 28, 20]),
            c.cycle("rcalf", X, d, [20, 15, 30, 18, 20]),
            c.lift([(0.0, 0.06), (d * 0.5, 0.1), (d, 0.06)]),
        ]

    idle = stance(2.4) + [
        c.cycle("spine", X, 2.4, [10, 14, 10]),
        c.cycle("spine", Z, 2.4, [-3, 4, -3]),
        c.cycle("head", Z, 2.4, [15, 22, 15]),
        c.cycle("head", X, 2.4, [8, 14, 8]),
    ]
    # The attack loop on the upper body: the left arm clubs down at 0.45 s,
    # both at 0.95 s and the right at 1.45 s.
    attack = [
        c.rot2("larm", [(0.0, -60, 10), (0.3, -160, 15), (0.45, -40, 5), (0.65, -60, 10), (0.8, -165, 15),
                        (0.95, -35, 5), (1.2, -60, 10), (1.9, -60, 10)]),
        c.rot2("rarm", [(0.0, -60, -10), (0.65, -60, -10), (0.8, -165, -15), (0.95, -35, -5), (1.3, -160, -15),
                        (1.45, -40, -5), (1.7, -60, -10), (1.9, -60, -10)]),
        c.rot("chest", Y, [(0.0, 0), (0.3, -15), (0.45, 20), (0.8, 0), (0.95, 0), (1.3, 15), (1.45, -20), (1.9, 0)]),
        c.rot("spine", X, [(0.0, 10), (0.45, 25), (0.7, 10), (0.95, 30), (1.2, 10), (1.45, 25), (1.9, 10)]),
        c.rot("head", X, [(0.0, 0), (0.95, 20), (1.9, 0)]),
    ]
    feed = [
        c.lift([(0.0, 0.45), (1.0, 0.47), (2.0, 0.45)]),
        hold("lthigh", X, 2.0, -80), hold("rthigh", X, 2.0, -70),
        hold("lcalf", X, 2.0, 100), hold("rcalf", X, 2.0, 100),
        c.cycle("spine", X, 2.0, [45, 55, 45, 55, 45]),
        c.rot2("larm", [(0.0, -60, 10), (0.5, -20, 10), (1.0, -60, 10), (1.5, -20, 10), (2.0, -60, 10)]),
        c.rot2("rarm", [(0.0, -20, -10), (0.5, -60, -10), (1.0, -20, -10), (1.5, -60, -10), (2.0, -20, -10)]),
        c.cycle("head", X, 2.0, [20, 35, 20, 35, 20]),
    ]
    step = [
        c.rot("lthigh", X, [(0.0, 0), (0.4, -25), (0.8, 0), (1.2, 0)]),
        c.rot("lcalf", X, [(0.0, 5), (0.4, 30), (0.8, 5), (1.2, 5)]),
        c.rot("rthigh", X, [(0.0, 0), (0.6, 15), (1.2, 0)]),
        c.lift([(0.0, 0.0), (0.4, 0.03), (0.8, 0.0), (1.2, 0.0)]),
    ] + stance(1.2)
    burn = [
        c.rot2("larm", [(0.0, -35, 8), (0.2, -170, 40), (0.45, -90, 70), (0.7, -175, 30), (0.95, -80, 60),
                        (1.2, -165, 40), (1.4, -100, 30)]),
        c.rot2("rarm", [(0.0, -35, -8), (0.25, -90, -70), (0.5, -170, -40), (0.75, -85, -60), (1.0, -175, -35),
                        (1.25, -90, -70), (1.4, -120, -30)]),
        c.cycle("head", Y, 1.4, [0, 30, -30, 30, -30, 0]),
        c.cycle("spine", X, 1.4, [10, -15, 5, -15, 5, 10]),
    ]
    table = {
        0: ("idle", idle),
        1: ("shamble", shamble(1.4, 22, 30, -55, 0.015, 16, 0.7)),
        2: ("run", shamble(0.7, 42, 70, -75, 0.05, 24, 0.2)),
        4: ("jump_down", reaction(-10, 0, 0, 0.2)),
        5: ("jump_land", reaction(-5, 0, 0, 0.3)),
        6: ("attack", attack),
        7: ("feed", feed),
        8: ("step", step),
        9: ("hit_back", reaction(30, 0, 0, 0.05)),
        10: ("climb", shamble(1.0, 35, 60, -120, 0.05, 30, 0.0)),
        11: ("climb_end", reaction(-15, 0, 0, 0.25)),
        12: ("hit_twist_left", reaction(15, 35, 10, 0.05)),
        13: ("hit_twist_right", reaction(15, -35, -10, 0.05)),
        14: ("lying", [c.rot("pelvis", X, [(0.0, 90), (2.0, 90)]), c.lift([(0.0, 0.8), (2.0, 0.8)]),
                       c.rot2("larm", [(0.0, -160, 20), (1.0, -150, 25), (2.0, -160, 20)]),
                       c.rot2("rarm", [(0.0, -150, -25), (1.0, -160, -20), (2.0, -150, -25)]),
                       c.cycle("head", Z, 2.0, [30, 40, 30])]),
        15: ("get_up", get_up(1.5, False)),
        16: ("get_up_from_lying", get_up(1.5, True)),
        17: ("burning", burn),
        18: ("tall_shock_1", shock(0.4, 1.0)),
        19: ("tall_shock_2", shock(0.5, 0.8)),
        20: ("hit_head", reaction(40, 10, 0, 0.0)),
        23: ("hit_knees", reaction(10, 0, 15, 0.3)),
        24: ("hit_stumble_left", reaction(20, 25, 20, 0.15)),
        25: ("hit_stumble_right", reaction(20, -25, -20, 0.15)),
        26: ("collapse_forward", collapse(2.0, True)),
        27: ("collapse_sideways", collapse(2.0, False)),
        28: ("hit_double_over", reaction(-35, 0, 0, 0.1)),
        29: ("hit_spin_left", reaction(10, 60, 5, 0.1)),
        30: ("hit_spin_right", reaction(10, -60, -5, 0.1)),
        31: ("shock_1", shock(0.4, 1.0)),
        32: ("shock_2", shock(0.5, 0.8)),
        33: ("shock_3", shock(0.3, 1.2)),
    }
    if electric:
        for anim_id in (34, 35, 36):
            table[anim_id] = ("revive_from_back_%d" % (anim_id - 33), get_up(1.4 + 0.2 * (anim_id - 34), True))
        for anim_id in (37, 38, 39):
            table[anim_id] = ("revive_from_front_%d" % (anim_id - 36), get_up(1.4 + 0.2 * (anim_id - 37), True))
    del lying, tall
    return table, idle


def write_materials(folder, palette):
    os.makedirs(folder, exist_ok=True)
    # The mesh file's fallback material "Default" is looked for beside it too.
    with open(os.path.join(folder, "Default.mat"), "w", encoding="ascii") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<!-- The fallback material of the walker models of this folder. -->\n'
                '<material type="default">\n'
                '</material>\n')
    colours = {"walker_head": palette["skin"], "walker_rightarm": palette["skin"], "walker_leftarm": palette["skin"],
               "walker_legs": palette["legs"], "walker_chest": palette["shirt"], "walker_jacket": JACKET,
               "walker_helmet": HELMET}
    for name, ident in MATERIALS:
        r, g, b = colours[name]
        with open(os.path.join(folder, name + ".mat"), "w", encoding="ascii") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<!-- A walker zombie\'s material "%s" (written by tools/walker-model/make_walker.py):\n'
                    '     diffuse, drawn by the skinned diffuse shaders; material id %d is the\n'
                    '     part of the body the walker shows or hides by it. -->\n'
                    '<material type="Diffuse">\n'
                    '  <parameter semantic="DIFFUSE"><float4>%.2f %.2f %.2f 1</float4></parameter>\n'
                    '  <parameter semantic="ENGINE_MAT_ID_FROM_MAT_FILE"><float>%d</float></parameter>\n'
                    '</material>\n' % (name, ident, r, g, b, ident))


def model(root, family, name, suffix, palette, animated, tall=False, width=1.0, electric=False):
    bones, s, w = skeleton(suffix, tall=tall, width=width)
    index = {role: i for i, (role, _, _, _) in enumerate(bones)}
    world = []
    for _, _, parent, offset in bones:
        base = world[index[parent]] if parent is not None else (0.0, 0.0, 0.0)
        world.append(tuple(base[k] + offset[k] for k in range(3)))
    g = Gltf()
    g.doc["asset"]["generator"] = "qelbrin make_walker.py"
    geometry = {}
    for half, role, offset, material in boxes(s, w / s, 1.12 if tall else 1.0):
        centre = tuple(world[index[role]][k] + offset[k] for k in range(3))
        p, t, f = box(half[0], half[1], half[2], centre[0], centre[1], centre[2])
        pos, uv, tris, joints, weights = geometry.setdefault(material, ([], [], [], [], []))
        base = len(pos)
        pos += p
        uv += t
        tris += [base + i for i in f]
        joints += [(index[role], 0, 0, 0)] * len(p)
        weights += [(1.0, 0.0, 0.0, 0.0)] * len(p)
    nodes = [g.node(bone, translation=offset) for _, bone, _, offset in bones]
    for i, (_, _, parent, _) in enumerate(bones):
        if parent is not None:
            g.doc["nodes"][nodes[index[parent]]].setdefault("children", []).append(nodes[i])
    g.doc["scenes"][0]["nodes"].append(nodes[0])
    inverse = [(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p[0], -p[1], -p[2], 1) for p in world]
    skin = g.skin(nodes, inverse)
    for material, _ in MATERIALS:
        pos, uv, tris, joints, weights = geometry[material]
        mesh = g.mesh("%s_%s" % (name, material), (pos, uv, tris), material, joints, weights)
        g.node("%s_%s" % (name, material), mesh, root=True, skin=skin)
    if animated:
        authored, idle = clips(Clips(index, bones[0][3][1]), tall, electric)
        for anim_id in range(LAST_ANIM_ID + 1):
            clip_name, tracks = authored.get(anim_id, ("stance_%d" % anim_id, idle))
            g.animation(clip_name, merged(tracks))
    sources = os.path.join(root, family, "Sources")
    os.makedirs(sources, exist_ok=True)
    g.save(os.path.join(sources, name + ".gltf"))
    write_ragdoll(os.path.join(sources, name + ".ragdoll"), bones, s, w / s, 1.12 if tall else 1.0)
    write_materials(os.path.join(root, family, "Compiled"), palette)


# The ragdoll the walker's body falls into when it dies: pelvis (the root),
# chest, head, upper arms and forearms, thighs and calves. Per piece: bone
# role, parent role, shape, A, B (in the bone's space, metres before the
# scale), radius, mass, joint limit in degrees.
def ragdoll_pieces(w, a):
    pieces = [
        ("pelvis", None, "box", (0.0, 0.03, 0.0), (0.16 * w, 0.09, 0.1 * w), 0.0, 12.0, 0),
        ("chest", "pelvis", "box", (0.0, 0.06, 0.0), (0.19 * w, 0.16, 0.11 * w), 0.0, 15.0, 30),
        ("head", "chest", "sphere", (0.0, 0.12, 0.01), (0.0, 0.0, 0.0), 0.12, 5.0, 40),
    ]
    for side in ("l", "r"):
        pieces += [
            (side + "arm", "chest", "capsule", (0.0, -0.03, 0.0), (0.0, -0.27 * a, 0.0), 0.06, 3.0, 60),
            (side + "fore", side + "arm", "capsule", (0.0, -0.03, 0.0), (0.0, -0.25 * a, 0.0), 0.05, 2.0, 60),
            (side + "thigh", "pelvis", "capsule", (0.0, -0.06, 0.0), (0.0, -0.37, 0.0), 0.075 * w, 7.0, 45),
            (side + "calf", side + "thigh", "capsule", (0.0, -0.05, 0.0), (0.0, -0.36, 0.0), 0.06 * w, 4.0, 45),
        ]
    return pieces


def write_ragdoll(path, bones, s, w, a):
    names = {role: name for role, name, _, _ in bones}
    lines = ["# The walker's ragdoll (make_walker.py): piece BONE PARENT SHAPE A B RADIUS MASS LIMIT"]
    for role, parent, shape, pa, pb, radius, mass, limit in ragdoll_pieces(w, a):
        pa = tuple(v * s for v in pa)
        pb = tuple(v * s for v in pb)
        lines.append("piece %s %s %s %s %s %.4f %.1f %d" % (
            names[role], names[parent] if parent else "-", shape, " ".join("%.4f" % v for v in pa),
            " ".join("%.4f" % v for v in pb), radius * s, mass, limit))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# The pieces that come off (left arm, right arm, chest, helmet, head), each
# its own unskinned model centred on its middle, by family: folder under the
# family, file name, boxes (half sizes, centre, material).
def part_boxes(w):
    arm = lambda m: [((0.06, 0.16, 0.06), (0.0, 0.2, 0.0), m), ((0.05, 0.14, 0.05), (0.0, -0.09, 0.0), m),  # noqa: E731
                     ((0.04, 0.07, 0.03), (0.0, -0.29, 0.0), m)]
    return {
        "LeftArm": arm("walker_leftarm"),
        "RightArm": arm("walker_rightarm"),
        "Chest": [((0.15 * w, 0.13, 0.09 * w), (0.0, -0.18, 0.0), "walker_chest"),
                  ((0.19 * w, 0.14, 0.11 * w), (0.0, 0.06, 0.0), "walker_chest"),
                  ((0.05, 0.05, 0.05), (0.0, 0.24, 0.0), "walker_head")],
        "Casque": [((0.115, 0.07, 0.125), (0.0, 0.0, 0.0), "walker_helmet")],
        "Head": [((0.1, 0.12, 0.11), (0.0, 0.0, 0.0), "walker_head")],
    }


PARTS = {  # family: (palette, width, [(part, folder under the family or None for Compiled's own, file name)])
    "ZombieTypeD": ("D", 1.0, [("LeftArm", "LeftArm", "ZombieTypeB_LeftArm"),
                               ("RightArm", "RightArm", "ZombieTypeB_RightArm"),
                               ("Chest", "Chest", "ZombieTypeB_Chest"), ("Head", None, "Head_ZombieTypeD")]),
    "ZombieTypeB": ("B", 1.12, [("LeftArm", "LeftArm", "ZombieTypeB_LeftArm"),
                                ("RightArm", "RightArm", "ZombieTypeB_RightArm"),
                                ("Chest", "Chest", "ZombieTypeB_Chest"), ("Head", None, "Head_ZombieTypeB")]),
    "ZombieTypeC": ("C", 0.9, [("LeftArm", "LeftArm", "ZombieTypeC_LeftArm"),
                               ("RightArm", "RightArm", "ZombieTypeC_RightArm"),
                               ("Chest", "Chest", "ZombieTypeC_Chest"), ("Casque", "Casque", "Casque"),
                               ("Head", None, "Head_ZombieTypeC")]),
    "ZombieTypeA": ("A", 1.0, [("LeftArm", "LeftArm", "LeftArm_ZombieTypeA"),
                               ("RightArm", "RightArm", "RightArm_ZombieTypeA"),
                               ("Chest", "Chest", "Chest_ZombieTypeA"), ("Head", None, "Head_ZombieTypeA")]),
    "ZombieTypeG": ("G", 1.0, [("LeftArm", "LeftArm", "LeftArm_ZombieTypeA"),
                               ("RightArm", "RightArm", "RightArm_ZombieTypeA"),
                               ("Chest", "Chest", "Chest_ZombieTypeA"), ("Head", None, "Head_ZombieTypeG")]),
    "ZombieTypeF": ("F", 1.12, [("LeftArm", "LeftArm", "ZombieTypeB_LeftArm"),
                                ("RightArm", "RightArm", "ZombieTypeB_RightArm"),
                                ("Chest", "Chest", "ZombieTypeB_Chest"), ("Head", None, "Head_ZombieTypeF")]),
    "ZombieTypeH": ("H", 1.12, [("LeftArm", "LeftArm", "ZombieTypeB_LeftArm"),
                                ("RightArm", "RightArm", "ZombieTypeB_RightArm"),
                                ("Chest", "Chest", "ZombieTypeB_Chest"), ("Head", None, "Head_ZombieTypeH")]),
    "ZombieTypeE": ("E2", 0.9, [("LeftArm", "LeftArm", "ZombieTypeC_LeftArm"),
                                ("RightArm", "RightArm", "ZombieTypeC_RightArm"),
                                ("Chest", "Chest", "ZombieTypeC_Chest"), ("Head", None, "Head_ZombieTypeC")]),
    "ZombieTypeI": ("I", 0.9, [("LeftArm", "LeftArm", "ZombieTypeC_LeftArm"),
                               ("RightArm", "RightArm", "ZombieTypeC_RightArm"),
                               ("Chest", "Chest", "ZombieTypeC_Chest"), ("Head", None, "Head_ZombieTypeC")]),
    "ZombieMutilatedVolcano01": ("M", 0.9, [("LeftArm", "LeftArm", "Zombie"), ("RightArm", "RightArm", "Zombie"),
                                            ("Chest", "Chest", "Zombie"), ("Head", "Head", "Zombie")]),
    "ZombieMutilatedVolcano02": ("M", 1.0, [("LeftArm", "LeftArm", "Zombie"), ("RightArm", "RightArm", "Zombie"),
                                            ("Chest", "Chest", "Zombie"), ("Head", "Head", "Zombie")]),
    "ZombieMutilatedVolcano03": ("M", 1.12, [("LeftArm", "LeftArm", "Zombie"), ("RightArm", "RightArm", "Zombie"),
                                             ("Chest", "Chest", "Zombie"), ("Head", "Head", "Zombie")]),
    "ZombieElectric": ("E", 1.0, [("LeftArm", "LeftArm", "LeftArm"), ("RightArm", "RightArm", "RightArm"),
                                  ("Chest", "Chest", "Chest"), ("Head", "Head", "Head")]),
}


def part_models(root):
    for family, (palette, width, parts) in PARTS.items():
        shapes = part_boxes(width)
        for part, sub, name in parts:
            folder = os.path.join(root, family, sub) if sub else os.path.join(root, family)
            g = Gltf()
            g.doc["asset"]["generator"] = "qelbrin make_walker.py"
            geometry = {}
            for half, centre, material in shapes[part]:
                p, t, f = box(half[0], half[1], half[2], centre[0], centre[1], centre[2])
                pos, uv, tris = geometry.setdefault(material, ([], [], []))
                base = len(pos)
                pos += p
                uv += t
                tris += [base + i for i in f]
            for material, (pos, uv, tris) in geometry.items():
                g.node("%s_%s" % (name, material), g.mesh("%s_%s" % (name, material), (pos, uv, tris), material),
                       root=True)
            os.makedirs(os.path.join(folder, "Sources"), exist_ok=True)
            g.save(os.path.join(folder, "Sources", name + ".gltf"))
            write_materials(os.path.join(folder, "Compiled"), PALETTES[palette])


def main(root):
    model(root, "ZombieTypeD", "ZombieTypeD", "ZombieTypeA", PALETTES["D"], False)
    model(root, "ZombieTypeA", "ZombieTypeA", "ZombieTypeA", PALETTES["A"], True)
    model(root, "ZombieTypeB", "ZombieTypeB", "ZombieTypeB", PALETTES["B"], True, width=1.12)
    model(root, "ZombieTypeC", "ZombieTypeC", "ZombieTypeC", PALETTES["C"], True, width=0.9)
    model(root, "TallZombie", "TallZombie", "TallZombie", PALETTES["T"], True, tall=True)
    # Appearance sets 1-3 (A's set 1 is the bank's own body above).
    model(root, "ZombieTypeG", "ZombieTypeG", "ZombieTypeA", PALETTES["G"], False)
    model(root, "ZombieMutilatedVolcano02", "Zombie", "ZombieTypeA", PALETTES["M"], False)
    model(root, "ZombieTypeF", "ZombieTypeF", "ZombieTypeB", PALETTES["F"], False, width=1.12)
    model(root, "ZombieTypeH", "ZombieTypeH", "ZombieTypeB", PALETTES["H"], False, width=1.12)
    model(root, "ZombieMutilatedVolcano03", "Zombie", "ZombieTypeB", PALETTES["M"], False, width=1.12)
    model(root, "ZombieTypeE", "ZombieTypeC", "ZombieTypeC", PALETTES["E2"], False, width=0.9)
    model(root, "ZombieTypeI", "ZombieTypeC", "ZombieTypeC", PALETTES["I"], False, width=0.9)
    model(root, "ZombieMutilatedVolcano01", "Zombie", "ZombieTypeC", PALETTES["M"], False, width=0.9)
    model(root, "ZombieElectric", "ZombieElectric", "ZombieTypeA", PALETTES["E"], True, electric=True)
    part_models(root)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                                               "data", "ObjetCommun", "Characters"))
