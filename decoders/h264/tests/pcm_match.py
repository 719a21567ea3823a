#!/usr/bin/python3
"""I_PCM macroblocks, which x264 never writes, in a stream built here: a
checkerboard of I_PCM and flat Intra16x16 DC macroblocks with deblocking on,
then P pictures of skipped macroblocks. h264dec and ffmpeg must agree: the
PCM samples are placed as sent, their macroblocks count 16 coefficients per
block for the neighbours' coeff_token tables, and they filter with QP 0.

usage: pcm_match.py H264DEC
"""
import os
import random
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


def main():
    h264dec = sys.argv[1]
    rng = random.Random(7)
    data = sps() + pps() + idr(rng) + b"".join(p_skip(i) for i in range(1, FRAMES))
    path = "pcm_checkerboard.264"
    with open(path, "wb") as f:
        f.write(data)
    err = ffmpeg_match.compare(h264dec, path, "%dx%d" % (MB_W * 16, MB_H * 16), FRAMES)
    print("pcm_checkerboard %s" % (err or "identical"))
    return 1 if err else 0


if __name__ == "__main__":
    sys.exit(main())
