"""The camera status panel and the add-camera dialog on the viewer itself
(Lumivex.exe) against the camera simulator, in the network namespace of its
wineserver, with real clicks (xdotool) at the skin's buttons:

- the tree as the window inspector reads it (texts, images, item data) after
  the search, a camera's connect and its drop by another user's login, and
  the information dialog's text of the connected camera;
- a camera typed in by address that no search found: added without a MAC,
  it takes the MAC of its stream's serial number, which names the INI's
  record and the folder its recording goes to;
- Cancel while the stream of a found camera opens: the stream connection
  goes, the camera stays available and nothing is saved;
- a found camera added through the dialog: a wrong password leaves the
  dialog open with "Authentication failed", adds nothing and costs one key
  request and no stream request; the right one then connects the camera,
  the INI gets its "Cam %d" section with the simulator's MAC, name and
  firmware, and its pane shows its picture.

usage: camera_panel_test.py LUMIVEX.exe INSPECTOR.exe SOURCE_DIR OUTDIR   (under winerun --netns --exec)
"""
import datetime
import glob
import os
import sys
import time

VIEWER, INSPECTOR, SRC, OUT = sys.argv[1:5]
sys.path.insert(0, os.path.join(SRC, "tests", "harness"))
sys.path.insert(0, os.path.join(SRC, "tools", "camsim", "tests"))
import guitest as g  # noqa: E402
import viewer_fixture as vf  # noqa: E402
import simharness  # noqa: E402

ins = g.Inspector(INSPECTOR)
SMALL = {"media": {"width": 320, "height": 240, "fps": 25, "seconds": 8}}
PANEL_ID, TREE_ID = 301, 1172
CONNECT_BUTTON, RETURN_BUTTON, INFO_BUTTON = 2213, 2214, 2215
INFO_BODY = 1296
TVM_SELECTITEM, TVGN_CARET = 0x110B, 9
LIVE_VIDEO = (188, 57, 908, 597)  # in the frame


class Viewer:
    """A viewer folder with the configured cameras and the layout slots."""

    def __init__(self, name, sim, configured, layout_macs, layout_code, general=None):
        self.dir = os.path.join(OUT, name)
        self.exe = vf.program_folder(self.dir, VIEWER)
        general = [("Layout", layout_code)] + list((general or {}).items())
        vf.write_config(self.dir, vf.camera_config(sim.iv, sim.key, configured, general, layout=layout_macs),
                        sim.key_file)
        self.sim = sim

    def start(self):
        return g.Program(self.exe, cwd=self.dir, env={"LUMIVEX_CREDENTIAL_KEY": self.sim.key_file,
                                                      "LUMIVEX_SSDP_DOMAIN": simharness.DOMAIN})

    def config(self):
        return vf.read_config(self.dir)


def panel_tree(frame):
    """The panel and its tree control (which sits inside its skinned scroll
    bars' frame)."""
    panel = ins.children(frame["hwnd"])[PANEL_ID]
    trees = [w for w in ins.dump(panel["hwnd"]) if w["class"] == "SysTreeView32" and w["id"] == TREE_ID]
    g.check(len(trees) == 1, "one camera tree in the panel: %s" % trees)
    return panel, trees[0]


def rows(tree):
    """The tree as (level, text, image, selected image, item data)."""
    return [(i["level"], i["text"], i["image"], i["selected_image"], i["data"]) for i in ins.tree(tree["hwnd"])]


def wait_rows(tree, expected, what, deadline=60):
    last = []

    def same():
        last[:] = rows(tree)
        return last == expected
    try:
        g.wait_until(same, what, deadline, interval=0.5)
    except Exception as e:  # noqa: BLE001 - the tree as it was is the useful part
        raise g.GuiTestError("%s: %s\nexpected %s\nread     %s" % (what, e, expected, last))


def message_boxes():
    """The viewer's skinned message boxes that are up."""
    return [w for w in ins.windows() if w["class"] == "#32770" and w["visible"] and w["text"] != "Authentication"
            and 1 in ins.children(w["hwnd"])]


