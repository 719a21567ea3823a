#!/usr/bin/python3
"""Converter and lens-corrector speed against ffmpeg's, in one run.

usage: bench_picture.py [--rounds N] NATIVE_PICTURE_BENCH [WINDOWS_PICTURE_BENCH_EXE WINERUN]

Runs picture_bench N times (default 3): the native build times our
converters and libswscale's conversion of the same frames (SWS_POINT, the
same 4:2:0 to packed formats), the 32-bit Windows build (when given, under
Wine) times ours alone; both are thread CPU time. The lens corrector is
compared with ffmpeg's lenscorrection filter (bilinear, one thread) on the
same sizes, timed by ffmpeg -benchmark against a pass-through run of the same
frames. Ratios are reference time / our time, medians over the rounds (above
1: we are faster).
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

GOAL_SIZES = ("720x480", "1280x720")
GOAL_FORMATS = ("rgb32", "rgb565", "yuy2")
LENS_FRAMES = 100


def run(cmd):
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
    conv, lens, level = {}, {}, "?"
    for line in out.splitlines():
        f = line.split()
        if f[0] == "cpu":
            level = f[1]
        elif f[0] == "convert":
            conv[(f[1], f[2])] = (float(f[3]), None if f[4] == "-" else float(f[4]))
        elif f[0] == "lens":
            lens[f[1]] = float(f[3])
    return conv, lens, level


def ffmpeg_lens_ms(tmp, size):
    """ffmpeg's lenscorrection (bilinear) per frame, in CPU milliseconds."""
    raw = os.path.join(tmp, size + ".yuv")
    if not os.path.exists(raw):
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=%s:rate=25" % size, "-frames:v", str(LENS_FRAMES),
                        "-pix_fmt", "yuv420p", "-f", "rawvideo", raw], check=True)
    w, h = map(int, size.split("x"))
    # The same radial model: k1 is relative to the half diagonal squared.
    k1 = -7e-07 * ((w / 2.0) ** 2 + (h / 2.0) ** 2)
    times = {}
    for name, vf in (("null", "null"), ("lens", "lenscorrection=k1=%f:i=bilinear" % k1)):
        best = None
        for _ in range(2):
            err = subprocess.run(["ffmpeg", "-nostdin", "-benchmark", "-threads", "1", "-filter_threads", "1",
                                  "-f", "rawvideo", "-s", size, "-pix_fmt", "yuv420p", "-i", raw, "-vf", vf,
                                  "-f", "null", "-"], capture_output=True, text=True, check=True).stderr
            t = float(re.search(r"utime=([0-9.]+)s", err).group(1))
            best = t if best is None else min(best, t)
        times[name] = best
    return (times["lens"] - times["null"]) * 1000.0 / LENS_FRAMES


def main():
    args = sys.argv[1:]
    rounds = 3
    if args and args[0] == "--rounds":
        rounds, args = int(args[1]), args[2:]
    native = [args[0]]
    wine = [args[2], args[1]] if len(args) >= 3 else None
    tmp = tempfile.mkdtemp(prefix="picturebench-")
    print("load average at start %.1f" % os.getloadavg()[0])
    nat, w32, lens_ref = [], [], []
    levels = {}
    for _ in range(rounds):
        c, l, levels["native"] = run(native)
        nat.append((c, l))
        if wine:
            c, l, levels["32-bit"] = run(wine)
            w32.append((c, l))
        lens_ref.append({s: ffmpeg_lens_ms(tmp, s) for s in GOAL_SIZES})
    print("kernels: " + ", ".join("%s %s" % kv for kv in levels.items()))
    keys = sorted(nat[0][0].keys(), key=lambda k: (int(k[0].split("x")[0]), k[1]))
    print("%-10s %-7s %10s %10s %8s %12s %8s" % ("size", "format", "ours", "swscale", "ratio", "ours-32", "ratio"))
    for k in keys:
        ours = statistics.median(r[0][k][0] for r in nat)
        sws = statistics.median(r[0][k][1] for r in nat)
        line = "%-10s %-7s %10.0f %10.0f %7.2fx" % (k[0], k[1], ours, sws,
                                                   statistics.median(r[0][k][0] / r[0][k][1] for r in nat))
        if wine:
            o32 = statistics.median(r[0][k][0] for r in w32)
            ratios = [a[0][k][0] / b[0][k][1] for a, b in zip(w32, nat)]
            line += " %12.0f %7.2fx" % (o32, statistics.median(ratios))
        print(line + ("   (goal)" if k[0] in GOAL_SIZES and k[1] in GOAL_FORMATS else ""))
    print("(Mpx/s of CPU time; ratio = our rate / swscale's; the 32-bit ratio against the native swscale)")
    for s in GOAL_SIZES:
        ref = statistics.median(r[s] for r in lens_ref)
        ours = statistics.median(r[1][s] for r in nat)
        line = "lens %-9s ffmpeg lenscorrection %.2f ms, ours %.2f ms: %.2fx" % (s, ref, ours, ref / ours)
        if wine:
            o32 = statistics.median(r[1][s] for r in w32)
            line += "; 32-bit %.2f ms: %.2fx" % (o32, ref / o32)
        print(line + " (goal 1.00x)")
    print("load average at end %.1f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
