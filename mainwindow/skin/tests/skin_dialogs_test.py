"""Small skinned dialogs under Xvfb with the shipped skin and real input.

usage: skin_dialogs_test.py DEMO.exe OUTDIR RESFILE
"""
import configparser
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "harness"))
import guitest as g  # noqa: E402

DEMO, OUT, RES = sys.argv[1], sys.argv[2], sys.argv[3]
LOG = os.path.join(OUT, "dialogs.log")
SKIN = os.path.join(os.path.dirname(DEMO), "Skin")


def log_lines():
    try:
        return open(LOG).read().splitlines()
    except OSError:
        return []


def value(key):
    """Fields of the last log line starting with `key`, once it is there."""
    def find():
        hits = [l.split()[1:] for l in log_lines() if l.split()[:1] == [key]]
        return hits[-1] if hits else None
    return g.wait_until(find, "%s in the log" % key)


def rect(key):
    x, y, w, h, visible = (int(v) for v in value(key))
    return x, y, w, h, visible


def start(mode, arg=None):
    if os.path.exists(LOG):
        os.remove(LOG)
    return g.Program(DEMO, [LOG, mode] + ([arg] if arg else []))


def centre(r):
    return r[0] + r[2] // 2, r[1] + r[3] // 2


def test_message_box_type0_times_out_with_ok():
    with start("msgbox0") as p:
        g.wait_window("Zarvo View")
        cancel, ok, client = rect("CANCEL"), rect("OK"), value("CLIENT")
        g.check(cancel[4] == 0, "Cancel is visible in an OK-only box")
        g.check(ok[4] == 1, "OK is hidden")
        g.check(client == ["450", "200"], "client area %s, the skin says 450 x 200" % client)
        g.screenshot(save=os.path.join(OUT, "msgbox0.png"))
        g.check(value("RESULT") == ["1"], "time-out answered %s" % value("RESULT"))
        g.check(p.wait() == 0, "demo failed")


def test_long_message_stays_between_caption_and_ok():
    with start("msglong") as p:
        g.wait_window("Zarvo View")
        d, ok = rect("DIALOG"), rect("OK")
        shot = g.wait_screen(lambda s: s.count(d[0], d[1] + 32, d[0] + d[2], ok[1], (255, 255, 255)) > 500,
                             "the long message", save=os.path.join(OUT, "msglong.png"))
        box = shot.bbox(d[0], d[1] + 32, d[0] + d[2], d[1] + d[3], lambda px: px == (255, 255, 255))
        g.check(box[1] >= d[1] + 32 and box[3] <= ok[1], "message ink %s runs past the caption or the OK button %s"
                % (box, ok[:2]))
        g.check(value("RESULT") == ["1"], "time-out answered %s" % value("RESULT"))
        p.wait()


