"""The viewer's start-up, main frame and orderly close under Xvfb: the real
application object and main frame with a scripted live stream window,
driven with real input (xdotool) and read through the window inspector, the
event-log and index readers, configparser and screenshots.

usage: viewer_frame_test.py VIEWER.exe INSPECTOR.exe SOURCE_DIR OUTDIR large|small|display
  large    1280 x 1024 screen: start-up, System On/Off, second instance,
           close questions, closes while recording, session end, caption
           drag, no skin, display failure
  small    1024 x 768 screen: the frame at the origin, no caption drag
  display  a virtual desktop: the display falls to 800 x 600
"""
import configparser
import datetime
import glob
import os
import shutil
import sys
import time

SRC = sys.argv[3]
sys.path.insert(0, os.path.join(SRC, "tests", "harness"))
sys.path.insert(0, os.path.join(SRC, "viewer_services", "recording", "tests"))
sys.path.insert(0, os.path.join(SRC, "viewer_services", "eventlog", "tests"))
import eventlog_ref  # noqa: E402
import guitest as g  # noqa: E402
import viewer_fixture as vf  # noqa: E402
import recindex_ref  # noqa: E402

VIEWER, INSPECTOR, OUT, SUITE = sys.argv[1], sys.argv[2], sys.argv[4], sys.argv[5]
ins = g.Inspector(INSPECTOR)
MAC = "00AABBCCDD01"
IDOK, IDCANCEL = 1, 2


class Viewer:
    """A folder of its own with the program, its skin and language files and
    an Info folder with the given INI, and the program started there."""

    def __init__(self, name, ini=None, skin=True, options=""):
        self.dir = os.path.join(OUT, name)
        self.exe = vf.program_folder(self.dir, VIEWER, skin=None if skin else False)
        self.ini = os.path.join(self.dir, "Info", "NVRConfigData.ini")
        if ini is not None:
            with open(self.ini, "w", newline="\r\n") as f:
                f.write(ini)
        self.log = os.path.join(self.dir, "video.log")
        self.options = options
        self.proc = None

    def start(self):
        self.proc = g.Program(self.exe, cwd=self.dir,
                              env={"SCRIPTED_VIDEO_LOG": self.log, "SCRIPTED_VIDEO": self.options})
        return self.proc

    def video_log(self):
        try:
            return open(self.log).read().splitlines()
        except OSError:
            return []

    def config(self):
        p = configparser.ConfigParser(interpolation=None, strict=False)
        p.optionxform = str
        p.read(self.ini, encoding="latin-1")
        return p

    def logs_root(self):
        return os.path.join(self.dir, "Info", "Logs")


def ini_text(log_items=0, layout=None, cameras=(), force=0, quota=0):
    lines = ["[General]", "LogItems=%d" % log_items, "ForceRecording=%d" % force, "ConnCamCount=%d" % len(cameras)]
    if layout is not None:
        lines.append("Layout=%d" % layout)
    if quota:
        lines.append("Storage2=%d" % quota)
    for i, (mac, ip) in enumerate(cameras):
        lines += ["[Cam %d]" % i, "IP=%s" % ip, "MAC=%s" % mac, "Port=50001", "HTTPPort=80", "Name=Cam %d" % i]
    return "\n".join(lines) + "\n"


def boxes():
    """The skinned message boxes that are up (dialogs of the viewer with OK)."""
    found = []
    for w in ins.windows():
        if w["class"] == "#32770" and w["visible"]:
            kids = ins.children(w["hwnd"])
            if IDOK in kids:
                found.append((w, kids))
    return found


def wait_box(deadline=30):
    return g.wait_until(lambda: (boxes() or [None])[0], "a message box", deadline, interval=0.3)


