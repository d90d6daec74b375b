#!/usr/bin/env python3
"""Draws the application mark and writes every icon and brand image from it.

Run from the repository root after changing the artwork: python3 icons/generate.py
Standard library only, so it runs anywhere the project builds.
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

BG = (0x0C, 0x0E, 0x12)
BORDER = (0x2A, 0x30, 0x3B)
EDGE = (0x58, 0xC4, 0xE5)
NODE_A = (0x55, 0xE0, 0xA8)
NODE_B = (0xA0, 0x8C, 0xFA)
NODE_C = (0xB9, 0xF2, 0x79)


def rounded_rect_distance(px, py, x, y, w, h, r):
    cx, cy = x + w / 2, y + h / 2
    qx = abs(px - cx) - (w / 2 - r)
    qy = abs(py - cy) - (h / 2 - r)
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - r


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def coverage(distance, pixel):
    return max(0.0, min(1.0, 0.5 - distance / pixel))


def blend(under, colour, alpha):
    r, g, b, a = under
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda c, u: (c * alpha + u * a * (1 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


def mark_layers(u, v, pixel):
    """Shapes of the mark on its 64-unit grid (the same as web/public/brand/mark.svg)."""
    tile = rounded_rect_distance(u, v, 2, 2, 60, 60, 14)
    yield BORDER, coverage(tile - 1, pixel)
    yield BG, coverage(tile + 1, pixel)
    edges = min(segment_distance(u, v, 19, 22, 45, 32), segment_distance(u, v, 45, 32, 19, 42))
    yield EDGE, coverage(edges - 2, pixel)
    yield NODE_A, coverage(math.hypot(u - 19, v - 22) - 7, pixel)
    yield NODE_B, coverage(math.hypot(u - 19, v - 42) - 7, pixel)
    yield NODE_C, coverage(math.hypot(u - 45, v - 32) - 8, pixel)


def draw(width, height, painter):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            pixel = (0.0, 0.0, 0.0, 0.0)
            for colour, alpha in painter(x + 0.5, y + 0.5):
                if alpha > 0:
                    pixel = blend(pixel, colour, alpha)
            r, g, b, a = pixel
            row += bytes((round(r), round(g), round(b), round(a * 255)))
        rows.append(bytes(row))
    return rows


def mark(size):
    scale = 64 / size
    return draw(size, size, lambda x, y: mark_layers(x * scale, y * scale, scale))


def social(width=1200, height=630):
    size = 360
    left, top = 120, (height - size) / 2
    scale = 64 / size

    def painter(x, y):
        yield BG, 1.0
        # A faint dot grid, like the canvas.
        if (int(x) % 28 == 14) and (int(y) % 28 == 14):
            yield (0x2C, 0x41, 0x49), 1.0
        if left <= x < left + size and top <= y < top + size:
            yield from mark_layers((x - left) * scale, (y - top) * scale, scale)
        # Three cards joined by edges on the right.
        cards = [(620, 150), (620, 390), (900, 270)]
        for cx, cy in cards:
            card = rounded_rect_distance(x, y, cx, cy, 200, 90, 16)
            yield (0x1B, 0x1F, 0x27), coverage(card, 1)
        for (ax, ay), colour in zip(cards[:2], (NODE_A, NODE_B)):
            yield colour, coverage(segment_distance(x, y, ax + 200, ay + 45, 900, 315) - 3, 1)
            yield colour, coverage(math.hypot(x - (ax + 200), y - (ay + 45)) - 9, 1)
        yield NODE_C, coverage(math.hypot(x - 900, y - 315) - 10, 1)

    return draw(width, height, painter)


def png(rows):
    width, height = len(rows[0]) // 4, len(rows)
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    """An ICO holding PNG images; `images` maps size to PNG bytes."""
    header = struct.pack("<HHH", 0, 1, len(images))
    entries, data = b"", b""
    offset = 6 + 16 * len(images)
    for size, blob in sorted(images.items()):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data


def icns(images):
    """An ICNS holding PNG images of 32 (ic11 is 16@2x), 128, 256 and 512 pixels."""
    kinds = {32: b"ic11", 64: b"ic12", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b"".join(kinds[size] + struct.pack(">I", len(blob) + 8) + blob for size, blob in sorted(images.items()))
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def write(path, data):
    path = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    print("wrote", os.path.relpath(path, ROOT))


def main():
    rendered = {size: mark(size) for size in (32, 64, 128, 180, 256, 512)}
    pngs = {size: png(rows) for size, rows in rendered.items()}
    write("icons/32x32.png", pngs[32])
    write("icons/128x128.png", pngs[128])
    write("icons/128x128@2x.png", pngs[256])
    write("icons/icon.png", pngs[512])
    write("icons/icon.ico", ico({32: pngs[32], 64: pngs[64], 128: pngs[128], 256: pngs[256]}))
    write("icons/icon.icns", icns({32: pngs[32], 64: pngs[64], 128: pngs[128], 256: pngs[256], 512: pngs[512]}))
    write("web/public/apple-touch-icon.png", pngs[180])
    write("web/public/vorn-graph-ostrel.png", png(social()))

    rgba = b"".join(rendered[32])
    assert len(rgba) == 4096
    lines = ",\n".join(
        "    " + ", ".join(f"0x{byte:02x}" for byte in rgba[i : i + 16]) for i in range(0, len(rgba), 16)
    )
    write(
        "src/shell/window_icon.inc",
        (
            "// Generated by icons/generate.py: the 32 x 32 RGBA window icon.\n"
            "constexpr int window_icon_size = 32;\n"
            "const guint8 window_icon_rgba[4096] = {\n" + lines + "\n};\n"
        ).encode(),
    )


if __name__ == "__main__":
    main()
