"""Reference reader and writer of the event log files, from their layouts
alone:

  <day>.log       LogEntry[n], 8 bytes: u8 hour, u8 minute, u8 second,
                  u8 event type, s32 value (little-endian)
  LogCamInfo.ti   LogCameraInfo[n], 132 bytes: name[100], ip[16], key[16]

<day> is the decimal time value of the day's local midnight; the system log
of a day lies in the year folder, a camera's in <year>\\<key>.
"""
import os
import struct
import time

ENTRY = struct.Struct("<BBBBi")
assert ENTRY.size == 8
CAMERA = struct.Struct("<100s16s16s")
assert CAMERA.size == 132


def readb(path):
    with open(path, "rb") as f:
        return f.read()


def cstr(b):
    return b.split(b"\0", 1)[0].decode("latin-1")


def field(text, size):
    raw = text.encode("latin-1")[: size - 1]
    return raw + b"\0" * (size - len(raw))


def pack_entry(h, m, s, t, v):
    return ENTRY.pack(h, m, s, t, v)


def read_log(path):
    """Whole entries of a log file, and the length of a torn tail."""
    if not os.path.exists(path):
        return [], 0
    b = readb(path)
    return [ENTRY.unpack_from(b, 8 * i) for i in range(len(b) // 8)], len(b) % 8


def write_log(path, entries, tail=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        for e in entries:
            f.write(pack_entry(*e))
        f.write(tail)


def pack_camera(name, ip, key):
    return CAMERA.pack(field(name, 100), field(ip, 16), field(key, 16))


def read_cameras(path):
    b = readb(path) if os.path.exists(path) else b""
    return [dict(zip(("name", "ip", "key"), map(cstr, CAMERA.unpack_from(b, 132 * i)))) for i in range(len(b) // 132)]


def midnight(y, m, d):
    return int(time.mktime((y, m, d, 0, 0, 0, 0, 0, -1)))


def system_log(root, y, m, d):
    return os.path.join(root, "%d" % y, "%d.log" % midnight(y, m, d))


def camera_log(root, key, y, m, d):
    return os.path.join(root, "%d" % y, key, "%d.log" % midnight(y, m, d))
