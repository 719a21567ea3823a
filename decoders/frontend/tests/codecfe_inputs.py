#!/usr/bin/python3
"""The front end's test driver on inputs that once made it read astray: an
Annex B or MPEG-4 stream that ends with a start code or holds empty units,
ADTS frames with CRC whose frame length is 7 or 8, truncated and damaged
ADTS, and the early returns that leaked the decoder. Each run ends with its
exit code (0 done, 1 a clear error) and nothing from the sanitizers.

usage: codecfe_inputs.py CODECFE"""
import os
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
SPS = bytes([0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xB0, 0x4D, 0x10, 0x00])
PPS = bytes([0x68, 0xCE, 0x38, 0x80])
SC = b"\x00\x00\x01"


def adts(length, crc, rate_index=4, channels=2, payload=b""):
    """One ADTS header (7 bytes, or 9 with CRC) claiming `length`, then payload."""
    h = bytearray(7)
    h[0] = 0xFF
    h[1] = 0xF0 | (0 if crc else 1)
    h[2] = (1 << 6) | (rate_index << 2) | (channels >> 2)
    h[3] = ((channels & 3) << 6) | ((length >> 11) & 3)
    h[4] = (length >> 3) & 0xFF
    h[5] = ((length & 7) << 5) | 0x1F
    h[6] = 0xFC
    if crc:
        h += b"\x00\x00"
    return bytes(h) + payload


CASES = [
    # name, mode, input, allowed exit codes
    ("h264 ending with a start code", "h264-au", SC + SPS + SC + PPS + SC + b"\x65\x88\x84" + SC, {0}),
    ("h264 config ending with a start code", "h264-config", SC + SPS + SC + PPS + SC + b"\x65\x88" + SC, {0}),
    ("h264 of start codes only", "h264-au", SC * 5, {0}),
    ("h264 with empty units", "h264-config", SC + SPS + SC + SC + PPS + SC + SC + b"\x41\x9a", {0}),
    ("h264 reset on empty units", "h264-config-reset", (SC + b"\x65\x88") * 7 + SC, {0}),
    ("m4v ending with a start code", "m4v", b"\x00\x00\x01\xb0\x01\x00\x00\x01\xb6\x10" + SC, {0}),
    ("m4v config ending with a start code", "m4v-config", b"\x00\x00\x01\xb0\x01" + SC, {0}),
    ("adts with crc of length 7", "aac", adts(7, True), {1}),
    ("adts with crc of length 8", "aac", adts(8, True) + b"\x00", {1}),
    ("adts with crc of length 9 (no payload)", "aac", adts(9, True), {0, 1}),
    ("adts frame past the end", "aac", adts(400, False, payload=b"\x21" * 10), {1}),
    ("adts truncated header", "aac", adts(20, False, payload=b"\x21" * 13) + b"\xff\xf1", {1}),
    ("adts without a sync word", "aac", b"\x00" * 32, {1}),
    ("adts rate index 13", "aac", adts(20, False, rate_index=13, payload=b"\x21" * 13), {1}),
    ("adts of no channels", "aac", adts(20, False, channels=0, payload=b"\x21" * 13), {0, 1}),
    ("adts stereo forced", "aac-stereo", adts(20, False, channels=1, payload=b"\x21" * 13) * 3, {0, 1}),
]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "out")
        for name, mode, data, allowed in CASES:
            src = os.path.join(d, "in")
            with open(src, "wb") as f:
                f.write(data)
            size = ["0", "0"] if mode.startswith("aac") else ["64", "48"]
            r = subprocess.run([TOOL, mode, *size, src, out], capture_output=True, text=True)
            clean = "Sanitizer" not in r.stderr and "runtime error" not in r.stderr
            ok = r.returncode in allowed and clean
            print(("ok   " if ok else "FAIL ") + f"{name}: exit {r.returncode}" + ("" if clean else "\n" + r.stderr))
            if not ok:
                failures.append(name)
    print(f"{len(CASES) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
