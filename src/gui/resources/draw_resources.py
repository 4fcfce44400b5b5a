#!/usr/bin/env python3
"""Draws the application's icons and the placeholder picture.

Run once by hand after changing a shape; the PNG and ICO files it writes are
kept in the repository next to this script. Needs only the Python standard
library: shapes are filled on a 4x supersampled grid and averaged down.
"""
import math
import struct
import zlib

SUPER = 4


class Canvas:
    def __init__(self, size_x, size_y, background=(0, 0, 0, 0)):
        self.w, self.h = size_x, size_y
        self.px = [list(background) for _ in range(size_x * size_y * SUPER * SUPER)]

    def _fill(self, inside, rgba):
        sw = self.w * SUPER
        for y in range(self.h * SUPER):
            for x in range(sw):
                if inside((x + 0.5) / SUPER, (y + 0.5) / SUPER):
                    self.px[y * sw + x] = list(rgba)

    def rect(self, x0, y0, x1, y1, rgba):
        self._fill(lambda x, y: x0 <= x < x1 and y0 <= y < y1, rgba)

    def circle(self, cx, cy, r, rgba):
        self._fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, rgba)

    def polygon(self, points, rgba):
        def inside(x, y):
            result = False
            j = len(points) - 1
            for i in range(len(points)):
                xi, yi = points[i]
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    result = not result
                j = i
            return result
        self._fill(inside, rgba)

    def line(self, x0, y0, x1, y1, width, rgba):
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy

        def inside(x, y):
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
            px, py = x0 + t * dx, y0 + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
        self._fill(inside, rgba)

    def rgba_rows(self):
        sw = self.w * SUPER
        rows = []
        for y in range(self.h):
            row = []
            for x in range(self.w):
                acc = [0, 0, 0, 0]
                for sy in range(SUPER):
                    for sx in range(SUPER):
                        p = self.px[(y * SUPER + sy) * sw + x * SUPER + sx]
                        a = p[3]
                        acc[0] += p[0] * a
                        acc[1] += p[1] * a
                        acc[2] += p[2] * a
                        acc[3] += a
                n = SUPER * SUPER
                alpha = acc[3] / n
                if acc[3] == 0:
                    row.append((0, 0, 0, 0))
                else:
                    row.append(tuple(round(acc[i] / acc[3]) for i in range(3)) + (round(alpha),))
            rows.append(row)
        return rows


def png_bytes(canvas):
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in canvas.rgba_rows())

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_bytes(canvas):
    # One 32-bit BMP image: BGRA rows bottom-up, then an all-zero AND mask.
    rows = canvas.rgba_rows()
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((canvas.w + 31) // 32) * 4
    mask = b"\x00" * (mask_row * canvas.h)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.w, canvas.h * 2, 1, 32, 0,
                       len(pixels) + len(mask), 0, 0, 0, 0)
    image = info + pixels + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", canvas.w % 256, canvas.h % 256, 0, 0, 1, 32, len(image), 6 + 16)
    return header + entry + image


def new_icon():
    c = Canvas(48, 48)
    c.polygon([(10, 4), (30, 4), (39, 13), (39, 44), (10, 44)], (90, 90, 90, 255))
    c.polygon([(12, 6), (29, 6), (37, 14), (37, 42), (12, 42)], (255, 255, 255, 255))
    c.polygon([(29, 6), (29, 14), (37, 14)], (200, 200, 200, 255))
    c.circle(34, 36, 10, (40, 150, 60, 255))
    c.rect(29, 34.5, 39, 37.5, (255, 255, 255, 255))
    c.rect(32.5, 31, 35.5, 41, (255, 255, 255, 255))
    return c


def open_icon():
    c = Canvas(48, 48)
    c.polygon([(4, 12), (17, 12), (21, 16), (42, 16), (42, 40), (4, 40)], (190, 140, 30, 255))
    c.polygon([(9, 22), (46, 22), (40, 40), (4, 40)], (245, 200, 70, 255))
    return c


def close_icon():
    c = Canvas(48, 48)
    c.circle(24, 24, 19, (200, 50, 50, 255))
    c.line(16, 16, 32, 32, 5, (255, 255, 255, 255))
    c.line(32, 16, 16, 32, 5, (255, 255, 255, 255))
    return c


def logo():
    c = Canvas(32, 32)
    c.rect(3, 10, 29, 27, (40, 70, 120, 255))
    c.rect(10, 6, 19, 10, (40, 70, 120, 255))
    c.circle(16, 18.5, 6.5, (230, 236, 245, 255))
    c.circle(16, 18.5, 4, (60, 130, 200, 255))
    c.circle(24.5, 13, 1.3, (250, 210, 80, 255))
    return c


def placeholder():
    # A neutral stand-in for the picture dialog: a framed grid of grey tiles.
    c = Canvas(200, 200, (245, 245, 245, 255))
    c.rect(8, 8, 192, 192, (120, 120, 120, 255))
    c.rect(12, 12, 188, 188, (245, 245, 245, 255))
    for i in range(7):
        for j in range(7):
            if (i * 3 + j * 5) % 4 == 0 or (i in (0, 6) and j in (0, 6)):
                c.rect(22 + i * 23, 22 + j * 23, 42 + i * 23, 42 + j * 23, (150, 150, 150, 255))
    c.circle(100, 100, 18, (200, 200, 200, 255))
    return c


if __name__ == "__main__":
    for name, draw in [("new.png", new_icon), ("open.png", open_icon), ("close.png", close_icon),
                       ("placeholder_picture.png", placeholder)]:
        with open(name, "wb") as f:
            f.write(png_bytes(draw()))
    with open("logo.ico", "wb") as f:
        f.write(ico_bytes(logo()))
