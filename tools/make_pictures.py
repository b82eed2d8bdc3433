#!/usr/bin/env python3
"""Draws the program's bitmaps, icons and animations into res/pictures/.

Everything is drawn here from geometric shapes (signed distance functions, so
edges come out anti-aliased), written as BMP, ICO and RLE8 AVI files, so the
pictures are reproducible byte for byte from this file alone.

  make_pictures.py               write res/pictures/* and docs/pictures-preview.png
  make_pictures.py --out DIR     write the pictures into DIR instead (no preview)
  make_pictures.py --app-icon-png FILE
                                 the program's icon (app.ico's picture) as a PNG,
                                 for the Linux icon theme
  make_pictures.py --check       redraw into a temporary directory, fail when a
                                 committed picture differs, and check every file's
                                 format with readers independent of the writers

Standard library only.
"""

import argparse
import math
import os
import struct
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PICTURES = os.path.join(ROOT, "res", "pictures")
PREVIEW = os.path.join(ROOT, "docs", "pictures-preview.png")

# Buttons and dialogs paint their face in this colour (COLOR_BTNFACE since Vista);
# opaque bitmaps are drawn on it, and anti-aliased animation edges fade into it.
FACE = (240, 240, 240)
MAGENTA = (255, 0, 255)

# ------------------------------------------------------------------ palette
RED_LIGHT, RED_DARK, RED_EDGE = (246, 96, 78), (196, 28, 22), (128, 14, 10)
GREEN_LIGHT, GREEN_DARK, GREEN_EDGE = (120, 212, 86), (34, 140, 40), (22, 90, 26)
CARD_LIGHT, CARD_DARK, CARD_EDGE = (78, 98, 128), (36, 48, 70), (20, 26, 40)
GOLD_LIGHT, GOLD_DARK = (255, 222, 120), (196, 146, 30)
LABEL = (236, 240, 246)
ACCENT = (34, 120, 214)
BEZEL_LIGHT, BEZEL_DARK, BEZEL_EDGE = (92, 98, 110), (44, 48, 56), (26, 28, 34)
SCREEN_TOP, SCREEN_BOTTOM = (126, 196, 250), (26, 92, 186)
STAND_LIGHT, STAND_DARK = (176, 182, 192), (110, 116, 128)
PAPER, PAPER_SHADE, PAPER_EDGE, INK = (255, 255, 255), (222, 228, 236), (120, 128, 140), (150, 160, 176)
FOLDER_BACK, FOLDER_LIGHT, FOLDER_DARK, FOLDER_EDGE = (232, 170, 40), (255, 224, 110), (244, 184, 50), (160, 108, 16)
GLASS, GLASS_EDGE, HANDLE = (200, 228, 250), (60, 66, 78), (70, 50, 40)
TEXT_TOP, TEXT_BOTTOM, TEXT_SHADOW = (44, 96, 176), (18, 48, 112), (190, 196, 206)
WARN_LIGHT, WARN_DARK, WARN_EDGE = (255, 226, 80), (246, 176, 20), (120, 80, 0)
WARN_TEXT = (176, 20, 16)


# ------------------------------------------------------------ distance fields

class Shape:
    """A signed distance function (negative inside) with a bounding box."""

    def __init__(self, d, box):
        self.d, self.box = d, box

    def grow(self, r):
        d = self.d
        x0, y0, x1, y1 = self.box
        return Shape(lambda x, y: d(x, y) - r, (x0 - r, y0 - r, x1 + r, y1 + r))

    def __or__(self, other):
        a, b = self.d, other.d
        return Shape(lambda x, y: min(a(x, y), b(x, y)), union_box(self.box, other.box))

    def __sub__(self, other):
        a, b = self.d, other.d
        return Shape(lambda x, y: max(a(x, y), -b(x, y)), self.box)

    def __and__(self, other):
        a, b = self.d, other.d
        return Shape(lambda x, y: max(a(x, y), b(x, y)), self.box)


def union_box(a, b):
    return (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))


def rect(x0, y0, x1, y1, r=0.0):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r
    return Shape(d, (x0, y0, x1, y1))


def ellipse(cx, cy, rx, ry=None):
    ry = rx if ry is None else ry
    if rx == ry:
        return Shape(lambda x, y: math.hypot(x - cx, y - cy) - rx, (cx - rx, cy - ry, cx + rx, cy + ry))
    m = min(rx, ry)

    def d(x, y):  # a distance estimate, good enough near the edge
        k = math.hypot((x - cx) / rx, (y - cy) / ry)
        return (k - 1.0) * m
    return Shape(d, (cx - rx, cy - ry, cx + rx, cy + ry))


def polygon(pts):
    n = len(pts)

    def d(x, y):
        best = float("inf")
        inside = False
        j = n - 1
        for i in range(n):
            ax, ay = pts[i]
            bx, by = pts[j]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = (wx * ex + wy * ey) / (ex * ex + ey * ey)
            t = 0.0 if t < 0 else 1.0 if t > 1 else t
            dx, dy = wx - ex * t, wy - ey * t
            dd = dx * dx + dy * dy
            if dd < best:
                best = dd
            if (ay > y) != (by > y) and x < ax + (bx - ax) * (y - ay) / (by - ay):
                inside = not inside
            j = i
        dist = math.sqrt(best)
        return -dist if inside else dist
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return Shape(d, (min(xs), min(ys), max(xs), max(ys)))


def stroke(pts, w):
    """A polyline of width w with round ends and joins."""
    h = w / 2
    segs = [(pts[i][0], pts[i][1], pts[i + 1][0] - pts[i][0], pts[i + 1][1] - pts[i][1])
            for i in range(len(pts) - 1)]

    def d(x, y):
        best = float("inf")
        for ax, ay, ex, ey in segs:
            wx, wy = x - ax, y - ay
            ee = ex * ex + ey * ey
            t = (wx * ex + wy * ey) / ee if ee else 0.0
            t = 0.0 if t < 0 else 1.0 if t > 1 else t
            dx, dy = wx - ex * t, wy - ey * t
            dd = dx * dx + dy * dy
            if dd < best:
                best = dd
        return math.sqrt(best) - h
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return Shape(d, (min(xs) - h, min(ys) - h, max(xs) + h, max(ys) + h))


