#!/usr/bin/env python3
"""Writes the sample model sources of data/Meshes/Sources as glTF 2.0 text
files with embedded buffers: a textured crate, a floor with a collision
part and a door hanging on a hinge node; and the crate's planks texture
beside the materials in data/Meshes. Run it again after changing a shape or
the texture here; the build turns the .gltf files into mesh files."""

import base64
import json
import math
import os
import struct
import sys
import zlib


def merged(parts):
    """Geometries (positions, uvs, triangle indices) as one, indices rebased."""
    pos, uv, tris = [], [], []
    for p, t, f in parts:
        base = len(pos)
        pos += p
        uv += t
        tris += [base + i for i in f]
    return pos, uv, tris


def box(sx, sy, sz, ox=0.0, oy=0.0, oz=0.0, textured=True):
    """24 textured corners (4 per face) or 8 bare corners, and triangles
    counter-clockwise seen from outside."""
    if not textured:
        pos = [(ox + (sx if i & 1 else -sx), oy + (sy if i & 2 else -sy), oz + (sz if i & 4 else -sz))
               for i in range(8)]
        quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
        tris = []
        for a, b, c, d in quads:
            tris += [a, b, c, a, c, d]
        return pos, None, tris
    faces = [  # outward axis and sign, u axis and sign, v axis and sign
        (2, 1, 0, 1, 1, -1), (2, -1, 0, -1, 1, -1), (0, 1, 2, -1, 1, -1),
        (0, -1, 2, 1, 1, -1), (1, 1, 0, 1, 2, 1), (1, -1, 0, 1, 2, -1)]
    size = (sx, sy, sz)
    origin = (ox, oy, oz)
    pos, uv, tris = [], [], []
    for axis, sign, ua, us, va, vs in faces:
        base = len(pos)
        for u, v in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            p = [0.0, 0.0, 0.0]
            p[axis] = sign * size[axis]
            p[ua] = u * us * size[ua]
            p[va] = v * vs * size[va]
            pos.append(tuple(p[k] + origin[k] for k in range(3)))
            uv.append(((u + 1) / 2, (v + 1) / 2))
        tris += [base, base + 2, base + 1, base, base + 3, base + 2]
    return pos, uv, tris


def dome(radius, slices, stacks):
    """A sphere seen from inside: slices around the vertical axis, stacks
    from the top pole down, triangles counter-clockwise seen from the centre;
    u runs around, v from the top (0) to the bottom (1)."""
    pos, uv, tris = [], [], []
    for j in range(stacks + 1):
        polar = math.pi * j / stacks
        for i in range(slices + 1):
            heading = 2.0 * math.pi * i / slices
            pos.append((radius * math.sin(polar) * math.cos(heading), radius * math.cos(polar),
                        radius * math.sin(polar) * math.sin(heading)))
            uv.append((i / slices, j / stacks))
    row = slices + 1
    for j in range(stacks):
        for i in range(slices):
            a, b = j * row + i, j * row + i + 1
            c, d = a + row, b + row
            tris += [a, d, b, a, c, d]
    return pos, uv, tris


def quad(sx, sz, tiles):
    pos = [(-sx, 0.0, -sz), (sx, 0.0, -sz), (sx, 0.0, sz), (-sx, 0.0, sz)]
    uv = [(0, 0), (tiles, 0), (tiles, tiles), (0, tiles)]
    return pos, uv, [0, 2, 1, 0, 3, 2]


