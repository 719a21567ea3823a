"""The recording manager's storage policy, record starts and indexing, run
over archives that the reference writer builds (sparse MP4s, totals worth
gigabytes, no real space used) and checked with the reference reader.

  test_record_manager.py --cli PATH [--wine]

With --wine the driver runs under Wine with D: and E: linked to per-test
folders (the prefix has no drive mapping "/"); F: stays unmapped and stands
for a drive that is absent. Natively the same folders are mapped by --drive.
"""
import argparse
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
MB = 1000 * 1000
GB = 1000 * MB
MASK = {"D": 1 << 3, "E": 1 << 4, "F": 1 << 5}
CAMS = ["00AABBCC0001", "00AABBCC0002", "00AABBCC0003"]


def set_tz(tz):
    os.environ["TZ"] = tz
    time.tzset()


class Archive:
    def __init__(self, base):
        self.base = base
        self.drives = {"D": os.path.join(base, "d"), "E": os.path.join(base, "e")}
        self.program = os.path.join(base, "prog")
        for p in list(self.drives.values()) + [self.program]:
            os.makedirs(p, exist_ok=True)
        if ARGS.wine:
            dd = os.path.join(os.environ["WINEPREFIX"], "dosdevices")
            os.makedirs(os.path.join(base, "progdrive"), exist_ok=True)
            for letter, p in list(self.drives.items()) + [("P", self.program)]:
                link = os.path.join(dd, letter.lower() + ":")
                if os.path.lexists(link):
                    os.remove(link)
                os.symlink(p, link)
            link = os.path.join(dd, "f:")
            if os.path.lexists(link):
                os.remove(link)
            subprocess.run(["wineserver", "-k"], check=False)
            subprocess.run(["wineserver", "-w"], check=False)
        self.cameras = []

    def cam_folder(self, letter, key):
        return os.path.join(self.drives[letter], "__ZRVREC__", key)

    def day_folder(self, letter, key, ymd):
        return os.path.join(self.cam_folder(letter, key), ref.day_name(*ymd))

    def add_camera(self, key, days, per_day, drives=("D", "E")):
        """days: [(y, m, d)]; per_day bytes on each drive (one sparse MP4)."""
        mask = 0
        for letter in drives:
            mask |= MASK[letter]
            if letter not in self.drives:
                continue  # an absent drive: nothing on disk
            folder = self.cam_folder(letter, key)
            os.makedirs(folder, exist_ok=True)
            for ymd in days:
                df = self.day_folder(letter, key, ymd)
                os.makedirs(df, exist_ok=True)
                with open(os.path.join(df, "00000.mp4"), "wb") as f:
                    f.truncate(per_day)
                ref.write_index(os.path.join(df, "ZRVRecC.ti"), [(0, (10, 0, 0), (10, 30, 0), 4, "cam")], per_day)
            ref.write_data_ti(os.path.join(folder, "Data.ti"), per_day * len(days), days)
        self.cameras.append(ref.pack_camera("cam " + key, "127.0.0.1", key, mask))
        with open(os.path.join(self.program, "zrvrec.ti"), "wb") as f:
            f.write(b"".join(self.cameras))

    def days_left(self, letter, key):
        folder = self.cam_folder(letter, key)
        if not os.path.isdir(folder):
            return []
        return sorted(n for n in os.listdir(folder) if n.isdigit())

    def command(self, options):
        prog = self.program
        cmd = [ARGS.cli]
        if ARGS.wine:
            cmd = ["wine", ARGS.cli]
            prog = "P:"
        else:
            for letter, p in self.drives.items():
                cmd += ["--drive", "%s=%s" % (letter, p)]
        return cmd + ["--program", prog] + list(options)

    def run(self, options, *commands):
        p = subprocess.run(self.command(options), input="\n".join(commands) + "\n", capture_output=True,
                           text=True, timeout=120, env=os.environ)
        lines = [json.loads(l) for l in p.stdout.splitlines() if l.startswith("{")]
        if len(lines) != len(commands):
            raise AssertionError("driver answered %d of %d commands\n%s\n%s" % (len(lines), len(commands),
                                                                              p.stdout, p.stderr))
        return lines

    def session(self, options):
        return Session(self.command(options))


