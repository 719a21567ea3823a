#!/usr/bin/python3
"""AAC-LC decode speed against ffmpeg's float (aac) and fixed-point
(aac_fixed) decoders, in one run.

usage: bench_aac.py [--rounds N] NATIVE_AAC_BENCH [WINDOWS_AAC_BENCH_EXE WINERUN]

ffmpeg encodes 30 s of 48 kHz stereo at 128 kbit/s; then for N rounds
(default 5) ffmpeg decodes it (-benchmark utime, best of three) and
aac_bench decodes it (thread CPU time, best of five): native and, when
given, the 32-bit Windows build under Wine, each with the kernels the CPU
allows and with the plain ones forced. Ratios are ffmpeg time / our time,
medians over the rounds (above 1: we are faster). ffmpeg's figure includes
its demuxing, ours only the decoding.
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

SOURCE = ("aevalsrc=0.3*sin(2*PI*440*t)+0.2*sin(2*PI*3000*t)*sin(2*PI*1.3*t)+0.05*sin(2*PI*9000*t)|"
          "0.25*sin(2*PI*660*t)+0.1*sin(2*PI*5000*t)+0.6*lt(mod(t\\,0.7)\\,0.002):s=48000:d=30")


def ffmpeg_s(path, decoder):
    best = None
    for _ in range(3):
        err = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-benchmark", "-threads", "1", "-c:a", decoder,
                              "-i", path, "-f", "null", "-"], capture_output=True, text=True, check=True).stderr
        t = float(re.search(r"utime=([0-9.]+)s", err).group(1))
        best = t if best is None else min(best, t)
    return best


def ours(cmd, path, plain):
    env = dict(os.environ)
    env.pop("LUMIVEX_CPU_LEVEL", None)
    if plain:
        env["LUMIVEX_CPU_LEVEL"] = "plain"
    out = subprocess.run(cmd + [path], capture_output=True, text=True, check=True, env=env).stdout
    level, t, fb = "?", None, None
    for line in out.splitlines():
        f = line.split()
        if f[0] == "cpu":
            level = f[1]
        elif f[0] == "decode":
            t = float(f[1])
        elif f[0] == "filterbank":
            fb = (float(f[1]), float(f[2]))
    return level, t, fb


def main():
    args = sys.argv[1:]
    rounds = 5
    if args and args[0] == "--rounds":
        rounds, args = int(args[1]), args[2:]
    native = [args[0]]
    wine = [args[2], args[1]] if len(args) >= 3 else None
    path = os.path.join(tempfile.mkdtemp(prefix="aacbench-"), "stereo_48k_128k.aac")
    subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", SOURCE,
                    "-c:a", "aac", "-b:a", "128k", path], check=True)
    print("load average at start %.1f" % os.getloadavg()[0])
    cols = {"ffmpeg aac": [], "ffmpeg aac_fixed": [], "ours": [], "ours plain": []}
    if wine:
        cols.update({"ours 32-bit": [], "ours 32-bit plain": []})
    levels, fbs = {}, {}
    for _ in range(rounds):
        cols["ffmpeg aac"].append(ffmpeg_s(path, "aac"))
        cols["ffmpeg aac_fixed"].append(ffmpeg_s(path, "aac_fixed"))
        runs = [("ours", native, False), ("ours plain", native, True)]
        if wine:
            runs += [("ours 32-bit", wine, False), ("ours 32-bit plain", wine, True)]
        for name, cmd, plain in runs:
            levels[name], t, fbs[name] = ours(cmd, path, plain)
            cols[name].append(t)
    print("30.0 s of 48 kHz stereo at 128 kbit/s; CPU seconds, median of %d rounds:" % rounds)
    for name, v in cols.items():
        line = "  %-18s %7.4f s" % (name, statistics.median(v))
        if name in levels:
            line += "  (kernels %s; filterbank long %.2f us, eight short %.2f us)" % (levels[name], *fbs[name])
        print(line)
    for name in [c for c in cols if c.startswith("ours")]:
        for ref in ("ffmpeg aac", "ffmpeg aac_fixed"):
            r = statistics.median(a / b for a, b in zip(cols[ref], cols[name]))
            print("  %-18s %.2fx of %s" % (name, r, ref))
    print("goal: at least 1.00x of ffmpeg aac (float)")
    print("load average at end %.1f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
