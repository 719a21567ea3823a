#!/usr/bin/python3
"""Figures of the live slots over the real engine (live_camsim_tool) and the
camera simulator; prints them, judges nothing. Run it inside a private
network namespace:

  tests/harness/netns-run python3 live_bench.py TOOL
  tests/harness/winerun --netns --exec -- python3 live_bench.py --wine TOOL.exe

- the user-interface thread's cost of the motion messages (one per video
  frame) with 16 cameras streaming, and the worst block of a key reply's
  handling (the close of its request) with 16 cameras whose connects never
  complete;
- closing 16 streams and destroying the 17 engines;
- recording 16 D1 cameras: CPU of the process and the bytes written per
  second, beside dd writing as many bytes into the same folder.
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "camsim", "tests"))
import live_camsim_test as lt  # noqa: E402
import simharness  # noqa: E402

MSG = {0x445: "motion (WM_ACK_ALARM)", 0x446: "key reply (WM_ACK_AUTHREPLY)", 0x434: "open", 0x43D: "record end"}


def costs(events):
    for e in lt.ev(events, "cost"):
        name = MSG.get(e["msg"], hex(e["msg"]))
        print("  %-30s %7d messages, mean %8.1f us, worst %8.1f us" % (name, e["count"], e["mean_ns"] / 1e3,
                                                                      e["max_ns"] / 1e3))


def main():
    args = sys.argv[1:]
    wine = args[0] == "--wine"
    run = lt.Run(wine, args[-1])
    work = tempfile.mkdtemp(prefix="live-bench-", dir=os.getcwd())

    print("16 cameras whose connects never complete, 12 s:")
    sim = simharness.Sim([{"ip": "127.0.0.%d" % (i + 2), "http": "unanswered"} for i in range(16)],
                         ["--no-mdns", "--no-ssdp"])
    try:
        events = run(sim, sum((lt.cam_arg(sim, i) for i in range(16)), []), 12)
        costs(events)
    finally:
        sim.close()

    seconds = 20
    d1 = {"media": {"width": 720, "height": 480, "fps": 25, "seconds": 8}}
    print("16 D1 cameras streaming and recording, %d s:" % seconds)
    sim = simharness.Sim([{"ip": "127.0.0.%d" % (i + 2), "stream": {"motion": [500, 500]}} for i in range(16)],
                         ["--no-mdns", "--no-ssdp"], defaults=d1)
    try:
        folder = tempfile.mkdtemp(prefix="rec.", dir=work)
        a = []
        for i in range(16):
            sub = os.path.join(folder, "cam%d" % i)
            os.mkdir(sub)
            a += lt.cam_arg(sim, i) + ["--layout", str(i), "--record", "%d:4:0:%s" % (i, run.path(sub)),
                                       "--stop-at", "%d:%d" % (seconds - 1, i)]
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        t0 = time.monotonic()
        events = run(sim, a, seconds)
        wall = time.monotonic() - t0
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        costs(events)
        for e in lt.ev(events, "destroyed"):
            print("  close and destroy of the engines: %d ms" % e["ms"])
        written = sum(os.path.getsize(os.path.join(r, f)) for r, _, fs in os.walk(folder) for f in fs)
        print("  CPU %.1f s in %.1f s (%.0f %% of one core); %.2f MB/s recorded" %
              (cpu, wall, 100 * cpu / wall, written / wall / 1e6))
        t0 = time.monotonic()
        subprocess.run(["dd", "if=/dev/zero", "of=" + os.path.join(folder, "dd.bin"), "bs=1M",
                        "count=%d" % max(1, written >> 20), "conv=fsync"], check=True, capture_output=True)
        dd = time.monotonic() - t0
        print("  dd of the same %d MB: %.2f s, %.0f MB/s; recording used %.2f %% of that" %
              (written >> 20, dd, written / dd / 1e6, 100 * (written / wall) / (written / dd)))
    finally:
        sim.close()
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