def test_message_box_type1_answers():
    for button, want in [("CANCEL", "2"), ("CLOSE", "2"), ("OK", "1")]:
        with start("msgbox1") as p:
            g.wait_window("Zarvo View")
            r = rect(button)
            g.check(r[4] == 1, "%s not visible" % button)
            g.wait_screen(lambda s: s.pixel(r[0] + 2, r[1] + r[3] // 2) != (0, 0, 0), "%s painted" % button)
            g.click(*centre(r))
            g.check(value("RESULT") == [want], "%s answered %s" % (button, value("RESULT")))
            p.wait()


def test_dialog_surface_drags_the_box():
    with start("msgbox1") as p:
        g.wait_window("Zarvo View")
        d = rect("DIALOG")
        g.press(d[0] + 30, d[1] + 100)
        for k in range(1, 6):
            g.move(d[0] + 30 + 10 * k, d[1] + 100 + 6 * k)
        g.release()
        win = g.wait_window("Zarvo View")
        geo = g.run(["xdotool", "getwindowgeometry", "--shell", str(win)]).stdout.decode()
        pos = dict(l.split("=") for l in geo.split())
        g.check((int(pos["X"]), int(pos["Y"])) == (d[0] + 50, d[1] + 30),
                "dialog at %s,%s after a 50,30 drag from %d,%d" % (pos["X"], pos["Y"], d[0], d[1]))
        c = rect("CANCEL")
        g.click(c[0] + 50 + c[2] // 2, c[1] + 30 + c[3] // 2)
        g.check(value("RESULT") == ["2"], "Cancel after the drag answered %s" % value("RESULT"))
        p.wait()


def test_loading_bar_ignores_enter_and_escape_and_closes_by_button():
    with start("loading", "250,4000") as p:
        win = g.wait_window("")
        close = rect("CLOSE")
        g.wait_screen(lambda s: s.pixel(*centre(close)) != (0, 0, 0), "close button painted",
                      save=os.path.join(OUT, "loading.png"))
        g.click(close[0] - 100, close[1] + 60)  # focus the bar
        for k in ("Return", "Escape", "Return"):
            g.key(k)
        g.key("m")
        g.check(p.running() and "RESULT" not in " ".join(log_lines()), "Enter or Escape ended the bar")
        g.click(*centre(close))
        g.check(value("RESULT") == ["2"], "close button answered %s" % value("RESULT"))
        p.wait()


def test_loading_bar_ends_itself_cancelled():
    with start("loading", "20,3") as p:
        g.check(value("RESULT") == ["2"], "modal bar answered %s" % value("RESULT"))
        p.wait()


def test_rotation_dialog():
    ini = os.path.join(OUT, "rotation.ini")
    original = b"[General]\r\nRotationInterval=25\r\nOther=x\r\n"
    with open(ini, "wb") as f:
        f.write(original)
    with start("rotation", ini) as p:
        g.wait_window("Set for rotation")
        g.check(value("ENTRIES") == ["10", "sec|15", "sec|20", "sec|30", "sec|60", "sec|7", "sec"],
                "entries %s" % value("ENTRIES"))
        g.check(value("SELECTED") == ["-1"], "an entry is selected for 25")
        g.screenshot(save=os.path.join(OUT, "rotation.png"))
        g.click(*centre(rect("OK")))
        g.check(value("RESULT") == ["1", "25"], "OK answered %s" % value("RESULT"))
        p.wait()
    g.check(open(ini, "rb").read() == original, "OK without a selection changed the file")

    with open(ini, "wb") as f:
        f.write(b"[General]\r\nRotationInterval=10\r\n")
    with start("rotation", ini) as p:
        g.wait_window("Set for rotation")
        g.check(value("SELECTED") == ["0"], "10 sec is not selected")
        lst = rect("LIST")
        g.click(*centre(lst))
        for k in ("Down", "Down", "Down", "Return"):
            g.key(k)
        g.click(*centre(rect("OK")))
        g.check(value("RESULT") == ["1", "30"], "choosing 30 sec answered %s" % value("RESULT"))
        p.wait()
    cp = configparser.ConfigParser()
    cp.read(ini)
    g.check(cp.get("General", "RotationInterval") == "30", "file says %s" % cp.get("General", "RotationInterval"))


def test_splash_with_and_without_picture():
    with start("splash", "QuadLogo.bmp") as p:
        g.check(value("CLIENT") == ["320", "265"], "splash client %s" % value("CLIENT"))
        g.check(value("PICTURE")[:4] == ["0", "0", "320", "240"] and value("PICTURE")[4] == "1",
                "picture %s" % value("PICTURE"))
        g.check(rect("TEXT")[4] == 0, "loading text shown beside the picture")
        g.wait_screen(lambda s: s.count(480, 392, 800, 632, (24, 25, 28)) > 1000, "the picture",
                      save=os.path.join(OUT, "splash.png"))
        p.stop()
    with start("splash", "NoSuchLogo.bmp") as p:
        g.check(rect("TEXT")[4] == 1, "loading text hidden without a picture")
        g.check(value("CLIENT") == ["320", "265"], "splash client %s" % value("CLIENT"))
        g.wait_screen(lambda s: True, "", save=os.path.join(OUT, "splash_text.png"))
        p.stop()


def test_information_box_panel_and_buttons():
    with start("info") as p:
        g.wait_window("Camera information")
        grp, close = rect("GROUP"), rect("CLOSE")
        d = rect("DIALOG")
        g.check(close[0] == d[0] + d[2] - 11 - close[2] and close[1] == d[1] + 11,
                "close button at %s in the dialog %s, expected 11 px from the top right" % (close[:2], d[:2]))
        x, y, w, h, _ = grp
        shot = g.wait_screen(lambda s: s.pixel(x + w // 2, y + h - 4) == (207, 207, 207), "the group panel",
                             save=os.path.join(OUT, "info.png"))
        g.check(shot.pixel(x + w // 2, y + 10) == (95, 95, 95) or shot.count(x + 4, y + 3, x + w - 4, y + 19,
                                                                                  (95, 95, 95)) > w,
                "no dark title strip on the panel")
        g.check(shot.count(x + 2, y + 2, x + w - 2, y + 20, (255, 255, 255)) > 0, "no white group title")
        g.check(shot.pixel(x, y) != (207, 207, 207), "the panel's corner is not round")
        g.click(*centre(rect("OK")))
        g.check(value("RESULT") == ["1"], "OK answered %s" % value("RESULT"))
        p.wait()


def res_file_version(path):
    """FileVersion from a compiled resource file, read from the format."""
    data = open(path, "rb").read()
    at = 0
    while at + 8 <= len(data):
        size, head = struct.unpack_from("<II", data, at)
        body = data[at + head:at + head + size]
        type_id = struct.unpack_from("<HH", data, at + 8)
        if type_id == (0xFFFF, 16):
            text = body.decode("utf-16-le", "replace")
            i = text.find("FileVersion")
            rest = text[i + len("FileVersion"):].lstrip("\0")
            return rest.split("\0")[0]
        at += (head + size + 3) & ~3
    return None


def test_about_text_carries_the_file_version():
    want = res_file_version(RES)
    g.check(want, "no version block in %s" % RES)
    with start("about") as p:
        g.check(value("VERSION") == [want], "version %s, the resource says %s" % (value("VERSION"), want))
        body = " ".join(value("BODY"))
        g.check(("Version %s built on Nov 27 2009" % want) in body, "about body: %s" % body)
        logo = rect("LOGO")
        lx, ly, lw, lh, _ = logo
        shot = g.wait_screen(lambda s: s.count(lx, ly, lx + lw, ly + lh, (0, 150, 230), tol=40) > 50, "the logo")
        g.check(shot.count(lx, ly, lx + lw, ly + lh, (71, 70, 69)) == 0, "the logo's key colour is not transparent")
        g.move(*centre(logo))
        g.xdo("click", "--repeat", 2, "--delay", 80, 1)
        g.wait_window("About ZarvoView")
        g.screenshot(save=os.path.join(OUT, "about.png"))
        p.stop()


def test_dialogs_open_without_a_skin():
    # The same program in a folder without a skin: every bitmap is missing.
    bare = os.path.join(OUT, "noskin")
    os.makedirs(bare, exist_ok=True)
    demo = os.path.join(bare, os.path.basename(DEMO))
    shutil.copy(DEMO, demo)
    for mode, arg, want in [("msgbox0", None, "1"), ("loading", "20,3", "2")]:
        if os.path.exists(LOG):
            os.remove(LOG)
        with g.Program(demo, [LOG, mode] + ([arg] if arg else [])) as p:
            g.check(value("RESULT") == [want], "%s without a skin answered %s" % (mode, value("RESULT")))
            p.wait()
    if os.path.exists(LOG):
        os.remove(LOG)
    with g.Program(demo, [LOG, "splash", "QuadLogo.bmp"]) as p:
        g.check(rect("TEXT")[4] == 1, "no loading text without a skin")
        p.stop()


g.main([test_dialogs_open_without_a_skin, test_message_box_type0_times_out_with_ok, test_long_message_stays_between_caption_and_ok,
        test_message_box_type1_answers, test_dialog_surface_drags_the_box,
        test_loading_bar_ignores_enter_and_escape_and_closes_by_button, test_loading_bar_ends_itself_cancelled,
        test_rotation_dialog, test_splash_with_and_without_picture, test_information_box_panel_and_buttons,
        test_about_text_carries_the_file_version])
