"""The live-mode panels of the viewer (Lumivex.exe) against the camera
simulator, with real input under Xvfb: the layout menu's latch group read
by pixels of a skin whose button cells are flat colours, the clock's time
changing between ticks, force recording refused while the storage is short
and written to the INI on disk otherwise, the mode menu around the modal
logs view, and a
live snapshot typed into the save dialog, read back by an independent BMP
reader and ImageMagick's identify.

usage: live_panels_test.py LUMIVEX.exe INSPECTOR.exe SOURCE_DIR OUTDIR
       (under winerun --netns --no-root-drive --exec)
"""
import configparser
import glob
import os
import struct
import subprocess
import sys
import time

VIEWER, INSPECTOR, SRC, OUT = sys.argv[1:5]
sys.path.insert(0, os.path.join(SRC, "tests", "harness"))
sys.path.insert(0, os.path.join(SRC, "tools", "camsim", "tests"))
import guitest as g  # noqa: E402
import viewer_fixture as vf  # noqa: E402
import simharness  # noqa: E402

ins = g.Inspector(INSPECTOR)
VGA = {"media": {"width": 640, "height": 480, "fps": 25, "seconds": 8}}
DRIVE_C = os.path.join(os.environ["WINEPREFIX"], "drive_c")

# Cell colours of the flat layout-menu strips: normal, on, disabled.
NORMAL, ON, DISABLED = (20, 20, 200), (20, 200, 20), (200, 20, 20)
LAYOUT_MENU = (912, 98)       # the skin's LayoutMenu x, y
LAYOUT_BUTTON = (46, 48)      # each button's size; button k at 6 + (k % 2) * 50, 6 + (k // 2) * 52
BOTTOM_MENU = (188, 601)
PAUSE_BUTTON = (20, 30, 56, 40)
SNAPSHOT_BUTTON = (84, 30, 56, 40)
FORCE_BUTTON = (148, 30, 56, 40)
TIME_RECT = (912 + 8, 34 + 28, 92, 26)  # the clock's time rectangle in the frame
PANE0_CENTRE = (188 + 180, 57 + 135)    # the first pane of 2X2 in the video window
IDOK = 1
MODE_MENU = (4, 506)
MODE_BUTTONS = {1: (6, 6, 52, 38), 5: (64, 48, 52, 38)}  # live, logs
IDC_LOGS_LIST = 1178


