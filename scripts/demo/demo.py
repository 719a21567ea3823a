#!/usr/bin/python3
"""The demo: the viewer (or, with --ip-utility, the IP utility) under Wine
against the simulated fleet of tools/camsim/scenarios/demo.json.

Runs inside the network namespace tests/harness/netns-run made for it (the
script refuses anything else): the simulator, the Wine programs and their
wineserver all live there, so no packet leaves the machine.

The demo folder keeps what a user would keep between runs:
  prefix/                    the Wine prefix (without a Z: drive, so that the
                             setup window's drives are only C: and D:)
  prefix/drive_c/Lumivex/    the viewer with its skin, language files and
                             Info\\ (configuration, credential key, logs)
  recordings/                drive D:, the recording drive of the first run
  credential.key             the random credential key of this folder, given
                             to the simulator and to the programs
  camsim/                    the simulator's request log and clip cache
  screenshots/               pictures of the running program (without a
                             display of the caller's, the demo's own Xvfb)

The first run writes a configuration of 16 of the 17 cameras (credentials
enciphered with the folder's key, half the cameras recording all the time and
half by motion, a quota on D:); the 17th is left for the camera search and the
add-camera dialog. Later runs keep whatever the user changed.

The program ends in order when the user closes it, on Ctrl+C (the window is
sent WM_CLOSE, as any outside close, so recordings are finalised and indexed)
and after --for SECONDS. The simulator, the display and the wineserver the
demo started are then stopped, each by its own process id.

usage: demo.py --build BUILD_DIR --demo DEMO_DIR [--ip-utility] [--for SECONDS]
"""
import argparse
import glob
import json
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "tests", "harness"))
sys.path.insert(0, os.path.join(TOP, "iputility", "tests"))
import guitest as g  # noqa: E402
import viewer_fixture as vf  # noqa: E402

DOMAIN = "zarvo-demo.example"
SCENARIO = os.path.join(TOP, "tools", "camsim", "scenarios", "demo.json")
CAMSIM = os.path.join(TOP, "tools", "camsim", "camsim")
FRAME_TITLE = "Zarvo View"
UTILITY_TITLE = "Zarvo IP Utility"
CONFIGURED = 16          # cameras in the first configuration; the 17th is found by the search
QUOTA = 8 * 1000 ** 3    # bytes of recordings kept on D: before the oldest day goes
LAYOUT_4X4 = 8
RECORD_MOTION, RECORD_CONTINUOUS = 2, 4
SHOT_EVERY = 10.0
WM_CLOSE = 0x0010


def say(text):
    print("demo: " + text, flush=True)


