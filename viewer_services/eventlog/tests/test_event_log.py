"""The event log against the reference reader and writer and Python's csv.

  test_event_log.py --cli PATH [--wine]

The program folder is D:\\prog; with --wine D: is linked to a test folder in
the prefix's dosdevices, else the driver maps it with --drive.
"""
import argparse
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import eventlog_ref as ref  # noqa: E402

ARGS = None
MAC = "00AABBCCDD01"


class Log:
    def __init__(self, base):
        self.d = os.path.join(base, "d")
        os.makedirs(self.d, exist_ok=True)
        self.root = os.path.join(self.d, "prog", "Info", "Logs")
        if ARGS.wine:
            link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "d:")
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(self.d, link)
            subprocess.run(["wineserver", "-k"], check=False)
            subprocess.run(["wineserver", "-w"], check=False)

    def reset(self):
        for n in os.listdir(self.d):
            shutil.rmtree(os.path.join(self.d, n))
        os.makedirs(os.path.join(self.d, "prog"))

    def run(self, *commands):
        cmd = ["wine", ARGS.cli] if ARGS.wine else [ARGS.cli, "--drive", "D=" + self.d]
        p = subprocess.run(cmd, input="\n".join(commands) + "\n", capture_output=True, encoding="latin-1",
                           timeout=120, env=os.environ)
        lines = [l for l in p.stdout.splitlines() if l.startswith("{")]
        if len(lines) != len(commands):
            raise AssertionError("driver answered %d of %d: %s %s" % (len(lines), len(commands), p.stdout,
                                                                      p.stderr[-2000:]))
        return [json.loads(l) for l in lines]


START = ["camera 0 %s 10.0.0.21 Front door" % MAC, "now 20091127140509", "init D:\\prog"]


class EventLogTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="eventlog-")
        cls.log = Log(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        os.environ["TZ"] = "UTC"
        time.tzset()
        self.log.reset()

    def test_entries_land_in_the_day_files(self):
        L = self.log
        r = L.run(*START, "write 9 0 3", "write 0 -1 0", "write 5 0 -2", "write 7 5 0", "write 4 -1 0")
        self.assertEqual(ref.readb(ref.camera_log(L.root, MAC, 2009, 11, 27)),
                         bytes.fromhex("0E050909 03000000 0E050905 FEFFFFFF".replace(" ", "")))
        # Key -1 goes to the system log whatever the type; key 5 is not
        # configured and writes nothing.
        self.assertEqual(ref.read_log(ref.system_log(L.root, 2009, 11, 27)),
                         ([(14, 5, 9, 0, 0), (14, 5, 9, 4, 0)], 0))
        self.assertEqual(ref.read_cameras(os.path.join(L.root, "LogCamInfo.ti")),
                         [{"name": "Front door", "ip": "10.0.0.21", "key": MAC}])
        self.assertTrue(os.path.isdir(os.path.join(L.root, "2009", MAC)))
        self.assertTrue(all(x.get("result", 1) == 1 for x in r))

    def test_camera_record_is_changed_in_place(self):
        L = self.log
        other = "00AABBCCDD02"
        L.run(*START, "camera 1 %s 10.0.0.22 Yard" % other, "write 4 1 0", "write 4 0 0",
              "camera 0 %s 10.0.0.99 %s" % (MAC, "R" * 120), "write 8 0 0", "table")
        cams = ref.read_cameras(os.path.join(L.root, "LogCamInfo.ti"))
        self.assertEqual(len(cams), 2)
        self.assertEqual(cams[0], {"name": "R" * 99, "ip": "10.0.0.99", "key": MAC})
        self.assertEqual(cams[1], {"name": "Yard", "ip": "10.0.0.22", "key": other})
        r = L.run(*START[:2], "camera 0 %s 10.0.0.99 %s" % (MAC, "R" * 120), "init D:\\prog", "load 20091127 -1",
                  "page 0 0 -1")
        self.assertEqual([row[3] for row in r[5]["rows"] if row[5] == MAC], ["R" * 99] * 2)

    def test_new_year(self):
        L = self.log
        L.run(*START, "now 20091231235959", "write 0 -1 0", "write 7 0 0",
              "now 20100101000001", "write 1 -1 0", "write 8 0 0")
        self.assertEqual(ref.read_log(ref.system_log(L.root, 2009, 12, 31))[0], [(23, 59, 59, 0, 0)])
        self.assertEqual(ref.read_log(ref.camera_log(L.root, MAC, 2009, 12, 31))[0], [(23, 59, 59, 7, 0)])
        self.assertEqual(ref.read_log(ref.system_log(L.root, 2010, 1, 1))[0], [(0, 0, 1, 1, 0)])
        self.assertEqual(ref.read_log(ref.camera_log(L.root, MAC, 2010, 1, 1))[0], [(0, 0, 1, 8, 0)])

    def test_torn_tails_are_cut_off_on_the_next_append(self):
        L = self.log
        sys_log = ref.system_log(L.root, 2009, 11, 27)
        ref.write_log(sys_log, [(1, 2, 3, 0, 0)], tail=b"\x09\x09\x09")
        info = os.path.join(L.root, "LogCamInfo.ti")
        with open(info, "wb") as f:
            f.write(ref.pack_camera("Old", "10.0.0.1", "00AABBCCDD09") + b"\x41" * 60)
        r = L.run(*START, "write 2 -1 0", "load 20091127 -1", "table")
        self.assertEqual(ref.read_log(sys_log), ([(1, 2, 3, 0, 0), (14, 5, 9, 2, 0)], 0))
        self.assertEqual(r[4]["count"], 2)
        self.assertEqual([c["key"] for c in ref.read_cameras(info)], ["00AABBCCDD09", MAC])
        self.assertEqual(os.path.getsize(info), 264)

    def test_hostile_table_records_and_keys(self):
        L = self.log
        info = os.path.join(L.root, "LogCamInfo.ti")
        os.makedirs(L.root)
        with open(info, "wb") as f:
            f.write(ref.CAMERA.pack(b"N" * 100, b"1" * 16, b"..\\..\\Windows\0\0\0"))
            f.write(ref.CAMERA.pack(b"N" * 100, b"1" * 16, b"00aabbccdd0aZZZZ"))
            f.write(ref.CAMERA.pack(b"N" * 100, b"1" * 16, b"00aabbccdd0b\0\0\0\0"))
        r = L.run("camera 3 ..\\..\\x 10.0.0.3 Evil", "camera 4 - 10.0.0.4 NoMac", *START,
                  "write 7 3 0", "write 7 4 0", "table")
        self.assertEqual(r[-1]["cameras"], [{"name": "N" * 99, "ip": "1" * 15, "key": "00AABBCCDD0B"},
                                            {"name": "Front door", "ip": "10.0.0.21", "key": MAC}])
        everything = [os.path.relpath(os.path.join(dp, n), L.d) for dp, dn, fn in os.walk(L.d) for n in dn + fn]
        self.assertEqual(sorted(everything), sorted([
            "prog", "prog/Info", "prog/Info/Logs", "prog/Info/Logs/LogCamInfo.ti", "prog/Info/Logs/2009",
            "prog/Info/Logs/2009/" + MAC]))

    def test_days_of_a_month(self):
        L = self.log
        for (y, m, d) in ((2000, 2, 29), (2000, 2, 1), (2000, 3, 1), (2009, 12, 31), (2009, 12, 15)):
            if d == 15:
                ref.write_log(ref.camera_log(L.root, MAC, y, m, d), [(1, 0, 0, 4, 0)])
            else:
                ref.write_log(ref.system_log(L.root, y, m, d), [(1, 0, 0, 0, 0)])
        # a camera that is not in the table does not count
        ref.write_log(ref.camera_log(L.root, "00AABBCCDD77", 2009, 12, 20), [(1, 0, 0, 4, 0)])
        r = L.run(*START, "days 2000 2", "days 2009 12", "days 2100 2")
        self.assertEqual(r[3]["mask"], (1 << 1) | (1 << 29))
        self.assertEqual(r[4]["mask"], (1 << 15) | (1 << 31))
        self.assertEqual(r[5]["mask"], 0)

    def test_pages(self):
        L = self.log
        for count, pages, last_rows in ((2000, 2, 1000), (2001, 3, 1), (0, 0, 0), (999, 1, 999)):
            L.reset()
            entries = [(i // 3600 % 24, i // 60 % 60, i % 60, 4, 0) for i in range(count)]
            ref.write_log(ref.camera_log(L.root, MAC, 2009, 11, 27), entries[1::2])
            ref.write_log(ref.system_log(L.root, 2009, 11, 27), entries[0::2])
            r = L.run(*START, "load 20091127 -1", "page 0 0 -1", "page 0 0 %d" % pages, "page 0 1 -1",
                      "page 1 0 -1")
            self.assertEqual(r[3]["pages"], pages, count)
            if count == 0:
                self.assertEqual(r[4]["rows"], [])
                continue
            first, last, past, back = r[4], r[5], r[6], r[7]
            self.assertEqual((first["shown"], first["previous"], first["next"]), (1, 0, int(pages > 1)), count)
            self.assertEqual([row[1] for row in first["rows"][:3]], ["00:00:00", "00:00:01", "00:00:02"])
            if pages > 1:
                self.assertEqual((last["shown"], last["previous"], last["next"], len(last["rows"])),
                                 (pages, 1, 0, last_rows), count)
                self.assertEqual(past["shown"], pages, count)  # nothing after the last page
                self.assertEqual(back["shown"], pages - 1, count)
            self.assertEqual([row[0] for row in first["rows"][:3]], [0, 1, 2])

    def test_every_answer_sets_the_flags_of_the_page_shown(self):
        # The logs view enables its buttons by the flags of every answer:
        # asking for the page shown, or for a page that does not exist,
        # must leave them saying what lies around the page shown.
        L = self.log
        entries = [(i // 3600 % 24, i // 60 % 60, i % 60, 4, 0) for i in range(2500)]
        ref.write_log(ref.system_log(L.root, 2009, 11, 27), entries)
        steps = [  # (command, shown, previous, next)
            ("page 0 0 -1", 1, 0, 1),
            ("page 0 0 1", 1, 0, 1),
            ("page 0 0 3", 3, 1, 0),
            ("page 0 0 4", 3, 1, 0),
            ("page 0 0 3", 3, 1, 0),
            ("page 0 1 -1", 3, 1, 0),
            ("page 0 0 2", 2, 1, 1),
            ("page 0 0 2", 2, 1, 1),
            ("page 1 1 0", 1, 0, 1),  # no page number: the previous flag goes first
            ("page 0 0 1", 1, 0, 1),
            ("page 1 0 -1", 1, 0, 1),
        ]
        r = L.run(*START, "load 20091127 -1", *[s[0] for s in steps])
        got = [(x["shown"], x["previous"], x["next"]) for x in r[4:]]
        self.assertEqual(got, [s[1:] for s in steps])
        # An empty day: nothing before or after the one page there is.
        L.reset()
        r = L.run(*START, "load 20091127 -1", "page 1 1 -1", "page 1 1 1")
        self.assertEqual([(x["shown"], x["previous"], x["next"]) for x in r[4:]], [(1, 0, 0), (1, 0, 0)])

    def test_row_numbers_are_places_in_the_page(self):
        # Entries without text take no row; a row's number still finds its
        # entry as page start + number (the view sorts by it).
        L = self.log
        entries = [(0, 0, i, 3 if i % 3 == 1 else 4, 0) for i in range(9)] + \
                  [(1, 0, i % 60, 4, 0) for i in range(1000)]
        ref.write_log(ref.system_log(L.root, 2009, 11, 27), entries)
        r = L.run(*START, "load 20091127 -1", "page 0 0 -1", "page 0 0 2")
        first, second = r[4]["rows"], r[5]["rows"]
        self.assertEqual([row[0] for row in first[:6]], [0, 2, 3, 5, 6, 8])
        self.assertEqual([row[1] for row in first[:6]], ["00:00:%02d" % s for s in (0, 2, 3, 5, 6, 8)])
        self.assertEqual(len(first), 997)
        self.assertEqual([row[0] for row in second], list(range(9)))

    def test_cancelled_load_keeps_what_was_read(self):
        L = self.log
        ref.write_log(ref.system_log(L.root, 2009, 11, 27), [(1, 0, i, 0, 0) for i in range(10)])
        r = L.run(*START, "load 20091127 -1 4")
        self.assertEqual(r[3]["count"], 4)

    def test_event_texts_and_csv(self):
        L = self.log
        names = ['Say "cheese", please', "Caf\xe9 \xc4rger", "=HYPERLINK(1)", "plain"]
        cmds = list(START)
        entries = []
        for i, name in enumerate(names):
            mac = "00AABBCCDD1%d" % i
            cmds += ["camera %d %s 10.0.0.%d %s" % (i + 1, mac, i + 1, name), "write 4 %d 0" % (i + 1)]
        ref_entries = [(9, 0, 0, 9, 3), (9, 0, 1, 5, 12), (9, 0, 2, 10, -2), (9, 0, 3, 10, -1), (25, 61, 99, 7, 0),
                       (9, 0, 4, 3, 0), (9, 0, 5, 99, 0), (9, 0, 6, 5, 77)]
        ref.write_log(ref.camera_log(L.root, MAC, 2009, 11, 26), ref_entries)
        cmds += ["init D:\\prog", "load 20091127 -1"] + ["csv %d" % i for i in range(len(names))]
        r = L.run(*cmds)
        lines = [x["line"] for x in r[-len(names):]]
        for line, name, i in zip(lines, names, range(len(names))):
            self.assertTrue(line.endswith("\n"))
            got = next(csv.reader(io.StringIO(line)))
            want_name = "'" + name if name[0] in "=+-@" else name
            self.assertEqual(got, ["14:05:09", "Camera On", want_name, "10.0.0.%d" % (i + 1), "00AABBCCDD1%d" % i])
        # Texts: the list shows the reason of a camera-off event, the CSV not.
        r = L.run(*START, "text Live Err_Recorded Aufnahme Nr. %d fertig", "load 20091126 -1", "page 0 0 -1",
                  *["csv %d" % i for i in range(len(ref_entries))])
        rows = {row[1]: row[2] for row in r[5]["rows"]}
        self.assertEqual(rows, {"09:00:00": "Aufnahme Nr. 3 fertig", "09:00:01": "Camera Off (Connection close)",
                                "09:00:02": "Failed Camera recording (Invalid recording data)",
                                "09:00:03": "Failed Camera recording (Strange Time)",
                                "09:00:06": "Camera Off (Unknown error)", "25:61:99": "Motion Detected"})
        csv_lines = [x["line"] for x in r[6:]]
        self.assertEqual(next(csv.reader(io.StringIO(csv_lines[1])))[1], "Camera Off")
        self.assertEqual(csv_lines[4:6], ["", ""])  # types 3 and 99 have no text
        # A language text that is not a one-number format is not used as one.
        for text in ("Recorded %s", "Rec %d of %d", "Rec %n", "Rec %999d"):
            r = L.run(*START, "text Live Err_Recorded " + text, "load 20091126 -1", "csv 0")
            self.assertEqual(next(csv.reader(io.StringIO(r[-1]["line"])))[1], "Recorded (00003)", text)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--wine", action="store_true")
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
