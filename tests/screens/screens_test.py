"""Screenshots of every mode of the viewer (Lumivex.exe) against simulated
cameras, driven with real clicks under Xvfb and kept in OUTDIR:

- live in the 1, 4, 9 and 16 pane layouts and in full screen: every pane's
  picture against ffmpeg's decode of the camera's clip (best-matching frame,
  luma over 3 x 3 blocks, >= 30 dB), its title drawn;
- the logs view, the add-camera dialog (a camera found by the search), the
  skinned message box (the exit question, answered with OK at the end);
- setup: the storage page, the schedule page and the holiday dialog;
- playback of today's recording of the first camera (its own clip, indexed
  by the independent index writer): the recorded-cameras tree, the hour map
  marking the recorded hour, the first pane against the clip.

On every screen the panels are compared with the shipped skin's bitmaps at
the rectangles resources/skin/skin_table.py gives (a button with any of its
three cells), the windows of the children being left out, and the texts the
window inspector reads are compared with the English language file.

usage: screens_test.py LUMIVEX.exe INSPECTOR.exe SOURCE_DIR OUTDIR   (under winerun --netns --exec)
"""
import configparser
import datetime
import os
import shutil
import subprocess
import sys
import time

import numpy as np

VIEWER, INSPECTOR, SRC, OUT = sys.argv[1:5]
sys.path.insert(0, os.path.join(SRC, "tests", "harness"))
sys.path.insert(0, os.path.join(SRC, "tools", "camsim", "tests"))
sys.path.insert(0, os.path.join(SRC, "resources", "skin"))
sys.path.insert(0, os.path.join(SRC, "viewer_services", "recording", "tests"))
import guitest as g  # noqa: E402
import recindex_ref  # noqa: E402
import simharness  # noqa: E402
import picture_match as pm  # noqa: E402
import viewer_fixture  # noqa: E402
import skin_table  # noqa: E402