def click_button(kids, button_id):
    r = kids[button_id]["rect"]
    g.click((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)


def today_system_log(v):
    d = datetime.date.today()
    return eventlog_ref.read_log(eventlog_ref.system_log(v.logs_root(), d.year, d.month, d.day))[0]


def press_alt_f4(frame):
    g.click(frame["rect"][0] + 600, frame["rect"][1] + 700)  # the frame's desk, out of every child
    g.xdo("key", "alt+F4")


# ------------------------------------------------------------------ large screen

def test_cold_start_splash_counts_and_frame_shows_centred():
    v = Viewer("cold", ini_text(log_items=0x10))
    with v.start() as p:
        seen = []

        # The splash's title is its status line; read through X, which is
        # quicker than a Wine program per look.
        def shown():
            for t in g.window_names("Searching Cameras"):
                t = t.strip()
                if t not in seen:
                    seen.append(t)
            return g.find_windows("Zarvo View")

        g.wait_until(shown, "the main frame", 60, interval=0.1)
        frame = vf.main_frame(ins, 60, 0.3)
        want = ["Searching Cameras...%d%%" % n for n in range(0, 101, 10)]
        g.check(all(s in want for s in seen) and len(seen) >= 8, "splash texts %s" % seen)
        g.check(seen == sorted(seen, key=want.index), "splash out of order %s" % seen)
        g.check(frame["rect"] == [128, 128, 1152, 896], "frame %s, centred is 128,128" % frame["rect"])
        g.check(not [w for w in ins.windows() if w["text"].strip().startswith("Searching")
                     and w["visible"]], "the splash is still up")
        kids = ins.children(frame["hwnd"])
        video = kids.get(300)
        g.check(video and video["rect"] == [128 + 188, 128 + 57, 128 + 908, 128 + 597] and video["visible"],
                "live window %s" % video)
        logo = kids.get(305)
        g.check(logo and logo["visible"] and logo["rect"] == [132, 162, 312, 222], "logo %s" % logo)
        g.check(311 in kids and not kids[311]["visible"], "stream controller window %s" % kids.get(311))
        shot = g.screenshot(save=os.path.join(OUT, "cold_start.png"))
        white = shot.count(128 + 300, 128, 128 + 724, 128 + 30, (255, 255, 255))
        g.check(white > 40, "no product name in the title strip (%d white pixels)" % white)
        entries = today_system_log(v)
        g.check([(e[3], e[4]) for e in entries] == [(0, 0)], "System On entries %s" % entries)
        # The first instance stays as it is when a second one starts.
        with g.Program(v.exe, cwd=v.dir, env={"SCRIPTED_VIDEO_LOG": v.log + "2"}) as second:
            box = ins.wait_top("Zarvo View", cls="#32770")
            texts = [w["text"] for w in ins.dump(box["hwnd"])]
            g.check("Zarvo View is already running." in texts, "second instance box texts %s" % texts)
            g.screenshot(save=os.path.join(OUT, "second_instance.png"))
            g.check(vf.main_frame(ins, 60, 0.3)["hwnd"] == frame["hwnd"], "the first frame changed")
            g.key("Return")
            g.check(second.wait(30) == 0, "the second instance did not end")
        g.check(p.running(), "the first instance ended")
        ins.post(frame["hwnd"], g.WM_CLOSE)
        g.check(p.wait(60) == 0, "outside close: exit code")
    entries = today_system_log(v)
    g.check([e[3] for e in entries] == [0, 1], "System On then Off: %s" % entries)


def test_alt_f4_asks_cancel_keeps_running_ok_closes_and_saves_the_layout():
    v = Viewer("question", ini_text(layout=5, cameras=[(MAC, "127.0.0.2")]), options="refuse")
    with v.start() as p:
        frame = vf.main_frame(ins, 60, 0.3)
        press_alt_f4(frame)
        box, kids = wait_box()
        g.screenshot(save=os.path.join(OUT, "close_question.png"))
        click_button(kids, IDCANCEL)
        g.wait_until(lambda: not boxes(), "the question to go")
        before = len([l for l in v.video_log() if l.startswith("connect 0")])
        g.wait_until(lambda: len([l for l in v.video_log() if l.startswith("connect 0")]) > before,
                     "a reconnect after Cancel", 20)
        g.check(p.running(), "Cancel ended the program")
        press_alt_f4(frame)
        box, kids = wait_box()
        click_button(kids, IDOK)
        g.check(p.wait(60) == 0, "OK did not end the program")
    c = v.config()
    g.check(c.get("General", "Layout") == "5", "Layout %s" % c.get("General", "Layout", fallback=None))
    g.check(c.get("Cam 0", "MAC") == MAC, "camera section after the close")
    log = v.video_log()
    g.check("close 0 0" in log, "the camera was not closed: %s" % log[-5:])


def recording_ini():
    return ini_text(log_items=0x10 | 0x08, cameras=[(MAC, "127.0.0.2")], force=1, quota=2000000000)


def indexed_files(v):
    day = datetime.date.today()
    root = os.path.join(os.environ["WINEPREFIX"], "drive_c", "__ZRVREC__", MAC,
                        "%04d%02d%02d" % (day.year, day.month, day.day))
    path = os.path.join(root, "ZRVRecC.ti")
    if not os.path.exists(path):
        return root, []
    records, _total = recindex_ref.read_index(path)
    return root, records


def start_recording(v):
    p = v.start()
    frame = vf.main_frame(ins, 60, 0.3)
    g.wait_until(lambda: any(l.startswith("record start 0 ") for l in v.video_log()), "a recording to start", 30)
    time.sleep(1.5)  # acknowledged, and a little recorded
    return p, frame


def clear_recordings():
    shutil.rmtree(os.path.join(os.environ["WINEPREFIX"], "drive_c", "__ZRVREC__"), ignore_errors=True)
    for f in glob.glob(os.path.join(os.environ["WINEPREFIX"], "drive_c", "*", "zrvrec.ti")):
        os.remove(f)


def test_outside_close_while_recording_indexes_the_file():
    for stop, name in (("stop-ms=400", "ack"), ("stop-never", "no_ack")):
        clear_recordings()
        v = Viewer("outside_close_" + name, recording_ini(), options="connect," + stop)
        p, frame = start_recording(v)
        with p:
            t0 = time.monotonic()
            ins.post(frame["hwnd"], g.WM_CLOSE)
            g.check(p.wait(60) == 0, "exit code")
            took = time.monotonic() - t0
        g.check(not boxes(), "a question for an outside close")
        root, records = indexed_files(v)
        g.check(len(records) == 1, "%s: index %s" % (name, records))
        path = v.video_log()[[l.startswith("record start 0") for l in v.video_log()].index(True)].split()[3]
        g.check(path.endswith("%05d.mp4" % records[0]["number"]) and records[0]["type"] == 4,
                "%s: indexed %s, recorded %s" % (name, records, path))
        if name == "no_ack":
            g.check(took >= 4.0, "the close wait ended before its ten ticks: %.1f s" % took)
        log = v.video_log()
        ended = [i for i, l in enumerate(log) if l.startswith("record end 0")]
        # Acknowledged: the file ends within the close wait. Never
        # acknowledged: it ends with the window, still reported and indexed.
        g.check(len(ended) == 1 and (ended[0] < log.index("destroy")) == (name == "ack"),
                "%s: the file's end and the window's: %s" % (name, log[-6:]))
        entries = today_system_log(v)
        g.check(entries and entries[-1][3] == 1, "System Off %s" % entries)


def test_session_end_finishes_the_close_before_it_returns():
    clear_recordings()
    v = Viewer("session_end", recording_ini(), options="connect,stop-ms=1500")
    p, frame = start_recording(v)
    with p:
        g.check(ins.send(frame["hwnd"], g.WM_QUERYENDSESSION) == 1, "the session end was refused")
        g.check(p.running(), "the query alone closed the program")
        ins.send(frame["hwnd"], g.WM_ENDSESSION, 1)
        # When WM_ENDSESSION returns the session may end at once: the file is
        # already indexed then.
        _, records = indexed_files(v)
        g.check(len(records) == 1, "not indexed when WM_ENDSESSION returned: %s" % records)
        g.check(p.wait(30) == 0, "exit code")


def test_wine_session_end_closes_in_order():
    # wineboot --end-session sends WM_QUERYENDSESSION and WM_ENDSESSION to
    # every top-level window, as a log-off does.
    clear_recordings()
    v = Viewer("wineboot_end_session", recording_ini(), options="connect,stop-ms=800")
    p, frame = start_recording(v)
    with p:
        g.run(["wine", "wineboot", "--end-session"])
        g.check(p.wait(30) == 0, "exit code after the session end")
    _, records = indexed_files(v)
    g.check(len(records) == 1, "the recording was not indexed: %s" % records)
    entries = today_system_log(v)
    g.check([e[3] for e in entries] == [0, 1], "System On and Off: %s" % entries)


def test_caption_drag_moves_the_frame_by_the_mouse_delta():
    v = Viewer("drag", ini_text())
    with v.start() as p:
        frame = vf.main_frame(ins, 60, 0.3)
        x0, y0 = frame["rect"][0], frame["rect"][1]
        # At a hand's pace: under load the system's move loop may start only
        # after a move that follows the press at once, and miss it.
        g.press(x0 + 500, y0 + 12)
        time.sleep(0.3)
        for step in range(1, 11):
            g.move(x0 + 500 + 4 * step, y0 + 12 + 3 * step)
            time.sleep(0.05)
        time.sleep(0.2)
        g.release()
        moved = g.wait_until(lambda: [w for w in ins.top("Zarvo View") if w["rect"][0] != x0 and
                                      w["rect"][2] - w["rect"][0] == 1024], "the frame to move", 10)[0]
        g.check(moved["rect"][:2] == [x0 + 40, y0 + 30], "moved to %s from %s" % (moved["rect"], (x0, y0)))
        video = ins.children(moved["hwnd"])[300]
        g.check(video["rect"][:2] == [x0 + 40 + 188, y0 + 30 + 57], "the live window %s" % video["rect"])
        g.screenshot(save=os.path.join(OUT, "dragged.png"))
        # A press below the title strip moves nothing.
        g.press(x0 + 40 + 600, y0 + 30 + 700)
        g.move(x0 + 40 + 650, y0 + 30 + 720)
        g.release()
        time.sleep(1)
        g.check(vf.main_frame(ins, 60, 0.3)["rect"][:2] == [x0 + 40, y0 + 30], "a press on the desk moved the frame")
        ins.post(moved["hwnd"], g.WM_CLOSE)
        p.wait(60)


def test_no_skin_starts_and_closes():
    v = Viewer("no_skin", ini_text(), skin=False)
    with v.start() as p:
        frame = vf.main_frame(ins, 60, 0.3)
        g.screenshot(save=os.path.join(OUT, "no_skin.png"))
        ins.post(frame["hwnd"], g.WM_CLOSE)
        g.check(p.wait(60) == 0, "exit code without a skin")


def test_display_failure_ends_with_code_1_and_writes_nothing():
    ini = ini_text(log_items=0x10, layout=4, cameras=[(MAC, "127.0.0.2")])
    v = Viewer("ddraw_fail", ini, options="ddraw-fail")
    before = open(v.ini, "rb").read()
    with v.start() as p:
        box = ins.wait_top("", cls="#32770")
        texts = [w["text"] for w in ins.dump(box["hwnd"])]
        g.check("overlay is not support." in texts, "box texts %s" % texts)
        g.key("Return")
        g.check(p.wait(30) == 1, "exit code")
    g.check(open(v.ini, "rb").read() == before, "the INI changed")


def test_a_frame_that_cannot_be_made_ends_the_program():
    v = Viewer("create_fail", ini_text(), options="create-fail")
    with v.start() as p:
        g.check(p.wait(60) == 0, "the program did not end when its frame could not be made")
    g.check(not g.window_names("Searching Cameras"), "the splash stayed")
    # Nothing of it is left behind: the next start runs.
    w = Viewer("after_create_fail", ini_text())
    with w.start() as p:
        frame = vf.main_frame(ins, 60, 0.3)
        ins.post(frame["hwnd"], g.WM_CLOSE)
        g.check(p.wait(60) == 0, "exit code")


# ------------------------------------------------------------------ small screen

def test_small_screen_frame_at_the_origin_and_no_drag():
    v = Viewer("small", ini_text())
    with v.start() as p:
        frame = vf.main_frame(ins, 60, 0.3)
        g.check(frame["rect"] == [0, 0, 1024, 768], "frame %s" % frame["rect"])
        g.press(500, 12)
        for step in range(1, 11):
            g.move(500 + 4 * step, 12 + 3 * step)
        g.release()
        time.sleep(1.5)
        g.check(vf.main_frame(ins, 60, 0.3)["rect"] == [0, 0, 1024, 768], "the frame moved on a 1024 x 768 screen")
        g.screenshot(save=os.path.join(OUT, "small_screen.png"))
        ins.post(frame["hwnd"], g.WM_CLOSE)
        g.check(p.wait(60) == 0, "exit code")


# ------------------------------------------------------------------ display change

def test_display_drop_to_800x600_shows_the_message_and_restores():
    v = Viewer("display", ini_text())
    with v.start() as p:
        vf.main_frame(ins, 60, 0.3)
        stop = os.path.join(os.environ["WINEPREFIX"], "drive_c", "stop_counter")
        _, read = ins.count_display_changes("C:\\stop_counter", 120)
        g.check(ins.set_display(800, 600) == 0, "the virtual desktop refused 800 x 600")
        box, kids = wait_box()
        # The skinned box paints its message itself: an OK-only box (Cancel
        # hidden) with ink in its body, and the screenshot to look at.
        g.check(kids[IDOK]["visible"] and not kids[IDCANCEL]["visible"], "not an OK-only box: %s" % kids)
        r = box["rect"]
        shot = g.screenshot(save=os.path.join(OUT, "display_800x600.png"))
        ink = shot.count(r[0] + 10, r[1] + 40, r[2] - 10, kids[IDOK]["rect"][1] - 4, (255, 255, 255), tol=60)
        g.check(ink > 200, "no message in the box (%d light pixels)" % ink)
        click_button(kids, IDOK)
        g.wait_until(lambda: (ins.display()["width"], ins.display()["height"]) == (1280, 1024),
                     "the recorded size back", 20)
        time.sleep(1)
        open(stop, "w").close()
        g.check(read() == 2, "display changes: the drop and the restore only")
        g.check(p.running(), "the program ended")
        ins.post(vf.main_frame(ins, 60, 0.3)["hwnd"], g.WM_CLOSE)
        g.check(p.wait(60) == 0, "exit code")


SUITES = {
    "large": [test_cold_start_splash_counts_and_frame_shows_centred,
              test_alt_f4_asks_cancel_keeps_running_ok_closes_and_saves_the_layout,
              test_outside_close_while_recording_indexes_the_file,
              test_session_end_finishes_the_close_before_it_returns,
              test_wine_session_end_closes_in_order,
              test_caption_drag_moves_the_frame_by_the_mouse_delta,
              test_no_skin_starts_and_closes,
              test_display_failure_ends_with_code_1_and_writes_nothing,
              test_a_frame_that_cannot_be_made_ends_the_program],
    "small": [test_small_screen_frame_at_the_origin_and_no_drag],
    "display": [test_display_drop_to_800x600_shows_the_message_and_restores],
}
g.main(SUITES[SUITE])
