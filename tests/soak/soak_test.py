"""The soak of the whole viewer (Lumivex.exe) against 16 simulated D1
cameras in the network namespace of its wineserver, asserting outcomes only.

The run:
  1. 16 cameras of 720 x 480 at 25 fps live and recording by their weekly
     schedule, 8 all the time and 8 by motion (the marker toggling, so that
     motion files start and end), for SOAK_MINUTES (default 3). Meanwhile
     one camera changes its format (STUP with a new clip), one loses its
     connection and comes back by itself, one goes silent past the stream
     time-out and comes back, and one is taken by another user's login (not
     retried by the viewer; it comes back at the restart). Then the orderly
     close by real clicks: the mode menu's exit button, then OK.
  2. A restart; once every camera records a file (the motion cameras' marker
     held on), a SIGKILL of the viewer's own process, found by the id of the
     process this test started.
  3. A restart, a short run, the camera tree read (all 16 connected with
     their picture size), the orderly close again.
  4. A restart into playback mode by the mode menu: the recorded-cameras
     tree lists the 16 cameras, today in the calendar gives each the day's
     icon, and a minute clicked in the maps seeks the first cell to the
     picture ffmpeg decodes from the camera's file at that time.

After each stop, the recording tree and the event log are read by the
independent readers (recindex_ref.py, eventlog_ref.py) and every listed MP4
by ffprobe and ffmpeg: whole and decodable, its duration its index entry's
within 1 s, its pictures those the camera served (framemd5 against the
clip), every finished recording listed, the totals the files' sizes, no file
changed or reused after it was listed. Figures per camera are printed.

usage: soak_test.py LUMIVEX.exe INSPECTOR.exe SOURCE_DIR OUTDIR   (under winerun --netns --exec)
A longer run by hand: SOAK_MINUTES=60 tests/harness/winerun --netns --timeout 7200 --exec -- \\
    env CAMSIM_MEDIA_DIR=build/windows/camsim-media /usr/bin/python3 tests/soak/soak_test.py ...
"""
import concurrent.futures
import datetime
import glob
import hashlib
import os
import signal
import subprocess
import sys
import time

VIEWER, INSPECTOR, SRC, OUT = sys.argv[1:5]
sys.path.insert(0, os.path.join(SRC, "tests", "harness"))
sys.path.insert(0, os.path.join(SRC, "tools", "camsim"))
sys.path.insert(0, os.path.join(SRC, "tools", "camsim", "tests"))
sys.path.insert(0, os.path.join(SRC, "viewer_services", "recording", "tests"))
sys.path.insert(0, os.path.join(SRC, "viewer_services", "eventlog", "tests"))
import eventlog_ref  # noqa: E402
import guitest as g  # noqa: E402
import recindex_ref  # noqa: E402
import simharness  # noqa: E402
import picture_match as pm  # noqa: E402
import viewer_fixture as fixture  # noqa: E402
from simcam import media  # noqa: E402

MINUTES = float(os.environ.get("SOAK_MINUTES", "3"))
CAMERAS = 16
D1 = {"width": 720, "height": 480, "fps": 25, "seconds": 8}
NEW_FORMAT = {"width": 352, "height": 240}
NEW_FORMAT_CLASS = "352X288"       # the tree names the size class of the picture, CIF for 352 x 240
MOTION_MARKER = [4000, 16000]      # on, off by media time: with 10 s of post-recording, files end
RECORD_MOTION, RECORD_CONTINUOUS = 2, 4
LOG_ALL = 0x1F                     # motion, camera, storage, recording, system
SYSTEM_ON, SYSTEM_OFF, CAMERA_ON, CAMERA_OFF, MOTION, NO_MOTION, RECORDED = 0, 1, 4, 5, 7, 8, 9
PANEL_ID, TREE_ID = 301, 1172
MODE_MENU_EXIT = 1169
IDOK = 1
STUP, DROP, SILENT, TAKEN = 1, 2, 3, 12     # camera indexes of the faults (1-3 continuous, 12 motion)
CHECKERS = 4
REC = os.path.join(os.environ["WINEPREFIX"], "drive_c", "__ZRVREC__")

