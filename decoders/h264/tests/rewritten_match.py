#!/usr/bin/python3
"""Streams with syntax x264 never writes, made by rewriting the headers of x264
Baseline streams, decoded by h264dec and by ffmpeg, which must agree picture
for picture.

usage: rewritten_match.py [--wine] H264DEC [CASE...]

The rewriter re-serialises sequence parameter sets and slice headers (the
slice data bits are copied unchanged) and re-applies emulation prevention:
- poc_type_0 / poc_type_1: picture order count types 0 and 1;
- long_term_idr: IDR pictures kept as long-term references, and P slices that
  reorder the long-term picture to index 0 (the pictures then drift from what
  the encoder meant, identically in both decoders);
- reorder_short: reordering commands with both signs of abs_diff_pic_num;
- mmco: memory management operations 1 to 6 in turn, frame_num renumbered after
  operation 5 as the standard requires.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ffmpeg_match  # noqa: E402


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        last = len(data) * 8 - 1
        while last >= 0 and not (data[last >> 3] >> (7 - (last & 7))) & 1:
            last -= 1
        self.stop = last  # position of the rbsp stop bit

    def u(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | ((self.data[self.pos >> 3] >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v

    def ue(self):
        z = 0
        while self.u(1) == 0:
            z += 1
        return (1 << z) - 1 + self.u(z)

    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k & 1 else -(k // 2)

    def rest(self):
        """The bits from here up to the stop bit, as a list."""
        out = []
        while self.pos < self.stop:
            out.append(self.u(1))
        return out


class Writer:
    def __init__(self):
        self.bits = []

    def u(self, v, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((v >> i) & 1)

    def ue(self, v):
        x = v + 1
        n = x.bit_length()
        self.u(0, n - 1)
        self.u(x, n)

    def se(self, v):
        self.ue(2 * v - 1 if v > 0 else -2 * v)

    def rbsp(self):
        bits = self.bits + [1]
        while len(bits) % 8:
            bits.append(0)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def split_nals(stream):
    starts = []
    i = 0
    while True:
        i = stream.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    nals = []
    for k, s in enumerate(starts):
        e = starts[k + 1] - 3 if k + 1 < len(starts) else len(stream)
        nal = stream[s:e].rstrip(b"\x00")
        nals.append(nal)
    return nals


def unescape(payload):
    out = bytearray()
    zeros = 0
    for b in payload:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def escape(rbsp):
    out = bytearray()
    zeros = 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def join(nals):
    return b"".join(b"\x00\x00\x00\x01" + n for n in nals)


def parse_sps(rbsp):
    r = Reader(rbsp)
    s = {"profile": r.u(8), "constraints": r.u(8), "level": r.u(8), "id": r.ue(),
         "log2_fn": r.ue() + 4, "poc_type": r.ue()}
    if s["poc_type"] == 0:
        s["log2_poc"] = r.ue() + 4
    elif s["poc_type"] == 1:
        raise SystemExit("source stream already has POC type 1")
    s["refs"] = r.ue()
    s["rest"] = r.rest()  # gaps flag onwards, copied
    return s


def write_sps(s):
    w = Writer()
    w.u(s["profile"], 8)
    w.u(s["constraints"], 8)
    w.u(s["level"], 8)
    w.ue(s["id"])
    w.ue(s["log2_fn"] - 4)
    w.ue(s["poc_type"])
    if s["poc_type"] == 0:
        w.ue(s["log2_poc"] - 4)
    elif s["poc_type"] == 1:
        w.u(1, 1)   # delta_pic_order_always_zero_flag
        w.se(0)     # offset_for_non_ref_pic
        w.se(0)     # offset_for_top_to_bottom_field
        w.ue(1)     # num_ref_frames_in_pic_order_cnt_cycle
        w.se(2)     # offset_for_ref_frame[0]
    w.ue(s["refs"])
    w.bits += s["rest"]
    return w.rbsp()


def parse_pps(rbsp):
    r = Reader(rbsp)
    p = {"id": r.ue(), "sps": r.ue()}
    r.u(1)
    p["poc_present"] = r.u(1)
    assert r.ue() == 0
    p["refs_default"] = r.ue() + 1
    r.ue()
    r.u(1)
    r.u(2)
    r.se()
    r.se()
    r.se()
    p["deblock_present"] = r.u(1)
    r.u(1)
    p["redundant"] = r.u(1)
    return p


def parse_slice(rbsp, nal_type, ref_idc, sps, pps):
    r = Reader(rbsp)
    h = {"first_mb": r.ue(), "type": r.ue(), "pps": r.ue(), "frame_num": r.u(sps["log2_fn"])}
    h["idr"] = nal_type == 5
    if h["idr"]:
        h["idr_pic_id"] = r.ue()
    if sps["poc_type"] == 0:
        h["poc_lsb"] = r.u(sps["log2_poc"])
        assert not pps["poc_present"]
    assert not pps["redundant"]
    p = h["type"] % 5 == 0
    h["override"] = None
    h["reorder"] = []
    if p:
        if r.u(1):
            h["override"] = r.ue() + 1
        if r.u(1):
            while True:
                idc = r.ue()
                if idc == 3:
                    break
                h["reorder"].append((idc, r.ue()))
    h["ref_idc"] = ref_idc
    h["mmco"] = None
    if ref_idc:
        if h["idr"]:
            h["no_output"] = r.u(1)
            h["long_term"] = r.u(1)
        elif r.u(1):
            ops = []
            while True:
                op = r.ue()
                if op == 0:
                    break
                args = {1: 1, 2: 1, 3: 2, 4: 1, 5: 0, 6: 1}[op]
                ops.append(tuple([op] + [r.ue() for _ in range(args)]))
            h["mmco"] = ops
    h["qp_delta"] = r.se()
    h["deblock"] = None
    if pps["deblock_present"]:
        idc = r.ue()
        h["deblock"] = (idc, r.se(), r.se()) if idc != 1 else (idc, 0, 0)
    h["data"] = r.rest()
    return h


def write_slice(h, sps):
    w = Writer()
    w.ue(h["first_mb"])
    w.ue(h["type"])
    w.ue(h["pps"])
    w.u(h["frame_num"], sps["log2_fn"])
    if h["idr"]:
        w.ue(h["idr_pic_id"])
    if sps["poc_type"] == 0:
        w.u(h["poc_lsb"], sps["log2_poc"])
    if h["type"] % 5 == 0:
        if h["override"] is not None:
            w.u(1, 1)
            w.ue(h["override"] - 1)
        else:
            w.u(0, 1)
        if h["reorder"]:
            w.u(1, 1)
            for idc, v in h["reorder"]:
                w.ue(idc)
                w.ue(v)
            w.ue(3)
        else:
            w.u(0, 1)
    if h["ref_idc"]:
        if h["idr"]:
            w.u(h["no_output"], 1)
            w.u(h["long_term"], 1)
        elif h["mmco"]:
            w.u(1, 1)
            for op in h["mmco"]:
                w.ue(op[0])
                for v in op[1:]:
                    w.ue(v)
            w.ue(0)
        else:
            w.u(0, 1)
    w.se(h["qp_delta"])
    if h["deblock"] is not None:
        idc, a, b = h["deblock"]
        w.ue(idc)
        if idc != 1:
            w.se(a)
            w.se(b)
    w.bits += h["data"]
    return w.rbsp()


def rewrite(stream, sps_change, slice_change):
    """sps_change(sps); slice_change(header, picture_index, pictures_since_idr)."""
    out = []
    sps = new_sps = pps = None
    pic = -1
    since_idr = 0
    for nal in split_nals(stream):
        t = nal[0] & 31
        ref_idc = (nal[0] >> 5) & 3
        rbsp = unescape(nal[1:])
        if t == 7:
            sps = parse_sps(rbsp)  # the slices are read with the source's set
            new_sps = dict(sps)
            sps_change(new_sps)
            out.append(nal[:1] + escape(write_sps(new_sps)))
        elif t == 8:
            pps = parse_pps(rbsp)
            out.append(nal)
        elif t in (1, 5):
            h = parse_slice(rbsp, t, ref_idc, sps, pps)
            if h["first_mb"] == 0:
                pic += 1
                since_idr = 0 if h["idr"] else since_idr + 1
            slice_change(h, pic, since_idr)
            out.append(nal[:1] + escape(write_slice(h, new_sps)))
        else:
            out.append(nal)
    return join(out)


def poc0(stream):
    def s(sps):
        sps["poc_type"] = 0
        sps["log2_poc"] = 8

    def sl(h, pic, since):
        h["poc_lsb"] = (2 * since) % 256
    return rewrite(stream, s, sl)


def poc1(stream):
    def s(sps):
        sps["poc_type"] = 1
    return rewrite(stream, s, lambda h, p, i: None)


def long_term_idr(stream):
    def s(sps):
        sps["refs"] = 2

    def sl(h, pic, since):
        if h["idr"]:
            h["long_term"] = 1
        elif since % 3 == 2:
            h["reorder"] = [(2, 0)]  # long_term_pic_num 0: the IDR picture first
    return rewrite(stream, s, sl)


def reorder_short(stream):
    def sl(h, pic, since):
        if since >= 3:
            # cur-3 to index 0, then cur-2 (a positive step from cur-3) to index 1.
            h["reorder"] = [(0, 2), (1, 0)]
        elif since == 2:
            h["reorder"] = [(0, 1)]
    return rewrite(stream, lambda s: None, sl)


def mmco(stream):
    """A ref=1 stream given four reference frames; each operation keeps the
    number of reference frames within four, as a conforming stream must."""
    state = {}
    ops_at = {
        3: [(4, 2)],                # long-term indices 0 and 1 allowed
        4: [(1, 2), (3, 1, 0)],     # cur-3 freed, cur-2 becomes long-term 0
        6: [(1, 1)],                # cur-2 freed
        7: [(1, 3), (6, 1)],        # cur-4 freed, this picture long-term 1
        9: [(2, 0)],                # long-term 0 freed
        10: [(4, 0)],               # no long-term index left: long-term 1 freed
        12: [(5,)],                 # everything freed; this picture is frame_num 0
    }

    def s(sps):
        sps["refs"] = 4

    def sl(h, pic, since):
        if h["idr"]:
            state.pop("mmco5", None)
            return
        if since == 12:
            state["mmco5"] = h["frame_num"]
        elif since > 12 and "mmco5" in state:
            h["frame_num"] = (h["frame_num"] - state["mmco5"]) & 15
        if since in ops_at:
            h["mmco"] = ops_at[since]
    return rewrite(stream, s, sl)


def deblock_per_slice(stream):
    """Each slice its own deblocking control, idc 2 among them: the edges
    between slices are then left alone, and every edge takes the offsets of
    the slice of the macroblock below or to its right."""
    settings = [(0, -3, 2), (2, 3, -1), (1, 0, 0), (0, 6, 6), (2, -6, 0)]
    count = [0]

    def sl(h, pic, since):
        h["deblock"] = settings[count[0] % len(settings)]
        count[0] += 1
    return rewrite(stream, lambda s: None, sl)


def reorder_per_slice(stream):
    """Slices of one picture with different reordering: every slice builds its
    own list, so one reference index names different pictures in different
    slices."""
    count = [0]

    def sl(h, pic, since):
        k = count[0]
        count[0] += 1
        if since >= 3:
            h["reorder"] = [[], [(0, 2)], [(0, 1), (0, 0)]][k % 3]
    return rewrite(stream, lambda s: None, sl)


def frame_num_gaps(stream):
    """frame_num advancing by 2 with gaps allowed: one non-existing frame is
    inserted before each picture, and a reordering command puts the real
    previous picture first."""
    def s(sps):
        sps["refs"] = 3
        sps["rest"] = [1] + sps["rest"][1:]  # gaps_in_frame_num_value_allowed_flag

    def sl(h, pic, since):
        if h["idr"]:
            return
        h["frame_num"] = (2 * since) % 16
        h["reorder"] = [(0, 1)]  # PicNum cur - 2
    return rewrite(stream, s, sl)


def sets_at_limits(stream):
    """The largest values the parameter sets may carry: 16 reference frames,
    16-bit frame_num (counted anew, so that 16 references never share one)
    and 16-bit pic_order_cnt_lsb."""
    def s(sps):
        sps["refs"] = 16
        sps["log2_fn"] = 16
        sps["poc_type"] = 0
        sps["log2_poc"] = 16

    def sl(h, pic, since):
        h["poc_lsb"] = (2 * since) % 65536
        h["frame_num"] = since % 65536
    return rewrite(stream, s, sl)


# name, rewrite, size, frames, x264 parameters
CASES = [
    ("poc_type_0", poc0, "176x144", 20, "keyint=12:ref=2"),
    ("poc_type_1", poc1, "176x144", 20, "keyint=12:ref=2"),
    ("long_term_idr", long_term_idr, "176x144", 24, "keyint=12:ref=1:scenecut=0"),
    ("reorder_short", reorder_short, "176x144", 20, "keyint=30:ref=3:scenecut=0"),
    ("reorder_slices", reorder_short, "176x144", 12, "keyint=30:ref=3:scenecut=0:slices=3"),
    ("mmco", mmco, "176x144", 24, "keyint=40:ref=1:scenecut=0"),
    ("deblock_per_slice", deblock_per_slice, "176x144", 10, "keyint=30:slices=4"),
    ("reorder_per_slice", reorder_per_slice, "176x144", 12, "keyint=30:ref=3:scenecut=0:slices=3"),
    ("frame_num_gaps", frame_num_gaps, "176x144", 20, "keyint=12:ref=1:scenecut=0"),
    ("sets_at_limits", sets_at_limits, "176x144", 20, "keyint=40:ref=4:scenecut=0"),
]


def main():
    h264dec, rest = ffmpeg_match.decoder_command(sys.argv[1:])
    wanted = set(rest)
    failures = 0
    for name, fn, size, frames, params in CASES:
        if wanted and name not in wanted:
            continue
        src = ffmpeg_match.make_stream(name + "_src", size, frames, params, [], None)
        with open(src, "rb") as f:
            data = fn(f.read())
        path = name + ".264"
        with open(path, "wb") as f:
            f.write(data)
        err = ffmpeg_match.compare(h264dec, path, size, frames)
        print("%-16s %s" % (name, err or "identical"))
        failures += bool(err)
    print("%d case(s) differ" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