def arc_points(cx, cy, rx, ry, a0, a1, steps=None):
    """Points on an ellipse from angle a0 to a1 in degrees (0 = right, 90 = down)."""
    steps = steps or max(4, int(abs(a1 - a0) / 8))
    out = []
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        out.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return out


def arc_arrow(cx, cy, r, width, a0, a1, head_len, head_width):
    """A band along a circle from a0 to a1 (degrees) ending in an arrow head."""
    sign = 1 if a1 > a0 else -1
    head_deg = math.degrees(head_len / r) * sign
    body_end = a1 - head_deg
    outer = arc_points(cx, cy, r + width / 2, r + width / 2, a0, body_end)
    inner = arc_points(cx, cy, r - width / 2, r - width / 2, body_end, a0)
    ab = math.radians(body_end)
    at = math.radians(a1)
    ux, uy = math.cos(ab), math.sin(ab)
    tip_r = r
    head = [(cx + (r + head_width / 2) * ux, cy + (r + head_width / 2) * uy),
            (cx + tip_r * math.cos(at), cy + tip_r * math.sin(at)),
            (cx + (r - head_width / 2) * ux, cy + (r - head_width / 2) * uy)]
    return polygon(outer + head + inner)


# ------------------------------------------------------------------ painting

def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def vgrad(y0, c0, y1, c1):
    """A vertical gradient in design units."""
    def paint(x, y):
        t = (y - y0) / (y1 - y0)
        return lerp(c0, c1, 0.0 if t < 0 else 1.0 if t > 1 else t)
    return paint


def dgrad(x0, y0, c0, x1, y1, c1):
    """A gradient along the direction (x0, y0) -> (x1, y1)."""
    ex, ey = x1 - x0, y1 - y0
    ee = ex * ex + ey * ey

    def paint(x, y):
        t = ((x - x0) * ex + (y - y0) * ey) / ee
        return lerp(c0, c1, 0.0 if t < 0 else 1.0 if t > 1 else t)
    return paint


class Canvas:
    """Straight (not premultiplied) RGBA in floats, 0..255 for colour, 0..1 for alpha."""

    def __init__(self, w, h, background=None):
        self.w, self.h = w, h
        if background is None:
            self.px = [(0.0, 0.0, 0.0, 0.0)] * (w * h)
        else:
            self.px = [tuple(map(float, background)) + (1.0,)] * (w * h)

    def copy(self):
        c = Canvas(self.w, self.h)
        c.px = list(self.px)
        return c

    def rgb(self, background):
        """The picture flattened onto a background colour, as 8-bit (r, g, b) tuples."""
        out = []
        for r, g, b, a in self.px:
            out.append(tuple(int(round(c * a + bg * (1 - a))) for c, bg in zip((r, g, b), background)))
        return out

    def rgba(self):
        return [(int(round(r)), int(round(g)), int(round(b)), int(round(a * 255))) for r, g, b, a in self.px]


class Pen:
    """Draws shapes given in design units onto a canvas: world = origin + scale * rotate(design)."""

    def __init__(self, canvas, ox=0.0, oy=0.0, scale=1.0, angle=0.0, pivot=(0.0, 0.0)):
        self.c, self.ox, self.oy, self.s = canvas, ox, oy, scale
        self.cos, self.sin = math.cos(math.radians(angle)), math.sin(math.radians(angle))
        self.pivot = pivot

    def to_design(self, x, y):
        x, y = (x - self.ox) / self.s - self.pivot[0], (y - self.oy) / self.s - self.pivot[1]
        return (x * self.cos + y * self.sin + self.pivot[0], -x * self.sin + y * self.cos + self.pivot[1])

    def to_world(self, x, y):
        x, y = x - self.pivot[0], y - self.pivot[1]
        x, y = x * self.cos - y * self.sin + self.pivot[0], x * self.sin + y * self.cos + self.pivot[1]
        return self.ox + x * self.s, self.oy + y * self.s

    def px(self, n):
        """n device pixels in design units, for outlines that stay crisp at any scale."""
        return n / self.s

    def fill(self, shape, paint, opacity=1.0):
        c = self.c
        corners = [self.to_world(x, y) for x in (shape.box[0], shape.box[2]) for y in (shape.box[1], shape.box[3])]
        x0 = max(0, int(math.floor(min(p[0] for p in corners))) - 1)
        x1 = min(c.w, int(math.ceil(max(p[0] for p in corners))) + 1)
        y0 = max(0, int(math.floor(min(p[1] for p in corners))) - 1)
        y1 = min(c.h, int(math.ceil(max(p[1] for p in corners))) + 1)
        d, s = shape.d, self.s
        solid = not callable(paint)
        for py in range(y0, y1):
            row = py * c.w
            for px in range(x0, x1):
                dx, dy = self.to_design(px + 0.5, py + 0.5)
                cov = 0.5 - d(dx, dy) * s
                if cov <= 0.0:
                    continue
                a = (1.0 if cov > 1.0 else cov) * opacity
                col = paint if solid else paint(dx, dy)
                r0, g0, b0, a0 = c.px[row + px]
                out = a + a0 * (1 - a)
                k = a0 * (1 - a)
                c.px[row + px] = ((col[0] * a + r0 * k) / out, (col[1] * a + g0 * k) / out,
                                  (col[2] * a + b0 * k) / out, out)

    def outlined(self, shape, paint, edge, width=1.0):
        """A shape filled with paint inside an edge of width device pixels."""
        self.fill(shape, edge)
        self.fill(shape.grow(-self.px(width)), paint)


# ------------------------------------------------------------------- objects
# Each object is drawn in a 32 x 32 design box.

def draw_drive(p):
    """A memory card: slate body with a cut corner, gold contacts, a light label."""
    body = polygon([(9.5, 3.5), (20.5, 3.5), (24.5, 7.5), (24.5, 28.5), (9.5, 28.5)]).grow(1.5)
    p.fill(body.grow(p.px(1.2)), (0, 0, 0), 0.18)  # a faint halo keeps the edge clear on any background
    p.outlined(body, dgrad(8, 2, CARD_LIGHT, 26, 30, CARD_DARK), CARD_EDGE)
    for i in range(5):
        x = 10.2 + i * 2.6
        top = 4.2 if i < 4 else 6.0
        p.fill(rect(x, top, x + 1.7, 10.0, 0.4), vgrad(top, GOLD_LIGHT, 10, GOLD_DARK))
    p.fill(rect(10.2, 13.0, 23.8, 27.4, 1.0), vgrad(13, LABEL, 27.4, (200, 208, 220)))
    p.fill(rect(10.2, 13.0, 23.8, 18.0, 1.0) & rect(10.2, 13.0, 23.8, 16.6), ACCENT)
    p.fill(rect(12.0, 19.2, 22.0, 20.6, 0.7), (150, 160, 178))
    p.fill(rect(12.0, 22.6, 19.0, 24.0, 0.7), (150, 160, 178))
    p.fill(stroke([(9.0, 4.0), (20.0, 4.0)], p.px(1.0)) & body.grow(-p.px(1.0)), (255, 255, 255), 0.25)


