#!/usr/bin/python3
"""The logs view's speed under Wine against the same work in Python.

usage: logs_bench.py BENCH.exe EVENTLOG_TESTS_DIR   (under winerun --exec)

Writes, with the independent log writer, one day of 16 cameras with 20,000
entries each into the prefix; runs the benchmark program (load with the
loading bar pumped, a page of 1000 rows into a list view, the CSV export
of all 320,000 lines) and then, in the same run, reads the same files,
sorts them by time and writes the same CSV in Python. Prints both and the
ratios; no figure is a pass or fail.
"""
import os
import random
import shutil
import subprocess
import sys
import time

BENCH, REF = sys.argv[1], sys.argv[2]
sys.path.insert(0, REF)
import eventlog_ref as ref  # noqa: E402

Y, M, D = 2026, 3, 17
PROGRAM = os.path.join(os.environ["WINEPREFIX"], "drive_c", "lvbench")
ROOT = os.path.join(PROGRAM, "Info", "Logs")


def fixtures():
    shutil.rmtree(PROGRAM, ignore_errors=True)
    os.makedirs(ROOT)
    rnd = random.Random(16)
    with open(os.path.join(ROOT, "LogCamInfo.ti"), "wb") as f:
        for c in range(16):
            f.write(ref.pack_camera("Camera %d" % c, "10.0.0.%d" % (c + 1), "00AABBCC%04X" % c))
    for c in range(16):
        es = []
        for _ in range(20000):
            s = rnd.randrange(86400)
            es.append((s // 3600, s // 60 % 60, s % 60, rnd.choice((7, 8)), 0))
        ref.write_log(ref.camera_log(ROOT, "00AABBCC%04X" % c, Y, M, D), es)


def python_work(out):
    t0 = time.perf_counter()
    cams = ref.read_cameras(os.path.join(ROOT, "LogCamInfo.ti"))
    entries = []
    for c in cams:
        es, _ = ref.read_log(ref.camera_log(ROOT, c["key"], Y, M, D))
        entries += [(e, c) for e in es]
    entries.sort(key=lambda x: x[0][:3])
    t1 = time.perf_counter()
    texts = {7: "Motion Detected", 8: "No Motion"}
    with open(out, "w", newline="", encoding="latin-1") as f:
        f.write("Zarvo ViewLogs >> 2026/01/01\n\rTime,Logs,Camera Name,IP,Mac Address\n\r")
        f.write("".join('"%02d:%02d:%02d","%s","%s","%s","%s"\n' % (e[0], e[1], e[2], texts[e[3]], c["name"], c["ip"],
                                                                    c["key"]) for e, c in entries))
    t2 = time.perf_counter()
    return 1000 * (t1 - t0), 1000 * (t2 - t1)


def main():
    fixtures()
    out = os.path.join(PROGRAM, "bench.csv")
    r = subprocess.run(["wine", BENCH, "C:\\lvbench", "%04d%02d%02d" % (Y, M, D), "C:\\lvbench\\bench.csv"],
                       capture_output=True, text=True, timeout=900)
    got = dict(l.split() for l in r.stdout.splitlines() if len(l.split()) == 2)
    py_load, py_export = python_work(out + ".py")
    same = open(out, "rb").read() == open(out + ".py", "rb").read()
    print("entries %s, CSV %s bytes, same bytes as Python's: %s" % (got["entries"], got["export_bytes"], same))
    print("load (loading bar pumped before each entry): %8.1f ms; Python read+sort %8.1f ms; ratio %.2f" % (
        float(got["load_ms"]), py_load, float(got["load_ms"]) / py_load))
    print("export of all lines (one write):             %8.1f ms; Python          %8.1f ms; ratio %.2f" % (
        float(got["export_ms"]), py_export, float(got["export_ms"]) / py_export))
    print("page of 1000 rows, repaint once:             %8.1f ms" % float(got["fill_ms"]))
    print("page of 1000 rows, repaint after every row:  %8.1f ms" % float(got["fill_redraw_ms"]))


if __name__ == "__main__":
    main()
