#!/usr/bin/python3
"""Draws the shipped skin from skin_table.py.

usage: make_skin.py OUTDIR   (writes OUTDIR/SkinInfo.ini and the BMP files)
       make_skin.py --viewer-resources OUTDIR   (the tree icons and the program icon
                                                 for the resource script)

Every bitmap is drawn here: gradients, borders and simple glyphs in one dark
look with a blue accent; RGB(71,70,69) marks transparent pixels.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import skin_table as T  # noqa: E402

ACCENT = (0, 140, 220)
INK = (212, 214, 218)


class Canvas:
    def __init__(self, w, h, colour=(0, 0, 0)):
        self.w, self.h = w, h
        self.px = [bytearray(bytes(colour) * w) for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][3 * x:3 * x + 3] = bytes(c)

    def get(self, x, y):
        return tuple(self.px[y][3 * x:3 * x + 3])

    def fill(self, x, y, w, h, c):
        x0, x1 = max(0, x), min(self.w, x + w)
        if x1 <= x0:
            return
        run = bytes(c) * (x1 - x0)
        for yy in range(max(0, y), min(self.h, y + h)):
            self.px[yy][3 * x0:3 * x1] = run

    def vgrad(self, x, y, w, h, top, bottom):
        for i in range(h):
            t = i / max(1, h - 1)
            self.fill(x, y + i, w, 1, mix(top, bottom, t))

    def hgrad(self, x, y, w, h, left, right):
        for i in range(w):
            t = i / max(1, w - 1)
            self.fill(x + i, y, 1, h, mix(left, right, t))

    def frame(self, x, y, w, h, c):
        self.fill(x, y, w, 1, c)
        self.fill(x, y + h - 1, w, 1, c)
        self.fill(x, y, 1, h, c)
        self.fill(x + w - 1, y, 1, h, c)

    def shape(self, inside, x0, y0, x1, y1, c):
        """Sets every pixel whose centre satisfies inside(px, py)."""
        for yy in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)) + 1)):
            for xx in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)) + 1)):
                if inside(xx + 0.5, yy + 0.5):
                    self.set(xx, yy, c)

    def disc(self, cx, cy, r, c):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, cx - r, cy - r, cx + r, cy + r, c)

    def ring(self, cx, cy, r, thick, c, gap=None):
        def inside(x, y):
            d = math.hypot(x - cx, y - cy)
            if not (r - thick <= d <= r):
                return False
            if gap:
                a = math.degrees(math.atan2(cy - y, x - cx)) % 360
                return not (gap[0] <= a <= gap[1])
            return True
        self.shape(inside, cx - r, cy - r, cx + r, cy + r, c)

    def line(self, x0, y0, x1, y1, thick, c):
        def inside(x, y):
            dx, dy = x1 - x0, y1 - y0
            L = dx * dx + dy * dy or 1
            t = max(0, min(1, ((x - x0) * dx + (y - y0) * dy) / L))
            return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= thick / 2
        m = thick
        self.shape(inside, min(x0, x1) - m, min(y0, y1) - m, max(x0, x1) + m, max(y0, y1) + m, c)

    def triangle(self, pts, c):
        (ax, ay), (bx, by), (qx, qy) = pts

        def side(px, py, x0, y0, x1, y1):
            return (px - x1) * (y0 - y1) - (x0 - x1) * (py - y1)

        def inside(x, y):
            d1 = side(x, y, ax, ay, bx, by)
            d2 = side(x, y, bx, by, qx, qy)
            d3 = side(x, y, qx, qy, ax, ay)
            return not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0))
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        self.shape(inside, min(xs), min(ys), max(xs), max(ys), c)

    def paste(self, other, x, y):
        for yy in range(other.h):
            if 0 <= y + yy < self.h:
                row = other.px[yy]
                x0, x1 = max(0, x), min(self.w, x + other.w)
                if x1 > x0:
                    self.px[y + yy][3 * x0:3 * x1] = row[3 * (x0 - x):3 * (x1 - x)]

    def bmp(self):
        stride = (self.w * 3 + 3) & ~3
        pad = b"\0" * (stride - self.w * 3)
        rows = []
        for y in range(self.h - 1, -1, -1):  # bottom-up
            row = self.px[y]
            bgr = bytearray(len(row))
            bgr[0::3], bgr[1::3], bgr[2::3] = row[2::3], row[1::3], row[0::3]
            rows.append(bytes(bgr) + pad)
        pixels = b"".join(rows)
        head = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
        return head + info + pixels


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def shade(c, f):
    return tuple(max(0, min(255, int(v * f))) for v in c)


# ---------------------------------------------------------------- glyphs

def glyph(cv, name, x, y, w, h, c):
    s = min(w, h) * 0.62
    cx, cy = x + w / 2, y + h / 2
    L, R, U, D = cx - s / 2, cx + s / 2, cy - s / 2, cy + s / 2
    th = max(2, s / 7)
    if name == "plus":
        cv.line(L, cy, R, cy, th, c)
        cv.line(cx, U, cx, D, th, c)
    elif name == "minus":
        cv.line(L, cy, R, cy, th, c)
    elif name == "info":
        cv.disc(cx, U + th, th * 0.8, c)
        cv.line(cx, U + th * 3, cx, D, th * 1.2, c)
    elif name == "search":
        cv.ring(cx - s * 0.1, cy - s * 0.1, s * 0.33, th, c)
        cv.line(cx + s * 0.14, cy + s * 0.14, R, D, th * 1.2, c)
    elif name == "live":
        cv.fill(int(L), int(cy - s * 0.25), int(s * 0.62), int(s * 0.5), c)
        cv.triangle([(L + s * 0.66, cy), (R, cy - s * 0.25), (R, cy + s * 0.25)], c)
    elif name == "setup":
        for k in range(8):
            a = k * math.pi / 4
            cv.line(cx, cy, cx + math.cos(a) * s * 0.48, cy + math.sin(a) * s * 0.48, th * 1.3, c)
        cv.disc(cx, cy, s * 0.34, c)
        cv.disc(cx, cy, s * 0.14, (0, 0, 0) if sum(c) > 300 else (255, 255, 255))
    elif name == "play":
        cv.triangle([(L + s * 0.1, U), (L + s * 0.1, D), (R, cy)], c)
    elif name == "refresh":
        cv.ring(cx, cy, s * 0.45, th, c, gap=(20, 70))
        cv.triangle([(cx + s * 0.2, U - s * 0.05), (cx + s * 0.5, U + s * 0.18), (cx + s * 0.12, U + s * 0.3)], c)
    elif name == "logs":
        for k in range(4):
            cv.line(L, U + k * s / 3, R, U + k * s / 3, th * 0.9, c)
    elif name == "exit":
        cv.ring(cx, cy + s * 0.06, s * 0.44, th, c, gap=(60, 120))
        cv.line(cx, U - s * 0.05, cx, cy, th, c)
    elif name in ("grid1", "grid2", "grid3", "grid4"):
        n = int(name[-1])
        gap = 2
        cell = (s - gap * (n - 1)) / n
        for i in range(n):
            for j in range(n):
                cv.fill(int(L + i * (cell + gap)), int(U + j * (cell + gap)), max(1, int(cell)), max(1, int(cell)), c)
    elif name in ("p1p7", "p1p12"):
        n = 4 if name == "p1p7" else 5
        cell = s / n
        big = n - 1 if name == "p1p7" else n - 2
        cv.fill(int(L), int(U), int(cell * big) - 1, int(cell * big) - 1, c)
        for i in range(n):
            for j in range(n):
                if i < big and j < big:
                    continue
                cv.fill(int(L + i * cell), int(U + j * cell), max(1, int(cell) - 1), max(1, int(cell) - 1), c)
    elif name == "full":
        k = s * 0.35
        for (px, py, dx, dy) in [(L, U, 1, 1), (R, U, -1, 1), (L, D, 1, -1), (R, D, -1, -1)]:
            cv.line(px, py, px + dx * k, py, th, c)
            cv.line(px, py, px, py + dy * k, th, c)
    elif name == "rotate":
        cv.ring(cx, cy, s * 0.45, th, c, gap=(80, 120))
        cv.triangle([(cx - s * 0.05, U - s * 0.1), (cx - s * 0.05, U + s * 0.3), (cx - s * 0.35, U + s * 0.1)], c)
    elif name == "pause":
        cv.fill(int(L + s * 0.15), int(U), int(s * 0.25), int(s), c)
        cv.fill(int(R - s * 0.4), int(U), int(s * 0.25), int(s), c)
    elif name == "snapshot":
        cv.fill(int(L), int(U + s * 0.2), int(s), int(s * 0.7), c)
        cv.fill(int(cx - s * 0.2), int(U + s * 0.05), int(s * 0.4), int(s * 0.2), c)
        cv.disc(cx, cy + s * 0.1, s * 0.22, (0, 0, 0))
        cv.disc(cx, cy + s * 0.1, s * 0.12, c)
    elif name == "rec":
        cv.disc(cx, cy, s * 0.42, (230, 40, 40) if sum(c) > 300 else c)
    elif name == "minimize":
        cv.line(L, D - th, R, D - th, th * 1.2, c)
    elif name == "close":
        cv.line(L, U, R, D, th * 1.1, c)
        cv.line(R, U, L, D, th * 1.1, c)
    elif name in ("first", "last"):
        k = 1 if name == "last" else -1
        bar = R - th if k > 0 else L
        cv.fill(int(bar), int(U), int(th), int(s), c)
        tip, base = (bar, L) if k > 0 else (bar + th, R)
        cv.triangle([(base, U), (base, D), (tip, cy)], c)
    elif name in ("step_back", "step_fwd"):
        k = 1 if name == "step_fwd" else -1
        bar = R - th if k > 0 else L
        cv.fill(int(bar), int(U), int(th), int(s), c)
        tip, base = (bar - th * 0.5, cx - s * 0.1) if k > 0 else (bar + th * 1.5, cx + s * 0.1)
        cv.triangle([(base, U + s * 0.15), (base, D - s * 0.15), (tip, cy)], c)
    elif name in ("cam_prev", "cam_next"):
        k = 1 if name == "cam_next" else -1
        cv.fill(int(L + s * 0.1), int(cy - s * 0.22), int(s * 0.5), int(s * 0.44), c)
        cv.triangle([(L + s * 0.55, cy), (L + s * 0.8, cy - s * 0.22), (L + s * 0.8, cy + s * 0.22)], c)
        ax = R if k > 0 else L
        cv.triangle([(ax, D), (ax - k * s * 0.3, D - s * 0.15), (ax - k * s * 0.3, D + s * 0.15)], c)
    elif name == "print":
        cv.fill(int(L + s * 0.2), int(U), int(s * 0.6), int(s * 0.3), c)
        cv.frame(int(L), int(U + s * 0.3), int(s), int(s * 0.45), c)
        cv.fill(int(L + s * 0.2), int(U + s * 0.6), int(s * 0.6), int(s * 0.4), c)
    elif name.startswith("dot_"):
        colour = {"dot_red": (230, 40, 40), "dot_orange": (240, 150, 20), "dot_green": (40, 200, 90)}[name]
        cv.disc(cx, cy, min(w, h) / 2 - 0.5, colour)
    else:
        raise SystemExit("make_skin: no glyph %r" % name)


# ---------------------------------------------------------------- looks

STATES = [  # top, bottom, border, glyph
    ((66, 68, 74), (44, 45, 49), (92, 94, 100), INK),
    ((0, 128, 208), (0, 86, 150), (90, 180, 245), (255, 255, 255)),
    ((52, 52, 54), (52, 52, 54), (64, 64, 66), (98, 98, 102)),
]


def button_strip(w, h, g):
    cv = Canvas(3 * w, h)
    for i, (top, bottom, border, ink) in enumerate(STATES):
        cv.vgrad(i * w, 0, w, h, top, bottom)
        cv.frame(i * w, 0, w, h, border)
        glyph(cv, g, i * w, 0, w, h, ink)
    return cv


def text_button_strip(cw, ch):
    cv = Canvas(12 * cw, ch, T.KEY)
    looks = [((232, 234, 238), (186, 188, 194), (120, 122, 128)),
             ((170, 208, 240), (118, 168, 222), (40, 110, 190)),
             ((124, 124, 128), (124, 124, 128), (96, 96, 100))]
    for g, (top, bottom, border) in enumerate(looks):
        for part in range(3):
            x = (3 * g + part) * cw
            cv.vgrad(x, 0, cw, ch, top, bottom)
            cv.fill(x, 0, cw, 1, border)
            cv.fill(x, ch - 1, cw, 1, border)
            if part == 0:
                cv.fill(x, 0, 1, ch, border)
                cv.set(x, 0, T.KEY)
                cv.set(x, ch - 1, T.KEY)
            if part == 2:
                cv.fill(x + cw - 1, 0, 1, ch, border)
                cv.set(x + cw - 1, 0, T.KEY)
                cv.set(x + cw - 1, ch - 1, T.KEY)
    return cv


def caption_strip(w, h):
    cv = Canvas(w, h)
    cv.vgrad(0, 0, w, h, (74, 76, 82), (46, 47, 52))
    cv.fill(0, h - 2, w, 2, ACCENT)
    cell = w // 3
    cv.fill(0, 0, 1, h, (100, 102, 108))
    cv.fill(3 * cell - 1, 0, 1, h, (100, 102, 108))
    return cv


def frame_cells(w, h):
    cv = Canvas(8 * w, h, (43, 43, 43))
    line = (96, 98, 104)
    # top-left, top, top-right, bottom-left, bottom, bottom-right, left, right
    for i, (t, b, l, r) in enumerate([(1, 0, 1, 0), (1, 0, 0, 0), (1, 0, 0, 1), (0, 1, 1, 0),
                                      (0, 1, 0, 0), (0, 1, 0, 1), (0, 0, 1, 0), (0, 0, 0, 1)]):
        x = i * w
        if t:
            cv.fill(x, 1, w, 1, line)
        if b:
            cv.fill(x, h - 2, w, 1, line)
        if l:
            cv.fill(x + 1, 0, 1, h, line)
        if r:
            cv.fill(x + w - 2, 0, 1, h, line)
    return cv


def scrollbar_strip(s):
    cv = Canvas(9 * s, 3 * s, T.KEY)
    rows = [((70, 72, 78), (50, 51, 56), INK), ((88, 90, 98), (64, 66, 72), (255, 255, 255)),
            ((0, 120, 200), (0, 84, 150), (255, 255, 255))]
    for r, (top, bottom, ink) in enumerate(rows):
        y = r * s
        for base, vertical in ((0, True), (4, False)):
            for part in range(4):
                x = (base + part) * s
                if part == 3:  # track
                    cv.fill(x, y, s, s, (30, 31, 34))
                    if vertical:
                        cv.fill(x + s // 2, y, 1, s, (44, 45, 49))
                    else:
                        cv.fill(x, y + s // 2, s, 1, (44, 45, 49))
                    continue
                if vertical:
                    cv.vgrad(x, y, s, s, top, bottom) if part != 2 else cv.hgrad(x, y, s, s, top, bottom)
                else:
                    cv.hgrad(x, y, s, s, top, bottom) if part != 2 else cv.vgrad(x, y, s, s, top, bottom)
                cv.frame(x, y, s, s, (100, 102, 108))
                m, a, b = s / 2, s * 0.3, s * 0.7
                if part == 0:
                    pts = [(x + m, y + a), (x + a, y + b), (x + b, y + b)] if vertical else \
                          [(x + a, y + m), (x + b, y + a), (x + b, y + b)]
                    cv.triangle(pts, ink)
                elif part == 1:
                    pts = [(x + m, y + b), (x + a, y + a), (x + b, y + a)] if vertical else \
                          [(x + b, y + m), (x + a, y + a), (x + a, y + b)]
                    cv.triangle(pts, ink)
    return cv


def plain(look, w, h):
    cv = Canvas(w, h)
    if look == "title":
        cv.vgrad(0, 0, w, h, (46, 48, 54), (26, 27, 30))
        cv.fill(0, h - 1, w, 1, ACCENT)
    elif look == "desk":
        cv.fill(0, 0, w, h, (28, 29, 32))
    elif look == "panel":
        cv.vgrad(0, 0, w, h, (50, 52, 57), (36, 37, 40))
        cv.frame(0, 0, w, h, (74, 76, 82))
        for x, y in [(0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)]:
            cv.set(x, y, (28, 29, 32))
    elif look == "bar_back":
        cv.fill(0, 0, w, h, (18, 18, 20))
        cv.frame(0, 0, w, h, (74, 76, 82))
    elif look == "bar_fill":
        cv.hgrad(0, 0, w, h, (0, 170, 96), (226, 178, 0))
    elif look == "accent_line":
        cv.fill(0, 0, w, h, ACCENT)
    elif look == "calendar":
        band = 23 if w > 150 else 19  # the heading row above the weekday letters
        cv.fill(0, 0, w, h, (0, 0, 0))
        cv.vgrad(0, 0, w, band, (46, 48, 54), (20, 21, 24))
        cv.fill(0, band, w, 1, ACCENT)
    elif look == "dialog":
        cv.fill(0, 0, w, h, (43, 43, 43))
    elif look == "block":
        cv.vgrad(0, 0, w, h, (40, 180, 250), (0, 110, 190))
    elif look == "caption":
        cv.paste(caption_strip(w, h), 0, 0)
    elif look == "logo":
        cv = Canvas(w, h, T.KEY)
        u = h // 2 - 6
        for i in range(2):
            for j in range(2):
                cv.vgrad(8 + i * (u + 4), 6 + j * (u + 4), u, u,
                         [(0, 150, 230), (40, 200, 120), (240, 170, 30), (220, 60, 70)][i * 2 + j],
                         shade([(0, 150, 230), (40, 200, 120), (240, 170, 30), (220, 60, 70)][i * 2 + j], 0.6))
        x0 = 8 + 2 * (u + 4) + 8
        for k in range(4):
            cv.fill(x0, 12 + k * 10, (w - x0 - 10) * (4 - k) // 4, 5, INK if k == 0 else (120, 124, 130))
    else:
        raise SystemExit("make_skin: no look %r" % look)
    return cv


def quad_logo(w, h):
    cv = Canvas(w, h, (24, 25, 28))
    colours = [(0, 150, 230), (40, 200, 120), (240, 170, 30), (220, 60, 70)]
    pw, ph = (w - 30) // 2, (h - 30) // 2
    for i in range(2):
        for j in range(2):
            c = colours[j * 2 + i]
            x, y = 10 + i * (pw + 10), 10 + j * (ph + 10)
            cv.vgrad(x, y, pw, ph, shade(c, 0.9), shade(c, 0.35))
            cv.frame(x, y, pw, ph, shade(c, 1.2))
            glyph(cv, "live", x, y, pw, ph, (255, 255, 255))
    return cv


# ---------------------------------------------------------------- writer

def draw(kind, o):
    x, y, w, h = o["rect"]
    if kind == "plain":
        return plain(o["look"], w, h)
    if kind == "button":
        return button_strip(w, h, o["glyph"])
    if kind == "textbutton":
        return text_button_strip(x + w, y + h)
    if kind == "caption3":
        return caption_strip(w, h)
    if kind == "frame8":
        return frame_cells(w, h)
    if kind == "icon13":
        cv = Canvas(13, 13, T.KEY)
        glyph(cv, o["glyph"], 0, 0, 13, 13, INK)
        return cv
    return None


def ini_text():
    lines = []
    for name, sec in T.SECTIONS.items():
        lines.append("[%s]" % name)
        for k, v in sec["keys"].items():
            lines.append("%s=%d" % (k, v))
        if "scrollbar" in sec:
            lines.append("Object=%s" % T.SCROLLBAR_FILE)
        for o in sec["objects"]:
            i = o["index"]
            if o["kind"] != "rect":
                lines.append("Object%d=%s" % (i, T.object_file(name, i)))
            for key, v in zip(("x", "y", "width", "height"), o["rect"]):
                lines.append("Object%d_%s=%d" % (i, key, v))
        lines.append("")
    return "\r\n".join(lines)


# The strip's images by the index their owners pass (the camera lists of the
# live panel and of setup, the recorded-cameras tree): 2 and 3 the roots, 4
# a connected camera and 7 the same selected, 5 a camera not connected, 6 a
# camera found by the search, 8 the motion line, 9 a detail line, 12 and 13
# the detail lines of a camera recording continuously or on motion. The
# state colours are those of the frame's state dots (MainFrame 2 to 4).
TREE_ICONS = ["check_off", "check_on", "camera_group", "camera_group_grey", "camera_on", "camera_off",
              "camera_found", "camera_selected", "motion", "detail", "disk", "calendar", "dot_rec", "dot_motion",
              "lock"]
CAMERA_ICON_COLOURS = {"camera_group": (40, 200, 90), "camera_group_grey": (130, 132, 138),
                       "camera_on": (40, 200, 90), "camera_off": (130, 132, 138), "camera_found": (0, 150, 230),
                       "camera_selected": (250, 220, 60), "motion": (240, 150, 20)}
DOT_ICON_COLOURS = {"detail": (150, 152, 160), "dot_rec": (230, 40, 40), "dot_motion": (240, 150, 20)}


def tree_icons():
    """The 15 camera-tree icons of 16 x 16 in one strip on the key colour."""
    cv = Canvas(16 * len(TREE_ICONS), 16, T.KEY)
    for i, name in enumerate(TREE_ICONS):
        x = 16 * i
        if name.startswith("check"):
            cv.fill(x + 2, 2, 12, 12, (240, 240, 240))
            cv.frame(x + 2, 2, 12, 12, (90, 92, 98))
            if name == "check_on":
                cv.line(x + 4.5, 8, x + 7, 11, 2, (0, 110, 200))
                cv.line(x + 7, 11, x + 11.5, 4.5, 2, (0, 110, 200))
        elif name in CAMERA_ICON_COLOURS:
            colour = CAMERA_ICON_COLOURS[name]
            cv.fill(x + 1, 5, 10, 7, colour)
            cv.triangle([(x + 11, 8.5), (x + 15, 5), (x + 15, 12)], colour)
        elif name in DOT_ICON_COLOURS:
            cv.disc(x + 8, 8, 3.5 if name == "detail" else 5, DOT_ICON_COLOURS[name])
        elif name == "disk":
            cv.fill(x + 1, 5, 14, 7, (150, 152, 160))
            cv.set(x + 12, 8, (40, 200, 90))
        elif name == "calendar":
            cv.fill(x + 2, 3, 12, 11, (240, 240, 240))
            cv.fill(x + 2, 3, 12, 3, (220, 60, 70))
        elif name == "lock":
            cv.ring(x + 8, 6, 4, 1.5, (210, 212, 216))
            cv.fill(x + 3, 7, 10, 7, (240, 180, 30))
    return cv


def icon_file(size=32):
    """A one-image .ico: the four-pane emblem, 24 bits with an AND mask."""
    cv = Canvas(size, size, (24, 25, 28))
    colours = [(0, 150, 230), (40, 200, 120), (240, 170, 30), (220, 60, 70)]
    half = size // 2
    for i in range(2):
        for j in range(2):
            cv.fill(2 + i * half, 2 + j * half, half - 3, half - 3, colours[j * 2 + i])
    dib = cv.bmp()[14:]  # information header and pixels, without the file header
    info = bytearray(dib[:40])
    struct.pack_into("<i", info, 8, size * 2)  # XOR and AND images stacked
    mask = bytes(((size + 31) // 32 * 4) * size)
    image = bytes(info) + dib[40:] + mask
    head = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(image), 22)
    return head + image


def main():
    if sys.argv[1] == "--viewer-resources":
        out = sys.argv[2]
        os.makedirs(out, exist_ok=True)
        with open(os.path.join(out, "camera_tree_icons.bmp"), "wb") as f:
            f.write(tree_icons().bmp())
        with open(os.path.join(out, "lumivex.ico"), "wb") as f:
            f.write(icon_file())
        return
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, sec in T.SECTIONS.items():
        for o in sec["objects"]:
            cv = draw(o["kind"], o)
            if cv:
                with open(os.path.join(out, T.object_file(name, o["index"])), "wb") as f:
                    f.write(cv.bmp())
        if "scrollbar" in sec:
            with open(os.path.join(out, T.SCROLLBAR_FILE), "wb") as f:
                f.write(scrollbar_strip(sec["scrollbar"]).bmp())
    w, h = T.EXTRA_FILES["QuadLogo.bmp"]
    with open(os.path.join(out, "QuadLogo.bmp"), "wb") as f:
        f.write(quad_logo(w, h).bmp())
    with open(os.path.join(out, "SkinInfo.ini"), "w", newline="") as f:
        f.write(ini_text())


if __name__ == "__main__":
    main()