def draw_screen(p):
    """A flat monitor on a stand, its screen a blue gradient with a soft sheen."""
    p.outlined(rect(13.5, 22.0, 18.5, 27.5), vgrad(22, STAND_DARK, 27.5, STAND_LIGHT), (80, 84, 92))
    p.outlined(rect(8.5, 26.0, 23.5, 29.5, 1.2), vgrad(26, STAND_LIGHT, 29.5, STAND_DARK), (80, 84, 92))
    bezel = rect(1.5, 3.5, 30.5, 23.5, 2.0)
    p.outlined(bezel, vgrad(3.5, BEZEL_LIGHT, 23.5, BEZEL_DARK), BEZEL_EDGE)
    screen = rect(3.8, 5.8, 28.2, 20.6, 0.6)
    p.fill(screen, dgrad(4, 6, SCREEN_TOP, 26, 22, SCREEN_BOTTOM))
    sheen = polygon([(3.8, 5.8), (21.0, 5.8), (9.0, 20.6), (3.8, 20.6)])
    p.fill(sheen & screen, (255, 255, 255), 0.16)
    p.fill(ellipse(16, 22.1, 0.7), (150, 220, 120))


def draw_paper(p):
    """A sheet of paper with a turned-down corner and lines of text."""
    sheet = polygon([(7.5, 2.5), (19.5, 2.5), (25.5, 8.5), (25.5, 29.5), (7.5, 29.5)])
    p.outlined(sheet, vgrad(2, PAPER, 30, PAPER_SHADE), PAPER_EDGE)
    p.outlined(polygon([(19.5, 2.5), (19.5, 8.5), (25.5, 8.5)]),
               dgrad(19.5, 8.5, (196, 204, 216), 22, 6, (244, 246, 250)), PAPER_EDGE)
    for i, (x0, x1) in enumerate([(10.5, 17.5), (10.5, 22.5), (10.5, 22.5), (10.5, 20.0), (10.5, 22.5)]):
        y = 11.5 + i * 3.6
        p.fill(stroke([(x0, y), (x1, y)], 1.6), INK)


def draw_right_arrow(p, x0, x1, cy, shaft, head, head_len, light, dark, edge):
    """A straight arrow pointing right, in design units of p."""
    h, hh = shaft / 2, head / 2
    arrow = polygon([(x0, cy - h), (x1 - head_len, cy - h), (x1 - head_len, cy - hh), (x1, cy),
                     (x1 - head_len, cy + hh), (x1 - head_len, cy + h), (x0, cy + h)])
    p.fill(arrow.grow(p.px(0.6)), (0, 0, 0), 0.12)
    p.outlined(arrow, vgrad(cy - hh, light, cy + hh, dark), edge)
    p.fill(polygon([(x0, cy - h), (x1 - head_len, cy - h), (x1 - head_len, cy - h * 0.2), (x0, cy - h * 0.2)])
           & arrow.grow(-p.px(1.0)), (255, 255, 255), 0.28)


def draw_folder(p):
    """A yellow folder: back with a tab, a sheet peeking out, a slanted front."""
    back = polygon([(3, 7.5), (11, 7.5), (13.5, 10), (28, 10), (28, 26.5), (3, 26.5)]).grow(1.0)
    p.outlined(back, vgrad(6, FOLDER_BACK, 27, (206, 138, 24)), FOLDER_EDGE)
    sheet = rect(6.5, 9.5, 26.5, 22, 0.6)
    p.outlined(sheet, vgrad(9, PAPER, 22, PAPER_SHADE), PAPER_EDGE)
    front = polygon([(5.6, 14), (30.4, 14), (28.6, 27.5), (2.4, 27.5)]).grow(0.8)
    p.outlined(front, vgrad(13, FOLDER_LIGHT, 28, FOLDER_DARK), FOLDER_EDGE)
    p.fill(stroke([(5.4, 14.8), (30.0, 14.8)], p.px(1.0)) & front.grow(-p.px(1.0)), (255, 255, 255), 0.5)


def draw_magnifier(p):
    """A magnifying glass, lens at the upper left, handle to the lower right."""
    p.fill(stroke([(21, 21), (28.5, 28.5)], 5.6), (0, 0, 0), 0.15)
    p.outlined(stroke([(20.5, 20.5), (28, 28)], 4.6), dgrad(22, 26, (150, 110, 80), 26, 22, HANDLE), (40, 26, 18))
    ring = ellipse(15, 15, 9)
    p.fill(ring, GLASS_EDGE)
    p.fill(ring.grow(-p.px(1.0)), vgrad(6, (160, 166, 178), 24, (86, 92, 104)))
    lens = ellipse(15, 15, 6.4)
    p.fill(lens, GLASS_EDGE)
    p.fill(lens.grow(-p.px(0.8)), dgrad(9, 9, (236, 246, 255), 21, 21, GLASS), 0.92)
    p.fill(stroke(arc_points(15, 15, 4.2, 4.2, 200, 260), 1.4), (255, 255, 255), 0.9)


def draw_exit_arrow(p):
    """A green arrow curving back over the top and down to the left."""
    arrow = arc_arrow(16.5, 17.5, 9.6, 6.0, 105, -172, 8.0, 14.0)
    p.fill(arrow.grow(p.px(0.8)), (0, 0, 0), 0.14)
    p.outlined(arrow, vgrad(5, GREEN_LIGHT, 30, GREEN_DARK), GREEN_EDGE)


def draw_warning_sign(p):
    """A rounded yellow triangle with an exclamation mark."""
    tri = polygon([(16, 4.5), (28.5, 26.5), (3.5, 26.5)]).grow(1.8)
    p.fill(tri.grow(p.px(0.8)), (0, 0, 0), 0.15)
    p.outlined(tri, vgrad(3, WARN_LIGHT, 29, WARN_DARK), WARN_EDGE, 1.2)
    p.fill(stroke([(16, 11.5), (16, 19.5)], 3.2), (30, 24, 10))
    p.fill(ellipse(16, 24.0, 1.8), (30, 24, 10))


