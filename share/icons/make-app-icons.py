#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the menu icons from the window's own 32 x 32 icon.

Writes hicolor/<N>x<N>/apps/org.tessaro.tessaro.png for every size a desktop
asks for (each output pixel the area-weighted mean of the pixels it covers,
so whole multiples stay sharp; the corners rounded off in the alpha channel)
and hicolor/scalable/apps/org.tessaro.tessaro.svg (one square per pixel).
The 16 x 16 icon is drawn for its size: the window icon's lettering shrunk
that far is a grey smear. Run it again after changing the window icon.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "ui", "icons"))
import make_icons  # noqa: E402

APP_ID = "org.tessaro.tessaro"
SIZES = (16, 32, 48, 64, 128, 256)


def overlap(lo, hi, cell):
    """How much of source cell [cell, cell + 1) lies in [lo, hi)."""
    return max(0.0, min(hi, cell + 1) - max(lo, cell))


def resample(px, size):
    n = len(px)
    scale = n / size
    out = []
    for oy in range(size):
        y0, y1 = oy * scale, (oy + 1) * scale
        row = []
        for ox in range(size):
            x0, x1 = ox * scale, (ox + 1) * scale
            acc, total = [0.0, 0.0, 0.0], 0.0
            for sy in range(int(y0), min(n, int(y1) + 1)):
                wy = overlap(y0, y1, sy)
                for sx in range(int(x0), min(n, int(x1) + 1)):
                    w = wy * overlap(x0, x1, sx)
                    if w:
                        total += w
                        for k in range(3):
                            acc[k] += w * px[sy][sx][k]
            row.append(tuple(int(round(a / total)) for a in acc))
        out.append(row)
    return out


# The 16 x 16 icon: the window icon's blue tile and yellow T, with three
# waterfall lines under the bar. "." is transparent.
SMALL = [
    "..eeeeeeeeeeee..",
    ".ebbbbbbbbbbbbe.",
    "ebbbbbbbbbbbbbbe",
    "ebbyyyyyyyyyybbe",
    "ebbyyyyyyyyyybbe",
    "ebbbbbyyyybbbbbe",
    "ebbbbbyyyybbbbbe",
    "ebcbbbyyyybbbcbe",
    "ebbbbbyyyybbbbbe",
    "ebbcbbyyyybbcbbe",
    "ebbbbbyyyybbbbbe",
    "ebcbbbyyyybbbcbe",
    "ebbbbbyyyybbbbbe",
    "ebbbbbbbbbbbbbbe",
    ".ebbbbbbbbbbbbe.",
    "..eeeeeeeeeeee..",
]
SMALL_COLOURS = {
    "b": (0, 0, 200, 255),
    "e": (0, 0, 120, 255),
    "y": (255, 255, 0, 255),
    "c": (90, 200, 255, 255),
    ".": (0, 0, 0, 0),
}


def small_icon():
    return [[SMALL_COLOURS[c] for c in row] for row in SMALL]


def rounded(px):
    """The picture with its corners cut round: each corner pixel's opacity is
    the share of it inside a circle of radius size / 10."""
    n = len(px)
    radius = n / 10
    steps = 4  # 4 x 4 samples a pixel

    def inside(x, y):
        cx = min(max(x, radius), n - radius)
        cy = min(max(y, radius), n - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius**2

    out = []
    for y, row in enumerate(px):
        line = []
        for x, (r, g, b) in enumerate(row):
            hits = sum(inside(x + (i + 0.5) / steps, y + (j + 0.5) / steps)
                       for i in range(steps) for j in range(steps))
            line.append((r, g, b, round(255 * hits / steps**2)))
        out.append(line)
    return out


def svg(px):
    n = len(px)
    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{n}" height="{n}" '
        f'viewBox="0 0 {n} {n}" shape-rendering="crispEdges">',
        f'<clipPath id="tile"><rect width="{n}" height="{n}" rx="{n / 10:g}"/></clipPath>',
        '<g clip-path="url(#tile)">',
    ]
    for y, row in enumerate(px):
        x = 0
        while x < n:  # one rectangle per run of one colour
            end = x
            while end < n and row[end] == row[x]:
                end += 1
            r, g, b = row[x]
            parts.append(f'<rect x="{x}" y="{y}" width="{end - x}" height="1" '
                         f'fill="#{r:02x}{g:02x}{b:02x}"/>')
            x = end
    parts.append("</g>")
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main():
    icon = make_icons.window_icon()
    for size in SIZES:
        folder = os.path.join(HERE, "hicolor", f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        drawn = small_icon() if size == 16 else rounded(resample(icon, size))
        make_icons.write_png(os.path.join(folder, APP_ID + ".png"), drawn)
    folder = os.path.join(HERE, "hicolor", "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, APP_ID + ".svg"), "w") as f:
        f.write(svg(icon))


if __name__ == "__main__":
    main()
