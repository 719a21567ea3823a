"""The recording tree of the index tests that change files (the crash test,
the refusal test): drives D: and E: as folders, the index driver run on
them, and a model of what the tree must hold, checked with the reference
reader (recindex_ref) after the driver's next open.

Rules of check(), after the next open:
 - every answered add is present and intact; the record of an add that was
   cut is there (its file is finished), as written or as rebuilt from its
   movie box;
 - a delete or deleteafter that was cut happened whole or not at all;
 - each day total equals the sizes of the files its records name, each
   drive total the sum of its listed days; the driver reads the same;
 - every MP4 on the disk is indexed and none that should be there is gone;
 - Data.ti lists exactly the day folders with records, once each; nothing
   of an unfinished change is left (".del", ".new", "DelAfter.ti");
 - the driver's day table, day lists and crossing records match the files.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time

import recindex_ref as ref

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


class Driver:
    """One index driver, one command at a time; None once it is gone."""

    def __init__(self, cli, drives, env=None, user=None, wine=False):
        if wine:
            cmd = ["wine", cli]  # the drives are the prefix's (Tree.link_drives)
        else:
            cmd = [cli] + sum((["--drive", "%s=%s" % kv] for kv in sorted(drives.items())), [])
        full = dict(os.environ)
        full.update(env or {})
        ids = dict(user=user, group=user, extra_groups=[]) if user is not None else {}
        self.err = tempfile.TemporaryFile()
        self.p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.err,
                                  text=True, env=full, **ids)

    def __call__(self, line):
        try:
            self.p.stdin.write(line + "\n")
            self.p.stdin.flush()
        except (BrokenPipeError, OSError):
            return None
        out = self.p.stdout.readline()
        return json.loads(out) if out else None

    def close(self):
        """The driver's exit status (-9: killed; a sanitizer's report
        makes it non-zero)."""
        try:
            self.p.stdin.close()
        except OSError:
            pass
        rc = self.p.wait(timeout=60)
        self.p.stdout.close()
        self.err.seek(0)
        self.stderr = self.err.read().decode("latin-1")
        self.err.close()
        return rc


def open_line():
    return "open %s %d %s" % (KEY, MASK, NAME)


class Tree:
    """A tree with drives D: and E: and the model of what it must hold:
    (drive, folder, number) -> record fields and file size."""

    def __init__(self, cli, base, name, wine=False):
        self.cli = cli
        self.base = base
        self.name = name
        self.wine = wine
        self.drives = {"D": os.path.join(base, "d"), "E": os.path.join(base, "e")}

    def driver(self, env=None, user=None):
        return Driver(self.cli, self.drives, env, user, self.wine)

    def link_drives(self):
        """Under Wine: D: and E: of the prefix name the two folders; drive
        letters are read when the server starts."""
        dd = os.path.join(os.environ["WINEPREFIX"], "dosdevices")
        for letter, p in self.drives.items():
            link = os.path.join(dd, letter.lower() + ":")
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(p, link)
        subprocess.run(["wineserver", "-k"], check=False)
        subprocess.run(["wineserver", "-w"], check=False)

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
        r = self.send(d, step)
        if r is None:
            return "cut"
        if step["op"] == "rec":
            assert r["result"] in (1, 2), (self.name, step, r)
            self.apply(step)
            if r["result"] == 1 and d("addtotal %s %d" % (step["drive"], self.file_size(step))) is None:
                return "died"  # after the add was answered
            return "done"
        if step["op"] == "delete":
            assert r["done"], (self.name, step, r)
            assert r["freed"] == sum(self.model[k]["size"] for k in self.targets(step)), (self.name, step, r)
        else:
            assert r["ok"], (self.name, step, r)
        self.apply(step)
        return "done"

    def mp4_path(self, step):
        return os.path.join(self.cam(step["drive"]), step["folder"], "%05d.mp4" % step["number"])

    def file_size(self, step):
        return len(ref.mp4_bytes(unix(step["start"]), unix(step["end"]), step["size"]))

    def make_file(self, step):
        """The recorder's part of a recording: its finished MP4."""
        path = self.mp4_path(step)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(ref.mp4_bytes(unix(step["start"]), unix(step["end"]), step["size"]))

    def send(self, d, step):
        """The step's command (for a recording, after its file is made); the
        driver's answer, None when it is gone."""
        if step["op"] == "rec":
            self.make_file(step)
            return d("addin %s %s %d %s %s %d %s" % (step["folder"], step["drive"], step["number"], step["start"],
                                                      step["end"], step["type"], NAME))
        if step["op"] == "delete":
            return d("delete " + step["day"])
        return d("deleteafter " + step["time"])

    def apply(self, step):
        """The model after the step took place."""
        if step["op"] == "rec":
            want = self.expected_record(step)
            want["size"] = self.file_size(step)
            self.model[(step["drive"], step["folder"], step["number"])] = want
            return
        for k in self.targets(step):
            del self.model[k]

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
        d = self.driver()
        opened = d(open_line())
        days = d("days")["days"]
        loads = {x["day"]: d("load " + x["day"]) for x in days}
        totals = {letter: d("drivetotal " + letter)["total"] for letter in self.drives}
        problems = []
        rc = d.close()
        if rc != 0:
            problems.append("the driver ended with %d: %s" % (rc, d.stderr[-2000:]))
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