# ---------------------------------------------------------------------- font
# Bold strokes on centre lines; caps from y = 1 to 9, lower case from 4 to 9.

def _glyphs():
    g = {}
    g["I"] = (2, [[(1, 1), (1, 9)]])
    g["F"] = (6.6, [[(5.6, 1), (1, 1), (1, 9)], [(1, 4.9), (4.8, 4.9)]])
    g["N"] = (8, [[(1, 9), (1, 1), (7, 9), (7, 1)]])
    g["W"] = (11.4, [[(1, 1), (3.3, 9), (5.7, 2.2), (8.1, 9), (10.4, 1)]])
    g["A"] = (9, [[(1, 9), (4.5, 1), (8, 9)], [(2.6, 6.3), (6.4, 6.3)]])
    g["R"] = (7.8, [[(1, 9), (1, 1), (4.4, 1)] + arc_points(4.4, 3.05, 2.2, 2.05, -90, 90)
                    + [(1, 5.1)], [(4.0, 5.1), (6.8, 9)]])
    g["D"] = (8.2, [[(1, 1), (3.6, 1)] + arc_points(3.6, 5, 3.6, 4, -90, 90) + [(1, 9), (1, 1)]])
    g["C"] = (8, [arc_points(4.35, 5, 3.35, 4, -42, -318, 28)])
    g["G"] = (8.6, [arc_points(4.6, 5, 3.6, 4, -45, -360, 30) + [(8.2, 5.4), (8.2, 8.3)],
                    [(8.2, 5.4), (5.2, 5.4)]])
    g["S"] = (7.2, [arc_points(3.6, 3.0, 2.6, 2.0, -25, -270, 16)
                    + arc_points(3.6, 7.0, 2.6, 2.0, -90, 155, 16)])
    g["a"] = (7.2, [arc_points(3.4, 6.5, 2.4, 2.5, 0, 360, 28), [(6.0, 4), (6.0, 9)]])
    g["d"] = (7.2, [arc_points(3.4, 6.5, 2.4, 2.5, 0, 360, 28), [(6.0, 1), (6.0, 9)]])
    g["r"] = (5.4, [[(1, 9), (1, 4)], arc_points(3.9, 6.9, 2.9, 2.9, 180, 270, 10) + [(4.6, 4.0)]])
    g["s"] = (6.2, [arc_points(3.1, 5.25, 2.1, 1.25, -25, -270, 14)
                    + arc_points(3.1, 7.75, 2.1, 1.25, -90, 155, 14)])
    g["t"] = (5.0, [[(2.1, 1.8), (2.1, 7.4)] + arc_points(4.0, 7.2, 1.9, 1.8, 180, 90, 6)[1:] + [(4.4, 9)],
                    [(0.6, 4.0), (4.2, 4.0)]])
    g[" "] = (2.4, [])
    return g


GLYPHS = _glyphs()
STROKE = 2.0   # glyph stroke width in font units
GAP = 1.1      # between glyphs


def text_width(text):
    return sum(GLYPHS[ch][0] for ch in text) + GAP * (len(text) - 1)


def draw_text(canvas, text, cx, cy, height, top, bottom, shadow=None):
    """Text centred on (cx, cy) with cap height `height` pixels, one shape per glyph for speed."""
    s = height / 10.0
    w = text_width(text) * s
    ox, oy = cx - w / 2, cy - 5.0 * s
    x = 0.0
    for ch in text:
        adv, paths = GLYPHS[ch]
        if paths:
            glyph = None
            for path in paths:
                st = stroke([(x + px, py) for px, py in path], STROKE)
                glyph = st if glyph is None else glyph | st
            if shadow:
                Pen(canvas, ox + 1.0, oy + 1.2, s).fill(glyph, shadow, 0.8)
            Pen(canvas, ox, oy, s).fill(glyph, vgrad(0, top, 10, bottom))
        x += adv + GAP


# ------------------------------------------------------------------ pictures

def transfer_picture(left, right, grey=False):
    """The 104 x 55 button picture: one object, an arrow to the right, the other object."""
    c = Canvas(104, 55)
    left(Pen(c, -3.5, 4.0, 1.5))
    right(Pen(c, 62.0, 5.5, 1.32))
    arrow = Pen(c, 0, 0, 1.0)
    if grey:
        draw_right_arrow(arrow, 38.5, 63.5, 27.5, 8, 19, 10, (196, 196, 196), (130, 130, 130), (90, 90, 90))
    else:
        draw_right_arrow(arrow, 38.5, 63.5, 27.5, 8, 19, 10, RED_LIGHT, RED_DARK, RED_EDGE)
    rgb = c.rgb(FACE)
    return [disabled(p) for p in rgb] if grey else rgb


def disabled(p):
    """Greyed and lightened, the way an inactive control looks; the face colour stays."""
    y = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]
    v = int(round(96 + y * 0.6))
    return (v, v, v)


def grey_rgba(px):
    out = []
    for r, g, b, a in px:
        v = disabled((r, g, b))[0]
        out.append((v, v, v, a))
    return out


def exit_picture():
    c = Canvas(32, 32)
    draw_exit_arrow(Pen(c, 0, 0, 1.0))
    return c.rgb(FACE)


def text_picture(w, h, text, cap):
    c = Canvas(w, h)
    draw_text(c, text, w / 2, h / 2, cap, TEXT_TOP, TEXT_BOTTOM, TEXT_SHADOW)
    return c.rgb(FACE)


def warning_picture():
    c = Canvas(204, 31)
    draw_warning_sign(Pen(c, 6, 0.5, 30 / 32))
    draw_text(c, "WARNING", 118, 15.5, 21, WARN_TEXT, (120, 8, 6), TEXT_SHADOW)
    return c.rgb(FACE)


def app_icon():
    c = Canvas(48, 48)
    draw_drive(Pen(c, -4.5, -1.2, 0.78))
    draw_screen(Pen(c, 21.5, 22.0, 0.84))
    for a0, a1 in ((-98, -12), (82, 168)):
        arrow = arc_arrow(24, 24, 19.5, 4.2, a0, a1, 6.5, 10.5)
        p = Pen(c)
        p.fill(arrow.grow(0.6), (0, 0, 0), 0.12)
        p.outlined(arrow, dgrad(10, 10, RED_LIGHT, 38, 38, RED_DARK), RED_EDGE)
    return c.rgba()


