#!/usr/bin/python3
"""Decodes x264 Baseline streams with h264dec and with ffmpeg and requires
identical pictures, frame by frame (full macroblock-aligned pictures).

usage: ffmpeg_match.py [--wine] H264DEC [CASE...]
Streams are generated into the working directory at test time. With --wine,
H264DEC is the 32-bit Windows program (X.exe), started through wine.
"""
import os
import re
import subprocess
import sys

# name, size, frames, x264 parameters, extra ffmpeg output options, source filter
CASES = [
    ("intra_qp12", "176x144", 6, "keyint=1:qpmin=12", ["-qp", "12"], None),
    ("intra_qp51", "176x144", 4, "keyint=1", ["-qp", "51"], None),
    ("intra_low_qp", "176x144", 6, "keyint=3", ["-qp", "1"], None),  # Intra16x16 DC below QP 12
    ("qp_6", "176x144", 8, "keyint=4", ["-qp", "6"], None),
    ("qp_30_no_deblock", "176x144", 12, "no-deblock=1", ["-qp", "30"], None),
    ("p_default", "176x144", 20, "keyint=30", [], None),
    ("odd_size", "130x98", 12, "keyint=10", [], None),
    ("crop_640x360", "640x360", 4, "keyint=30", [], None),
    ("refs_4", "352x288", 12, "ref=4:keyint=60", [], None),
    ("refs_16", "176x144", 24, "ref=16:keyint=60", [], None),
    ("partitions_all", "352x288", 12, "partitions=all:ref=3:subme=9", [], None),
    ("slices_4", "352x288", 8, "slices=4", [], None),
    ("slice_max_size", "352x288", 8, "slice-max-size=325", [], None),  # slices start mid-row
    ("zerolatency", "352x288", 8, "keyint=30", ["-tune", "zerolatency"], None),
    ("deblock_-6", "176x144", 10, "deblock=-6,-6", [], None),
    ("deblock_6", "176x144", 10, "deblock=6,6", [], None),
    ("deblock_-2_3", "176x144", 10, "deblock=-2,3:slices=3", [], None),
    ("constrained_intra", "352x288", 12, "constrained-intra=1:keyint=5", [], None),
    ("intra_refresh", "176x144", 40, "intra-refresh=1:keyint=20:ref=3", [], None),  # frame_num wraps without IDR
    ("chroma_qp_12", "176x144", 8, "chroma-qp-offset=12", [], None),
    ("chroma_qp_-12", "176x144", 8, "chroma-qp-offset=-12", [], None),
    ("aud", "176x144", 6, "aud=1", [], None),
    ("scroll_edges", "176x144", 30, "ref=2:partitions=all", [],
     "scroll=h=0.03:v=0.02,noise=alls=10:allf=t"),  # vectors reaching out of the picture
    ("hd_720p", "1280x720", 3, "keyint=30", ["-b:v", "3M"], None),
    # A steady pan by whole samples (8 across, 4 down a picture) without
    # noise: runs of skipped macroblocks sharing a whole-sample vector, some
    # of them reaching out of the picture.
    ("pan_whole_samples", "352x288", 16, "keyint=60:ref=2", [], "scroll=h=0.0227272727:v=0.0138888889"),
]


def make_stream(name, size, frames, params, extra, vf):
    path = name + ".264"
    cmd = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
           "testsrc2=size=%s:rate=25" % size, "-frames:v", str(frames),
           "-vf", vf or "noise=alls=20:allf=t", "-c:v", "libx264", "-profile:v", "baseline",
           "-x264-params", params] + extra + [path]
    subprocess.run(cmd, check=True)
    return path


def split(data, frame_bytes):
    return [data[i:i + frame_bytes] for i in range(0, len(data), frame_bytes)]


def decoder_command(argv):
    """The h264dec command from the arguments, and the arguments left."""
    if argv and argv[0] == "--wine":
        return ["wine", argv[1]], argv[2:]
    return [argv[0]], argv[1:]


def compare(h264dec, path, size, frames):
    """None when h264dec (a command list) and ffmpeg give the same pictures,
    else what differs."""
    w, h = map(int, size.split("x"))
    aw, ah = (w + 15) // 16 * 16, (h + 15) // 16 * 16
    fb = aw * ah * 3 // 2
    ref = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-flags2", "+ignorecrop", "-i", path,
                          "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"],
                         capture_output=True, check=True).stdout
    ours = subprocess.run(h264dec + [path, "-"], capture_output=True)
    if ours.returncode != 0:
        return "h264dec failed: %s" % ours.stderr.decode(errors="replace").strip()
    a, b = split(ref, fb), split(ours.stdout, fb)
    if len(a) != frames or len(b) != len(a):
        return "frame count: ffmpeg %d, h264dec %d, encoded %d" % (len(a), len(b), frames)
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            k = next(j for j in range(fb) if x[j] != y[j])
            where = ("luma mb (%d,%d)" % ((k % aw) // 16, (k // aw) // 16)) if k < aw * ah else "chroma"
            return "frame %d differs first at byte %d (%s)" % (i, k, where)
    return None


def check(h264dec, case):
    name, size, frames, params, extra, vf = case
    path = make_stream(name, size, frames, params, extra, vf)
    return compare(h264dec, path, size, frames)


# Macroblock kinds as ffmpeg's -debug mb_type prints them: Intra16x16, Intra4x4,
# P_Skip, P 16x16, 16x8, 8x16 and 8x8 (sub-partitions included).
REQUIRED_MB_KINDS = {"I", "i", "S", ">", ">-", ">|", ">+"}
MB_PREFIX = re.compile(r"^\[h264 @ [0-9a-fx]+\] ")
MB_CELL = re.compile(r"^[A-Za-z<>+|=-][ <>+|=-]?[ =]?$")


def mb_kinds(path):
    err = subprocess.run(["ffmpeg", "-nostdin", "-debug", "mb_type", "-i", path, "-f", "null", "-"],
                         capture_output=True, text=True).stderr
    kinds = set()
    for line in err.splitlines():
        m = MB_PREFIX.match(line)
        if not m:
            continue
        # One macroblock per three-character cell.
        text = line[m.end():].rstrip()
        cells = [text[i:i + 3] for i in range(0, len(text), 3)]
        if len(cells) > 1 and all(MB_CELL.match(c) for c in cells):
            kinds.update(c.rstrip() for c in cells)
    return kinds


def main():
    h264dec, rest = decoder_command(sys.argv[1:])
    wanted = set(rest)
    failures = 0
    kinds = set()
    for case in CASES:
        if wanted and case[0] not in wanted:
            continue
        err = check(h264dec, case)
        print("%-20s %s" % (case[0], err or "identical"))
        if err:
            failures += 1
        kinds |= mb_kinds(case[0] + ".264")
    if not wanted and not REQUIRED_MB_KINDS <= kinds:
        print("macroblock kinds never exercised: %s" % " ".join(sorted(REQUIRED_MB_KINDS - kinds)))
        failures += 1
    print("%d case(s) differ" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
