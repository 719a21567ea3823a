#!/usr/bin/python3
"""A configuration save killed at every change of the configuration folder's
files and at random moments, under Wine. After every kill the folder must
hold the old or the new configuration whole: the file is byte for byte one
of the two, Python's configparser reads it strictly with all 16 cameras, and
the program loads all 16 cameras with every setting of that same
generation (never old sections beside new ones).

Each save is one run of `config_file_tool save16 2` over the file that
`save16 1` wrote. A kill is a SIGKILL of the program, or `wineserver -k`
(the server ends every program of the prefix): both at every change, and
for the random moments the program's SIGKILL from its start or from the
save's first file access, and the server's from the first access.

usage: config_crash_check.py TOOL.exe [--random N] [--seed S]
       (run with WINEPREFIX set: winerun --exec; N random kills, default 100;
       a longer run: --random 1000, or several runs of --random 200 with
       other seeds)"""
import argparse
import configparser
import ctypes
import json
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

IN_ACCESS, IN_MODIFY, IN_ATTRIB, IN_CLOSE_WRITE = 0x1, 0x2, 0x4, 0x8
IN_OPEN, IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE, IN_DELETE = 0x20, 0x40, 0x80, 0x100, 0x200
CHANGES = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE
NAMES = {IN_MODIFY: "modify", IN_ATTRIB: "attrib", IN_CLOSE_WRITE: "close", IN_MOVED_FROM: "moved from",
         IN_MOVED_TO: "moved to", IN_CREATE: "create", IN_DELETE: "delete"}
INI = "NVRConfigData.ini"
libc = ctypes.CDLL("libc.so.6", use_errno=True)
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what, flush=True)


class Watch:
    """inotify on one folder: changes of its files, and any access (which
    marks the start of the save's work for the random kills)."""

    def __init__(self, folder):
        self.fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, folder.encode(), CHANGES | IN_OPEN | IN_ACCESS) < 0:
            sys.exit("inotify: errno %d" % ctypes.get_errno())

    def events(self, timeout):
        """(mask, name) of the events that arrive within timeout seconds."""
        if not select.select([self.fd], [], [], timeout)[0]:
            return []
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return []
        out, pos = [], 0
        while pos + 16 <= len(data):
            _, mask, _, n = struct.unpack_from("iIII", data, pos)
            out.append((mask, data[pos + 16:pos + 16 + n].split(b"\0")[0].decode()))
            pos += 16 + n
        return out

    def drain(self):
        while self.events(0):
            pass

    def close(self):
        os.close(self.fd)


class Folder:
    def __init__(self, tool):
        self.d = tempfile.mkdtemp(dir=os.getcwd(), prefix="crash.")
        self.info = os.path.join(self.d, "Info")
        os.mkdir(self.info)
        shutil.copy(tool, os.path.join(self.d, "tool.exe"))
        with open(os.path.join(self.info, "CredentialKey.txt"), "w") as f:
            f.write(os.urandom(32).hex() + "\n")

    def start(self, *args):
        # The output goes to a file, not a pipe: a wineserver that a program
        # starts keeps the program's descriptors, and a pipe would stay open.
        # Each program has a session of its own, and so has a server it
        # starts: after kills of programs that were still starting, ending
        # the server has been seen to kill this driver's whole process group
        # (the driver and winerun's timeout) along with the programs.
        with open(os.path.join(self.d, "out.txt"), "wb") as out, open(os.path.join(self.d, "err.txt"), "wb") as err:
            return subprocess.Popen(["wine", os.path.join(self.d, "tool.exe")] + list(args), cwd=self.d,
                                    stdout=out, stderr=err, start_new_session=True)

    def output(self):
        with open(os.path.join(self.d, "out.txt"), "rb") as f:
            return f.read().decode("latin-1")

    def run(self, *args):
        # A server that ends while a program connects to it (the one the
        # last kill ended, or one that has idled out) resets the connection
        # or ends the program with its other clients; the program is started
        # again then.
        for attempt in range(4):
            p = self.start(*args)
            if p.wait(timeout=120) == 0:
                return self.output()
            with open(os.path.join(self.d, "err.txt"), "rb") as f:
                err = f.read()[-2000:].decode("latin-1")
            if ("wine client error" not in err and p.returncode != -signal.SIGKILL) or attempt == 3:
                sys.exit("tool %s failed (%d): %s" % (args, p.returncode, err))
            print("note: %s started again (%d): %s" % (args, p.returncode, err.strip()), flush=True)
            time.sleep(0.5)

    def ini(self):
        with open(os.path.join(self.info, INI), "rb") as f:
            return f.read()

    def put(self, data):
        for n in os.listdir(self.info):
            if n != "CredentialKey.txt":
                os.remove(os.path.join(self.info, n))
        with open(os.path.join(self.info, INI), "wb") as f:
            f.write(data)

    def others(self):
        return sorted(n for n in os.listdir(self.info) if n not in ("CredentialKey.txt", INI))


