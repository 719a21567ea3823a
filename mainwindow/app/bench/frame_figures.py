"""Figures of the whole viewer, printed, not asserted.

Without cameras: threads and resident memory of the program after the
start-up sweep and the CPU of the program and of its wineserver over an idle
minute, against a plain class-library program measured in the same run.

With CAMERAS simulated cameras (tools/camsim), three runs of the same
program, each measured after a warm-up: the cameras live and recording (by
force), live only, and as many playback cells playing what the first run
recorded. For each: CPU of the program and of its wineserver (from /proc,
the simulator excluded), resident memory now and at its peak, threads, and
the pictures each pane presented per second with the share of the cameras'
25 a second that never reached the screen, counted from outside: the video
window is captured at 50 pictures a second (ffmpeg's x11grab) and every
capture of a pane is matched against ffmpeg's decode of the camera's clip,
so that each change of the clip picture shown counts once. Also the time the
orderly close takes while every camera records. The reference, in the same
run: ffmpeg decoding the same clips single-threaded for as long.

Run inside a prefix and a network namespace of its own:
  tests/harness/winerun --netns --exec -- python3 mainwindow/app/bench/frame_figures.py \\
      VIEWER.exe REFERENCE.exe INSPECTOR.exe SOURCE_DIR [CAMERAS]
REFERENCE is a small class-library GUI program that takes a log file (the
camera tree demo). Settings: FIGURE_SECONDS the measured time of each run
(60; playback at most 45, what the first run recorded), FIGURE_SIZE the
cameras' picture size (720x480, D1), FIGURE_CAPTURE the seconds of capture
for the presented pictures (5).
"""
import glob
import os
import resource
import subprocess
import sys
import tempfile
import time

VIEWER, REFERENCE, INSPECTOR, SRC = sys.argv[1:5]
CAMERAS = int(sys.argv[5]) if len(sys.argv) > 5 else 0
SECONDS = int(os.environ.get("FIGURE_SECONDS", "60"))
PLAY_SECONDS = min(SECONDS, 45)
WIDTH, HEIGHT = (int(v) for v in os.environ.get("FIGURE_SIZE", "720x480").split("x"))
CAPTURE = int(os.environ.get("FIGURE_CAPTURE", "5"))
FPS, CAPTURE_FPS, GRID = 25, 50, 4
TICK = os.sysconf("SC_CLK_TCK")
sys.path.insert(0, os.path.join(SRC, "tests", "harness"))
sys.path.insert(0, os.path.join(SRC, "tools", "camsim", "tests"))
import guitest as g  # noqa: E402
import numpy as np  # noqa: E402
import picture_match as pm  # noqa: E402
import viewer_fixture as vf  # noqa: E402


def of_this_prefix(pid):
    """True when the process runs in this run's Wine prefix (other runs may
    go on beside this one)."""
    env = open("/proc/%d/environ" % pid, "rb").read()
    return ("WINEPREFIX=" + os.environ["WINEPREFIX"]).encode() in env.split(b"\0")


def process_of(exe_name):
    """The process running the program (Wine's loader becomes it)."""
    name = exe_name.lower().encode()
    for p in glob.glob("/proc/[0-9]*"):
        try:
            cmd = open(p + "/cmdline", "rb").read().lower()
            pid = int(os.path.basename(p))
            if name in cmd and b"python" not in cmd and b"winerun" not in cmd and of_this_prefix(pid):
                return pid
        except OSError:
            continue
    return None


def wineserver():
    for p in glob.glob("/proc/[0-9]*"):
        try:
            if open(p + "/comm").read().startswith("wineserver") and of_this_prefix(int(os.path.basename(p))):
                return int(os.path.basename(p))
        except OSError:
            continue
    return None


def status(pid):
    fields = {}
    for line in open("/proc/%d/status" % pid):
        k, _, v = line.partition(":")
        fields[k] = v.strip()
    return int(fields["Threads"]), int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0])


def cpu(pid):
    parts = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(parts[11]) + int(parts[12])) / TICK


def viewer_folder(sim, folder=None, record=True, cameras=True):
    """The program folder (made on the first call) with a configuration of
    the simulator's cameras in the 4 x 4 layout, recording by force or not;
    without cameras for the playback run. The recordings and their index
    stay from one run to the next."""
    first = folder is None
    if first:
        folder = tempfile.mkdtemp()
        vf.program_folder(folder, VIEWER)
    listed = sim.info["cameras"] if sim and cameras else []
    general = [("ForceRecording", int(record)), ("Storage2", 8000000000), ("Layout", 8)]
    lines = vf.camera_config(sim.iv, sim.key, listed, general, names=False) if sim else \
        ["[General]", "ConnCamCount=0"] + ["%s=%s" % kv for kv in general]
    vf.write_config(folder, lines, sim.key_file if sim and first else None)
    return folder