def folder_icon(grey=False):
    c = Canvas(32, 32)
    draw_folder(Pen(c))
    return grey_rgba(c.rgba()) if grey else c.rgba()


def refresh_icon(grey=False):
    c = Canvas(32, 32)
    draw_drive(Pen(c, -5.5, -1.0, 1.0))
    draw_magnifier(Pen(c, 9.5, 9.5, 0.72))
    return grey_rgba(c.rgba()) if grey else c.rgba()


ANIM_W, ANIM_H, ANIM_FRAMES = 260, 40, 17


def animation_frames(left, right):
    """17 frames of a sheet flying in an arc from the left object to the right one."""
    base = Canvas(ANIM_W, ANIM_H)
    place(left, base, 3.0, 1.18, False)
    place(right, base, ANIM_W - 3.0, 1.18, True)
    frames = []
    for i in range(ANIM_FRAMES):
        t = i / (ANIM_FRAMES - 1)
        c = base.copy()
        # Out of the left object, up in an arc, down into the right one, turning as it flies.
        x = 30.0 + (ANIM_W - 92.0) * t
        y = 9.0 - 10.0 * 4 * t * (1 - t)
        tilt = -24.0 * (1 - 2 * t)
        draw_paper(Pen(c, x, y, 0.9, tilt, (16, 16)))
        frames.append(flatten_for_animation(c))
    return frames


# The horizontal extent of each object in its design box, to line objects up by their edges.
EXTENT = {draw_drive: (7.8, 26.2), draw_screen: (1.5, 30.5)}


def place(draw, canvas, x, scale, right_aligned):
    lo, hi = EXTENT[draw]
    ox = x - hi * scale if right_aligned else x - lo * scale
    draw(Pen(canvas, ox, (ANIM_H - 32 * scale) / 2, scale))


def flatten_for_animation(c):
    """Pixels mostly covered keep their colour, faded into the face colour at the edge;
    the rest become the magenta the animation control shows transparently."""
    out = []
    for r, g, b, a in c.px:
        if a < 0.45:
            out.append(MAGENTA)
        else:
            out.append(tuple(int(round(v * a + f * (1 - a))) for v, f in zip((r, g, b), FACE)))
    return out


# ---------------------------------------------------------------- quantising

def quantise(pixels, pinned=(), size=256):
    """A palette of at most `size` colours (the pinned ones exact, first) and the
    index of each pixel. Median cut on the colour counts; deterministic."""
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    pinned = [p for p in pinned]
    if len(counts) <= size:
        palette = pinned + sorted(c for c in counts if c not in pinned)
    else:
        rest = sorted((c, n) for c, n in counts.items() if c not in pinned)
        boxes = [rest]
        while len(boxes) < size - len(pinned):
            # Split the box with the most weighted spread.
            best, best_score, best_ch = None, -1, 0
            for i, box in enumerate(boxes):
                if len(box) < 2:
                    continue
                spans = [max(c[0][ch] for c in box) - min(c[0][ch] for c in box) for ch in range(3)]
                ch = spans.index(max(spans))
                score = spans[ch] * sum(n for _, n in box) ** 0.5
                if score > best_score:
                    best, best_score, best_ch = i, score, ch
            if best is None:
                break
            box = sorted(boxes[best], key=lambda cn: (cn[0][best_ch], cn[0]))
            total, acc, cut = sum(n for _, n in box), 0, 1
            for j, (_, n) in enumerate(box):
                acc += n
                if acc * 2 >= total:
                    cut = min(max(j + 1, 1), len(box) - 1)
                    break
            boxes[best:best + 1] = [box[:cut], box[cut:]]
        palette = list(pinned)
        for box in boxes:
            total = sum(n for _, n in box)
            palette.append(tuple(int(round(sum(c[ch] * n for c, n in box) / total)) for ch in range(3)))
    lookup = {}
    exact = {c: i for i, c in enumerate(palette)}
    # Only exact matches may land on a pinned colour (magenta must stay transparent-only).
    candidates = list(enumerate(palette))[len(pinned):] or list(enumerate(palette))
    for c in counts:
        if c in exact:
            lookup[c] = exact[c]
            continue
        best, bd = 0, None
        for i, q in candidates:
            d = (c[0] - q[0]) ** 2 * 3 + (c[1] - q[1]) ** 2 * 4 + (c[2] - q[2]) ** 2 * 2
            if bd is None or d < bd:
                best, bd = i, d
        lookup[c] = best
    return palette, [lookup[p] for p in pixels]


# ------------------------------------------------------------------- writers

def bitmap_info(w, h, bpp, compression=0, image_size=0, colors=0):
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, compression, image_size, 2835, 2835, colors, colors)


def palette_bytes(palette):
    return b"".join(bytes((b, g, r, 0)) for r, g, b in palette)


def bmp24(w, h, rgb):
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(h - 1, -1, -1):  # bottom-up
        row = bytearray()
        for r, g, b in rgb[y * w:(y + 1) * w]:
            row += bytes((b, g, r))
        rows.append(bytes(row) + b"\0" * (stride - w * 3))
    data = b"".join(rows)
    return bmp_file(bitmap_info(w, h, 24, 0, len(data)), data)


def bmp8(w, h, rgb):
    palette, idx = quantise(rgb, pinned=[FACE])
    stride = (w + 3) & ~3
    data = b"".join(bytes(idx[y * w:(y + 1) * w]) + b"\0" * (stride - w) for y in range(h - 1, -1, -1))
    return bmp_file(bitmap_info(w, h, 8, 0, len(data), len(palette)) + palette_bytes(palette), data)


def bmp_file(header, data):
    offset = 14 + len(header)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + header + data


def ico32(w, h, rgba):
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        for r, g, b, a in rgba[y * w:(y + 1) * w]:
            xor += bytes((b, g, r, a))
    mask_stride = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(mask_stride)
        for x in range(w):
            if rgba[y * w + x][3] < 128:  # shown as transparent where alpha is not used
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    image = bitmap_info(w, 2 * h, 32, 0, len(xor) + len(mask)) + bytes(xor) + bytes(mask)
    return (struct.pack("<HHH", 0, 1, 1)
            + struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(image), 22) + image)


