#!/usr/bin/env python3
"""Draws the console's artwork (logo, background pattern, page button icons, program icon)
as PNG files into console/shell/artwork. Plain Python: shapes are sampled with 4x4
supersampling. Run it again after changing a shape; the PNG files are kept in git."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "console", "shell", "artwork")


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def sampled(shapes, background=(0, 0, 0, 0)):
    """shapes: list of (test(x, y) -> bool, rgba); later shapes cover earlier ones."""
    def pixel(px, py):
        acc = [0.0, 0.0, 0.0, 0.0]
        for sy in range(4):
            for sx in range(4):
                x, y = px + (sx + 0.5) / 4, py + (sy + 0.5) / 4
                colour = background
                for test, rgba in shapes:
                    if test(x, y):
                        colour = rgba
                a = colour[3] / 255.0
                acc[0] += colour[0] * a
                acc[1] += colour[1] * a
                acc[2] += colour[2] * a
                acc[3] += a
        alpha = acc[3] / 16
        if alpha == 0:
            return (0, 0, 0, 0)
        return (round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                round(alpha * 255))
    return pixel


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r1, r2):
    return lambda x, y: r1 * r1 <= (x - cx) ** 2 + (y - cy) ** 2 <= r2 * r2


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def glyph(rows, x0, y0, scale):
    """A pixel-font glyph: rows of '#' and '.' scaled by scale."""
    def test(x, y):
        gx, gy = int((x - x0) // scale), int((y - y0) // scale)
        return 0 <= gy < len(rows) and 0 <= gx < len(rows[gy]) and rows[gy][gx] == "#"
    return test


def gear(cx, cy, inner, outer, teeth):
    def test(x, y):
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy)
        angle = math.atan2(dy, dx)
        tooth = (math.cos(angle * teeth) > 0.2)
        limit = outer if tooth else inner
        return d <= limit and d >= inner * 0.45
    return test


BLUE = (0, 0x66, 0x99, 255)
LIGHT = (0x4D, 0xA6, 0xD9, 255)
ORANGE = (0xF2, 0x99, 0x1E, 255)
WHITE = (255, 255, 255, 255)
GREY = (0x60, 0x60, 0x60, 255)

# The logo: three overlapping discs, drawn unscaled in the middle of the background view.
write_png(os.path.join(OUT, "logo.png"), 180, 120, sampled([
    (circle(62, 60, 42), BLUE),
    (circle(100, 48, 34), LIGHT),
    (circle(124, 78, 28), ORANGE),
    (ring(62, 60, 42, 45), WHITE),
]))

# The pattern that tiles the background view after the About dialog's sequence.
def pattern_pixel(x, y):
    on = ((x // 8) + (y // 8)) % 2 == 0
    diagonal = (x + y) % 16 in (0, 1)
    if diagonal:
        return (0xF2, 0x99, 0x1E, 255)
    return (0x00, 0x66, 0x99, 255) if on else (0x4D, 0xA6, 0xD9, 255)
write_png(os.path.join(OUT, "pattern.png"), 16, 16, pattern_pixel)

QUESTION = [
    ".###.",
    "#...#",
    "....#",
    "...#.",
    "..#..",
    ".....",
    "..#..",
]
write_png(os.path.join(OUT, "help.png"), 24, 24, sampled([
    (circle(12, 12, 11), BLUE),
    (glyph(QUESTION, 12 - 7.5, 12 - 10.5, 3), WHITE),
]))
write_png(os.path.join(OUT, "preferences.png"), 24, 24, sampled([
    (gear(12, 12, 7.5, 11, 8), GREY),
]))
write_png(os.path.join(OUT, "program.png"), 32, 32, sampled([
    (circle(11, 16, 10), BLUE),
    (circle(19, 12, 8), LIGHT),
    (circle(23, 21, 7), ORANGE),
]))
