"""What the tests of the viewer under Wine share: a folder with the program,
its skin and language files; a configuration of simulated cameras, their
credential fields enciphered by an independent cipher (python3-cryptography)
under the simulator's key; the configuration file read back as the INI
reader of Python reads it; its main frame found through the window
inspector; and the steps of real input that several of them take in
playback mode (the mode menu's playback button, today in the calendar, a
recorded camera dragged into a cell)."""
import base64
import calendar
import configparser
import datetime
import glob
import os
import shutil
import struct
import time

import guitest as g

FRAME_TITLE = "Zarvo View"


def credentials(iv, key, user, password):
    """The configuration's ID and PWD values for a user and a password: the
    two 16-byte fields enciphered as one AES-128-CBC chain, each in base64."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    e = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    blocks = e.update(user.encode().ljust(16, b"\0")[:16] + password.encode().ljust(16, b"\0")[:16]) + e.finalize()
    return base64.b64encode(blocks[:16]).decode(), base64.b64encode(blocks[16:]).decode()


LANGUAGE_FILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "Lumivexlang_*.ini")


def program_folder(folder, program, skin=None, dlls=False):
    """folder made anew with the program, the skin (the Skin folder beside
    the program unless another is given; False for none) and the language
    files beside it, and an empty Info folder; dlls also copies the DLLs
    beside the program. Answers the program's path in the folder."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "Info"))
    exe = os.path.join(folder, os.path.basename(program))
    shutil.copy(program, exe)
    here = os.path.dirname(program)
    if dlls:
        for dll in glob.glob(os.path.join(here, "*.dll")):
            shutil.copy(dll, folder)
    if skin is not False:
        shutil.copytree(skin or os.path.join(here, "Skin"), os.path.join(folder, "Skin"))
    for f in glob.glob(LANGUAGE_FILES):
        shutil.copy(f, folder)
    return exe


def camera_config(iv, key, cameras, general=(), layout=None, per_camera=None, names=True):
    """The lines of a configuration of simulated cameras (the simulator's
    descriptions: ip, mac, ports, name), each logging in as admin/1234
    enciphered under the simulator's iv and key. general: the [General]
    keys after ConnCamCount, as pairs or a dict; layout: the MACs of the
    layout slots, by default the first 16 cameras'; per_camera(i, camera):
    more lines of a camera's section; names False leaves the names out."""
    ident, pwd = credentials(iv, key, "admin", "1234")
    pairs = general.items() if hasattr(general, "items") else general
    lines = ["[General]", "ConnCamCount=%d" % len(cameras)] + ["%s=%s" % kv for kv in pairs]
    for i, c in enumerate(cameras):
        lines += ["[Cam %d]" % i, "IP=%s" % c["ip"], "MAC=%s" % c["mac"], "Port=%d" % c["stream_port"],
                  "HTTPPort=%d" % c["web_port"], "ID=%s" % ident, "PWD=%s" % pwd]
        if names:
            lines.append("Name=%s" % c["name"])
        if per_camera:
            lines += per_camera(i, c)
    macs = [c["mac"] for c in cameras[:16]] if layout is None else layout
    if macs:
        lines += ["[Layout]"] + ["%d=%s" % (i, mac) for i, mac in enumerate(macs)]
    return lines


def write_config(folder, lines, key_file=None):
    """The viewer's configuration file in folder's Info, with the line ends
    the program writes; key_file, when given, becomes its credential key."""
    if key_file:
        shutil.copy(key_file, os.path.join(folder, "Info", "CredentialKey.txt"))
    path = os.path.join(folder, "Info", "NVRConfigData.ini")
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    return path


def schedule_run(kind, first, end):
    """One run of a camera's weekly schedule as the configuration stores it:
    kind from hour first to hour end, in hex with its checksum."""
    b = bytes([kind, 0]) + first.to_bytes(2, "little") + end.to_bytes(2, "little")
    return b.hex().upper() + "%02X" % (sum(b) & 0xFF)


def schedule_lines(schedule):
    """A camera section's lines for a weekly schedule of 8 rows (the seven
    days and the holidays) of 24 hourly record kinds, 0 for none: each row
    as its runs of one kind."""
    lines = []
    for r in range(8):
        runs, h = [], 0
        while h < 24:
            e = h
            while e < 24 and schedule[r][e] == schedule[r][h]:
                e += 1
            if schedule[r][h]:
                runs.append(schedule_run(schedule[r][h], h, e))
            h = e
        lines.append("%d RecCount=%d" % (r, len(runs)))
        lines += ["%d Rec %02d=%s" % (r, k, v) for k, v in enumerate(runs)]
    return lines


def decode_schedule(section):
    """The 8 x 24 cells of a camera section from its runs alone."""
    rows = [[0] * 24 for _ in range(8)]
    for r in range(8):
        for k in range(int(section.get("%d RecCount" % r, "0"))):
            b = bytes.fromhex(section["%d Rec %02d" % (r, k)])
            g.check(len(b) == 7 and sum(b[:6]) & 0xFF == b[6], "bad run structure %s" % b.hex())
            t, _, first, end = struct.unpack("<BBhh", b[:6])
            for h in range(first, end):
                rows[r][h] = t
    return rows


