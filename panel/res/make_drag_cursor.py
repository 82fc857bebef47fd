#!/usr/bin/env python3
"""Writes drag.cur, the grid's drag cursor: an arrow carrying a small page.
Run once; the generated file is committed. B black, W white, . transparent."""
import struct, os

ROWS = [
    "B...............",
    "BB..............",
    "BWB.............",
    "BWWB............",
    "BWWWB...........",
    "BWWWWB..........",
    "BWWWWWB.........",
    "BWWWWWWB........",
    "BWWWWWWWB.......",
    "BWWWWWBBBB......",
    "BWWBWWB.........",
    "BWB.BWWB........",
    "BB..BWWB........",
    "B....BWWB.......",
    ".....BWWB.......",
    "......BB........",
    "................",
    "....BBBBBBBBBB..",
    "....BWWWWWWWWB..",
    "....BWBBBBBBWB..",
    "....BWWWWWWWWB..",
    "....BWBBBBBWWB..",
    "....BWWWWWWWWB..",
    "....BWBBBBBBWB..",
    "....BWWWWWWWWB..",
    "....BBBBBBBBBB..",
]
SIZE = 32
grid = [r.ljust(SIZE, ".") for r in ROWS] + ["." * SIZE] * (SIZE - len(ROWS))

def plane(bit):
    out = b""
    for row in reversed(grid):          # bottom-up
        value = 0
        for x, ch in enumerate(row):
            if bit(ch):
                value |= 1 << (31 - x)
        out += struct.pack(">I", value)
    return out

xor = plane(lambda ch: ch == "W")
andmask = plane(lambda ch: ch == ".")
header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 1, 0, len(xor) + len(andmask), 0, 0, 2, 0)
palette = struct.pack("<II", 0x000000, 0xFFFFFF)
image = header + palette + xor + andmask
entry = struct.pack("<BBBBHHII", SIZE, SIZE, 2, 0, 0, 0, len(image), 6 + 16)   # hot spot 0,0
data = struct.pack("<HHH", 0, 2, 1) + entry + image
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "drag.cur"), "wb") as f:
    f.write(data)
