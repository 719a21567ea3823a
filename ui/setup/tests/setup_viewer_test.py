"""The setup window inside the viewer's main frame, against the camera
simulator in the network namespace of the wineserver, with real input: setup
mode entered from live mode, a schedule cell painted on the schedule grid,
then Save (the INI read back by configparser and the schedule runs decoded
with struct, the system log by eventlog_ref.py) or Go to Live and Cancel
(no file touched, and the next setup shows and saves what the live store
runs; a close from outside while the question is up waits for it). The
windows are read through the window inspector and screenshots.

usage: setup_viewer_test.py VIEWER.exe INSPECTOR.exe SOURCE_DIR OUTDIR   (under winerun --netns --exec)
"""
import configparser
import datetime
import os
import sys
import time

VIEWER, INSPECTOR, SRC, OUT = sys.argv[1:5]
sys.path.insert(0, os.path.join(SRC, "tests", "harness"))
sys.path.insert(0, os.path.join(SRC, "tools", "camsim", "tests"))
sys.path.insert(0, os.path.join(SRC, "viewer_services", "eventlog", "tests"))
import eventlog_ref  # noqa: E402
import guitest as g  # noqa: E402
import viewer_fixture as vf  # noqa: E402
import simharness  # noqa: E402

ins = g.Inspector(INSPECTOR)
SMALL = {"media": {"width": 320, "height": 240, "fps": 25, "seconds": 8}}
IDOK, IDCANCEL = 1, 2
VIDEO, CAMERA_PANEL, LOGO, SETUP, MODE_MENU = 300, 301, 305, 308, 309
SETUP_BUTTON = 1164  # the mode menu's
SCHEDULE_BUTTON, STORAGE_BUTTON, SAVE, GO_LIVE = 1153, 1154, 1156, 1157
SCHEDULE_PAGE, STORAGE_PAGE = 134, 136
TREE, GRID, CONTINUOUS = 1146, 1074, 1030
RED = (255, 0, 0)  # a cell of continuous recording
TVIS_SELECTED = 0x2
LIVE_VIDEO = (188, 57, 908, 597)  # client coordinates of the frame

# The camera's schedule: Monday (row 1) 08-18 continuous (type 4), holidays
# (row 7) all day on motion (type 2).
SCHEDULE = [[0] * 24 for _ in range(8)]
for _h in range(8, 18):
    SCHEDULE[1][_h] = 4
for _h in range(24):
    SCHEDULE[7][_h] = 2


# ------------------------------------------------------------------ independent forms

class Viewer:
    """A folder of its own with the program, its skin and language files, the
    simulator's key file and an INI with the simulated cameras."""

    def __init__(self, name, sim, general):
        self.dir = os.path.join(OUT, name)
        self.exe = vf.program_folder(self.dir, VIEWER)
        self.sim = sim
        self.cameras = sim.info["cameras"]
        lines = vf.camera_config(sim.iv, sim.key, self.cameras, general,
                                 per_camera=lambda i, c: vf.schedule_lines(SCHEDULE) + ["PreRectime=5", "PostRectime=20"])
        self.ini = vf.write_config(self.dir, lines, sim.key_file)

    def credentials(self, user, password):
        return vf.credentials(self.sim.iv, self.sim.key, user, password)

    def start(self):
        return g.Program(self.exe, cwd=self.dir, env={"LUMIVEX_CREDENTIAL_KEY": self.sim.key_file})

    def config(self):
        p = configparser.ConfigParser(interpolation=None, strict=True)  # strict: a doubled key raises
        p.optionxform = str
        with open(self.ini, encoding="latin-1") as f:
            p.read_string(f.read())
        return p

    def files(self):
        """Bytes and modification times of the configuration files."""
        holiday = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "Zarvoholiday.txt")
        out = {}
        for path in (self.ini, holiday):
            if os.path.exists(path):
                out[path] = (open(path, "rb").read(), os.stat(path).st_mtime_ns)
        return out

    def system_log(self):
        d = datetime.date.today()
        path = eventlog_ref.system_log(os.path.join(self.dir, "Info", "Logs"), d.year, d.month, d.day)
        return eventlog_ref.read_log(path)[0] if os.path.exists(path) else []