def strict_cameras(data):
    p = configparser.ConfigParser(strict=True, interpolation=None)
    p.optionxform = str
    p.read_string(data.decode("latin-1"))
    cams = [s for s in p.sections() if s.startswith("Cam ")]
    return len(cams), p["General"]["ConnCamCount"]


def kill(p, mode):
    if mode == "program":
        os.kill(p.pid, signal.SIGKILL)
    else:
        # The server ends every program of the prefix at once (SIGKILL);
        # killing the server itself would leave its idle services behind.
        subprocess.run(["wineserver", "-k"], check=False)


def server_gone():
    """Waits (bounded) for the server that `wineserver -k` ended; the next
    program starts a new one."""
    if subprocess.run(["timeout", "30", "wineserver", "-w"], check=False).returncode != 0:
        print("note: the wineserver took more than 30 s to end", flush=True)


def clean_save(folder, watch):
    """The events (time, mask, name) of one whole save of generation 2 over
    generation 1."""
    watch.drain()
    p = folder.start("save16", "2")
    events = []
    while p.poll() is None:
        events += [(time.monotonic(), m, n) for m, n in watch.events(0.01)]
    events += [(time.monotonic(), m, n) for m, n in watch.events(0.2)]
    p.wait(timeout=120)
    if folder.output().strip() != "result 1":
        sys.exit("the clean save failed")
    return events


