#!/usr/bin/python3
"""Streams built here for what x264 never writes, decoded by h264dec and by
ffmpeg, which must agree picture for picture.

- pcm_checkerboard: I_PCM and flat Intra16x16 DC macroblocks in a checkerboard
  with deblocking on, then P pictures of skipped macroblocks: the PCM samples
  are placed as sent, their blocks count 16 coefficients for the neighbours'
  coeff_token tables, and they filter with QP 0.
- no_picture / not_h264: files without a decodable picture make h264dec fail
  with a message and no output.
- mv_threshold: smooth I_PCM content, then a P picture of one macroblock per
  slice (so every vector equals its difference) with horizontal and vertical
  vector steps of 3 and 4 quarter samples between neighbours: only steps of 4
  give boundary strength 1.

usage: built_match.py [--wine] H264DEC
"""
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ffmpeg_match  # noqa: E402
from rewritten_match import Writer, escape  # noqa: E402

MB_W, MB_H = 4, 3
FRAMES = 3


def nal(ref_idc, kind, w):
    return b"\x00\x00\x00\x01" + bytes([(ref_idc << 5) | kind]) + escape(w.rbsp())


def sps():
    w = Writer()
    w.u(66, 8)
    w.u(0xC0, 8)
    w.u(30, 8)
    w.ue(0)
    w.ue(0)          # log2_max_frame_num 4
    w.ue(2)          # POC type 2
    w.ue(1)          # one reference frame
    w.u(0, 1)
    w.ue(MB_W - 1)
    w.ue(MB_H - 1)
    w.u(1, 1)
    w.u(1, 1)
    w.u(0, 1)
    w.u(0, 1)
    return nal(3, 7, w)


def pps():
    w = Writer()
    w.ue(0)
    w.ue(0)
    w.u(0, 1)
    w.u(0, 1)
    w.ue(0)
    w.ue(0)
    w.ue(0)
    w.u(0, 1)
    w.u(0, 2)
    w.se(0)
    w.se(0)
    w.se(0)
    w.u(1, 1)        # deblocking control present
    w.u(0, 1)
    w.u(0, 1)
    return nal(3, 8, w)


def coeff_token_none(nc):
    """The code of TotalCoeff 0 for the table that nC selects."""
    if nc < 2:
        return [1]
    if nc < 4:
        return [1, 1]
    if nc < 8:
        return [1, 1, 1, 1]
    return [0, 0, 0, 0, 1, 1]


def idr(rng):
    w = Writer()
    w.ue(0)
    w.ue(7)
    w.ue(0)
    w.u(0, 4)
    w.ue(0)          # idr_pic_id
    w.u(0, 1)
    w.u(0, 1)
    w.se(14)         # QP 40 for the coded macroblocks
    w.ue(0)          # deblocking on
    w.se(0)
    w.se(0)
    pcm = [[(x + y) % 2 == 0 for x in range(MB_W)] for y in range(MB_H)]
    for y in range(MB_H):
        for x in range(MB_W):
            if pcm[y][x]:
                w.ue(25)
                while len(w.bits) % 8:
                    w.bits.append(0)
                base = rng.randrange(60, 190)
                for plane, size in ((0, 16), (1, 8), (2, 8)):
                    for j in range(size):
                        for i in range(size):
                            w.u(max(0, min(255, base + (i + j) // 3 + rng.randrange(-2, 3) + plane * 5)), 8)
                continue
            w.ue(3)      # Intra16x16, DC prediction, no coded blocks
            w.ue(0)      # chroma DC prediction
            w.se(0)
            counts = []
            if x > 0:
                counts.append(16 if pcm[y][x - 1] else 0)
            if y > 0:
                counts.append(16 if pcm[y - 1][x] else 0)
            nc = (counts[0] + counts[1] + 1) >> 1 if len(counts) == 2 else (counts[0] if counts else 0)
            w.bits += coeff_token_none(nc)
    return nal(3, 5, w)


def p_skip(frame_num):
    w = Writer()
    w.ue(0)
    w.ue(5)
    w.ue(0)
    w.u(frame_num, 4)
    w.u(0, 1)
    w.u(0, 1)
    w.u(0, 1)        # sliding window
    w.se(0)
    w.ue(0)
    w.se(0)
    w.se(0)
    w.ue(MB_W * MB_H)
    return nal(2, 1, w)


def pcm_all(rng):
    """An IDR picture of smooth I_PCM macroblocks."""
    w = Writer()
    w.ue(0)
    w.ue(7)
    w.ue(0)
    w.u(0, 4)
    w.ue(1)
    w.u(0, 1)
    w.u(0, 1)
    w.se(0)
    w.ue(1)          # no deblocking: PCM edges filter with QP 0 anyway
    for y in range(MB_H):
        for x in range(MB_W):
            w.ue(25)
            while len(w.bits) % 8:
                w.bits.append(0)
            for plane, size, scale in ((0, 16, 1), (1, 8, 2), (2, 8, 2)):
                for j in range(size):
                    for i in range(size):
                        gx, gy = (x * 16 + i * scale), (y * 16 + j * scale)
                        v = 40 + gx * 2 + gy + plane * 20 + rng.randrange(-1, 2)
                        w.u(max(0, min(255, v)), 8)
    return nal(3, 5, w)


MVS = [[(0, 0), (4, 0), (0, 0), (4, 0)],
       [(0, 0), (3, 0), (0, 0), (3, 0)],
       [(0, 4), (0, 0), (0, 3), (-4, -3)]]


def p_vectors():
    out = b""
    for y in range(MB_H):
        for x in range(MB_W):
            w = Writer()
            w.ue(y * MB_W + x)   # one macroblock per slice: no neighbours for prediction
            w.ue(5)
            w.ue(0)
            w.u(1, 4)
            w.u(0, 1)
            w.u(0, 1)
            w.u(0, 1)
            w.se(14)         # QP 40
            w.ue(0)          # deblocking on, across slice edges too
            w.se(0)
            w.se(0)
            w.ue(0)          # mb_skip_run
            w.ue(0)          # P_L0_16x16
            w.se(MVS[y][x][0])
            w.se(MVS[y][x][1])
            w.ue(0)          # coded_block_pattern 0
            out += nal(2, 1, w)
    return out


def main():
    h264dec, _ = ffmpeg_match.decoder_command(sys.argv[1:])
    rng = random.Random(7)
    size = "%dx%d" % (MB_W * 16, MB_H * 16)
    cases = [
        ("pcm_checkerboard", sps() + pps() + idr(rng) + b"".join(p_skip(i) for i in range(1, FRAMES)), FRAMES),
        ("mv_threshold", sps() + pps() + pcm_all(rng) + p_vectors(), 2),
    ]
    failures = 0
    # A file without a decodable picture is an error of the tool, with a message.
    for name, data in (("no_picture", sps() + pps()), ("not_h264", bytes(range(256)) * 8)):
        path = name + ".264"
        with open(path, "wb") as f:
            f.write(data)
        r = subprocess.run(h264dec + [path, "-"], capture_output=True)
        ok = r.returncode != 0 and not r.stdout and b"h264dec:" in r.stderr
        print("%-16s %s" % (name, "refused" if ok else "accepted (exit %d)" % r.returncode))
        failures += not ok
    for name, data, frames in cases:
        path = name + ".264"
        with open(path, "wb") as f:
            f.write(data)
        err = ffmpeg_match.compare(h264dec, path, size, frames)
        print("%-16s %s" % (name, err or "identical"))
        failures += bool(err)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
