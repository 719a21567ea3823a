#!/usr/bin/python3
"""Draws the bitmaps of ZarvoIPUtility's resource script.

usage: make_utility_resources.py OUTDIR
  toolbar.bmp: the four toolbar images, 32 x 32 each, 24 bits, in the
               order of the toolbar (assign to the selected device, assign
               by serial number, home page, refresh); cyan (0, 255, 255)
               is transparent and appears nowhere else
  iputility.ico: the program icon
"""
import math
import os
import struct
import sys

CYAN = (0, 255, 255)


class Canvas:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [[colour] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x, y, w, h, c):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.set(xx, yy, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r), int(cy + r) + 1):
            for x in range(int(cx - r), int(cx + r) + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def ring(self, cx, cy, r, width, c, start=0, end=360):
        for y in range(int(cy - r - 1), int(cy + r) + 2):
            for x in range(int(cx - r - 1), int(cx + r) + 2):
                d = math.hypot(x - cx, y - cy)
                a = math.degrees(math.atan2(cy - y, x - cx)) % 360
                if r - width <= d <= r and start <= a <= end:
                    self.set(x, y, c)

    def triangle(self, pts, c):
        (ax, ay), (bx, by), (qx, qy) = pts

        def side(px, py, x1, y1, x2, y2):
            return (px - x2) * (y1 - y2) - (x1 - x2) * (py - y2)

        for y in range(min(ay, by, qy), max(ay, by, qy) + 1):
            for x in range(min(ax, bx, qx), max(ax, bx, qx) + 1):
                d = [side(x, y, ax, ay, bx, by), side(x, y, bx, by, qx, qy), side(x, y, qx, qy, ax, ay)]
                if not (any(v < 0 for v in d) and any(v > 0 for v in d)):
                    self.set(x, y, c)

    def paste(self, other, x0):
        for y in range(other.h):
            for x in range(other.w):
                self.set(x0 + x, y, other.px[y][x])

    def bmp(self):
        stride = (self.w * 3 + 3) & ~3
        rows = []
        for y in range(self.h - 1, -1, -1):
            row = b"".join(bytes((b, g, r)) for r, g, b in self.px[y])
            rows.append(row + b"\0" * (stride - self.w * 3))
        pixels = b"".join(rows)
        head = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
        return head + info + pixels


def camera(cv, body):
    cv.rect(4, 10, 18, 13, body)
    cv.triangle([(22, 16), (29, 11), (29, 22)], body)
    cv.disc(10, 16, 3, (250, 250, 250))


def assign_selected():
    cv = Canvas(32, 32, CYAN)
    camera(cv, (30, 90, 200))
    cv.rect(20, 24, 10, 3, (20, 160, 60))  # a plus: a new address
    cv.rect(23, 21, 3, 9, (20, 160, 60))
    return cv


def assign_serial():
    cv = Canvas(32, 32, CYAN)
    for i in range(4):  # a grid of digits: the serial number
        cv.rect(5 + 6 * i, 6, 3, 20, (230, 120, 20))
    cv.rect(3, 11, 26, 3, (120, 60, 10))
    cv.rect(3, 19, 26, 3, (120, 60, 10))
    return cv


def home_page():
    cv = Canvas(32, 32, CYAN)
    cv.triangle([(3, 15), (16, 3), (29, 15)], (200, 40, 40))
    cv.rect(7, 15, 18, 13, (240, 230, 200))
    cv.rect(14, 20, 5, 8, (110, 70, 30))
    return cv


def refresh():
    cv = Canvas(32, 32, CYAN)
    cv.ring(16, 16, 12, 4, (20, 150, 50), 40, 330)
    cv.triangle([(23, 1), (31, 9), (21, 12)], (20, 150, 50))
    return cv


def toolbar():
    strip = Canvas(128, 32, CYAN)
    for i, image in enumerate([assign_selected(), assign_serial(), home_page(), refresh()]):
        strip.paste(image, 32 * i)
    return strip


def icon(size=32):
    cv = Canvas(size, size, (24, 25, 28))
    camera(cv, (0, 150, 230))
    dib = cv.bmp()[14:]
    info = bytearray(dib[:40])
    struct.pack_into("<i", info, 8, size * 2)  # XOR and AND images stacked
    mask = bytes(((size + 31) // 32 * 4) * size)
    image = bytes(info) + dib[40:] + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(image), 22) + image


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "toolbar.bmp"), "wb") as f:
        f.write(toolbar().bmp())
    with open(os.path.join(out, "iputility.ico"), "wb") as f:
        f.write(icon())


main()