def click_centre(window):
    r = window["rect"]
    g.click((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)


def test_tree_after_the_search_a_connect_and_a_drop():
    sim = simharness.Sim([{"ip": "127.0.0.2", "fw": "2.1.7", "model": "ZV-T1"}, {"ip": "127.0.0.3"}], ["--no-mdns"],
                         defaults=SMALL)
    try:
        configured, found = sim.info["cameras"]
        v = Viewer("tree", sim, [configured], [configured["mac"]], 0)
        with v.start() as p:
            frame = vf.main_frame(ins)
            panel, tree = panel_tree(frame)
            address = "%s:%d" % (configured["ip"], configured["stream_port"])
            wait_rows(tree, [(0, "Connected Cameras", 2, 2, -1),
                             (1, configured["name"], 4, 7, 0),
                             (2, address, 9, 9, 0),
                             (2, "320x240", 9, 9, 0),
                             (0, "Available Cameras", 3, 3, -1),
                             (1, found["ip"], 6, 6, -1)], "the tree after the search and the connect")
            # The information of the connected camera: its MAC from the
            # configuration, its firmware from its stream, its model from the
            # search.
            item = [i for i in ins.tree(tree["hwnd"]) if i["text"] == configured["name"]][0]["item"]
            ins.send(tree["hwnd"], TVM_SELECTITEM, TVGN_CARET, item)
            click_centre(ins.children(panel["hwnd"])[INFO_BUTTON])
            info = ins.wait_top("Information", deadline=30)
            body = ins.text(ins.children(info["hwnd"])[INFO_BODY]["hwnd"])
            g.check(body == "%s\n\nIP\t\t: %s\nModel\t\t: ZV-T1\nS/N\t\t: %s\nF/W Version\t: 2.1.7\n\n"
                    % (configured["name"], configured["ip"], configured["mac"]), "information text %r" % body)
            g.screenshot(save=os.path.join(OUT, "camera_panel_information.png"))
            click_centre(ins.children(info["hwnd"])[1])
            g.wait_until(lambda: not ins.top("Information"), "the information dialog's end", 20, interval=0.5)

            # Another user takes the camera: it is not retried, and its
            # second line turns from the picture size to the status.
            sim.control(do="disc", camera=configured["ip"])
            wait_rows(tree, [(0, "Connected Cameras", 2, 2, -1),
                             (1, configured["name"], 5, 5, 0),
                             (2, address, 9, 9, 0),
                             (2, "Another user login", 9, 9, 0),
                             (0, "Available Cameras", 3, 3, -1),
                             (1, found["ip"], 6, 6, -1)], "the tree after the other user's login")
            g.screenshot(save=os.path.join(OUT, "camera_panel_tree.png"))
            ins.post(frame["hwnd"], g.WM_CLOSE)
            g.check(p.wait(60) == 0, "exit code")
    finally:
        sim.close()


def pane_differs(before, after, box, share=0.3):
    x0, y0, x1, y1 = box
    changed = sum(1 for y in range(y0, y1, 4) for x in range(x0, x1, 4)
                  if not g.close(before.pixel(x, y), after.pixel(x, y), 24))
    total = len(range(y0, y1, 4)) * len(range(x0, x1, 4))
    return changed >= share * total


def test_found_camera_added_by_the_dialog_after_a_wrong_password():
    sim = simharness.Sim([{"ip": "127.0.0.2"}], ["--no-mdns"], defaults=SMALL)
    try:
        cam = sim.info["cameras"][0]
        # The camera is not configured; its MAC already names layout slot 1
        # of the 2 x 2 layout, so once added it has a pane.
        v = Viewer("add", sim, [], ["", cam["mac"]], 1)
        with v.start() as p:
            frame = vf.main_frame(ins)
            panel, tree = panel_tree(frame)
            wait_rows(tree, [(0, "Connected Cameras", 2, 2, -1), (0, "Available Cameras", 3, 3, -1),
                             (1, cam["ip"], 6, 6, -1)], "the found camera listed as available")
            fx, fy = frame["rect"][0], frame["rect"][1]
            vx0, vy0, vx1, vy1 = LIVE_VIDEO
            pane = (fx + (vx0 + vx1) // 2 + 8, fy + vy0 + 8, fx + vx1 - 8, fy + (vy0 + vy1) // 2 - 8)
            before = g.screenshot()

            item = [i for i in ins.tree(tree["hwnd"]) if i["text"] == cam["ip"]][0]["item"]
            ins.send(tree["hwnd"], TVM_SELECTITEM, TVGN_CARET, item)
            click_centre(ins.children(panel["hwnd"])[CONNECT_BUTTON])
            dialog = ins.wait_top("Authentication", deadline=30)
            controls = ins.children(dialog["hwnd"])
            g.check(ins.text(controls[1274]["hwnd"]) == cam["ip"], "the address of the found camera")
            g.check(ins.text(controls[1141]["hwnd"]) == str(cam["stream_port"]), "its video port")
            g.check(ins.text(controls[1304]["hwnd"]) == str(cam["web_port"]), "its web port")

            ins.set_text(controls[1136]["hwnd"], "admin")
            ins.set_text(controls[1138]["hwnd"], "wrong")
            click_centre(controls[1])
            g.wait_until(lambda: ins.text(controls[1237]["hwnd"]) == "Authentication failed",
                         "the status of a wrong password", 30, interval=0.5)
            time.sleep(2)  # nothing more may follow
            g.screenshot(save=os.path.join(OUT, "camera_panel_wrong_password.png"))
            g.check(ins.top("Authentication"), "the dialog stays open")
            g.check(not [s for s in v.config().sections() if s.startswith("Cam ")], "no camera section")
            g.check(len(sim.log("http", "auth", camera=cam["ip"])) == 1, "one key request")
            g.check(not sim.log("stream", "rqst", camera=cam["ip"]), "no stream request")

            ins.set_text(controls[1138]["hwnd"], "1234")
            click_centre(controls[1])
            g.wait_until(lambda: not ins.top("Authentication"), "the dialog's end", 40, interval=0.5)
            g.wait_until(lambda: v.config().has_section("Cam 0"), "the camera saved", 20, interval=0.5)
            config = v.config()
            g.check(config.get("General", "ConnCamCount") == "1", "ConnCamCount %s" % config.get("General",
                                                                                                 "ConnCamCount"))
            section = config["Cam 0"]
            g.check(section.get("MAC") == cam["mac"], "the simulator's MAC in %s" % dict(section))
            g.check(section.get("IP") == cam["ip"] and section.get("Name") == cam["name"],
                    "address and name in %s" % dict(section))
            g.check(section.get("PWD") and section.get("PWD") != "1234", "the password is stored enciphered")
            wait_rows(tree, [(0, "Connected Cameras", 2, 2, -1),
                             (1, cam["name"], 4, 7, 0),
                             (2, "%s:%d" % (cam["ip"], cam["stream_port"]), 9, 9, 0),
                             (2, "320x240", 9, 9, 0),
                             (0, "Available Cameras", 3, 3, -1)], "the added camera listed as connected")
            after = g.wait_screen(lambda s: pane_differs(before, s, pane), "the camera's picture in its pane", 30,
                                  save=os.path.join(OUT, "camera_panel_added.png"))
            g.check(after is not None, "screenshot")

            # Back to the available list by the return button: the frame
            # closes the stream, and the list follows once it is closed.
            item = [i for i in ins.tree(tree["hwnd"]) if i["text"] == cam["name"]][0]["item"]
            ins.send(tree["hwnd"], TVM_SELECTITEM, TVGN_CARET, item)
            click_centre(ins.children(panel["hwnd"])[RETURN_BUTTON])
            box = g.wait_until(lambda: (message_boxes() or [None])[0], "the question", 30, interval=0.3)
            click_centre(ins.children(box["hwnd"])[1])
            wait_rows(tree, [(0, "Connected Cameras", 2, 2, -1), (0, "Available Cameras", 3, 3, -1),
                             (1, cam["ip"], 6, 6, -1)], "the camera back in the available list")
            g.wait_until(lambda: sim.log("stream", "peer_gone", camera=cam["ip"]), "the stream closed", 20)
            ins.post(frame["hwnd"], g.WM_CLOSE)
            g.check(p.wait(60) == 0, "exit code")
    finally:
        sim.close()


def mp4_files(mac):
    day = datetime.date.today()
    return sorted(glob.glob(os.path.join(os.environ["WINEPREFIX"], "drive_c", "__ZRVREC__", mac,
                                         "%04d%02d%02d" % (day.year, day.month, day.day), "*.mp4")))


def test_camera_typed_by_address_takes_its_streams_mac_and_records():
    sim = simharness.Sim([{"ip": "127.0.0.2"}], ["--no-mdns", "--no-ssdp"], defaults=SMALL)
    try:
        cam = sim.info["cameras"][0]
        v = Viewer("typed", sim, [], [], 0, {"ForceRecording": 1, "Storage2": 4000000000})
        with v.start() as p:
            frame = vf.main_frame(ins)
            panel, tree = panel_tree(frame)
            # No item selected: the dialog is for a new camera.
            click_centre(ins.children(panel["hwnd"])[CONNECT_BUTTON])
            dialog = ins.wait_top("Authentication", deadline=30)
            controls = ins.children(dialog["hwnd"])
            g.check(ins.text(controls[1274]["hwnd"]) == "", "an empty address")
            for cid, text in ((1274, cam["ip"]), (1136, "admin"), (1138, "1234"), (1141, str(cam["stream_port"])),
                              (1304, str(cam["web_port"]))):
                ins.set_text(controls[cid]["hwnd"], text)
            click_centre(controls[1])
            g.wait_until(lambda: not ins.top("Authentication"), "the dialog's end", 40, interval=0.5)
            g.wait_until(lambda: v.config().has_section("Cam 0"), "the camera saved", 20, interval=0.5)
            section = v.config()["Cam 0"]
            g.check(section.get("MAC") == cam["mac"], "the stream's MAC in %s" % dict(section))
            g.check(section.get("IP") == cam["ip"], "the typed address in %s" % dict(section))
            g.wait_until(lambda: mp4_files(cam["mac"]), "a recording in the folder of its MAC", 60)
            ins.post(frame["hwnd"], g.WM_CLOSE)
            g.check(p.wait(60) == 0, "exit code")
    finally:
        sim.close()


def stream_connections(ip, port):
    """Established TCP connections to a camera's stream port in this namespace."""
    r = g.run(["ss", "-Htn", "state", "established", "dst", "%s:%d" % (ip, port)])
    return [line for line in r.stdout.splitlines() if line.strip()]


def test_cancel_while_the_stream_opens_closes_it_and_adds_nothing():
    # The camera accepts the stream connection and never answers it, so the
    # dialog still waits for its connection when Cancel is pressed.
    sim = simharness.Sim([{"ip": "127.0.0.2", "stream": {"mode": "silent"}}], ["--no-mdns"], defaults=SMALL)
    try:
        cam = sim.info["cameras"][0]
        v = Viewer("cancel", sim, [], [], 0)
        with v.start() as p:
            frame = vf.main_frame(ins)
            panel, tree = panel_tree(frame)
            available = [(0, "Connected Cameras", 2, 2, -1), (0, "Available Cameras", 3, 3, -1),
                         (1, cam["ip"], 6, 6, -1)]
            wait_rows(tree, available, "the found camera listed as available")
            item = [i for i in ins.tree(tree["hwnd"]) if i["text"] == cam["ip"]][0]["item"]
            ins.send(tree["hwnd"], TVM_SELECTITEM, TVGN_CARET, item)
            click_centre(ins.children(panel["hwnd"])[CONNECT_BUTTON])
            dialog = ins.wait_top("Authentication", deadline=30)
            controls = ins.children(dialog["hwnd"])
            ins.set_text(controls[1136]["hwnd"], "admin")
            ins.set_text(controls[1138]["hwnd"], "1234")
            click_centre(controls[1])
            g.wait_until(lambda: sim.log("stream", "silent", camera=cam["ip"]), "the stream connection", 30)
            g.check(stream_connections(cam["ip"], cam["stream_port"]), "an open stream connection")
            g.check(ins.text(controls[1237]["hwnd"]) == "Connecting... Please wait!", "the waiting status")
            click_centre(controls[2])
            g.wait_until(lambda: not ins.top("Authentication"), "the dialog's end", 20, interval=0.5)
            g.wait_until(lambda: not stream_connections(cam["ip"], cam["stream_port"]), "the stream closed", 60,
                         interval=1)
            wait_rows(tree, available, "the camera still available and not configured")
            g.check(not [s for s in v.config().sections() if s.startswith("Cam ")], "no camera section")
            ins.post(frame["hwnd"], g.WM_CLOSE)
            g.check(p.wait(60) == 0, "exit code")
    finally:
        sim.close()


g.main([test_tree_after_the_search_a_connect_and_a_drop,
        test_found_camera_added_by_the_dialog_after_a_wrong_password,
        test_camera_typed_by_address_takes_its_streams_mac_and_records,
        test_cancel_while_the_stream_opens_closes_it_and_adds_nothing])
