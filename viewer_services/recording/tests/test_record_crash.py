"""The recording index under a kill at every file change, and a write torn
at many byte counts: each workload of a table is run through the index
driver with a preloaded shim (cut_shim.c) that ends the driver at change N;
after every cut the tree is checked with the reference reader against what
the workload had been told, then the workload is resumed from the step
after the cut and checked again.

  test_record_crash.py --cli PATH --shim PATH [--long] [--only NAME]

By default every change is cut once and every write is also torn after 1,
8, 110 and 512 bytes, half of it and all but one byte; --long tears every
write at every byte count.

After each cut, before the next open: every index file is whole, and every
record that an answered add wrote is in it (the cut step's own targets
aside). At the next open (the driver's load), then in the files:
 - every answered add is present and intact; the record of the add that was
   cut is there (the file is finished), as written or as rebuilt from its
   movie box;
 - a delete or deleteafter that was cut happened whole or not at all;
 - each day total equals the sizes of the files its records name, each
   drive total the sum of its listed days; the driver reads the same;
 - every MP4 on the disk is indexed and none that should be there is gone;
 - Data.ti lists exactly the day folders with records, once each; nothing
   of an unfinished change is left (".del", ".new", "DelAfter.ti");
 - the driver's day table, day lists and crossing records match the files.
"""
import argparse
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recindex_ref as ref  # noqa: E402

ARGS = None
KEY = "00AABBCCDDEE"
NAME = "Gate"
MASK = (1 << 3) | (1 << 4)  # D: and E:


def unix(stamp):
    """YYYYMMDDHHMMSS (local) -> Unix time."""
    return int(time.mktime((int(stamp[:4]), int(stamp[4:6]), int(stamp[6:8]), int(stamp[8:10]),
                            int(stamp[10:12]), int(stamp[12:14]), 0, 0, -1)))


def hms_of(t):
    return tuple(time.localtime(t)[3:6])


def rec(drive, folder, number, start, end, rtype, size):
    return {"op": "rec", "drive": drive, "folder": folder, "number": number, "start": start, "end": end,
            "type": rtype, "size": size}


def delete(day):
    return {"op": "delete", "day": day}


def after(stamp):
    return {"op": "after", "time": stamp}


WORKLOADS = {
    "in order, a day deleted": dict(steps=[
        rec("D", "20091127", 0, "20091127100000", "20091127103000", 4, 1500),
        rec("D", "20091127", 1, "20091127110000", "20091127113000", 2, 1700),
        rec("D", "20091128", 0, "20091128090000", "20091128093000", 4, 1100),
        rec("D", "20091128", 1, "20091128100000", "20091128102000", 4, 900),
        delete("20091127"),
        rec("D", "20091128", 2, "20091128120000", "20091128121000", 2, 800),
    ]),
    "file order is not start order, deleteafter": dict(steps=[
        rec("D", "20091127", 0, "20091127100000", "20091127103000", 4, 1200),
        rec("D", "20091127", 1, "20091127120000", "20091127123000", 4, 1300),
        rec("D", "20091127", 2, "20091127110000", "20091127112000", 2, 1400),
        rec("D", "20091128", 0, "20091128080000", "20091128081000", 4, 600),
        after("20091127113000"),
        rec("D", "20091127", 3, "20091127113100", "20091127114000", 4, 700),
    ]),
    "midnight-crossing records": dict(steps=[
        rec("D", "20091127", 0, "20091127220000", "20091127223000", 4, 1000),
        rec("D", "20091127", 1, "20091127235000", "20091128002000", 4, 1100),
        # frames recorded before midnight, in the new day's folder
        rec("D", "20091128", 0, "20091127235958", "20091128002958", 2, 1200),
        rec("D", "20091128", 1, "20091128080000", "20091128083000", 4, 1300),
        after("20091128000500"),
        delete("20091127"),
    ]),
    "two drives": dict(steps=[
        rec("D", "20091127", 0, "20091127100000", "20091127103000", 4, 1000),
        rec("E", "20091127", 0, "20091127110000", "20091127113000", 4, 1100),
        rec("E", "20091128", 0, "20091128090000", "20091128093000", 4, 1200),
        rec("D", "20091128", 0, "20091128100000", "20091128103000", 2, 1300),
        rec("E", "20091128", 1, "20091128120000", "20091128123000", 4, 1400),
        rec("D", "20091129", 0, "20091129100000", "20091129103000", 4, 1500),
        delete("20091127"),
        after("20091128110000"),
    ]),
    "a load repairs what it finds": dict(setup=[
        rec("D", "20091124", 0, "20091124100000", "20091124101000", 4, 500),
        rec("D", "20091125", 0, "20091125100000", "20091125101000", 2, 600),
        rec("D", "20091125", 1, "20091125110000", "20091125111000", 2, 650),
        rec("D", "20091126", 0, "20091126100000", "20091126101000", 4, 700),
        rec("D", "20091126", 1, "20091126110000", "20091126111000", 4, 750),
        rec("D", "20091126", 2, "20091126120000", "20091126121000", 2, 800),
        rec("D", "20091127", 0, "20091127100000", "20091127101000", 4, 900),
        rec("E", "20091127", 0, "20091127110000", "20091127111000", 4, 950),
        rec("D", "20091128", 0, "20091128100000", "20091128101000", 4, 1000),
    ], damage="load", steps=[
        rec("D", "20091128", 1, "20091128110000", "20091128111000", 4, 1050),
        delete("20091125"),
    ]),
}