# ------------------------------------------------------------------ windows


class Windows:
    """One reading of the frame's windows: a child by its parent's and its id."""

    def __init__(self, frame):
        self.all = ins.dump(frame["hwnd"])
        self.frame = frame

    def child(self, parent, cid):
        hits = [w for w in self.all if w["parent"] == parent["hwnd"] and w["id"] == cid]
        g.check(len(hits) == 1, "child %d of %s: %d windows" % (cid, parent["class"], len(hits)))
        return hits[0]

    def of_frame(self, cid):
        return self.child(self.frame, cid)

    def of_setup(self, cid):
        return self.child(self.of_frame(SETUP), cid)

    def of_schedule(self, cid):
        return self.child(self.of_setup(SCHEDULE_PAGE), cid)

    def inside(self, outer, cls):
        """The one window of a class at or under `outer` (a skinned scroll
        frame takes its control's id and holds the control)."""
        under = {outer["hwnd"]}
        hits = []
        for w in self.all:  # parents come first
            if w["hwnd"] in under or w["parent"] in under:
                under.add(w["hwnd"])
                if w["class"] == cls:
                    hits.append(w)
        g.check(len(hits) == 1, "%s in %s: %s" % (cls, outer, hits))
        return hits[0]


def centre(r):
    return (r[0] + r[2]) // 2, (r[1] + r[3]) // 2


def click_window(w):
    g.click(*centre(w["rect"]))


def wait_windows(frame, pred, what, deadline=30):
    return g.wait_until(lambda: (lambda w: w if pred(w) else None)(Windows(frame)), what, deadline, interval=0.3)


def in_setup(w):
    return w.of_frame(SETUP)["visible"] and not w.of_frame(VIDEO)["visible"]


def in_live(w):
    return not w.of_frame(SETUP)["visible"] and w.of_frame(VIDEO)["visible"]


def boxes():
    """The skinned message boxes that are up, with their children by id."""
    found = []
    for w in ins.windows():
        if w["class"] == "#32770" and w["visible"]:
            kids = ins.children(w["hwnd"])
            if IDOK in kids:
                found.append((w, kids))
    return found


def enter_setup(frame, name):
    """The mode menu's setup button, then the setup window's schedule page."""
    w = Windows(frame)
    click_window(w.child(w.of_frame(MODE_MENU), SETUP_BUTTON))
    w = wait_windows(frame, in_setup, "setup mode")
    # The mode table's setup column: the video window sized to nothing and
    # hidden, the live panels hidden, the storage page first.
    video = w.of_frame(VIDEO)["rect"]
    g.check(video[0] == video[2] and video[1] == video[3] and not w.of_frame(VIDEO)["enabled"],
            "the video window in setup mode: %s" % w.of_frame(VIDEO))
    g.check(not w.of_frame(LOGO)["visible"] and not w.of_frame(MODE_MENU)["visible"], "live panels shown in setup")
    setup = w.of_frame(SETUP)["rect"]
    g.check(setup == [frame["rect"][0], frame["rect"][1] + 30, frame["rect"][2], frame["rect"][3]],
            "the setup window at the skin's ConfigWnd place: %s" % setup)
    g.check(w.of_setup(STORAGE_PAGE)["visible"] and not w.of_setup(SCHEDULE_PAGE)["visible"],
            "the storage page first")
    g.screenshot(save=os.path.join(OUT, "%s_storage.png" % name))
    click_window(w.of_setup(SCHEDULE_BUTTON))
    return wait_windows(frame, lambda x: x.of_setup(SCHEDULE_PAGE)["visible"], "the schedule page")


