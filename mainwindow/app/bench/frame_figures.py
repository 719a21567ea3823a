"""Figures of the viewer's start-up and idle cost, printed, not asserted:
threads and resident memory of the program and its wineserver after the
start-up sweep, and their CPU over an idle minute, with the same figures of
a plain class-library program measured in the same run as the reference.

Run inside a prefix of its own:
  tests/harness/winerun --exec -- python3 mainwindow/app/bench/frame_figures.py VIEWER.exe REFERENCE.exe SOURCE_DIR
REFERENCE is a small class-library GUI program that takes a log file (the
camera tree demo). FIGURE_SECONDS sets the idle time (60).
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

VIEWER, REFERENCE, SRC = sys.argv[1], sys.argv[2], sys.argv[3]
SECONDS = int(os.environ.get("FIGURE_SECONDS", "60"))
TICK = os.sysconf("SC_CLK_TCK")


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


def measure(exe, settle, folder=None, args=()):
    proc = subprocess.Popen(["wine", exe, *args], cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(settle)
    pid, server = process_of(os.path.basename(exe)), wineserver()
    threads, rss = status(pid)
    c0, s0 = cpu(pid), cpu(server)
    time.sleep(SECONDS)
    c1, s1 = cpu(pid), cpu(server)
    proc.kill()
    proc.wait()
    return threads, rss, (c1 - c0) / SECONDS * 100, (s1 - s0) / SECONDS * 100


folder = tempfile.mkdtemp()
shutil.copy(VIEWER, folder)
shutil.copytree(os.path.join(os.path.dirname(VIEWER), "Skin"), os.path.join(folder, "Skin"))
for lang in glob.glob(os.path.join(SRC, "resources", "Lumivexlang_*.ini")):
    shutil.copy(lang, folder)
v = measure(os.path.join(folder, os.path.basename(VIEWER)), 16, folder)
r = measure(REFERENCE, 4, args=[os.path.join(folder, "reference.log")])
print("%-12s %8s %10s %10s %12s" % ("", "threads", "RSS kB", "CPU %", "server CPU %"))
print("%-12s %8d %10d %10.2f %12.2f" % ("viewer", *v))
print("%-12s %8d %10d %10.2f %12.2f" % ("reference", *r))
print("ratios: threads %.1f, RSS %.1f" % (v[0] / r[0], v[1] / r[1]))
