#!/usr/bin/env python3
"""Writes small files that claim costly pictures, for bench/thumbnail_hostile.sh.

    python3 bench/hostile_files.py DIR

Each is made here from bytes (PNG, GIF, BMP, the WebP container) or by the system's
encoders from a flat picture written here (cjpeg, cwebp, heif-enc): a flat picture is what
the formats compress best, so a file of a few kilobytes claims many megapixels.
"""

import os
import struct
import subprocess
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def deflate_zeros(total, piece=1 << 24):
    """A zlib stream of `total` zero bytes, compressed in pieces so it never holds them."""
    compressor = zlib.compressobj(9)
    zeros = bytes(piece)
    out = []
    left = total
    while left > 0:
        take = min(piece, left)
        out.append(compressor.compress(zeros[:take]))
        left -= take
    out.append(compressor.flush())
    return b"".join(out)


def adam7_bytes(width, height, bytes_per_pixel):
    """Bytes of the filtered rows of an interlaced picture: the seven passes' rows."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    total = 0
    for x0, y0, dx, dy in passes:
        columns = (width - x0 + dx - 1) // dx if width > x0 else 0
        rows = (height - y0 + dy - 1) // dy if height > y0 else 0
        if columns and rows:
            total += rows * (1 + columns * bytes_per_pixel)
    return total


def png(width, height, color_type, interlaced=False, raw_bytes=None, before_data=b""):
    channels = {0: 1, 2: 3}[color_type]
    if raw_bytes is None:
        raw_bytes = adam7_bytes(width, height, channels) if interlaced else height * (1 + width * channels)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + before_data + chunk(b"IDAT", deflate_zeros(raw_bytes))
            + chunk(b"IEND", b""))


def exif_orientation(value):
    # Little-endian TIFF, one directory with the Orientation tag.
    return b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 1) + struct.pack("<HHII", 0x0112, 3, 1, value) \
        + struct.pack("<I", 0)


def lzw_flat(pixels):
    """GIF image data for `pixels` pixels of colour 0 at the format's best ratio: each code
    names the string one longer than the code before it (the code being defined), and the
    table is cleared when it is full."""
    clear, end = 256, 257
    codes = []
    made = 0
    while made < pixels:
        codes.append(clear)
        codes.append(0)
        made += 1
        length = 1
        next_code = 258
        while next_code < 4096 and made < pixels:
            codes.append(next_code)
            length += 1
            made += length
            next_code += 1
    codes.append(end)
    # Pack at the width the decoder reads each code with: after each code but the first
    # after a clear it adds an entry, and past the largest code of a width it widens.
    out = bytearray()
    acc = bits = 0
    width, next_code, first = 9, 258, True
    for code in codes:
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
        if code == clear:
            width, next_code, first = 9, 258, True
        elif first:
            first = False
        elif code != end and next_code < 4096:
            next_code += 1
            if next_code == (1 << width) and width < 12:
                width += 1
    if bits:
        out.append(acc & 0xFF)
    blocks = bytearray([8])
    for at in range(0, len(out), 255):
        piece = out[at:at + 255]
        blocks.append(len(piece))
        blocks += piece
    blocks.append(0)
    return bytes(blocks)


def gif(width, height, interlaced):
    screen = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + bytes(3 * 256)
    descriptor = b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0x40 if interlaced else 0)
    return screen + descriptor + lzw_flat(width * height) + b"\x3b"


def bmp_1bit(width, height, data_bytes):
    row = (width + 31) // 32 * 4
    table = b"\x00\x00\x00\x00\xff\xff\xff\x00"
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, row * height, 2835, 2835, 2, 0)
    return b"BM" + struct.pack("<IHHI", offset + data_bytes, 0, 0, offset) + info + table + bytes(data_bytes)


def webp_with_chunk(small_webp, extra_bytes, width, height):
    """A still WebP in the extended container with an unknown chunk of `extra_bytes` before
    its frame."""
    frame = small_webp[12:]
    vp8x = b"VP8X" + struct.pack("<I", 10) + bytes(4) + struct.pack("<I", width - 1)[:3] \
        + struct.pack("<I", height - 1)[:3]
    extra = b"ABCD" + struct.pack("<I", extra_bytes) + bytes(extra_bytes)
    payload = b"WEBP" + vp8x + extra + frame
    return b"RIFF" + struct.pack("<I", len(payload)) + payload


# The review's files were padded to 1 MiB: a budget that grew with the file's size paid
# for the picture with bytes that carry none of it.
PADDED = 1 << 20


def pad_png(data):
    """A private chunk before IEND brings the file to PADDED bytes."""
    fill = max(0, PADDED - len(data) - 12)
    return data[:-12] + chunk(b"prVt", bytes(fill)) + data[-12:]


def pad_gif(data):
    """Comment blocks before the image descriptor bring the file to about PADDED bytes."""
    at = data.index(b"\x2c", 13 + 3 * 256)
    comments = bytearray()
    while len(data) + len(comments) + 260 < PADDED:
        comments += b"\x21\xfe\xff" + bytes(255) + b"\x00"
    return data[:at] + bytes(comments) + data[at:]


def pad_jpeg(data):
    """Comment segments after SOI bring the file to about PADDED bytes."""
    comments = bytearray()
    while len(data) + len(comments) + 65537 < PADDED:
        comments += b"\xff\xfe" + struct.pack(">H", 65535) + bytes(65533)
    left = PADDED - len(data) - len(comments) - 4
    if left > 0:
        comments += b"\xff\xfe" + struct.pack(">H", left + 2) + bytes(left)
    return data[:2] + bytes(comments) + data[2:]


def write_flat_ppm(path, width, height, gray):
    with open(path, "wb") as out:
        out.write(b"%s\n%d %d\n255\n" % (b"P5" if gray else b"P6", width, height))
        row = bytes([128] * (width * (1 if gray else 3)))
        for _ in range(height):
            out.write(row)


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    path = lambda name: os.path.join(folder, name)

    def write(name, data):
        with open(path(name), "wb") as out:
            out.write(data)

    side = 16384
    write("interlaced-rgb-268mp.png", pad_png(png(side, side, 2, interlaced=True)))
    write("interlaced-gray-268mp.png", pad_png(png(side, side, 0, interlaced=True)))
    write("interlaced-268mp.gif", pad_gif(gif(side, side, True)))
    write("turned-5000-square.png", png(5000, 5000, 2, before_data=chunk(b"eXIf", exif_orientation(6))))
    write("streamed-268mp.png", pad_png(png(side, side, 0)))
    write("streamed-268mp.gif", pad_gif(gif(side, side, False)))
    write("streamed-1bit-268mp.bmp", bmp_1bit(side, side, 1 << 20))
    # 64 x 64 whose data inflate to 1 GiB past the picture's rows.
    write("64-square-inflating-to-1gib.png", png(64, 64, 0, raw_bytes=1 << 30))

    ppm = path("flat.ppm")
    write_flat_ppm(ppm, 6000, 6000, False)
    run("cjpeg", "-progressive", "-quality", "90", "-outfile", path("progressive-6000-square.jpg"), ppm)
    write_flat_ppm(ppm, 11000, 11000, True)
    run("cjpeg", "-grayscale", "-progressive", "-quality", "90", "-outfile", path("progressive-gray-121mp.jpg"), ppm)
    os.remove(ppm)
    for name in ("progressive-6000-square.jpg", "progressive-gray-121mp.jpg"):
        with open(path(name), "rb") as original:
            data = original.read()
        write(name, pad_jpeg(data))

    write("flat-8192.png", png(8192, 8192, 2))
    run("heif-enc", "-A", "-q", "10", "-o", path("claims-8192-square.avif"), path("flat-8192.png"))
    write("flat-4032x3024.png", png(4032, 3024, 2))
    run("heif-enc", "-q", "10", "-o", path("phone-size-4032x3024.heic"), path("flat-4032x3024.png"))
    write("flat-16383.png", png(16383, 16383, 2))
    run("cwebp", "-quiet", "-q", "1", path("flat-16383.png"), "-o", path("lossy-16383-square.webp"))
    write("flat-64x48.png", png(64, 48, 2))
    run("cwebp", "-quiet", "-q", "80", path("flat-64x48.png"), "-o", path("small.webp"))
    with open(path("small.webp"), "rb") as small:
        write("64x48-with-64mib-chunk.webp", webp_with_chunk(small.read(), 64 << 20, 64, 48))
    for name in ("flat-8192.png", "flat-4032x3024.png", "flat-16383.png", "flat-64x48.png", "small.webp"):
        os.remove(path(name))


if __name__ == "__main__":
    main()
