#!/usr/bin/python3
"""ZarvoIPUtility's shell and camera list under Wine and Xvfb, with real
input, against three simulated cameras in the test's own namespaces (see
utility_netns.py for the address plan): the rows and the status pane, the
toolbar images, sorting by header clicks, the home page through a stub
browser, the address test, the "N" mark and Refresh.

usage: utility_list_gui_test.py PROGRAM INSPECTOR STUB_BROWSER OUTPUT_DIR
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "camsim", "tests"))
import simharness  # noqa: E402
import utility_gui as ug  # noqa: E402
import utility_netns as net  # noqa: E402
from utility_gui import g  # noqa: E402

PROGRAM, INSPECTOR, STUB, OUT = [os.path.abspath(a) for a in sys.argv[1:5]]
RECORD = os.path.join(OUT, "browser-arguments.txt")
APP_PATHS = r"HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths"
# Cyan is the images' transparent colour; these are the glyphs' own.
GLYPHS = {32772: (30, 90, 200), 32773: (230, 120, 20), 32774: (200, 40, 40), 32771: (20, 150, 50)}
CAMERAS = [
    {"ip": "127.0.0.9", "name": "Cam-9", "fw": "1.02.03", "web_port": 8080, "mdns": {"ipcam_srv": True}},
    {"ip": "127.0.0.10", "name": "Gate", "fw": "2.10", "dhcp": True, "mdns": {"ipcam_srv": True}},
    # No SRV record of the web page: the home page is on port 80.
    {"ip": "127.0.0.20", "name": "Yard", "fw": "3.0.1", "mdns": {"ipcam_srv": True, "http_srv": False}},
]


def reg(*args):
    subprocess.run(["wine", "reg", *args, "/f"], capture_output=True, text=True, timeout=120, check=True)


def stub_browser_setup():
    """The prefix's own iexplore moves aside (moved, never written through
    the shared base's hard link); App Paths names the stub, under the name
    Windows looks up and the one Wine's shell looks up; the system's URL
    handler is the stub too, with a first argument that tells it apart."""
    sys32 = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32", "iexplore.exe")
    os.rename(sys32, sys32 + ".aside")
    stub = subprocess.run(["winepath", "-w", STUB], capture_output=True, text=True, check=True).stdout.strip()
    for key in ("iexplore.exe", "iexplore"):
        reg("add", APP_PATHS + "\\" + key, "/ve", "/d", stub)
    reg("add", r"HKCR\http\shell\open\command", "/ve", "/d", '"%s" url-handler "%%1"' % stub)


def recorded():
    if not os.path.exists(RECORD):
        return []
    with open(RECORD) as f:
        return f.read().splitlines()


def by_name(u, s, name):
    return next(i for i, r in enumerate(u.rows(s)) if r[1] == name)


def test_cameras_listed():
    want = sorted([["N", c["name"], c["ip"], c["mac"], "Yes" if c["ip"] == "127.0.0.10" else "No",
                    {"127.0.0.9": "1.02.03", "127.0.0.10": "2.10", "127.0.0.20": "3.0.1"}[c["ip"]]]
                   for c in SIM.info["cameras"]])
    s = U.wait(lambda s: sorted(U.rows(s)) == want and s, "the three cameras with their fields")
    g.check(U.status(s)[1] == "Camera count:3", "status pane: %s" % U.status(s))
    g.check(U.list_view(s)["columns"] == [40, 250, 150, 150, 50, 100], str(U.list_view(s)["columns"]))
    shot = g.screenshot(save=os.path.join(OUT, "utility-list.png"))
    bar = ug.child(U.main(s), "ToolbarWindow32")["rect"]
    g.check(shot.count(bar[0], bar[1], bar[2], bar[3], (0, 255, 255)) == 0, "cyan shows in the toolbar")
    for command, colour in GLYPHS.items():
        r = U.toolbar_button(s, command)["rect"]
        g.check(shot.count(r[0], r[1], r[2], r[3], colour, tol=2) > 20, "button %d lacks its image" % command)


def test_sorting_by_header_clicks():
    s = U.snapshot()
    order = lambda s, col: [r[col] for r in U.rows(s)]  # noqa: E731
    steps = [(1, ["Yard", "Gate", "Cam-9"]),   # the first click on Name: descending
             (1, ["Cam-9", "Gate", "Yard"]),
             (2, ["127.0.0.10", "127.0.0.20", "127.0.0.9"]),  # by text: ...10 before ...9
             (2, ["127.0.0.9", "127.0.0.20", "127.0.0.10"])]
    for i, (column, want) in enumerate(steps):
        U.click_header(s, column, offset=12 * (i % 2))
        s = U.wait(lambda s: order(s, column) == want and s, "column %d sorted as %s" % (column, want), 20)


def open_context_menu(s, row):
    U.click_row(s, row, button=3)
    return U.wait(lambda s: next((w for w in s["windows"] if w["class"] == "#32768"), None), "the context menu", 20)


def click_menu_item(menu, index, items=3):
    r = menu["rect"]
    g.click(r[0] + 30, r[1] + 3 + (r[3] - r[1] - 6) * (2 * index + 1) // (2 * items))


def test_home_page():
    s = U.snapshot()
    # A double click on a camera without a web page record: port 80.
    U.click_row(s, by_name(U, s, "Yard"), double=True)
    g.wait_until(lambda: recorded() == ["http://127.0.0.20:80"], "the browser started for Yard", 30)
    # The context menu's first item, for the camera on port 8080.
    menu = open_context_menu(U.snapshot(), by_name(U, s, "Cam-9"))
    click_menu_item(menu, 0)
    g.wait_until(lambda: recorded()[1:] == ["http://127.0.0.9:8080"], "the browser started for Cam-9", 30)
    # Without "iexplore" the URL goes to the system's handler.
    for key in ("iexplore.exe", "iexplore"):
        reg("delete", APP_PATHS + "\\" + key)
    U.click_row(U.snapshot(), by_name(U, s, "Yard"), double=True)
    g.wait_until(lambda: recorded()[2:] == ["url-handler http://127.0.0.20:80"], "the URL handler for Yard", 30)
    U.no_message_boxes(U.snapshot())


def test_address_test():
    s = U.snapshot()
    menu = open_context_menu(s, by_name(U, s, "Gate"))
    click_menu_item(menu, 2)
    U.dismiss(ug.TITLE, "The IP Address 127.0.0.10 is accessible.")


def test_new_mark_and_refresh():
    # Cleared at the first 10-second tick more than 30 s after the first
    # full answer, which came after the program started.
    U.wait(lambda s: all(r[0] == "" for r in U.rows(s)), "the N marks to clear", 90)
    g.check(time.monotonic() - STARTED > 30, "the N cleared %.1f s after start" % (time.monotonic() - STARTED))
    s = U.snapshot()
    U.click_row(s, by_name(U, s, "Gate"))
    U.wait(lambda s: [U.rows(s)[i][1] for i in U.list_view(s)["selected"]] == ["Gate"], "Gate selected", 20)
    U.click_toolbar(s, 32771)
    # The list was emptied: every camera comes back as new, and the camera
    # selected before is selected again.
    s = U.wait(lambda s: len(U.rows(s)) == 3 and all(r[0] == "N" for r in U.rows(s)) and s,
               "the cameras listed anew", 60)
    s = U.wait(lambda s: [U.rows(s)[i][1] for i in U.list_view(s)["selected"]] == ["Gate"] and s,
               "Gate selected again", 30)
    g.check(U.status(s)[1] == "Camera count:3", str(U.status(s)))


net.require_namespace()
if os.path.exists(RECORD):
    os.remove(RECORD)
net.narrow_loopback([c["ip"] for c in CAMERAS])
SIM = simharness.Sim(CAMERAS, extra_args=["--no-ssdp"])
PEER = net.Peer()
stub_browser_setup()
STARTED = time.monotonic()
U = ug.Utility(PROGRAM, INSPECTOR, {"LUMIVEX_CREDENTIAL_KEY": SIM.key_file, "LUMIVEX_RECORD_FILE": RECORD})
try:
    g.main([test_cameras_listed, test_sorting_by_header_clicks, test_home_page, test_address_test,
            test_new_mark_and_refresh])
finally:
    U.close()
    SIM.close()
    PEER.close()