class Session:
    """One driver process, one command at a time (files change in between)."""

    def __init__(self, cmd):
        self.p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=os.environ)

    def __call__(self, command):
        self.p.stdin.write(command + "\n")
        self.p.stdin.flush()
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise AssertionError("driver ended at " + command)
            if line.startswith("{"):
                return json.loads(line)

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=60)
        self.p.stdout.close()


def quota_args(**q):
    return sum((["--quota", "%s=%d" % kv] for kv in q.items()), [])


def dec(d):
    return (2026, 12, d)


class StoragePolicy(unittest.TestCase):
    def setUp(self):
        set_tz("Asia/Tokyo")
        self.tmp = tempfile.mkdtemp(prefix="recmgr-")
        self.a = Archive(self.tmp)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def check_consistent(self, key, letter, per_day):
        """Data.ti lists exactly the day folders left, with their totals."""
        total, dates, torn = ref.read_data_ti(os.path.join(self.a.cam_folder(letter, key), "Data.ti"))
        left = self.a.days_left(letter, key)
        self.assertEqual(sorted(ref.day_name(*d) for d in dates), left)
        self.assertEqual(total, per_day * len(left))
        self.assertEqual(torn, 0)
        for name in left:
            recs, day_total = ref.read_index(os.path.join(self.a.cam_folder(letter, key), name, "ZRVRecC.ti"))
            self.assertEqual((len(recs), day_total), (1, per_day))

    def test_oldest_days_go_first_and_the_pass_stops_at_the_goal(self):
        # 3 cameras x 10 days x 2 drives, 200 MB per day and drive: 12 GB used.
        per = 200 * MB
        self.a.add_camera(CAMS[0], [dec(d) for d in range(1, 11)], per)
        self.a.add_camera(CAMS[1], [dec(d) for d in range(1, 11)], per)
        self.a.add_camera(CAMS[2], [dec(d) for d in range(2, 12)], per)
        days = [ref.day_name(*dec(d)) for d in range(1, 12)]
        # 12.5 GB of quota: 0.5 GB left. Each deleted day frees 0.4 GB; the
        # second brings remaining to 1.3 GB and the pass stops there.
        out = self.a.run(quota_args(D=6250 * MB, E=6250 * MB),
                         "now 20261212120000", "init", "pass",
                         # The setup lowers the quota: 0.9 GB left.
                         "quota D=6050000000 E=6050000000", "pass")
        self.assertEqual(out[1]["remaining"], 500 * MB)
        self.assertEqual(out[2]["remaining"], 1300 * MB)
        self.assertEqual(out[3]["remaining"], 900 * MB)
        self.assertEqual(out[4]["remaining"], 1300 * MB)
        # Pass 1: Dec 1 of A and B (the oldest; A first). Pass 2: all three
        # have Dec 2 as the oldest, and the first store after the last victim
        # (B) takes it: C.
        expect = {CAMS[0]: days[1:10], CAMS[1]: days[1:10], CAMS[2]: days[2:11]}
        for key in CAMS:
            for letter in "DE":
                self.assertEqual(self.a.days_left(letter, key), expect[key], (key, letter))
                self.check_consistent(key, letter, per)
        self.assertEqual(len(ref.read_cameras(os.path.join(self.a.program, "zrvrec.ti"))), 3)
        # What the day totals say and what the manager counts agree.
        self.assertEqual(out[4]["used"], {"D": per * 27, "E": per * 27})

    def test_the_storage_thread_does_it_on_its_own(self):
        per = 200 * MB
        self.a.add_camera(CAMS[0], [dec(d) for d in range(1, 5)], per)
        out = self.a.run(quota_args(D=1150 * MB, E=1150 * MB), "now 20261205120000", "initthread",
                         "waitgone D:\\__ZRVREC__\\%s\\20261201" % CAMS[0], "stop", "state")
        self.assertTrue(out[2]["gone"])
        self.assertEqual(out[4]["remaining"], 1100 * MB)
        for letter in "DE":
            self.assertEqual(self.a.days_left(letter, CAMS[0]), ["20261202", "20261203", "20261204"])

    def test_stop_policy_and_nothing_deletable(self):
        per = 200 * MB
        self.a.add_camera(CAMS[0], [dec(1), dec(2)], per)
        cases = [
            # (options, what stays)
            (["--overwrite", "0"], [dec(1), dec(2)]),
            # Dec 1 goes; then only today is left, which the camera is
            # recording: the stand-in live window refuses to end it, so the
            # pass ends there.
            (["--recording", "0", "--camera", CAMS[0]], [dec(2)]),
        ]
        for options, stays in cases:
            with self.subTest(options=options):
                out = self.a.run(quota_args(D=500 * MB, E=800 * MB) + options, "now 20261202120000", "init",
                                 "pass")
                self.assertEqual(self.a.days_left("D", CAMS[0]), [ref.day_name(*d) for d in stays])
        # The second case asked the live window to end the recording for the
        # deletion (reason 8) and did not wait for an index that will not come.
        self.assertIn({"stop": 0, "reason": 8}, out[2]["events"])

    def test_a_day_with_a_file_held_open_stays_indexed(self):
        per = 200 * MB
        self.a.add_camera(CAMS[0], [dec(d) for d in range(1, 5)], per)
        held = "D:\\__ZRVREC__\\%s\\20261201\\00000.mp4" % CAMS[0]
        # 1.6 GB used of 2.3 GB: one day must go.
        out = self.a.run(quota_args(D=1150 * MB, E=1150 * MB) + ["--hold", held], "now 20261205120000", "init",
                         "pass")
        # Dec 1 could not go whole: it stays listed (and counted) on both
        # drives; Dec 2 went instead.
        self.assertTrue(os.path.exists(os.path.join(self.a.day_folder("D", CAMS[0], dec(1)), "00000.mp4")))
        for letter in "DE":
            self.assertEqual(self.a.days_left(letter, CAMS[0]), ["20261201", "20261203", "20261204"])
            total, dates, _ = ref.read_data_ti(os.path.join(self.a.cam_folder(letter, CAMS[0]), "Data.ti"))
            self.assertEqual((total, sorted(dates)), (3 * per, [dec(1), dec(3), dec(4)]))
        self.assertEqual(out[2]["remaining"], 1100 * MB)
        # Once the file is free, a later pass deletes the day.
        out = self.a.run(quota_args(D=1000 * MB, E=1000 * MB), "now 20261205120000", "init", "pass")
        for letter in "DE":
            self.assertEqual(self.a.days_left(letter, CAMS[0]), ["20261203", "20261204"])
        self.assertEqual(out[2]["remaining"], 1200 * MB)

    def test_days_of_an_absent_drive_never_hold_the_pass(self):
        per = 300 * MB
        # Camera A's oldest days lie only on F:, which is not there.
        self.a.add_camera(CAMS[0], [dec(1), dec(2)], per, drives=("F",))
        self.a.add_camera(CAMS[1], [dec(3), dec(4), dec(5)], per)
        out = self.a.run(quota_args(D=1000 * MB, E=1000 * MB, F=10 * GB), "now 20261206120000", "init", "pass",
                         "state")
        # F: is not counted (absent), so 2 GB of quota hold 1.8 GB.
        self.assertEqual(out[1]["remaining"], 200 * MB)
        self.assertEqual(out[1]["total"], 2000 * MB)
        self.assertEqual(self.a.days_left("D", CAMS[1]), ["20261205"])
        self.assertEqual(out[2]["remaining"], 1400 * MB)
        # The store of the absent drive is kept, so its recordings stay known.
        self.assertEqual(out[2]["stores"], 2)

    def test_days_open_in_playback_or_recording_are_kept(self):
        per = 200 * MB
        self.a.add_camera(CAMS[0], [dec(d) for d in range(1, 6)], per)
        self.a.add_camera(CAMS[1], [dec(d) for d in range(1, 6)], per)
        # Playback shows Dec 2: that day and Dec 1 (its record may run past
        # midnight into Dec 2) are open. Camera 0 began a file on Dec 3 just
        # before midnight; Dec 3 is then its folder even after midnight.
        out = self.a.run(quota_args(D=2100 * MB, E=2100 * MB) + ["--camera", CAMS[0], "--playback-day", "20261202"],
                         "now 20261203235950", "init", "start 0 4", "now 20261204000030", "pass")
        self.assertEqual(out[2]["result"], 1)
        started = [e for e in out[2]["events"] if "start" in e][0]
        self.assertTrue(started["path"].endswith("\\20261203\\00001.mp4"), started["path"])
        # 4.0 GB used of 4.2 GB: two deletions needed. Dec 1 and 2 are open
        # in playback, camera 0's Dec 3 holds the file being written: camera
        # 1's Dec 3 and Dec 4 go.
        for letter in "DE":
            self.assertEqual(self.a.days_left(letter, CAMS[0]), [ref.day_name(*dec(d)) for d in range(1, 6)])
            self.assertEqual(self.a.days_left(letter, CAMS[1]), ["20261201", "20261202", "20261205"])
        self.assertEqual(out[4]["remaining"], 1000 * MB)