ins = g.Inspector(INSPECTOR)
MEDIA = {"media": {"width": 320, "height": 240, "fps": 25, "seconds": 4}}
CONFIGURED = 16  # the 17th camera is left for the search
MIN_PSNR = 30.0
SKIN_MATCH = 0.97  # share of a bitmap's pixels on screen as the skin has them
TOLERANCE = 8      # per channel
SCREEN_W, SCREEN_H = (int(v) for v in g.run(["xdotool", "getdisplaygeometry"]).stdout.split())
# Where the pointer rests for a screenshot: on the frame's desk below the
# mode menu (the frame is centred on the display), over nothing that reacts.
NEUTRAL = ((SCREEN_W - skin_table.FRAME_W) // 2 + 90, (SCREEN_H - skin_table.FRAME_H) // 2 + 700)

IDOK, IDCANCEL = 1, 2
LIVE_WINDOW, CAMERA_PANEL, LAYOUT_MENU, CLOCK, LOGO, BOTTOM_MENU, SETUP, MODE_MENU = \
    300, 301, 303, 304, 305, 306, 308, 309
SETUP_BUTTON, PLAYBACK_BUTTON, LOGS_BUTTON = 1164, 1166, 1167
SEARCH_PANEL, RECORDED_TREE_WND, RECORDED_TREE = 302, 310, 2211
RECORDED_FROM, RECORDED_TO = (10, 0, 0), (10, 0, 3)  # today's recording of the first camera, continuous
RED = (255, 0, 0)  # a map cell of continuous recording
LAYOUT_FIRST_ID = 2101  # layout menu buttons 2101..2108; 2107 full screen
STORAGE_PAGE, SCHEDULE_PAGE, SCHEDULE_BUTTON, GO_LIVE = 136, 134, 1153, 1157
SET_HOLIDAY = 1252
CONNECT_BUTTON, TREE_ID = 2213, 1172
TVM_SELECTITEM, TVGN_CARET, TVM_GETITEMHEIGHT = 0x110B, 9, 0x111C

# The frame's panels by skin section and window id.
LIVE_PANELS = [("LogoWnd", LOGO), ("ClockWnd", CLOCK), ("CameraStatusWnd", CAMERA_PANEL), ("ModeMenu", MODE_MENU),
               ("LayoutMenu", LAYOUT_MENU), ("BottomMenu", BOTTOM_MENU)]


# ------------------------------------------------------------------ references

def read_lang():
    p = configparser.ConfigParser(interpolation=None, strict=False)
    p.optionxform = str
    with open(os.path.join(SRC, "resources", "Lumivexlang_en.ini"), encoding="utf-16") as f:
        p.read_string(f.read())
    return p


LANG = read_lang()


def lang(section, key):
    return LANG.get(section, key).replace("\\n", "\n")


class Skin:
    """The skin shipped beside the built viewer: its SkinInfo.ini names each
    object's bitmap, skin_table.py gives the objects' rectangles."""

    def __init__(self, folder):
        self.folder = folder
        self.ini = configparser.ConfigParser(interpolation=None, strict=False)
        self.ini.optionxform = str
        self.ini.read(os.path.join(folder, "SkinInfo.ini"), encoding="latin-1")
        self.cache = {}

    def bitmap(self, section, index):
        key = (section, index)
        if key not in self.cache:
            name = self.ini.get(section, "Object%d" % index)
            self.cache[key] = pm.read_image(os.path.join(self.folder, name))
        return self.cache[key]

    def obj(self, section, index):
        return next(o for o in skin_table.SECTIONS[section]["objects"] if o["index"] == index)

    def keys(self, section):
        return skin_table.SECTIONS[section]["keys"]


SKIN = Skin(os.path.join(os.path.dirname(VIEWER), "Skin"))


def match(shot, x, y, picture, masks=()):
    """Share of the picture's pixels that the screen shows at x, y (within
    TOLERANCE), leaving out the mask rectangles (screen x0, y0, x1, y1)."""
    h, w = picture.shape[:2]
    region = shot[y:y + h, x:x + w].astype(int)
    if region.shape[:2] != (h, w):
        return 0.0
    # The key colour is transparent where the skin blits with it.
    keep = np.any(picture != skin_table.KEY, axis=2)
    for x0, y0, x1, y1 in masks:
        keep[max(0, y0 - y):max(0, y1 - y), max(0, x0 - x):max(0, x1 - x)] = False
    if not keep.any():
        return 1.0
    close = np.all(np.abs(region - picture.astype(int)) <= TOLERANCE, axis=2)
    return float(close[keep].mean())


def best_cell(shot, x, y, strip, cells):
    """A button strip's best-matching cell: (share, cell)."""
    cw = strip.shape[1] // cells
    return max((match(shot, x, y, strip[:, k * cw:(k + 1) * cw]), k) for k in range(cells))


# ------------------------------------------------------------------ the viewer

class Viewer:
    """A folder with the program, its skin, the language files, the
    simulator's key file and an INI of the configured cameras in the 2 x 2
    layout with a storage quota."""

    def __init__(self, sim, cameras):
        self.dir = os.path.join(OUT, "viewer")
        self.exe = viewer_fixture.program_folder(self.dir, VIEWER, skin=SKIN.folder)
        general = [("Layout", 1), ("Storage2", 5000000000), ("LogItems", 0xFF)]
        viewer_fixture.write_config(self.dir, viewer_fixture.camera_config(sim.iv, sim.key, cameras, general),
                                    sim.key_file)
        self.sim = sim
        self.record(cameras[0])

    def record(self, cam):
        """Today's recording of the camera's own clip on C:, indexed by the
        independent index writer and listed in the viewer's zrvrec.ti."""
        root = os.path.join(os.environ["WINEPREFIX"], "drive_c", "__ZRVREC__")
        shutil.rmtree(root, ignore_errors=True)
        d = datetime.date.today()
        day = os.path.join(root, cam["mac"], recindex_ref.day_name(d.year, d.month, d.day))
        os.makedirs(day)
        mp4 = os.path.join(day, "00000.mp4")
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-framerate", str(MEDIA["media"]["fps"]), "-i",
                        cam["h264"], "-c", "copy", mp4], check=True)
        size = os.path.getsize(mp4)
        recindex_ref.write_index(os.path.join(day, "ZRVRecC.ti"), [(0, RECORDED_FROM, RECORDED_TO, 4, cam["name"])],
                                 size)
        recindex_ref.write_data_ti(os.path.join(root, cam["mac"], "Data.ti"), size, [(d.year, d.month, d.day)])
        with open(os.path.join(self.dir, "zrvrec.ti"), "wb") as f:
            f.write(recindex_ref.pack_camera(cam["name"], cam["ip"], cam["mac"], 1 << 2))  # drive C:

    def start(self):
        return g.Program(self.exe, cwd=self.dir, env={"LUMIVEX_CREDENTIAL_KEY": self.sim.key_file,
                                                      "LUMIVEX_SSDP_DOMAIN": simharness.DOMAIN})


def main_frame(deadline=90):
    def find():
        for w in ins.top(lang("General", "ProductName")):
            r = w["rect"]
            if r[2] - r[0] == skin_table.FRAME_W and r[3] - r[1] == skin_table.FRAME_H:
                return w
        return None
    return g.wait_until(find, "the main frame", deadline, interval=0.5)


class Windows:
    """One reading of a window and its descendants."""

    def __init__(self, top):
        self.all = ins.dump(top["hwnd"])
        self.top = self.all[0]

    def kids(self, parent):
        return [w for w in self.all if w["parent"] == parent["hwnd"]]

    def child(self, parent, cid):
        # A skinned dialog's caption close button may share IDCANCEL with
        # its Cancel button; it is the one of the caption's 20 x 20 size.
        hits = [w for w in self.kids(parent) if w["id"] == cid
                and not (cid == IDCANCEL and w["rect"][2] - w["rect"][0] == 20 == w["rect"][3] - w["rect"][1])]
        g.check(len(hits) == 1, "child %d of %s: %d windows" % (cid, parent["class"], len(hits)))
        return hits[0]


