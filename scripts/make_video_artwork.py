#!/usr/bin/env python3
"""Draws the video dialog's artwork (panel buttons up and down, the show button, the test card,
the colour bars, the hidden-videos list's state images and the dialog's icon) as PNG files into
plugins/media/videoconf/artwork, named by their bitmap numbers. Run it again after changing a shape;
the PNG files are kept in git."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "plugins", "media", "videoconf", "artwork")


def write_png(name, width, height, pixel):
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
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(png)


FACE = (0xD4, 0xD0, 0xC8, 255)
DOWN_FACE = (0xB8, 0xB4, 0xAC, 255)
LIGHT = (0xFF, 0xFF, 0xFF, 255)
SHADOW = (0x80, 0x80, 0x80, 255)
INK = (0x20, 0x20, 0x20, 255)
GREEN = (0x10, 0x90, 0x30, 255)
RED = (0xC0, 0x20, 0x20, 255)
BLUE = (0x20, 0x50, 0xB0, 255)


def button(name, glyph, colour, down, width=20, height=18):
    """A raised (or pressed) button face with a glyph: glyph(x, y) -> bool in a 12 x 12 box."""
    ox = (width - 12) // 2 + (1 if down else 0)
    oy = (height - 12) // 2 + (1 if down else 0)

    def pixel(x, y):
        top_left = LIGHT if not down else SHADOW
        bottom_right = SHADOW if not down else LIGHT
        if x == 0 or y == 0:
            return top_left
        if x == width - 1 or y == height - 1:
            return bottom_right
        gx, gy = x - ox, y - oy
        if 0 <= gx < 12 and 0 <= gy < 12 and glyph(gx + 0.5, gy + 0.5):
            return colour
        return DOWN_FACE if down else FACE
    write_png(name, width, height, pixel)


def play(x, y):
    return 2 <= x <= 10 and abs(y - 6) <= (x - 2) * 0.6


def pause(x, y):
    return 2 <= y <= 10 and (2 <= x <= 5 or 7 <= x <= 10)


def stop(x, y):
    return 2 <= x <= 10 and 2 <= y <= 10


def eye(x, y):
    outline = ((x - 6) / 5.5) ** 2 + ((y - 6) / 3.2) ** 2 <= 1
    pupil = (x - 6) ** 2 + (y - 6) ** 2 <= 3.2
    white = ((x - 6) / 4.2) ** 2 + ((y - 6) / 2.2) ** 2 <= 1
    return pupil or (outline and not white)


def options(x, y):
    return 1 <= x <= 11 and (2 <= y <= 3 or 5.5 <= y <= 6.5 or 9 <= y <= 10)


def cross(x, y):
    return 1 <= x <= 11 and 1 <= y <= 11 and (abs(x - y) < 1.3 or abs(x + y - 12) < 1.3)


def camera(x, y):
    body = 1 <= x <= 11 and 3.5 <= y <= 10.5
    lens = (x - 6) ** 2 + (y - 7) ** 2 <= 5.5
    hump = 4 <= x <= 8 and 2 <= y <= 3.5
    return (body and not lens) or hump or (x - 6) ** 2 + (y - 7) ** 2 <= 1.5


def listing(x, y):
    return (1 <= x <= 2.5 or 4 <= x <= 11) and (2 <= y <= 3 or 5.5 <= y <= 6.5 or 9 <= y <= 10)


for up, down, glyph, colour in [
    ("185", "186", play, GREEN),
    ("187", "188", pause, BLUE),
    ("193", "194", stop, RED),
    ("170", "171", eye, INK),
    ("195", "196", options, INK),
    ("179", "180", cross, INK),
    ("197", "198", camera, INK),
]:
    button(up + ".png", glyph, colour, False)
    button(down + ".png", glyph, colour, True)
button("199.png", listing, INK, False, 24, 16)
button("200.png", listing, INK, True, 24, 16)


# 201: a black-and-white test card.
def card(x, y):
    w, h = 176, 144
    cx, cy = x - w / 2, y - h / 2
    if abs(cx) < 1 or abs(cy) < 1:
        return LIGHT
    r2 = cx * cx + cy * cy
    if 55 * 55 <= r2 <= 57 * 57:
        return LIGHT
    if r2 < 55 * 55:
        band = int((x - (w / 2 - 55)) // 14)
        grey = max(0, min(255, band * 36))
        return (grey, grey, grey, 255) if abs(cy) < 20 else (0x30, 0x30, 0x30, 255)
    checker = ((x // 16) + (y // 16)) % 2 == 0
    return (0x60, 0x60, 0x60, 255) if checker else (0x10, 0x10, 0x10, 255)


write_png("201.png", 176, 144, card)


# 202: colour bars, with a strip of the complementary bars and a grey ramp below.
BARS = [(192, 192, 192), (192, 192, 0), (0, 192, 192), (0, 192, 0), (192, 0, 192), (192, 0, 0),
        (0, 0, 192)]


def bars(x, y):
    w, h = 176, 144
    i = min(6, x * 7 // w)
    if y < h * 2 // 3:
        return BARS[i] + (255,)
    if y < h * 3 // 4:
        return (BARS[6 - i] if i % 2 == 0 else (16, 16, 16)) + (255,)
    grey = min(255, x * 256 // w)
    return (grey, grey, grey, 255)


write_png("202.png", 176, 144, bars)


# 192: the hidden-videos list's state images, three 16-pixel images side by side: none, clicked
# (a green tick) and hidden (a screen with a grey stroke through it).
def states(x, y):
    image, gx, gy = x // 16, x % 16 + 0.5, y + 0.5
    if image == 1 and (abs(gy - (gx + 4)) < 1.4 and 3 <= gx <= 7 or
                       abs(gy - (17 - gx)) < 1.4 and 6 <= gx <= 13):
        return GREEN
    if image == 2:
        if abs(gx - gy) < 1.2 and 2 <= gx <= 14:
            return RED
        if 2 <= gx <= 14 and 3 <= gy <= 12 and (gx < 3 or gx > 13 or gy < 4 or gy > 11):
            return INK
        if 6 <= gx <= 10 and 13 <= gy <= 14:
            return INK
        if 3 <= gx <= 13 and 4 <= gy <= 11:
            return SHADOW
    return (0, 0, 0, 0)


write_png("192.png", 48, 16, states)


# 134: the dialog's icon, a camera on blue.
def icon(x, y):
    gx, gy = (x + 0.5) / 32 * 12, (y + 0.5) / 32 * 12
    if camera(gx, gy):
        return LIGHT
    if (x - 15.5) ** 2 + (y - 15.5) ** 2 <= 15.5 ** 2:
        return BLUE
    return (0, 0, 0, 0)


write_png("134.png", 32, 32, icon)
