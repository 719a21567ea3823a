#!/usr/bin/python3
"""Single-thread decode speed of our H.264 decoder against ffmpeg, in one run.

usage: bench_h264.py NATIVE_H264BENCH [WINE_H264BENCH_EXE_SO WINERUN]

Makes a 720x480 and a 1280x720 x264 Baseline stream at camera bit rates,
times ffmpeg -threads 1 (with its SIMD, and with -cpuflags 0 for plain C)
and h264bench (native, and the 32-bit Windows build under Wine), each the
best of three, and prints the ratios. Ratio = ffmpeg time / our time, so
above 1 means we are faster.
"""
import os
import re
import subprocess
import sys
import tempfile

STREAMS = [("480p_2M", "720x480", "2M"), ("720p_3M", "1280x720", "3M")]
FRAMES = 250


def make(path, size, rate):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=%s:rate=25" % size, "-frames:v", str(FRAMES),
                    "-vf", "noise=alls=6:allf=t", "-c:v", "libx264", "-profile:v", "baseline",
                    "-preset", "veryfast", "-b:v", rate, "-maxrate", rate, "-bufsize", rate,
                    "-g", "50", path], check=True)


def ffmpeg_ms(path, plain):
    best = None
    for _ in range(3):
        cmd = ["ffmpeg", "-nostdin", "-benchmark", "-threads", "1"]
        if plain:
            cmd += ["-cpuflags", "0"]
        cmd += ["-i", path, "-f", "null", "-"]
        err = subprocess.run(cmd, capture_output=True, text=True, check=True).stderr
        m = re.search(r"utime=([0-9.]+)s", err)
        ms = float(m.group(1)) * 1000.0
        best = ms if best is None else min(best, ms)
    return best


def ours_ms(cmd, path):
    out = subprocess.run(cmd + [path], capture_output=True, text=True, check=True).stdout
    name, pictures, ms = out.split()[-3:]
    if int(pictures) != FRAMES:
        raise SystemExit("%s: %s pictures decoded, %d expected" % (path, pictures, FRAMES))
    return float(ms)


def main():
    native = [sys.argv[1]]
    wine = None
    if len(sys.argv) >= 4:
        wine = [sys.argv[3], sys.argv[2]]
    tmp = tempfile.mkdtemp(prefix="h264bench-")
    print("%-9s %9s %9s %9s %9s   %s" % ("stream", "ffmpeg", "ffmpeg-C", "ours", "ours-32", "ratios"))
    for name, size, rate in STREAMS:
        path = os.path.join(tmp, name + ".264")
        make(path, size, rate)
        simd = ffmpeg_ms(path, False)
        plain = ffmpeg_ms(path, True)
        n = ours_ms(native, path)
        w = ours_ms(wine, path) if wine else None
        ratios = "native: %.2fx of ffmpeg SIMD, %.2fx of ffmpeg C" % (simd / n, plain / n)
        if w:
            ratios += "; 32-bit: %.2fx of ffmpeg SIMD, %.2fx of ffmpeg C" % (simd / w, plain / w)
        print("%-9s %7.0fms %7.0fms %7.0fms %9s   %s" % (name, simd, plain, n,
              ("%7.0fms" % w) if w else "-", ratios))
    print("goal (32-bit): at least 0.50x of ffmpeg SIMD and above 1.00x of ffmpeg C")


if __name__ == "__main__":
    main()
