#!/usr/bin/python3
"""Checks a skin folder against what its windows expect.

usage: skin_lint.py SKINDIR

Reads SkinInfo.ini with configparser and every BMP with its own reader (not
the program's), then checks: every object of the table is present; every
named file exists, is a 24-bit uncompressed bottom-up BMP with its pixels at
byte 54, and has the size its owner needs (the object's rectangle, or the
strip multiple of it); the caption-drag strip and the video rectangle stay
clear of the panels. Exits 1 with one line per fault.
"""
import configparser
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import skin_table as T  # noqa: E402

faults = []


def fault(msg):
    faults.append(msg)


def read_bmp(path):
    """(width, height, pixels as rows of RGB tuples top-down) or None."""
    try:
        data = open(path, "rb").read()
    except OSError:
        fault("%s: missing" % os.path.basename(path))
        return None
    name = os.path.basename(path)
    if len(data) < 54 or data[:2] != b"BM":
        fault("%s: not a BMP" % name)
        return None
    size, _, _, off = struct.unpack_from("<IHHI", data, 2)
    bi_size, w, h, planes, bits, comp = struct.unpack_from("<IiiHHI", data, 14)
    if off != 54 or bi_size != 40 or planes != 1 or bits != 24 or comp != 0:
        fault("%s: offset %d, header %d, planes %d, bits %d, compression %d (need 54, 40, 1, 24, 0)"
              % (name, off, bi_size, planes, bits, comp))
        return None
    if w <= 0 or h <= 0:
        fault("%s: %dx%d (need positive sides, bottom-up)" % (name, w, h))
        return None
    stride = (w * 3 + 3) & ~3
    if size != len(data) or size != 54 + stride * h:
        fault("%s: file size %d, header says %d, pixels need %d" % (name, len(data), size, 54 + stride * h))
        return None
    rows = []
    for y in range(h - 1, -1, -1):
        row = data[54 + y * stride:54 + y * stride + 3 * w]
        rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, 3 * w, 3)])
    return w, h, rows


def needed_size(kind, rect, extra=None):
    x, y, w, h = rect
    return {"plain": (w, h), "button": (3 * w, h), "textbutton": (12 * (x + w), y + h), "caption3": (w, h),
            "frame8": (8 * w, h), "icon13": (13, 13)}.get(kind)


def overlaps(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def main():
    folder = sys.argv[1]
    ini = configparser.ConfigParser(interpolation=None, strict=True)
    ini.optionxform = str
    ini.read(os.path.join(folder, "SkinInfo.ini"), encoding="latin-1")

    def num(sec, key):
        try:
            return int(ini.get(sec, key))
        except (configparser.Error, ValueError):
            fault("[%s] %s: missing or not a number" % (sec, key))
            return 0

    for name, sec in T.SECTIONS.items():
        if not ini.has_section(name):
            fault("[%s]: missing section" % name)
            continue
        for k, v in sec["keys"].items():
            if num(name, k) != v:
                fault("[%s] %s: %s, table says %d" % (name, k, ini.get(name, k, fallback=None), v))
        for o in sec["objects"]:
            i = o["index"]
            rect = tuple(num(name, "Object%d_%s" % (i, p)) for p in ("x", "y", "width", "height"))
            if rect != o["rect"]:
                fault("[%s] Object%d rectangle %s, table says %s" % (name, i, rect, o["rect"]))
            if o["kind"] == "rect":
                continue
            fname = ini.get(name, "Object%d" % i, fallback=None)
            if not fname:
                fault("[%s] Object%d: no bitmap named" % (name, i))
                continue
            if any(c in fname for c in "\\/:") or ".." in fname or len(fname) > 255:
                fault("[%s] Object%d: file name %r leaves the skin folder" % (name, i, fname))
                continue
            bmp = read_bmp(os.path.join(folder, fname))
            if not bmp:
                continue
            want = needed_size(o["kind"], rect)
            if (bmp[0], bmp[1]) != want:
                fault("%s: %dx%d, its owner needs %dx%d (%s)" % (fname, bmp[0], bmp[1], want[0], want[1], o["kind"]))
            if o["kind"] == "icon13" and bmp[2][0][0] != T.KEY:
                fault("%s: corner is not the key colour" % fname)
        if "scrollbar" in sec:
            fname = ini.get(name, "Object", fallback="")
            bmp = read_bmp(os.path.join(folder, fname)) if fname else None
            if not fname:
                fault("[%s] Object: no strip named" % name)
            elif bmp and (bmp[0], bmp[1]) != (9 * sec["scrollbar"], 3 * sec["scrollbar"]):
                fault("%s: %dx%d, need 9s x 3s with s = %d" % (fname, bmp[0], bmp[1], sec["scrollbar"]))
        buttons = [o for o in sec["objects"] if o["kind"] == "button" and o["index"] >= 1]
        if "ButtonCount" in sec["keys"] and num(name, "ButtonCount") != len(buttons):
            fault("[%s] ButtonCount %d, but %d button objects" % (name, num(name, "ButtonCount"), len(buttons)))

    for fname, (w, h) in T.EXTRA_FILES.items():
        bmp = read_bmp(os.path.join(folder, fname))
        if bmp and (bmp[0], bmp[1]) != (w, h):
            fault("%s: %dx%d, need %dx%d" % (fname, bmp[0], bmp[1], w, h))

    # Panels of the main frame: inside the frame, below the caption-drag
    # strip, clear of the video window.
    title = tuple(num("MainFrame", "Object0_%s" % p) for p in ("x", "y", "width", "height"))
    for name in ("ClockWnd", "LayoutMenu", "ModeMenu", "CameraStatusWnd", "SearchMenu", "LogoWnd", "BottomMenu"):
        r = tuple(num(name, p) for p in ("x", "y", "width", "height"))
        if overlaps(r, title):
            fault("[%s] %s overlaps the caption strip %s" % (name, r, title))
        if overlaps(r, T.VIDEO):
            fault("[%s] %s overlaps the video window %s" % (name, r, T.VIDEO))
        if r[0] < 0 or r[1] < 0 or r[0] + r[2] > T.FRAME_W or r[1] + r[3] > T.FRAME_H:
            fault("[%s] %s leaves the %dx%d frame" % (name, r, T.FRAME_W, T.FRAME_H))

    for f in faults:
        print("skin lint:", f)
    print("skin lint: %d fault(s) in %s" % (len(faults), folder))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
