"""Setup mode under Xvfb with real input: the setup window, its schedule and
storage pages and the holiday dialog in the test host (setup_host.cpp), over
the real configuration store, recording manager and event log.

usage: setup_gui_test.py HOST.exe OUTDIR RECINDEX_DIR EVENTLOG_DIR

Run by `unshare -m` around `winerun --no-root-drive --exec`: the storage
case mounts tmpfs file systems of known sizes as D:, E: and F: inside the
private mount namespace. The witnesses are the files on disk, read by
independent readers: configparser (raw) for the INI, struct for the
schedule runs and the holiday file, the AES of the cryptography package for
the credentials, recindex_ref.py for the recording index fixture and
eventlog_ref.py for the event log. Screenshots are saved in OUTDIR.
"""
import calendar
import configparser
import datetime
import os
import secrets
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "harness"))
import guitest as g  # noqa: E402
import viewer_fixture as vf  # noqa: E402

HOST, OUT, RECINDEX, EVENTLOG = sys.argv[1:5]
sys.path.insert(0, RECINDEX)
sys.path.insert(0, EVENTLOG)
import recindex_ref as R  # noqa: E402
import eventlog_ref as E  # noqa: E402

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
PREFIX = os.environ["WINEPREFIX"]
DRIVE_C = os.path.join(PREFIX, "drive_c")
PROG = os.path.join(DRIVE_C, "lumivex")
LOG = os.path.join(PROG, "host.log")
HOLIDAY = os.path.join(DRIVE_C, "windows", "Zarvoholiday.txt")
IV, KEY = secrets.token_bytes(16), secrets.token_bytes(16)

USED, FREE, REMAINING = (66, 66, 255), (255, 20, 255), (20, 253, 20)
RED, BLUE, WHITE, ODD = (255, 0, 0), (0, 0, 255), (255, 255, 255), (240, 240, 240)
UNDER_1GB = "To record, need at least 1GB of disk space"
INCOMPLETE = "The holiday file or the camera logins could not be saved."
SUN, MON, TUE, WED, THU, FRI, SAT, HOL = range(1, 9)


# ------------------------------------------------------------ independent forms

def camera_lines(key, mac, name, schedule=None, pre=10, post=15, ident=("admin", "1234")):
    i, p = vf.credentials(IV, KEY, *ident)
    lines = ["[Cam %d]" % key, "IP=127.0.0.%d" % (20 + key), "MAC=" + mac, "Port=50001", "HTTPPort=80",
             "ID=" + i, "PWD=" + p, "Name=" + name]
    lines += vf.schedule_lines(schedule or [[0] * 24 for _ in range(8)])
    lines += ["PreRectime=%d" % pre, "PostRectime=%d" % post]
    return lines


def read_ini():
    p = configparser.ConfigParser(interpolation=None, strict=True)
    p.optionxform = str
    with open(os.path.join(PROG, "Info", "NVRConfigData.ini"), encoding="latin-1") as f:
        p.read_string(f.read())
    return p


def read_holidays():
    data = open(HOLIDAY, "rb").read()
    (n,) = struct.unpack_from("<I", data)
    return [struct.unpack_from("<BBhhh", data, 4 + 8 * i) for i in range(n)]


# ------------------------------------------------------------ the program folder

def prepare(general, cameras=(), key=True, lang=None, holidays=None):
    """A fresh program folder with the host, the skin, the language files and
    an INI of the given [General] keys and camera sections."""
    shutil.rmtree(PROG, ignore_errors=True)
    os.makedirs(os.path.join(PROG, "Info"))
    shutil.copy(HOST, PROG)
    shutil.copytree(os.path.join(os.path.dirname(HOST), "Skin"), os.path.join(PROG, "Skin"))
    res = os.path.join(SRC, "resources")
    for f in os.listdir(res):
        if f.startswith("Lumivexlang_"):
            shutil.copy(os.path.join(res, f), PROG)
    if lang:
        # The English file with some texts replaced (UTF-16, as shipped).
        path = os.path.join(PROG, "Lumivexlang_en.ini")
        lines, section = [], None
        for line in open(path, encoding="utf-16", newline="").read().split("\r\n"):
            if line.startswith("["):
                section = line[1:-1]
            k = line.split("=", 1)[0]
            if (section, k) in lang:
                line = k + "=" + lang[(section, k)]
            lines.append(line)
        open(path, "w", encoding="utf-16", newline="").write("\r\n".join(lines))
    if key:
        with open(os.path.join(PROG, "Info", "CredentialKey.txt"), "w") as f:
            f.write((IV + KEY).hex() + "\n")
    lines = ["[General]", "ConnCamCount=%d" % len(cameras)] + ["%s=%s" % kv for kv in general.items()]
    for c in cameras:
        lines += c
    with open(os.path.join(PROG, "Info", "NVRConfigData.ini"), "w", newline="\r\n", encoding="latin-1") as f:
        f.write("\n".join(lines) + "\n")
    if holidays is not None:
        with open(HOLIDAY, "wb") as f:
            f.write(struct.pack("<I", len(holidays)) + b"".join(struct.pack("<BBhhh", *h) for h in holidays))
    elif os.path.exists(HOLIDAY):
        os.remove(HOLIDAY)