class Gltf:
    def __init__(self):
        self.blob = bytearray()
        self.doc = {"asset": {"version": "2.0", "generator": "qelbrin make_samples.py"},
                    "scene": 0, "scenes": [{"nodes": []}], "nodes": [], "meshes": [],
                    "materials": [], "buffers": [], "bufferViews": [], "accessors": []}

    def view(self, data, target):
        while len(self.blob) % 4:
            self.blob.append(0)
        view = {"buffer": 0, "byteOffset": len(self.blob), "byteLength": len(data)}
        if target is not None:
            view["target"] = target
        self.doc["bufferViews"].append(view)
        self.blob += data
        return len(self.doc["bufferViews"]) - 1

    def accessor(self, values, kind):
        if kind == "SCALAR":
            data = struct.pack("<%dH" % len(values), *values)
            acc = {"componentType": 5123, "type": "SCALAR", "count": len(values)}
            acc["bufferView"] = self.view(data, 34963)
        else:
            flat = [c for v in values for c in v]
            data = struct.pack("<%df" % len(flat), *flat)
            acc = {"componentType": 5126, "type": kind, "count": len(values)}
            acc["bufferView"] = self.view(data, 34962)
            if kind == "VEC3":
                acc["min"] = [min(v[k] for v in values) for k in range(3)]
                acc["max"] = [max(v[k] for v in values) for k in range(3)]
        self.doc["accessors"].append(acc)
        return len(self.doc["accessors"]) - 1

    def material(self, name):
        names = [m["name"] for m in self.doc["materials"]]
        if name not in names:
            self.doc["materials"].append({"name": name})
            names.append(name)
        return names.index(name)

    def mesh(self, name, geometry, material, joints=None, weights=None, colours=None):
        pos, uv, tris = geometry
        attributes = {"POSITION": self.accessor(pos, "VEC3")}
        if uv is not None:
            attributes["TEXCOORD_0"] = self.accessor(uv, "VEC2")
        if colours is not None:
            attributes["COLOR_0"] = self.accessor(colours, "VEC4")
        if joints is not None:
            data = bytes(j for v in joints for j in v)
            self.doc["accessors"].append({"componentType": 5121, "type": "VEC4", "count": len(joints),
                                          "bufferView": self.view(data, 34962)})
            attributes["JOINTS_0"] = len(self.doc["accessors"]) - 1
            attributes["WEIGHTS_0"] = self.accessor(weights, "VEC4")
        self.doc["meshes"].append({"name": name, "primitives": [
            {"attributes": attributes, "indices": self.accessor(tris, "SCALAR"),
             "material": self.material(material)}]})
        return len(self.doc["meshes"]) - 1

    def skin(self, joints, inverse_binds):
        flat = [c for m in inverse_binds for c in m]
        data = struct.pack("<%df" % len(flat), *flat)
        self.doc["accessors"].append({"componentType": 5126, "type": "MAT4", "count": len(inverse_binds),
                                      "bufferView": self.view(data, None)})
        self.doc.setdefault("skins", []).append({"joints": list(joints),
                                                 "inverseBindMatrices": len(self.doc["accessors"]) - 1})
        return len(self.doc["skins"]) - 1

    def node(self, name, mesh=None, children=(), translation=None, root=False, skin=None):
        node = {"name": name}
        if mesh is not None:
            node["mesh"] = mesh
        if skin is not None:
            node["skin"] = skin
        if children:
            node["children"] = list(children)
        if translation:
            node["translation"] = list(translation)
        self.doc["nodes"].append(node)
        index = len(self.doc["nodes"]) - 1
        if root:
            self.doc["scenes"][0]["nodes"].append(index)
        return index

    def times(self, values):
        data = struct.pack("<%df" % len(values), *values)
        self.doc["accessors"].append({"componentType": 5126, "type": "SCALAR", "count": len(values),
                                      "bufferView": self.view(data, None), "min": [min(values)],
                                      "max": [max(values)]})
        return len(self.doc["accessors"]) - 1

    def values(self, values, kind):
        flat = [c for v in values for c in v]
        data = struct.pack("<%df" % len(flat), *flat)
        self.doc["accessors"].append({"componentType": 5126, "type": kind, "count": len(values),
                                      "bufferView": self.view(data, None)})
        return len(self.doc["accessors"]) - 1

    def animation(self, name, tracks):
        """tracks: (node, "rotation" or "translation", times, values), linear keys."""
        samplers, channels = [], []
        for node, path, times, values in tracks:
            kind = "VEC4" if path == "rotation" else "VEC3"
            samplers.append({"input": self.times(times), "output": self.values(values, kind),
                             "interpolation": "LINEAR"})
            channels.append({"sampler": len(samplers) - 1, "target": {"node": node, "path": path}})
        self.doc.setdefault("animations", []).append({"name": name, "samplers": samplers,
                                                      "channels": channels})

    def save(self, path):
        self.doc["buffers"] = [{"byteLength": len(self.blob), "uri": "data:application/octet-stream;base64,"
                                + base64.b64encode(bytes(self.blob)).decode("ascii")}]
        with open(path, "w", encoding="ascii") as f:
            json.dump(self.doc, f, indent=1)
            f.write("\n")


