"""The video display under Wine and Xvfb: its test program with cameras
that hand it pictures the way the engine's presenter threads do, read by
screenshots (ImageMagick) and driven by real input (xdotool).

usage: video_display_test.py DEMO.exe OUTDIR [--depth16]

Pane rectangles come from this file's own reading of the layout table and
the video window's rectangle in the program's log. References are ffmpeg's
(the logo scaled, the pictures decoded and scaled) and the palette the
cameras are told to show. Every screenshot is kept in OUTDIR.
"""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "harness"))
import guitest as g  # noqa: E402

DEMO, OUT = sys.argv[1], sys.argv[2]
DEPTH16 = "--depth16" in sys.argv[3:]
SKIN = os.path.join(os.path.dirname(DEMO), "Skin")
FFMPEG = ["ffmpeg", "-v", "error", "-y"]

# The colours the program gives camera k (R, G, B), from its description.
PALETTE = [(230, 25, 75), (60, 180, 75), (255, 225, 25), (0, 130, 200), (245, 130, 48), (145, 30, 180),
           (70, 240, 240), (240, 50, 230), (210, 245, 60), (250, 190, 190), (0, 128, 128), (230, 190, 255),
           (170, 110, 40), (128, 0, 0), (170, 255, 195), (0, 0, 128)]
KEY = (71, 70, 69)
WHITE = (255, 255, 255)
YELLOW = (255, 255, 0)
# Colour error allowed after BT.601 there and back; RGB 5-6-5 adds its steps.
TOL = 12 if DEPTH16 else 8


def mac(k):
    return "0011223344%02X" % k


# ---------------------------------------------------------------- layouts

