#!/usr/bin/python3
"""Single-thread decode speed of our H.264 decoder against ffmpeg, in one run.

usage: bench_h264.py [--rounds N] NATIVE_H264BENCH [WINDOWS_H264BENCH_EXE WINERUN]

Makes x264 Baseline camera streams (720x480 at 2 Mbit/s, 1280x720 at 3,
1920x1080 at 4), then for N rounds (default 5) times ffmpeg -threads 1 with
its SIMD and with -cpuflags 0 (plain C), and h264bench: native and, when
given, the 32-bit Windows build under Wine, each with the kernels the CPU
allows and with the plain kernels forced (LUMIVEX_CPU_LEVEL=plain). Every
figure is CPU time (ffmpeg's utime, the decoding thread's CPU time of
h264bench), so that other work on the machine stretches both alike; each is
the best of three within a round, and the ratios printed are the medians
over the rounds of ffmpeg time / our time (above 1: we are faster).

Then: the 16-camera figure (16 streams of 720x480 at 25 fps decoded and
converted to 32-bit RGB, as a share of one core), and the decoder's memory
for a 1920x1080 stream with 16 reference frames (what it allocates, and
the peak resident size of the native benchmark process).
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

STREAMS = [("480p_2M", "720x480", "2M", ""), ("720p_3M", "1280x720", "3M", ""),
           ("1080p_4M", "1920x1080", "4M", "")]
REFS16 = ("1080p_ref16", "1920x1080", "4M", "ref=16")
FRAMES = 250


def make(path, size, rate, params):
    cmd = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
           "testsrc2=size=%s:rate=25" % size, "-frames:v", str(FRAMES),
           "-vf", "noise=alls=6:allf=t", "-c:v", "libx264", "-profile:v", "baseline",
           "-preset", "veryfast", "-b:v", rate, "-maxrate", rate, "-bufsize", rate, "-g", "50"]
    if params:
        cmd += ["-x264-params", params]
    subprocess.run(cmd + [path], check=True)


def ffmpeg_ms(path, plain):
    best = None
    for _ in range(3):
        cmd = ["ffmpeg", "-nostdin", "-benchmark", "-threads", "1"]
        if plain:
            cmd += ["-cpuflags", "0"]
        cmd += ["-i", path, "-f", "null", "-"]
        err = subprocess.run(cmd, capture_output=True, text=True, check=True).stderr
        ms = float(re.search(r"utime=([0-9.]+)s", err).group(1)) * 1000.0
        best = ms if best is None else min(best, ms)
    return best


def ours(cmd, paths, plain, extra=()):
    """{path: (cpu ms, allocations, bytes)} and the kernel level reported."""
    env = dict(os.environ)
    if plain:
        env["LUMIVEX_CPU_LEVEL"] = "plain"
    else:
        env.pop("LUMIVEX_CPU_LEVEL", None)
    out = subprocess.run(cmd + list(extra) + paths, capture_output=True, text=True, check=True,
                         env=env).stdout
    result, level = {}, "?"
    for line in out.splitlines():
        f = line.split()
        if f and f[0] == "cpu":
            level = f[1]
        elif len(f) == 6:
            if int(f[1]) != FRAMES:
                raise SystemExit("%s: %s pictures decoded, %d expected" % (f[0], f[1], FRAMES))
            result[f[0]] = (float(f[2]), int(f[4]), int(f[5]))
    return result, level


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "?"


def main():
    args = sys.argv[1:]
    rounds = 5
    if args and args[0] == "--rounds":
        rounds, args = int(args[1]), args[2:]
    native = [args[0]]
    wine = [args[2], args[1]] if len(args) >= 3 else None
    tmp = tempfile.mkdtemp(prefix="h264bench-")
    paths = []
    for name, size, rate, params in STREAMS + [REFS16]:
        path = os.path.join(tmp, name + ".264")
        make(path, size, rate, params)
        paths.append(path)
    streams, refs16 = paths[:-1], paths[-1]

    print("machine: %s, %d CPUs, load average at start %.1f" % (cpu_model(), os.cpu_count(), os.getloadavg()[0]))
    columns = ["ffmpeg", "ffmpeg-C", "ours", "ours-plain"] + (["ours-32", "ours-32-plain"] if wine else [])
    times = {p: {c: [] for c in columns} for p in streams}
    levels = {}
    for r in range(rounds):
        for p in streams:
            times[p]["ffmpeg"].append(ffmpeg_ms(p, False))
            times[p]["ffmpeg-C"].append(ffmpeg_ms(p, True))
        runs = [("ours", native, False), ("ours-plain", native, True)]
        if wine:
            runs += [("ours-32", wine, False), ("ours-32-plain", wine, True)]
        for col, cmd, plain in runs:
            res, levels[col] = ours(cmd, streams, plain)
            for p in streams:
                times[p][col].append(res[p][0])
    print("kernels: native %s, 32-bit %s (forced plain: %s)" %
          (levels["ours"], levels.get("ours-32", "-"), levels["ours-plain"]))
    print("CPU ms, median of %d rounds (each the best of 3)" % rounds)
    print("%-9s" % "stream" + "".join("%14s" % c for c in columns))
    for p in streams:
        name = os.path.basename(p)[:-4]
        print("%-9s" % name + "".join("%14.0f" % statistics.median(times[p][c]) for c in columns))

    def ratio(p, ref, col):
        return statistics.median(a / b for a, b in zip(times[p][ref], times[p][col]))

    print("ratios (ffmpeg time / ours, median of the rounds' ratios):")
    for p in streams:
        name = os.path.basename(p)[:-4]
        parts = ["native %.2fx of ffmpeg SIMD" % ratio(p, "ffmpeg", "ours"),
                 "native plain %.2fx of ffmpeg C" % ratio(p, "ffmpeg-C", "ours-plain")]
        if wine:
            parts += ["32-bit %.2fx of ffmpeg SIMD" % ratio(p, "ffmpeg", "ours-32"),
                      "32-bit plain %.2fx of ffmpeg C" % ratio(p, "ffmpeg-C", "ours-32-plain")]
        print("  %-9s %s" % (name, "; ".join(parts)))
    print("goals: 32-bit at least 1.00x of ffmpeg SIMD, native 1.30x, plain 1.00x of ffmpeg C")

    # 16 cameras of 720x480 at 25 fps, decoded and converted for display.
    d1 = streams[0]
    for label, cmd in [("32-bit", wine), ("native", native)]:
        if not cmd:
            continue
        per = []
        for _ in range(rounds):
            res, _ = ours(cmd, [d1], False, ["--rgb32"])
            per.append(res[d1][0] / FRAMES)
        ms = statistics.median(per)
        print("16 cameras 720x480 at 25 fps, decode and RGB32 (%s): %.2f ms a picture, %.2f of one core"
              " (goal: under 0.40)" % (label, ms, 16 * 25 * ms / 1000.0))

    # Memory of a 1080p stream with 16 reference frames (native process).
    proc = subprocess.Popen(native + [refs16], stdout=subprocess.PIPE, text=True)
    out = proc.stdout.read()
    usage = os.wait4(proc.pid, 0)[2]  # this child's own peak, not the other children's
    proc.returncode = 0
    line = [l.split() for l in out.splitlines() if l.startswith(refs16)][0]
    print("1920x1080, 16 reference frames: decoder allocates %.1f MB in %s blocks; native benchmark"
          " peak resident %.1f MB (stream and copies of it included)" %
          (int(line[5]) / 1e6, line[4], usage.ru_maxrss / 1024.0))
    print("load average at end %.1f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