def flat_bmp(width, height, cells):
    """A 24-bit bottom-up BMP of len(cells) flat cells side by side."""
    row = b"".join(bytes((c[2], c[1], c[0])) * (width // len(cells)) for c in cells)
    row += b"\0" * ((4 - len(row) % 4) % 4)
    pixels = row * height
    return (b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
            + struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + pixels)


class Viewer:
    """The viewer copied onto C: (the prefix has no drive for "/"), its
    layout buttons repainted as flat cells."""

    def __init__(self, name, sim, cameras, general):
        self.dir = os.path.join(DRIVE_C, name)
        self.exe = vf.program_folder(self.dir, VIEWER, dlls=True)
        skin = os.path.join(self.dir, "Skin")
        ini = configparser.ConfigParser(interpolation=None, strict=False)
        ini.optionxform = str
        ini.read(os.path.join(skin, "SkinInfo.ini"), encoding="latin-1")
        for k in range(8):
            with open(os.path.join(skin, ini.get("LayoutMenu", "Object%d" % (k + 1))), "wb") as f:
                f.write(flat_bmp(3 * LAYOUT_BUTTON[0], LAYOUT_BUTTON[1], [NORMAL, ON, DISABLED]))
        for index, rect in MODE_BUTTONS.items():
            with open(os.path.join(skin, ini.get("ModeMenu", "Object%d" % index)), "wb") as f:
                f.write(flat_bmp(3 * rect[2], rect[3], [NORMAL, ON, DISABLED]))
        for index, rect in ((3, PAUSE_BUTTON), (5, FORCE_BUTTON)):
            with open(os.path.join(skin, ini.get("BottomMenu", "Object%d" % index)), "wb") as f:
                f.write(flat_bmp(3 * rect[2], rect[3], [NORMAL, ON, DISABLED]))
        vf.write_config(self.dir, vf.camera_config(sim.iv, sim.key, cameras, general), sim.key_file)
        self.sim = sim

    def start(self):
        return g.Program(self.exe, cwd=self.dir)

    def general(self, key):
        return vf.read_config(self.dir).get("General", key, fallback=None)


class Frame:
    def __init__(self, window):
        self.x, self.y = window["rect"][0], window["rect"][1]
        self.hwnd = window["hwnd"]

    def at(self, x, y):
        return self.x + x, self.y + y

    def layout_button(self, k):
        bx = LAYOUT_MENU[0] + 6 + (k % 2) * 50 + LAYOUT_BUTTON[0] // 2
        by = LAYOUT_MENU[1] + 6 + (k // 2) * 52 + LAYOUT_BUTTON[1] // 2
        return self.at(bx, by)

    def bottom_button(self, rect):
        return self.at(BOTTOM_MENU[0] + rect[0] + rect[2] // 2, BOTTOM_MENU[1] + rect[1] + rect[3] // 2)

    def mode_button(self, index):
        r = MODE_BUTTONS[index]
        return self.at(MODE_MENU[0] + r[0] + r[2] // 2, MODE_MENU[1] + r[1] + r[3] // 2)

    def mode_states(self, shot):
        """Live and logs buttons: '1' on, '0' normal, '?' neither."""
        out = ""
        for index in (1, 5):
            p = shot.pixel(*self.mode_button(index))
            out += "1" if g.close(p, ON, 8) else "0" if g.close(p, NORMAL, 8) else "?"
        return out

    def layout_states(self, shot):
        """'1' for a button showing its on cell, '0' normal, '?' neither."""
        out = ""
        for k in range(8):
            p = shot.pixel(*self.layout_button(k))
            out += "1" if g.close(p, ON, 8) else "0" if g.close(p, NORMAL, 8) else "?"
        return out


def wait_layout(frame, want, what, save):
    try:
        return g.wait_screen(lambda s: frame.layout_states(s) == want, what, deadline=20, save=save)
    except g.GuiTestError:
        raise g.GuiTestError("%s: buttons %s, want %s" % (what, frame.layout_states(g.screenshot()), want))


def wait_box(deadline=30):
    def find():
        for w in ins.windows():
            if w["class"] == "#32770" and w["visible"]:
                kids = ins.children(w["hwnd"])
                if IDOK in kids:
                    return w, kids
        return None
    return g.wait_until(find, "a message box", deadline, interval=0.3)


def test_layouts_clock_force_recording_refused_for_short_storage_and_logs_view():
    # No storage quota: the schedule tick finds the storage short.
    sim = simharness.Sim([{"ip": "127.0.0.2"}], ["--no-mdns", "--no-ssdp"], defaults=VGA)
    try:
        v = Viewer("panels", sim, sim.info["cameras"], {"Layout": 1, "ForceRecording": 0})
        with v.start() as p:
            f = Frame(vf.main_frame(ins))
            png = lambda n: os.path.join(OUT, "live_panels_%s.png" % n)  # noqa: E731
            #        1X1 2X2 3X3 4X4 1P7 1P12 full rotation
            wait_layout(f, "01000000", "2X2 shown at start", png("start"))
            g.click(*f.layout_button(1))
            time.sleep(1)
            wait_layout(f, "01000000", "2X2 clicked again stays on", png("2x2_again"))
            g.click(*f.layout_button(2))
            wait_layout(f, "00100000", "3X3 releases 2X2", png("3x3"))
            g.click(*f.layout_button(3))
            wait_layout(f, "00010000", "4X4", png("4x4"))
            g.click(*f.layout_button(7))
            time.sleep(1)
            wait_layout(f, "00010000", "the rotation button springs back in 4X4", png("rotation_4x4"))

            # The clock draws the time at each tick of 500 ms.
            x, y = f.at(*TIME_RECT[:2])
            area = lambda s: s.region(x, y, x + TIME_RECT[2], y + TIME_RECT[3])  # noqa: E731
            first = g.screenshot()
            g.check(sum(1 for px in area(first) if px == (255, 255, 255)) > 20, "no white time text in the clock")
            g.wait_screen(lambda s: area(s) != area(first), "the time text changing", deadline=5)

            # Short storage: the message, the button back off, the file as it was.
            g.click(*f.bottom_button(FORCE_BUTTON))
            box, kids = wait_box()
            g.screenshot(save=png("short_storage"))
            r = kids[IDOK]["rect"]
            g.click((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)
            g.wait_screen(lambda s: g.close(s.pixel(*f.bottom_button(FORCE_BUTTON)), NORMAL, 8),
                          "the force-recording button off", deadline=20, save=png("short_storage_after"))
            g.check(v.general("ForceRecording") == "0", "ForceRecording changed on disk: %s"
                    % v.general("ForceRecording"))

            # The logs view runs modally with the logs button on; after it
            # the menu shows the live mode again.
            g.wait_screen(lambda s: f.mode_states(s) == "10", "the live button on", deadline=20)
            g.click(*f.mode_button(5))
            view = g.wait_until(lambda: next((w for w in ins.windows() if w["class"] == "#32770" and w["visible"]
                                              and IDC_LOGS_LIST in ins.children(w["hwnd"])), None),
                                "the logs view", 30, interval=0.3)
            g.wait_screen(lambda s: f.mode_states(s) == "01", "the logs button on under the view", deadline=20,
                          save=png("logs_view"))
            ins.post(view["hwnd"], g.WM_CLOSE)
            g.wait_screen(lambda s: f.mode_states(s) == "10", "the live button on after the logs view",
                          deadline=20, save=png("after_logs_view"))
            ins.post(f.hwnd, g.WM_CLOSE)
            g.check(p.wait(60) == 0, "exit code")
    finally:
        sim.close()


def read_bmp_header(path):
    data = open(path, "rb").read()
    g.check(data[:2] == b"BM", "%s is not a BMP" % path)
    size, _, _, offset = struct.unpack_from("<IHHI", data, 2)
    _, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    return {"bytes": len(data), "size": size, "offset": offset, "width": width, "height": height, "bits": bits,
            "compression": compression}


def snapshot(frame, typed, written):
    g.click(*frame.bottom_button(SNAPSHOT_BUTTON))
    g.wait_window("Save Snapshot File...", deadline=60)
    time.sleep(1)
    g.xdo("type", "--delay", "30", typed)
    g.key("Return")
    g.wait_until(lambda: os.path.exists(written) and os.path.getsize(written) > 0, "the snapshot %s" % typed, 30)
    time.sleep(1)


def check_snapshot(name, path):
    """A 24-bit BMP of 640 x 480 whose luma matches ffmpeg's decode of the
    served clip (best-matching frame) outside the name and the time stamp."""
    h = read_bmp_header(path)
    stride = (640 * 3 + 3) & ~3
    g.check((h["width"], h["height"], h["bits"], h["compression"], h["offset"]) == (640, 480, 24, 0, 54),
            "%s: BMP header %s" % (name, h))
    g.check(h["bytes"] == h["size"] == 54 + stride * 480, "%s: file size %s" % (name, h))
    r = subprocess.run(["identify", "-format", "%w %h %z %m", path], capture_output=True, text=True, timeout=60)
    fields = r.stdout.split()
    g.check(r.returncode == 0 and fields[:3] == ["640", "480", "8"] and fields[3].startswith("BMP"),
            "%s: identify %s %s" % (name, r.stdout, r.stderr[-200:]))
    clip = glob.glob(os.path.join(os.environ["CAMSIM_MEDIA_DIR"], "clip_640x480_*.264"))[0]
    stats = os.path.join(OUT, "live_panels_psnr_%s.log" % name)
    crop = "crop=640:400:0:40,format=yuv420p"
    r = subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", clip, "-loop", "1", "-i", path, "-lavfi",
                        "[0:v]%s[a];[1:v]%s[b];[a][b]psnr=stats_file=%s:shortest=1" % (crop, crop, stats),
                        "-f", "null", "-"], capture_output=True, text=True, timeout=300)
    g.check(r.returncode == 0, "%s: ffmpeg %s" % (name, r.stderr[-300:]))
    best = max(float(field.split(":")[1]) for line in open(stats) for field in line.split()
               if field.startswith("psnr_y:") and field.split(":")[1] != "inf")
    print("%s snapshot: best luma PSNR %.1f dB" % (name, best))
    g.check(best >= 35.0, "%s: best luma PSNR against the clip %.1f dB" % (name, best))


def test_force_recording_and_live_and_paused_snapshots():
    sim = simharness.Sim([{"ip": "127.0.0.2"}], ["--no-mdns", "--no-ssdp"], defaults=VGA)
    try:
        v = Viewer("snapshot", sim, sim.info["cameras"], {"Layout": 1, "ForceRecording": 0,
                                                          "Storage2": 4000000000})
        target = os.path.join(DRIVE_C, "snap.jpg")  # chosen as JPG: still written as BMP
        written = os.path.join(DRIVE_C, "snap.bmp")
        paused = os.path.join(DRIVE_C, "paused.bmp")
        for path in (target, written, paused):
            if os.path.exists(path):
                os.remove(path)
        with v.start() as p:
            f = Frame(vf.main_frame(ins))
            sim.wait_log("stream", "rqst", deadline=60)
            time.sleep(4)  # pictures are presented
            g.click(*f.bottom_button(FORCE_BUTTON))
            g.wait_until(lambda: v.general("ForceRecording") == "1", "ForceRecording=1 on disk", 20)
            g.click(*f.bottom_button(FORCE_BUTTON))
            g.wait_until(lambda: v.general("ForceRecording") == "0", "ForceRecording=0 on disk", 20)

            g.click(*f.at(*PANE0_CENTRE))
            time.sleep(1)
            snapshot(f, "C:\\snap.jpg", written)
            g.screenshot(save=os.path.join(OUT, "live_panels_snapshot.png"))
            # The frozen pane's picture, as the display keeps it.
            g.click(*f.bottom_button(PAUSE_BUTTON))
            g.wait_screen(lambda s: g.close(s.pixel(*f.bottom_button(PAUSE_BUTTON)), ON, 8),
                          "the pause button on for the selected camera", deadline=20)
            time.sleep(1)
            snapshot(f, "C:\\paused.bmp", paused)
            ins.post(f.hwnd, g.WM_CLOSE)
            g.check(p.wait(60) == 0, "exit code")
        g.check(not os.path.exists(target), "a .jpg file was written")
        for name, path in (("live", written), ("paused", paused)):
            check_snapshot(name, path)
    finally:
        sim.close()


g.main([test_layouts_clock_force_recording_refused_for_short_storage_and_logs_view,
        test_force_recording_and_live_and_paused_snapshots])
