#!/usr/bin/env python3
"""Draws the menu icons from the window's own 32 x 32 icon.

Writes hicolor/<N>x<N>/apps/org.tessaro.Tessaro.png for every size a desktop
asks for (each output pixel the area-weighted mean of the pixels it covers,
so whole multiples stay sharp) and hicolor/scalable/apps/org.tessaro.Tessaro.svg
(one square per pixel). Run it again after changing the window icon.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "ui", "icons"))
import make_icons  # noqa: E402

APP_ID = "org.tessaro.Tessaro"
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


def svg(px):
    n = len(px)
    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{n}" height="{n}" '
        f'viewBox="0 0 {n} {n}" shape-rendering="crispEdges">',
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
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main():
    icon = make_icons.window_icon()
    for size in SIZES:
        folder = os.path.join(HERE, "hicolor", f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        make_icons.write_png(os.path.join(folder, APP_ID + ".png"), resample(icon, size))
    folder = os.path.join(HERE, "hicolor", "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, APP_ID + ".svg"), "w") as f:
        f.write(svg(icon))


if __name__ == "__main__":
    main()