# The folders that damage() leaves broken for the first load to repair.
DAMAGED = {("D", "20091125"), ("D", "20091126")}


class Driver:
    """One index driver, one command at a time; None once it is gone."""

    def __init__(self, drives, env=None):
        cmd = [ARGS.cli] + sum((["--drive", "%s=%s" % kv] for kv in sorted(drives.items())), [])
        full = dict(os.environ)
        full.update(env or {})
        self.p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True, env=full)

    def __call__(self, line):
        try:
            self.p.stdin.write(line + "\n")
            self.p.stdin.flush()
        except (BrokenPipeError, OSError):
            return None
        out = self.p.stdout.readline()
        return json.loads(out) if out else None

    def close(self):
        try:
            self.p.stdin.close()
        except OSError:
            pass
        self.p.wait(timeout=60)
        self.p.stdout.close()


def open_line():
    return "open %s %d %s" % (KEY, MASK, NAME)


class Run:
    """A tree with drives D: and E: and the model of what it must hold:
    (drive, folder, number) -> record fields and file size."""

    def __init__(self, base, name):
        self.base = base
        self.name = name
        self.drives = {"D": os.path.join(base, "d"), "E": os.path.join(base, "e")}

    def reset(self):
        for p in self.drives.values():
            if os.path.isdir(p):
                shutil.rmtree(p)
            os.makedirs(p)
        self.model = {}

    def cam(self, letter):
        return os.path.join(self.drives[letter], "__ZRVREC__", KEY)

    # ---------------------------------------------------------------- steps
    def targets(self, step):
        """The model keys a step removes."""
        if step["op"] == "delete":
            return {k for k in self.model if k[1] == step["day"]}
        if step["op"] == "after":
            day, key = step["time"][:8], hms_of(unix(step["time"]))
            return {k for k, v in self.model.items() if k[1] > day or (k[1] == day and v["start"] > key)}
        return set()

    def expected_record(self, step):
        day_start = unix(step["folder"] + "000000")
        start = max(unix(step["start"]), day_start)
        return {"start": hms_of(start), "end": hms_of(unix(step["end"])), "type": step["type"], "name": NAME,
                "size": None}

    def do(self, d, step):
        """Runs one step; 'done' when its answer came (for a recording: the
        add's), else 'cut'. Applies a done step to the model."""
        if step["op"] == "rec":
            folder = os.path.join(self.cam(step["drive"]), step["folder"])
            os.makedirs(folder, exist_ok=True)
            data = ref.mp4_bytes(unix(step["start"]), unix(step["end"]), step["size"])
            path = os.path.join(folder, "%05d.mp4" % step["number"])
            if not os.path.exists(path):
                with open(path, "wb") as f:
                    f.write(data)
            r = d("addin %s %s %d %s %s %d %s" % (step["folder"], step["drive"], step["number"], step["start"],
                                                   step["end"], step["type"], NAME))
            if r is None:
                return "cut"
            assert r["result"] in (1, 2), (self.name, step, r)
            want = self.expected_record(step)
            want["size"] = len(data)
            self.model[(step["drive"], step["folder"], step["number"])] = want
            if r["result"] == 1 and d("addtotal %s %d" % (step["drive"], len(data))) is None:
                return "died"  # after the add was answered
            return "done"
        if step["op"] == "delete":
            gone = self.targets(step)
            r = d("delete " + step["day"])
            if r is None:
                return "cut"
            assert r["done"], (self.name, step, r)
            assert r["freed"] == sum(self.model[k]["size"] for k in gone), (self.name, step, r)
            for k in gone:
                del self.model[k]
            return "done"
        gone = self.targets(step)
        r = d("deleteafter " + step["time"])
        if r is None:
            return "cut"
        assert r["ok"], (self.name, step, r)
        for k in gone:
            del self.model[k]
        return "done"

    def damage(self):
        """What a stop, a lost file and a torn write may leave, made by hand;
        the model then holds what the next load must make of it."""
        d, e = self.cam("D"), self.cam("E")
        # A deletion that was committed (renamed) and not finished.
        os.rename(os.path.join(d, "20091124"), os.path.join(d, "20091124.del"))
        del self.model[("D", "20091124", 0)]
        # A lost index: rebuilt from the movie boxes (type 4, the camera's name).
        os.remove(os.path.join(d, "20091125", "ZRVRecC.ti"))
        for n in (0, 1):
            self.model[("D", "20091125", n)]["type"] = 4
        # A torn index (from an older version): the last record is rebuilt.
        idx = os.path.join(d, "20091126", "ZRVRecC.ti")
        with open(idx, "r+b") as f:
            f.truncate(os.path.getsize(idx) - 60)
        self.model[("D", "20091126", 2)]["type"] = 4
        # A drive total that lies, and a day the list lost.
        total, dates, _ = ref.read_data_ti(os.path.join(d, "Data.ti"))
        ref.write_data_ti(os.path.join(d, "Data.ti"), total + 12345, [x for x in dates if x != (2009, 11, 27)])
        os.remove(os.path.join(e, "Data.ti"))
        # A replacement index that was never moved into place.
        with open(os.path.join(d, "20091128", "ZRVRecC.new"), "wb") as f:
            f.write(b"\x07" * 50)

    def prepare(self, wl):
        self.reset()
        if wl.get("setup"):
            d = Driver(self.drives)
            assert d(open_line())["ok"]
            for step in wl["setup"]:
                assert self.do(d, step) == "done"
            d.close()
        if wl.get("damage"):
            self.damage()

    # ---------------------------------------------------------------- files
    def read_tree(self):
        out = {}
        for letter in sorted(self.drives):
            cam = self.cam(letter)
            t = {"data": None, "indexes": {}, "mp4": {}, "stray": []}
            for name in sorted(os.listdir(cam)) if os.path.isdir(cam) else []:
                p = os.path.join(cam, name)
                if name == "Data.ti":
                    t["data"] = ref.read_data_ti(p)
                elif len(name) == 8 and name.isdigit() and os.path.isdir(p):
                    for f in sorted(os.listdir(p)):
                        q = os.path.join(p, f)
                        if f == "ZRVRecC.ti":
                            recs, total = ref.read_index(q)
                            t["indexes"][name] = (recs, total, os.path.getsize(q))
                        elif ref.mp4_number(f) is not None:
                            t["mp4"][(name, ref.mp4_number(f))] = os.path.getsize(q)
                        else:
                            t["stray"].append(os.path.join(name, f))
                else:
                    t["stray"].append(name)
            out[letter] = t
        return out

    def raw_check(self, keep, damaged):
        """Right after a cut: whole indexes (but in the damaged folders), and
        the answered records the cut step did not touch are in them."""
        problems = []
        tree = self.read_tree()
        for letter, t in tree.items():
            for folder, (_, _, size) in t["indexes"].items():
                if (letter, folder) not in damaged and (size < 118 or size % 110 != 8):
                    problems.append("%s %s: index of %d bytes" % (letter, folder, size))
        for k in keep:
            letter, folder, number = k
            recs = tree[letter]["indexes"].get(folder, ([], None, 0))[0]
            if not any(r["number"] == number for r in recs):
                problems.append("answered record %s missing before the open" % (k,))
        return problems

    def check(self, cut=None):
        """The rules at the next open. cut: the step that was cut, or None.
        Resolves the cut step in the model; returns the problems found."""
        d = Driver(self.drives)
        opened = d(open_line())
        days = d("days")["days"]
        loads = {x["day"]: d("load " + x["day"]) for x in days}
        totals = {letter: d("drivetotal " + letter)["total"] for letter in self.drives}
        d.close()
        problems = []
        tree = self.read_tree()
        disk = {}
        for letter, t in tree.items():
            if t["stray"]:
                problems.append("%s: left over %s" % (letter, t["stray"]))
            listed = []
            total = None
            if t["data"] is not None:
                total, dates, tail = t["data"]
                if tail:
                    problems.append("%s: Data.ti has a torn tail" % letter)
                listed = [ref.day_name(*x) for x in dates]
                if len(set(listed)) != len(listed):
                    problems.append("%s: a day listed twice %s" % (letter, listed))
            with_records = sorted(f for f, (recs, _, _) in t["indexes"].items() if recs)
            if sorted(listed) != with_records:
                problems.append("%s: listed %s, folders with records %s" % (letter, listed, with_records))
            day_sum = 0
            for folder, (recs, stored, size) in t["indexes"].items():
                if size < 118 or size % 110 != 8:
                    problems.append("%s %s: index of %d bytes" % (letter, folder, size))
                files = sum(t["mp4"].get((folder, n), 0) for n in {r["number"] for r in recs})
                if stored != files:
                    problems.append("%s %s: day total %s, files %d" % (letter, folder, stored, files))
                if folder in listed:
                    day_sum += stored or 0
                for r in recs:
                    disk[(letter, folder, r["number"])] = r
            if (total or 0) != day_sum:
                problems.append("%s: drive total %s, days %d" % (letter, total, day_sum))
            if totals[letter] != (total or 0):
                problems.append("%s: driver reads drive total %d, file %s" % (letter, totals[letter], total))
            for (folder, n), size in t["mp4"].items():
                if (letter, folder, n) not in disk:
                    problems.append("%s %s %05d.mp4 is not indexed" % (letter, folder, n))
        if cut is not None and cut["op"] == "rec":
            k = (cut["drive"], cut["folder"], cut["number"])
            want = self.expected_record(cut)
            want["size"] = tree[cut["drive"]]["mp4"].get((cut["folder"], cut["number"]))
            got = disk.get(k)
            rebuilt = dict(want, type=4)
            if got is None:
                problems.append("the cut recording %s is not indexed" % (k,))
            elif (got["start"], got["end"], got["type"], got["name"]) not in (
                    (want["start"], want["end"], want["type"], want["name"]),
                    (rebuilt["start"], rebuilt["end"], 4, NAME)):
                problems.append("the cut recording %s reads %s" % (k, got))
            else:
                self.model[k] = dict(want, type=got["type"])
        elif cut is not None:
            gone = self.targets(cut)
            present = {k for k in gone if k in disk}
            if present and present != gone:
                problems.append("%s happened in part: %s of %s stay" % (cut, sorted(present), sorted(gone)))
            elif not present:
                for k in gone:
                    del self.model[k]
        if set(disk) != set(self.model):
            problems.append("indexed %s, expected %s" % (sorted(disk), sorted(self.model)))
        for k, want in self.model.items():
            got = disk.get(k)
            if got and (got["start"], got["end"], got["type"], got["name"]) != (
                    want["start"], want["end"], want["type"], want["name"]):
                problems.append("record %s reads %s, expected %s" % (k, got, want))
            size = tree[k[0]]["mp4"].get((k[1], k[2]))
            if size != want["size"]:
                problems.append("%s: file of %s bytes, expected %s" % (k, size, want["size"]))
        problems += self.check_driver_view(tree, disk, days, loads)
        if not opened["ok"]:
            problems.append("the open failed")
        return problems

    def check_driver_view(self, tree, disk, days, loads):
        problems = []
        want_days = {}
        for letter, t in tree.items():
            for x in (ref.day_name(*v) for v in (t["data"][1] if t["data"] else [])):
                want_days[x] = want_days.get(x, 0) | {"D": 1 << 3, "E": 1 << 4}[letter]
        got_days = {x["day"]: x["mask"] for x in days}
        if got_days != want_days:
            problems.append("driver day table %s, files %s" % (got_days, want_days))
        for day, listing in loads.items():
            want = sorted((k[0], k[2], ref.hms(r["start"]), ref.hms(r["end"] if not (r["start"][0] == 23 and
                           r["end"][0] == 0) else (24, 0, 0))) for k, r in disk.items() if k[1] == day)
            got = sorted((x["drive"], x["number"], x["start"], x["end"]) for x in listing["records"])
            if got != want:
                problems.append("driver day %s %s, files %s" % (day, got, want))
            if [x["start"] for x in listing["records"]] != sorted(x["start"] for x in listing["records"]):
                problems.append("driver day %s not in start order" % day)
            prev = time.strftime("%Y%m%d", time.localtime(unix(day + "120000") - 86400))
            crossing = None
            for letter in sorted(tree):
                entry = tree[letter]["indexes"].get(prev)
                listed = tree[letter]["data"] and prev in [ref.day_name(*v) for v in tree[letter]["data"][1]]
                if entry and listed and entry[0] and crossing is None:
                    last = entry[0][-1]
                    if last["start"][0] == 23 and last["end"][0] == 0:
                        crossing = (letter, last["number"], ref.hms(last["start"]), ref.hms(last["end"]))
            c = listing["crossing"]
            got_c = (c["drive"], c["number"], c["start"], c["end"]) if c else None
            if got_c != crossing:
                problems.append("driver day %s crossing %s, files %s" % (day, got_c, crossing))
        return problems

    # ------------------------------------------------------------- the runs
    def run(self, wl, at=None, tear=-1, log=None):
        """The workload with a cut at change `at` (None: none). Returns the
        index of the step the driver died in (-1 the first open) and that
        step when its answer did not come, or None when it ran through."""
        self.prepare(wl)
        env = {"LD_PRELOAD": ARGS.shim, "CUTSHIM_ROOT": self.base,
               "ASAN_OPTIONS": "verify_asan_link_order=0:" + os.environ.get("ASAN_OPTIONS", "")}
        if at is not None:
            env["CUTSHIM_AT"] = str(at)
            env["CUTSHIM_TEAR"] = str(tear)
        if log:
            env["CUTSHIM_LOG"] = log
        d = Driver(self.drives, env)
        cut = None
        if d(open_line()) is None:
            cut = (-1, None)
        else:
            for j, step in enumerate(wl["steps"]):
                state = self.do(d, step)
                if state != "done":
                    cut = (j, step if state == "cut" else None)
                    break
        d.close()
        return cut


class CrashTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.environ["TZ"] = "UTC"
        time.tzset()
        cls.tmp = tempfile.mkdtemp(prefix="reccrash-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def cut_points(self, log):
        points = []
        with open(log) as f:
            for line in f:
                n, call, nbytes, _ = line.split(" ", 3)
                n, nbytes = int(n), int(nbytes)
                points.append((n, -1, call))
                if call in ("write", "pwrite") and nbytes > 1:
                    if ARGS.long:
                        tears = range(1, nbytes)
                    else:
                        tears = sorted({1, nbytes // 2, nbytes - 1} | {k for k in (8, 110, 512) if k < nbytes})
                    points += [(n, k, call) for k in tears]
        return points

    def workload(self, name):
        wl = WORKLOADS[name]
        r = Run(os.path.join(self.tmp, "tree"), name)
        log = os.path.join(self.tmp, "calls.log")
        if os.path.exists(log):
            os.remove(log)
        # The whole workload once, counting its changes.
        self.assertIsNone(r.run(wl, log=log), name)
        self.assertEqual(r.check(), [], name)
        points = self.cut_points(log)
        calls = len({p[0] for p in points})
        for at, tear, call in points:
            what = "%s: cut at change %d (%s)%s" % (name, at, call, " torn after %d bytes" % tear if tear >= 0 else "")
            died = r.run(wl, at, tear)
            self.assertIsNotNone(died, what)
            cut, cut_step = died
            steps = wl["steps"]
            keep = set(r.model) - (r.targets(cut_step) if cut_step else set())
            # A cut in the first load may leave the hand-made damage as it was.
            damaged = DAMAGED if cut < 0 and wl.get("damage") else set()
            self.assertEqual(r.raw_check({k for k in keep if k[:2] not in damaged}, damaged), [], what)
            self.assertEqual(r.check(cut_step), [], what)
            # The workload goes on after the restart.
            d = Driver(r.drives)
            self.assertTrue(d(open_line())["ok"], what)
            for step in steps[cut + 1:]:
                self.assertEqual(r.do(d, step), "done", what)
            d.close()
            self.assertEqual(r.check(), [], what + ", resumed")
        print("%s: %d changes, %d cut points" % (name, calls, len(points)), file=sys.stderr)

    def test_in_order_a_day_deleted(self):
        self.workload("in order, a day deleted")

    def test_file_order_is_not_start_order(self):
        self.workload("file order is not start order, deleteafter")

    def test_midnight_crossing_records(self):
        self.workload("midnight-crossing records")

    def test_two_drives(self):
        self.workload("two drives")

    def test_a_load_repairs_what_it_finds(self):
        self.workload("a load repairs what it finds")


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--shim", required=True)
    ap.add_argument("--long", action="store_true")
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