class Host:
    """The host program with its log; started in the program folder."""

    def __init__(self, name):
        self.name = name
        self.seen = 0
        self.shots = 0
        if os.path.exists(LOG):
            os.remove(LOG)  # the last host's
        self.prog = g.Program(os.path.join(PROG, os.path.basename(HOST)), ["C:\\lumivex\\host.log"])
        g.wait_until(lambda: "READY" in self.lines(), "the host's window", 90)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.prog.stop()

    def lines(self):
        try:
            return open(LOG, encoding="latin-1").read().splitlines()
        except OSError:
            return []

    def shot(self, what, pred=None, deadline=30):
        self.shots += 1
        path = os.path.join(OUT, "%s-%d-%s.png" % (self.name, self.shots, what))
        if pred:
            return g.wait_screen(pred, what, deadline, save=path)
        return g.screenshot(save=path)

    def wait_line(self, prefix, after=0):
        def find():
            hits = [l for l in self.lines()[after:] if l.startswith(prefix)]
            return hits[-1] if hits else None
        return g.wait_until(find, "'%s' in the host's log" % prefix)

    def mark(self):
        return len(self.lines())

    def state(self):
        """Every control of the setup window, as the host reads it."""
        m = self.mark()
        g.key("d")
        g.wait_until(lambda: "STATE END" in self.lines()[m:], "the host's state")
        ls = self.lines()[m:]
        ls = ls[ls.index("STATE BEGIN") + 1:ls.index("STATE END")]
        st = {"ctrl": {}, "slider": {}, "button": {}, "tip": {}, "tree": [], "gridcol": {}, "gridrow": {},
              "row": [], "page": {}}
        for l in ls:
            f = l.split(" ")
            kind = f[0]
            if kind == "CTRL":
                st["ctrl"][int(f[2])] = {"class": f[3], "visible": int(f[4]), "enabled": int(f[5]),
                                         "check": int(f[6]), "rect": tuple(map(int, f[7:11])),
                                         "text": " ".join(f[11:])}
            elif kind == "SLIDER":
                st["slider"][int(f[1])] = {"pos": int(f[2]), "min": int(f[3]), "max": int(f[4]),
                                           "channel": tuple(map(int, f[5:9])), "thumb": tuple(map(int, f[9:13]))}
            elif kind == "BUTTON":
                st["button"][int(f[1])] = {"visible": int(f[2]), "check": int(f[3]), "rect": tuple(map(int, f[4:8]))}
            elif kind == "TIP":
                st["tip"][int(f[1])] = " ".join(f[2:])
            elif kind == "TREE":
                st["tree"].append({"level": int(f[1]), "selected": int(f[2]), "data": int(f[3]),
                                   "rect": tuple(map(int, f[4:8])), "text": " ".join(f[8:])})
            elif kind == "GRIDCOL":
                st["gridcol"][int(f[1])] = (int(f[2]), int(f[3]))
            elif kind == "GRIDROW":
                st["gridrow"][int(f[1])] = (int(f[2]), int(f[3]))
            elif kind == "ROW":
                st["row"].append({"selected": int(f[2]), "rect": tuple(map(int, f[3:7])),
                                  "cols": " ".join(f[7:]).split("|")})
            elif kind == "PAGE":
                st["page"][int(f[1])] = {"visible": int(f[2]), "rect": tuple(map(int, f[3:7]))}
            elif kind == "CHART":
                st["chart"] = tuple(map(int, f[1:5]))
        return st

    def dialogs(self, after=0):
        """The dialogs of the program that were up at the last report after
        the mark, by title: their rectangles, controls and list items."""
        ls = self.lines()[after:]
        if "DIALOG END" not in ls:
            return None
        end = len(ls) - 1 - ls[::-1].index("DIALOG END")
        begin = end - 1 - ls[end - 1::-1].index("DIALOG BEGIN")
        out, cur = {}, None
        for l in ls[begin + 1:end]:
            if l.startswith("DLG "):
                t, geo = l[4:].split("|")
                cur = out[t] = {"title": t, "rect": tuple(map(int, geo.split())), "ctrls": [], "items": []}
            elif l.startswith("DCTRL "):
                f = l.split(" ")
                cur["ctrls"].append({"id": int(f[1]), "class": f[2], "visible": int(f[3]),
                                     "rect": tuple(map(int, f[4:8])), "text": " ".join(f[8:])})
            elif l.startswith("DITEM "):
                cur["items"].append(l.split(" ", 2)[2] if l.count(" ") >= 2 else "")
        return out

    def dialog(self, title, after=0):
        """The dialog of that title once it is up."""
        return g.wait_until(lambda: (self.dialogs(after) or {}).get(title), "the dialog '%s'" % title)

    def dialog_gone(self, title, after=0):
        g.wait_until(lambda: self.dialogs(after) is not None and title not in self.dialogs(after),
                     "the dialog '%s' closed" % title)