class Demo:
    def __init__(self, args):
        self.args = args
        self.dir = os.path.abspath(args.demo)
        self.build = os.path.abspath(args.build)
        self.prefix = os.path.join(self.dir, "prefix")
        self.key_file = os.path.join(self.dir, "credential.key")
        self.shots = os.path.join(self.dir, "screenshots")
        self.sim = self.xvfb = self.program = self.peer = None
        self.stop_asked = False
        # The inspector (guitest) and every Wine command run with these.
        os.environ.update(WINEPREFIX=self.prefix, WINEARCH="win32", WINEDEBUG="-all",
                          WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", LUMIVEX_SSDP_DOMAIN=DOMAIN)
        self.env = os.environ
        self.inspector = None

    # ---- the demo folder
    def make_key(self):
        if os.path.exists(self.key_file):
            return
        fd = os.open(self.key_file + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(secrets.token_bytes(32).hex() + "\n")
        os.replace(self.key_file + ".new", self.key_file)
        say("made a random credential key for this demo folder: " + self.key_file)

    def key(self):
        raw = bytes.fromhex(open(self.key_file).read().strip())
        return raw[:16], raw[16:]

    def make_prefix(self):
        if os.path.exists(os.path.join(self.prefix, ".lumivex-demo")):
            return
        say("making the Wine prefix (once; this takes a minute)")
        shutil.rmtree(self.prefix, ignore_errors=True)
        # winerun makes its base prefix with the project's Wine settings
        # (renderer, pinned fonts); its run keeps the prefix, which is copied
        # whole, not as links into the base.
        keep = tempfile.mkdtemp(prefix="lumivex-demo-")
        out = os.path.join(keep, "prefix-path")
        subprocess.run([os.path.join(TOP, "tests", "harness", "winerun"), "--no-root-drive", "--exec", "sh", "-c",
                        'echo "$WINEPREFIX" > "%s"' % out], check=True, env=dict(os.environ, LUMIVEX_KEEP_RUN="1"),
                       stdout=subprocess.DEVNULL)
        run_prefix = open(out).read().strip()
        subprocess.run(["cp", "-a", run_prefix, self.prefix], check=True)
        shutil.rmtree(os.path.dirname(run_prefix), ignore_errors=True)
        shutil.rmtree(keep, ignore_errors=True)
        recordings = os.path.join(self.dir, "recordings")
        os.makedirs(recordings, exist_ok=True)
        d = os.path.join(self.prefix, "dosdevices", "d:")
        if os.path.lexists(d):
            os.remove(d)
        os.symlink(recordings, d)
        open(os.path.join(self.prefix, ".lumivex-demo"), "w").close()

    def install_inspector(self):
        # The window inspector reads the program's windows for the orderly
        # close; without a Z: drive Wine starts only programs inside the
        # prefix.
        tools = os.path.join(self.prefix, "drive_c", "demo-tools")
        os.makedirs(tools, exist_ok=True)
        shutil.copy(os.path.join(self.build, "tests", "inspector", "inspector.exe"), tools)
        self.inspector = g.Inspector(os.path.join(tools, "inspector.exe"))

    def install(self, name, files, folders=()):
        """Copies the built program (and what it needs beside it) into
        C:\\<name>; the Info folder stays."""
        dest = os.path.join(self.prefix, "drive_c", name)
        os.makedirs(os.path.join(dest, "Info"), exist_ok=True)
        for f in files:
            if os.path.exists(f):
                shutil.copy(f, dest)
        for f in folders:
            target = os.path.join(dest, os.path.basename(f))
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(f, target)
        shutil.copy(self.key_file, os.path.join(dest, "Info", "CredentialKey.txt"))
        return dest

    def write_first_configuration(self, folder, cameras):
        if os.path.exists(os.path.join(folder, "Info", "NVRConfigData.ini")):
            return

        def schedule(i, c):
            return vf.all_day_schedule(RECORD_CONTINUOUS if i < CONFIGURED // 2 else RECORD_MOTION)
        general = [("Layout", LAYOUT_4X4), ("Storage3", QUOTA), ("LogItems", 255)]
        vf.write_config(folder, vf.camera_config(*self.key(), cameras[:CONFIGURED], general, per_camera=schedule))
        say("first run: %d of the %d cameras configured (8 recording all the time, 8 by motion, a quota of "
            "%d GB on D:); the last one is left for the camera search" % (CONFIGURED, len(cameras), QUOTA // 10 ** 9))

    # ---- processes
    def start_xvfb(self):
        """Starts Xvfb and waits until it answers; what went wrong, or None."""
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten",
                                      "tcp", "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.dir, "xvfb.log"), "a"), start_new_session=True)
        os.close(w)
        number = os.read(r, 16).decode().strip()
        os.close(r)
        if not number:
            return "no display number (Xvfb ended with %s)" % self.xvfb.wait()
        self.env["DISPLAY"] = os.environ["DISPLAY"] = ":" + number
        # Wine's desktop process gives up on a display that does not answer
        # yet, and every program of the prefix then fails to make a window.
        deadline = time.monotonic() + 60
        while True:
            probe = subprocess.run(["xdpyinfo"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if probe.returncode == 0:
                return None
            if self.xvfb.poll() is not None:
                return "Xvfb on :%s ended with %s" % (number, self.xvfb.returncode)
            if time.monotonic() > deadline:
                return "no answer on :%s within 60 s (%s)" % (number, probe.stderr.strip())
            time.sleep(0.2)

    def start_display(self):
        shown = os.environ.get("DISPLAY", "")
        if shown:
            if subprocess.run(["xdpyinfo"], capture_output=True, env=self.env).returncode == 0:
                say("showing the window on DISPLAY=" + shown)
                return False
            say("DISPLAY=%s cannot be reached from the demo's network namespace (a display over TCP cannot);"
                " using a display of its own" % shown)
        # A display that does not come up (Xvfb may lose a race for its
        # display number with another server starting at the same moment)
        # is given one more try before the demo gives up.
        for attempt in (1, 2):
            problem = self.start_xvfb()
            if not problem:
                break
            if self.xvfb.poll() is None:
                self.xvfb.kill()
            self.xvfb.wait()
            if attempt == 2:
                raise SystemExit("demo: the display of its own (Xvfb) did not start: %s; see %s" % (
                    problem, os.path.join(self.dir, "xvfb.log")))
        os.makedirs(self.shots, exist_ok=True)
        say("no display given: the demo runs on its own Xvfb and writes screenshots to " + self.shots)
        return True

    def start_wineserver(self):
        # A server of this prefix started outside the namespace would hold
        # the programs' sockets there.
        # (Wine's helper processes inherit the output handles, so these are
        # not captured: a pipe would stay open as long as they run.)
        quiet = {"env": self.env, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        subprocess.run(["wineserver", "-k"], **quiet)
        subprocess.run(["wineserver", "-p"], check=True, **quiet)
        subprocess.run(["timeout", "-k", "5", "60", "wine", "cmd", "/c", "exit"], **quiet)

    def start_simulator(self):
        state = os.path.join(self.dir, "camsim")
        os.makedirs(state, exist_ok=True)
        ready = os.path.join(state, "ready.json")
        if os.path.exists(ready):
            os.remove(ready)
        cmd = [CAMSIM, "--scenario", SCENARIO, "--key-file", self.key_file, "--domain", DOMAIN,
               "--log", os.path.join(state, "requests.log"), "--ready-file", ready,
               "--control", os.path.join(state, "control.sock"),
               "--media-dir", os.environ.get("CAMSIM_MEDIA_DIR") or os.path.join(state, "media")]
        err = open(os.path.join(state, "stderr.log"), "w")
        self.sim = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
        say("starting the simulated cameras (the first run makes their clips with ffmpeg)")
        deadline = time.monotonic() + 300
        while not os.path.exists(ready):
            if self.sim.poll() is not None:
                raise SystemExit("demo: the simulator ended: " + open(err.name).read()[-2000:])
            if time.monotonic() > deadline:
                raise SystemExit("demo: the simulator did not become ready")
            time.sleep(0.1)
        info = json.load(open(ready))
        say("%d simulated cameras on %s .. %s (user admin, password 1234)" %
            (len(info["cameras"]), info["cameras"][0]["ip"], info["cameras"][-1]["ip"]))
        return info["cameras"]

    def start_program(self, folder, exe):
        log = open(os.path.join(self.dir, "program.log"), "w")
        self.program = subprocess.Popen(["wine", os.path.join(folder, exe)], cwd=folder, env=self.env,
                                        stdout=log, stderr=log, start_new_session=True)
        say("started %s (process %d)" % (exe, self.program.pid))

    def top_window(self, title):
        try:
            found = [w for w in self.inspector.top(title) if w["text"] == title]
        except (g.GuiTestError, subprocess.SubprocessError) as e:
            say("cannot read the windows: %s" % e)
            return None
        return found[0] if found else None

    def screenshot(self, name):
        path = os.path.join(self.shots, name)
        try:
            g.screenshot(save=path)
        except (g.GuiTestError, subprocess.SubprocessError):
            return None
        return path

    def run_until_done(self, title, shot_name, own_display):
        end = time.monotonic() + self.args.seconds if self.args.seconds else None
        next_shot = time.monotonic() + SHOT_EVERY
        shot = 0
        while self.program.poll() is None and not self.stop_asked:
            now = time.monotonic()
            if end is not None and now >= end:
                break
            if own_display and now >= next_shot:
                shot += 1
                self.screenshot("%s-%03d.png" % (shot_name, shot))
                next_shot = now + SHOT_EVERY
            time.sleep(0.2)
        if self.program.poll() is not None:
            say("the program ended by itself (exit code %d)" % self.program.returncode)
            return self.program.returncode
        if own_display or self.args.seconds:
            os.makedirs(self.shots, exist_ok=True)
            self.screenshot(shot_name + "-before-last.png")
            time.sleep(3)
            self.screenshot(shot_name + "-last.png")
        win = self.top_window(title)
        if win is None:
            say("no %s window to close; stopping the program" % title)
            self.program.kill()
            return self.program.wait()
        if self.args.seconds:
            self.record_windows(win, shot_name)
        say("closing the program in order")
        self.inspector.post(win["hwnd"], WM_CLOSE)
        try:
            code = self.program.wait(120)
        except subprocess.TimeoutExpired:
            say("the program did not end within 120 s; stopping it")
            self.program.kill()
            code = self.program.wait()
        say("the program ended (exit code %d)" % code)
        return code

    def record_windows(self, win, shot_name):
        """What the window inspector reads of the program before it closes
        (its windows, and the items of its lists and trees), kept beside the
        last screenshot."""
        seen = {"windows": self.inspector.dump(win["hwnd"]), "lists": {}, "trees": {}}
        for w in seen["windows"]:
            kind = w["class"].lower()
            try:
                if kind == "syslistview32":
                    seen["lists"][str(w["hwnd"])] = self.inspector.listview(w["hwnd"])
                elif kind == "systreeview32":
                    seen["trees"][str(w["hwnd"])] = self.inspector.tree(w["hwnd"])
            except g.GuiTestError as e:
                say("cannot read window %s: %s" % (w["hwnd"], e))
        with open(os.path.join(self.shots, shot_name + "-last-windows.json"), "w") as f:
            json.dump(seen, f, indent=1)

    def stop_all(self):
        if self.program is not None and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for p in (self.sim, self.xvfb):
            if p is not None and p.poll() is None:
                p.terminate()
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.peer is not None:
            self.peer.close()

    # ---- the two programs
    def viewer(self, own_display):
        app = os.path.join(self.build, "mainwindow", "app")
        folder = self.install("Lumivex", [os.path.join(app, "Lumivex.exe"), os.path.join(app, "xvidcore.dll")] +
                              sorted(glob.glob(os.path.join(app, "Lumivexlang_*.ini"))), [os.path.join(app, "Skin")])
        cameras = self.start_simulator()
        self.write_first_configuration(folder, cameras)
        self.start_program(folder, "Lumivex.exe")
        return self.run_until_done(FRAME_TITLE, "viewer", own_display)

    def utility(self, own_display):
        import utility_netns as net
        folder = self.install("ZarvoIPUtility", [os.path.join(self.build, "iputility", "ZarvoIPUtility.exe")])
        # The simulator first: it starts only where loopback is the one
        # interface. The utility then needs the addresses of a real adapter:
        # a veth pair into a second namespace of this demo, linked to
        # nothing else.
        self.start_simulator()
        self.peer = net.Peer()
        self.start_program(folder, "ZarvoIPUtility.exe")
        return self.run_until_done(UTILITY_TITLE, "utility", own_display)

    def run(self):
        os.makedirs(self.dir, exist_ok=True)
        self.make_key()
        self.make_prefix()
        self.install_inspector()
        own_display = self.start_display()
        self.start_wineserver()
        signal.signal(signal.SIGINT, self.ask_stop)
        signal.signal(signal.SIGTERM, self.ask_stop)
        try:
            return self.utility(own_display) if self.args.ip_utility else self.viewer(own_display)
        finally:
            self.stop_all()
            say("stopped the simulator and the Wine server; the demo folder is " + self.dir)

    def ask_stop(self, *_):
        self.stop_asked = True


def main():
    p = argparse.ArgumentParser(description="The viewer or the IP utility against simulated cameras.")
    p.add_argument("--build", required=True, help="the build folder of the windows preset")
    p.add_argument("--demo", required=True, help="the demo folder (kept between runs)")
    p.add_argument("--ip-utility", action="store_true", help="start ZarvoIPUtility instead of the viewer")
    p.add_argument("--for", dest="seconds", type=float, help="close the program in order after SECONDS")
    args = p.parse_args()
    if os.environ.get("LUMIVEX_NETNS") != "1":
        raise SystemExit("demo: run under tests/harness/netns-run (scripts/run-demo.sh does)")
    sys.exit(Demo(args).run())


if __name__ == "__main__":
    main()
