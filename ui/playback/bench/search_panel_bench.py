#!/usr/bin/python3
"""The search panel's speed over a large index, against a direct reader.

usage: search_panel_bench.py BENCH_PROGRAM RECINDEX_DIR [STORES] [DAYS]

Writes, with the independent index writer, STORES (50) cameras of DAYS
(365) recorded days each on a scratch drive; the last day holds 48
half-hour recordings per camera, the others one. Runs the panel's
benchmark over it, then makes the same queries with a plain Python reader
of the index files in the same run, and prints both with their ratio:
  open + enter playback: every camera's day list (Data.ti and each day's
    ZRVRecC.ti looked for), the tree's cameras, the marks of the month;
  show camera day: one day's ZRVRecC.ti read, hour flags, the minute flags
    of its first hour and the second flags of that hour's first minute.
"""
import datetime
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

BENCH, RECINDEX = sys.argv[1], sys.argv[2]
STORES = int(sys.argv[3]) if len(sys.argv) > 3 else 50
DAYS = int(sys.argv[4]) if len(sys.argv) > 4 else 365
sys.path.insert(0, RECINDEX)
import recindex_ref as R  # noqa: E402

LAST = datetime.date(2026, 6, 15)


def write(root):
    base = os.path.join(root, "__ZRVREC__")
    for i in range(STORES):
        folder = os.path.join(base, "00AABB%06X" % i)
        os.makedirs(folder)
        dates = []
        for k in range(DAYS):
            d = LAST - datetime.timedelta(days=DAYS - 1 - k)
            day = os.path.join(folder, R.day_name(d.year, d.month, d.day))
            os.makedirs(day)
            if d == LAST:
                recs = [(n, (n // 2, 30 * (n % 2), 0), (n // 2, 30 * (n % 2) + 29, 59), 4 if n % 3 else 2, "cam")
                        for n in range(48)]
            else:
                recs = [(0, (10, 0, 0), (10, 29, 59), 4, "cam")]
            R.write_index(os.path.join(day, "ZRVRecC.ti"), recs, 0)
            dates.append((d.year, d.month, d.day))
        R.write_data_ti(os.path.join(folder, "Data.ti"), 0, dates)


def python_open_and_enter(root):
    base = os.path.join(root, "__ZRVREC__")
    days = {}
    for i in range(STORES):
        folder = os.path.join(base, "00AABB%06X" % i)
        _, dates, _ = R.read_data_ti(os.path.join(folder, "Data.ti"))
        days[i] = {d for d in dates if os.path.exists(os.path.join(folder, R.day_name(*d), "ZRVRecC.ti"))}
    cameras = [i for i in range(STORES) if days[i]]
    masks = [sum(1 << i for i in range(STORES) if (LAST.year, LAST.month, d) in days[i]) for d in range(1, 32)]
    return cameras, masks


def python_show_day(root):
    day = os.path.join(root, "__ZRVREC__", "00AABB%06X" % 0, R.day_name(LAST.year, LAST.month, LAST.day))
    recs, _ = R.read_index(os.path.join(day, "ZRVRecC.ti"))
    secs = lambda t: t[0] * 3600 + t[1] * 60 + t[2]  # noqa: E731
    hours = [0] * 24
    for r in recs:
        for h in range(r["start"][0], r["end"][0] + 1):
            hours[h] |= r["type"]
    first = next(h for h in range(24) if hours[h])
    minutes = [0] * 60
    for r in recs:
        for m in range(60):
            t = first * 3600 + m * 60
            if secs(r["start"]) <= t + 59 and secs(r["end"]) >= t:
                minutes[m] |= r["type"]
    fm = next(m for m in range(60) if minutes[m])
    seconds = [0] * 60
    for r in recs:
        for s in range(60):
            t = first * 3600 + fm * 60 + s
            if secs(r["start"]) <= t <= secs(r["end"]):
                seconds[s] = r["type"]
    return hours, minutes, seconds


def main():
    root = tempfile.mkdtemp(prefix="panel-bench-")
    try:
        write(root)
        out = subprocess.run([BENCH, root, str(STORES), str(LAST.year), str(LAST.month), str(LAST.day)], check=True,
                             stdout=subprocess.PIPE, text=True).stdout
        cpp = {k: float(v) for k, v in (line.split() for line in out.splitlines())}
        t = time.perf_counter()
        cameras, masks = python_open_and_enter(root)
        py_enter = (time.perf_counter() - t) * 1000
        assert len(cameras) == STORES and masks[LAST.day - 1] == (1 << STORES) - 1
        rounds = 40
        t = time.perf_counter()
        for _ in range(rounds):
            python_show_day(root)
        py_show = (time.perf_counter() - t) * 1000 / rounds
        enter = cpp["open_stores"] + cpp["enter_playback"]
        print("%d stores x %d days" % (STORES, DAYS))
        print("open stores + EnterPlayback   %9.2f ms   (open %.2f, enter %.2f)"
              % (enter, cpp["open_stores"], cpp["enter_playback"]))
        print("python reader, same queries   %9.2f ms   ratio %.2f" % (py_enter, enter / py_enter))
        print("select a day (50 cameras)     %9.2f ms" % cpp["select_day"])
        print("ShowCameraDay (48 files)      %9.3f ms   (aim: under 100 ms)" % cpp["show_camera_day"])
        print("python reader, same maps      %9.3f ms   ratio %.2f" % (py_show, cpp["show_camera_day"] / py_show))
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