def grid_geometry(w, shot):
    """Monday's column and the rows' height from the red block of 08-18."""
    r = w.of_schedule(GRID)["rect"]
    box = shot.bbox(r[0], r[1], r[2], r[3], lambda p: p == RED)
    g.check(box is not None, "no continuous cells on the grid")
    x0, y0, x1, y1 = box
    row = (y1 - y0) / 10.0
    g.check(10 <= row <= 40 and 15 <= x1 - x0 <= 120, "the red block %s" % (box,))
    return (x0 + x1) // 2, lambda hour: int(y0 + (hour - 8) * row + row / 2)


def paint_monday(frame, w, name, hour):
    """Continuous on Monday at `hour`, by a click on the grid."""
    shot = g.screenshot(save=os.path.join(OUT, "%s_schedule.png" % name))
    x, y_of = grid_geometry(w, shot)
    radio = w.of_schedule(CONTINUOUS)["rect"]
    g.click(radio[0] + 6, (radio[1] + radio[3]) // 2)
    g.click(x, y_of(hour))
    g.wait_screen(lambda s: s.pixel(x, y_of(hour)) == RED, "the painted cell",
                  save=os.path.join(OUT, "%s_painted.png" % name))
    return x, y_of


def check_camera_selected(w, cameras):
    items = ins.tree(w.inside(w.of_schedule(TREE), "SysTreeView32")["hwnd"])
    g.check([i["text"] for i in items] == ["Connected Cameras"] + [c["name"] for c in cameras], "tree %s" % items)
    g.check(items[1]["state"] & TVIS_SELECTED and items[1]["data"] == 0,
            "the connected camera is not selected: %s" % items)


def check_back_in_live(frame):
    w = wait_windows(frame, in_live, "live mode")
    fx, fy = frame["rect"][0], frame["rect"][1]
    want = [fx + LIVE_VIDEO[0], fy + LIVE_VIDEO[1], fx + LIVE_VIDEO[2], fy + LIVE_VIDEO[3]]
    g.check(w.of_frame(VIDEO)["rect"] == want and w.of_frame(VIDEO)["enabled"],
            "the video window back: %s" % w.of_frame(VIDEO))
    g.check(w.of_frame(LOGO)["visible"] and w.of_frame(MODE_MENU)["visible"], "the live panels back")
    return w


def close(frame, p):
    ins.post(frame["hwnd"], g.WM_CLOSE)
    g.check(p.wait(60) == 0, "exit code")


# ------------------------------------------------------------------ cases

def test_a_cell_saved_in_setup_reaches_the_file_and_the_log_and_the_camera_streams_on():
    sim = simharness.Sim([{"ip": "127.0.0.2"}], ["--no-mdns", "--no-ssdp"], defaults=SMALL)
    try:
        v = Viewer("apply", sim, {"LogItems": 0x30, "Storage2": 5000000000})
        with v.start() as p:
            frame = vf.main_frame(ins)
            sim.wait_log("stream", "rqst", deadline=60)
            time.sleep(2)
            w = enter_setup(frame, "apply")
            check_camera_selected(w, v.cameras)
            paint_monday(frame, w, "apply", 3)
            before = os.stat(v.ini).st_mtime_ns
            click_window(w.of_setup(SAVE))
            g.wait_until(lambda: os.stat(v.ini).st_mtime_ns != before and
                         [e[3] for e in v.system_log()] == [0, 6], "the save and its log entry", 30)
            time.sleep(1)
            g.check(boxes() == [], "a box after a save with a quota")
            cam = v.config()["Cam 0"]
            want = [row[:] for row in SCHEDULE]
            want[1][3] = 4
            g.check(vf.decode_schedule(cam) == want, "the saved schedule %s" % vf.decode_schedule(cam))
            g.check((cam["ID"], cam["PWD"]) == v.credentials("admin", "1234"), "the credentials changed")
            g.check((cam["PreRectime"], cam["PostRectime"]) == ("5", "20"), "pre and post times")
            g.check(v.system_log()[-1][4] == 0, "Change Configuration with value 0: %s" % v.system_log())
            # The camera streaming through the save was not touched.
            g.check(len(sim.log("stream", "rqst")) == 1, "the camera was reopened: %s" % sim.log("stream", "rqst"))
            g.screenshot(save=os.path.join(OUT, "apply_saved.png"))
            # Nothing left to save: Go to Live leaves at once.
            click_window(Windows(frame).of_setup(GO_LIVE))
            check_back_in_live(frame)
            g.check(boxes() == [], "a question without a change")
            time.sleep(3)
            g.screenshot(save=os.path.join(OUT, "apply_live.png"))
            close(frame, p)
        g.check([e[3] for e in v.system_log()] == [0, 6, 1], "System On, Change Configuration, System Off: %s"
                % v.system_log())
    finally:
        sim.close()


def test_cancel_on_go_to_live_discards_the_change_and_an_outside_close_waits_for_the_question():
    sim = simharness.Sim([{"ip": "127.0.0.2"}], ["--no-mdns", "--no-ssdp"], defaults=SMALL)
    try:
        v = Viewer("cancel", sim, {"LogItems": 0x30, "Storage2": 5000000000})
        with v.start() as p:
            frame = vf.main_frame(ins)
            sim.wait_log("stream", "rqst", deadline=60)
            time.sleep(2)
            w = enter_setup(frame, "cancel")
            x, y_of = paint_monday(frame, w, "cancel", 3)
            before = v.files()
            click_window(w.of_setup(GO_LIVE))
            box, kids = g.wait_until(lambda: (boxes() or [None])[0], "the save question", 30, interval=0.3)
            g.check(IDCANCEL in kids, "the question has no Cancel: %s" % kids)
            g.screenshot(save=os.path.join(OUT, "cancel_question.png"))
            click_window(kids[IDCANCEL])
            check_back_in_live(frame)
            time.sleep(2)
            g.check(v.files() == before, "Cancel changed a file")
            g.check([e[3] for e in v.system_log()] == [0], "entries after Cancel: %s" % v.system_log())
            # The next setup shows what the live store runs, and saves it.
            w = enter_setup(frame, "cancel_again")
            g.wait_screen(lambda s: s.pixel(x, y_of(3)) != RED and s.pixel(x, y_of(8)) == RED,
                          "the grid without the dropped change", save=os.path.join(OUT, "cancel_again.png"))
            click_window(w.of_setup(SAVE))
            g.wait_until(lambda: [e[3] for e in v.system_log()] == [0, 6], "the save's log entry", 30)
            g.check(vf.decode_schedule(v.config()["Cam 0"]) == SCHEDULE, "the running schedule changed")
            # A close from outside while the question is up ends it with OK
            # and closes in order once the setup window's save returned.
            paint_monday(frame, Windows(frame), "outside_close", 4)
            click_window(Windows(frame).of_setup(GO_LIVE))
            g.wait_until(lambda: (boxes() or [None])[0], "the save question", 30, interval=0.3)
            ins.post(frame["hwnd"], g.WM_CLOSE)
            g.check(p.wait(60) == 0, "exit code of the close during the question")
        want = [row[:] for row in SCHEDULE]
        want[1][4] = 4
        g.check(vf.decode_schedule(v.config()["Cam 0"]) == want, "the answered question's save")
        g.check([e[3] for e in v.system_log()] == [0, 6, 6, 1], "entries of the close: %s" % v.system_log())
    finally:
        sim.close()


g.main([test_a_cell_saved_in_setup_reaches_the_file_and_the_log_and_the_camera_streams_on,
        test_cancel_on_go_to_live_discards_the_change_and_an_outside_close_waits_for_the_question])