ins = g.Inspector(INSPECTOR)


def say(text):
    print("soak:", text)
    sys.stdout.flush()


# ------------------------------------------------------------------ set-up
def motion_camera(i):
    return i >= CAMERAS // 2


class Viewer:
    def __init__(self, sim, cameras):
        self.dir = os.path.join(OUT, "viewer")
        self.exe = fixture.program_folder(self.dir, VIEWER)

        def schedule(i, c):
            return fixture.all_day_schedule(RECORD_MOTION if motion_camera(i) else RECORD_CONTINUOUS)
        general = [("Layout", 8), ("LogItems", LOG_ALL), ("Storage2", 8000000000)]
        fixture.write_config(self.dir, fixture.camera_config(sim.iv, sim.key, cameras, general, per_camera=schedule),
                             sim.key_file)
        self.sim = sim

    def start(self):
        return g.Program(self.exe, cwd=self.dir, env={"LUMIVEX_CREDENTIAL_KEY": self.sim.key_file})

    def logs(self):
        return os.path.join(self.dir, "Info", "Logs")


def main_frame():
    return fixture.main_frame(ins, deadline=120)


def close_in_order(p, frame):
    """The mode menu's exit button, then OK in the question, by real clicks
    at the rectangles the inspector reads."""
    exits = [w for w in ins.dump(frame["hwnd"]) if w["id"] == MODE_MENU_EXIT and w["visible"]]
    g.check(len(exits) == 1, "one exit button in the frame: %s" % exits)
    fixture.click_centre(exits[0])

    def box():
        for w in ins.windows():
            if w["class"] == "#32770" and w["visible"]:
                kids = ins.children(w["hwnd"])
                if IDOK in kids:
                    return kids
        return None
    kids = g.wait_until(box, "the close question", 30, interval=0.3)
    fixture.click_centre(kids[IDOK])
    g.check(p.wait(180) == 0, "exit code of the orderly close")


def viewer_process(p):
    """The Lumivex.exe process among the process this test started and its
    descendants (the wine launcher execs into it, or starts it)."""
    def children(pid):
        out = []
        for d in os.listdir("/proc"):
            if d.isdigit():
                try:
                    with open("/proc/%s/stat" % d) as f:
                        if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                            out.append(int(d))
                except (OSError, ValueError, IndexError):
                    pass
        return out

    def find():
        todo, found = [p.proc.pid], []
        while todo:
            pid = todo.pop()
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    if b"lumivex.exe" in f.read().lower():
                        found.append(pid)
            except OSError:
                pass
            todo += children(pid)
        return found[0] if len(found) == 1 else None
    return g.wait_until(find, "the viewer's process", 30, interval=0.5)


def resident(pid):
    """The process's resident memory now and at its peak, in kB."""
    with open("/proc/%d/status" % pid) as f:
        fields = dict(line.split(":", 1) for line in f)
    return {k: int(fields[k].split()[0]) for k in ("VmRSS", "VmHWM")}


def camera_tree(frame):
    panel = ins.children(frame["hwnd"])[PANEL_ID]
    trees = [w for w in ins.dump(panel["hwnd"]) if w["class"] == "SysTreeView32" and w["id"] == TREE_ID]
    g.check(len(trees) == 1, "one camera tree in the panel")
    return [(i["level"], i["text"]) for i in ins.tree(trees[0]["hwnd"])]


def connected_rows(rows):
    """{camera name: its second lines} under "Connected Cameras" (None while
    the tree does not begin with it: it is being rebuilt)."""
    if not rows or rows[0] != (0, "Connected Cameras"):
        return None
    out, name = {}, None
    for level, text in rows[1:]:
        if level == 0:
            break
        if level == 1:
            name = text
            out[name] = []
        elif name is not None:
            out[name].append(text)
    return out


