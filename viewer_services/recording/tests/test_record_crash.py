"""The recording index under a kill at every file change, and a write torn
at many byte counts: each workload of a table is run through the index
driver with a preloaded shim (cut_shim.c) that ends the driver at change N;
after every cut the tree is checked with the reference reader against what
the workload had been told (recindex_tree.Tree.check), then the workload is
resumed from the step after the cut and checked again.

  test_record_crash.py --cli PATH --shim PATH [--long]

By default every change is cut once and every write is also torn after 1,
8, 110 and 512 bytes, half of it and all but one byte; --long tears every
write at every byte count.

Right after each cut, before the next open, every index file is whole and
every record that an answered add wrote is in it (the cut step's own
targets aside).
"""
import argparse
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recindex_ref as ref  # noqa: E402
from recindex_tree import Tree, after, delete, open_line, rec  # noqa: E402

ARGS = None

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


class Run(Tree):
    """A workload's tree: prepared, damaged by hand, run with a cut."""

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
            d = self.driver()
            assert d(open_line())["ok"]
            for step in wl["setup"]:
                assert self.do(d, step) == "done"
            assert d.close() == 0
        if wl.get("damage"):
            self.damage()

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
        d = self.driver(env)
        cut = None
        if d(open_line()) is None:
            cut = (-1, None)
        else:
            for j, step in enumerate(wl["steps"]):
                state = self.do(d, step)
                if state != "done":
                    cut = (j, step if state == "cut" else None)
                    break
        rc = d.close()
        assert rc in (0, -9), "%s: the driver ended with %d" % (self.name, rc)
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
        r = Run(ARGS.cli, os.path.join(self.tmp, "tree"), name)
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
            d = r.driver()
            self.assertTrue(d(open_line())["ok"], what)
            for step in steps[cut + 1:]:
                self.assertEqual(r.do(d, step), "done", what)
            self.assertEqual(d.close(), 0, what)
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