class Recording(unittest.TestCase):
    def setUp(self):
        set_tz("Asia/Tokyo")
        self.tmp = tempfile.mkdtemp(prefix="recmgr-")
        self.a = Archive(self.tmp)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_limits_handed_to_the_live_window(self):
        per = 1 * GB
        self.a.add_camera(CAMS[0], [dec(1), dec(2)], per, drives=("D",))
        cases = [
            # (quota of D, start result, max bytes asked)
            (7 * GB, 1, 4294967295),         # 5 GB left: cut to 32 bits
            (2 * GB + 5 * MB, 1, 5 * MB),    # a few MB left
            (2 * GB, 0, None),               # nothing left
            (GB, 0, None),                   # over-full after the quota was lowered: no wrap
        ]
        for quota, result, max_bytes in cases:
            with self.subTest(quota=quota):
                out = self.a.run(quota_args(D=quota) + ["--camera", CAMS[0]], "now 20261203100000", "init",
                                 "start 0 4", "lock 0", "check")
                self.assertEqual(out[2]["result"], result)
                starts = [e for e in out[2]["events"] if "start" in e]
                if max_bytes is None:
                    self.assertEqual(starts, [])
                    self.assertTrue(out[3]["free"])  # a refused start holds no lock
                    self.assertEqual(out[4]["flag"], 1)
                    self.assertEqual(out[4]["remaining"], 0)
                else:
                    self.assertEqual((starts[0]["max_bytes"], starts[0]["max_seconds"]), (max_bytes, 1800))
                    self.assertFalse(out[3]["free"])  # held until the file is indexed

    def test_a_full_drive_hands_over_to_the_next(self):
        self.a.add_camera(CAMS[0], [dec(1)], 100 * MB, drives=("D",))
        cases = [
            # (quota of D, quota of E, flag, recording drive after, drive of the next file)
            (100 * MB + 500, 2 * GB, 1, "E", "E"),     # under 1000 bytes left on D
            (100 * MB + 5000, 2 * GB, 0, "D", "D"),    # D still has room
            # E has room, but under 1 GB is left in all: D stays (the schedule
            # tick stops recording on the full drive).
            (100 * MB + 500, 500 * MB, 1, "D", "D"),
        ]
        for qd, qe, flag, after, next_drive in cases:
            with self.subTest(qd=qd, qe=qe):
                out = self.a.run(quota_args(D=qd, E=qe) + ["--camera", CAMS[0]], "now 20261203100000", "init",
                                 "check", "start 0 4")
                self.assertEqual(out[1]["drive"], 3)  # D: chosen at start, it had room
                self.assertEqual(out[2]["flag"], flag)
                self.assertEqual(out[2]["drive"], "ABCDE".index(after))
                starts = [e for e in out[3]["events"] if "start" in e]
                self.assertTrue(starts[0]["path"].startswith(next_drive + ":\\__ZRVREC__\\" + CAMS[0]))

    def test_a_file_is_indexed_in_the_folder_it_was_written_in(self):
        self.a.add_camera(CAMS[0], [dec(1)], 100 * MB, drives=("D",))
        run = self.a.session(quota_args(D=10 * GB) + ["--camera", CAMS[0], "--logitems", "8"])
        run("now 20261203000002")
        run("init")
        # A motion recording started just after midnight; its start (minus the
        # pre-record time) lies before midnight.
        path = [e for e in run("start 0 2")["events"] if "start" in e][0]["path"]
        self.assertTrue(path.endswith("\\20261203\\00000.mp4"), path)
        with open(os.path.join(self.a.day_folder("D", CAMS[0], dec(3)), "00000.mp4"), "wb") as f:
            f.write(b"\0\0\0\x08free" * 1000)
        run("now 20261203000131")
        done = run("done 0 %s 20261202235952 20261203000130 2" % path)
        free = run("lock 0")["free"]
        # The next file of the day takes the next number.
        path2 = [e for e in run("start 0 2")["events"] if "start" in e][0]["path"]
        run.close()
        self.assertTrue(path2.endswith("\\20261203\\00001.mp4"), path2)
        recs, total = ref.read_index(os.path.join(self.a.day_folder("D", CAMS[0], dec(3)), "ZRVRecC.ti"))
        self.assertEqual([(r["number"], r["start"], r["end"], r["type"]) for r in recs], [(0, (0, 0, 0), (0, 1, 30), 2)])
        self.assertEqual(total, 8000)
        self.assertFalse(os.path.exists(os.path.join(self.a.day_folder("D", CAMS[0], dec(2)), "ZRVRecC.ti")))
        dtotal, dates, _ = ref.read_data_ti(os.path.join(self.a.cam_folder("D", CAMS[0]), "Data.ti"))
        self.assertEqual((dtotal, sorted(dates)), (100 * MB + 8000, [dec(1), dec(3)]))
        self.assertIn({"log": 9, "key": 0, "value": 0}, done["events"])
        self.assertTrue(free)
        self.assertEqual(done["used"], {"D": 100 * MB + 8000})

    def test_failed_or_deleted_recordings_release_the_lock_and_index_nothing(self):
        self.a.add_camera(CAMS[0], [dec(1)], 100 * MB, drives=("D",))
        opts = quota_args(D=10 * GB) + ["--camera", CAMS[0]]
        for how in ["startresult 0 -3", "done 0 {path} 20261203100000 0 4", "done 0 {path} 0 0 4",
                    "done 0 D:\\__ZRVREC__\\00AABBCC0002\\20261203\\00000.mp4 20261203100000 20261203100100 4"]:
            with self.subTest(how=how):
                run = self.a.session(opts)
                run("now 20261203100000")
                run("init")
                path = [e for e in run("start 0 4")["events"] if "start" in e][0]["path"]
                name = path.replace("\\", "/").rsplit("/", 1)[1]
                with open(os.path.join(self.a.day_folder("D", CAMS[0], dec(3)), name), "wb") as f:
                    f.write(b"x" * 500)
                run(how.format(path=path))
                free = run("lock 0")["free"]
                run.close()
                self.assertTrue(free)
                recs, _ = ref.read_index(os.path.join(self.a.day_folder("D", CAMS[0], dec(3)), "ZRVRecC.ti"))
                self.assertEqual(recs, [])
                dtotal, dates, _ = ref.read_data_ti(os.path.join(self.a.cam_folder("D", CAMS[0]), "Data.ti"))
                self.assertEqual((dtotal, dates), (100 * MB, [dec(1)]))

    def test_records_of_an_absent_drive_stay_in_the_camera_table(self):
        # zrvrec.ti says the camera has recordings on F:, which is absent.
        self.a.add_camera(CAMS[0], [dec(1)], 100 * MB, drives=("F",))
        run = self.a.session(quota_args(D=10 * GB) + ["--camera", CAMS[0]])
        run("now 20261203100000")
        stores = run("init")["stores"]
        path = [e for e in run("start 0 4")["events"] if "start" in e][0]["path"]
        with open(os.path.join(self.a.day_folder("D", CAMS[0], dec(3)), "00000.mp4"), "wb") as f:
            f.write(b"x" * 500)
        run("done 0 %s 20261203100000 20261203100100 4" % path)
        run.close()
        self.assertEqual(stores, 1)
        cams = ref.read_cameras(os.path.join(self.a.program, "zrvrec.ti"))
        self.assertEqual([(c["key"], c["mask"]) for c in cams], [(CAMS[0], MASK["D"] | MASK["F"])])


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--wine", action="store_true")
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