def wait_connected(frame, cameras, sizes, deadline=120):
    """Every camera listed as connected, its picture size class (or its
    state) its second line; a line of motion may follow."""
    want = {c["name"]: ["%s:%d" % (c["ip"], c["stream_port"]), sizes.get(c["name"], "720x480")] for c in cameras}
    last = [None]

    def same():
        last[0] = camera_tree(frame)
        seen = connected_rows(last[0])
        return seen is not None and {k: v[:2] for k, v in seen.items()} == want
    try:
        g.wait_until(same, "every camera connected", deadline, interval=1)
    except g.GuiTestError:
        raise g.GuiTestError("the connected cameras: want %s\nread %s" % (want, last[0]))


# --------------------------------------------------------------- recordings
def camera_folder(cam):
    return os.path.join(REC, cam["mac"])


def day_folders(cam):
    return sorted(glob.glob(os.path.join(camera_folder(cam), "[0-9]" * 8)))


def mp4s(cam):
    """{(day, number): path} of every MP4 of the camera."""
    out = {}
    for d in day_folders(cam):
        for n, _ in recindex_ref.mp4_sizes(d).items():
            out[(os.path.basename(d), n)] = os.path.join(d, "%05d.mp4" % n)
    return out


def listed(cam):
    """{(day, number): record} of the camera's index, and its day totals."""
    out, totals = {}, {}
    for d in day_folders(cam):
        path = os.path.join(d, "ZRVRecC.ti")
        size = os.path.getsize(path) if os.path.exists(path) else 0
        g.check(size % 110 == 8 or size == 0, "%s: a torn index (%d bytes)" % (path, size))
        recs, total = recindex_ref.read_index(path)
        numbers = [r["number"] for r in recs]
        g.check(len(numbers) == len(set(numbers)), "%s: a number listed twice %s" % (path, numbers))
        for r in recs:
            out[(os.path.basename(d), r["number"])] = r
        totals[os.path.basename(d)] = total
    return out, totals


def probe_duration(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                       capture_output=True, text=True, timeout=120)
    g.check(r.returncode == 0 and not r.stderr.strip(), "%s: ffprobe: %s" % (path, r.stderr[-300:]))
    return float(r.stdout.strip())


def framemd5(path, *opts):
    r = subprocess.run(["ffmpeg", "-v", "error", *opts, "-i", path, "-map", "0:v:0", "-f", "framemd5", "-"],
                       capture_output=True, text=True, timeout=600)
    g.check(r.returncode == 0 and not r.stderr.strip(), "%s: ffmpeg framemd5: %s" % (path, r.stderr[-300:]))
    return [line.split(",")[-1].strip() for line in r.stdout.splitlines() if line and not line.startswith("#")]


class Clip:
    """The pictures a camera serves, by their framemd5, in clip order."""

    def __init__(self, path):
        self.hashes = framemd5(path)
        self.at = {h: i for i, h in enumerate(self.hashes)}
        g.check(len(self.at) == len(self.hashes), "%s: pictures repeat in the clip" % path)


def seconds(t):
    return t[0] * 3600 + t[1] * 60 + t[2]


