#!/usr/bin/env python3
"""Writes samples/sample.bmp: a 320 x 240 24-bit picture for trying the converter.

It holds what shows how halftoning behaves: smooth gray and colour gradients, fine
detail (a zone plate and line gratings) and hard, text-like edges (lettering drawn
with a 5 x 7 pixel font). Only the standard library is used, and the output is the
same on every run.
"""
import math
import struct
import sys
from pathlib import Path

WIDTH, HEIGHT = 320, 240

# 5 x 7 glyphs, one string of five bits per row, for the letters the caption needs.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    " ": ["00000"] * 7,
}


def background(x, y):
    """Colour of the picture under the lettering, (red, green, blue)."""
    if y < 40:  # a horizontal gray ramp, black to white
        v = round(255 * x / (WIDTH - 1))
        return v, v, v
    if y < 80:  # the same ramp in 8 steps, for banding and step edges
        v = min(255, (x * 8 // WIDTH) * 255 // 7)
        return v, v, v
    if x < 160:  # a colour wheel: hue by angle, light by distance from the centre
        dx, dy = x - 80, y - 160
        r = math.hypot(dx, dy)
        if r > 75:
            return 230, 230, 230
        hue = (math.atan2(dy, dx) / (2 * math.pi)) % 1.0
        light = 1.0 - r / 75
        rgb = [max(0.0, min(1.0, abs((hue * 6 + k) % 6 - 3) - 1)) for k in (0, 4, 2)]
        return tuple(round(255 * (c * (1 - light) + light)) for c in rgb)
    if x < 240:  # a zone plate: rings that get finer towards the edges
        dx, dy = x - 200, y - 160
        v = 127.5 + 127.5 * math.cos((dx * dx + dy * dy) * math.pi / 160)
        return (round(v),) * 3
    # line gratings of 1, 2 and 3 pixels, vertical then horizontal
    band = (y - 80) // 27
    period = 1 + band % 3
    on = ((x // period) % 2 == 0) if band < 3 else ((y // period) % 2 == 0)
    return (20, 20, 20) if on else (235, 235, 235)


def draw_text(pixels, text, left, top, scale, colour):
    for i, letter in enumerate(text):
        glyph = FONT[letter]
        for gy, row in enumerate(glyph):
            for gx, bit in enumerate(row):
                if bit != "1":
                    continue
                for sy in range(scale):
                    for sx in range(scale):
                        x = left + (i * 6 + gx) * scale + sx
                        y = top + gy * scale + sy
                        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
                            pixels[y][x] = colour


def bmp_bytes(pixels):
    """A bottom-up 24-bit BMP with a 40-byte information header."""
    line = (WIDTH * 3 + 3) // 4 * 4
    rows = bytearray()
    for y in range(HEIGHT - 1, -1, -1):
        row = bytearray()
        for red, green, blue in pixels[y]:
            row += bytes((blue, green, red))
        rows += row + bytes(line - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + bytes(rows)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "samples" / "sample.bmp"
    pixels = [[background(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    draw_text(pixels, "QUILLMARK 1.01", 8, 6, 2, (255, 255, 255))
    draw_text(pixels, "GRAY STEPS", 8, 86, 1, (0, 0, 0))
    draw_text(pixels, "SHARP EDGES", 170, 226, 1, (0, 0, 0))
    draw_text(pixels, "HALFTONE", 164, 52, 2, (255, 255, 255))
    out.write_bytes(bmp_bytes(pixels))
    print(out)


if __name__ == "__main__":
    main()
