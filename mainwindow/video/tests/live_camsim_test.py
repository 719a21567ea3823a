#!/usr/bin/python3
"""The live slots over the real engine and key client (live_camsim_tool)
against the camera simulator, in the private network namespace the test
runs in. The simulator's request log is the independent witness of what
reached the cameras; recorded files are judged by ffprobe and by ffmpeg's
decoded-picture hashes against the clip the camera served.

Usage: live_camsim_test.py CASE [--wine] TOOL
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "camsim", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "viewer_services", "recording", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "viewer_services", "eventlog", "tests"))
import eventlog_ref  # noqa: E402
import recindex_ref  # noqa: E402
import simharness  # noqa: E402

FAILS = []
SMALL = {"media": {"width": 320, "height": 240, "fps": 25, "seconds": 8}}


def check(cond, what):
    if not cond:
        FAILS.append(what)
        print("FAIL:", what)


def only_loopback():
    links = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True, check=True).stdout.splitlines()
    return [line.split(":")[1].strip() for line in links] == ["lo"]


class Run:
    def __init__(self, wine, tool):
        self.wine, self.tool = wine, tool

    def path(self, unix):
        return "Z:" + unix.replace("/", "\\") if self.wine else unix

    def __call__(self, sim, args, seconds):
        env = dict(os.environ, LUMIVEX_CREDENTIAL_KEY=sim.key_file, LUMIVEX_SSDP_DOMAIN=simharness.DOMAIN)
        # Under Wine the messages go through a window and its message loop.
        cmd = (["wine", self.tool, "--window", "1"] if self.wine else [self.tool]) + ["--seconds", str(seconds)] + args
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=seconds + 90, env=env)
        check(out.returncode == 0, "tool exit code %d: %s" % (out.returncode, out.stderr[-2000:]))
        self.stderr = out.stderr
        events = [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]
        for e in events:
            print("  ", json.dumps(e)[:300])
        return events


def cam_arg(sim, i, key=None, user="admin", password="1234"):
    c = sim.info["cameras"][i]
    return ["--cam", "%d:%s:%s:%s:%s" % (i if key is None else key, c["ip"], c["mac"], user, password)]


def ev(events, name, key=None, **fields):
    return [e for e in events if e["ev"] == name and (key is None or e["key"] == key)
            and all(e.get(k) == v for k, v in fields.items())]


def logs(events, type_):
    return ev(events, "log", type=type_)


def ffprobe(path, *entries):
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        ",".join(entries), "-of", "json", path], capture_output=True, text=True)
    return r.returncode, r.stderr, json.loads(r.stdout or "{}")


def duration(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                       capture_output=True, text=True)
    return float(r.stdout.strip() or 0)


def picture_hashes(path):
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "framemd5", "-"], capture_output=True, text=True)
    return [line.rsplit(",", 1)[1].strip() for line in r.stdout.splitlines() if line and not line.startswith("#")]


def clip_offset(rec, clip):
    """Where the recording's pictures begin in the looping clip, or None
    when they are not one unbroken run of it."""
    n = len(clip)
    for k in range(n):
        if all(rec[i] == clip[(k + i) % n] for i in range(len(rec))):
            return k
    return None


def recorded_files(events):
    return [e for e in ev(events, "record_stopped") if e["path"]]


def unix_path(run, p):
    return p[2:].replace("\\", "/") if run.wine else p


def judge_file(run, sim, e, cam=0, width=320):
    """ffprobe clean, the length that the slot reported, the served clip's pictures."""
    path = unix_path(run, e["path"])
    check(os.path.exists(path), "file %s exists" % path)
    if not os.path.exists(path):
        return None
    rc, err, info = ffprobe(path, "stream=width,height")
    check(rc == 0 and not err.strip(), "ffprobe -v error on %s: %s" % (path, err))
    streams = info.get("streams") or [{}]
    check(streams[0].get("width") == width, "%s: width %s, want %d" % (path, streams[0].get("width"), width))
    d = duration(path)
    check(e["end"] > 0 and abs((e["end"] - e["start"]) - d) <= 1.0,
          "%s: end - start %s against duration %.2f" % (path, e["end"] - e["start"], d))
    rec = picture_hashes(path)
    clip = picture_hashes(sim.info["cameras"][cam]["h264"])
    k = clip_offset(rec, clip) if rec and clip else None
    check(rec and k is not None, "%s: %d pictures are an unbroken run of the served clip" % (path, len(rec)))
    return k