def centre(w):
    r = w["rect"]
    return (r[0] + r[2]) // 2, (r[1] + r[3]) // 2


def click(w):
    g.click(*centre(w))


class Screen:
    """One screen's findings; a failing check is noted and the next goes on,
    so that one run reports every screen."""

    def __init__(self, name):
        self.name = name
        self.problems = []
        self.shot = None
        self.png = os.path.join(OUT, "%s.png" % name)

    def take(self):
        # The pointer off the frame: a tooltip of the last button clicked
        # would cover its neighbours.
        g.move(*NEUTRAL)
        g.wait_until(lambda: not [w for w in ins.windows() if w["class"] == "tooltips_class32" and w["visible"]],
                     "no tooltip shown", 15, interval=0.3)
        s = g.screenshot(save=self.png)
        self.shot = np.frombuffer(s.data, np.uint8).reshape(s.height, s.width, 3)
        return self.shot

    def note(self, ok, what):
        if not ok:
            self.problems.append(what)

    def text(self, window, want, what):
        got = ins.text(window["hwnd"])
        self.note(got == want, "%s: text %r, the language file's %r" % (what, got, want))

    def panel(self, ws, window, section, origin=None, masks=(), match_bg=SKIN_MATCH):
        """The section's background at the window and its buttons at their
        rectangles, each a child window showing one of its cells."""
        x, y = origin or window["rect"][:2]
        kids = [k for k in ws.kids(window) if k["visible"]]
        bg = SKIN.obj(section, 0)
        # Plain objects drawn over the background (the bottom menu's accent
        # line) at their own rectangles.
        over = [o for o in skin_table.SECTIONS[section]["objects"] if o["kind"] == "plain" and o["index"] > 0]
        for o in over:
            ox, oy, ow, oh = o["rect"]
            share = match(self.shot, x + ox, y + oy, SKIN.bitmap(section, o["index"]), [k["rect"] for k in kids])
            self.note(share >= SKIN_MATCH, "%s object %d: %.3f of the skin's pixels" % (section, o["index"], share))
            masks = list(masks) + [(x + ox, y + oy, x + ox + ow, y + oy + oh)]
        if bg["kind"] == "plain":
            ox, oy = x + bg["rect"][0], y + bg["rect"][1]
            share = match(self.shot, ox, oy, SKIN.bitmap(section, 0), [k["rect"] for k in kids] + list(masks))
            print("  %s %s background: %.3f" % (self.name, section, share))
            self.note(share >= match_bg, "%s background: %.3f of the skin's pixels" % (section, share))
        for o in skin_table.SECTIONS[section]["objects"]:
            if o["kind"] != "button":
                continue
            bx, by, bw, bh = o["rect"]
            at = [x + bx, y + by, x + bx + bw, y + by + bh]
            button = [k for k in kids if k["rect"] == at]
            if section == "ConfigWnd" and o["index"] in (1, 2, 5):
                continue  # made and kept hidden
            if not button:
                self.problems.append("%s object %d: no button window at %s" % (section, o["index"], at))
                continue
            share, cell = best_cell(self.shot, at[0], at[1], SKIN.bitmap(section, o["index"]), 3)
            self.note(share >= SKIN_MATCH, "%s button %d: %.3f of its best cell %d" % (section, o["index"],
                                                                                      share, cell))

    def framed_dialog(self, ws):
        """A skinned dialog's caption (left and right ends of the strip), its
        frame corners and its close button."""
        d = ws.top
        x0, y0, x1, y1 = d["rect"]
        cap = SKIN.bitmap("CaptionBar", 0)
        cell = cap.shape[1] // 3
        kids = [k["rect"] for k in ws.kids(d) if k["visible"]]
        # The caption text is written on the strip's left end; the right end is plain.
        share = match(self.shot, x1 - cell, y0, cap[:, 2 * cell:], kids)
        self.note(share >= SKIN_MATCH, "caption's right end: %.3f" % share)
        share = match(self.shot, x0, y0, cap[:, :cell], kids)
        self.note(share >= 0.85, "caption's left end: %.3f" % share)
        frame = SKIN.bitmap("LogsView", 0)
        fw = frame.shape[1] // 8
        ch = cap.shape[0]
        # Cells 0, 2, 3 and 5 of the strip: top-left, top-right, bottom-left, bottom-right.
        for k, (cx, cy) in zip((0, 2, 3, 5), [(x0, y0 + ch), (x1 - fw, y0 + ch), (x0, y1 - fw), (x1 - fw, y1 - fw)]):
            cell_bmp = frame[:, k * fw:(k + 1) * fw]
            share = match(self.shot, cx, cy, cell_bmp, kids)
            self.note(share >= SKIN_MATCH, "frame corner %d: %.3f" % (k, share))
        close = [k for k in ws.kids(d) if k["id"] == IDCANCEL and k["rect"][2] - k["rect"][0] == 20]
        if close:
            share, _ = best_cell(self.shot, close[0]["rect"][0], close[0]["rect"][1], SKIN.bitmap("CaptionBar", 2), 3)
            self.note(share >= SKIN_MATCH, "close button: %.3f" % share)
        else:
            self.problems.append("no close button of 20 x 20 on the caption")

    def finish(self):
        print("%s: %s" % (self.name, "; ".join(self.problems) if self.problems else "ok"))
        RESULTS.append(self)


