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


def read_png(path):
    r = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True)
    w, h = (int(v) for v in subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                                           text=True, check=True).stdout.split())
    return np.frombuffer(r.stdout, np.uint8).reshape(h, w, 3)


def clip_frames(clip, width, height):
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", clip, "-vf", "scale=%d:%d:flags=area" % (width, height), "-f",
                        "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True)
    return np.frombuffer(r.stdout, np.uint8).reshape(-1, height, width, 3)


def luma_blocks(a):
    """Luma averaged over 3 x 3 blocks. The display stretches pictures by
    nearest sample and upsamples chroma its own way, ffmpeg's scaler does
    neither: at the test pattern's sharp edges the two differ by a sample,
    which says nothing about which picture is shown; blocks of 3 x 3 compare
    the pictures, not the scalers."""
    y = 0.299 * a[..., 0] + 0.587 * a[..., 1] + 0.114 * a[..., 2]
    h, w = y.shape[-2] // 3 * 3, y.shape[-1] // 3 * 3
    y = y[..., :h, :w]
    return y.reshape(y.shape[:-2] + (h // 3, 3, w // 3, 3)).mean(axis=(-3, -1))


def best_psnr(frames, picture):
    """The best-matching frame's PSNR against the picture."""
    a, b = luma_blocks(frames.astype(np.float64)), luma_blocks(picture[None].astype(np.float64))
    mse = np.mean((a - b) ** 2, axis=(1, 2))
    return float(np.max(10 * np.log10(255.0 ** 2 / np.maximum(mse, 1e-9))))


def pane_psnr(shot, clip_cache, clip, x, y, pw, ph):
    """A pane's picture against its camera's clip. The picture fills the
    pane inside its frame line, which may be drawn on the left and top or
    not: both placements are tried. The title line and the state icon are
    left out."""
    best = 0.0
    for inset in (0, 1):
        w, h = pw - inset, ph - inset
        if (clip, w, h) not in clip_cache:
            clip_cache[(clip, w, h)] = clip_frames(clip, w, h)
        frames = clip_cache[(clip, w, h)][:, 22:h - 4, 4:w - 26]
        picture = shot[y + inset + 22:y + inset + h - 4, x + inset + 4:x + inset + w - 26]
        best = max(best, best_psnr(frames, picture))
    return best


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
    last, before = read_png(os.path.join(SHOTS, "viewer-last.png")), read_png(os.path.join(SHOTS, "viewer-before-last.png"))
    pw, ph = (right - left) // GRID, (bottom - top) // GRID
    clips = {}
    for i, cam in enumerate(cameras[:GRID * GRID]):
        x, y = left + (i % GRID) * pw, top + (i // GRID) * ph
        title = last[y + 2:y + 18, x + 2:x + pw // 2]
        yellow = np.sum((title[..., 0] > 180) & (title[..., 1] > 180) & (title[..., 2] < 100))
        g.check(yellow > 20, "%s: no title text in its pane (%d title pixels)" % (cam["name"], yellow))
        inner = (slice(y + 22, y + ph - 4), slice(x + 4, x + pw - 26))
        g.check(np.any(last[inner] != before[inner]), "%s: the pane did not change in 3 s" % cam["name"])
        best = pane_psnr(last, clips, cam["h264"], x, y, pw, ph)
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