class Run:
    """One run of a program: started, its figures taken over `seconds` once
    the caller's preparation is done, then closed or killed."""

    def __init__(self, exe, folder=None, args=()):
        self.exe = exe
        self.out = open(os.path.join(tempfile.gettempdir(), "figures-%s.out" % os.path.basename(exe)), "w")
        self.proc = subprocess.Popen(["wine", exe, *args], cwd=folder, stdout=self.out, stderr=subprocess.STDOUT)

    def figures(self, seconds):
        pid, server = process_of(os.path.basename(self.exe)), wineserver()
        c0, s0 = cpu(pid), cpu(server)
        time.sleep(seconds)
        if self.proc.poll() is not None:
            sys.exit("%s ended with %s; its output is in %s" % (self.exe, self.proc.returncode, self.out.name))
        c1, s1 = cpu(pid), cpu(server)
        threads, rss, peak = status(pid)
        return {"threads": threads, "rss": rss, "peak": peak, "cpu": (c1 - c0) / seconds * 100,
                "server": (s1 - s0) / seconds * 100}

    def close(self):
        """WM_CLOSE to the main frame; the seconds until the program ended."""
        ins = g.Inspector(INSPECTOR)
        t0 = time.monotonic()
        ins.post(vf.main_frame(ins)["hwnd"], g.WM_CLOSE)
        self.proc.wait(120)
        return time.monotonic() - t0

    def kill(self):
        self.proc.kill()
        self.proc.wait()


def pane_inner(a, ph, pw):
    """A pane without its title line, time line and state icon."""
    return a[..., 22:ph - 22, 4:pw - 26]


def clip_blocks(clip, pw, ph, cache={}):
    if (clip, pw, ph) not in cache:
        frames = pm.clip_frames(clip, pw, ph, gray=True).astype(np.float32)
        cache[(clip, pw, ph)] = pm.blocks(pane_inner(frames, ph, pw)).reshape(len(frames), -1)
    return cache[(clip, pw, ph)]