RESULTS = []


def frame_and_panels(screen, frame, ws, live=True):
    fx, fy = frame["rect"][:2]
    screen.note(ws.top["text"] == lang("General", "ProductName"), "frame title %r" % ws.top["text"])
    share = match(screen.shot, fx, fy, SKIN.bitmap("MainFrame", 0), [k["rect"] for k in ws.kids(ws.top)
                                                                      if k["visible"]])
    screen.note(share >= 0.9, "the frame's title strip: %.3f" % share)
    if live:
        for section, wid in LIVE_PANELS:
            w = ws.child(ws.top, wid)
            k = SKIN.keys(section)
            want = [fx + k["x"], fy + k["y"], fx + k["x"] + k["width"], fy + k["y"] + k["height"]]
            screen.note(w["visible"] and w["rect"] == want, "%s window at %s, the skin's %s" % (section, w["rect"],
                                                                                               want))
            masks = []
            if section == "ClockWnd":  # the date and the time are written there
                for part in ("Date", "Time"):
                    px, py = fx + k["x"] + k[part + "_x"], fy + k["y"] + k[part + "_y"]
                    masks.append((px, py, px + k[part + "_width"], py + k[part + "_height"]))
            screen.panel(ws, w, section, masks=masks)
        tree = [w for w in ws.all if w["class"] == "SysTreeView32" and w["id"] == TREE_ID][0]
        roots = [i["text"] for i in ins.tree(tree["hwnd"]) if i["level"] == 0]
        want = [lang("Live", "ConnectedCam"), lang("Live", "AvailableCam")]
        screen.note(roots == want, "camera tree roots %s, the language file's %s" % (roots, want))
        # No camera records here (no schedule, no forced recording): the
        # tree marks none with the frame's colour of continuous recording,
        # and the connected ones with its colour of a connected camera.
        x0, y0, x1, y1 = tree["rect"]
        icons = screen.shot[y0:y1, x0:x1]
        red, green = (int(np.sum(np.all(icons == state_colour(i), axis=2))) for i in (2, 4))
        screen.note(red == 0, "%d pixels of the recording colour in the camera tree" % red)
        screen.note(green >= CONFIGURED * 40, "%d pixels of the connected colour in the camera tree" % green)


