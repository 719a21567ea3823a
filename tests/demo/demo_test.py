#!/usr/bin/python3
"""scripts/run-demo.sh as the README gives it, with --for: the viewer shows
every pane of its 4 x 4 layout with moving video of its own camera (each pane
against ffmpeg's decode of the clip that camera serves), with the camera's
title, the 16 cameras connected and the 17th found by the search; it ends in
order with exit code 0, and nothing the demo started is left running. Then --ip-utility --for: the utility's list shows every camera
of the fleet with its address and MAC.

usage: demo_test.py SOURCE_DIR OUTDIR"""
import json
import os
import shutil
import subprocess
import sys

import numpy as np

SRC, OUT = sys.argv[1:3]
DEMO = os.path.join(OUT, "demo")
SHOTS = os.path.join(DEMO, "screenshots")
sys.path.insert(0, os.path.join(SRC, "tests", "harness"))
import guitest as g  # noqa: E402
import picture_match as pm  # noqa: E402

LIVE_WINDOW_ID = 300
GRID = 4
MIN_PSNR = 30.0


def run_demo(*args, seconds=45):
    env = dict(os.environ, LUMIVEX_DEMO_DIR=DEMO)
    env.pop("DISPLAY", None)
    r = subprocess.run(["bash", os.path.join(SRC, "scripts", "run-demo.sh"), *args, "--for", str(seconds)],
                       cwd=SRC, env=env, capture_output=True, text=True, timeout=840)
    print(r.stdout[-3000:], r.stderr[-3000:])
    return r


def left_running():
    """Processes that still belong to the demo folder: its Wine prefix in
    their environment, or its files on their command line."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            env = open("/proc/%s/environ" % pid, "rb").read().split(b"\0")
            cmd = open("/proc/%s/cmdline" % pid, "rb").read().replace(b"\0", b" ")
        except OSError:
            continue
        if b"WINEPREFIX=" + os.path.join(DEMO, "prefix").encode() in env or DEMO.encode() + b"/" in cmd:
            found.append((pid, cmd[:120]))
    return found


def test_viewer_demo():
    shutil.rmtree(DEMO, ignore_errors=True)  # a first run: the demo's own configuration
    r = run_demo()
    g.check(r.returncode == 0, "run-demo.sh --for ended with %d" % r.returncode)
    g.check(not left_running(), "left running: %s" % left_running())
    cameras = json.load(open(os.path.join(DEMO, "camsim", "ready.json")))["cameras"]
    seen = json.load(open(os.path.join(SHOTS, "viewer-last-windows.json")))
    live = [w for w in seen["windows"] if w["id"] == LIVE_WINDOW_ID]
    g.check(len(live) == 1, "one live window in %s" % [w["id"] for w in seen["windows"]])
    # The 17th camera, not configured, is found by the search and listed
    # under "Available Cameras" by its address.
    trees = [t for t in seen["trees"].values() if t and t[0]["text"] == "Connected Cameras"]
    g.check(len(trees) == 1, "the camera tree: %s" % [t[:1] for t in seen["trees"].values()])
    tops = [i for i, item in enumerate(trees[0]) if item["level"] == 0]
    g.check([trees[0][i]["text"] for i in tops] == ["Connected Cameras", "Available Cameras"], "tree %s" % tops)
    connected = [it["text"] for it in trees[0][:tops[1]] if it["level"] == 1]
    available = [it["text"] for it in trees[0][tops[1]:] if it["level"] == 1]
    g.check(connected == [c["name"] for c in cameras[:GRID * GRID]], "connected: %s" % connected)
    g.check(len(available) == 1 and cameras[16]["ip"] in available[0], "available: %s" % available)
    left, top, right, bottom = live[0]["rect"]
    last, before = pm.read_image(os.path.join(SHOTS, "viewer-last.png")), pm.read_image(os.path.join(SHOTS, "viewer-before-last.png"))
    pw, ph = (right - left) // GRID, (bottom - top) // GRID
    for i, cam in enumerate(cameras[:GRID * GRID]):
        x, y = left + (i % GRID) * pw, top + (i // GRID) * ph
        title = last[y + 2:y + 18, x + 2:x + pw // 2]
        yellow = np.sum((title[..., 0] > 180) & (title[..., 1] > 180) & (title[..., 2] < 100))
        g.check(yellow > 20, "%s: no title text in its pane (%d title pixels)" % (cam["name"], yellow))
        inner = (slice(y + 22, y + ph - 4), slice(x + 4, x + pw - 26))
        g.check(np.any(last[inner] != before[inner]), "%s: the pane did not change in 3 s" % cam["name"])
        best = pm.pane_psnr(last, cam["h264"], x, y, pw, ph)
        print("%s: best frame %.1f dB" % (cam["name"], best))
        g.check(best >= MIN_PSNR, "%s: the pane's picture is %.1f dB from its clip" % (cam["name"], best))


def test_ip_utility_demo():
    r = run_demo("--ip-utility", seconds=30)
    g.check(r.returncode == 0, "run-demo.sh --ip-utility --for ended with %d" % r.returncode)
    g.check(not left_running(), "left running: %s" % left_running())
    cameras = json.load(open(os.path.join(DEMO, "camsim", "ready.json")))["cameras"]
    seen = json.load(open(os.path.join(SHOTS, "utility-last-windows.json")))
    lists = list(seen["lists"].values())
    g.check(len(lists) == 1, "one list view: %d" % len(lists))
    text = json.dumps(lists[0])
    for cam in cameras:
        g.check(cam["ip"] in text and cam["mac"] in text, "%s %s not listed" % (cam["ip"], cam["mac"]))


g.main([test_viewer_demo, test_ip_utility_demo])
