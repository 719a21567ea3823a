"""The recording index against the reference reader and writer: fixture trees
made by recindex_ref are read by the C++ index, and the files the C++ index
writes are decoded by recindex_ref.

  test_record_index.py --cli PATH [--wine]

With --wine the driver runs under Wine with the drives D: and E: linked to
per-test folders (the prefix's dosdevices), else natively with the same
folders mapped by --drive.
"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recindex_ref as ref  # noqa: E402
from recindex_ref import readb  # noqa: E402

ARGS = None
KEY = "00AABBCCDDEE"


def set_tz(tz):
    os.environ["TZ"] = tz
    time.tzset()


class Tree:
    """Drives D: and E: as two folders; the driver process per run."""

    def __init__(self, base):
        self.base = base
        self.drives = {"D": os.path.join(base, "d"), "E": os.path.join(base, "e")}
        self.outside = os.path.join(base, "outside")
        for p in list(self.drives.values()) + [self.outside]:
            os.makedirs(p, exist_ok=True)
        if ARGS.wine:
            dd = os.path.join(os.environ["WINEPREFIX"], "dosdevices")
            for letter, p in self.drives.items():
                link = os.path.join(dd, letter.lower() + ":")
                if os.path.lexists(link):
                    os.remove(link)
                os.symlink(p, link)
            # Drive letters are read when the server starts.
            subprocess.run(["wineserver", "-k"], check=False)
            subprocess.run(["wineserver", "-w"], check=False)

    def reset(self):
        for p in list(self.drives.values()) + [self.outside]:
            for n in os.listdir(p):
                q = os.path.join(p, n)
                if os.path.isdir(q) and not os.path.islink(q):
                    shutil.rmtree(q)
                else:
                    os.remove(q)

    def cam(self, letter, key=KEY):
        return os.path.join(self.drives[letter], "__ZRVREC__", key)

    def day(self, letter, name, key=KEY):
        p = os.path.join(self.cam(letter, key), name)
        os.makedirs(p, exist_ok=True)
        return p

    def run(self, *commands):
        if ARGS.wine:
            cmd = ["wine", ARGS.cli]
        else:
            cmd = [ARGS.cli] + sum((["--drive", "%s=%s" % kv] for kv in self.drives.items()), [])
        p = subprocess.run(cmd, input="\n".join(commands) + "\n", capture_output=True, text=True,
                           timeout=120, env=os.environ)
        lines = [l for l in p.stdout.splitlines() if l.startswith("{")]
        if len(lines) != len(commands):
            raise AssertionError("driver answered %d of %d commands: %s %s" % (len(lines), len(commands),
                                                                               p.stdout, p.stderr[-2000:]))
        return [json.loads(l) for l in lines]


def mp4(folder, number, size):
    with open(os.path.join(folder, "%05d.mp4" % number), "wb") as f:
        f.write(os.urandom(size))
    return size


class RecordIndexTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="recindex-")
        cls.tree = Tree(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        set_tz("UTC")
        self.tree.reset()

    def test_first_file_creates_both_index_files(self):
        t = self.tree
        folder = t.day("D", "20091127")
        size = mp4(folder, 0, 4321)
        r = t.run("open %s 8" % KEY, "add D 0 20091127140509 20091127143000 4 Front door")
        self.assertEqual(r[1]["result"], 1)
        data = readb(os.path.join(t.cam("D"), "Data.ti"))
        self.assertEqual(data, struct.pack("<Q", 0) + struct.pack("<HBB", 2009, 11, 27))
        idx = readb(os.path.join(folder, "ZRVRecC.ti"))
        self.assertEqual(len(idx), 118)
        recs, total = ref.read_index(os.path.join(folder, "ZRVRecC.ti"))
        self.assertEqual(total, size)
        self.assertEqual(recs, [{"number": 0, "start": (14, 5, 9), "end": (14, 30, 0), "type": 4,
                                 "name": "Front door"}])

    def test_a_run_of_recordings_adds_up(self):
        """Files indexed the way the recording manager does it: number from
        the day folder, index, then count the bytes in the drive total."""
        import random

        t = self.tree
        rnd = random.Random(13)
        plan = [("D", "20091127", 3), ("D", "20091128", 2), ("E", "20091128", 2)]
        cmds = ["open %s 24" % KEY]
        expected = {}
        for letter, day, count in plan:
            folder = t.day(letter, day)
            for n in range(count):
                size = mp4(folder, n, rnd.randrange(100, 5000))
                start = "%s%02d0000" % (day, 8 + n)
                end = "%s%02d2959" % (day, 8 + n)
                cmds += ["addin %s %s %d %s %s 4 cam" % (day, letter, n, start, end), "addtotal %s %d" % (letter, size)]
                expected.setdefault((letter, day), []).append((n, (8 + n, 0, 0), (8 + n, 29, 59)))
        r = t.run(*cmds)
        self.assertTrue(all(x.get("result", 1) == 1 and x.get("ok", True) for x in r))
        for letter in "DE":
            total, dates, tail = ref.read_data_ti(os.path.join(t.cam(letter), "Data.ti"))
            day_sum = 0
            for y, m, d in dates:
                folder = os.path.join(t.cam(letter), ref.day_name(y, m, d))
                recs, day_total = ref.read_index(os.path.join(folder, "ZRVRecC.ti"))
                sizes = sum(os.path.getsize(os.path.join(folder, "%05d.mp4" % x["number"])) for x in recs)
                self.assertEqual(day_total, sizes)
                self.assertEqual([(x["number"], x["start"], x["end"]) for x in recs], expected[(letter, ref.day_name(y, m, d))])
                day_sum += day_total
            self.assertEqual((total, tail), (day_sum, 0))

    def test_numbering_and_appending(self):
        t = self.tree
        folder = t.day("D", "20091127")
        recs = [(i, (10 + i, 0, 0), (10 + i, 30, 0), 2, "cam") for i in range(3)]
        sizes = [mp4(folder, i, 100 + i) for i in range(3)]
        ref.write_index(os.path.join(folder, "ZRVRecC.ti"), recs, sum(sizes))
        ref.write_data_ti(os.path.join(t.cam("D"), "Data.ti"), sum(sizes), [(2009, 11, 27)])
        r = t.run("open %s 8" % KEY, "nextnum D 20091127")
        self.assertEqual(r[1]["next"], 3)
        sizes.append(mp4(folder, 3, 999))
        long_name = "N" * 150
        r = t.run("open %s 8" % KEY, "add D 3 20091127150000 20091127153000 4 " + long_name,
                  "load 20091127", "daytotal D 20091127")
        got, total = ref.read_index(os.path.join(folder, "ZRVRecC.ti"))
        self.assertEqual([g["number"] for g in got], [0, 1, 2, 3])
        self.assertEqual(got[3]["name"], "N" * 99)
        self.assertEqual(total, sum(sizes))
        self.assertEqual(r[3]["total"], sum(sizes))
        self.assertEqual([x["number"] for x in r[2]["records"]], [0, 1, 2, 3])
        # The day was listed already: Data.ti is unchanged.
        self.assertEqual(ref.read_data_ti(os.path.join(t.cam("D"), "Data.ti"))[1], [(2009, 11, 27)])

    def test_number_of_an_existing_mp4_is_never_reused(self):
        t = self.tree
        folder = t.day("D", "20091127")
        # Record 0 indexed; 00001.mp4 finished but its indexing was cut off.
        mp4(folder, 0, 10)
        mp4(folder, 1, 20)
        ref.write_index(os.path.join(folder, "ZRVRecC.ti"), [(0, (1, 0, 0), (1, 10, 0), 4, "c")], 10)
        r = t.run("open %s 8" % KEY, "nextnum D 20091127")
        self.assertEqual(r[1]["next"], 2)

    def test_what_is_indexed_where(self):
        t = self.tree
        d27 = t.day("D", "20091127")
        d28 = t.day("D", "20091128")
        mp4(d27, 0, 10)
        mp4(d28, 0, 20)
        mp4(d28, 1, 0)  # a recording that wrote no sample
        r = t.run("open %s 8" % KEY,
                  # pre-recorded frames from before midnight, file in the new day's folder
                  "addin 20091128 D 0 20091127235958 20091128002958 4 cam",
                  "add D 1 20091128010000 20091128011000 4 cam",      # empty file
                  "add D 2 20091128020000 20091128021000 4 cam",      # no file
                  "add D 0 20091127100000 0 4 cam",                    # end time 0
                  "days", "load 20091128")
        self.assertEqual([x["result"] for x in r[1:5]], [1, 0, 0, 0])
        self.assertEqual([d["day"] for d in r[5]["days"]], ["20091128"])
        self.assertEqual([(x["number"], x["start"], x["end"]) for x in r[6]["records"]], [(0, "00:00:00", "00:29:58")])
        self.assertFalse(os.path.exists(os.path.join(d27, "ZRVRecC.ti")))
        # A file that starts before one indexed earlier (the clock went
        # back) still lands in start order in the loaded list.
        mp4(d28, 1, 30)
        mp4(d28, 2, 40)
        r = t.run("open %s 8" % KEY, "load 20091128", "add D 1 20091128120000 20091128121000 4 cam",
                  "add D 2 20091128060000 20091128061000 2 cam", "find 20091128060500 2")
        self.assertEqual([x["start"] for x in r[4]["list"]["records"]], ["00:00:00", "06:00:00", "12:00:00"])
        self.assertEqual((r[4]["result"], r[4]["first"], r[4]["last"]), (1, 1, 1))

    def test_crossing_record(self):
        t = self.tree
        d1 = t.day("D", "20091127")
        d2 = t.day("D", "20091128")
        mp4(d1, 0, 50)
        mp4(d2, 0, 60)
        r = t.run("open %s 8" % KEY,
                  "add D 0 20091127235000 20091128002000 4 cam",
                  "add D 0 20091128080000 20091128081000 2 cam",
                  "load 20091127", "load 20091128",
                  "find 20091128001000 2", "find 20091128000000 0", "find 20091128003000 2",
                  "find 20091127235500 2")
        self.assertEqual(r[3]["records"][0]["end"], "24:00:00")
        self.assertEqual(r[4]["crossing"]["start"], "23:50:00")
        self.assertEqual(r[4]["crossing"]["end"], "00:20:00")
        self.assertEqual([x["start"] for x in r[4]["records"]], ["08:00:00"])
        self.assertEqual((r[5]["result"], r[5]["first"], r[5]["last"]), (1, -1, -1))
        self.assertEqual((r[6]["result"], r[6]["first"]), (1, -1))
        # 00:30 lies between the crossing record and the 08:00 record.
        self.assertEqual(r[7]["result"], -1)
        self.assertEqual((r[8]["result"], r[8]["first"], r[8]["last"]), (1, 0, 0))

    def test_crossing_record_on_daylight_saving_days(self):
        set_tz("Europe/Berlin")
        t = self.tree
        # 25 October 2009 has 25 hours, 29 March 2009 has 23.
        for d1, d2 in (("20091025", "20091026"), ("20090328", "20090329"), ("20090329", "20090330")):
            t.reset()
            mp4(t.day("D", d1), 0, 5)
            mp4(t.day("D", d2), 0, 5)
            r = t.run("open %s 8" % KEY, "add D 0 %s235000 %s002000 4 cam" % (d1, d2),
                      "add D 0 %s080000 %s081000 4 cam" % (d2, d2), "load " + d2, "find %s001000 2" % d2)
            self.assertIsNotNone(r[3]["crossing"], d2)
            self.assertEqual((r[4]["result"], r[4]["first"]), (1, -1), d2)

    def test_search_between_records(self):
        t = self.tree
        folder = t.day("D", "20091127")
        recs = [(0, (9, 0, 0), (9, 30, 0), 4, "c"), (1, (11, 0, 0), (11, 30, 0), 4, "c"),
                (2, (13, 0, 0), (13, 30, 0), 4, "c")]
        ref.write_index(os.path.join(folder, "ZRVRecC.ti"), recs, 0)
        ref.write_data_ti(os.path.join(t.cam("D"), "Data.ti"), 0, [(2009, 11, 27)])
        cases = [  # time, level, expected (result, first, last)
            ("20091127100000", 2, (-1, 0, 1)),
            ("20091127112959", 2, (1, 1, 1)),
            ("20091127080000", 2, (-1, 0, 0)),
            ("20091127140000", 2, (-1, 2, 2)),
            ("20091127095959", 0, (1, 0, 0)),
            ("20091127091000", 1, (1, 0, 0)),
        ]
        r = t.run("open %s 8" % KEY, *["find %s %d" % (c[0], c[1]) for c in cases])
        for (tm, level, want), got in zip(cases, r[1:]):
            self.assertEqual((got["result"], got["first"], got["last"]), want, tm)

    def test_two_drives(self):
        t = self.tree
        # 27 on both drives, 26 on D only, 28 on E only; E lists 28 first.
        for letter, days in (("D", ["20091126", "20091127"]), ("E", ["20091128", "20091127"])):
            for i, name in enumerate(days):
                f = t.day(letter, name)
                hour = 8 if letter == "D" else 7
                ref.write_index(os.path.join(f, "ZRVRecC.ti"), [(0, (hour, 0, 0), (hour, 20, 0), 4, letter)],
                                mp4(f, 0, 1000))
            ref.write_data_ti(os.path.join(t.cam(letter), "Data.ti"), 2000,
                              [(int(n[:4]), int(n[4:6]), int(n[6:])) for n in days])
        r = t.run("open %s 24" % KEY, "days", "load 20091127", "delete 20091127", "days")
        self.assertEqual(r[1]["days"], [
            {"day": "20091126", "mask": 8, "positions": {"D": 0}},
            {"day": "20091127", "mask": 24, "positions": {"D": 1, "E": 1}},
            {"day": "20091128", "mask": 16, "positions": {"E": 0}},
        ])
        self.assertEqual([(x["drive"], x["start"]) for x in r[2]["records"]], [("E", "07:00:00"), ("D", "08:00:00")])
        self.assertEqual(r[3]["freed"], 2000)
        self.assertEqual(r[4]["days"], [
            {"day": "20091126", "mask": 8, "positions": {"D": 0}},
            {"day": "20091128", "mask": 16, "positions": {"E": 0}},
        ])
        for letter, left in (("D", (2009, 11, 26)), ("E", (2009, 11, 28))):
            total, dates, tail = ref.read_data_ti(os.path.join(t.cam(letter), "Data.ti"))
            self.assertEqual((total, dates, tail), (1000, [left], 0))
            self.assertFalse(os.path.exists(os.path.join(t.cam(letter), "20091127")))

    def test_delete_moves_last_entry_into_place(self):
        t = self.tree
        names = ["20091101", "20091102", "20091103", "20091104"]
        for n in names:
            f = t.day("D", n)
            ref.write_index(os.path.join(f, "ZRVRecC.ti"), [(0, (1, 0, 0), (1, 5, 0), 4, "c")], mp4(f, 0, 10))
        ref.write_data_ti(os.path.join(t.cam("D"), "Data.ti"), 40, [(2009, 11, int(n[6:])) for n in names])
        r = t.run("open %s 8" % KEY, "delete 20091102", "days", "delete 20091104", "days")
        self.assertEqual(r[1]["freed"], 10)
        self.assertEqual(ref.read_data_ti(os.path.join(t.cam("D"), "Data.ti"))[:2],
                         (20, [(2009, 11, 1), (2009, 11, 3)]))
        self.assertEqual({d["day"]: d["positions"]["D"] for d in r[4]["days"]}, {"20091101": 0, "20091103": 1})

    def test_deleting_the_only_day_removes_the_camera_folder(self):
        t = self.tree
        f = t.day("D", "20091127")
        ref.write_index(os.path.join(f, "ZRVRecC.ti"), [(0, (1, 0, 0), (1, 5, 0), 4, "c")], mp4(f, 0, 77))
        ref.write_data_ti(os.path.join(t.cam("D"), "Data.ti"), 77, [(2009, 11, 27)])
        r = t.run("open %s 8" % KEY, "delete 20091127", "days")
        self.assertEqual(r[1]["freed"], 77)
        self.assertEqual(r[2]["days"], [])
        self.assertFalse(os.path.exists(t.cam("D")))
        self.assertTrue(os.path.isdir(os.path.join(t.drives["D"], "__ZRVREC__")))

    def test_load_repairs_data_ti_as_the_model_predicts(self):
        t = self.tree
        # no_index: the day folder holds an MP4 that is not finished (no
        # movie box); rebuilt: it holds a finished one and no index.
        cases = {
            "missing index": dict(days=["20091101", "20091102", "20091103"], no_index={"20091102"}, extra=b""),
            "last entry without index": dict(days=["20091101", "20091102"], no_index={"20091102"}, extra=b""),
            "index lost, finished file": dict(days=["20091101", "20091102"], rebuilt={"20091101"}, extra=b""),
            "torn append": dict(days=["20091101", "20091102"], extra=b"\xd9\x07"),
            "bad dates": dict(days=["20091101"], extra=struct.pack("<HBB", 2009, 13, 1) +
                              struct.pack("<HBB", 2009, 2, 30) + struct.pack("<HBB", 65535, 255, 255)),
            "same day twice": dict(days=["20091101", "20091102", "20091101"], extra=b""),
            "unlisted day": dict(days=["20091101"], extra=b"", unlisted=["20091105"]),
            "unlisted, index lost": dict(days=["20091101"], extra=b"", unlisted=["20091105"], rebuilt={"20091105"}),
            "nothing left": dict(days=["20091102"], no_index={"20091102"}, extra=b""),
            "total cut to 3 bytes": dict(days=[], extra=b"", unlisted=["20091101", "20091102"], data=b"\x01\x02\x03"),
        }
        for name, c in cases.items():
            t.reset()
            for n in c["days"] + c.get("unlisted", []):
                f = t.day("D", n)
                if n in c.get("no_index", ()):
                    mp4(f, 0, 3)
                elif n in c.get("rebuilt", ()):
                    start = ref.midnight(int(n[:4]), int(n[4:6]), int(n[6:])) + 3600
                    with open(os.path.join(f, "00000.mp4"), "wb") as fh:
                        fh.write(ref.mp4_bytes(start, start + 300, 40))
                else:
                    ref.write_index(os.path.join(f, "ZRVRecC.ti"), [(0, (1, 0, 0), (1, 5, 0), 4, "c")], mp4(f, 0, 5))
            data = os.path.join(t.cam("D"), "Data.ti")
            if "data" in c:
                with open(data, "wb") as fh:
                    fh.write(c["data"])
            else:
                ref.write_data_ti(data, 123456789, [(int(n[:4]), int(n[4:6]), int(n[6:])) for n in c["days"]],
                                  c["extra"])
            files = {k: v for k, v in ref.tree_digest(t.cam("D")).items() if k.endswith(".mp4")}
            kept, after, _ = ref.expect_load(t.cam("D"))
            r = t.run("open %s 8" % KEY, "days")
            self.assertEqual(readb(data) if os.path.exists(data) else None, after, name)
            self.assertEqual(sorted(d["day"] for d in r[1]["days"]), sorted(ref.day_name(*k) for k in kept), name)
            # Nothing is deleted; what was repaired is said, one line a file.
            self.assertEqual({k: v for k, v in ref.tree_digest(t.cam("D")).items() if k.endswith(".mp4")}, files, name)
            repairs = [l for l in r[0].get("debug", []) if l.startswith("[Index repair]")]
            self.assertEqual(len([l for l in repairs if "Data.ti" in l]), 1, name)
            for n in c.get("rebuilt", ()):
                recs, total = ref.read_index(os.path.join(t.cam("D"), n, "ZRVRecC.ti"))
                self.assertEqual([(x["number"], x["start"], x["end"], x["type"]) for x in recs],
                                 [(0, (1, 0, 0), (1, 5, 0), 4)], name)
                self.assertEqual(total, os.path.getsize(os.path.join(t.cam("D"), n, "00000.mp4")), name)
            for n in c.get("no_index", ()):
                self.assertTrue(any("00000.mp4" in l and n in l and "left unindexed" in l
                                    for l in r[0].get("debug", [])), name)
            # The repaired file loads again without any change.
            before = readb(data) if os.path.exists(data) else None
            r = t.run("open %s 8" % KEY)
            self.assertEqual(readb(data) if os.path.exists(data) else None, before, name)
            self.assertEqual([l for l in r[0].get("debug", []) if l.startswith("[Index repair]")], [], name)

    def test_a_lost_or_damaged_index_is_rebuilt_from_the_finished_files(self):
        t = self.tree
        # The zone in the POSIX form that both glibc and the Windows C
        # runtime read (the day lies outside summer time).
        for tz in ("UTC", "CET-1"):
            set_tz(tz)
            for name, index in (("missing", None), ("empty", b""), ("109 bytes", b"\x01" * 109),
                                ("a total only", struct.pack("<Q", 999))):
                what = "%s, %s" % (tz, name)
                t.reset()
                folder = t.day("D", "20091127")
                day = ref.midnight(2009, 11, 27)
                # Two finished recordings (one ran past midnight into the
                # next day) and one that was cut off before its movie box.
                times = [(day + 10 * 3600, day + 10 * 3600 + 600), (day + 23 * 3600 + 55 * 60, day + 86400 + 300)]
                for n, (a, b) in enumerate(times):
                    with open(os.path.join(folder, "%05d.mp4" % n), "wb") as fh:
                        fh.write(ref.mp4_bytes(a, b, 100 + n))
                with open(os.path.join(folder, "00002.mp4"), "wb") as fh:
                    fh.write(ref.mp4_bytes(day + 11 * 3600, day + 11 * 3600 + 60, 50, finished=False))
                if index is not None:
                    with open(os.path.join(folder, "ZRVRecC.ti"), "wb") as fh:
                        fh.write(index)
                ref.write_data_ti(os.path.join(t.cam("D"), "Data.ti"), 0, [(2009, 11, 27)])
                files = ref.tree_digest(folder)
                files.pop("ZRVRecC.ti", None)
                r = t.run("open %s 8 Gate" % KEY, "load 20091127", "nextnum D 20091127", "daytotal D 20091127",
                          "drivetotal D")
                recs, total = ref.read_index(os.path.join(folder, "ZRVRecC.ti"))
                self.assertEqual([(x["number"], x["start"], x["end"], x["type"], x["name"]) for x in recs],
                                 [(0, (10, 0, 0), (10, 10, 0), 4, "Gate"), (1, (23, 55, 0), (0, 5, 0), 4, "Gate")], what)
                sizes = [os.path.getsize(os.path.join(folder, "%05d.mp4" % n)) for n in (0, 1)]
                self.assertEqual((total, r[3]["total"], r[4]["total"]), (sum(sizes),) * 3, what)
                self.assertEqual([x["number"] for x in r[1]["records"]], [0, 1], what)
                self.assertEqual(r[2]["next"], 3, what)
                self.assertTrue(any("00002.mp4" in l and "left unindexed" in l for l in r[0]["debug"]), what)
                after = ref.tree_digest(folder)
                after.pop("ZRVRecC.ti")
                self.assertEqual(after, files, what)

    def test_torn_index_keeps_whole_records_and_recounts_the_total(self):
        t = self.tree
        recs = [(i, (10, i, 0), (10, i, 30), 4, "c") for i in range(2)]
        for name, tail, total in (("record written, total missing", b"", None),
                                  ("total torn", b"\x01\x02\x03", None),
                                  ("next record torn", b"\x05" * 50, 0)):
            t.reset()
            folder = t.day("D", "20091127")
            sizes = [mp4(folder, i, 1000 + i) for i in range(2)]
            path = os.path.join(folder, "ZRVRecC.ti")
            if total is None:
                ref.write_index(path, recs, None, tail)
            else:
                # two records and a total, then half of a third record
                ref.write_index(path, recs, sum(sizes), tail)
            ref.write_data_ti(os.path.join(t.cam("D"), "Data.ti"), 0, [(2009, 11, 27)])
            r = t.run("open %s 8" % KEY, "load 20091127", "daytotal D 20091127", "nextnum D 20091127")
            self.assertEqual(r[2]["total"], sum(sizes), name)
            sizes.append(mp4(folder, 2, 555))
            r += t.run("open %s 8" % KEY, "add D 2 20091127110000 20091127111000 4 c", "load 20091127")
            self.assertEqual([x["number"] for x in r[1]["records"]], [0, 1], name)
            self.assertEqual(r[3]["next"], 2, name)
            got, stored = ref.read_index(path)
            self.assertEqual([g["number"] for g in got], [0, 1, 2], name)
            self.assertEqual(os.path.getsize(path), 3 * 110 + 8, name)
            self.assertEqual(stored, sum(sizes), name)
            self.assertEqual([x["number"] for x in r[6]["records"]], [0, 1, 2], name)

    def test_hostile_keys_and_fields(self):
        t = self.tree
        # A key that is not 12 hex digits names no folder at all.
        for key in ("..\\..\\Users", "00AABBCCDDE", "00AABBCCDDEEF", "00AABBCCDDEG", ""):
            r = t.run("open %s 8" % key if key else "open", "add D 0 20091127100000 20091127101000 4 c")
            self.assertFalse(r[0]["ok"], key)
            self.assertEqual(r[1]["result"], 0, key)
        self.assertEqual(os.listdir(t.drives["D"]), [])
        # Deletion stays inside the tree and never follows links.
        with open(os.path.join(t.outside, "keep.bin"), "wb") as fh:
            fh.write(b"x")
        f = t.day("D", "20091127")
        ref.write_index(os.path.join(f, "ZRVRecC.ti"), [(0, (1, 0, 0), (1, 5, 0), 4, "c")], mp4(f, 0, 1))
        f28 = t.day("D", "20091128")
        ref.write_index(os.path.join(f28, "ZRVRecC.ti"), [(0, (1, 0, 0), (1, 5, 0), 4, "c")], mp4(f28, 0, 1))
        os.makedirs(os.path.join(t.outside, "sub"))
        with open(os.path.join(t.outside, "sub", "deep.bin"), "wb") as fh:
            fh.write(b"y")
        os.symlink(t.outside, os.path.join(f, "escape"))
        os.symlink(os.path.join(t.outside, "keep.bin"), os.path.join(f, "filelink"))
        os.symlink(os.path.join(t.outside, "sub"), os.path.join(t.cam("D"), "20091129"))
        ref.write_data_ti(os.path.join(t.cam("D"), "Data.ti"), 2, [(2009, 11, 27), (2009, 11, 28), (2009, 11, 29)])
        before = ref.tree_digest(t.outside)
        r = t.run("open %s 8" % KEY, "delete 20091127",
                  "tree D:\\__ZRVREC__\\%s\\..\\..\\" % KEY, "tree D:\\__ZRVREC__\\", "tree D:\\outside\\")
        self.assertEqual(r[1]["freed"], 1)
        self.assertEqual([x["ok"] for x in r[2:]], [False, False, False])
        self.assertEqual(ref.tree_digest(t.outside), before)
        self.assertEqual(r[0]["ok"], True)
        # Under Wine a Unix link cannot be removed without touching its
        # target, so the links (and their folder) stay there.
        if not ARGS.wine:
            self.assertFalse(os.path.lexists(f))
        self.assertTrue(os.path.isdir(os.path.join(t.cam("D"), "20091128")))

    def test_recorded_camera_table(self):
        t = self.tree
        path = os.path.join(t.drives["D"], "zrvrec.ti")
        unterminated = ref.CAMERA.pack(b"A" * 100, b"B" * 100, b"00AABBCCDDEE" + b"Z" * 4, 8)
        with open(path, "wb") as fh:
            fh.write(ref.pack_camera("Gate", "10.0.0.5", "00aabbccdd01", 8))
            fh.write(ref.pack_camera("Bad key", "10.0.0.6", "..\\..\\x", 8))
            fh.write(ref.CAMERA.pack(b"A" * 100, b"B" * 100, b"00AABBCCDD02\0\0\0\0", 16))
            fh.write(unterminated)
            fh.write(b"\x01" * 100)  # torn append
        r = t.run("cameras D:\\zrvrec.ti",
                  "putcamera D:\\zrvrec.ti 00AABBCCDD01 24 10.0.0.9 Gate renamed",
                  "putcamera D:\\zrvrec.ti 00AABBCCDD03 8 10.0.0.7 New one", "cameras D:\\zrvrec.ti")
        self.assertEqual(r[0]["cameras"], [
            {"name": "Gate", "address": "10.0.0.5", "key": "00AABBCCDD01", "mask": 8},
            {"name": "A" * 99, "address": "B" * 99, "key": "00AABBCCDD02", "mask": 16},
        ])
        cams = ref.read_cameras(path)
        self.assertEqual(os.path.getsize(path), 5 * 220)
        self.assertEqual(cams[0], {"name": "Gate renamed", "address": "10.0.0.9", "key": "00AABBCCDD01", "mask": 24})
        self.assertEqual(cams[4], {"name": "New one", "address": "10.0.0.7", "key": "00AABBCCDD03", "mask": 8})

    def test_delete_after_a_clock_set_back(self):
        t = self.tree
        folder = t.day("D", "20091127")
        recs = [(i, (9 + 2 * i, 0, 0), (9 + 2 * i, 30, 0), 4, "c") for i in range(3)]
        sizes = [mp4(folder, i, 100 * (i + 1)) for i in range(3)]
        ref.write_index(os.path.join(folder, "ZRVRecC.ti"), recs, sum(sizes))
        later = t.day("D", "20091128")
        ref.write_index(os.path.join(later, "ZRVRecC.ti"), [(0, (1, 0, 0), (1, 5, 0), 4, "c")], 7)
        ref.write_data_ti(os.path.join(t.cam("D"), "Data.ti"), sum(sizes) + 7, [(2009, 11, 27), (2009, 11, 28)])
        r = t.run("open %s 8" % KEY, "deleteafter 20091127100000", "days", "drivetotal D")
        self.assertEqual([d["day"] for d in r[2]["days"]], ["20091127"])
        got, total = ref.read_index(os.path.join(folder, "ZRVRecC.ti"))
        self.assertEqual(([g["number"] for g in got], total), ([0], 100))
        self.assertEqual(sorted(os.listdir(folder)), ["00000.mp4", "ZRVRecC.ti"])
        self.assertEqual(r[3]["total"], 100)
        self.assertFalse(os.path.exists(later))

    def test_days_in_month_matches_the_calendar(self):
        import calendar

        cmds = ["dim %d %d" % (y, m) for y in range(1600, 2401) for m in range(1, 13)]
        r = self.tree.run(*cmds)
        want = [calendar.monthrange(y, m)[1] for y in range(1600, 2401) for m in range(1, 13)]
        self.assertEqual([x["days"] for x in r], want)

    def test_next_day_walks_in_date_order(self):
        t = self.tree
        names = ["20091105", "20091101", "20091103"]
        for n in names:
            ref.write_index(os.path.join(t.day("D", n), "ZRVRecC.ti"), [(0, (1, 0, 0), (1, 5, 0), 4, "c")], 1)
        ref.write_data_ti(os.path.join(t.cam("D"), "Data.ti"), 3, [(2009, 11, int(n[6:])) for n in names])
        r = t.run("open %s 8" % KEY, "nextday 0", "nextday 20091101", "nextday 20091104", "nextday 20091105")
        self.assertEqual([x["next"] for x in r[1:]], ["20091101", "20091103", "20091105", ""])


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--wine", action="store_true")
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