class Ledger:
    """What the test knows of every file: the listed ones' digests (a listed
    file never changes and its number is never used again), the figures."""

    def __init__(self, cameras, clips):
        self.cameras = cameras
        self.clips = clips            # {camera index: [Clip, ...]} the pictures it may serve
        self.digest = {}              # (mac, day, number) -> md5 of a listed file
        self.checked = set()
        self.lost = []

    @staticmethod
    def md5(path):
        h = hashlib.md5()
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                h.update(block)
        return h.hexdigest()

    def check_file(self, i, cam, path, record, faults):
        duration = probe_duration(path)
        listed_seconds = seconds(record["end"]) - seconds(record["start"])
        g.check(abs(duration - listed_seconds) <= 1.0, "%s: %.2f s long, listed %s-%s (%d s)" % (
            path, duration, recindex_ref.hms(record["start"]), recindex_ref.hms(record["end"]), listed_seconds))
        r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True, text=True,
                           timeout=600)
        g.check(r.returncode == 0 and not r.stderr.strip(), "%s: ffmpeg -f null: %s" % (path, r.stderr[-300:]))
        g.check(recindex_ref.movie_times(path) is not None, "%s: listed without its movie box" % path)
        hashes = framemd5(path)
        g.check(hashes, "%s: no pictures" % path)
        breaks, places = 0, None
        for clip in self.clips[i]:
            if all(h in clip.at for h in hashes):
                places = [clip.at[h] for h in hashes]
                n = len(clip.hashes)
                breaks = sum(1 for a, b in zip(places, places[1:]) if b != (a + 1) % n)
                break
        g.check(places is not None, "%s: pictures the camera never served" % path)
        # A file begins with a whole GOP: the clip has an IDR every second.
        g.check(places[0] % D1["fps"] == 0, "%s: begins at picture %d of the clip, not at an IDR" % (path, places[0]))
        if not faults:
            g.check(breaks == 0, "%s: the pictures jump %d times in a camera that never stalled" % (path, breaks))
        return duration, len(hashes)

    def check_tree(self, stage, unfinished=None, after_kill=False):
        """Every camera's folders after a stop. `unfinished`: {mac: (day,
        number)} of the files that were being written at a kill."""
        figures, jobs = [], []
        for i, cam in enumerate(self.cameras):
            files = mp4s(cam)
            records, totals = listed(cam)
            missing = [k for k in records if k not in files]
            g.check(not missing, "%s %s: listed files that are not there: %s" % (stage, cam["name"], missing))
            unlisted = sorted(k for k in files if k not in records)
            allowed = [unfinished[cam["mac"]]] if unfinished and cam["mac"] in unfinished else []
            g.check(unlisted == allowed or set(unlisted) <= set(allowed) and not after_kill,
                    "%s %s: unlisted MP4s %s (allowed: %s)" % (stage, cam["name"], unlisted, allowed))
            # Day totals are the sizes of the listed files; the drive's
            # total is theirs (after a kill it may be short, never more).
            day_sum = {}
            for (day, n) in records:
                day_sum[day] = day_sum.get(day, 0) + os.path.getsize(files[(day, n)])
            for day, total in totals.items():
                g.check(total == day_sum.get(day, 0), "%s %s %s: day total %s, files %d" % (
                    stage, cam["name"], day, total, day_sum.get(day, 0)))
            drive_total, dates, tail = recindex_ref.read_data_ti(os.path.join(camera_folder(cam), "Data.ti"))
            g.check(tail == 0, "%s %s: torn Data.ti" % (stage, cam["name"]))
            whole = sum(day_sum.values())
            if after_kill:
                g.check(drive_total is None or drive_total <= whole, "%s %s: drive total %s over %d" % (
                    stage, cam["name"], drive_total, whole))
            else:
                g.check(drive_total == whole, "%s %s: drive total %s, files %d" % (
                    stage, cam["name"], drive_total, whole))
            # A listed file stays as it was; a new recording takes a new number.
            for key in records:
                path = files[key]
                ident = (cam["mac"],) + key
                digest = self.md5(path)
                if ident in self.digest:
                    g.check(self.digest[ident] == digest, "%s %s: listed file %s changed" % (
                        stage, cam["name"], path))
                    continue
                self.digest[ident] = digest
                jobs.append((i, cam, path, records[key], i in (STUP, DROP, SILENT, TAKEN)))
            for ident in self.digest:
                if ident[0] == cam["mac"]:
                    g.check(ident[1:] in records, "%s %s: listed file %s no longer listed" % (
                        stage, cam["name"], ident))
        # ffprobe and ffmpeg over the new files, a few at a time.
        with concurrent.futures.ThreadPoolExecutor(CHECKERS) as pool:
            for f in [pool.submit(self.check_file, *job) for job in jobs]:
                f.result()
        for i, cam in enumerate(self.cameras):
            files = mp4s(cam)
            records, _ = listed(cam)
            mine = [k for k in self.digest if k[0] == cam["mac"]]
            size = sum(os.path.getsize(files[k[1:]]) for k in mine)
            durations = [seconds(records[k[1:]]["end"]) - seconds(records[k[1:]]["start"]) for k in mine]
            figures.append("%s %s: %d files, %d bytes, %d s (%s)" % (
                cam["name"], "motion" if motion_camera(i) else "continuous", len(mine), size, sum(durations),
                " ".join(str(d) for d in durations)))
        say("%s:\n  %s" % (stage, "\n  ".join(figures)))

    def recording_now(self):
        """{mac: (day, number)} of each camera's unlisted, growing file."""
        out = {}
        for cam in self.cameras:
            records, _ = listed(cam)
            files = mp4s(cam)
            new = sorted(k for k in files if k not in records)
            if new:
                out[cam["mac"]] = (new[-1], os.path.getsize(files[new[-1]]))
        return out