def rle8_encode(w, h, idx):
    """BI_RLE8, bottom-up, every pixel written (a complete key frame)."""
    out = bytearray()
    for y in range(h - 1, -1, -1):
        row = idx[y * w:(y + 1) * w]
        x = 0
        while x < w:
            run = 1
            while x + run < w and run < 255 and row[x + run] == row[x]:
                run += 1
            if run >= 2:
                out += bytes((run, row[x]))
                x += run
                continue
            # A literal stretch, up to the next run of three or more.
            start = x
            while x < w and x - start < 255:
                if x + 2 < w and row[x] == row[x + 1] == row[x + 2]:
                    break
                x += 1
            lit = row[start:x]
            if len(lit) >= 3:
                out += bytes((0, len(lit))) + bytes(lit)
                if len(lit) % 2:
                    out += b"\0"  # absolute runs end on a word boundary
            else:
                for v in lit:
                    out += bytes((1, v))
        out += b"\0\1" if y == 0 else b"\0\0"  # end of bitmap after the last line
    return bytes(out)


def rle8_decode(w, h, data):
    """The inverse, strict: every pixel must be written exactly once and the codes well formed."""
    img = [None] * (w * h)
    x, line, pos = 0, 0, 0  # line counts from the bottom
    while True:
        if pos + 2 > len(data):
            raise ValueError("RLE8 data ends without an end-of-bitmap code")
        n, v = data[pos], data[pos + 1]
        pos += 2
        if n:
            if x + n > w or line >= h:
                raise ValueError("RLE8 run past the end of a line")
            for i in range(n):
                img[(h - 1 - line) * w + x + i] = v
            x += n
        elif v == 0:
            if x != w:
                raise ValueError(f"RLE8 line {line} ends at {x} of {w}")
            x, line = 0, line + 1
        elif v == 1:
            if x != w or line != h - 1:
                raise ValueError("RLE8 end of bitmap before the last pixel")
            if pos != len(data):
                raise ValueError("bytes after the RLE8 end of bitmap")
            break
        elif v == 2:
            raise ValueError("RLE8 delta in a key frame")
        else:
            if x + v > w:
                raise ValueError("RLE8 absolute run past the end of a line")
            img[(h - 1 - line) * w + x:(h - 1 - line) * w + x + v] = list(data[pos:pos + v])
            x += v
            pos += v + (v & 1)
    if None in img:
        raise ValueError("RLE8 frame leaves pixels unwritten")
    return img


def chunk(fourcc, data):
    return fourcc + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def riff_list(kind, fourcc, data):
    return kind + struct.pack("<I", len(data) + 4) + fourcc + data