def case_auth_fail(run, work):
    sim = simharness.Sim([{"ip": "127.0.0.2", "password": "other"}], ["--no-mdns", "--no-ssdp"])
    try:
        events = run(sim, cam_arg(sim, 0), 9)
        check(len(sim.log("http", "auth", "127.0.0.2")) == 1, "exactly one key request")
        check(not sim.log("stream"), "no stream request")
        check(len(ev(events, "connect")) == 1, "no retry after 'Authentication failed'")
        check(ev(events, "connected", 0, result=10, status="Authentication failed"), "status Authentication failed")
    finally:
        sim.close()


def case_hostile_key(run, work):
    sim = simharness.Sim([{"ip": "127.0.0.2", "http": "hostile_key"}], ["--no-mdns", "--no-ssdp"])
    try:
        events = run(sim, cam_arg(sim, 0), 7)
        check(not sim.log("stream"), "no stream request anywhere")
        check(all(e["camera"] in (None, "127.0.0.2") for e in sim.log()), "no connection to any other address")
        got = ev(events, "connected", 0)
        # The key client refuses a reply without a usable key as a bad reply.
        check(got and all(e["result"] == 10 and e["status"] == "Server Error" for e in got),
              "the key is refused: %s" % got)
        check(not ev(events, "connected", 0, result=0), "never connected")
    finally:
        sim.close()


def case_silent_page(run, work):
    sim = simharness.Sim([{"ip": "127.0.0.2", "http": "silent"}], ["--no-mdns", "--no-ssdp"])
    try:
        events = run(sim, cam_arg(sim, 0), 17)
        timeouts = ev(events, "connected", 0, result=13, status="connect timeout")
        check(timeouts and timeouts[0]["t"] >= 9500, "the watchdog ends the key request: %s" % timeouts)
        later = [e for e in ev(events, "connect", 0) if timeouts and e["t"] >= timeouts[0]["t"]]
        check(later and later[0]["answer"] == 0, "a later reconnect asks again")
        check(len(sim.log("http", None, "127.0.0.2")) >= 2, "a second key request reached the camera")
    finally:
        sim.close()


def case_unanswered(run, work):
    sim = simharness.Sim([{"ip": "127.0.0.2", "http": "unanswered"}], ["--no-mdns", "--no-ssdp"])
    try:
        events = run(sim, cam_arg(sim, 0), 11)
        fails = ev(events, "connected", 0, result=10, status="not connected")
        check(len(fails) >= 2, "each key request ends by its connect time-out: %d" % len(fails))
    finally:
        sim.close()


