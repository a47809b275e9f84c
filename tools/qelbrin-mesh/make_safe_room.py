#!/usr/bin/env python3
"""Writes the safe room's model source (SafeRoom.gltf) into
data/ObjetCommun/Objects/Props/SafeRoom/Sources: a 4 x 3 x 4 m house open on
its front (-z) through a doorway, a door leaf on the hinge node
"Sk_Bone_Door" with its opening animation (animation 0: 90 degrees in one
second), two beds, the beacon's mount on the roof and the points the game
reads: "Sk_Bone_Spawn", "Sk_Bone_Save", "Sk_Bone_Gyro", "Sk_Bone_Bed01" and
"Sk_Bone_Bed02"; and the room's inside as a script volume. Run it again
after changing the shape; the build imports it."""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_samples import Gltf, box  # noqa: E402


def merged(parts):
    """The parts in one mesh, each face also wound the other way: the house is
    seen from inside as well as from outside."""
    pos, uv, tris = [], [], []
    for p, t, f in parts:
        base = len(pos)
        pos += p
        uv += t
        tris += [base + i for i in f]
        for k in range(0, len(f), 3):
            tris += [base + f[k], base + f[k + 2], base + f[k + 1]]
    return pos, uv, tris


def main(folder):
    os.makedirs(folder, exist_ok=True)
    g = Gltf()
    # Walls 10 cm thick round x -2..2, z -2..2, 3 m high; the front wall
    # leaves a doorway 1 m wide and 2.2 m high in its middle.
    walls = merged([
        box(2.0, 1.5, 0.05, 0.0, 1.5, 1.95),             # back
        box(0.05, 1.5, 2.0, -1.95, 1.5, 0.0),            # sides
        box(0.05, 1.5, 2.0, 1.95, 1.5, 0.0),
        box(0.75, 1.5, 0.05, -1.25, 1.5, -1.95),         # front, left and right of the door
        box(0.75, 1.5, 0.05, 1.25, 1.5, -1.95),
        box(0.5, 0.4, 0.05, 0.0, 2.6, -1.95),            # over the door
        box(2.05, 0.05, 2.05, 0.0, 3.0, 0.0),            # roof
        box(0.6, 0.25, 1.0, -1.2, 0.25, 0.9),            # beds
        box(0.6, 0.25, 1.0, 1.2, 0.25, 0.9),
        box(0.15, 0.15, 0.15, 0.0, 3.2, 0.0),            # the beacon's mount
    ])
    house = g.mesh("safe_room", walls, "safe_room")
    leaf = g.node("door_leaf", g.mesh("safe_room_door", box(0.5, 1.1, 0.03, -0.5, 1.1, 0.0), "safe_room_door"))
    door = g.node("Sk_Bone_Door", None, [leaf], translation=(0.5, 0.0, -1.95))
    points = [g.node("Sk_Bone_Spawn", translation=(0.0, 0.0, 0.2)),
              g.node("Sk_Bone_Save", translation=(1.2, 0.0, -1.0)),
              g.node("Sk_Bone_Gyro", translation=(0.0, 3.35, 0.0)),
              g.node("Sk_Bone_Bed01", translation=(-1.2, 0.5, 0.9)),
              g.node("Sk_Bone_Bed02", translation=(1.2, 0.5, 0.9))]
    inside = g.node("convex_vol_script_safe_room",
                    g.mesh("safe_room_inside", box(1.9, 1.45, 1.9, 0.0, 1.45, 0.0, False), "safe_room"))
    g.node("safe_room", house, [door, inside] + points, root=True)
    times = [0.0, 1.0]
    half = math.radians(90.0) / 2
    g.animation("door", [(door, "rotation", times, [(0.0, 0.0, 0.0, 1.0), (0.0, math.sin(half), 0.0, math.cos(half))])])
    g.save(os.path.join(folder, "SafeRoom.gltf"))


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    main(sys.argv[1] if len(sys.argv) > 1 else
         os.path.join(here, "..", "..", "data", "ObjetCommun", "Objects", "Props", "SafeRoom", "Sources"))
