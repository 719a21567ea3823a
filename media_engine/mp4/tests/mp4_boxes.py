#!/usr/bin/python3
"""Prints the box tree of an ISO base media file, one box a line:
depth type offset size. Written from the box format alone (32-bit size,
four-character type, size 1 with a 64-bit size, size 0 to the end), so it
is a reference that shares nothing with the engine's parser."""
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"dinf", b"edts", b"udta"}
# Boxes whose children start after a fixed header inside them.
INNER = {b"dref": 8, b"stsd": 8, b"avc1": 78, b"mp4v": 78, b"s263": 78, b"mp4a": 28}


def walk(data, start, end, depth, out):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        head = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            head = 16
        elif size == 0:
            size = end - at
        if size < head or at + size > end:
            out.append("%d %s %d %d BAD" % (depth, kind.decode("latin1"), at, size))
            return
        out.append("%d %s %d %d" % (depth, kind.decode("latin1"), at, size))
        if kind in CONTAINERS:
            walk(data, at + head, at + size, depth + 1, out)
        elif kind in INNER:
            walk(data, at + head + INNER[kind], at + size, depth + 1, out)
        at += size


def main():
    data = open(sys.argv[1], "rb").read()
    out = []
    walk(data, 0, len(data), 0, out)
    print("\n".join(out))


if __name__ == "__main__":
    main()
