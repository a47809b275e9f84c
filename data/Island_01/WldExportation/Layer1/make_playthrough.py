#!/usr/bin/env python3
"""Writes the island's recorded play-through, Island_01.replay: the input a
player gives from the arrival on the south beach to a save in the village's
safe room, as the game's input replay plays it back (replay mode 2, 25
updates a second, one update a record's frame).

    python3 data/Island_01/WldExportation/Layer1/make_playthrough.py

The file: a u32 record count, then 16-byte records in frame order: u32 the
input update, u8 the kind (1 key down, 2 key up, 3 mouse button down, 4 mouse
button up), u8 0, u16 the key index (the PC set-1 key code less one for the
keys used here) or the mouse button index (0 left), i32 0, i32 0.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "Island_01.replay")

# Key indices of the keys the play-through uses (set-1 key code less one).
KEYS = {"W": 0x11 - 1, "A": 0x1E - 1, "S": 0x1F - 1, "D": 0x20 - 1, "F": 0x21 - 1, "K": 0x25 - 1}
MOUSE = {"Mouse1": 0}

# (first update, key, updates held). The player arrives facing inland (north,
# +z) with the camera behind it: W walks north, A east (+x), D west; on the
# beach it covers about 300 units a second.
STEPS = [
    # The keyboard is handed to player 0 (the day's title card is gone by
    # update 190).
    (150, "K", 1),
    (175, "K", 1),
    # Up the beach to the things lying on the sand: the stick and the meat
    # are taken.
    (200, "W", 25),
    (200, "A", 15),
    (230, "F", 2),
    (245, "F", 2),
    # North-east up the path (about 10 units an update along each axis) to
    # below the village square, near enough for its walkers to come.
    (260, "W", 85),
    (260, "A", 85),
] + [
    # Swings at them as they come, every 8 updates.
    (350 + 8 * k, "Mouse1", 2) for k in range(35)
] + [
    # Up to the safe room's door (1450, -10645) and its use, then in to its
    # save point (1380, -10550) and its use.
    (640, "W", 76),
    (640, "A", 47),
    (720, "F", 2),
    (745, "W", 14),
    (745, "D", 7),
    (770, "F", 2),
    (790, "F", 2),
]


def records():
    out = []
    for first, key, held in STEPS:
        if key in MOUSE:
            down, up, code = 3, 4, MOUSE[key]
        else:
            down, up, code = 1, 2, KEYS[key]
        out.append((first, down, code))
        out.append((first + held, up, code))
    out.sort(key=lambda r: (r[0], r[1], r[2]))
    return out


def main():
    data = bytearray()
    recs = records()
    data += struct.pack("<I", len(recs))
    for frame, kind, code in recs:
        data += struct.pack("<IBBHii", frame, kind, 0, code, 0, 0)
    with open(OUT, "wb") as f:
        f.write(bytes(data))


if __name__ == "__main__":
    main()
