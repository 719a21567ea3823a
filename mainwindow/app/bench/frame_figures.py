"""Figures of the viewer's start-up, idle and close cost, printed, not
asserted: threads and resident memory of the program after the start-up
sweep, the CPU of the program and of its wineserver over an idle minute,
and, with cameras, the time the orderly close takes while every camera
records; with the same figures of a plain class-library program measured in
the same run as the reference.

Run inside a prefix and a network namespace of its own:
  tests/harness/winerun --netns --exec -- python3 mainwindow/app/bench/frame_figures.py \\
      VIEWER.exe REFERENCE.exe INSPECTOR.exe SOURCE_DIR [CAMERAS]
REFERENCE is a small class-library GUI program that takes a log file (the
camera tree demo). With CAMERAS the viewer has that many simulated cameras
(tools/camsim), recording by force, and the figures have a second reference:
ffmpeg decoding the same cameras' clips single-threaded for as long. Settings:
FIGURE_SECONDS the measured time (60), FIGURE_SIZE the cameras' picture size
(320x240; 720x480 for D1), FIGURE_RECORD 0 for live only (1).
"""
import resource
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

VIEWER, REFERENCE, INSPECTOR, SRC = sys.argv[1:5]
CAMERAS = int(sys.argv[5]) if len(sys.argv) > 5 else 0
SECONDS = int(os.environ.get("FIGURE_SECONDS", "60"))
WIDTH, HEIGHT = (int(v) for v in os.environ.get("FIGURE_SIZE", "320x240").split("x"))
RECORD = os.environ.get("FIGURE_RECORD", "1") != "0"
TICK = os.sysconf("SC_CLK_TCK")
sys.path.insert(0, os.path.join(SRC, "tests", "harness"))
sys.path.insert(0, os.path.join(SRC, "tools", "camsim", "tests"))
import guitest as g  # noqa: E402
import viewer_fixture as vf  # noqa: E402


def process_of(exe_name):
    """The process running the program (Wine's loader becomes it)."""
    name = exe_name.lower().encode()
    for p in glob.glob("/proc/[0-9]*"):
        try:
            cmd = open(p + "/cmdline", "rb").read().lower()
        except OSError:
            continue
        if name in cmd and b"python" not in cmd and b"winerun" not in cmd:
            return int(os.path.basename(p))
    return None


def wineserver():
    for p in glob.glob("/proc/[0-9]*"):
        try:
            if open(p + "/comm").read().startswith("wineserver"):
                env = open(p + "/environ", "rb").read()
                if ("WINEPREFIX=" + os.environ["WINEPREFIX"]).encode() in env:
                    return int(os.path.basename(p))
        except OSError:
            continue
    return None


def status(pid):
    fields = {}
    for line in open("/proc/%d/status" % pid):
        k, _, v = line.partition(":")
        fields[k] = v.strip()
    return int(fields["Threads"]), int(fields["VmRSS"].split()[0])


def cpu(pid):
    parts = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(parts[11]) + int(parts[12])) / TICK


def viewer_folder(sim):
    folder = tempfile.mkdtemp()
    shutil.copy(VIEWER, folder)
    shutil.copytree(os.path.join(os.path.dirname(VIEWER), "Skin"), os.path.join(folder, "Skin"))
    for lang in glob.glob(os.path.join(SRC, "resources", "Lumivexlang_*.ini")):
        shutil.copy(lang, folder)
    os.makedirs(os.path.join(folder, "Info"))
    lines = ["[General]", "ConnCamCount=%d" % CAMERAS, "ForceRecording=%d" % RECORD, "Storage2=8000000000",
             "Layout=8"]
    if sim:
        shutil.copy(sim.key_file, os.path.join(folder, "Info", "CredentialKey.txt"))
        ident, pwd = vf.credentials(sim.iv, sim.key, "admin", "1234")
        for i, c in enumerate(sim.info["cameras"]):
            lines += ["[Cam %d]" % i, "IP=%s" % c["ip"], "MAC=%s" % c["mac"], "Port=%d" % c["stream_port"],
                      "HTTPPort=%d" % c["web_port"], "ID=%s" % ident, "PWD=%s" % pwd]
        lines += ["[Layout]"] + ["%d=%s" % (i, c["mac"]) for i, c in enumerate(sim.info["cameras"])]
    with open(os.path.join(folder, "Info", "NVRConfigData.ini"), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    return folder


def measure(exe, settle, folder=None, args=(), close=False):
    out = open(os.path.join(tempfile.gettempdir(), "figures-%s.out" % os.path.basename(exe)), "w")
    proc = subprocess.Popen(["wine", exe, *args], cwd=folder, stdout=out, stderr=subprocess.STDOUT)
    time.sleep(settle)
    pid, server = process_of(os.path.basename(exe)), wineserver()
    threads, rss = status(pid)
    c0, s0 = cpu(pid), cpu(server)
    time.sleep(SECONDS)
    if proc.poll() is not None:
        sys.exit("%s ended with %s during the idle time; its output is in %s" % (exe, proc.returncode, out.name))
    c1, s1 = cpu(pid), cpu(server)
    took = None
    if close:
        ins = g.Inspector(INSPECTOR)
        frame = [w for w in ins.top("Zarvo View") if w["rect"][2] - w["rect"][0] == 1024][0]
        t0 = time.monotonic()
        ins.post(frame["hwnd"], g.WM_CLOSE)
        proc.wait(120)
        took = time.monotonic() - t0
    else:
        proc.kill()
        proc.wait()
    return (threads, rss, (c1 - c0) / SECONDS * 100, (s1 - s0) / SECONDS * 100), took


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


sim = None
if CAMERAS:
    import simharness  # noqa: E402
    sim = simharness.Sim([{"ip": "127.0.0.%d" % (i + 2)} for i in range(CAMERAS)], ["--no-mdns", "--no-ssdp"],
                         defaults={"media": {"width": WIDTH, "height": HEIGHT, "fps": 25, "seconds": 8}})
try:
    folder = viewer_folder(sim)
    v, took = measure(os.path.join(folder, os.path.basename(VIEWER)), 20, folder, close=True)
    r, _ = measure(REFERENCE, 4, args=[os.path.join(folder, "reference.log")])
    decode = ffmpeg_cpu([c["h264"] for c in sim.info["cameras"]]) if sim else None
finally:
    if sim:
        sim.close()
print("cameras %d at %dx%d, 25 fps, %s, %d s" % (CAMERAS, WIDTH, HEIGHT,
                                                 "recording" if RECORD and CAMERAS else "live only", SECONDS))
print("%-12s %8s %10s %10s %12s" % ("", "threads", "RSS kB", "CPU %", "server CPU %"))
print("%-12s %8d %10d %10.2f %12.2f" % ("viewer", *v))
print("%-12s %8d %10d %10.2f %12.2f" % ("reference", *r))
print("ratios: threads %.1f, RSS %.1f" % (v[0] / r[0], v[1] / r[1]))
print("orderly close: %.1f s (the close wait gives up after 5 s)" % took)
if decode is not None:
    cores = (v[2] + v[3]) / 100
    print("viewer and its wineserver: %.2f cores; ffmpeg decoding the same clips single-threaded: %.2f cores; "
          "ratio %.2f" % (cores, decode / SECONDS, cores / (decode / SECONDS)))