def png(path, width, height, pixels):
    """An 8-bit RGBA PNG of (r, g, b, a) rows, top row first."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixels[y * width + x])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def planks(path):
    """The crate's 32 x 32 planks: four horizontal boards of warm brown, each
    a shade of its own, with a dark seam under each board and a darker
    nail head at both ends (crate.mat names it)."""
    shades = [(168, 112, 56), (150, 98, 46), (160, 106, 52), (142, 92, 42)]
    seam, nail = (72, 44, 20), (52, 40, 32)
    pixels = []
    for y in range(32):
        board, row = divmod(y, 8)
        for x in range(32):
            if row == 7:
                pixels.append(seam + (255,))
            elif row in (3, 4) and x in (2, 29):
                pixels.append(nail + (255,))
            else:
                # A faint grain along the board.
                r, g, b = shades[board]
                d = 6 if (x * 7 + y * 3) % 11 == 0 else 0
                pixels.append((r - d, g - d, b - d, 255))
    png(path, 32, 32, pixels)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    planks(os.path.join(os.path.dirname(os.path.abspath(folder)), "crate_planks.png"))
    # A crate of half size 0.5 with its collision box.
    g = Gltf()
    col = g.node("poly_col_crate", g.mesh("crate_collision", box(0.5, 0.5, 0.5, textured=False), "crate"))
    g.node("crate", g.mesh("crate", box(0.5, 0.5, 0.5), "crate"), [col], root=True)
    g.save(os.path.join(folder, "crate.gltf"))
    # A 8 x 8 floor with its collision quad.
    g = Gltf()
    col = g.node("poly_col_floor", g.mesh("floor_collision", quad(4.0, 4.0, 1), "floor"))
    g.node("floor", g.mesh("floor", quad(4.0, 4.0, 4), "floor"), [col], root=True)
    g.save(os.path.join(folder, "floor.gltf"))
    # A door leaf on a hinge node at the left post, a frame, and a script volume.
    g = Gltf()
    leaf = g.node("door_leaf", g.mesh("door_leaf", box(0.5, 1.0, 0.05, 0.5, 1.0, 0.0), "door"))
    hinge = g.node("hinge", None, [leaf], translation=(-0.5, 0.0, 0.0))
    vol = g.node("convex_vol_script_door", g.mesh("door_volume", box(0.6, 1.0, 0.8, 0.0, 1.0, 0.0, False),
                                                   "door"))
    g.node("door_frame", g.mesh("door_frame", box(0.6, 0.05, 0.1, 0.0, 2.05, 0.0), "door"), [hinge, vol],
           root=True)
    g.save(os.path.join(folder, "door.gltf"))
    # A lever skinned to two joints: the base holds the lower corners, the arm
    # (half a unit up) the upper ones.
    g = Gltf()
    geometry = box(0.1, 0.5, 0.1, 0.0, 0.5, 0.0)
    joints = [(0, 1, 0, 0)] * len(geometry[0])
    weights = [(1.0, 0.0, 0.0, 0.0) if p[1] < 0.5 else (0.0, 1.0, 0.0, 0.0) for p in geometry[0]]
    arm = g.node("lever_arm", translation=(0.0, 0.5, 0.0))
    base = g.node("lever_base", None, [arm], root=True)
    skin = g.skin([base, arm], [
        (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
        (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.5, 0, 1)])  # column-major
    g.node("lever", g.mesh("lever", geometry, "lever", joints, weights), root=True, skin=skin)
    g.save(os.path.join(folder, "lever.gltf"))
    figure(folder)
    data = os.path.join(os.path.dirname(os.path.abspath(folder)), "..")
    sky(os.path.join(data, "ObjetCommun", "Objects", "Props", "Sky", "Sources"))
    arrow(os.path.join(data, "Models", "Items", "Sources"))


def sky(folder):
    """The sky dome the effects place around the camera: a sphere of 150 m
    seen from inside, drawn at 0.74 or 0.95 of that size (111 or 142.5 m),
    within the 150 m far distance of the game's cameras and beyond a level's
    geometry in view."""
    os.makedirs(folder, exist_ok=True)
    g = Gltf()
    g.node("sky", g.mesh("sky", dome(150.0, 24, 12), "sky"), root=True)
    g.save(os.path.join(folder, "Sky.gltf"))


def arrow(folder):
    """The arrows' world model: a 90 cm shaft along +x from the origin (the
    nock) with a wider head at its far end, as the effects lay items along a
    direction."""
    os.makedirs(folder, exist_ok=True)
    g = Gltf()
    shaft, head = box(0.43, 0.006, 0.006, 0.43, 0.0, 0.0), box(0.02, 0.015, 0.015, 0.88, 0.0, 0.0)
    base = len(shaft[0])
    geometry = (shaft[0] + head[0], shaft[1] + head[1], shaft[2] + [base + i for i in head[2]])
    g.node("arrow", g.mesh("arrow", geometry, "arrow"), root=True)
    g.save(os.path.join(folder, "Arrow.gltf"))


def axis_angle(axis, degrees):
    half = math.radians(degrees) / 2
    s = math.sin(half)
    return (axis[0] * s, axis[1] * s, axis[2] * s, math.cos(half))


def figure(folder):
    """A skinned figure of boxes on seven joints with its idle, walk and wave
    animations (animation ids 0, 1 and 2 in that order)."""
    g = Gltf()
    # Joints: name, parent, position relative to the parent.
    joints = [("hips", None, (0.0, 1.0, 0.0)), ("spine", 0, (0.0, 0.1, 0.0)), ("head", 1, (0.0, 0.6, 0.0)),
              ("arm_l", 1, (0.25, 0.5, 0.0)), ("arm_r", 1, (-0.25, 0.5, 0.0)),
              ("leg_l", 0, (0.1, 0.0, 0.0)), ("leg_r", 0, (-0.1, 0.0, 0.0))]
    world = []
    for name, parent, offset in joints:
        base = world[parent] if parent is not None else (0.0, 0.0, 0.0)
        world.append(tuple(base[k] + offset[k] for k in range(3)))
    # Boxes: half sizes, centre (model space), joint.
    boxes = [((0.15, 0.08, 0.1), (0.0, 1.0, 0.0), 0), ((0.2, 0.3, 0.1), (0.0, 1.35, 0.0), 1),
             ((0.1, 0.1, 0.1), (0.0, 1.8, 0.0), 2), ((0.05, 0.3, 0.05), (0.3, 1.3, 0.0), 3),
             ((0.05, 0.3, 0.05), (-0.3, 1.3, 0.0), 4), ((0.06, 0.5, 0.06), (0.1, 0.5, 0.0), 5),
             ((0.06, 0.5, 0.06), (-0.1, 0.5, 0.0), 6)]
    pos, uv, tris, joint_ids, weights = [], [], [], [], []
    for half, centre, joint in boxes:
        p, t, f = box(half[0], half[1], half[2], centre[0], centre[1], centre[2])
        base = len(pos)
        pos += p
        uv += t
        tris += [base + i for i in f]
        joint_ids += [(joint, 0, 0, 0)] * len(p)
        weights += [(1.0, 0.0, 0.0, 0.0)] * len(p)
    # Joint nodes first (their indices are the joint indices), children linked after.
    nodes = []
    for name, parent, offset in joints:
        nodes.append(g.node(name, translation=offset))
    for i, (name, parent, offset) in enumerate(joints):
        if parent is not None:
            g.doc["nodes"][nodes[parent]].setdefault("children", []).append(nodes[i])
    g.doc["scenes"][0]["nodes"].append(nodes[0])
    inverse = [(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -w[0], -w[1], -w[2], 1) for w in world]
    skin = g.skin(nodes, inverse)
    g.node("figure", g.mesh("figure", (pos, uv, tris), "figure", joint_ids, weights), root=True, skin=skin)
    x, z = (1.0, 0.0, 0.0), (0.0, 0.0, 1.0)
    # idle: two seconds of breathing in the spine.
    g.animation("idle", [
        (nodes[1], "rotation", [0.0, 1.0, 2.0], [axis_angle(x, 0), axis_angle(x, 4), axis_angle(x, 0)])])
    # walk: one second, legs and arms swinging in opposition, the hips bobbing.
    swing = [0.0, 0.25, 0.5, 0.75, 1.0]
    legs = [30, 0, -30, 0, 30]
    g.animation("walk", [
        (nodes[5], "rotation", swing, [axis_angle(x, a) for a in legs]),
        (nodes[6], "rotation", swing, [axis_angle(x, -a) for a in legs]),
        (nodes[3], "rotation", swing, [axis_angle(x, -0.6 * a) for a in legs]),
        (nodes[4], "rotation", swing, [axis_angle(x, 0.6 * a) for a in legs]),
        (nodes[0], "translation", swing, [(0.0, 1.0, 0.0), (0.0, 1.04, 0.0), (0.0, 1.0, 0.0), (0.0, 1.04, 0.0),
                                          (0.0, 1.0, 0.0)])])
    # wave: one second, the right arm raised out to the side and waved.
    g.animation("wave", [
        (nodes[4], "rotation", [0.0, 0.25, 0.5, 0.75, 1.0],
         [axis_angle(z, a) for a in (0, -140, -160, -140, 0)])])
    g.save(os.path.join(folder, "figure.gltf"))
    with open(os.path.join(folder, "figure.keys"), "w", encoding="ascii") as f:
        f.write("# Custom keys of figure.gltf's animations: animation, time in seconds, payload text.\n"
                "walk 0.0 step_l\nwalk 0.5 step_r\nwave 0.5 hand_up\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "data",
                                                               "Meshes", "Sources"))
