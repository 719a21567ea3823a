#!/usr/bin/python3
"""The utility's Internet checksum against RFC 1071 written here, on random
buffers of odd and even length.

usage: icmp_checksum_vs_rfc1071.py [wine] TOOL
"""
import os
import subprocess
import sys


def rfc1071(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(int.from_bytes(data[i:i + 2], "big") for i in range(0, len(data), 2))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return (~s & 0xFFFF).to_bytes(2, "big")


def main():
    tool = sys.argv[1:]
    bufs = [os.urandom(n) for n in list(range(0, 40)) + [1499, 1500, 3999]]
    bufs += [b"\xff" * n for n in (1, 2, 3, 4001)]  # carries in every word
    out = subprocess.run(tool, input="".join(b.hex() + "\n" for b in bufs), capture_output=True, text=True,
                         timeout=120, check=True).stdout.split()
    bad = [(len(b), got, rfc1071(b).hex()) for b, got in zip(bufs, out) if got != rfc1071(b).hex()]
    if len(out) != len(bufs) or bad:
        print("FAIL:", len(out), "answers for", len(bufs), "buffers; mismatches (length, ours, RFC 1071):", bad[:5])
        sys.exit(1)
    print("ok: %d buffers" % len(bufs))


main()