def presented(video, clips):
    """Per pane of the 4 x 4 grid of the video window (screen rectangle
    `video`), showing the clip clips[pane]: the clip pictures it presented
    per second while the window was captured, and the capture rate."""
    x, y = video[0], video[1]
    w, h = (video[2] - x) // 2 * 2, (video[3] - y) // 2 * 2
    t0 = time.monotonic()
    r = subprocess.run(["ffmpeg", "-v", "error", "-f", "x11grab", "-draw_mouse", "0", "-framerate", str(CAPTURE_FPS),
                        "-video_size", "%dx%d" % (w, h), "-i", "%s+%d,%d" % (os.environ["DISPLAY"], x, y), "-t",
                        str(CAPTURE), "-f", "rawvideo", "-pix_fmt", "gray", "-"], capture_output=True, check=True)
    took = time.monotonic() - t0
    shots = np.frombuffer(r.stdout, np.uint8).reshape(-1, h, w)
    pw, ph = (video[2] - video[0]) // GRID, (video[3] - video[1]) // GRID
    rates = []
    for pane, clip in enumerate(clips):
        refs = clip_blocks(clip, pw, ph)
        py, px = (pane // GRID) * ph, (pane % GRID) * pw
        got = pm.blocks(pane_inner(shots[:, py:py + ph, px:px + pw].astype(np.float32), ph, pw))
        got = got.reshape(len(shots), -1)
        # Squared distances of every capture to every clip picture at once.
        d = (got ** 2).sum(1)[:, None] - 2 * got @ refs.T + (refs ** 2).sum(1)[None, :]
        shown = d.argmin(1)
        rates.append((1 + int(np.count_nonzero(shown[1:] != shown[:-1]))) / CAPTURE)
    return rates, len(shots) / took


def ffmpeg_cpu(clips):
    """CPU seconds of ffmpeg decoding each clip, single-threaded, for the
    measured time (the clips loop as the cameras serve them)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    for clip in clips:
        # A raw H.264 stream cannot be looped by seeking; its copies joined
        # are one stream (each clip begins with an IDR picture).
        joined = "concat:" + "|".join([clip] * (SECONDS // 2 + 1))
        subprocess.run(["ffmpeg", "-v", "error", "-threads", "1", "-i", joined, "-t", str(SECONDS), "-f", "null",
                        "-"], check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def live_run(folder, record):
    viewer_folder(sim, folder, record=record)
    run = Run(os.path.join(folder, os.path.basename(VIEWER)), folder)
    ins = g.Inspector(INSPECTOR)
    vf.main_frame(ins, deadline=120)
    time.sleep(20)
    fig = run.figures(SECONDS)
    video = ins.children(vf.main_frame(ins)["hwnd"])[vf.VIDEO]["rect"]
    fig["panes"], fig["capture"] = presented(video, [c["h264"] for c in sim.info["cameras"]])
    fig["close"] = run.close()
    return fig


def playback_run(folder):
    """Every recorded camera dragged into its cell of the 4 x 4 grid, the
    first picture of the day, play; the figures while the cells play."""
    viewer_folder(sim, folder, cameras=False)
    run = Run(os.path.join(folder, os.path.basename(VIEWER)), folder)
    ins = g.Inspector(INSPECTOR)
    frame = vf.main_frame(ins, deadline=120)
    cams = sorted(sim.info["cameras"], key=lambda c: c["name"])
    kids, tree = vf.enter_playback(ins, frame, [c["name"] for c in cams])
    vf.choose_today(ins, folder, kids[vf.SEARCH_PANEL]["rect"], tree)
    for cell in range(len(cams)):
        vf.drag_camera_to_cell(ins, tree, cell, kids[vf.VIDEO]["rect"], GRID, cell)
        time.sleep(0.5)
    buttons = {w["id"]: w for w in ins.dump(kids[vf.SEARCH_PANEL]["hwnd"])}
    vf.click_centre(buttons[vf.FIRST_PICTURE_BUTTON])
    time.sleep(1)
    vf.click_centre(buttons[vf.PLAY_BUTTON])
    time.sleep(3)
    fig = run.figures(PLAY_SECONDS)
    video = ins.children(frame["hwnd"])[vf.VIDEO]["rect"]
    fig["panes"], fig["capture"] = presented(video, [c["h264"] for c in cams])
    fig["close"] = run.close()
    return fig


def row(name, f):
    panes = f.get("panes")
    shown = "%6.1f %6.1f %6.1f %6.1f%%" % (min(panes), sum(panes) / len(panes), max(panes),
                                           100 * max(0.0, 1 - sum(panes) / len(panes) / FPS)) if panes else ""
    print("%-20s %7d %9d %9d %7.1f %7.1f %7.2f  %s" % (name, f["threads"], f["rss"], f["peak"], f["cpu"], f["server"],
                                                      (f["cpu"] + f["server"]) / 100, shown))


if not CAMERAS:
    folder = viewer_folder(None)
    viewer = Run(os.path.join(folder, os.path.basename(VIEWER)), folder)
    time.sleep(20)
    v = viewer.figures(SECONDS)
    viewer.kill()
    reference = Run(REFERENCE, args=[os.path.join(folder, "reference.log")])
    time.sleep(4)
    r = reference.figures(SECONDS)
    reference.kill()
    print("no cameras, idle, %d s" % SECONDS)
    print("%-12s %8s %10s %10s %12s" % ("", "threads", "RSS kB", "CPU %", "server CPU %"))
    for name, f in (("viewer", v), ("reference", r)):
        print("%-12s %8d %10d %10.2f %12.2f" % (name, f["threads"], f["rss"], f["cpu"], f["server"]))
    print("ratios: threads %.1f, RSS %.1f" % (v["threads"] / r["threads"], v["rss"] / r["rss"]))
    sys.exit(0)

import simharness  # noqa: E402

sim = simharness.Sim([{"ip": "127.0.0.%d" % (i + 2)} for i in range(CAMERAS)], ["--no-mdns", "--no-ssdp"],
                     defaults={"media": {"width": WIDTH, "height": HEIGHT, "fps": FPS, "seconds": 8}})
try:
    folder = viewer_folder(sim)
    runs = [("live and recording", live_run(folder, True)), ("live only", live_run(folder, False)),
            ("%d playback cells" % CAMERAS, playback_run(folder))]
    decode = ffmpeg_cpu([c["h264"] for c in sim.info["cameras"]])
finally:
    sim.close()
print("%d cameras at %dx%d, %d fps; each run measured over %d s (playback %d s) after its warm-up" % (
    CAMERAS, WIDTH, HEIGHT, FPS, SECONDS, PLAY_SECONDS))
print("%-20s %7s %9s %9s %7s %7s %7s  %s" % ("", "threads", "RSS kB", "peak kB", "CPU %", "server", "cores",
                                            "pictures a second per pane (min mean max), not shown"))
for name, f in runs:
    row(name, f)
print("captures of the video window: %s a second (asked %d)" % (
    ", ".join("%.0f" % f["capture"] for _, f in runs), CAPTURE_FPS))
print("orderly close while every camera records: %.1f s (the close wait gives up after 5 s)" % runs[0][1]["close"])
reference = decode / SECONDS
for name, f in runs:
    cores = (f["cpu"] + f["server"]) / 100
    print("%s: the viewer and its wineserver %.2f cores, %.1f times ffmpeg decoding the same clips "
          "single-threaded (%.2f cores)" % (name, cores, cores / reference, reference))
