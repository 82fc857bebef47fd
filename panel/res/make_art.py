#!/usr/bin/env python3
"""Draws the panel's logo (PNG) and the program icon (ICO) with the standard
library only. Usage: make_art.py <logo.png> <icon.ico>"""
import struct
import sys
import zlib

SKY = (0xA6, 0xCA, 0xF0)
WHITE = (0xFF, 0xFF, 0xFF)
DEEP = (0x24, 0x26, 0x79)

# 5 x 7 capitals for the word mark.
GLYPHS = {
    'Z': ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'K': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
}


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def emblem_sample(x, y, size):
    """Colour and coverage of one point of the emblem: a ring shading from
    sky blue to white around a deep-blue disc with a rising arrow."""
    c = size / 2.0
    dx, dy = (x - c) / c, (y - c) / c
    r = (dx * dx + dy * dy) ** 0.5
    if r > 1.0:
        return None
    if r > 0.78:
        return mix(SKY, WHITE, (1 - dy) / 2)
    # the arrow: a shaft and a head pointing up and to the right
    u, v = (dx + dy * -1) / 1.4142, (dx + dy) / 1.4142   # rotated 45 degrees
    if abs(v) < 0.11 and -0.55 < u < 0.25:
        return WHITE
    if u >= 0.2 and abs(v) < (0.62 - u) * 0.95 and u < 0.62:
        return WHITE
    return mix(DEEP, SKY, max(0.0, 0.35 - dy * 0.25))


def draw_emblem(pixels, width, ox, oy, size, samples=4):
    for py in range(size):
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    col = emblem_sample(px + (sx + 0.5) / samples, py + (sy + 0.5) / samples, size)
                    if col is not None:
                        hits += 1
                        acc = [a + b for a, b in zip(acc, col)]
            if hits:
                alpha = hits * 255 // (samples * samples)
                rgb = [a // hits for a in acc]
                pixels[(oy + py) * width + ox + px] = (rgb[0], rgb[1], rgb[2], alpha)


def draw_text(pixels, width, ox, oy, text, scale, colour):
    x = ox
    for ch in text:
        rows = GLYPHS[ch]
        for gy, row in enumerate(rows):
            for gx, bit in enumerate(row):
                if bit == "1":
                    for sy in range(scale):
                        for sx in range(scale):
                            pixels[(oy + gy * scale + sy) * width + x + gx * scale + sx] = colour + (255,)
        x += 6 * scale


def png(width, height, pixels):
    raw = b"".join(b"\0" + b"".join(bytes(pixels[y * width + x]) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(sizes):
    images = []
    for size in sizes:
        pixels = [(0, 0, 0, 0)] * (size * size)
        draw_emblem(pixels, size, 0, 0, size)
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        xor = b"".join(bytes((b, g, r, a)) for y in reversed(range(size))
                       for (r, g, b, a) in pixels[y * size:(y + 1) * size])
        mask_row = ((size + 31) // 32) * 4
        images.append((size, header + xor + b"\0" * (mask_row * size)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    width, height = 140, 60
    pixels = [(0, 0, 0, 0)] * (width * height)
    draw_emblem(pixels, width, 0, 2, 52)
    draw_text(pixels, width, 62, 8, "ZELVAN", 2, WHITE)
    draw_text(pixels, width, 62, 28, "LUMVIK", 2, SKY)
    with open(sys.argv[1], "wb") as f:
        f.write(png(width, height, pixels))
    with open(sys.argv[2], "wb") as f:
        f.write(ico([16, 32, 48]))


if __name__ == "__main__":
    main()
