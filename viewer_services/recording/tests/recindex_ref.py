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

  NNNNN.mp4    a recording; a finished one ends with a moov box whose mvhd
               (big-endian) holds the moment the file was finalised, in
               seconds since 1904-01-01 UTC, the timescale and the duration.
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


# -------------------------------------------------------------------- MP4
MAC_EPOCH = 2082844800  # 1970-01-01 in seconds since 1904-01-01


def box(kind, body):
    return struct.pack(">I4s", 8 + len(body), kind) + body


def mp4_bytes(start, end, payload_size, finished=True):
    """A recording from start to end (Unix times) with payload_size bytes of
    samples: ftyp, mdat, and (when finished) moov with an mvhd stamped at
    the end, timescale 1000."""
    out = box(b"ftyp", b"mp42" + struct.pack(">I", 1) + b"mp42mp42")
    out += box(b"mdat", bytes((i * 7) & 0xFF for i in range(payload_size)))
    if finished:
        mvhd = struct.pack(">I4I", 0, end + MAC_EPOCH, end + MAC_EPOCH, 1000, (end - start) * 1000)
        mvhd += struct.pack(">IH10x36x24xI", 0x00010000, 0x0100, 2)
        out += box(b"moov", box(b"mvhd", mvhd))
    return out


def movie_times(path):
    """(start, end) Unix times of a finished recording from its mvhd, None
    when the file has no moov and mdat or the timescale is 0."""
    b = readb(path)
    at, moov, mdat = 0, None, False
    while at + 8 <= len(b):
        size, kind = struct.unpack_from(">I4s", b, at)
        head = 8
        if size == 1:
            if at + 16 > len(b):
                break
            size, head = struct.unpack_from(">Q", b, at + 8)[0], 16
        elif size == 0:
            size = len(b) - at
        if size < head:
            break
        if kind == b"mdat":
            mdat = True
        elif kind == b"moov" and at + size <= len(b) and moov is None:
            moov = b[at + head: at + size]
        at += size
    if moov is None or not mdat:
        return None
    at = 0
    while at + 8 <= len(moov):
        size, kind = struct.unpack_from(">I4s", moov, at)
        if size < 8:
            return None
        if kind == b"mvhd":
            body = moov[at + 8: at + size]
            if body[:1] == b"\x01":
                created, _, scale, duration = struct.unpack_from(">QQIQ", body, 4)
            else:
                created, _, scale, duration = struct.unpack_from(">IIII", body, 4)
            if scale == 0 or created <= MAC_EPOCH:
                return None
            end = created - MAC_EPOCH
            return end - duration // scale, end
        at += size
    return None


def mp4_number(name):
    """The number of an MP4 name NNNNN.mp4 (any case), None otherwise."""
    if len(name) == 9 and name[:5].isdigit() and name[5:].lower() == ".mp4" and int(name[:5]) <= 0xFFFF:
        return int(name[:5])
    return None


def mp4_sizes(folder):
    """{number: size} of the folder's MP4 files."""
    out = {}
    for n in os.listdir(folder) if os.path.isdir(folder) else []:
        p = os.path.join(folder, n)
        if mp4_number(n) is not None and os.path.isfile(p) and not os.path.islink(p):
            out[mp4_number(n)] = os.path.getsize(p)
    return out


def rebuilt_record(path, number, day_start):
    """The record a load makes of a finished MP4 that no record names:
    (number, start, end) with times of day; the start is not before the
    folder's day. None when the file is not finished or does not fit."""
    t = movie_times(path)
    if t is None:
        return None
    start, end = t
    if end < day_start or start >= next_midnight(day_start):
        return None
    start = max(start, day_start)
    return (number, time.localtime(start)[3:6], time.localtime(end)[3:6])


def next_midnight(day_start):
    t = time.localtime(day_start + 36 * 3600)
    return int(time.mktime((t.tm_year, t.tm_mon, t.tm_mday, 0, 0, 0, 0, 0, -1)))


def expect_day(folder, day_start):
    """What a load makes of one day folder: (record numbers in index order,
    day total). Whole records are kept; every finished MP4 that no record
    names is added in number order; the total is the sum of the sizes of the
    named files that are there, each once."""
    recs, _ = read_index(os.path.join(folder, "ZRVRecC.ti"))
    numbers = [r["number"] for r in recs]
    sizes = mp4_sizes(folder)
    for n in sorted(sizes):
        if n not in numbers and rebuilt_record(os.path.join(folder, "%05d.mp4" % n), n, day_start):
            numbers.append(n)
    return numbers, sum(sizes.get(n, 0) for n in set(numbers))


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
    Data.ti bytes after the load or None when the file must be gone,
    unchanged flag). A listed day stays while its folder has records (after
    expect_day); a folder with records that the list lacks is listed; the
    total is the sum of the day totals. No folder is ever deleted."""
    path = os.path.join(camera_folder, "Data.ti")
    raw = readb(path) if os.path.exists(path) else b""
    stored, dates, tail = read_data_ti(path)
    changed = len(raw) > 8 and tail != 0
    entries = list(dates)
    seen = set()
    total = 0

    def records_of(y, m, d):
        folder = os.path.join(camera_folder, day_name(y, m, d))
        if not os.path.isdir(folder) or os.path.islink(folder):
            return None
        numbers, day_total = expect_day(folder, midnight(y, m, d))
        return day_total if numbers else None

    k = 0
    while k < len(entries):
        y, m, d = entries[k]
        keep = False
        if valid_date(y, m, d) and (y, m, d) not in seen:
            day_total = records_of(y, m, d)
            if day_total is not None:
                keep = True
                seen.add((y, m, d))
                total += day_total
        if keep:
            k += 1
            continue
        changed = True
        if k == len(entries) - 1:
            entries.pop()
            break
        entries[k] = entries.pop()
    for name in sorted(os.listdir(camera_folder)) if os.path.isdir(camera_folder) else []:
        if len(name) != 8 or not name.isdigit():
            continue
        y, m, d = int(name[:4]), int(name[4:6]), int(name[6:])
        if not valid_date(y, m, d) or (y, m, d) in seen:
            continue
        day_total = records_of(y, m, d)
        if day_total is not None:
            entries.append((y, m, d))
            seen.add((y, m, d))
            total += day_total
            changed = True
    if stored != total and (raw or entries):
        changed = True
    if not changed:
        return entries, raw if raw else None, True
    if not entries:
        return entries, None, False
    return entries, struct.pack("<Q", total) + b"".join(DATE.pack(*e) for e in entries), False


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