def all_day_schedule(kind, pre_seconds=5, post_seconds=10):
    """A camera section's lines for recording of one kind all day, every
    row of the week, with its pre- and post-recording times."""
    return ["PreRectime=%d" % pre_seconds, "PostRectime=%d" % post_seconds] + \
        schedule_lines([[kind] * 24 for _ in range(8)])


def read_config(folder):
    """The viewer's configuration file beside the program in folder."""
    p = configparser.ConfigParser(interpolation=None, strict=False)
    p.optionxform = str
    p.read(os.path.join(folder, "Info", "NVRConfigData.ini"), encoding="latin-1")
    return p


def main_frame(inspector, deadline=90, interval=0.5):
    """The main frame: the visible top-level 1024 x 768 window of that name."""
    def find():
        for w in inspector.top(FRAME_TITLE):
            r = w["rect"]
            if r[2] - r[0] == 1024 and r[3] - r[1] == 768:
                return w
        return None
    return g.wait_until(find, "the main frame", deadline, interval=interval)


# Control ids of the main frame's children and of the playback panels.
MODE_MENU, VIDEO, SEARCH_PANEL, RECORDED_TREE_WND, RECORDED_TREE = 309, 300, 302, 310, 2211
PLAYBACK_BUTTON = 1166
FIRST_PICTURE_BUTTON, PLAY_BUTTON = 1183, 1187
DAY_ICON = 4  # a recorded camera's image when it has recordings on the chosen day
TVM_GETINDENT, TVM_GETITEMHEIGHT = 0x1106, 0x111C


def skin_values(folder, section, index=None):
    """(x, y, width, height) of a skin section, or of one of its objects,
    from the SkinInfo.ini beside the program in folder."""
    ini = configparser.ConfigParser(interpolation=None)
    ini.optionxform = str
    ini.read(os.path.join(folder, "Skin", "SkinInfo.ini"), encoding="latin-1")
    keys = ("x", "y", "width", "height")
    if index is None:
        return tuple(int(ini.get(section, k)) for k in keys)
    return tuple(int(ini.get(section, "Object%d_%s" % (index, k))) for k in keys)


def click_centre(window):
    r = window["rect"]
    g.click((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)


def drag(x0, y0, x1, y1, steps=10):
    """A left-button drag by real input, in steps the drag image follows."""
    g.press(x0, y0)
    for k in range(1, steps + 1):
        g.move(x0 + (x1 - x0) * k // steps, y0 + (y1 - y0) * k // steps)
        time.sleep(0.05)
    g.release(x1, y1)


def enter_playback(inspector, frame, cameras, deadline=30):
    """The mode menu's playback button; then the recorded-cameras tree lists
    the `cameras` names. Answers (frame's children by id, the tree window)."""
    kids = inspector.children(frame["hwnd"])
    button = {w["id"]: w for w in inspector.dump(kids[MODE_MENU]["hwnd"])}[PLAYBACK_BUTTON]
    click_centre(button)
    g.wait_until(lambda: inspector.children(frame["hwnd"])[SEARCH_PANEL]["visible"], "the search panel shown", deadline)
    kids = inspector.children(frame["hwnd"])
    tree = {w["id"]: w for w in inspector.dump(kids[RECORDED_TREE_WND]["hwnd"])}[RECORDED_TREE]
    names = lambda: [i["text"] for i in inspector.tree(tree["hwnd"]) if i["level"] == 1]  # noqa: E731
    g.wait_until(lambda: names() == sorted(cameras), "the recorded cameras in the tree", deadline)
    return kids, tree


def choose_today(inspector, folder, panel, tree, deadline=30):
    """A click on today in the search panel's calendar; then every recorded
    camera in the tree shows the day's icon."""
    today = datetime.date.today()
    calendar.setfirstweekday(calendar.SUNDAY)
    cx, cy, _, _ = skin_values(folder, "SearchMenu", 1)
    ox, oy, _, _ = skin_values(folder, "Calendar0", 7)
    for row, week in enumerate(calendar.monthcalendar(today.year, today.month)):
        if today.day in week:
            g.click(panel[0] + cx + ox + week.index(today.day) * 19 + 9, panel[1] + cy + oy + (row + 1) * 14 + 7)
    g.wait_until(lambda: all(i["image"] == DAY_ICON for i in inspector.tree(tree["hwnd"]) if i["level"] == 1),
                 "every camera with today's icon", deadline, interval=0.5)


def drag_camera_to_cell(inspector, tree, row, video, grid, cell):
    """The tree's camera on `row` (0 the first camera under the root)
    dragged into `cell` of the video window's grid x grid panes."""
    height = inspector.send(tree["hwnd"], TVM_GETITEMHEIGHT)
    indent = inspector.send(tree["hwnd"], TVM_GETINDENT)
    tr = tree["rect"]
    x, y = tr[0] + 2 + indent + 30, tr[1] + 2 + (row + 1) * height + height // 2
    pw, ph = (video[2] - video[0]) // grid, (video[3] - video[1]) // grid
    drag(x, y, video[0] + (cell % grid) * pw + pw // 2, video[1] + (cell // grid) * ph + ph // 2)
