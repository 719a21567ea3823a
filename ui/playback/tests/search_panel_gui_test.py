"""The search panel and the recorded-cameras tree under Xvfb, over recordings
played by the real controllers and media engine.

usage: search_panel_gui_test.py HOST.exe OUTDIR RECINDEX_DIR

Fixtures: ffmpeg makes H.264 files whose pictures carry their frame number as
a bar code (bit b: columns 20b..20b+19 bright); the independent index writer
(recindex_ref.py in RECINDEX_DIR) indexes them on C: for 3 stores across two
months, and once for 40 stores. What a seek must show is ffmpeg's own decode
of the file at that time (-ss). The host (search_panel_host.cpp) logs what
the panel asks of the frame and the display, and its state on key D.
"""
import calendar
import datetime
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "harness"))
import guitest as g  # noqa: E402
import playback_clips  # noqa: E402

HOST, OUT, RECINDEX = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, RECINDEX)
import recindex_ref as R  # noqa: E402

PREFIX = os.environ["WINEPREFIX"]
DRIVE_C = os.path.join(PREFIX, "drive_c")
ROOT = os.path.join(DRIVE_C, "__ZRVREC__")
FPS = playback_clips.FPS
RED, BLUE, YELLOW = (255, 0, 0), (0, 0, 255), (255, 255, 0)
DRAG_CAM = "The selected camera is not in view.\\n Please drag and drop on the view screen!"

TODAY = datetime.date.today()
M = (TODAY.year, TODAY.month)
P = (TODAY.year - 1, 12) if TODAY.month == 1 else (TODAY.year, TODAY.month - 1)


def ini(path):
    import configparser
    c = configparser.ConfigParser(interpolation=None)
    c.optionxform = str
    c.read(path, encoding="latin-1")
    return c


SKIN = ini(os.path.join(os.path.dirname(HOST), "Skin", "SkinInfo.ini"))


def skin_rect(section, index=None):
    keys = ("x", "y", "width", "height") if index is None else \
        tuple("Object%d_%s" % (index, k) for k in ("x", "y", "width", "height"))
    return tuple(int(SKIN.get(section, k)) for k in keys)


# ------------------------------------------------------------------ fixtures

def clip(first, seconds):
    return playback_clips.clip(OUT, first, seconds)


