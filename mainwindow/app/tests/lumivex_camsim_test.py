"""The viewer itself (Lumivex.exe) against the camera simulator, in the
network namespace of its wineserver: the start-up sweep in groups of four
as the simulator's request log shows it, the cameras connected and logged,
and the orderly close of a recording camera (the last file is a whole MP4,
about as long as it recorded, and listed in the index).

usage: lumivex_camsim_test.py LUMIVEX.exe INSPECTOR.exe SOURCE_DIR OUTDIR   (under winerun --netns --exec)
"""
import datetime
import glob
import os
import subprocess
import sys
import time

VIEWER, INSPECTOR, SRC, OUT = sys.argv[1:5]
sys.path.insert(0, os.path.join(SRC, "tests", "harness"))
sys.path.insert(0, os.path.join(SRC, "tools", "camsim", "tests"))
sys.path.insert(0, os.path.join(SRC, "viewer_services", "recording", "tests"))
sys.path.insert(0, os.path.join(SRC, "viewer_services", "eventlog", "tests"))
import eventlog_ref  # noqa: E402
import guitest as g  # noqa: E402
import viewer_fixture as vf  # noqa: E402
import recindex_ref  # noqa: E402
import simharness  # noqa: E402

ins = g.Inspector(INSPECTOR)
SMALL = {"media": {"width": 320, "height": 240, "fps": 25, "seconds": 8}}


class Viewer:
    def __init__(self, name, sim, cameras, general):
        self.dir = os.path.join(OUT, name)
        self.exe = vf.program_folder(self.dir, VIEWER)
        vf.write_config(self.dir, vf.camera_config(sim.iv, sim.key, cameras, general), sim.key_file)
        self.sim = sim

    def start(self):
        return g.Program(self.exe, cwd=self.dir, env={"LUMIVEX_CREDENTIAL_KEY": self.sim.key_file})

    def config(self):
        return vf.read_config(self.dir)


def test_sweep_opens_cameras_in_groups_of_four_and_logs_them_on():
    sim = simharness.Sim([{"ip": "127.0.0.%d" % (i + 2)} for i in range(10)], ["--no-mdns", "--no-ssdp"],
                         defaults=SMALL)
    try:
        cams = sim.info["cameras"]
        v = Viewer("sweep", sim, cams, {"LogItems": 0x12, "Layout": 8})
        with v.start() as p:
            frame = vf.main_frame(ins)
            sim.wait_log("http", "key", count=10, deadline=60)
            first = {}
            for e in sim.log("http", "auth"):
                first.setdefault(e["camera"], e["t"])
            ips = [c["ip"] for c in cams]
            g.check(all(ip in first for ip in ips), "key requests from %s" % sorted(first))
            groups = [ips[0:4], ips[4:8], ips[8:10]]
            for a, b in zip(groups, groups[1:]):
                g.check(max(first[i] for i in a) < min(first[i] for i in b),
                        "group %s asked after %s" % (a, b))
            g.check(min(first[i] for i in groups[1]) - max(first[i] for i in groups[0]) > 0.5,
                    "the second group came within the same tick")
            sim.wait_log("stream", "rqst", count=10, deadline=60)
            time.sleep(3)
            g.screenshot(save=os.path.join(OUT, "lumivex_sweep.png"))
            ins.post(frame["hwnd"], g.WM_CLOSE)
            g.check(p.wait(60) == 0, "exit code")
        d = datetime.date.today()
        root = os.path.join(v.dir, "Info", "Logs")
        for c in cams:
            entries = eventlog_ref.read_log(eventlog_ref.camera_log(root, c["mac"], d.year, d.month, d.day))[0]
            g.check([e[3] for e in entries].count(4) == 1, "%s: Camera On entries %s" % (c["mac"], entries))
        system = eventlog_ref.read_log(eventlog_ref.system_log(root, d.year, d.month, d.day))[0]
        g.check([e[3] for e in system] == [0, 1], "System On and Off %s" % system)
        g.check(v.config().get("General", "Layout") == "8", "Layout after the close")
    finally:
        sim.close()


