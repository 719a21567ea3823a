"""Reference reader and writer of the recording tree, written from the file
layouts alone (it shares no code with the viewer):

  Data.ti      u64 total, then one PackedDate (u16 year, u8 month, u8 day)
               per day folder, in insertion order.
  ZRVRecC.ti   FileRecord[n] (110 bytes: u16 number, 3-byte start and end
               times, u8 record type, 101-byte zero-filled name), then the
               u64 day total.
  zrvrec.ti    RecordedCameraInfo[n] (220 bytes: name[100], address[100],
               key[16], u32 drive mask).

All integers little-endian. Whole records only: a torn tail is reported, not
read as a record.
"""
import calendar
import os
import struct
import time

RECORD = struct.Struct("<H3B3BB101s")
assert RECORD.size == 110
CAMERA = struct.Struct("<100s100s16sI")
assert CAMERA.size == 220
DATE = struct.Struct("<HBB")


def readb(path):
    with open(path, "rb") as f:
        return f.read()


def cstr(b):
    return b.split(b"\0", 1)[0].decode("latin-1")


def field(text, size):
    raw = text.encode("latin-1")[: size - 1]
    return raw + b"\0" * (size - len(raw))


# ------------------------------------------------------------------ Data.ti
def write_data_ti(path, total, dates, tail=b""):
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", total))
        for y, m, d in dates:
            f.write(DATE.pack(y, m, d))
        f.write(tail)


def read_data_ti(path):
    """(total or None, [(y, m, d)], torn tail length)."""
    if not os.path.exists(path):
        return None, [], 0
    b = readb(path)
    if len(b) < 8:
        return None, [], len(b)
    total = struct.unpack_from("<Q", b)[0]
    n = (len(b) - 8) // 4
    dates = [DATE.unpack_from(b, 8 + 4 * k) for k in range(n)]
    return total, dates, (len(b) - 8) % 4


# --------------------------------------------------------------- ZRVRecC.ti
def pack_record(number, start, end, rtype, name):
    return RECORD.pack(number, *start, *end, rtype, field(name, 101))


def unpack_record(b):
    v = RECORD.unpack(b)
    return {"number": v[0], "start": v[1:4], "end": v[4:7], "type": v[7], "name": cstr(v[8])}


def write_index(path, records, total, tail=b""):
    """records: (number, (h, m, s), (h, m, s), type, name)."""
    with open(path, "wb") as f:
        for r in records:
            f.write(pack_record(*r))
        if total is not None:
            f.write(struct.pack("<Q", total))
        f.write(tail)


def read_index(path):
    """(whole records, stored total or None when the size shows a torn file)."""
    if not os.path.exists(path):
        return [], None
    b = readb(path)
    n = len(b) // 110
    recs = [unpack_record(b[110 * i : 110 * i + 110]) for i in range(n)]
    total = struct.unpack_from("<Q", b, len(b) - 8)[0] if len(b) % 110 == 8 else None
    return recs, total


# ---------------------------------------------------------------- zrvrec.ti
def pack_camera(name, address, key, mask):
    return CAMERA.pack(field(name, 100), field(address, 100), field(key, 16), mask)


def read_cameras(path):
    b = readb(path) if os.path.exists(path) else b""
    out = []
    for i in range(len(b) // 220):
        n, a, k, m = CAMERA.unpack_from(b, 220 * i)
        out.append({"name": cstr(n), "address": cstr(a), "key": cstr(k), "mask": m})
    return out


# ------------------------------------------------------------------- model
def day_name(y, m, d):
    return "%04d%02d%02d" % (y, m, d)


def valid_date(y, m, d):
    return 1970 <= y <= 2037 and 1 <= m <= 12 and 1 <= d <= calendar.monthrange(y, m)[1]


def midnight(y, m, d):
    return int(time.mktime((y, m, d, 0, 0, 0, 0, 0, -1)))


def hms(t):
    return "%02d:%02d:%02d" % tuple(t)


def expect_load(camera_folder):
    """What loading one drive's Data.ti must do: (kept dates in file order,
    dropped dates whose folders get deleted, Data.ti bytes after the load or
    None when the file must be gone, unchanged flag)."""
    path = os.path.join(camera_folder, "Data.ti")
    raw = readb(path) if os.path.exists(path) else b""
    total_bytes = raw[:8] if len(raw) >= 8 else b"\0" * 8
    _, dates, tail = read_data_ti(path)
    changed = len(raw) > 8 and tail != 0
    entries = list(dates)
    seen = set()
    deleted = []
    k = 0
    while k < len(entries):
        y, m, d = entries[k]
        keep = False
        if valid_date(y, m, d):
            folder = os.path.join(camera_folder, day_name(y, m, d))
            if os.path.exists(os.path.join(folder, "ZRVRecC.ti")):
                keep = (y, m, d) not in seen
                seen.add((y, m, d))
            elif os.path.isdir(folder):
                deleted.append(day_name(y, m, d))
        if keep:
            k += 1
            continue
        changed = True
        if k == len(entries) - 1:
            entries.pop()
            break
        entries[k] = entries.pop()
    # Day folders with an index that the list lacks are listed again.
    for name in sorted(os.listdir(camera_folder)) if os.path.isdir(camera_folder) else []:
        if len(name) != 8 or not name.isdigit():
            continue
        y, m, d = int(name[:4]), int(name[4:6]), int(name[6:])
        if not valid_date(y, m, d) or (y, m, d) in seen:
            continue
        folder = os.path.join(camera_folder, name)
        if os.path.isdir(folder) and not os.path.islink(folder) and os.path.exists(os.path.join(folder, "ZRVRecC.ti")):
            entries.append((y, m, d))
            seen.add((y, m, d))
            changed = True
    if not changed:
        return entries, deleted, raw if raw else None, True
    if not entries:
        return entries, deleted, None, False
    return entries, deleted, total_bytes + b"".join(DATE.pack(*e) for e in entries), False


def tree_digest(root):
    """Every path under root with its size and bytes' hash (links as links)."""
    import hashlib

    out = {}
    for dirpath, dirnames, filenames in os.walk(root, followlinks=False):
        for n in dirnames + filenames:
            p = os.path.join(dirpath, n)
            rel = os.path.relpath(p, root)
            if os.path.islink(p):
                out[rel] = "link:" + os.readlink(p)
            elif os.path.isfile(p):
                out[rel] = hashlib.sha256(readb(p)).hexdigest()
            else:
                out[rel] = "dir"
    return out