# ---------------------------------------------------------------- event log
def check_event_log(v, cameras, ledger, starts, kills):
    d = datetime.date.today()
    system = [e[3] for e in eventlog_ref.read_log(eventlog_ref.system_log(v.logs(), d.year, d.month, d.day))[0]]
    on_off = [k for k in system if k in (SYSTEM_ON, SYSTEM_OFF)]
    want = []
    for run in range(starts):
        want += [SYSTEM_ON] + ([] if run in kills else [SYSTEM_OFF])
    g.check(on_off == want, "System On and Off %s, want %s" % (on_off, want))
    for i, cam in enumerate(cameras):
        path = eventlog_ref.camera_log(v.logs(), cam["mac"], d.year, d.month, d.day)
        entries, tail = eventlog_ref.read_log(path)
        g.check(tail == 0, "%s: torn camera log" % cam["name"])
        kinds = [e[3] for e in entries]
        ons = kinds.count(CAMERA_ON)
        least = starts + (1 if i in (DROP, SILENT) else 0)
        g.check(ons >= least, "%s: %d Camera On entries, want at least %d: %s" % (cam["name"], ons, least, kinds))
        if i in (DROP, SILENT, TAKEN):
            g.check(CAMERA_OFF in kinds, "%s: no Camera Off for its drop: %s" % (cam["name"], kinds))
        if motion_camera(i):
            g.check(kinds.count(MOTION) >= 2 and NO_MOTION in kinds, "%s: motion entries %s" % (cam["name"], kinds))
        else:
            g.check(MOTION not in kinds, "%s: motion logged for a camera without motion: %s" % (cam["name"], kinds))
        recorded = sorted(e[4] for e in entries if e[3] == RECORDED)
        numbers = sorted(k[2] for k in ledger.digest if k[0] == cam["mac"])
        g.check(recorded == numbers, "%s: Recorded entries %s, listed files %s" % (cam["name"], recorded, numbers))


# ----------------------------------------------------------------- playback
GRID = 4              # the 4 x 4 layout
MIN_PSNR = 30.0


def best_frame(clip_path, picture, width, height):
    """(index, PSNR) of the clip's picture, scaled to the pane, nearest the
    pane's (its title line, time line and state icon left out)."""
    refs = pm.clip_luma_blocks(clip_path, width, height, (22, 22, 4, 26))
    return pm.best_frame(refs, picture[22:height - 22, 4:width - 26])