# Panes in grid cells (column, row, columns, rows) on a grid of n x n.
GRIDS = {
    0: (1, [(0, 0, 1, 1)]),
    1: (2, [(c % 2, c // 2, 1, 1) for c in range(4)]),
    3: (4, [(0, 0, 2, 2), (2, 0, 2, 2), (0, 2, 2, 2), (2, 2, 1, 1), (3, 2, 1, 1), (2, 3, 1, 1), (3, 3, 1, 1)]),
    4: (4, [(0, 0, 3, 3), (3, 0, 1, 1), (3, 1, 1, 1), (3, 2, 1, 1), (0, 3, 1, 1), (1, 3, 1, 1), (2, 3, 1, 1),
            (3, 3, 1, 1)]),
    5: (3, [(c % 3, c // 3, 1, 1) for c in range(9)]),
    6: (4, [(0, 0, 2, 2), (2, 0, 2, 2)] + [(c % 4, 2 + c // 4, 1, 1) for c in range(8)]),
    7: (4, [(0, 0, 1, 1), (1, 0, 1, 1), (2, 0, 1, 1), (3, 0, 1, 1), (0, 1, 1, 1), (1, 1, 2, 2), (3, 1, 1, 1),
            (0, 2, 1, 1), (3, 2, 1, 1), (0, 3, 1, 1), (1, 3, 1, 1), (2, 3, 1, 1), (3, 3, 1, 1)]),
    8: (4, [(c % 4, c // 4, 1, 1) for c in range(16)]),
}


def panes(code, w, h):
    n, cells = GRIDS[code]
    cw, ch = w // n, h // n
    return [(c * cw, r * ch, a * cw, b * ch) for c, r, a, b in cells]


# ---------------------------------------------------------------- the program

class Demo:
    """The test program in a folder of its own, with its configuration."""

    def __init__(self, name, layout=8, cameras=(), feeds=(), extra_general=(), slots=None, env=None):
        self.name = name
        self.dir = tempfile.mkdtemp(prefix="video-%s-" % name)
        shutil.copy(DEMO, self.dir)
        shutil.copytree(SKIN, os.path.join(self.dir, "Skin"))
        os.makedirs(os.path.join(self.dir, "Info"))
        ini = ["[General]", "Layout=%s" % layout, "ConnCamCount=%d" % len(cameras)] + list(extra_general)
        for k in cameras:
            ini += ["[Cam %d]" % k, "MAC=%s" % mac(k), "IP=127.0.0.%d" % (10 + k), "Name=Camera %d" % k]
        slots = slots if slots is not None else {k: k for k in cameras}
        ini += ["[Layout]"] + ["%d=%s" % (s, mac(k)) for s, k in sorted(slots.items())]
        self.ini = os.path.join(self.dir, "Info", "NVRConfigData.ini")
        with open(self.ini, "w", newline="") as f:
            f.write("\r\n".join(ini) + "\r\n")
        self.log = os.path.join(self.dir, "demo.log")
        self.cmds = os.path.join(self.dir, "cmds.txt")
        open(self.cmds, "w").close()
        feeds_path = os.path.join(self.dir, "feeds.txt")
        with open(feeds_path, "w") as f:
            for feed in feeds:
                f.write(" ".join(str(v) for v in feed) + "\n")
        full_env = {"WINEDEBUG": "+debugstr"}
        full_env.update(env or {})
        self.prog = g.Program(os.path.join(self.dir, os.path.basename(DEMO)), [self.log, self.cmds, feeds_path],
                              env=full_env)
        self.video = tuple(int(v) for v in self.value("VIDEO"))
        self.value("READY")

    def lines(self):
        try:
            return open(self.log).read().splitlines()
        except OSError:
            return []

    def value(self, key, after=0, deadline=60):
        """Fields of the first log line `key` after line number `after`."""
        def find():
            for line in self.lines()[after:]:
                if line.split()[:1] == [key]:
                    return line.split()[1:]
            if not self.prog.running():
                raise g.GuiTestError("the program ended: %s" % self.lines())
            return None
        return g.wait_until(find, "%s in the log" % key, deadline)

    def command(self, text, reply=None):
        mark = len(self.lines())
        with open(self.cmds, "a") as f:
            f.write(text + "\n")
        return self.value(reply, mark) if reply else None

    def state(self):
        v = [int(x) for x in self.command("state", "STATE")]
        return {"layout": v[0], "first": v[1], "last": v[2], "zoom": v[3], "source": tuple(v[4:8])}

    def debug(self):
        return re.findall(r'OutputDebugStringA "([^"]*)"', self.prog.text())

    def shot(self, tag, pred=None, what="the picture", deadline=30):
        path = os.path.join(OUT, "%s-%s.png" % (self.name, tag))
        if pred is None:
            time.sleep(0.5)
            return g.screenshot(save=path)
        return g.wait_screen(pred, what, deadline, save=path)

    def pane_rects(self, code):
        x0, y0, w, h = self.video
        return [(x0 + x, y0 + y, pw, ph) for x, y, pw, ph in panes(code, w, h)]

    def close(self):
        if self.prog.running():
            self.command("quit")
            rc = self.prog.wait(60)
            g.check(rc == 0, "%s: exit code %d" % (self.name, rc))
        g.check(self.value("GUARDS") == ["1"], "%s: a slot buffer's guard area was written" % self.name)
        g.check("slot buffer guard overwritten\\n" not in self.debug(), "guard overwritten")
        self.prog.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if exc[0] is None:
            self.close()
        else:
            self.prog.stop()


# ---------------------------------------------------------------- measuring

def close_to(p, colour, tol):
    return all(abs(a - b) <= tol for a, b in zip(p, colour))


def mean(shot, x0, y0, x1, y1, step=3):
    s = [0, 0, 0]
    n = 0
    for y in range(y0, y1, step):
        for x in range(x0, x1, step):
            p = shot.pixel(x, y)
            s[0] += p[0]
            s[1] += p[1]
            s[2] += p[2]
            n += 1
    return tuple(v / n for v in s)


def interior(rect):
    """The part of a pane below the title, above the moving block's row and
    inside the frame lines (pictures of 18 macroblock rows)."""
    x, y, w, h = rect
    return x + w // 10, y + max(28, h * 22 // 100), x + w * 9 // 10, y + h * 45 // 100


def pane_colour(shot, rect):
    return mean(shot, *interior(rect))


def shows(shot, rect, k):
    c = pane_colour(shot, rect)
    return all(abs(a - b) <= TOL for a, b in zip(c, PALETTE[k]))


def counter_bits(shot, rect):
    """The 16 counter macroblocks in the last macroblock row of a 352 x 288
    picture stretched over the pane (white 1, black 0)."""
    x, y, w, h = rect
    cy = y + (h * 17 + h // 2) // 18
    bits = []
    for b in range(16):
        cx = x + (w * (16 * b + 8)) // 352
        bits.append(1 if sum(shot.pixel(cx, cy)) > 3 * 128 else 0)
    return tuple(bits)


def check_frame_lines(shot, code, rects, video):
    """White 2-pixel lines on every edge: a line at x covers x-1 and x,
    where they lie inside the video window."""
    vx, vy, vw, vh = video
    for i, (x, y, w, h) in enumerate(rects):
        for t in (0.3, 0.7):
            px, py = x + int(w * t), y + int(h * t)
            for ex in (x, x + w):
                for c in (ex - 1, ex):
                    if vx <= c < vx + vw:
                        g.check(shot.pixel(c, py) == WHITE, "layout %d pane %d: no frame line at x=%d (%s)"
                                % (code, i, c, shot.pixel(c, py)))
            for ey in (y, y + h):
                for c in (ey - 1, ey):
                    if vy <= c < vy + vh:
                        g.check(shot.pixel(px, c) == WHITE, "layout %d pane %d: no frame line at y=%d (%s)"
                                % (code, i, c, shot.pixel(px, c)))
            g.check(shot.pixel(x + 3, py) != WHITE and shot.pixel(px, y + 3) != WHITE,
                    "layout %d pane %d: the frame line is wider than 2 pixels" % (code, i))


def title_is_yellow(shot, rect):
    x, y, w, h = rect
    return shot.count(x + 5, y + 2, min(x + 5 + 90, x + w - 2), y + 17, YELLOW, tol=30) >= 8


def decoded(path):
    """8-bit RGB pixels of an image file, as ImageMagick reads it."""
    return subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout


def stretched(src, sw, part, dw, dh):
    """The part (left, top, width, height) of an RGB picture of width sw
    stretched to dw x dh the way the blitter of Wine's DirectDraw does it:
    a 16.16 fixed-point step of width / dw, truncated, so destination pixel
    x takes source pixel left + (x * step >> 16). (ffmpeg's and
    ImageMagick's nearest-neighbour scalers sample pixel centres instead,
    which moves one-pixel details by a pixel.)"""
    left, top, w, h = part
    xstep, ystep = (w << 16) // dw, (h << 16) // dh
    cols = [left + (x * xstep >> 16) for x in range(dw)]
    out = bytearray()
    for y in range(dh):
        base = ((top + (y * ystep >> 16)) * sw) * 3
        for sx in cols:
            out += src[base + sx * 3:base + sx * 3 + 3]
    return bytes(out)


def psnr(shot, origin, ref, rw, region, step=1):
    """PSNR of the screen at origin + region against the same region of a
    reference picture of width rw."""
    ox, oy = origin
    x0, y0, x1, y1 = region
    se = n = 0
    for y in range(y0, y1, step):
        for x in range(x0, x1, step):
            a = shot.pixel(ox + x, oy + y)
            k = (y * rw + x) * 3
            se += (a[0] - ref[k]) ** 2 + (a[1] - ref[k + 1]) ** 2 + (a[2] - ref[k + 2]) ** 2
            n += 3
    return 99.0 if se == 0 else 10 * math.log10(255.0 * 255.0 * n / se)


# ---------------------------------------------------------------- tests

def test_without_cameras_every_pane_shows_the_logo():
    with Demo("logo", layout=8) as d:
        debug = d.debug()
        g.check("overlay not support\n" in [s.replace("\\n", "\n") for s in debug], "no 'overlay not support': %s" % debug)
        g.check("CreateDDrawobject\n" in [s.replace("\\n", "\n") for s in debug], "no 'CreateDDrawobject'")
        rects = d.pane_rects(8)
        x, y, w, h = rects[5]
        shot = d.shot("panes", lambda s: not close_to(s.pixel(x + w // 2, y + h // 2), KEY, 2), "the logo")
        check_frame_lines(shot, 8, rects, d.video)
        # ffmpeg decodes the bitmap; it is stretched as the blitter does.
        raw = subprocess.run(FFMPEG + ["-i", os.path.join(SKIN, "QuadLogo.bmp"), "-f", "rawvideo", "-pix_fmt",
                                       "rgb24", "-"], capture_output=True, check=True).stdout
        ref = stretched(raw, 320, (0, 0, 320, 240), w, h)
        for i, r in enumerate(rects):
            value = psnr(shot, r[:2], ref, w, (2, 2, r[2] - 2, r[3] - 2))
            g.check(value >= 30, "pane %d: the logo at %.1f dB against ffmpeg's decode" % (i, value))
        mode = d.value("READY")
        g.check(mode == (["0", "5"] if DEPTH16 else ["0", "7"]), "presentation mode and format %s" % mode)


def streaming(name, count=16, layout=8, **kw):
    return Demo(name, layout=layout, cameras=range(count), feeds=[(k, 352, 288, 10) for k in range(count)], **kw)


def check_page(d, shot, code, first):
    rects = d.pane_rects(code)
    check_frame_lines(shot, code, rects, d.video)
    for i, r in enumerate(rects):
        pos = first + i
        if pos > 15:
            continue
        c = pane_colour(shot, r)
        g.check(shows(shot, r, pos), "layout %d pane %d: colour %s, camera %d shows %s"
                % (code, i, tuple(int(v) for v in c), pos, PALETTE[pos]))
        g.check(title_is_yellow(shot, r), "layout %d pane %d: no yellow title" % (code, i))


def test_every_layout_shows_its_cameras_with_titles_and_pages():
    with streaming("layouts") as d:
        for code in (0, 1, 3, 4, 5, 6, 7, 8):
            d.command("layout %d" % code, "LAYOUT")
            rects = d.pane_rects(code)
            shot = d.shot("layout%d" % code, lambda s: all(shows(s, r, i) for i, r in enumerate(rects)),
                          "layout %d with every camera" % code)
            check_page(d, shot, code, 0)
            if code in (1, 3, 4, 5, 7):
                g.key("Right")
                n = len(rects)
                g.wait_until(lambda: d.state()["first"] == n, "the second page of layout %d" % code)
                shot = d.shot("layout%d-page2" % code,
                              lambda s: all(shows(s, r, n + i) for i, r in enumerate(rects) if n + i < 16),
                              "the second page of layout %d" % code)
                check_page(d, shot, code, n)


def test_pictures_live_and_the_drop_rules():
    with streaming("drops", count=5, layout=1) as d:
        rects = d.pane_rects(1)
        a = d.shot("live-a", lambda s: all(shows(s, r, i) for i, r in enumerate(rects)), "four cameras")
        counters = [counter_bits(a, r) for r in rects]
        b = d.shot("live-b", lambda s: all(counter_bits(s, r) != c for r, c in zip(rects, counters)),
                   "every counter moving")
        g.check(all(shows(b, r, i) for i, r in enumerate(rects)), "a colour changed between pictures")
        # A camera the simulator stops, one frozen by its pause time and one
        # taken out of its layout slot keep their last picture; camera 3
        # goes on.
        d.command("stop 0")
        d.command("pause 1")
        d.command("unslot 2")
        time.sleep(1.0)
        before = d.shot("frozen-a")
        frozen = [counter_bits(before, rects[i]) for i in range(4)]
        after = d.shot("frozen-b", lambda s: counter_bits(s, rects[3]) not in (frozen[3],), "camera 3 going on")
        time.sleep(0.6)
        after = d.shot("frozen-c")
        for i in range(3):
            g.check(counter_bits(after, rects[i]) == frozen[i], "pane %d changed after its pictures were stopped" % i)
            g.check(shows(after, rects[i], i), "pane %d lost its last picture" % i)
        # Playback mode takes no live picture: every pane shows the logo.
        d.command("mode 2")
        x, y, w, h = rects[3]
        shot = d.shot("playback", lambda s: not shows(s, rects[3], 3), "the logo in playback")
        time.sleep(1.0)
        again = d.shot("playback-b")
        g.check(counter_bits(again, rects[3]) == counter_bits(shot, rects[3]) and not shows(again, rects[3], 3),
                "a live picture reached a pane in playback mode")
        d.command("mode 1")
        d.shot("live-again", lambda s: shows(s, rects[3], 3), "camera 3 again in live mode")


def test_one_pane_matches_ffmpeg_and_zoom():
    raw = os.path.join(OUT, "testsrc2.yuv")
    subprocess.run(FFMPEG + ["-f", "lavfi", "-i", "testsrc2=size=352x288:rate=10", "-frames:v", "10",
                             "-pix_fmt", "yuv420p", "-f", "rawvideo", raw], check=True)
    with Demo("fidelity", layout=0, cameras=[0], feeds=[(0, 352, 288, 10, raw)]) as d:
        x0, y0, w, h = d.video
        d.shot("moving", lambda s: not close_to(s.pixel(x0 + w // 2, y0 + h // 2), KEY, 2), "the picture")
        d.command("stop 0")
        time.sleep(1.0)
        shot = d.shot("still")
        # The interior without the frame lines, the title and the zoom label.
        inner = (4, 30, w - 4, h - 4)
        frames = subprocess.run(FFMPEG + ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "352x288", "-i", raw,
                                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                                capture_output=True, check=True).stdout
        size = 352 * 288 * 3
        pictures = [frames[i * size:(i + 1) * size] for i in range(len(frames) // size)]

        def best_match(part):
            refs = [stretched(p, 352, part, w, h) for p in pictures]
            rough = [psnr(shot, (x0, y0), r, w, inner, step=5) for r in refs]
            i = rough.index(max(rough))
            return psnr(shot, (x0, y0), refs[i], w, inner), i, refs[i]

        value, frame, ref = best_match((0, 0, 352, 288))
        g.check(value >= 30, "best match %.1f dB (frame %d) against ffmpeg's decode" % (value, frame))
        print("fidelity: %.1f dB against frame %d" % (value, frame))
        # A patch of one colour bar, against ffmpeg's BT.601.
        worst = 0
        px, py = w // 8, h * 2 // 3
        for dy in range(-5, 5):
            for dx in range(-5, 5):
                k = ((py + dy) * w + px + dx) * 3
                worst = max(worst, max(abs(a - b) for a, b in zip(shot.pixel(x0 + px + dx, y0 + py + dy),
                                                                  ref[k:k + 3])))
        g.check(worst <= 6, "colour patch %d levels from ffmpeg's BT.601" % worst)

        # Zoom: the wheel forward shows the middle 0.9 of the picture over
        # the whole window.
        g.move(x0 + w // 2, y0 + h // 2)
        g.xdo("click", 4)
        g.wait_until(lambda: d.state()["zoom"] == 8, "zoom level 8")
        st = d.state()
        g.check(st["source"] == (18, 14, 334, 273), "zoom source %s" % (st["source"],))
        d.command("start 0")
        time.sleep(0.5)
        d.command("stop 0")
        time.sleep(1.0)
        shot = d.shot("zoom")
        value, frame, _ = best_match((18, 14, 316, 259))
        g.check(value >= 30, "zoomed picture %.1f dB against ffmpeg's decode of the crop" % value)
        # Down six times: level 2, the picture at half size in the middle.
        for _ in range(6):
            g.key("Down")
        g.wait_until(lambda: d.state()["zoom"] == 2, "zoom level 2")
        d.command("start 0")

        def half(s):
            box = s.bbox(x0 + 3, y0 + 30, x0 + w - 3, y0 + h - 3, lambda p: not close_to(p, KEY, 3))
            return box == (x0 + w // 4, y0 + h // 4, x0 + w * 3 // 4, y0 + h * 3 // 4)
        d.shot("zoom-level2", half, "the picture at half size, centred")
        # Escape ends full screen and resets the zoom.
        mark = len(d.lines())
        d.command("fullscreen", "FULLSCREEN")
        g.key("Escape")
        g.wait_until(lambda: ["FULLSCREEN", "0"] in [l.split() for l in d.lines()[mark:]], "full screen to end")
        g.wait_until(lambda: d.state()["zoom"] == 7, "zoom level 7 after full screen")


def test_double_click_and_drag_between_panes():
    with streaming("mouse", count=4, layout=1) as d:
        rects = d.pane_rects(1)
        d.shot("start", lambda s: all(shows(s, r, i) for i, r in enumerate(rects)), "four cameras")
        x, y, w, h = rects[2]
        g.move(x + w // 2, y + h // 2)
        g.xdo("click", "--repeat", 2, "--delay", 80, 1)
        st = g.wait_until(lambda: (lambda s: s if s["layout"] == 0 else None)(d.state()), "the single view")
        g.check((st["first"], st["last"]) == (2, 2), "single view of %s" % st)
        one = d.pane_rects(0)[0]
        d.shot("single", lambda s: shows(s, one, 2), "camera 2 alone")
        g.xdo("click", "--repeat", 2, "--delay", 80, 1)
        st = g.wait_until(lambda: (lambda s: s if s["layout"] == 1 else None)(d.state()), "back to four panes")
        g.check((st["first"], st["last"]) == (0, 3), "back on %s" % st)
        d.shot("back", lambda s: all(shows(s, r, i) for i, r in enumerate(rects)), "the first page again")
        # Drag pane 0 onto pane 1: the cameras swap, in the file too.
        a, b = rects[0], rects[1]
        mark = len(d.lines())
        g.press(a[0] + a[2] // 2, a[1] + a[3] // 2)
        g.move(b[0] + b[2] // 3, b[1] + b[3] // 2)
        g.move(b[0] + b[2] // 2, b[1] + b[3] // 2)
        g.release()
        g.check(d.value("SWAP", mark) == ["1", "0"], "swap %s" % d.lines()[mark:])
        g.check(d.value("SELECT", mark) == ["0"], "the dropped camera is not selected")
        text = open(d.ini).read()
        g.check("0=%s" % mac(1) in text and "1=%s" % mac(0) in text, "[Layout] not swapped in the file")
        shot = d.shot("swapped", lambda s: shows(s, a, 1) and shows(s, b, 0), "the cameras swapped")
        # The selected pane has the yellow frame.
        g.check(shot.pixel(b[0] + b[2] // 2, b[1] + b[3] - 1) == YELLOW or
                shot.pixel(b[0] + b[2] // 2, b[1] + b[3]) == YELLOW, "no yellow frame around the selection")


def test_layout_codes_without_panes_show_sixteen():
    for code in (2, 10, 153, 99):
        with Demo("code%d" % code, layout=code) as d:
            g.check(d.value("LAYOUT")[:4] == ["8", "0", "15", "16"], "layout %s shown as %s" % (code, d.value("LAYOUT")))
            rects = d.pane_rects(8)
            x, y, w, h = rects[15]
            shot = d.shot("panes", lambda s: not close_to(s.pixel(x + w // 2, y + h // 2), KEY, 2), "the panes")
            check_frame_lines(shot, 8, rects, d.video)


def test_pictures_larger_than_a_slot():
    sizes = [(720, 576), (1280, 720), (1920, 1080), (352, 288)]
    feeds = [(k, w, h, 10) for k, (w, h) in enumerate(sizes)]
    with Demo("oversize", layout=1, cameras=range(4), feeds=feeds, env={"WINEDEBUG": "+debugstr,warn+heap"}) as d:
        rects = d.pane_rects(1)
        for second in range(int(os.environ.get("LUMIVEX_OVERSIZE_SECONDS", "60")) // 10):
            d.shot("t%02d" % second, lambda s: all(shows(s, r, i) for i, r in enumerate(rects)),
                   "every camera, scaled into its pane")
            time.sleep(10)
        counters = [int(v) for v in d.command("state", "COUNTERS")]
        g.check(counters[3] == 0, "%d pictures dropped for their size" % counters[3])
        g.check("err:heap" not in d.prog.text(), "heap errors: %s" % d.prog.text()[-2000:])


def test_display_change_rebuilds_then_video_returns():
    with streaming("rebuild", count=4, layout=1) as d:
        rects = d.pane_rects(1)
        d.shot("before", lambda s: all(shows(s, r, i) for i, r in enumerate(rects)), "four cameras")
        for k in range(4):
            d.command("stop %d" % k)
        time.sleep(0.5)
        d.command("displaychange")
        g.wait_until(lambda: d.debug().count("CreateDDrawobject\\n") >= 2, "the rebuild")
        g.check("FreeDDrawObjects\\n" in d.debug(), "nothing released before the rebuild")
        d.shot("logos", lambda s: not any(shows(s, r, i) for i, r in enumerate(rects)), "the logo in every pane")
        for k in range(4):
            d.command("start %d" % k)
        d.shot("after", lambda s: all(shows(s, r, i) for i, r in enumerate(rects)), "video again")


def test_mode_changes_while_sixteen_cameras_stream():
    with streaming("modes") as d:
        rects = d.pane_rects(8)
        d.shot("live", lambda s: all(shows(s, r, i) for i, r in enumerate(rects)), "sixteen cameras")
        for rnd in range(3):
            d.command("mode 2")
            d.shot("playback%d" % rnd, lambda s: not any(shows(s, r, i) for i, r in enumerate(rects)), "logos")
            d.command("mode 1")
            d.shot("live%d" % rnd, lambda s: all(shows(s, r, i) for i, r in enumerate(rects)), "video again")
            d.command("mode 0")
            time.sleep(0.3)
            d.command("mode 1")
            d.shot("setup%d" % rnd, lambda s: all(shows(s, r, i) for i, r in enumerate(rects)), "video after setup")


def test_snapshot_of_a_slot_in_the_desktop_format():
    with streaming("snapshot", count=2, layout=1) as d:
        rects = d.pane_rects(1)
        d.shot("live", lambda s: shows(s, rects[1], 1), "camera 1")
        bmp = os.path.join(d.dir, "slot1.bmp")
        result = d.command("snapshot 1 Z:%s" % bmp.replace("/", "\\"), "SNAPSHOT")
        g.check(result[:3] == ["1", "352", "288"], "snapshot %s" % result)
        rgb = subprocess.run(["convert", bmp, "-crop", "100x40+120+60", "-scale", "1x1!", "-depth", "8", "rgb:-"],
                             capture_output=True).stdout
        g.check(close_to(tuple(rgb[:3]), PALETTE[1], TOL), "snapshot colour %s" % (tuple(rgb[:3]),))


def selected(tests):
    """All tests, or those named in LUMIVEX_VIDEO_TESTS (comma-separated)."""
    names = [n for n in os.environ.get("LUMIVEX_VIDEO_TESTS", "").split(",") if n]
    return [t for t in tests if not names or t.__name__ in names]


if DEPTH16:
    g.main(selected([test_without_cameras_every_pane_shows_the_logo, test_pictures_live_and_the_drop_rules,
                     test_snapshot_of_a_slot_in_the_desktop_format]))
else:
    g.main(selected([test_without_cameras_every_pane_shows_the_logo,
                     test_every_layout_shows_its_cameras_with_titles_and_pages, test_pictures_live_and_the_drop_rules,
                     test_one_pane_matches_ffmpeg_and_zoom, test_double_click_and_drag_between_panes,
                     test_layout_codes_without_panes_show_sixteen, test_pictures_larger_than_a_slot,
                     test_display_change_rebuilds_then_video_returns, test_mode_changes_while_sixteen_cameras_stream,
                     test_snapshot_of_a_slot_in_the_desktop_format]))