def case_dropped(run, work):
    cams = [{"ip": "127.0.0.2", "stream": {"events": [{"at_frame": 75, "do": "close"}]}}]
    sim = simharness.Sim(cams, ["--no-mdns", "--no-ssdp"], defaults=SMALL)
    try:
        events = run(sim, cam_arg(sim, 0), 14)
        on = ev(events, "connected", 0, result=0)
        lost = ev(events, "exception", 0)
        check(len(on) >= 2 and lost, "connected %d times, lost %d" % (len(on), len(lost)))
        check(len(sim.log("http", "auth", "127.0.0.2")) >= 2, "a new key request after the drop")
        check(len(sim.log("stream", "rqst", "127.0.0.2")) == len(on), "one stream request per connect")
        check(len(logs(events, 4)) == len(on), "'Camera On' once per connect")
        # On and off alternate: every loss of a camera that was on, once.
        marks = [e["type"] for e in sorted(logs(events, 4) + logs(events, 5), key=lambda e: e["t"])]
        check(marks[:len(marks) - len(marks) % 2] == [4, 5] * (len(marks) // 2) and len(marks) >= 3,
              "'Camera On' and 'Camera Off' alternate: %s" % marks)
    finally:
        sim.close()


def case_moved(run, work):
    cams = [{"ip": "127.0.0.2"}, {"ip": "127.0.0.3"}]
    sim = simharness.Sim(cams, ["--no-mdns", "--no-ssdp"], defaults=SMALL)
    try:
        events = run(sim, cam_arg(sim, 0) + ["--move-at", "5:0:127.0.0.3"], 10)
        check(len(sim.log("stream", "rqst", "127.0.0.2")) == 1, "one stream at the old address")
        check(len(sim.log("stream", "rqst", "127.0.0.3")) == 1, "reopened once at the new address")
        check(sim.log("stream", "peer_gone", "127.0.0.2"), "the old stream was closed")
        check(len(ev(events, "connected", 0, result=0)) == 2, "connected at both addresses")
    finally:
        sim.close()


def case_hidden(run, work):
    sim = simharness.Sim([{"ip": "127.0.0.2"}], ["--no-mdns", "--no-ssdp"], defaults=SMALL)
    try:
        events = run(sim, cam_arg(sim, 0) + ["--report-at", "5", "--show-at", "5.5:0", "--report-at", "9"], 9.5)
        reports = ev(events, "report", 0)
        check(len(reports) == 2, "two reports")
        if len(reports) == 2:
            check(reports[0]["pictures"] == 0 and reports[0]["frames"] > 25,
                  "in no pane: it streams and nothing is drawn: %s" % reports[0])
            check(reports[1]["pictures"] > 25, "shown: its pictures are drawn: %s" % reports[1])
        check(ev(events, "show", 0, answer=0), "shown")
    finally:
        sim.close()


def case_record(run, work):
    sim = simharness.Sim([{"ip": "127.0.0.2"}], ["--no-mdns", "--no-ssdp"], defaults=SMALL)
    try:
        folder = tempfile.mkdtemp(prefix="rec.", dir=work)
        events = run(sim, cam_arg(sim, 0) + ["--layout", "0", "--record", "0:4:0:%s" % run.path(folder),
                                             "--stop-at", "9:0"], 10)
        files = recorded_files(events)
        check(len(files) == 1, "one file: %s" % files)
        for e in files:
            judge_file(run, sim, e)
        issued = [e["key"] for e in sim.log("http", "key")]
        check(issued and not any(k in run.stderr for k in issued), "no diagnostic carries the camera's key")
    finally:
        sim.close()


def case_motion(run, work):
    cams = [{"ip": "127.0.0.2", "stream": {"events": [{"at_frame": 150, "do": "motion", "state": "on"}]}}]
    sim = simharness.Sim(cams, ["--no-mdns", "--no-ssdp"], defaults=SMALL)
    try:
        folder = tempfile.mkdtemp(prefix="rec.", dir=work)
        events = run(sim, cam_arg(sim, 0) + ["--record", "0:2:2:%s" % run.path(folder), "--stop-at", "11:0"], 12)
        check(ev(events, "log", 0, type=7), "'Motion Detected' logged")
        files = recorded_files(events)
        check(len(files) == 1 and files[0]["type"] == 2, "one motion file: %s" % files)
        for e in files:
            k = judge_file(run, sim, e)
            # The trigger is picture 150 (6 s of media time): the file holds
            # the 2 pre-record seconds before it, within a second.
            check(k is not None and 25 <= 150 - k <= 75, "pictures before the trigger: %s" % (None if k is None else 150 - k))
    finally:
        sim.close()


def case_stup(run, work):
    cams = [{"ip": "127.0.0.2", "stream": {"events": [
        {"at_frame": 125, "do": "stup", "media": {"width": 176, "height": 144}}]}}]
    sim = simharness.Sim(cams, ["--no-mdns", "--no-ssdp"], defaults=SMALL)
    try:
        folder = tempfile.mkdtemp(prefix="rec.", dir=work)
        events = run(sim, cam_arg(sim, 0) + ["--record", "0:4:0:%s" % run.path(folder), "--stop-at", "11:0"], 12)
        files = recorded_files(events)
        check(len(files) == 2, "the new format ends one file and starts the next: %s" % files)
        widths = []
        for e in files:
            rc, err, info = ffprobe(unix_path(run, e["path"]), "stream=width,height")
            check(rc == 0 and not err.strip(), "ffprobe -v error: %s" % err)
            s = (info.get("streams") or [{}])[0]
            widths.append((s.get("width"), s.get("height")))
        check(widths == [(320, 240), (176, 144)], "sizes of the two files: %s" % widths)
    finally:
        sim.close()


def case_close_recording(run, work):
    sim = simharness.Sim([{"ip": "127.0.0.2"}], ["--no-mdns", "--no-ssdp"], defaults=SMALL)
    try:
        folder = tempfile.mkdtemp(prefix="rec.", dir=work)
        events = run(sim, cam_arg(sim, 0) + ["--record", "0:4:0:%s" % run.path(folder), "--close-at", "6:0",
                                             "--move-at", "7:0:127.0.0.2", "--stop-at", "12:0"], 13)
        files = recorded_files(events)
        check(len(files) == 2, "the closed stream's file and the next one: %s" % files)
        for e in files:
            judge_file(run, sim, e)
        check(len(sim.log("stream", "peer_gone", "127.0.0.2")) >= 1, "the stream was closed")
    finally:
        sim.close()


def case_sixteen(run, work):
    """16 cameras connect, show, record by schedule, and every file holds what its camera sent."""
    sim = simharness.Sim([{"ip": "127.0.0.%d" % (i + 2)} for i in range(16)], ["--no-mdns", "--no-ssdp"],
                         defaults=SMALL)
    try:
        folders = [tempfile.mkdtemp(prefix="rec%d." % i, dir=work) for i in range(16)]
        args = []
        for i in range(16):
            args += cam_arg(sim, i) + ["--layout", str(i), "--record", "%d:4:0:%s" % (i, run.path(folders[i])),
                                       "--stop-at", "9:%d" % i]
        events = run(sim, args + ["--report-at", "8"], 11)
        check(len({e["key"] for e in ev(events, "connected", result=0)}) == 16, "16 cameras connected")
        check(all(e["pictures"] > 25 for e in ev(events, "report")) and len(ev(events, "report")) == 16,
              "every camera is drawn")
        files = recorded_files(events)
        check(sorted(e["key"] for e in files) == list(range(16)), "one file per camera: %s" % [e["key"] for e in files])
        for e in files:
            judge_file(run, sim, e, cam=e["key"])
        check(all(not e["answer"] == 0 for e in ev(events, "record_start")), "every start posted")
    finally:
        sim.close()


def case_record_index(run, work):
    """Through the recording manager (Windows build: it names files by drive
    letter): a file closed with its stream is indexed and its record lock
    released, so the next start after the reconnect succeeds; the reference
    reader lists both files with their times."""
    sim = simharness.Sim([{"ip": "127.0.0.2"}], ["--no-mdns", "--no-ssdp"], defaults=SMALL)
    try:
        program = tempfile.mkdtemp(prefix="program.", dir=work)
        events = run(sim, cam_arg(sim, 0) + ["--manager", "2:" + run.path(program), "--record", "0:4:0:-",
                                             "--close-at", "6:0", "--move-at", "7:0:127.0.0.2",
                                             "--stop-at", "12:0"], 13)
        starts = ev(events, "record_start", 0)
        check([e["answer"] for e in starts] == [1, 1], "two starts, the second after the first file was indexed: %s"
              % [e["answer"] for e in starts])
        mac = sim.info["cameras"][0]["mac"]
        root = os.path.join(os.environ["WINEPREFIX"], "drive_c", "__ZRVREC__", mac)
        days = sorted(d for d in os.listdir(root) if d.isdigit()) if os.path.isdir(root) else []
        check(len(days) == 1, "one day folder: %s" % days)
        recs = recindex_ref.read_index(os.path.join(root, days[0], "ZRVRecC.ti"))[0] if days else []
        check([r["number"] for r in recs] == [0, 1] and all(r["type"] == 4 for r in recs), "index: %s" % recs)
        for r in recs:
            path = os.path.join(root, days[0], "%05d.mp4" % r["number"])
            rc, err, _ = ffprobe(path, "stream=width")
            check(rc == 0 and not err.strip(), "%s: ffprobe %s" % (path, err))
            secs = lambda h: h[0] * 3600 + h[1] * 60 + h[2]  # noqa: E731
            check(abs(secs(r["end"]) - secs(r["start"]) - duration(path)) <= 1.0,
                  "%s: index %s-%s against duration %.2f" % (path, r["start"], r["end"], duration(path)))
        cams = recindex_ref.read_cameras(os.path.join(program, "zrvrec.ti"))
        check([c["key"] for c in cams] == [mac] and cams[0]["mask"] & 4, "camera table: %s" % cams)
    finally:
        sim.close()


def case_event_log(run, work):
    """The camera's day log, read by the reference reader: 'Camera On' and
    'Camera Off' alternate, once per connect and per loss; 'Motion Detected'
    once per motion period and 'No Motion' after each."""
    cams = [{"ip": "127.0.0.2", "stream": {"motion": [2000, 2000],
                                           "events": [{"at_frame": 200, "do": "close"}]}}]
    sim = simharness.Sim(cams, ["--no-mdns", "--no-ssdp"], defaults=SMALL)
    try:
        program = tempfile.mkdtemp(prefix="program.", dir=work)
        events = run(sim, cam_arg(sim, 0) + ["--event-log", run.path(program)], 15)
        mac = sim.info["cameras"][0]["mac"]
        root = os.path.join(program, "Info", "Logs")
        logs_found = [os.path.join(r, f) for r, _, fs in os.walk(root) for f in fs
                      if f.endswith(".log") and os.path.basename(r) == mac]
        check(len(logs_found) == 1, "one day log of the camera: %s" % logs_found)
        entries = eventlog_ref.read_log(logs_found[0])[0] if logs_found else []
        types = [e[3] for e in entries]
        onoff = [t for t in types if t in (4, 5)]
        motion = [t for t in types if t in (7, 8)]
        connects = len(ev(events, "connected", 0, result=0))
        check(onoff[:len(onoff) - len(onoff) % 2] == [4, 5] * (len(onoff) // 2) and onoff.count(4) == connects
              and connects >= 2, "on and off: %s, %d connects" % (onoff, connects))
        check(motion[:len(motion) - len(motion) % 2] == [7, 8] * (len(motion) // 2) and motion.count(7) >= 3,
              "motion periods: %s" % motion)
    finally:
        sim.close()


def case_search(run, work):
    sim = simharness.Sim([], ["--no-mdns", "--count", "300"], defaults=SMALL)
    try:
        events = run(sim, ["--search-at", "0.5"], 22)
        got = ev(events, "search")
        check(len(got) == 1 and got[0]["count"] == 255, "255 results: %s" % [e["count"] for e in got])
        if got:
            macs = {c["mac"] for c in sim.info["cameras"]}
            check(len(set(got[0]["ids"])) == 255 and set(got[0]["ids"]) <= macs, "distinct cameras of the run")
    finally:
        sim.close()


def main():
    args = sys.argv[1:]
    case = args.pop(0)
    wine = args[0] == "--wine"
    if wine:
        args.pop(0)
    if not only_loopback():
        sys.exit("not in a private network namespace")
    work = tempfile.mkdtemp(prefix="live-camsim-", dir=os.getcwd())
    globals()["case_" + case](Run(wine, args[0]), work)
    print("%s: %d failures" % (case, len(FAILS)))
    sys.exit(1 if FAILS else 0)


if __name__ == "__main__":
    main()
