#!/usr/bin/env python3
"""Writes the seeds of the inventory record fuzz target: 1220-byte backup
records for its three-item catalogue (0 the gun, 1 its ammunition, 2 the
lamp). Run from anywhere; re-running gives the same bytes."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "inventory_record_seeds")


def record(slots, equipped=-1, quick=0, melee=-1, ranged=-1, weapon_set=0, count=25):
    out = bytearray()
    for i in range(60):
        item, n, link, mag, value = slots.get(i, (-1, 0, -1, 0, 0.0))
        out += struct.pack("<iiiif", item, n, link, mag, value)
    out += struct.pack("<iibbxxii", equipped, quick, melee, ranged, weapon_set, count)
    assert len(out) == 1220
    return bytes(out)


SEEDS = {
    "fresh": record({}),
    "gun_ammo_lamp": record({0: (0, 1, 1, 0, 0.0), 1: (1, 20, -1, 0, 0.0), 2: (2, 1, -1, 0, 0.25)},
                            equipped=0, ranged=0, weapon_set=1, count=30),
}

os.makedirs(HERE, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