def centre(r):
    return r[0] + r[2] // 2, r[1] + r[3] // 2


def click_ctrl(st, cid):
    g.click(*centre(st["ctrl"][cid]["rect"]))


def click_box(st, cid):
    """A check box or radio button: its box at the left edge."""
    x, y, w, h = st["ctrl"][cid]["rect"]
    g.click(x + 6, y + h // 2)


def click_button(st, bid):
    g.click(*centre(st["button"][bid]["rect"]))


def answer_box(host, after, button):
    """Waits for the message box after the mark and clicks OK (1) or Cancel (2)."""
    box = host.dialog("Zarvo View", after)
    ctrl = [c for c in box["ctrls"] if c["id"] == button and c["visible"] and c["class"] == "Button"][0]
    x, y, w, hh = ctrl["rect"]
    host.shot("box", lambda s: s.pixel(x + 3, y + hh // 2) != (0, 0, 0))
    g.click(*centre(ctrl["rect"]))
    return host.wait_line("BOXRESULT", after)


def boxes(host, after=0):
    return [l[4:] for l in host.lines()[after:] if l.startswith("BOX ")]


def files_now():
    out = {}
    for p in (os.path.join(PROG, "Info", "NVRConfigData.ini"), HOLIDAY):
        st = os.stat(p)
        out[p] = (open(p, "rb").read(), st.st_mtime_ns)
    return out


def cell_centre(st, row, col):
    x, w = st["gridcol"][col]
    y, h = st["gridrow"][row]
    return x + w // 2, y + h // 2


def select_camera(host, name):
    st = host.state()
    item = [t for t in st["tree"] if t["text"] == name][0]
    g.click(*centre(item["rect"]))
    g.wait_until(lambda: [t for t in host.state()["tree"] if t["text"] == name][0]["selected"], "%s selected" % name)
    return host.state()


SCHEDULE_A = [[0] * 24 for _ in range(8)]
for h in range(8, 18):
    SCHEDULE_A[1][h] = 4  # Monday 08-18 continuous
for h in range(0, 24):
    SCHEDULE_A[7][h] = 2  # holidays all day on motion


def two_cameras(schedule=SCHEDULE_A, pre=5, post=20):
    return [camera_lines(0, "00AABBCCDD01", "Front door", schedule, pre, post),
            camera_lines(1, "00AABBCCDD02", "Yard", None, 10, 15, ("viewer", "pw2"))]


QUOTA = {"Storage2": "5000000000"}


# ------------------------------------------------------------ the setup window

def test_go_to_live_without_a_change_writes_nothing():
    prepare(dict(QUOTA, LogItems="32"), two_cameras(), holidays=[(0, 0, 2026, 10, 26)])
    with Host("nochange") as h:
        st = h.state()
        g.check(st["page"][136]["visible"] and not st["page"][134]["visible"], "the storage page is shown first")
        g.check([b for b in range(1151, 1158) if st["button"][b]["visible"]] == [1153, 1154, 1156, 1157],
                "visible buttons %s" % [b for b in range(1151, 1158) if st["button"][b]["visible"]])
        g.check(st["button"][1154]["check"] == 1 and st["button"][1153]["check"] == 0, "the storage button is pressed")
        g.check(st["tip"][1156] == "Save Configuration" and st["tip"][1151] == "Camera Setting", "tool tips %s" % st["tip"])
        click_button(st, 1153)
        g.wait_until(lambda: h.state()["page"][134]["visible"], "the schedule page")
        st = h.state()
        g.check(st["tree"][0]["text"] == "Connected Cameras" and [t["text"] for t in st["tree"][1:]] == ["Front door", "Yard"],
                "tree %s" % st["tree"])
        g.check(not any(t["selected"] for t in st["tree"]), "a camera that is not connected is selected")
        h.shot("schedule")
        before = files_now()
        m = h.mark()
        click_button(st, 1157)
        h.wait_line("MODE 1", m)
        time.sleep(1)
        g.check(boxes(h, m) == [], "boxes without a change: %s" % boxes(h, m))
        g.check(files_now() == before, "a file changed without a change")


def test_cancel_drops_the_change_and_keeps_the_running_schedule():
    prepare(dict(QUOTA, LogItems="32"), two_cameras(), holidays=[(1, 0, 2027, 0, 0)])
    with Host("cancel") as h:
        click_button(h.state(), 1153)
        st = select_camera(h, "Front door")
        g.check(st["slider"][1071]["pos"] == 5 and st["slider"][1049]["pos"] == 20, "the camera's seconds on the sliders")
        shot = h.shot("shown", lambda s: s.pixel(*cell_centre(st, 10, MON)) == RED)
        g.check(shot.pixel(*cell_centre(st, 3, HOL)) == BLUE and shot.pixel(*cell_centre(st, 3, SUN)) == ODD,
                "the shown schedule's colours")
        click_box(st, 1030)
        g.click(*cell_centre(st, 2, TUE))
        h.shot("painted", lambda s: s.pixel(*cell_centre(st, 2, TUE)) == RED)
        before = files_now()
        m = h.mark()
        click_button(st, 1157)
        g.check(answer_box(h, m, 2) == "BOXRESULT 2", "Cancel")
        h.wait_line("MODE 1", m)
        g.check(boxes(h, m) == ["1 Do you want to save Configuration?"], "boxes %s" % boxes(h, m))
        g.check(not any(l.startswith("SAVED") for l in h.lines()[m:]), "Cancel saved")
        g.check(files_now() == before, "Cancel changed a file")
        # Entering setup again and saving writes what the live store runs.
        m = h.mark()
        g.key("F5")
        h.wait_line("MODE 0", m)
        click_button(h.state(), 1156)
        h.wait_line("SAVED 1", m)
        ini = read_ini()
        g.check(vf.decode_schedule(ini["Cam 0"]) == SCHEDULE_A, "the running schedule changed")
        g.check(read_holidays() == [(1, 0, 2027, 0, 0)], "holidays %s" % read_holidays())


def system_log_today():
    root = os.path.join(PROG, "Info", "Logs")
    d = datetime.date.today()
    return E.read_log(E.system_log(root, d.year, d.month, d.day))[0]


def test_save_without_quota_warns_saves_and_logs_by_the_log_item():
    for log_items, entries in (("127", 1), ("31", 0)):
        prepare({"LogItems": log_items, "AlarmInterval": "20"}, two_cameras())
        with Host("noquota%s" % log_items) as h:
            m = h.mark()
            st = h.state()
            g.check(st["ctrl"][1261]["check"] == (1 if int(log_items) & 0x20 else 0), "the Change Configuration box")
            ini_before = os.stat(os.path.join(PROG, "Info", "NVRConfigData.ini")).st_mtime_ns
            click_button(st, 1156)
            g.check(answer_box(h, m, 1) == "BOXRESULT 1", "OK")
            h.wait_line("SAVED 1", m)
            g.check(boxes(h, m) == ["0 " + UNDER_1GB], "boxes %s" % boxes(h, m))
            g.check(os.stat(os.path.join(PROG, "Info", "NVRConfigData.ini")).st_mtime_ns != ini_before, "no write")
            log = [e for e in system_log_today() if e[3] == 6]
            g.check(len(log) == entries and all(e[4] == 0 for e in log), "LogItems %s: entries %s" % (log_items, log))
            g.check(h.prog.running(), "the host ended")


def test_a_language_text_is_never_a_format():
    prepare({"LogItems": "0"}, two_cameras(), lang={("Logview", "Msg_Under1GB"): "%s%s%n",
                                                    ("Tooltip", "SaveConfig"): "100% %s %d"})
    with Host("format") as h:
        m = h.mark()
        st = h.state()
        g.check(st["tip"][1156] == "100% %s %d", "tool tip %r" % st["tip"][1156])
        click_button(st, 1156)
        answer_box(h, m, 1)
        h.wait_line("SAVED", m)
        g.check(boxes(h, m) == ["0 " + UNDER_1GB], "boxes %s" % boxes(h, m))
        g.check(h.prog.running(), "the host crashed")


def test_save_without_a_key_file_says_so_and_keeps_the_stored_logins():
    prepare(dict(QUOTA, LogItems="0"), two_cameras(), key=False)
    stored = read_ini()
    with Host("nokey") as h:
        m = h.mark()
        click_button(h.state(), 1156)
        g.check(answer_box(h, m, 1) == "BOXRESULT 1", "OK")
        h.wait_line("SAVED 0", m)
        g.check(boxes(h, m) == ["0 " + INCOMPLETE], "boxes %s" % boxes(h, m))
    after = read_ini()
    for n in ("Cam 0", "Cam 1"):
        g.check((after[n]["ID"], after[n]["PWD"]) == (stored[n]["ID"], stored[n]["PWD"]), "%s logins changed" % n)
    text = open(os.path.join(PROG, "Info", "NVRConfigData.ini"), "rb").read()
    g.check(b"admin" not in text and b"1234" not in text, "a login in the clear")


# ------------------------------------------------------------ the schedule grid

def test_painting_with_the_mouse_is_what_the_file_stores():
    prepare(dict(QUOTA), two_cameras(schedule=None, pre=10, post=15))
    with Host("paint") as h:
        click_button(h.state(), 1153)
        st = select_camera(h, "Front door")
        want = [[0] * 24 for _ in range(8)]
        # Continuous: a drag from 02-03 Monday to 05-06 Wednesday.
        click_box(st, 1030)
        g.press(*cell_centre(st, 2, MON))
        g.move(*cell_centre(st, 4, TUE))
        g.move(*cell_centre(st, 5, WED))
        g.release(*cell_centre(st, 5, WED))
        for r in range(2, 6):
            for c in (MON, TUE, WED):
                want[c - 1][r] = 4
        # Motion: a click at 07-08 Saturday, then a Shift-click at 09-10 on
        # the holidays fills the rectangle; the next Shift-click one cell.
        click_box(st, 1031)
        g.click(*cell_centre(st, 7, SAT))
        g.xdo("keydown", "shift")
        g.click(*cell_centre(st, 9, HOL))
        g.click(*cell_centre(st, 20, SUN))
        # Moving with Shift held and the button down paints nothing; the
        # release with Shift fills from the anchor (the last single cell).
        g.press(*cell_centre(st, 12, THU))
        g.move(*cell_centre(st, 15, FRI))
        shot = h.shot("shift-move", lambda s: s.pixel(*cell_centre(st, 20, SUN)) == BLUE)
        g.check(shot.pixel(*cell_centre(st, 12, THU)) == WHITE and shot.pixel(*cell_centre(st, 14, FRI)) == WHITE,
                "a move with Shift held painted")
        g.release(*cell_centre(st, 15, FRI))
        g.xdo("keyup", "shift")
        for r in range(7, 10):
            for c in (SAT, HOL):
                want[c - 1][r] = 2
        for r in range(15, 21):
            for c in range(SUN, FRI + 1):
                want[c - 1][r] = 2
        # None: a drag back over part of the continuous rectangle.
        click_box(st, 1032)
        g.press(*cell_centre(st, 5, MON))
        g.move(*cell_centre(st, 5, TUE))
        g.release(*cell_centre(st, 5, TUE))
        want[MON - 1][5] = want[TUE - 1][5] = 0

        def colour(v, r):
            return {4: RED, 2: BLUE, 0: ODD if r % 2 else WHITE}[v]

        shot = h.shot("painted", lambda s: s.pixel(*cell_centre(st, 20, SUN)) == BLUE)
        wrong = [(r, c) for r in range(24) for c in range(1, 9)
                 if shot.pixel(*cell_centre(st, r, c)) != colour(want[c - 1][r], r)]
        g.check(not wrong, "cells shown wrongly: %s" % wrong[:10])
        m = h.mark()
        click_button(st, 1156)
        h.wait_line("SAVED 1", m)
        ini = read_ini()
        g.check(vf.decode_schedule(ini["Cam 0"]) == want, "stored rows %s, painted %s" % (vf.decode_schedule(ini["Cam 0"]), want))
        g.check(vf.decode_schedule(ini["Cam 1"]) == [[0] * 24 for _ in range(8)], "the other camera changed")


def slide_to(h, sid, pos):
    """The slider's thumb clicked, then moved with the keys to pos."""
    st = h.state()
    s = st["slider"][sid]
    g.click(*centre(s["thumb"]))
    g.key("Home")
    for _ in range(pos - s["min"]):
        g.key("Right")
    g.wait_until(lambda: h.state()["slider"][sid]["pos"] == pos, "slider %d at %d" % (sid, pos))


def test_reset_keeps_the_sliders_and_apply_all_copies_to_every_camera():
    prepare(dict(QUOTA), two_cameras(pre=5, post=20))
    with Host("reset") as h:
        click_button(h.state(), 1153)
        st = select_camera(h, "Front door")
        slide_to(h, 1071, 8)
        slide_to(h, 1049, 12)
        st = h.state()
        g.check(st["ctrl"][1130]["text"] == "8 sec" and st["ctrl"][1131]["text"] == "12 sec", "slider labels")
        click_ctrl(st, 1245)  # Reset
        time.sleep(0.5)
        st = h.state()
        g.check(st["slider"][1071]["pos"] == 8 and st["slider"][1049]["pos"] == 12, "Reset moved the sliders")
        m = h.mark()
        click_button(st, 1156)
        h.wait_line("SAVED 1", m)
        c0 = read_ini()["Cam 0"]
        g.check((c0["PreRectime"], c0["PostRectime"]) == ("10", "15"), "reset camera holds %s/%s"
                % (c0["PreRectime"], c0["PostRectime"]))
        g.check(vf.decode_schedule(c0) == [[0] * 24 for _ in range(8)], "reset schedule")
        # Paint the holiday column continuous and copy it to every camera.
        click_box(st, 1030)
        g.press(*cell_centre(st, 0, HOL))
        g.move(*cell_centre(st, 23, HOL))
        g.release(*cell_centre(st, 23, HOL))
        click_ctrl(st, 1118)  # Apply All
        h.shot("applied", lambda s: s.pixel(*cell_centre(st, 23, HOL)) == RED)
        m = h.mark()
        click_button(st, 1156)
        h.wait_line("SAVED 1", m)
        ini = read_ini()
        want = [[0] * 24 for _ in range(7)] + [[4] * 24]
        for n in ("Cam 0", "Cam 1"):
            g.check(vf.decode_schedule(ini[n]) == want, "%s rows after Apply All" % n)
            g.check((ini[n]["PreRectime"], ini[n]["PostRectime"]) == ("8", "12"), "%s seconds after Apply All" % n)
            g.check([ini[n]["7 Rec 00"], ini[n]["7 RecCount"]] == [vf.schedule_run(4, 0, 24), "1"], "%s runs" % n)


# ------------------------------------------------------------ the holiday dialog

def holiday_day_cell(dlg, year, month, day):
    """Screen top-left of a day's cell: the skin's grid origin of Calendar3
    plus the column and row of Python's calendar (Sunday first)."""
    skin = configparser.ConfigParser(interpolation=None)
    skin.optionxform = str
    skin.read(os.path.join(PROG, "Skin", "SkinInfo.ini"), encoding="latin-1")
    ox, oy = int(skin["Calendar3"]["Object7_x"]), int(skin["Calendar3"]["Object7_y"])
    cal = [c for c in dlg["ctrls"] if c["text"] == "CalendarWnd"][0]["rect"]
    calendar.setfirstweekday(calendar.SUNDAY)
    for row, week in enumerate(calendar.monthcalendar(year, month)):
        if day in week:
            return cal[0] + ox + week.index(day) * 25, cal[1] + oy + (row + 1) * 18
    raise AssertionError("no day %d" % day)


def ring_red(shot, x, y):
    """Red pixels of the circle around a day's cell, inside the cell where
    the neighbours' circles (which touch it) never reach."""
    return shot.count(x + 3, y + 1, x + 22, y + 15, RED)


def test_holidays_picked_in_the_calendar_are_stored_and_shown_again():
    today = datetime.date.today()
    y, mo = today.year, today.month
    prepare(dict(QUOTA), two_cameras(), holidays=[(1, 0, 2031, 0, 0)])
    days = [d for d in (3, 17, 4, 18) if d != today.day][:2]  # today's ring is yellow
    with Host("holiday") as h:
        click_button(h.state(), 1153)
        st = h.state()
        m = h.mark()
        click_ctrl(st, 1252)
        dlg = h.dialog("Holiday Setting", m)
        g.check(dlg["items"] == ["2031"], "list %s" % dlg["items"])
        for d in days:
            x, yy = holiday_day_cell(dlg, y, mo, d)
            g.click(x + 12, yy + 9)
        add = [c for c in dlg["ctrls"] if c["id"] == 1249][0]
        g.click(*centre(add["rect"]))
        g.wait_until(lambda: h.dialog("Holiday Setting", m)["items"] ==
                     ["2031"] + ["%04d-%02d-%02d" % (y, mo, d) for d in days], "the days in the list")
        h.shot("dialog")
        ok = [c for c in dlg["ctrls"] if c["id"] == 1 and c["class"] == "Button"][0]
        g.click(*centre(ok["rect"]))
        h.dialog_gone("Holiday Setting", m)
        m2 = h.mark()
        click_button(h.state(), 1156)
        h.wait_line("SAVED 1", m2)
        g.check(read_holidays() == [(1, 0, 2031, 0, 0)] + [(0, 0, y, mo, d) for d in days],
                "holiday file %s" % read_holidays())
        # Opened again, the calendar circles the same days and no other.
        m3 = h.mark()
        click_ctrl(h.state(), 1252)
        dlg = h.dialog("Holiday Setting", m3)
        first = holiday_day_cell(dlg, y, mo, days[0])
        shot = h.shot("reopened", lambda s: ring_red(s, *first) > 10)
        for d in range(1, calendar.monthrange(y, mo)[1] + 1):
            x, yy = holiday_day_cell(dlg, y, mo, d)
            red = ring_red(shot, x, yy)
            g.check((red > 10) == (d in days), "day %d: %d red pixels" % (d, red))
        cancel = [c for c in dlg["ctrls"] if c["id"] == 2 and c["class"] == "Button" and c["text"]][0]
        g.click(*centre(cancel["rect"]))
        h.dialog_gone("Holiday Setting", m3)


# ------------------------------------------------------------ the storage page

GIB, MIB = 1 << 30, 1 << 20


def mount_drives():
    """D: a tmpfs of exactly 2 GiB, E: one of 64 MiB listed as a network
    drive, F: a small one that Wine is told is a CD (not listed)."""
    points = {}
    for letter, size in (("d", 2 * GIB), ("e", 64 * MIB), ("f", 8 * MIB)):
        mnt = os.path.join(os.environ.get("LUMIVEX_RUN_DIR", "/tmp"), "drive_" + letter)
        os.makedirs(mnt, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", mnt], check=True)
        link = os.path.join(PREFIX, "dosdevices", letter + ":")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(mnt, link)
        points[letter] = mnt
    # The wineserver reads the drive links when it starts.
    subprocess.run(["wineserver", "-k"], check=False)
    subprocess.run(["wineserver", "-w"], check=False)
    for letter, kind in (("e", "network"), ("f", "cdrom")):
        subprocess.run(["wine", "reg", "add", "HKLM\\Software\\Wine\\Drives", "/v", letter + ":", "/d", kind, "/f"],
                       check=True, capture_output=True)
    return points


def free_bytes(mnt):
    out = subprocess.run(["df", "-B1", "--output=avail", mnt], check=True, capture_output=True, text=True).stdout
    return int(out.split()[-1])


def chart_geometry(rect):
    """The pie's centre and radius from the chart's screen rectangle by the
    page's rule, and the legend's line tops."""
    x, y, w, h = rect
    left, top, right, bottom = x + 1, y + 6, x + w - 1, y + h - 1
    ih = bottom - top
    split = bottom - ih * 3 // 5
    band_top, band_bottom = top + 5, split - 5
    pitch = (band_bottom - band_top) // 4
    lines = [band_top + i * pitch for i in range(4)]
    area = (left + 5, split + 5, right - 5, bottom - 5)
    r = min(area[2] - area[0], area[3] - area[1]) // 2
    return ((area[0] + area[2]) // 2, (area[1] + area[3]) // 2), r, lines, left


def unmount_drives(points):
    for letter, mnt in points.items():
        link = os.path.join(PREFIX, "dosdevices", letter + ":")
        if os.path.lexists(link):
            os.remove(link)
        subprocess.run(["umount", mnt], capture_output=True)


def test_storage_page_in_signed_arithmetic_on_real_drives():
    points = mount_drives()
    try:
        check_storage_page(points)
    finally:
        unmount_drives(points)


def check_storage_page(points):
    import math
    # The recording index: one day of one file per camera, 2^30 bytes on D:
    # (a sparse file: the index counts file sizes) and 5000 on E:.
    for mac, letter, total in (("00AABBCCDD01", "d", GIB), ("00AABBCCDD02", "e", 5000)):
        folder = os.path.join(points[letter], "__ZRVREC__", mac)
        day = os.path.join(folder, R.day_name(2025, 6, 1))
        os.makedirs(day)
        R.write_data_ti(os.path.join(folder, "Data.ti"), total, [(2025, 6, 1)])
        R.write_index(os.path.join(day, "ZRVRecC.ti"), [(0, (1, 0, 0), (1, 30, 0), 4, "Cam")], total)
        with open(os.path.join(day, "00000.mp4"), "wb") as f:
            f.truncate(total)
    with open(os.path.join(points["e"], "fill.bin"), "wb") as f:
        f.write(b"\x5a" * (16 * MIB))
    prepare({"Storage4": "1000", "LogItems": "0", "AlarmType": "5", "Rectification": "2", "AlarmInterval": "25",
             "Overwrite": "0"}, two_cameras())
    with open(os.path.join(PROG, "zrvrec.ti"), "wb") as f:
        f.write(R.pack_camera("Front door", "127.0.0.20", "00AABBCCDD01", 1 << 3))
        f.write(R.pack_camera("Yard", "127.0.0.21", "00AABBCCDD02", 1 << 4))
    with Host("storage") as h:
        st = h.state()
        rows = {r["cols"][0]: r for r in st["row"]}
        g.check(sorted(rows) == ["C:\\", "D:\\", "E:\\"], "listed drives %s" % sorted(rows))
        g.check(rows["D:\\"]["cols"][1] == "0.00 KB(1024.00 MB)", "D: column 1 %r" % rows["D:\\"]["cols"][1])
        g.check(rows["E:\\"]["cols"][1:3] == ["0.98 KB(4.88 KB)", "0.0 KB"], "E: columns %s" % rows["E:\\"]["cols"])
        g.check(rows["C:\\"]["selected"] == 1, "row 0 selected")
        # The stored settings on the page; the lens coefficient -1.18e-06
        # checks the hidden radio, so neither visible one is checked.
        c = st["ctrl"]
        g.check([c[i]["check"] for i in (1064, 1063, 1065)] == [0, 1, 1], "alarm boxes for AlarmType 5")
        g.check((c[1271]["check"], c[1272]["check"], c[1273]["check"], c[1273]["visible"]) == (0, 0, 1, 0),
                "rectification radios for 160 degree")
        g.check(st["slider"][1269]["pos"] == 2 and c[1137]["text"] == "25", "interval 25 shows the slider at 2")
        g.check((c[1306]["check"], c[1307]["check"]) == (1, 0), "Overwrite 0 shows Stop Recording")
        # E: has recorded above its quota: no free recording space, slider 0.
        g.click(*centre(rows["E:\\"]["rect"]))
        g.wait_until(lambda: [r for r in h.state()["row"] if r["cols"][0] == "E:\\"][0]["selected"], "E: selected")
        st = h.state()
        g.check(st["slider"][1060]["pos"] == 0 and st["ctrl"][1134]["text"] == "0.98 KB", "E: slider and quota text")
        # Slider at 5 on E: the chart's slices and legend squares.
        free_e = free_bytes(points["e"])
        slide_to(h, 1060, 5)
        st = h.state()
        (cx, cy), radius, lines, left = chart_geometry(st["chart"])
        total_e = 64 * MIB
        remaining = free_e // 2
        shares = [(total_e - free_e) / total_e, (free_e - remaining) / total_e, remaining / total_e]
        shot = h.shot("chart", lambda s: s.pixel(cx + radius // 2, cy) != (255, 255, 255))
        angle = 0
        for share, colour in zip(shares, (USED, FREE, REMAINING)):
            mid = angle + share * math.pi
            angle += share * 2 * math.pi
            px, py = int(cx + radius * 0.6 * math.cos(mid)), int(cy - radius * 0.6 * math.sin(mid))
            g.check(shot.pixel(px, py) == colour, "slice at %.2f rad: %s, want %s" % (mid, shot.pixel(px, py), colour))
        for i, colour in enumerate((USED, FREE, REMAINING)):
            g.check(shot.pixel(left + 21, lines[i + 1] + 7) == colour, "legend square %d" % i)
        # Slider at 5 on D: the quota is recorded + half the free bytes.
        g.click(*centre(rows["D:\\"]["rect"]))
        g.wait_until(lambda: [r for r in h.state()["row"] if r["cols"][0] == "D:\\"][0]["selected"], "D: selected")
        free_d = free_bytes(points["d"])
        slide_to(h, 1060, 5)
        # Settings through the page: a log box, an alarm box, the On radio.
        st = h.state()
        click_box(st, 1066)
        click_box(st, 1064)
        click_box(st, 1271)
        time.sleep(0.5)
        st = h.state()
        h.shot("settings")
        m = h.mark()
        click_button(st, 1156)
        h.wait_line("SAVED 1", m)
        gen = read_ini()["General"]
        g.check(int(gen["Storage3"]) == GIB + free_d // 2, "Storage3 %s, want %d" % (gen["Storage3"], GIB + free_d // 2))
        g.check(int(gen["Storage4"]) == 5000 + free_e // 2, "Storage4 %s" % gen["Storage4"])
        c = st["ctrl"]
        alarm = sum(b for i, b in zip((1063, 1064, 1065), (1, 2, 4)) if c[i]["check"])
        log = sum(b for i, b in zip((1069, 1068, 1067, 1066, 1260, 1261, 1299), (1, 2, 4, 8, 16, 32, 64))
                  if c[i]["check"])
        rect = [c[i]["check"] for i in (1271, 1272, 1273)].index(1)
        g.check((gen["AlarmType"], gen["LogItems"], gen["Rectification"]) == (str(alarm), str(log), str(rect)),
                "INI %s/%s/%s, the page %d/%d/%d" % (gen["AlarmType"], gen["LogItems"], gen["Rectification"],
                                                     alarm, log, rect))
        g.check((alarm, log, rect) == (7, 8, 0), "the clicks did not reach the page")
        g.check((gen["AlarmInterval"], gen["AlarmDuration"], gen["Overwrite"]) == ("25", "0", "0"), "other settings")
    with Host("storage-again") as h:
        c = h.state()["ctrl"]
        g.check([c[i]["check"] for i in (1064, 1063, 1065, 1066, 1271)] == [1, 1, 1, 1, 1], "settings read back")


ONLY = os.environ.get("SETUP_GUI_ONLY")
g.main([t for t in [
    test_go_to_live_without_a_change_writes_nothing,
    test_cancel_drops_the_change_and_keeps_the_running_schedule,
    test_save_without_quota_warns_saves_and_logs_by_the_log_item,
    test_a_language_text_is_never_a_format,
    test_save_without_a_key_file_says_so_and_keeps_the_stored_logins,
    test_painting_with_the_mouse_is_what_the_file_stores,
    test_reset_keeps_the_sliders_and_apply_all_copies_to_every_camera,
    test_holidays_picked_in_the_calendar_are_stored_and_shown_again,
    test_storage_page_in_signed_arithmetic_on_real_drives,
] if not ONLY or ONLY in t.__name__])
