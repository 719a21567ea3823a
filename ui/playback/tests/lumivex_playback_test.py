"""The viewer itself (Lumivex.exe) in playback mode under Xvfb, over
recordings in its own storage, driven by real clicks and drags: the search
panel and the recorded-cameras tree of the main frame, the playback
controller behind them, the video display in front and the print dialog.

usage: lumivex_playback_test.py LUMIVEX.exe INSPECTOR.exe SOURCE_DIR OUTDIR   (under winerun --netns --exec)

Fixtures: ffmpeg makes H.264 files whose pictures carry their frame number
as a bar code (bit b: columns 20b..20b+19 bright); the independent index
writer (recindex_ref.py) indexes them on C: and lists their cameras in the
viewer's zrvrec.ti. The pictures a pane shows are read from screenshots of
the pane, the tree through the window inspector.
"""
import calendar
import configparser
import datetime
import os
import shutil
import subprocess
import sys
import time

VIEWER, INSPECTOR, SRC, OUT = sys.argv[1:5]
sys.path.insert(0, os.path.join(SRC, "tests", "harness"))
sys.path.insert(0, os.path.join(SRC, "viewer_services", "recording", "tests"))
import guitest as g  # noqa: E402
import playback_clips  # noqa: E402
import recindex_ref as R  # noqa: E402
import viewer_fixture as vf  # noqa: E402

ins = g.Inspector(INSPECTOR)
DRIVE_C = os.path.join(os.environ["WINEPREFIX"], "drive_c")
ROOT = os.path.join(DRIVE_C, "__ZRVREC__")
FPS = playback_clips.FPS
RED, BLUE, GREY = (255, 0, 0), (0, 0, 255), (88, 88, 88)
TODAY = datetime.date.today()
M = (TODAY.year, TODAY.month)
ID_SEARCH_PANEL, ID_VIDEO, ID_MODE_MENU, ID_TREE_WND, ID_TREE = 302, 300, 309, 310, 2211
ID_PLAYBACK_BUTTON = 1166
TVM_GETITEMHEIGHT, TVM_GETINDENT = 0x111C, 0x1106


def clip(first, seconds):
    return playback_clips.clip(OUT, first, seconds)