def playback(v, p, cams, ledger, clip):
    """The mode menu's playback button; the recorded-cameras tree lists the
    16 cameras; a click on today in the calendar gives every camera the
    day's icon; the first camera dragged into the first cell shows its
    recording, and a click on a recorded minute seeks it to the picture
    ffmpeg decodes from that camera's file at that time."""
    frame = main_frame()
    kids, tree = fixture.enter_playback(ins, frame, [c["name"] for c in cams])
    panel, video = kids[fixture.SEARCH_PANEL]["rect"], kids[fixture.VIDEO]["rect"]
    fixture.choose_today(ins, v.dir, panel, tree)
    g.screenshot(save=os.path.join(OUT, "soak_playback_today.png"))

    # The first camera (the tree sorts by name) into the first cell.
    fixture.drag_camera_to_cell(ins, tree, 0, video, GRID, 0)
    pw, ph = (video[2] - video[0]) // GRID, (video[3] - video[1]) // GRID

    # Minutes inside the camera's first file: its hour, then each minute.
    cam = cams[0]
    records, _ = listed(cam)
    first = sorted(records.items(), key=lambda kv: seconds(kv[1]["start"]))[0]
    start, end = seconds(first[1]["start"]), seconds(first[1]["end"])
    places = [clip.at[h] for h in framemd5(mp4s(cam)[first[0]])]
    hx, hy, _, _ = fixture.skin_values(v.dir, "SearchHourMap")
    mx, my, _, _ = fixture.skin_values(v.dir, "SearchMinMap")
    minutes = [m for m in (start // 60 + 1, start // 60 + 2) if m * 60 < end - 2]
    g.check(minutes, "no whole minute in %s's first file (%d to %d s)" % (cam["name"], start, end))
    for minute in minutes:
        g.click(panel[0] + hx + (minute // 60) * 20 + 10, panel[1] + hy + 11)
        time.sleep(1)
        g.click(panel[0] + mx + (minute % 60) * 8 + 4, panel[1] + my + 11)
        want = places[min(len(places) - 1, (minute * 60 - start) * D1["fps"])]
        got = []

        def shown():
            shot = os.path.join(OUT, "soak_playback_seek.png")
            g.screenshot(save=shot)
            img = pm.read_image(shot)
            # The picture fills the cell inside its frame line, drawn on
            # the left and top or not: both placements are tried.
            got[:] = max((best_frame(cam["h264"], img[video[1] + d:video[1] + d + ph, video[0] + d:video[0] + d + pw],
                                     pw, ph) for d in (0, 1)), key=lambda r: r[1])
            near = min((got[0] - want) % len(clip.hashes), (want - got[0]) % len(clip.hashes))
            # The index gives the file's start to the second: a second of pictures either way.
            return got[1] >= MIN_PSNR and near <= D1["fps"]
        try:
            g.wait_until(shown, "the picture of %02d:%02d:00 in the first cell" % (minute // 60, minute % 60), 30,
                         interval=1)
        except g.GuiTestError:
            raise g.GuiTestError("the first cell shows picture %s of the clip, ffmpeg's at that time is %d" % (
                got, want))
        say("playback: %s at %02d:%02d:00 (%d s into its file) shows picture %d of its clip (%.1f dB), ffmpeg "
            "decodes picture %d" % (cam["name"], minute // 60, minute % 60, minute * 60 - start, got[0], got[1], want))
    close_in_order(p, frame)


# -------------------------------------------------------------------- the run
def run_for(seconds_, events=(), frame=None):
    """Sleeps `seconds_`, doing each (at, what, action) on the way."""
    start = time.monotonic()
    for at, what, action in sorted(events, key=lambda e: e[0]):
        left = start + at - time.monotonic()
        if left > 0:
            time.sleep(left)
        say("%.0f s: %s" % (time.monotonic() - start, what))
        action()
    left = start + seconds_ - time.monotonic()
    if left > 0:
        time.sleep(left)


def test_soak():
    new_clip = media.make_clip(simharness.media_dir(), NEW_FORMAT["width"], NEW_FORMAT["height"], D1["fps"],
                               D1["seconds"])
    scenario = [{"ip": "127.0.0.%d" % (i + 2), "stream": {"motion": MOTION_MARKER if motion_camera(i) else "off"}}
                for i in range(CAMERAS)]
    sim = simharness.Sim(scenario, ["--no-mdns", "--no-ssdp"], defaults={"media": D1})
    try:
        cams = sim.info["cameras"]
        clip = Clip(cams[0]["h264"])
        clips = {i: [clip] for i in range(CAMERAS)}
        clips[STUP].append(Clip(new_clip))
        ledger = Ledger(cams, clips)
        v = Viewer(sim, cams)
        main_seconds = MINUTES * 60
        say("16 D1 cameras for %.1f min" % MINUTES)

        # 1. The long run with the faults, then the orderly close.
        with v.start() as p:
            frame = main_frame()
            wait_connected(frame, cams, {})
            ip = lambda i: cams[i]["ip"]  # noqa: E731
            pid = viewer_process(p)
            warm = {}
            run_for(main_seconds, [
                (min(60, main_seconds * 0.1), "resident memory after the warm-up",
                 lambda: warm.update(resident(pid))),
                (main_seconds * 0.2, "STUP to %dx%d on %s" % (NEW_FORMAT["width"], NEW_FORMAT["height"], ip(STUP)),
                 lambda: sim.control(do="stup", camera=ip(STUP), media=NEW_FORMAT)),
                (main_seconds * 0.35, "connection of %s closed" % ip(DROP), lambda: sim.control(do="close",
                                                                                                  camera=ip(DROP))),
                (main_seconds * 0.5, "%s silent for 15 s" % ip(SILENT),
                 lambda: sim.control(do="silence", camera=ip(SILENT), seconds=15)),
                (main_seconds * 0.65, "%s taken by another user" % ip(TAKEN),
                 lambda: sim.control(do="disc", camera=ip(TAKEN))),
            ])
            wait_connected(frame, cams, {cams[STUP]["name"]: NEW_FORMAT_CLASS,
                                         cams[TAKEN]["name"]: "Another user login"})
            g.screenshot(save=os.path.join(OUT, "soak_before_close.png"))
            end = resident(pid)
            say("resident memory: %d kB after the warm-up, %d kB at the end (%+d kB), peak %d kB" % (
                warm["VmRSS"], end["VmRSS"], end["VmRSS"] - warm["VmRSS"], end["VmHWM"]))
            close_in_order(p, frame)
        ledger.check_tree("after the orderly close")
        check_event_log(v, cams, ledger, 1, ())

        # 2. A restart; a kill while every camera records.
        with v.start() as p:
            frame = main_frame()
            wait_connected(frame, cams, {})
            for i in range(CAMERAS):
                if motion_camera(i):
                    sim.control(do="motion", camera=cams[i]["ip"], state="on")
            first = g.wait_until(lambda: (lambda r: r if len(r) == CAMERAS else None)(ledger.recording_now()),
                                 "every camera recording", 120, interval=1)
            time.sleep(10)
            now = ledger.recording_now()
            g.check(all(now.get(mac, (None, 0))[0] == first[mac][0] and now[mac][1] > first[mac][1] for mac in first),
                    "the files being written did not all grow: %s then %s" % (first, now))
            pid = viewer_process(p)
            say("SIGKILL of the viewer's process %d while %d files are written" % (pid, len(now)))
            os.kill(pid, signal.SIGKILL)
            p.wait(60)
        unfinished = {mac: k for mac, (k, _) in now.items()}
        ledger.check_tree("after the kill", unfinished, after_kill=True)
        for cam in cams:
            path = mp4s(cam)[unfinished[cam["mac"]]]
            say("%s: the file being written at the kill, %s, %d bytes, %s" % (
                cam["name"], os.path.basename(path), os.path.getsize(path),
                "finished" if recindex_ref.movie_times(path) else "without its movie box"))
        before = {cam["mac"]: max(k for k in mp4s(cam)) for cam in cams}

        # 3. A restart, a short run, the orderly close.
        with v.start() as p:
            frame = main_frame()
            wait_connected(frame, cams, {})
            time.sleep(30)
            wait_connected(frame, cams, {})
            g.screenshot(save=os.path.join(OUT, "soak_last.png"))
            close_in_order(p, frame)
        ledger.check_tree("after the last close", unfinished)
        for cam in cams:
            after = [k for k in listed(cam)[0] if k > before[cam["mac"]]]
            g.check(after, "%s: nothing recorded after the restart" % cam["name"])
        check_event_log(v, cams, ledger, 3, (1,))

        # 4. Playback of what was recorded, through the real window.
        with v.start() as p:
            playback(v, p, cams, ledger, clip)
        ledger.check_tree("after the playback run", unfinished)
    finally:
        sim.close()


g.main([test_soak])