def mp4_files():
    day = datetime.date.today()
    return sorted(glob.glob(os.path.join(os.environ["WINEPREFIX"], "drive_c", "__ZRVREC__", "*",
                                         "%04d%02d%02d" % (day.year, day.month, day.day), "*.mp4")))


def test_close_while_recording_leaves_a_whole_indexed_mp4():
    sim = simharness.Sim([{"ip": "127.0.0.2"}], ["--no-mdns", "--no-ssdp"], defaults=SMALL)
    try:
        cams = sim.info["cameras"]
        v = Viewer("record_close", sim, cams, {"LogItems": 0x18, "ForceRecording": 1, "Storage2": 4000000000})
        with v.start() as p:
            frame = vf.main_frame(ins)
            g.wait_until(lambda: mp4_files(), "a recording file", 60)
            started = time.monotonic()
            time.sleep(6)
            g.screenshot(save=os.path.join(OUT, "lumivex_recording.png"))
            recorded = time.monotonic() - started
            ins.post(frame["hwnd"], g.WM_CLOSE)
            g.check(p.wait(60) == 0, "exit code")
        files = mp4_files()
        last = files[-1]
        r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", last],
                           capture_output=True, text=True, timeout=60)
        g.check(r.returncode == 0 and not r.stderr.strip(), "ffprobe: %s" % r.stderr[-300:])
        duration = float(r.stdout.strip())
        g.check(recorded - 2 <= duration <= recorded + 14, "duration %.1f s for about %.1f s recorded (plus the"
                " pre-record time)" % (duration, recorded))
        records, _ = recindex_ref.read_index(os.path.join(os.path.dirname(last), "ZRVRecC.ti"))
        numbers = [rec["number"] for rec in records]
        g.check(int(os.path.basename(last)[:5]) in numbers, "%s not in the index %s" % (last, records))
    finally:
        sim.close()


def test_reconnects_except_after_authentication_failed_or_another_user():
    sim = simharness.Sim([{"ip": "127.0.0.2"}, {"ip": "127.0.0.3", "password": "other"}, {"ip": "127.0.0.4"}],
                         ["--no-mdns", "--no-ssdp"], defaults=SMALL)
    try:
        cams = sim.info["cameras"]
        dropped, wrong, taken = (c["ip"] for c in cams)
        v = Viewer("reconnect", sim, cams, {"LogItems": 0x02, "Layout": 1})
        with v.start() as p:
            frame = vf.main_frame(ins)
            sim.wait_log("stream", "rqst", camera=dropped, deadline=30)
            sim.wait_log("stream", "rqst", camera=taken, deadline=30)
            auths = lambda ip: len(sim.log("http", "auth", camera=ip))  # noqa: E731
            g.check(auths(wrong) == 1, "the wrong password was tried %d times" % auths(wrong))
            before = {ip: auths(ip) for ip in (dropped, taken)}
            sim.control(do="close", camera=dropped)
            sim.control(do="disc", camera=taken)
            g.wait_until(lambda: auths(dropped) > before[dropped], "a new key request after the drop", 20)
            time.sleep(20)  # five reconnect ticks
            g.check(auths(wrong) == 1, "Authentication failed was retried: %d key requests" % auths(wrong))
            g.check(auths(taken) == before[taken], "Another user login was retried")
            ins.post(frame["hwnd"], g.WM_CLOSE)
            g.check(p.wait(60) == 0, "exit code")
        d = datetime.date.today()
        root = os.path.join(v.dir, "Info", "Logs")
        kinds = [e[3] for e in eventlog_ref.read_log(eventlog_ref.camera_log(root, cams[0]["mac"], d.year,
                                                                               d.month, d.day))[0]]
        g.check(kinds == [4, 5, 4], "the dropped camera's log: %s" % kinds)
    finally:
        sim.close()


g.main([test_sweep_opens_cameras_in_groups_of_four_and_logs_them_on,
        test_reconnects_except_after_authentication_failed_or_another_user,
        test_close_while_recording_leaves_a_whole_indexed_mp4])