def trial(folder, watch, old, new, dumps, what, mode, at_change=None, delay=None, from_access=False):
    """One save killed; returns "old" or "new" (or None after a failure)."""
    folder.put(old)
    watch.drain()
    p = folder.start("save16", "2")
    started, changes, killed = time.monotonic(), 0, False
    first_access = None
    while p.poll() is None and not killed:
        for mask, _ in watch.events(0.0005 if delay is not None else 0.05):
            if first_access is None:
                first_access = time.monotonic()
            if mask & CHANGES:
                changes += 1
                if at_change is not None and changes > at_change:
                    kill(p, mode)
                    killed = True
                    break
        if delay is not None and not killed:
            base = first_access if from_access else started
            if base is not None and time.monotonic() - base >= delay:
                kill(p, mode)
                killed = True
    try:
        p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        fail("%s: the program did not end" % what)
        p.kill()
        p.wait()
    if mode == "wineserver":
        server_gone()
    data = folder.ini()
    state = "old" if data == old else "new" if data == new else None
    if state is None:
        fail("%s: the file is neither the old nor the new one (%d bytes)" % (what, len(data)))
        try:
            print("  configparser:", strict_cameras(data))
        except Exception as e:  # noqa: BLE001 - shown, the failure is already counted
            print("  configparser refuses it:", e)
        return None
    if strict_cameras(data) != (16, "16"):
        fail("%s: configparser reads %s" % (what, strict_cameras(data)))
    stray = folder.others()
    if stray not in ([], [INI + ".new"]):
        fail("%s: unexpected files %s" % (what, stray))
    loaded = json.loads(folder.run("dump"))
    if loaded != dumps[state]:
        fail("%s: the program loads a mix (%d cameras)" % (what, len(loaded["cameras"])))
    return state


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("--random", type=int, default=100)
    ap.add_argument("--seed", type=int, default=int(time.time()))
    args = ap.parse_args()
    rng = random.Random(args.seed)
    folder = Folder(args.tool)

    if folder.run("save16", "1").strip() != "result 1":
        sys.exit("first save failed")
    old = folder.ini()
    dumps = {"old": json.loads(folder.run("dump"))}
    if len(dumps["old"]["cameras"]) != 16:
        sys.exit("the first generation does not load 16 cameras")
    watch = Watch(folder.info)
    events = clean_save(folder, watch)
    new = folder.ini()
    dumps["new"] = json.loads(folder.run("dump"))
    if len(dumps["new"]["cameras"]) != 16 or dumps["new"] == dumps["old"]:
        sys.exit("the second generation does not load 16 other cameras")
    changes = [(m, n) for _, m, n in events if m & CHANGES]
    if not changes:
        sys.exit("the save changed no file of the folder")
    kinds = {}
    for m, n in changes:
        what = "%s %s" % ("+".join(v for k, v in NAMES.items() if m & k), n)
        kinds[what] = kinds.get(what, 0) + 1
    print("one save: %d changes of the folder's files (%s)" %
          (len(changes), ", ".join("%s x%d" % kv for kv in kinds.items())), flush=True)

    # The random kills fall within the whole run from the program's start,
    # or within the time from the first access of the folder to the last
    # change (both measured on a clean save, and a fifth longer).
    folder.put(old)
    t0 = time.monotonic()
    events = clean_save(folder, watch)
    whole = time.monotonic() - t0
    busy = max(t for t, m, _ in events if m & CHANGES) - events[0][0]
    print("one save: %.0f ms from the start, %.1f ms from the first access" % (whole * 1000, busy * 1000))

    seen = {"old": 0, "new": 0}
    cuts = 0
    for mode in ("program", "wineserver"):
        for k in range(len(changes)):
            state = trial(folder, watch, old, new, dumps, "kill of the %s at change %d" % (mode, k + 1), mode, at_change=k)
            cuts += 1
            if state:
                seen[state] += 1
    for i in range(args.random):
        # The server is ended only once the program is at work: while a
        # program starts, `wineserver -k` races with the server it starts.
        from_access = i % 2 == 1
        mode = "wineserver" if i % 4 == 3 else "program"
        delay = rng.uniform(0, (busy if from_access else whole) * 1.2)
        state = trial(folder, watch, old, new, dumps, "kill of the %s %.1f ms after %s" %
                      (mode, delay * 1000, "the first file access" if from_access else "the start"), mode,
                      delay=delay, from_access=from_access)
        cuts += 1
        if state:
            seen[state] += 1
        if (i + 1) % 50 == 0:
            print("%d random kills: old %d, new %d; %d failures" % (i + 1, seen["old"], seen["new"], len(failures)),
                  flush=True)

    # After the crashes, a save works and leaves no new file behind.
    folder.put(old)
    with open(os.path.join(folder.info, INI + ".new"), "wb") as f:
        f.write(b"[General]\r\nConnCamC")  # what a crash may leave
    if folder.run("save16", "2").strip() != "result 1" or folder.ini() != new or folder.others():
        fail("a save after a crash: %s" % folder.others())
    watch.close()
    print("%d kills (%d at changes, %d random, seed %d): old %d, new %d; %d failures" %
          (cuts, 2 * len(changes), args.random, args.seed, seen["old"], seen["new"], len(failures)))
    shutil.rmtree(folder.d, ignore_errors=True)
    sys.exit(1 if failures else 0)


main()