def ffmpeg_code(path, t):
    """The bar code of the picture ffmpeg decodes at t seconds into the file."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-ss", str(t), "-i", path, "-frames:v", "1", "-f",
                          "rawvideo", "-pix_fmt", "gray", "-"], check=True, stdout=subprocess.PIPE).stdout
    return sum(1 << b for b in range(16) if b * 20 + 10 < 352 and raw[144 * 352 + b * 20 + 10] > 128)


class Viewer:
    """A copy of the viewer with its skin and language files, no cameras, a
    2 x 2 layout, and recordings of `stores` in its storage:
    [(name, {(y, m, d): [(number, clip, (h, m, s), (h, m, s), type)]})]."""

    def __init__(self, name, stores):
        self.dir = os.path.join(OUT, name)
        self.exe = vf.program_folder(self.dir, VIEWER)
        vf.write_config(self.dir, ["[General]", "ConnCamCount=0", "Layout=1", "LogItems=0"])
        subprocess.run(["rm", "-rf", ROOT], check=True)
        os.makedirs(ROOT)
        table = b""
        for i, (cam, days) in enumerate(stores):
            key = "00AABB%06X" % (0x100 + i)
            folder = os.path.join(ROOT, key)
            os.makedirs(folder)
            total, dates = 0, []
            for (y, m, d), files in sorted(days.items()):
                day = os.path.join(folder, R.day_name(y, m, d))
                os.makedirs(day)
                day_total, records = 0, []
                for number, path, start, end, rtype in files:
                    shutil.copy(path, os.path.join(day, "%05d.mp4" % number))
                    day_total += os.path.getsize(path)
                    records.append((number, start, end, rtype, cam))
                R.write_index(os.path.join(day, "ZRVRecC.ti"), records, day_total)
                total += day_total
                dates.append((y, m, d))
            R.write_data_ti(os.path.join(folder, "Data.ti"), total, dates)
            table += R.pack_camera(cam, "10.1.0.%d" % i, key, 1 << 2)  # drive C:
        with open(os.path.join(self.dir, "zrvrec.ti"), "wb") as f:
            f.write(table)
        skin = configparser.ConfigParser(interpolation=None)
        skin.optionxform = str
        skin.read(os.path.join(self.dir, "Skin", "SkinInfo.ini"), encoding="latin-1")
        self.skin = skin

    def start(self):
        self.program = g.Program(self.exe, cwd=self.dir)
        return self.program

    def skin_rect(self, section, index=None):
        keys = ("x", "y", "width", "height") if index is None else \
            tuple("Object%d_%s" % (index, k) for k in ("x", "y", "width", "height"))
        return tuple(int(self.skin.get(section, k)) for k in keys)


class NoModeMenu(Exception):
    """A viewer built without its mode menu has no way into playback mode."""


class Playback:
    """The viewer's frame switched to playback mode by its mode menu."""

    def __init__(self, viewer):
        self.v = viewer

        def frame():
            for w in ins.top("Zarvo View"):
                r = w["rect"]
                if r[2] - r[0] == 1024 and r[3] - r[1] == 768:
                    return w
            return None
        self.frame = g.wait_until(frame, "the main frame", 90, interval=0.5)["hwnd"]
        kids = ins.children(self.frame)
        if ID_MODE_MENU not in kids:
            raise NoModeMenu()
        button = {w["id"]: w for w in ins.dump(kids[ID_MODE_MENU]["hwnd"])}[ID_PLAYBACK_BUTTON]
        self.click_rect(button["rect"])
        g.wait_until(lambda: ins.children(self.frame)[ID_SEARCH_PANEL]["visible"], "the search panel shown", 30)
        kids = ins.children(self.frame)
        self.panel = kids[ID_SEARCH_PANEL]["rect"]
        self.video = kids[ID_VIDEO]["rect"]
        g.check(kids[ID_TREE_WND]["visible"] and kids[ID_TREE_WND]["text"] == "SearchCameraWnd",
                "the recorded-cameras tree window %s" % kids[ID_TREE_WND])
        self.tree = {w["id"]: w for w in ins.dump(kids[ID_TREE_WND]["hwnd"])}[ID_TREE]
        g.screenshot(save=os.path.join(OUT, "lumivex_playback_mode.png"))

    @staticmethod
    def click_rect(r):
        g.click((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)

    def at(self, x, y):
        return self.panel[0] + x, self.panel[1] + y

    # ---- the tree
    def items(self):
        return ins.tree(self.tree["hwnd"])

    def item_point(self, row):
        """A point on the label of the tree's visible row (0: the root)."""
        height = ins.send(self.tree["hwnd"], TVM_GETITEMHEIGHT)
        indent = ins.send(self.tree["hwnd"], TVM_GETINDENT)
        r = self.tree["rect"]
        return r[0] + 2 + indent * (1 if row else 0) + 16 + 14, r[1] + 2 + row * height + height // 2

    def drag_to_pane(self, row, pane):
        x, y = self.item_point(row)
        px, py = self.pane_centre(pane)
        g.press(x, y)
        for k in range(1, 11):
            g.move(x + (px - x) * k // 10, y + (py - y) * k // 10)
            time.sleep(0.05)
        g.release(px, py)

    # ---- the calendar, the maps and the buttons of the search panel
    def click_day(self, year, month, day):
        calendar.setfirstweekday(calendar.SUNDAY)
        cx, cy, _, _ = self.v.skin_rect("SearchMenu", 1)
        ox, oy, _, _ = self.v.skin_rect("Calendar0", 7)
        for row, week in enumerate(calendar.monthcalendar(year, month)):
            if day in week:
                x, y = self.at(cx + ox + week.index(day) * 19, cy + oy + (row + 1) * 14)
                return g.click(x + 9, y + 7)
        raise AssertionError("no day %d" % day)

    def click_button(self, index):
        x, y, w, h = self.v.skin_rect("SearchMenu", index)
        g.click(*self.at(x + w // 2, y + h // 2))

    def map_point(self, section, x, y=11):
        mx, my, _, _ = self.v.skin_rect(section)
        return self.at(mx + x, my + y)

    # ---- the panes (2 x 2)
    def pane_rect(self, pane):
        l, t, r, b = self.video
        w, h = (r - l) // 2, (b - t) // 2
        return l + (pane % 2) * w, t + (pane // 2) * h, w, h

    def pane_centre(self, pane):
        x, y, w, h = self.pane_rect(pane)
        return x + w // 2, y + h // 2

    def code(self, shot, pane):
        """The frame number the pane shows: the bar code on its middle row."""
        x, y, w, h = self.pane_rect(pane)
        out = 0
        for b in range(16):
            if b * 20 + 10 >= 352:
                break
            px = shot.pixel(x + (b * 20 + 10) * w // 352, y + h // 2)
            if sum(px) > 3 * 128:
                out |= 1 << b
        return out

    def wait_codes(self, want, what, save=None):
        got = {}

        def done(shot):
            got.update({p: self.code(shot, p) for p in want})
            return all(got[p] == c for p, c in want.items())
        try:
            return g.wait_screen(done, what, deadline=30, save=save)
        except g.GuiTestError:
            raise g.GuiTestError("%s: panes show %s, expected %s" % (what, got, want))

    def close(self):
        ins.post(self.frame, g.WM_CLOSE)
        g.check(self.v.program.wait(60) == 0, "exit code")


def camera_items(items):
    """Camera items (level 1) by store: (image, selected)."""
    return {i["data"]: (i["image"], bool(i["state"] & 2)) for i in items if i["level"] == 1}


def fixtures():
    a, b, c = clip(0, 120), clip(1000, 120), clip(2000, 60)
    return a, b, [
        ("Cam 0", {(M[0], M[1], 3): [(0, a, (10, 0, 0), (10, 1, 59), 4), (1, c, (10, 5, 0), (10, 5, 59), 2)],
                   (M[0], M[1], 5): [(0, c, (8, 0, 0), (8, 0, 59), 4)]}),
        ("Cam 1", {(M[0], M[1], 3): [(0, b, (10, 0, 30), (10, 2, 29), 2)]}),
        ("Cam 2", {(M[0], M[1], 9): [(0, c, (12, 0, 0), (12, 0, 59), 4)]}),
    ]


def test_a_dragged_camera_plays_its_day_and_the_maps_mark_its_minutes():
    a, b, stores = fixtures()
    v = Viewer("playback_play", stores)
    with v.start():
        pb = Playback(v)
        cams = g.wait_until(lambda: camera_items(pb.items()), "the recorded cameras in the tree", 20)
        g.check(sorted(cams) == [0, 1, 2] and all(img == 5 for img, _ in cams.values()),
                "tree on entering playback: %s" % cams)
        pb.drag_to_pane(1, 0)  # Cam 0 (the tree sorts by name) into the first pane
        pb.click_day(M[0], M[1], 3)
        g.wait_until(lambda: camera_items(pb.items())[0][0] == 4, "Cam 0 with the day's icon", 20)
        cams = camera_items(pb.items())
        g.check(cams[1][0] == 4 and cams[2][0] == 5, "tree after the 3rd: %s" % cams)
        pb.wait_codes({0: 0}, "the first picture of the day in pane 0",
                      save=os.path.join(OUT, "lumivex_playback_day.png"))
        shot = g.screenshot(save=os.path.join(OUT, "lumivex_playback_maps.png"))
        # Hour 10 of 20-pixel cells: blue above red (both kinds); minutes of
        # 8 pixels (the first 9): 0 and 1 continuous, 5 motion, 3 none.
        for section, x, y, want in [("SearchHourMap", 210, 5, BLUE), ("SearchHourMap", 210, 16, RED),
                                    ("SearchHourMap", 190, 11, GREY), ("SearchMinMap", 5, 11, RED),
                                    ("SearchMinMap", 13, 11, RED), ("SearchMinMap", 30, 11, GREY),
                                    ("SearchMinMap", 45, 11, BLUE), ("SearchMinMap", 53, 11, GREY)]:
            got = shot.pixel(*pb.map_point(section, x, y))
            g.check(got == want, "%s at %d,%d: %s, expected %s" % (section, x, y, got, want))

        pb.click_button(5)  # play
        time.sleep(2)
        s1 = g.screenshot(save=os.path.join(OUT, "lumivex_playing_1.png"))
        time.sleep(2)
        s2 = g.screenshot(save=os.path.join(OUT, "lumivex_playing_2.png"))
        c1, c2 = pb.code(s1, 0), pb.code(s2, 0)
        g.check(0 < c1 < c2 <= 120 * FPS, "pane 0 while playing: picture %d, 2 s later %d" % (c1, c2))
        g.check(5 <= c2 - c1 <= 15, "about 2 s of pictures at 5 a second: %d" % (c2 - c1))
        pb.click_button(5)  # pause

        # The print button runs the print dialog over the pane.
        pid = {w["hwnd"]: w for w in ins.windows()}[pb.frame]["pid"]
        pb.click_button(13)
        dialog = g.wait_until(lambda: [w for w in ins.windows() if w["pid"] == pid and w["visible"]
                                       and w["class"] == "#32770"], "the print dialog", 30)[0]
        g.screenshot(save=os.path.join(OUT, "lumivex_print.png"))
        ins.post(dialog["hwnd"], g.WM_CLOSE)
        g.wait_until(lambda: not [w for w in ins.windows() if w["hwnd"] == dialog["hwnd"] and w["visible"]],
                     "the print dialog closed", 30)
        pb.close()


def test_a_pane_click_focuses_its_camera_and_a_minute_seeks_every_pane():
    a, b, stores = fixtures()
    v = Viewer("playback_seek", stores)
    with v.start():
        pb = Playback(v)
        pb.drag_to_pane(1, 0)  # Cam 0
        pb.drag_to_pane(2, 1)  # Cam 1
        pb.click_day(M[0], M[1], 3)
        pb.wait_codes({0: 0, 1: 1000}, "the first pictures of the day")
        # The press that dragged Cam 1 selected it: it keeps the focus, and
        # its maps show motion only, 10:00:30 to 10:02:29.
        g.check(camera_items(pb.items())[1][1], "Cam 1 is focused: %s" % camera_items(pb.items()))
        shot = g.wait_screen(lambda sh: sh.pixel(*pb.map_point("SearchHourMap", 210, 16)) == BLUE,
                             "Cam 1's hour map", save=os.path.join(OUT, "lumivex_two_panes.png"))
        for x, want in [(5, BLUE), (13, BLUE), (21, BLUE), (30, GREY), (45, GREY)]:
            got = shot.pixel(*pb.map_point("SearchMinMap", x))
            g.check(got == want, "Cam 1's minute map at %d: %s, expected %s" % (x, got, want))

        # A click on the first pane focuses Cam 0: the tree selects it and
        # the maps are its own.
        g.click(*pb.pane_centre(0))
        g.wait_until(lambda: camera_items(pb.items())[0][1], "Cam 0 selected in the tree", 20)
        shot = g.wait_screen(lambda sh: sh.pixel(*pb.map_point("SearchHourMap", 210, 16)) == RED,
                             "Cam 0's hour map", save=os.path.join(OUT, "lumivex_pane_focus.png"))
        for x, want in [(5, RED), (13, RED), (21, GREY), (45, BLUE)]:
            got = shot.pixel(*pb.map_point("SearchMinMap", x))
            g.check(got == want, "Cam 0's minute map at %d: %s, expected %s" % (x, got, want))

        # Minute 1: both panes show what ffmpeg decodes at 10:01:00.
        g.click(*pb.map_point("SearchMinMap", 13))
        pb.wait_codes({0: ffmpeg_code(a, 60), 1: ffmpeg_code(b, 30)}, "the pictures of 10:01:00",
                      save=os.path.join(OUT, "lumivex_seek.png"))
        pb.click_button(7)  # next frame
        pb.wait_codes({0: ffmpeg_code(a, 60) + 1, 1: ffmpeg_code(b, 30) + 1}, "one picture on")
        pb.close()


def main(tests):
    """g.main, except that a viewer without its mode menu skips (exit 77)."""
    failed = skipped = 0
    for t in tests:
        try:
            t()
            print("PASS", t.__name__)
        except NoModeMenu:
            skipped += 1
            print("SKIP", t.__name__ + ": the viewer has no mode menu (%d) to enter playback mode" % ID_MODE_MENU)
        except Exception as e:  # noqa: BLE001 - a test reports every failure
            failed += 1
            print("FAIL", t.__name__ + ":", e)
        sys.stdout.flush()
    sys.exit(1 if failed else 77 if skipped else 0)


main([test_a_dragged_camera_plays_its_day_and_the_maps_mark_its_minutes,
      test_a_pane_click_focuses_its_camera_and_a_minute_seeks_every_pane])