def avi(frames):
    # One palette for all frames: the stream format holds a single one.
    palette, idx_all = quantise([p for f in frames for p in f], pinned=[MAGENTA, FACE])
    n = ANIM_W * ANIM_H
    encoded = []
    for k in range(len(frames)):
        idx = idx_all[k * n:(k + 1) * n]
        data = rle8_encode(ANIM_W, ANIM_H, idx)
        if rle8_decode(ANIM_W, ANIM_H, data) != idx:
            raise AssertionError("RLE8 round trip failed")
        encoded.append(data)
    assert palette[0] == MAGENTA and idx_all[0] == 0
    biggest = max(len(e) for e in encoded)
    buffer = (biggest + 1 + 511) & ~511
    avih = struct.pack("<IIIIIIIIII4I", 100000, buffer * 10, 0, 0x10, len(frames), 0, 1, buffer,
                       ANIM_W, ANIM_H, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"mrle", 0, 0, 0, 0, 1, 10, 0, len(frames),
                       buffer, 0xFFFFFFFF, 0, 0, 0, ANIM_W, ANIM_H)
    strf = bitmap_info(ANIM_W, ANIM_H, 8, 1, ANIM_W * ANIM_H, len(palette)) + palette_bytes(palette)
    hdrl = riff_list(b"LIST", b"hdrl", chunk(b"avih", avih)
                     + riff_list(b"LIST", b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi_body, index, offset = b"", b"", 4  # index offsets count from the 'movi' tag
    for data in encoded:
        index += struct.pack("<4sIII", b"00dc", 0x10, offset, len(data))  # AVIIF_KEYFRAME
        c = chunk(b"00dc", data)
        movi_body += c
        offset += len(c)
    body = hdrl + riff_list(b"LIST", b"movi", movi_body) + chunk(b"idx1", index)
    return b"RIFF" + struct.pack("<I", len(body) + 4) + b"AVI " + body


def png(w, h, rgba):
    raw = b"".join(b"\0" + bytes(v for p in rgba[y * w:(y + 1) * w] for v in p) for y in range(h))

    def pchunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + pchunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + pchunk(b"IDAT", zlib.compress(raw, 9)) + pchunk(b"IEND", b""))


# ---------------------------------------------------------------- the set

def build():
    """file name -> (bytes, preview (w, h, rgba) list)."""
    files, previews = {}, []

    def add(name, data, w, h, rgba, label):
        files[name] = data
        previews.append((label, w, h, rgba))

    def opaque(rgb):
        return [p + (255,) for p in rgb]

    for name, left, right, grey, label in (
            ("backup_active.bmp", draw_drive, draw_screen, False, "142"),
            ("backup_inactive.bmp", draw_drive, draw_screen, True, "164"),
            ("recovery_active.bmp", draw_screen, draw_drive, False, "143"),
            ("recovery_inactive.bmp", draw_screen, draw_drive, True, "165")):
        rgb = transfer_picture(left, right, grey)
        data = bmp8(104, 55, rgb)
        add(name, data, 104, 55, opaque(read_bmp(data)[2]), label)
    for name, w, h, rgb, label in (
            ("exit.bmp", 32, 32, exit_picture(), "210"),
            ("sd_card.bmp", 116, 29, text_picture(116, 29, "SD Card", 19), "215"),
            ("cfast_card.bmp", 157, 33, text_picture(157, 33, "CFast Card", 21), "216"),
            ("warning.bmp", 204, 31, warning_picture(), "218")):
        add(name, bmp24(w, h, rgb), w, h, opaque(rgb), label)
    for name, w, rgba, label in (
            ("app.ico", 48, app_icon(), "128"),
            ("browse_active.ico", 32, folder_icon(), "173"),
            ("browse_inactive.ico", 32, folder_icon(True), "185"),
            ("refresh_active.ico", 32, refresh_icon(), "190"),
            ("refresh_inactive.ico", 32, refresh_icon(True), "191")):
        add(name, ico32(w, w, rgba), w, w, rgba, label)
    for name, left, right, label in (("backup.avi", draw_drive, draw_screen, "166"),
                                     ("recovery.avi", draw_screen, draw_drive, "204")):
        frames = animation_frames(left, right)
        data = avi(frames)
        files[name] = data
        decoded = read_avi(data)
        for k in (0, 4, 8, 12, 16):
            rgba = [(0, 0, 0, 0) if p == MAGENTA else p + (255,) for p in decoded[k]]
            previews.append((f"{label}/{k}", ANIM_W, ANIM_H, rgba))
    return files, previews


def preview_sheet(previews, scale=3):
    """All pictures, enlarged, on a face-coloured sheet with a checker under transparency."""
    pad, sw = 6, 820
    placed, x, y, row_h = [], pad, pad, 0
    for label, w, h, rgba in previews:
        W, H = w * scale, h * scale
        if x + W + pad > sw:
            x, y, row_h = pad, y + row_h + pad, 0
        placed.append((x, y, w, h, rgba))
        x += W + pad
        row_h = max(row_h, H)
    sh = y + row_h + pad
    sheet = [(200, 200, 200, 255)] * (sw * sh)
    for x0, y0, w, h, rgba in placed:
        for yy in range(h * scale):
            for xx in range(w * scale):
                r, g, b, a = rgba[(yy // scale) * w + xx // scale]
                checker = 250 if ((xx // 6) + (yy // 6)) % 2 else 226
                a /= 255
                sheet[(y0 + yy) * sw + x0 + xx] = (int(round(r * a + checker * (1 - a))),
                                                   int(round(g * a + checker * (1 - a))),
                                                   int(round(b * a + checker * (1 - a))), 255)
    return png(sw, sh, sheet)


# ------------------------------------------------------------------ readers
# Independent of the writers above: they parse the files as Windows would.

def read_bmp(data):
    """(width, height, rgb pixels top-down, bits per pixel, palette size)."""
    if data[:2] != b"BM":
        raise ValueError("not a BMP")
    size, _, _, offset = struct.unpack_from("<IHHI", data, 2)
    if size != len(data):
        raise ValueError("BMP size field wrong")
    hs, w, h, planes, bpp, comp, image_size, _, _, used, _ = struct.unpack_from("<IiiHHIIiiII", data, 14)
    if hs != 40 or planes != 1 or comp != 0 or h <= 0:
        raise ValueError("BMP is not a bottom-up BITMAPINFOHEADER image")
    palette = []
    if bpp == 8:
        n = used or 256
        if n > 256 or offset != 54 + 4 * n:
            raise ValueError("BMP palette size wrong")
        palette = [(data[54 + 4 * i + 2], data[54 + 4 * i + 1], data[54 + 4 * i]) for i in range(n)]
    elif bpp != 24 or offset != 54:
        raise ValueError(f"BMP with {bpp} bits per pixel")
    stride = ((w * bpp + 31) // 32) * 4
    if image_size != stride * h or len(data) != offset + stride * h:
        raise ValueError("BMP image size wrong")
    px = []
    for y in range(h):
        row = offset + (h - 1 - y) * stride
        for x in range(w):
            if bpp == 8:
                i = data[row + x]
                if i >= len(palette):
                    raise ValueError("BMP pixel outside the palette")
                px.append(palette[i])
            else:
                b, g, r = data[row + 3 * x:row + 3 * x + 3]
                px.append((r, g, b))
    return w, h, px, bpp, len(palette)


def read_ico(data):
    """(width, height, bits per pixel, alpha values) of a one-image icon."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if (reserved, kind, count) != (0, 1, 1):
        raise ValueError("not a one-image icon")
    w, h, colors, _, planes, bpp, size, offset = struct.unpack_from("<BBBBHHII", data, 6)
    if offset != 22 or offset + size != len(data):
        raise ValueError("icon directory entry wrong")
    hs, bw, bh, bplanes, bbpp, comp = struct.unpack_from("<IiiHHI", data, 22)
    if hs != 40 or bw != w or bh != 2 * h or bbpp != 32 or bpp != 32 or comp != 0 or bplanes != 1:
        raise ValueError("icon image is not 32-bit BITMAPINFOHEADER with a mask")
    mask_stride = ((w + 31) // 32) * 4
    if size != 40 + 4 * w * h + mask_stride * h:
        raise ValueError("icon image size wrong")
    alpha = [data[62 + 4 * i + 3] for i in range(w * h)]
    mask = data[62 + 4 * w * h:]
    for i in range(w * h):
        y, x = divmod(i, w)
        bit = (mask[y * mask_stride + x // 8] >> (7 - x % 8)) & 1
        if bit != (alpha[i] < 128):
            raise ValueError("icon mask disagrees with its alpha")
    return w, h, 32, alpha


def riff_chunks(data, pos, end):
    while pos < end:
        fourcc, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        yield fourcc, pos, data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    if pos != end:
        raise ValueError("RIFF chunk runs past its list")


def read_avi(data):
    """The decoded frames (rgb lists) after checking the file as the animation control reads it."""
    if data[:4] != b"RIFF" or data[8:12] != b"AVI " or struct.unpack_from("<I", data, 4)[0] != len(data) - 8:
        raise ValueError("not a RIFF AVI")
    top = list(riff_chunks(data, 12, len(data)))
    if [c[0] for c in top] != [b"LIST", b"LIST", b"idx1"] or top[0][2][:4] != b"hdrl" or top[1][2][:4] != b"movi":
        raise ValueError("AVI is not hdrl, movi, idx1")
    hdrl = top[0][2]
    parts = list(riff_chunks(hdrl, 4, len(hdrl)))
    if [p[0] for p in parts] != [b"avih", b"LIST"]:
        raise ValueError("hdrl is not avih and one strl: one stream only")
    usec, _, _, flags, total, _, streams, avih_buffer, w, h = struct.unpack_from("<10I", parts[0][2])
    if (usec, total, streams, w, h) != (100000, ANIM_FRAMES, 1, ANIM_W, ANIM_H):
        raise ValueError(f"avih says {usec} us, {total} frames, {streams} streams, {w} x {h}")
    strl = parts[1][2]
    if strl[:4] != b"strl":
        raise ValueError("no strl")
    sparts = list(riff_chunks(strl, 4, len(strl)))
    if [p[0] for p in sparts] != [b"strh", b"strf"]:
        raise ValueError("strl is not strh, strf")
    fcc, handler = sparts[0][2][:4], sparts[0][2][4:8]
    scale, rate, start, length, buffer = struct.unpack_from("<5I", sparts[0][2], 20)
    if fcc != b"vids" or handler not in (b"mrle", b"\0\0\0\0") or (scale, rate, length) != (1, 10, ANIM_FRAMES):
        raise ValueError("strh is not a 10 fps RLE video stream")
    strf = sparts[1][2]
    hs, bw, bh, planes, bpp, comp, _, _, _, used, _ = struct.unpack_from("<IiiHHIIiiII", strf)
    if (hs, bw, bh, planes, bpp, comp) != (40, ANIM_W, ANIM_H, 1, 8, 1):
        raise ValueError("strf is not an 8-bit BI_RLE8 BITMAPINFOHEADER")
    n = used or 256
    if len(strf) != 40 + 4 * n or n > 256:
        raise ValueError("strf palette size wrong")
    palette = [(strf[40 + 4 * i + 2], strf[40 + 4 * i + 1], strf[40 + 4 * i]) for i in range(n)]
    movi_pos = top[1][1] + 8  # the 'movi' tag
    movi = list(riff_chunks(data, movi_pos + 4, top[1][1] + 8 + len(top[1][2])))
    if len(movi) != ANIM_FRAMES or any(c[0] != b"00dc" for c in movi):
        raise ValueError("movi does not hold 17 '00dc' frames")
    index = top[2][2]
    if len(index) != 16 * ANIM_FRAMES:
        raise ValueError("idx1 size wrong")
    frames = []
    for k, (_, pos, body) in enumerate(movi):
        ckid, iflags, ioff, isize = struct.unpack_from("<4sIII", index, 16 * k)
        if ckid != b"00dc" or not iflags & 0x10 or movi_pos + ioff != pos or isize != len(body):
            raise ValueError(f"idx1 entry {k} wrong")
        if len(body) > buffer or len(body) > avih_buffer:
            raise ValueError("frame larger than the suggested buffer")
        idx = rle8_decode(ANIM_W, ANIM_H, body)
        if max(idx) >= n:
            raise ValueError("frame pixel outside the palette")
        frames.append([palette[i] for i in idx])
    if frames[0][0] != MAGENTA:
        raise ValueError("top-left pixel of the first frame is not magenta")
    return frames


EXPECTED = {
    # name: (kind, width, height, bits per pixel)
    "backup_active.bmp": ("bmp", 104, 55, 8), "backup_inactive.bmp": ("bmp", 104, 55, 8),
    "recovery_active.bmp": ("bmp", 104, 55, 8), "recovery_inactive.bmp": ("bmp", 104, 55, 8),
    "exit.bmp": ("bmp", 32, 32, 24), "sd_card.bmp": ("bmp", 116, 29, 24),
    "cfast_card.bmp": ("bmp", 157, 33, 24), "warning.bmp": ("bmp", 204, 31, 24),
    "app.ico": ("ico", 48, 48, 32), "browse_active.ico": ("ico", 32, 32, 32),
    "browse_inactive.ico": ("ico", 32, 32, 32), "refresh_active.ico": ("ico", 32, 32, 32),
    "refresh_inactive.ico": ("ico", 32, 32, 32),
    "backup.avi": ("avi", ANIM_W, ANIM_H, 8), "recovery.avi": ("avi", ANIM_W, ANIM_H, 8),
}


def check_format(name, data):
    kind, w, h, bpp = EXPECTED[name]
    if kind == "bmp":
        got = read_bmp(data)
        if (got[0], got[1], got[3]) != (w, h, bpp):
            raise ValueError(f"{got[0]} x {got[1]} at {got[3]} bits, want {w} x {h} at {bpp}")
    elif kind == "ico":
        got = read_ico(data)
        if got[:3] != (w, h, bpp):
            raise ValueError(f"{got[0]} x {got[1]} at {got[2]} bits, want {w} x {h} at {bpp}")
        if not any(0 < a < 255 for a in got[3]):
            raise ValueError("icon alpha is not used")
    else:
        read_avi(data)


def check():
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        files, _ = build()
        write(files, tmp)
        for name in sorted(EXPECTED):
            path = os.path.join(PICTURES, name)
            try:
                with open(path, "rb") as f:
                    committed = f.read()
            except FileNotFoundError:
                problems.append(f"res/pictures/{name}: missing")
                continue
            with open(os.path.join(tmp, name), "rb") as f:
                fresh = f.read()
            if fresh != committed:
                problems.append(f"res/pictures/{name}: differs from a fresh drawing")
            try:
                check_format(name, committed)
            except (ValueError, struct.error, IndexError) as e:
                problems.append(f"res/pictures/{name}: {e}")
        extra = sorted(set(os.listdir(PICTURES)) - set(EXPECTED))
        problems += [f"res/pictures/{n}: not drawn by this tool" for n in extra]
    for p in problems:
        print(p)
    if problems:
        print("run tools/make_pictures.py and commit the result")
        return 1
    print(f"{len(EXPECTED)} pictures are up to date and well formed")
    return 0


def write(files, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", help="write the pictures here instead of res/pictures/")
    parser.add_argument("--check", action="store_true",
                        help="fail when a committed picture differs from a fresh one or is malformed")
    parser.add_argument("--app-icon-png", metavar="FILE",
                        help="write the program's icon as a 48 x 48 PNG and nothing else")
    args = parser.parse_args()
    if args.check:
        return check()
    if args.app_icon_png:
        with open(args.app_icon_png, "wb") as f:
            f.write(png(48, 48, app_icon()))
        return 0
    files, previews = build()
    if set(files) != set(EXPECTED):
        raise AssertionError("the drawn set and the expected set differ")
    for name, data in files.items():
        check_format(name, data)
    write(files, args.out or PICTURES)
    if not args.out:
        os.makedirs(os.path.dirname(PREVIEW), exist_ok=True)
        with open(PREVIEW, "wb") as f:
            f.write(preview_sheet(previews))
    return 0


if __name__ == "__main__":
    sys.exit(main())