def code_of(gray, w, h):
    return sum(1 << b for b in range(16) if b * 20 + 10 < w and gray[(h // 2) * w + b * 20 + 10] > 128)


def ffmpeg_code(path, t):
    """The bar code of the picture ffmpeg decodes at t seconds into the file."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-ss", str(t), "-i", path, "-frames:v", "1", "-f",
                          "rawvideo", "-pix_fmt", "gray", "-"], check=True, stdout=subprocess.PIPE).stdout
    return code_of(raw, 352, 288)


def write_tree(stores):
    """stores: [(name, {(y, m, d): [(number, clip, (h, m, s), (h, m, s), type)]})]; returns the table's path."""
    subprocess.run(["rm", "-rf", ROOT], check=True)
    os.makedirs(ROOT)
    table = b""
    for i, (name, days) in enumerate(stores):
        key = "00AABB%06X" % (0x100 * len(stores) + i)
        folder = os.path.join(ROOT, key)
        os.makedirs(folder)
        total, dates = 0, []
        for (y, m, d), files in sorted(days.items()):
            day = os.path.join(folder, R.day_name(y, m, d))
            os.makedirs(day)
            day_total, records = 0, []
            for number, path, start, end, rtype in files:
                data = open(path, "rb").read()
                open(os.path.join(day, "%05d.mp4" % number), "wb").write(data)
                day_total += len(data)
                records.append((number, start, end, rtype, name))
            R.write_index(os.path.join(day, "ZRVRecC.ti"), records, day_total)
            total += day_total
            dates.append((y, m, d))
        R.write_data_ti(os.path.join(folder, "Data.ti"), total, dates)
        table += R.pack_camera(name, "10.1.0.%d" % i, key, 1 << 2)  # drive C:
    with open(os.path.join(DRIVE_C, "zrvrec.ti"), "wb") as f:
        f.write(table)
    return "C:\\zrvrec.ti"


# -------------------------------------------------------------------- driver

class Host:
    def __init__(self, table, name):
        self.log = os.path.join(OUT, name + ".log")
        if os.path.exists(self.log):
            os.remove(self.log)
        self.seen = 0
        self.program = g.Program(HOST, [self.log, table])
        g.wait_until(lambda: "READY" in self.lines(), "the host")
        self.rects = {}
        for line in self.lines():
            p = line.split()
            if p[0] in ("PANEL", "TREE"):
                self.rects[p[0]] = tuple(int(v) for v in p[1:5])
        self.frames = {}

    def lines(self):
        return open(self.log).read().splitlines() if os.path.exists(self.log) else []

    def take(self):
        got = self.lines()[self.seen:]
        self.seen += len(got)
        for line in got:
            if line.startswith("FRAME "):
                _, cell, code = line.split()
                self.frames[int(cell)] = int(code)
        return got

    def state(self):
        """The lines since the last call, up to the END of a D dump."""
        g.key("d")
        g.wait_until(lambda: "END" in self.lines()[self.seen:], "the host's state", interval=0.05)
        out = self.take()
        s = {"items": [], "stores": {}, "told": [l for l in out if l.split()[0] in
                                                 ("MSG", "PRINT", "FRAMES", "TRYLOCK", "UNLOCK", "SNAPSHOT",
                                                  "DELETED")]}
        for line in out:
            p = line.split(" ", 5)
            if p[0] == "CAL":
                s["cal"] = (int(p[1]), int(p[2]), int(p[3]), p[4])
            elif p[0] == "FOCUS":
                s["focus"] = int(p[1])
            elif p[0] == "MAPS":
                s["maps"] = tuple(int(v) for v in p[1:4])
            elif p[0] in ("HOURS", "MINUTES", "SECONDS"):
                s[p[0]] = p[1]
            elif p[0] == "ITEM":
                s["items"].append((int(p[1]), int(p[2]), int(p[3]), int(p[4]), p[5]))
            elif p[0] == "STORE":
                s["stores"][int(p[1])] = (int(p[2]), int(p[3]))
            elif p[0] == "SELECTED":
                s["selected"] = int(p[1])
        return s

    def wait_frames(self, want, what):
        """Waits until each cell's latest picture has the wanted code."""
        def done():
            self.take()
            return all(self.frames.get(c) == v for c, v in want.items())
        try:
            g.wait_until(done, what, deadline=30)
        except g.GuiTestError:
            raise g.GuiTestError("%s: cells show %s, expected %s" % (what, self.frames, want))

    def panel_point(self, x, y):
        return self.rects["PANEL"][0] + x, self.rects["PANEL"][1] + y

    def stop(self):
        self.program.stop()


def day_point(host, year, month, day):
    calendar.setfirstweekday(calendar.SUNDAY)
    cx, cy, _, _ = skin_rect("SearchMenu", 1)
    ox, oy, _, _ = skin_rect("Calendar0", 7)
    for row, week in enumerate(calendar.monthcalendar(year, month)):
        if day in week:
            return host.panel_point(cx + ox + week.index(day) * 19, cy + oy + (row + 1) * 14)
    raise AssertionError("no day %d" % day)


def click_day(host, year, month, day):
    x, y = day_point(host, year, month, day)
    g.click(x + 9, y + 7)


def rings(shot, host, year, month, days):
    """Pure red or yellow pixels of each day's circle where only that circle
    passes: its upper-left and upper-right arcs (the circles of neighbouring
    cells touch its sides, top and bottom; the selected day's number is
    yellow itself and lies lower)."""
    out = {}
    for d in days:
        x, y = day_point(host, year, month, d)
        n = 0
        for x0 in (x + 2, x + 13):
            n += shot.count(x0, y, x0 + 4, y + 2, RED) + shot.count(x0, y, x0 + 4, y + 2, YELLOW)
        out[d] = n
    return out


def check_marks(shot, host, year, month, marked):
    days = range(1, calendar.monthrange(year, month)[1] + 1)
    got = rings(shot, host, year, month, days)
    bad = {d: got[d] for d in days if (got[d] >= 6) != (d in marked) or (d not in marked and got[d] > 0)}
    g.check(not bad, "%d-%02d circles %s, marked should be %s" % (year, month, bad, sorted(marked)))


def click_button(host, index):
    x, y, w, h = skin_rect("SearchMenu", index)
    g.click(*host.panel_point(x + w // 2, y + h // 2))


def click_map(host, section, x, y=11):
    mx, my, _, _ = skin_rect(section)
    g.click(*host.panel_point(mx + x, my + y))


def map_pixel(shot, host, section, x, y):
    mx, my, _, _ = skin_rect(section)
    return shot.pixel(*host.panel_point(mx + x, my + y))


def calendar_button(host, index):
    cx, cy, _, _ = skin_rect("SearchMenu", 1)
    x, y, w, h = skin_rect("Calendar0", index)
    g.click(*host.panel_point(cx + x + w // 2, cy + y + h // 2))


def items_by_data(state):
    """Camera items (depth 1) by store: (image, selected image, child image)."""
    out, last = {}, None
    for depth, image, selected, data, text in state["items"]:
        if depth == 1:
            out[data] = [image, selected, None, text]
            last = data
        elif depth == 2 and last is not None:
            out[last][2] = image
    return out


def read_bmp_header(path):
    b = open(path, "rb").read()
    magic, size, _, _, offset = struct.unpack_from("<2sIHHI", b, 0)
    hsize, w, h, planes, bpp, comp = struct.unpack_from("<IiiHHI", b, 14)
    stride = (w * 3 + 3) & ~3
    return dict(magic=magic, size=size, file=len(b), offset=offset, w=w, h=h, bpp=bpp, comp=comp,
                whole=size == len(b) == offset + stride * abs(h))


# --------------------------------------------------------------------- tests

def test_three_stores_two_months():
    a, b, c = clip(0, 120), clip(1000, 120), clip(2000, 60)
    table = write_tree([
        ("Cam 0", {(M[0], M[1], 3): [(0, a, (10, 0, 0), (10, 1, 59), 4), (1, c, (10, 5, 0), (10, 5, 59), 2)],
                   (M[0], M[1], 5): [(0, c, (8, 0, 0), (8, 0, 59), 4)]}),
        ("Cam 1", {(M[0], M[1], 3): [(0, b, (10, 0, 30), (10, 2, 29), 2)]}),
        ("Cam 2", {(P[0], P[1], 20): [(0, c, (12, 0, 0), (12, 0, 59), 4)]}),
    ])
    host = Host(table, "panel_three")
    try:
        s = host.state()
        g.check(s["cal"] == (M[0], M[1], 0, "3.5"), "calendar at the start: %s" % (s["cal"],))
        cams = items_by_data(s)
        g.check(sorted(cams) == [0, 1, 2] and all(v[:3] == [5, 5, 5] for v in cams.values()),
                "tree at the start: %s" % cams)
        g.check(s["items"][0][1] == 2 and s["items"][0][4] == "Recorded Cameras", "root %s" % (s["items"][0],))
        shot = g.wait_screen(lambda sh: min(rings(sh, host, M[0], M[1], [3, 5]).values()) >= 6,
                             "the circles of the 3rd and 5th", save=os.path.join(OUT, "panel_start.png"))
        check_marks(shot, host, M[0], M[1], {3, 5})

        # A day: its cameras get the day's icons, the first one is focused,
        # every cell that has the day opens at its first picture.
        click_day(host, M[0], M[1], 3)
        host.wait_frames({0: 0, 1: 1000}, "first pictures of the day")
        s = host.state()
        cams = items_by_data(s)
        g.check(cams[0][:3] == [4, 7, 9] and cams[1][:3] == [4, 7, 9] and cams[2][:3] == [5, 5, 5],
                "tree after the day: %s" % cams)
        g.check(s["focus"] == 0 and s["selected"] == 0, "focus %s, tree selection %s" % (s["focus"], s["selected"]))
        g.check(s["maps"] == (10, 0, 0), "maps %s" % (s["maps"],))
        g.check(s["HOURS"] == "0" * 10 + "6" + "0" * 13, "hours %s" % s["HOURS"])
        g.check(s["MINUTES"] == "44" + "000" + "2" + "0" * 54, "minutes %s" % s["MINUTES"])
        g.check(s["SECONDS"] == "4" * 60, "seconds %s" % s["SECONDS"])
        shot = g.wait_screen(lambda sh: map_pixel(sh, host, "SearchHourMap", 210, 5) == BLUE, "the hour map",
                             save=os.path.join(OUT, "panel_day.png"))
        # Hour 10 of 20-pixel cells: selected, blue above red; minutes of
        # 8 pixels (the first 9): 0 and 1 continuous, 5 motion.
        for section, x, y, want in [("SearchHourMap", 210, 5, BLUE), ("SearchHourMap", 210, 16, RED),
                                    ("SearchHourMap", 198, 11, YELLOW), ("SearchHourMap", 190, 11, (88, 88, 88)),
                                    ("SearchMinMap", 13, 11, RED), ("SearchMinMap", 45, 11, BLUE),
                                    ("SearchMinMap", 30, 11, (88, 88, 88)), ("SearchSecMap", 197, 11, RED)]:
            got = map_pixel(shot, host, section, x, y)
            g.check(got == want, "%s at %d,%d: %s, expected %s" % (section, x, y, got, want))
        check_marks(shot, host, M[0], M[1], {3, 5})

        # A minute: every visible cell seeks to 10:01:00 and shows what
        # ffmpeg decodes there (store 1's file began at 10:00:30).
        want = {0: ffmpeg_code(a, 60), 1: ffmpeg_code(b, 30)}
        click_map(host, "SearchMinMap", 13)
        host.wait_frames(want, "the pictures of 10:01:00")
        g.check(host.state()["maps"] == (10, 1, 0), "maps after the minute")
        click_button(host, 7)  # next frame
        host.wait_frames({c: v + 1 for c, v in want.items()}, "one picture on")
        click_button(host, 3)  # previous frame
        host.wait_frames(want, "one picture back")
        click_map(host, "SearchSecMap", 9 + 8 * 29 + 4)  # second 30
        host.wait_frames({0: ffmpeg_code(a, 90), 1: ffmpeg_code(b, 60)}, "the pictures of 10:01:30")
        g.check(host.state()["maps"] == (10, 1, 30), "maps after the second")

        # Snapshot of the focused camera: chosen as JPG, written as a BMP.
        for f in ("snap1.jpg", "snap1.bmp"):
            if os.path.exists(os.path.join(DRIVE_C, f)):
                os.remove(os.path.join(DRIVE_C, f))
        click_button(host, 12)
        dialog = g.wait_window("Save Snapshot File...")
        # No window manager gives the dialog the keyboard: it is given here.
        g.xdo("windowfocus", dialog)
        g.wait_until(lambda: g.run(["xdotool", "getwindowfocus"]).stdout.split() == [str(dialog).encode()],
                     "the dialog's keyboard focus", deadline=20)
        g.xdo("type", "--delay", "40", "C:\\snap1.jpg")
        g.key("Return")
        g.wait_until(lambda: any(l.startswith("SNAPSHOT") for l in host.lines()[host.seen:]), "the snapshot")
        told = host.state()["told"]
        g.check("SNAPSHOT C:\\snap1.jpg 1" in told, "snapshot: %s" % told)
        bmp = read_bmp_header(os.path.join(DRIVE_C, "snap1.bmp"))
        g.check(bmp["magic"] == b"BM" and (bmp["w"], bmp["h"], bmp["bpp"], bmp["comp"]) == (352, 288, 24, 0)
                and bmp["offset"] == 54 and bmp["whole"], "snapshot BMP %s" % bmp)
        g.check(not os.path.exists(os.path.join(DRIVE_C, "snap1.jpg")), "a .jpg file was written")

        click_button(host, 13)
        g.check("PRINT 0,1,2" in host.state()["told"], "print")

        # The played day is deleted: released by the close, unmarked, reset.
        click_day(host, M[0], M[1], 5)
        host.wait_frames({0: 2000}, "the first picture of the 5th")
        host.state()
        g.key("x")
        g.wait_until(lambda: any(l.startswith("DELETED") for l in host.lines()[host.seen:]), "the deletion")
        s = host.state()
        g.check(s["told"] == ["TRYLOCK 0 1", "UNLOCK 0", "DELETED 0"], "deletion: %s" % s["told"])
        g.check(s["cal"] == (M[0], M[1], 5, "3"), "calendar after the deletion: %s" % (s["cal"],))
        g.check(s["stores"][0] == (0, -2), "store 0 after the deletion: %s" % (s["stores"][0],))
        g.check(s["HOURS"] == "0" * 24, "the maps are cleared: %s" % s["HOURS"])
        g.check(items_by_data(s)[0][:3] == [5, 5, 5], "store 0's icons after the deletion")
        day5 = os.path.join(ROOT, "00AABB%06X" % 0x300, R.day_name(M[0], M[1], 5))
        g.check(not os.path.exists(day5), "the day's files are still there")
        shot = g.wait_screen(lambda sh: rings(sh, host, M[0], M[1], [5])[5] == 0, "day 5 without its circle",
                             save=os.path.join(OUT, "panel_deleted.png"))
        check_marks(shot, host, M[0], M[1], {3})

        # The other month: its marks, no day highlighted; back again.
        calendar_button(host, 3)
        s = host.state()
        g.check(s["cal"] == (P[0], P[1], 0, "20"), "previous month: %s" % (s["cal"],))
        shot = g.wait_screen(lambda sh: rings(sh, host, P[0], P[1], [20])[20] >= 6, "the previous month's circle")
        check_marks(shot, host, P[0], P[1], {20})
        calendar_button(host, 4)
        g.check(host.state()["cal"] == (M[0], M[1], 5, "3"), "back to the selected month")
    finally:
        host.stop()


def test_forty_stores():
    c = clip(2000, 60)
    stores = [("Cam %d" % i, {}) for i in range(40)]
    stores[1][1][(M[0], M[1], 7)] = [(0, c, (9, 0, 0), (9, 0, 59), 4)]
    stores[33][1][(M[0], M[1], 9)] = [(0, c, (14, 0, 0), (14, 0, 59), 2)]
    stores[39][1][(M[0], M[1], 9)] = [(0, c, (15, 0, 0), (15, 0, 59), 4)]
    host = Host(write_tree(stores), "panel_forty")
    try:
        s = host.state()
        g.check(s["cal"][3] == "7.9", "calendar marks %s" % (s["cal"],))
        shot = g.wait_screen(lambda sh: min(rings(sh, host, M[0], M[1], [7, 9]).values()) >= 6,
                             "the circles of the 7th and 9th", save=os.path.join(OUT, "panel_forty.png"))
        check_marks(shot, host, M[0], M[1], {7, 9})
        click_day(host, M[0], M[1], 9)
        s = host.state()
        cams = items_by_data(s)
        g.check(sorted(cams) == [1, 33, 39], "tree stores %s" % sorted(cams))
        g.check(cams[33][:3] == [4, 7, 9] and cams[39][:3] == [4, 7, 9] and cams[1][:3] == [5, 5, 5],
                "tree after the 9th: %s" % cams)
        g.check(s["stores"][1][0] == 0 and s["stores"][33][0] == 1 and s["stores"][39][0] == 1,
                "day marks %s" % {k: s["stores"][k] for k in (1, 33, 39)})
        g.check(s["focus"] == 33 and s["HOURS"][14] == "2", "focus %s, hours %s" % (s["focus"], s["HOURS"]))
        # Store 33 is in no display cell: a map click seeks nothing.
        click_map(host, "SearchHourMap", 14 * 20 + 10)
        g.check(host.state()["told"] == ["MSG " + DRAG_CAM], "map click of a camera not in view")
    finally:
        host.stop()


g.main([test_three_stores_two_months, test_forty_stores])