def state_colour(index):
    """The colour of the frame's state dot (MainFrame objects 2 to 4:
    recording continuously, on motion, connected) at its centre."""
    dot = SKIN.bitmap("MainFrame", index)
    return dot[dot.shape[0] // 2, dot.shape[1] // 2]


def selected_camera_icon(screen, tree):
    """The selected camera keeps a camera's icon: the glyph left of its
    highlighted (yellow) name covers as much as the next camera's."""
    x0, y0, x1, y1 = tree["rect"]
    area = screen.shot[y0:y1, x0:x1].astype(int)
    # The name's yellow has no blue at all; a highlighted icon may be yellowish.
    yellow = np.argwhere((area[..., 0] > 240) & (area[..., 1] > 200) & (area[..., 2] < 20))
    if not len(yellow):
        screen.problems.append("no highlighted camera in the tree")
        return
    top, left = yellow.min(axis=0)
    bottom = yellow.max(axis=0)[0]
    pitch = ins.send(tree["hwnd"], TVM_GETITEMHEIGHT)
    middle = (top + bottom) // 2

    def icon(row_middle):
        box = area[row_middle - pitch // 2 + 1:row_middle + pitch // 2, left - 19:left - 1]
        return int(np.sum(np.any(box > 60, axis=2)))
    selected, next_one = icon(middle), icon(middle + pitch)
    print("  %s: the selected camera's icon %d pixels, the next one's %d" % (screen.name, selected, next_one))
    screen.note(next_one > 0 and abs(selected - next_one) <= 0.2 * next_one,
                "the selected camera's icon covers %d pixels, the next camera's %d" % (selected, next_one))


def check_panes(screen, live, grid, cameras):
    left, top, right, bottom = live["rect"]
    pw, ph = (right - left) // grid, (bottom - top) // grid
    worst = None
    for i, cam in enumerate(cameras[:grid * grid]):
        x, y = left + (i % grid) * pw, top + (i // grid) * ph
        title = screen.shot[y + 2:y + 18, x + 2:x + pw // 2]
        yellow = int(np.sum((title[..., 0] > 180) & (title[..., 1] > 180) & (title[..., 2] < 100)))
        screen.note(yellow > 20, "%s: no title in its pane (%d title pixels)" % (cam["name"], yellow))
        best = pm.pane_psnr(screen.shot, cam["h264"], x, y, pw, ph)
        worst = best if worst is None else min(worst, best)
        screen.note(best >= MIN_PSNR, "%s: pane %.1f dB from its clip" % (cam["name"], best))
    print("  %s: %d panes of %d x %d, worst %.1f dB" % (screen.name, grid * grid, pw, ph, worst))


def live_window(frame):
    """The frame's windows once the live window is shown."""
    def ready():
        ws = Windows(frame)
        live = ws.child(ws.top, LIVE_WINDOW)
        return (ws, live) if live["visible"] else None
    return g.wait_until(ready, "the live window", 30, interval=0.5)


def boxes():
    return [w for w in ins.windows() if w["class"] == "#32770" and w["visible"]
            and w["text"] == lang("General", "ProductName")]


def dialog(text, deadline=30):
    return g.wait_until(lambda: next((w for w in ins.windows() if w["visible"] and w["text"] == text), None),
                        "the window '%s'" % text, deadline, interval=0.3)


# ------------------------------------------------------------------ the run

STATE = {}


def test_live_layouts_and_full_screen():
    sim = simharness.Sim([{"ip": "127.0.0.%d" % (i + 2)} for i in range(CONFIGURED + 1)], ["--no-mdns"],
                         defaults=MEDIA)
    STATE["sim"] = sim
    cameras = sim.info["cameras"]
    v = Viewer(sim, cameras[:CONFIGURED])
    p = STATE["program"] = v.start()
    frame = STATE["frame"] = main_frame()
    sim.wait_log("stream", "rqst", count=CONFIGURED, deadline=90)
    time.sleep(4)
    for button, grid, name in ((0, 1, "live_1x1"), (1, 2, "live_2x2"), (2, 3, "live_3x3"), (3, 4, "live_4x4")):
        ws = Windows(frame)
        click(ws.child(ws.child(ws.top, LAYOUT_MENU), LAYOUT_FIRST_ID + button))
        time.sleep(3)
        s = Screen(name)
        ws, live = live_window(frame)
        s.take()
        frame_and_panels(s, frame, ws)
        check_panes(s, live, grid, cameras)
        s.finish()

    # Full screen from the 4 x 4 layout: the live window alone on the monitor.
    ws = Windows(frame)
    click(ws.child(ws.child(ws.top, LAYOUT_MENU), LAYOUT_FIRST_ID + 6))
    full = [0, 0, SCREEN_W, SCREEN_H]
    live = g.wait_until(lambda: (lambda w: w if w["rect"] == full else None)(Windows(frame).child(Windows(frame).top,
                                                                                                   LIVE_WINDOW)),
                        "the live window on the whole monitor", 30, interval=0.5)
    time.sleep(3)
    s = Screen("live_full_screen")
    s.take()
    ws = Windows(frame)
    hidden = [wid for _, wid in LIVE_PANELS if ws.child(ws.top, wid)["visible"]]
    s.note(not hidden, "panels shown in full screen: %s" % hidden)
    check_panes(s, live, 4, cameras)
    s.finish()
    g.key("Escape")
    g.wait_until(lambda: Windows(frame).top["rect"] == frame["rect"], "the frame back in its place", 30, interval=0.5)
    g.check(p.running(), "the viewer ended")
    problems = [x for x in RESULTS if x.problems]
    g.check(not problems, "screens with faults: %s" % [x.name for x in problems])


def test_logs_view_add_camera_dialog_and_message_box():
    sim, frame = STATE["sim"], STATE["frame"]
    cameras = sim.info["cameras"]
    before = len([x for x in RESULTS if x.problems])

    # The logs view, modal over the frame.
    ws = Windows(frame)
    click(ws.child(ws.child(ws.top, MODE_MENU), LOGS_BUTTON))
    view = dialog(lang("Logview", "Title"))
    # Nothing is listed before a day is chosen: today's cell of the calendar
    # (Sunday first, under its weekday row).
    vs = Windows(view)
    at = SKIN.obj("LogsView", 1)["rect"]
    cal = [k for k in vs.kids(vs.top) if k["rect"][:2] == [view["rect"][0] + at[0], view["rect"][1] + at[1]]]
    g.check(len(cal) == 1, "the calendar at the skin's place: %s" % [k["rect"] for k in vs.kids(vs.top)])
    today = datetime.date.today()
    lead = (today.replace(day=1).weekday() + 1) % 7
    week, col = divmod(lead + today.day - 1, 7)
    row = SKIN.obj("Calendar2", 7)["rect"]
    g.click(cal[0]["rect"][0] + row[0] + col * 25 + 12, cal[0]["rect"][1] + row[1] + (week + 1) * 18 + 9)
    g.wait_until(lambda: ins.listview(vs.child(vs.top, 1178)["hwnd"]), "today's entries listed", 30, interval=0.5)
    time.sleep(1)
    s = Screen("logs_view")
    s.take()
    vs = Windows(view)
    s.text(vs.child(vs.top, 1255), lang("Logview", "Export"), "the export button")
    # Today's entries: the system's start and each camera's connection, in
    # the language file's words, with the camera's name, address and MAC.
    rows = ins.listview(vs.child(vs.top, 1178)["hwnd"])
    kinds = [r[1] for r in rows]
    s.note(lang("Logview", "SystemOn") in kinds, "no '%s' entry in %s" % (lang("Logview", "SystemOn"), kinds))
    on = {(r[2], r[3], r[4]) for r in rows if r[1] == lang("Live", "CamOn")}
    want = {(c["name"], c["ip"], c["mac"]) for c in cameras[:CONFIGURED]}
    s.note(want <= on, "'%s' entries missing for %s" % (lang("Live", "CamOn"), sorted(want - on)))
    s.framed_dialog(vs)
    s.finish()
    ins.post(view["hwnd"], g.WM_CLOSE)
    g.wait_until(lambda: not [w for w in ins.windows() if w["visible"] and w["text"] == lang("Logview", "Title")],
                 "the logs view closed", 30, interval=0.3)

    # The add-camera dialog for the camera the search found.
    extra = cameras[CONFIGURED]
    ws = Windows(frame)
    tree = [w for w in ws.all if w["class"] == "SysTreeView32" and w["id"] == TREE_ID][0]
    item = g.wait_until(lambda: next((i["item"] for i in ins.tree(tree["hwnd"]) if i["text"] == extra["ip"]), None),
                        "the found camera in the tree", 60, interval=0.5)
    ins.send(tree["hwnd"], TVM_SELECTITEM, TVGN_CARET, item)
    click(ws.child(ws.child(ws.top, CAMERA_PANEL), CONNECT_BUTTON))
    auth = dialog(lang("Authentification", "Title"))
    time.sleep(1)
    s = Screen("add_camera_dialog")
    s.take()
    ds = Windows(auth)
    for cid, key in ((1275, "IP"), (1235, "ID"), (1236, "Password"), (1238, "VideoPort"), (1305, "WebPort"),
                     (IDOK, "OK"), (IDCANCEL, "Cancel")):
        s.text(ds.child(ds.top, cid), lang("Authentification", key), "label %d" % cid)
    s.text(ds.child(ds.top, 1274), extra["ip"], "the found camera's address")
    s.framed_dialog(ds)
    s.finish()
    click(ds.child(ds.top, IDCANCEL))
    g.wait_until(lambda: not ins.top(lang("Authentification", "Title")), "the dialog closed", 30, interval=0.3)

    # The exit question; Cancel keeps the viewer.
    ws = Windows(frame)
    mode = ws.child(ws.top, MODE_MENU)
    ex = SKIN.obj("ModeMenu", 6)["rect"]
    g.click(mode["rect"][0] + ex[0] + ex[2] // 2, mode["rect"][1] + ex[1] + ex[3] // 2)
    box = g.wait_until(lambda: (boxes() or [None])[0], "the exit question", 30, interval=0.3)
    time.sleep(1)
    s = Screen("message_box")
    s.take()
    bs = Windows(box)
    s.text(bs.child(bs.top, IDOK), lang("Authentification", "OK"), "OK")
    s.text(bs.child(bs.top, IDCANCEL), lang("Authentification", "Cancel"), "Cancel")
    x0, y0, x1, y1 = box["rect"]
    k = SKIN.keys("MessageBox")
    s.note([x1 - x0, y1 - y0] == [k["width"], k["height"]], "the box's size %s" % box["rect"])
    caption = SKIN.bitmap("CaptionBar", 0)
    share = match(s.shot, x0, y0, caption, [c["rect"] for c in bs.kids(bs.top) if c["visible"]])
    s.note(share >= 0.85, "the caption strip: %.3f" % share)
    body = SKIN.obj("MessageBox", 0)["rect"]
    share = match(s.shot, x0 + body[0], y0 + body[1], SKIN.bitmap("MessageBox", 0),
                  [c["rect"] for c in bs.kids(bs.top) if c["visible"]])
    s.note(share >= 0.9, "the box's background: %.3f" % share)
    # The question is painted, not a window: its white text between the caption and the buttons.
    ok_top = bs.child(bs.top, IDOK)["rect"][1]
    band = s.shot[y0 + body[1]:ok_top, x0:x1]
    white = int(np.sum(np.all(band > 230, axis=2)))
    s.note(white > 100, "no question text painted (%d white pixels)" % white)
    s.finish()
    click(bs.child(bs.top, IDCANCEL))
    g.wait_until(lambda: not boxes(), "the question answered", 30, interval=0.3)
    g.check(STATE["program"].running(), "the viewer ended after Cancel")
    problems = [x for x in RESULTS if x.problems][before:]
    g.check(not problems, "screens with faults: %s" % [x.name for x in problems])


STORAGE_TEXTS = [(1230, "RecordingSpace"), (1069, "MotionDetected"), (1068, "CamOnOff"), (1067, "StorageShortage"),
                 (1066, "Recording"), (1260, "SystemOnOff"), (1261, "ChangeSetup"), (1299, "Exception"),
                 (1226, "Interval"), (1263, "Duration"), (1270, "Rectification"), (1271, "RectificationOn"),
                 (1272, "RectificationOff"), (1308, "OverflowStorage"), (1307, "Overwrite"), (1306, "StopRec")]
SCHEDULE_TEXTS = [(1030, "ContinueRec"), (1031, "MotionRec"), (1032, "NoneRec"), (1245, "Reset"),
                  (1246, "ResetAllcam"), (1118, "ApplyAllcam"), (1252, "SetHoliday")]


def setup_screen(name, frame, page_id, texts):
    ws = Windows(frame)
    setup = ws.child(ws.top, SETUP)
    page = ws.child(setup, page_id)
    s = Screen(name)
    s.take()
    frame_and_panels(s, frame, ws, live=False)
    s.note(setup["visible"] and page["visible"], "the setup window or its page hidden")
    k = SKIN.keys("ConfigWnd")
    fx, fy = frame["rect"][:2]
    s.note(setup["rect"] == [fx + k["x"], fy + k["y"], fx + k["x"] + k["width"], fy + k["y"] + k["height"]],
           "the setup window at %s" % setup["rect"])
    s.panel(ws, setup, "ConfigWnd")
    section = "SetupStorage" if page_id == STORAGE_PAGE else "SetupSchedule"
    for cid, key in texts:
        s.text(ws.child(page, cid), lang(section, key), "%s %d" % (section, cid))
    return s, ws, page


def test_setup_storage_schedule_and_holiday():
    frame = STATE["frame"]
    before = len([x for x in RESULTS if x.problems])
    ws = Windows(frame)
    click(ws.child(ws.child(ws.top, MODE_MENU), SETUP_BUTTON))
    g.wait_until(lambda: Windows(frame).child(Windows(frame).top, SETUP)["visible"], "setup mode", 30, interval=0.3)
    time.sleep(2)
    s, ws, page = setup_screen("setup_storage", frame, STORAGE_PAGE, STORAGE_TEXTS)
    s.finish()

    click(ws.child(ws.child(ws.top, SETUP), SCHEDULE_BUTTON))
    g.wait_until(lambda: (lambda w: w.child(w.child(w.top, SETUP), SCHEDULE_PAGE)["visible"])(Windows(frame)),
                 "the schedule page", 30, interval=0.3)
    time.sleep(2)
    s, ws, page = setup_screen("setup_schedule", frame, SCHEDULE_PAGE, SCHEDULE_TEXTS)
    for cid, key in ((1072, "PreRec"), (1073, "PostRec")):
        got = ins.text(ws.child(page, cid)["hwnd"])
        s.note(got.startswith(lang("SetupSchedule", key)), "label %d %r" % (cid, got))
    selected_camera_icon(s, [w for w in ws.all if w["class"] == "SysTreeView32" and w["id"] == 1146][0])
    for cid in (1130, 1131):
        got = ins.text(ws.child(page, cid)["hwnd"])
        s.note(got.endswith(" " + lang("Setup", "Sec")), "seconds label %d %r" % (cid, got))
    s.finish()

    click(ws.child(page, SET_HOLIDAY))
    holiday = dialog(lang("Holiday", "Title"))
    time.sleep(1)
    s = Screen("setup_holiday")
    s.take()
    hs = Windows(holiday)
    for cid, key in ((1257, "Yearly"), (1256, "Monthly"), (IDOK, "OK"), (IDCANCEL, "Cancel")):
        s.text(hs.child(hs.top, cid), lang("Holiday", key), "holiday %d" % cid)
    s.framed_dialog(hs)
    s.finish()
    ok_cancel = [c for c in hs.kids(hs.top) if c["id"] == IDCANCEL and c["rect"][2] - c["rect"][0] != 20]
    click(ok_cancel[0])
    g.wait_until(lambda: not ins.top(lang("Holiday", "Title")), "the holiday dialog closed", 30, interval=0.3)

    ws = Windows(frame)
    click(ws.child(ws.child(ws.top, SETUP), GO_LIVE))
    g.wait_until(lambda: Windows(frame).child(Windows(frame).top, LIVE_WINDOW)["visible"], "live mode", 30,
                 interval=0.3)
    problems = [x for x in RESULTS if x.problems][before:]
    g.check(not problems, "screens with faults: %s" % [x.name for x in problems])


def test_playback_of_todays_recording():
    frame, sim = STATE["frame"], STATE["sim"]
    cam = sim.info["cameras"][0]
    before = len([x for x in RESULTS if x.problems])
    ws = Windows(frame)
    click(ws.child(ws.child(ws.top, MODE_MENU), PLAYBACK_BUTTON))
    g.wait_until(lambda: Windows(frame).child(Windows(frame).top, SEARCH_PANEL)["visible"], "playback mode", 30,
                 interval=0.3)
    ws = Windows(frame)
    # The tree sits inside its skinned scroll bars' frame, which takes its id.
    tree = [w for w in ws.all if w["class"] == "SysTreeView32" and w["id"] == RECORDED_TREE][0]
    items = g.wait_until(lambda: [i for i in ins.tree(tree["hwnd"]) if i["level"] == 1], "the recorded cameras", 30,
                         interval=0.5)
    # The camera dragged from the tree into the first pane (the first cell
    # of a 4 x 4 grid lies in it whatever the grid), then today's day chosen
    # on the panel's calendar.
    live = ws.child(ws.top, LIVE_WINDOW)
    viewer_fixture.drag_camera_to_cell(ins, tree, 0, live["rect"], 4, 0)
    panel = ws.child(ws.top, SEARCH_PANEL)
    viewer_fixture.choose_today(ins, os.path.dirname(SKIN.folder), panel["rect"], tree)
    hour_map = SKIN.keys("SearchHourMap")
    cell = (panel["rect"][0] + hour_map["x"] + RECORDED_FROM[0] * 20 + 10, panel["rect"][1] + hour_map["y"] + 16)
    g.wait_screen(lambda sh: sh.pixel(*cell) == RED, "the recorded hour on the hour map", 30)
    time.sleep(2)
    s = Screen("playback")
    s.take()
    ws = Windows(frame)
    frame_and_panels(s, frame, ws, live=False)
    k = SKIN.keys("SearchMenu")
    fx, fy = frame["rect"][:2]
    s.note(panel["rect"] == [fx + k["x"], fy + k["y"], fx + k["x"] + k["width"], fy + k["y"] + k["height"]],
           "the search panel at %s" % panel["rect"])
    # The maps and the focused camera's name are painted on the panel.
    ox, oy = panel["rect"][:2]
    masks = [(ox + m["x"], oy + m["y"], ox + m["x"] + m["width"], oy + m["y"] + m["height"])
             for m in (SKIN.keys(n) for n in ("SearchHourMap", "SearchMinMap", "SearchSecMap"))]
    r = SKIN.obj("SearchMenu", 11)["rect"]
    masks.append((ox + r[0], oy + r[1], ox + r[0] + r[2], oy + r[1] + r[3]))
    s.panel(ws, panel, "SearchMenu", masks=masks)
    items = ins.tree(tree["hwnd"])
    print("  playback tree:", [(i["level"], i["text"], i["image"]) for i in items])
    s.note(items and items[0]["text"] == lang("Playback", "RecordedCameras"), "the tree's root %s" % items[:1])
    names = [i["text"] for i in items if i["level"] == 1]
    s.note(names == [cam["name"]], "recorded cameras %s" % names)
    # The first pane shows the first picture of the day: the clip's.
    live = ws.child(ws.top, LIVE_WINDOW)
    left, top, right, bottom = live["rect"]
    # The first pane of whichever grid the display shows.
    best, pw, ph = max((pm.pane_psnr(s.shot, cam["h264"], left, top, (right - left) // n, (bottom - top) // n, 24),
                        (right - left) // n, (bottom - top) // n) for n in (1, 2, 3, 4))
    print("  playback: pane 0 of %d x %d, %.1f dB" % (pw, ph, best))
    s.note(best >= MIN_PSNR, "the played picture is %.1f dB from the clip" % best)
    s.finish()
    ws = Windows(frame)
    click(ws.child(ws.child(ws.top, MODE_MENU), 1165))  # back to live
    g.wait_until(lambda: Windows(frame).child(Windows(frame).top, LIVE_WINDOW)["visible"] and not
                 Windows(frame).child(Windows(frame).top, SEARCH_PANEL)["visible"], "live mode", 30, interval=0.3)
    problems = [x for x in RESULTS if x.problems][before:]
    g.check(not problems, "screens with faults: %s" % [x.name for x in problems])


def test_exit_by_the_mode_menu():
    p, frame, sim = STATE.get("program"), STATE.get("frame"), STATE.get("sim")
    try:
        g.check(frame is not None, "no viewer")
        ws = Windows(frame)
        mode = ws.child(ws.top, MODE_MENU)
        ex = SKIN.obj("ModeMenu", 6)["rect"]
        g.click(mode["rect"][0] + ex[0] + ex[2] // 2, mode["rect"][1] + ex[1] + ex[3] // 2)
        box = g.wait_until(lambda: (boxes() or [None])[0], "the exit question", 30, interval=0.3)
        click(ins.children(box["hwnd"])[IDOK])
        g.check(p.wait(60) == 0, "exit code")
    finally:
        if p:
            p.stop()
        if sim:
            sim.close()
    print("screenshots in %s" % OUT)


g.main([test_live_layouts_and_full_screen, test_logs_view_add_camera_dialog_and_message_box,
        test_setup_storage_schedule_and_holiday, test_playback_of_todays_recording, test_exit_by_the_mode_menu])
