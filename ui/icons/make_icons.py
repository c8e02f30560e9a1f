#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the five button pictures (16 x 16) and the window icon (32 x 32).

Writes 24-bit PNGs beside this script; run it again after changing a drawing.
Like the button glyphs of old, a button picture's bottom-left pixel names its
transparent colour: the window masks that colour out when it loads them.
Only the standard library is used.
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# One letter per colour. "." is the transparent key of the button pictures.
PALETTE = {
    ".": (255, 0, 255),
    "k": (0, 0, 0),
    "w": (255, 255, 255),
    "l": (192, 192, 192),
    "g": (128, 128, 128),
    "d": (64, 64, 64),
    "y": (255, 255, 0),
    "o": (128, 128, 0),
    "n": (128, 64, 0),
    "b": (0, 0, 255),
    "v": (0, 0, 128),
    "p": (128, 0, 128),
    "q": (192, 96, 192),
    "r": (255, 0, 0),
    "c": (0, 128, 128),
    "G": (0, 160, 0),
}

OPEN = [
    "................",
    "................",
    "................",
    "......wwwwww....",
    "....wwwkkkkw....",
    "....wkkwwwwww...",
    "..kkkwwwkkkkw...",
    ".kooowkkwwwwwwk.",
    ".koooowwkkkkkwk.",
    ".kookkkkkkkkkkkk",
    ".kookyyyyyyyyyyyk",
    ".kokyyyyyyyyyyyk.",
    ".kokyyyyyyyyyyyk.",
    ".kkyyyyyyyyyyyk..",
    ".kkkkkkkkkkkkkk..",
    "................",
]

PASTE = [
    "................",
    "......kkkk......",
    "..nnnkllllknnn..",
    ".nnnkgggggglnnn.",
    ".nnnkkkkkkkknnn.",
    ".nnnnnnnnnnnnnn.",
    ".nnnnnnkkkkkkkkk",
    ".nnnnnnkwwwwwwwk",
    ".nnnnnnkwkkkkkwk",
    ".nnnnnnkwwwwwwwk",
    ".nnnnnnkwkkkkwwk",
    ".nnnnnnkwwwwwwwk",
    ".nnnnnnkwkkkkkwk",
    "..nnnnnkwwwwwwwk",
    ".......kkkkkkkkk",
    "................",
]

HELP = [
    "................",
    "...kkkkkkkkkkk..",
    "..kpppppppppppk.",
    "..kpppyyyyppppk.",
    "..kppyyppyypppk.",
    "..kppppppyypppk.",
    "..kpppppyyppppk.",
    "..kppppyyypppkk.",
    "..kppppyypppkwk.",
    "..kpppppppppkwk.",
    "..kppppyypppkwk.",
    "..kppppyypppkwk.",
    "..kpppppppppkk..",
    "..kqqqqqqqqqk...",
    "..kkkkkkkkkkk...",
    "................",
]

CREATE = [
    "................",
    ".b.bbb.b..b.bbb.",
    "bb.b.b.bb.b.b.b.",
    ".b.b.b..b.b.b.b.",
    ".b.bbb..b.b.bbb.",
    "...........rrr..",
    ".............r..",
    ".............r..",
    "..kkkkkkkkkkkrk.",
    "..kykykykykyrrrk",
    "..kkykykykyk.r.k",
    "..kykykykykykyk.",
    "..kkykykykykykk.",
    "..kykykykykykyk.",
    "..kkkkkkkkkkkkk.",
    "................",
]

def close_map():
    """A black cross, two pixels thick, in a grey square."""
    rows = [["l"] * 16 for _ in range(16)]
    for i in range(16):
        rows[0][i] = rows[15][i] = rows[i][0] = rows[i][15] = "."
    for i in range(1, 15):
        rows[1][i] = rows[14][i] = rows[i][1] = rows[i][14] = "g"
    for i in range(9):
        for x in (3 + i, 4 + i, 11 - i, 12 - i):
            rows[3 + i][x] = "k"
    return ["".join(r) for r in rows]


CLOSE = close_map()

# A 5 x 7 face for the letters of the window icon.
FONT = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
}


def fix_rows(rows):
    """Pads or trims every row to 16 pixels, so a slip of the pen shows as a
    clipped pixel instead of a crash."""
    return [(r + "." * 16)[:16] for r in rows]


def window_icon():
    blue, edge, yellow = (0, 0, 200), (0, 0, 120), (255, 255, 0)
    px = [[blue] * 32 for _ in range(32)]
    for i in range(32):
        px[0][i] = px[31][i] = px[i][0] = px[i][31] = edge
    for line, top in (("TESS", 7), ("ARO", 18)):
        width = len(line) * 6 - 1
        left = (32 - width) // 2
        for n, ch in enumerate(line):
            for y, bits in enumerate(FONT[ch]):
                for x, bit in enumerate(bits):
                    if bit == "#":
                        px[top + y][left + n * 6 + x] = yellow
    return px


def from_map(rows):
    return [[PALETTE[c] for c in row] for row in fix_rows(rows)]


def write_png(path, pixels):
    """Writes RGB pixels, or RGBA ones when each pixel has four values."""
    height, width = len(pixels), len(pixels[0])
    colour_type = 6 if len(pixels[0][0]) == 4 else 2
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    for name, rows in (("open", OPEN), ("paste", PASTE), ("help", HELP),
                       ("create", CREATE), ("close", CLOSE)):
        write_png(os.path.join(HERE, name + ".png"), from_map(rows))
    write_png(os.path.join(HERE, "tessaro.png"), window_icon())


if __name__ == "__main__":
    main()
