"""Snapshot BMPs against ffmpeg's conversion of the same picture, a BMP
reader written here from the format, ffprobe and ImageMagick.

  test_snapshot.py --cli PATH [--wine]

Under Wine the texts are drawn (GDI): their two corners are left out of the
picture comparison and must hold the white text and its black outline.
Natively no text is drawn and the whole picture is compared.
"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
FFMPEG = ["ffmpeg", "-v", "error", "-y"]


def read_bmp(path):
    """(header fields, rows top-down as lists of (b, g, r))."""
    b = open(path, "rb").read()
    magic, size, r1, r2, offset = struct.unpack_from("<2sIHHI", b, 0)
    (hsize, w, h, planes, bpp, comp, isize, xres, yres, used, important) = struct.unpack_from("<IiiHHIIiiII", b, 14)
    fields = dict(magic=magic, size=size, reserved=(r1, r2), offset=offset, hsize=hsize, w=w, h=h, planes=planes,
                  bpp=bpp, comp=comp, isize=isize, rest=(xres, yres, used, important), file=len(b))
    stride = (abs(w) * 3 + 3) & ~3
    rows = []
    for y in range(abs(h)):
        src = (abs(h) - 1 - y) if h > 0 else y  # positive height: bottom row first
        base = offset + src * stride
        rows.append([tuple(b[base + 3 * x: base + 3 * x + 3]) for x in range(w)])
        pad = b[base + 3 * w: base + stride]
        assert pad == b"\0" * len(pad), "row padding not zero"
    return fields, rows


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v)


def formula_rows(raw, w, h, layout):
    """The BT.601 limited-range formula, truncated, straight from the raw
    picture (planar 4:2:0 with chroma planes of ceil(w/2) x ceil(h/2), or
    packed Y0 U Y1 V)."""
    cw, ch = (w + 1) // 2, (h + 1) // 2
    rows = []
    if layout in RGB_LAYOUTS:
        size = RGB_LAYOUTS[layout][1]
        for y in range(h):
            row = []
            for x in range(w):
                p = raw[(y * w + x) * size:(y * w + x + 1) * size]
                if size >= 3:
                    row.append((p[0], p[1], p[2]))
                    continue
                v = p[0] | p[1] << 8
                if layout == 5:
                    r, g, b, gbits = v >> 11, (v >> 5) & 63, v & 31, 6
                else:
                    r, g, b, gbits = (v >> 10) & 31, (v >> 5) & 31, v & 31, 5
                # A channel of n bits stands for value / (2^n - 1) of full scale.
                row.append((round(b * 255 / 31), round(g * 255 / (2 ** gbits - 1)), round(r * 255 / 31)))
            rows.append(row)
        return rows
    for y in range(h):
        row = []
        for x in range(w):
            if layout == 1:
                Y = raw[y * w + x]
                U = raw[w * h + (y // 2) * cw + x // 2]
                V = raw[w * h + cw * ch + (y // 2) * cw + x // 2]
            else:
                k = y * cw * 4 + (x // 2) * 4
                Y, U, V = raw[k + (2 if x & 1 else 0)], raw[k + 1], raw[k + 3]
            yy = 1.164 * (Y - 16)
            row.append((clamp(yy + 2.018 * (U - 128)), clamp(yy - 0.813 * (V - 128) - 0.391 * (U - 128)),
                        clamp(yy + 1.596 * (V - 128))))
        rows.append(row)
    return rows


# The video display's packed RGB layouts: layout -> (ffmpeg pixel format, bytes per pixel).
RGB_LAYOUTS = {4: ("rgb555le", 2), 5: ("rgb565le", 2), 6: ("bgr24", 3), 7: ("bgr0", 4)}


def in_text_box(x, y, w, h):
    # Name at (5, 3) from the top left, time stamp at (w - 5, h - 3) from the
    # bottom right, in a 14-pixel font with a one-pixel outline.
    return (x < 5 + 190 and y < 3 + 18) or (x >= w - 5 - 190 and y >= h - 3 - 18)


class Snapshot(unittest.TestCase):
    def setUp(self):
        os.environ["TZ"] = "Asia/Tokyo"
        time.tzset()
        self.tmp = tempfile.mkdtemp(prefix="snap-")
        self.out = os.path.join(self.tmp, "out")
        os.makedirs(self.out)
        if ARGS.wine:
            # The prefix has no drive for "/": the snapshots go to S:, the
            # program folder and the pictures are on T:.
            dd = os.path.join(os.environ["WINEPREFIX"], "dosdevices")
            for letter, folder in (("s:", self.out), ("t:", self.tmp)):
                link = os.path.join(dd, letter)
                if os.path.lexists(link):
                    os.remove(link)
                os.symlink(folder, link)
            subprocess.run(["wineserver", "-k"], check=False)
            subprocess.run(["wineserver", "-w"], check=False)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def target(self, name):
        return ("S:\\" + name) if ARGS.wine else os.path.join(self.out, name)

    def source(self, path):
        """A file of the program folder as the driver names it."""
        return ("T:\\" + os.path.relpath(path, self.tmp)) if ARGS.wine else path

    def snapshot(self, *commands):
        cmd = (["wine", ARGS.cli] if ARGS.wine else [ARGS.cli]) + ["--program", "T:" if ARGS.wine else self.tmp]
        p = subprocess.run(cmd, input="\n".join(commands) + "\n", capture_output=True, text=True, timeout=120)
        lines = [json.loads(l) for l in p.stdout.splitlines() if l.startswith("{")]
        self.assertEqual(len(lines), len(commands), p.stdout + p.stderr)
        return lines

    def raw(self, w, h, pix_fmt, name):
        path = os.path.join(self.tmp, name)
        subprocess.run(FFMPEG + ["-f", "lavfi", "-i", "testsrc=size=%dx%d:rate=1" % (w, h), "-frames:v", "1",
                                 "-pix_fmt", pix_fmt, "-f", "rawvideo", path], check=True)
        ref = os.path.join(self.tmp, name + ".ref.bmp")
        # ffmpeg's own BT.601 limited-range conversion of the same picture.
        subprocess.run(FFMPEG + ["-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", "%dx%d" % (w, h), "-i", path,
                                 "-pix_fmt", "bgr24", ref], check=True)
        return path, ref

    def test_pictures_match_ffmpeg(self):
        cases = [
            # (width, height, ffmpeg pixel format, layout)
            (352, 288, "yuv420p", 1),
            (353, 289, "yuv420p", 1),  # odd: the chroma planes are rounded up
            (352, 288, "yuyv422", 0),
            (350, 97, "yuyv422", 0),
        ] + [(320, 240, fmt, layout) for layout, (fmt, _) in sorted(RGB_LAYOUTS.items())]
        for w, h, fmt, layout in cases:
            with self.subTest(w=w, h=h, fmt=fmt):
                raw, ref = self.raw(w, h, fmt, "%dx%d-%s.raw" % (w, h, fmt))
                name = "%dx%d-%s.bmp" % (w, h, fmt)
                out = self.snapshot("snapshot %s %d %d %d %s 20091127140509 250 Front door" %
                                    (self.target(name), w, h, layout, self.source(raw)))
                self.assertEqual(out[0]["result"], 1)
                self.assertEqual(out[0]["stamp"], "2009/11/27, 14:05:09.250")
                path = os.path.join(self.out, name)
                f, rows = read_bmp(path)
                image = ((w * 3 + 3) & ~3) * h
                self.assertEqual(f, dict(magic=b"BM", size=image + 54, reserved=(0, 0), offset=54, hsize=40, w=w,
                                         h=h, planes=1, bpp=24, comp=0, isize=image, rest=(0, 0, 0, 0),
                                         file=image + 54))
                # ffmpeg's scaler interpolates chroma at odd widths: it is the
                # reference for even widths, the formula for every size.
                refs = [(formula_rows(open(raw, "rb").read(), w, h, layout), 1)]
                if w % 2 == 0:
                    refs.append((read_bmp(ref)[1], 2))
                for ref_rows, limit in refs:
                    worst = 0
                    for y in range(h):
                        for x in range(w):
                            if ARGS.wine and in_text_box(x, y, w, h):
                                continue
                            worst = max(worst, max(abs(a - b) for a, b in zip(rows[y][x], ref_rows[y][x])))
                    self.assertLessEqual(worst, limit)
                if ARGS.wine:
                    for box in [(0, 0, 195, 21), (w - 195, h - 21, w, h)]:
                        px = [rows[y][x] for y in range(box[1], box[3]) for x in range(box[0], box[2])]
                        self.assertIn((255, 255, 255), px)
                        self.assertIn((0, 0, 0), px)

    def test_the_standard_size_for_ffprobe_and_imagemagick(self):
        raw, _ = self.raw(352, 288, "yuv420p", "cif.raw")
        out = self.snapshot("snapshot %s 352 288 1 %s 20091127140509 250 Cam" % (self.target("cif.bmp"), self.source(raw)))
        self.assertEqual(out[0]["result"], 1)
        path = os.path.join(self.out, "cif.bmp")
        self.assertEqual(os.path.getsize(path), 304182)
        probe = json.loads(subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", path],
                                          capture_output=True, text=True, check=True).stdout)["streams"][0]
        self.assertEqual((probe["codec_name"], probe["width"], probe["height"], probe["pix_fmt"]),
                         ("bmp", 352, 288, "bgr24"))
        ident = subprocess.run(["/usr/bin/identify", "-format", "%m %w %h %z", path], capture_output=True, text=True,
                               check=True).stdout.split()
        self.assertEqual(ident, ["BMP3", "352", "288", "8"])
        # ImageMagick's pixels agree with this reader's (row order included).
        txt = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                             check=True).stdout
        _, rows = read_bmp(path)
        for y in (0, 100, 287):
            for x in (0, 200, 351):
                b, g, r = rows[y][x]
                k = 3 * (y * 352 + x)
                self.assertEqual(tuple(txt[k:k + 3]), (r, g, b), (x, y))

    def test_a_jpeg_name_gets_a_bmp_file(self):
        raw, _ = self.raw(352, 288, "yuv420p", "cif.raw")
        out = self.snapshot(*["snapshot %s 352 288 1 %s 20091127140509 0 Cam" % (self.target(n), self.source(raw))
                              for n in ("a.jpg", "b.JPEG", "c.bmp", "d.jpg.x")])
        self.assertEqual([o["result"] for o in out], [1, 1, 1, 1])
        self.assertEqual(sorted(os.listdir(self.out)), ["a.bmp", "b.bmp", "c.bmp", "d.jpg.x"])
        for n in os.listdir(self.out):
            self.assertEqual(read_bmp(os.path.join(self.out, n))[0]["magic"], b"BM")

    def test_a_full_disk_is_refused_before_writing(self):
        if ARGS.wine:
            self.skipTest("the mount namespace is not the wineserver's")
        if subprocess.run(["unshare", "-Urm", "true"], capture_output=True).returncode != 0:
            self.skipTest("no user and mount namespaces here")
        raw, _ = self.raw(352, 288, "yuv420p", "cif.raw")
        for size_kb, result in [(200, 0), (400, 1)]:
            with self.subTest(size_kb=size_kb):
                mnt = tempfile.mkdtemp(dir=self.tmp)
                script = ('mount -t tmpfs -o size=%dk none "%s" && printf "%%s\\n" "$1" | "%s" --program "%s" '
                          '&& ls "%s"' % (size_kb, mnt, ARGS.cli, self.tmp, mnt))
                cmd = "snapshot %s/cif.bmp 352 288 1 %s 20091127140509 0 Cam" % (mnt, raw)
                p = subprocess.run(["unshare", "-Urm", "sh", "-c", script, "sh", cmd], capture_output=True,
                                   text=True, timeout=60)
                lines = p.stdout.splitlines()
                self.assertEqual(json.loads(lines[0])["result"], result, p.stdout + p.stderr)
                # Nothing is left behind when there is no room.
                self.assertEqual(lines[1:], ["cif.bmp"] if result else [])

    def test_failures_answer_zero(self):
        raw, _ = self.raw(352, 288, "yuv420p", "cif.raw")
        cases = [
            "snapshot %s 352 288 1 %s 20091127140509 0 Cam" % (self.target("missing\\x.bmp" if ARGS.wine
                                                                           else "missing/x.bmp"), self.source(raw)),
            "snapshot %s 352 290 1 %s 20091127140509 0 Cam" % (self.target("short.bmp"), self.source(raw)),  # picture too small
            "snapshot %s 0 288 1 %s 20091127140509 0 Cam" % (self.target("zero.bmp"), self.source(raw)),
        ]
        out = self.snapshot(*cases)
        self.assertEqual([o["result"] for o in out], [0, 0, 0])
        self.assertEqual(os.listdir(self.out), [])


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--wine", action="store_true")
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
