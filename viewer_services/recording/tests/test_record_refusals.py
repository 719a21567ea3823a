"""The recording index when the disk or a file refuses a change: each
operation (an add to a new day and to a listed day, a delete, a deleteafter)
runs against a tree where one thing refuses, and either answers failure and
leaves every file byte for byte as it was (no bytes reported freed), or, when
what refuses is not in its way, does all of its work; once the refusal is
lifted the next open finds the tree whole (recindex_tree.Tree.check).

  test_record_refusals.py --cli PATH [--wine]

With --wine the driver runs under Wine (D: and E: of the prefix linked to
the tree), for the read-only files only: Windows' read-only attribute.

What refuses:
 - a file without write permission: the native stand-in for Windows'
   read-only attribute, refused even to root;
 - a folder without write permission: the driver then runs as an
   unprivileged user (root would pass);
 - an immutable file or folder (chattr +i), where the file system and the
   user allow it; skipped otherwise;
 - a full disk: a small tmpfs in a private mount namespace (the test runs
   itself again under `unshare -m`), filled to leave 0, 1 or 2 pages;
   skipped where that is not allowed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recindex_ref as ref  # noqa: E402
from recindex_tree import Tree, after, delete, open_line, rec  # noqa: E402

ARGS = None
NOBODY = 65534
PAGE = 4096


def baseline(day28_records):
    steps = [rec("D", "20091127", 0, "20091127100000", "20091127103000", 4, 900),
             rec("D", "20091127", 1, "20091127110000", "20091127113000", 2, 1000)]
    for n in range(day28_records):
        steps.append(rec("D", "20091128", n, "20091128%02d%02d00" % (n // 6, n % 6 * 10),
                         "20091128%02d%02d05" % (n // 6, n % 6 * 10), 4, 300 + n))
    return steps


def operations(day28_records):
    n = day28_records
    return {
        "add to a new day": rec("D", "20091129", 0, "20091129100000", "20091129101000", 4, 700),
        "add to a listed day": rec("D", "20091128", n, "20091128200000", "20091128201000", 4, 800),
        "delete a day": delete("20091127"),
        "delete after a time": after("20091127103000"),
    }


def answered_done(step, r):
    if step["op"] == "rec":
        return r["result"] == 1
    if step["op"] == "delete":
        return r["done"]
    return r["ok"]


class Refusals(unittest.TestCase):
    def setUp(self):
        os.environ["TZ"] = "UTC"
        time.tzset()
        self.tmp = tempfile.mkdtemp(prefix="recrefuse-")
        os.chmod(self.tmp, 0o755)  # the unprivileged driver walks through it

    def tearDown(self):
        subprocess.run(["chattr", "-R", "-i", self.tmp], capture_output=True)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def build(self, base, day28_records=2):
        t = Tree(ARGS.cli, base, "refusals", wine=ARGS.wine)
        t.reset()
        if ARGS.wine and getattr(self, "linked", None) != base:
            t.link_drives()
            self.linked = base
        d = t.driver()
        self.assertTrue(d(open_line())["ok"])
        for step in baseline(day28_records):
            self.assertEqual(t.do(d, step), "done")
        self.assertEqual(d.close(), 0)
        return t

    def attempt(self, t, case, step, expect, user=None, refuse=None, lift=None):
        """Runs the step with `refuse` in force; expect "refused" or "done"."""
        what = "%s: %s" % (case, step)
        d = t.driver(user=user)
        self.assertTrue(d(open_line())["ok"], what)
        # The recorder finishes its file while the index is open.
        if step["op"] == "rec":
            t.make_file(step)
            if user is not None:
                for p in (os.path.dirname(t.mp4_path(step)), t.mp4_path(step)):
                    os.chown(p, user, user)
        refuse()
        before = ref.tree_digest(t.base)
        r = t.send(d, step)
        self.assertEqual(d.close(), 0, what)
        lift()
        self.assertIsNotNone(r, what)
        if expect == "refused":
            self.assertFalse(answered_done(step, r), "%s answered %s" % (what, r))
            if step["op"] == "delete":
                self.assertEqual(r["freed"], 0, what)
            self.assertEqual(ref.tree_digest(t.base), before, what + ": the files changed")
            self.assertTrue(any("refused" in l for l in r.get("debug", [])) or step["op"] == "rec", what)
            if step["op"] == "rec":
                # The finished file stays; the next open indexes it from its
                # movie box.
                t.apply(step)
                t.model[(step["drive"], step["folder"], step["number"])]["type"] = 4
        else:
            self.assertTrue(answered_done(step, r), "%s answered %s" % (what, r))
            if step["op"] == "delete":
                self.assertEqual(r["freed"], sum(t.model[k]["size"] for k in t.targets(step)), what)
            t.apply(step)
        self.assertEqual(t.check(), [], what)

    # --------------------------------------------------- read-only, immutable
    def cases(self, case, expects, make, user=None):
        """expects: operation name -> "refused" or "done"; make(tree) gives
        (refuse, lift) for one tree."""
        for op, expect in expects.items():
            base = os.path.join(self.tmp, "t")
            if os.path.exists(base):
                subprocess.run(["chattr", "-R", "-i", base], capture_output=True)
                shutil.rmtree(base)
            t = self.build(base)
            if user is not None:
                for dirpath, dirnames, filenames in os.walk(base):
                    for n in [dirpath] + [os.path.join(dirpath, x) for x in filenames]:
                        os.chown(n, user, user)
            step = operations(2)[op]
            refuse, lift = make(t)
            self.attempt(t, case, step, expect, user=user, refuse=refuse, lift=lift)

    def chmod_case(self, path_of, mode):
        def make(t):
            path = path_of(t)
            old = os.stat(path).st_mode & 0o7777
            # The change may have taken the path away.
            return (lambda: os.chmod(path, mode)), (lambda: os.path.exists(path) and os.chmod(path, old))
        return make

    def chattr_case(self, path_of):
        def make(t):
            path = path_of(t)
            return (lambda: self.chattr("+i", path)), (lambda: os.path.exists(path) and self.chattr("-i", path))
        return make

    def chattr(self, flag, path):
        subprocess.run(["chattr", flag, path], check=True, capture_output=True)

    def immutable_allowed(self):
        probe = os.path.join(self.tmp, "probe")
        open(probe, "w").close()
        ok = shutil.which("chattr") and subprocess.run(["chattr", "+i", probe], capture_output=True).returncode == 0
        if ok:
            subprocess.run(["chattr", "-i", probe], capture_output=True)
        os.remove(probe)
        return ok

    def unprivileged(self):
        """The user for folder permissions: nobody when this runs as root."""
        if os.geteuid() != 0:
            return None
        return NOBODY

    def test_read_only_files(self):
        data = lambda t: os.path.join(t.cam("D"), "Data.ti")  # noqa: E731
        index28 = lambda t: os.path.join(t.cam("D"), "20091128", "ZRVRecC.ti")  # noqa: E731
        self.cases("Data.ti read-only", {"add to a new day": "refused", "add to a listed day": "done",
                                         "delete a day": "refused", "delete after a time": "refused"},
                   self.chmod_case(data, 0o444))
        # A read-only recording or index is deleted with its day, as Windows
        # deletes it once the attribute is cleared.
        self.cases("day index read-only", {"add to a new day": "done", "add to a listed day": "refused",
                                           "delete a day": "done", "delete after a time": "done"},
                   self.chmod_case(index28, 0o444))

    def native_only(self):
        if ARGS.wine:
            self.skipTest("folder permissions, immutable flags and a tmpfs are tried natively")

    def test_read_only_folders(self):
        self.native_only()
        user = self.unprivileged()
        day27 = lambda t: os.path.join(t.cam("D"), "20091127")  # noqa: E731
        self.cases("day folder read-only", {"add to a new day": "done", "add to a listed day": "done",
                                            "delete a day": "refused", "delete after a time": "refused"},
                   self.chmod_case(day27, 0o555), user=user)
        self.cases("camera folder read-only", {"add to a new day": "done", "add to a listed day": "done",
                                               "delete a day": "refused", "delete after a time": "refused"},
                   self.chmod_case(lambda t: t.cam("D"), 0o555), user=user)

    def test_immutable_files_and_folders(self):
        self.native_only()
        if not self.immutable_allowed():
            self.skipTest("chattr +i is not allowed here")
        rec1 = lambda t: os.path.join(t.cam("D"), "20091127", "00001.mp4")  # noqa: E731
        index28 = lambda t: os.path.join(t.cam("D"), "20091128", "ZRVRecC.ti")  # noqa: E731
        data = lambda t: os.path.join(t.cam("D"), "Data.ti")  # noqa: E731
        day27 = lambda t: os.path.join(t.cam("D"), "20091127")  # noqa: E731
        self.cases("recording immutable", {"add to a listed day": "done", "delete a day": "refused",
                                           "delete after a time": "refused"}, self.chattr_case(rec1))
        self.cases("day index immutable", {"add to a new day": "done", "add to a listed day": "refused",
                                           "delete a day": "done", "delete after a time": "refused"},
                   self.chattr_case(index28))
        self.cases("Data.ti immutable", {"add to a new day": "refused", "add to a listed day": "done",
                                         "delete a day": "refused", "delete after a time": "refused"},
                   self.chattr_case(data))
        self.cases("day folder immutable", {"add to a new day": "done", "add to a listed day": "done",
                                            "delete a day": "refused", "delete after a time": "refused"},
                   self.chattr_case(day27))

    # ------------------------------------------------------------ full disk
    def test_full_disk(self):
        self.native_only()
        if not ARGS.in_namespace:
            if os.geteuid() != 0 or not shutil.which("unshare"):
                self.skipTest("a private mount namespace needs root and unshare")
            p = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable, os.path.abspath(__file__),
                                "--cli", ARGS.cli, "--in-namespace", "Refusals.test_full_disk"],
                               capture_output=True, text=True, timeout=600)
            if p.returncode != 0 and "unshare failed" in p.stderr:
                self.skipTest("unshare -m is not allowed here: " + p.stderr.strip())
            sys.stderr.write(p.stderr[-3000:])
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr[-6000:])
            return
        records = 40  # day 28's index takes two pages
        # pages left -> what each operation must do
        table = {
            0: {"add to a new day": "refused", "add to a listed day": "refused", "delete a day": "done",
                "delete after a time": "refused"},
            1: {"add to a new day": "done", "add to a listed day": "refused", "delete a day": "done",
                "delete after a time": "done"},
            2: {"add to a new day": "done", "add to a listed day": "done", "delete a day": "done",
                "delete after a time": "done"},
        }
        mnt = os.path.join(self.tmp, "mnt")
        os.makedirs(mnt)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", mnt], capture_output=True).returncode:
            self.skipTest("tmpfs cannot be mounted here")
        try:
            for pages, expects in table.items():
                for op, expect in expects.items():
                    base = os.path.join(mnt, "t")
                    if os.path.exists(base):
                        shutil.rmtree(base)
                    t = self.build(base, records)
                    step = operations(records)[op]
                    filler = os.path.join(mnt, "filler")

                    def refuse():
                        self.fill(mnt, filler, pages)

                    self.attempt(t, "%d pages free" % pages, step, expect, refuse=refuse,
                                 lift=lambda: os.remove(filler))
        finally:
            subprocess.run(["umount", mnt], capture_output=True)

    def fill(self, mnt, filler, pages):
        """Fills the file system, then gives back `pages` pages."""
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        try:
            while True:
                os.write(fd, b"\0" * PAGE)
        except OSError:
            pass
        os.ftruncate(fd, os.fstat(fd).st_size // PAGE * PAGE - pages * PAGE)
        os.close(fd)
        st = os.statvfs(mnt)
        self.assertEqual(st.f_bavail * st.f_frsize, pages * PAGE)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--in-namespace", action="store_true")
    ap.add_argument("--wine", action="store_true")
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
