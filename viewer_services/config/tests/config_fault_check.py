#!/usr/bin/python3
"""A configuration save that cannot be written, under Wine: a full disk
(the configuration folder on a small tmpfs, with no room, some room, or one
page too little for the new file), a read-only file and a read-only folder.
Each save must answer failure, leave the old file byte for byte (the program
still loads its 16 cameras) and leave no new file behind; once the fault is
gone the next save succeeds.

usage: config_fault_check.py TOOL.exe
       run in a private mount namespace of its own, as root:
       unshare -m --propagation private winerun --exec -- config_fault_check.py TOOL"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

INI = "NVRConfigData.ini"
PAGE = os.sysconf("SC_PAGE_SIZE")
failures = []


def check(cond, what):
    print(("ok:   " if cond else "FAIL: ") + what, flush=True)
    if not cond:
        failures.append(what)


def sh(*cmd):
    subprocess.run(cmd, check=True)


class Folder:
    def __init__(self, tool):
        self.d = tempfile.mkdtemp(dir=os.getcwd(), prefix="fault.")
        self.info = os.path.join(self.d, "Info")
        os.mkdir(self.info)
        shutil.copy(tool, os.path.join(self.d, "tool.exe"))
        with open(os.path.join(self.info, "CredentialKey.txt"), "w") as f:
            f.write(os.urandom(32).hex() + "\n")

    def run(self, *args):
        r = subprocess.run(["wine", os.path.join(self.d, "tool.exe")] + list(args), cwd=self.d,
                           capture_output=True, timeout=120)
        if r.returncode != 0:
            sys.exit("tool %s failed (%d)" % (args, r.returncode))
        return r.stdout.decode("latin-1")

    def save(self, gen):
        return self.run("save16", str(gen)).strip()

    def put(self, data):
        with open(os.path.join(self.info, INI), "wb") as f:
            f.write(data)

    def ini(self):
        with open(os.path.join(self.info, INI), "rb") as f:
            return f.read()

    def others(self):
        return sorted(n for n in os.listdir(self.info) if n not in ("CredentialKey.txt", INI, "filler"))

    def cameras(self):
        return len(json.loads(self.run("dump"))["cameras"])


def expect_refused(folder, old, what):
    check(folder.save(2) == "result 0", what + ": the save answers failure")
    check(folder.ini() == old, what + ": the old file is kept byte for byte")
    check(folder.others() == [], what + ": no new file is left (%s)" % folder.others())
    check(folder.cameras() == 16, what + ": the program loads the 16 cameras of the old file")


def fill_to(folder, free_bytes):
    """Leaves free_bytes (whole pages) free on the folder's file system."""
    path = os.path.join(folder.info, "filler")
    if os.path.exists(path):
        os.remove(path)
    st = os.statvfs(folder.info)
    room = st.f_bavail * st.f_frsize - free_bytes
    with open(path, "wb") as f:
        f.write(b"\0" * max(room, 0))
    st = os.statvfs(folder.info)
    return st.f_bavail * st.f_frsize


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = Folder(sys.argv[1])
    check(folder.save(1) == "result 1", "the first save")
    old = folder.ini()
    check(folder.save(2) == "result 1", "a save where nothing is wrong")
    new = folder.ini()
    check(new != old and len(new) > 4 * PAGE, "the two generations differ (%d bytes)" % len(new))

    # Read-only file: refused as on Windows, whoever runs the program.
    folder.put(old)
    os.chmod(os.path.join(folder.info, INI), 0o444)
    expect_refused(folder, old, "read-only file")
    os.chmod(os.path.join(folder.info, INI), 0o644)

    # Read-only folder (a read-only bind mount, which holds for root too).
    folder.put(old)
    sh("mount", "--bind", folder.info, folder.info)
    sh("mount", "-o", "remount,bind,ro", folder.info)
    expect_refused(folder, old, "read-only folder")
    sh("umount", folder.info)

    # Full disk: the folder on a tmpfs with room for the old file and less
    # than the new one needs beside it.
    folder.put(old)
    saved = {n: open(os.path.join(folder.info, n), "rb").read() for n in os.listdir(folder.info)}
    sh("mount", "-t", "tmpfs", "-o", "size=%d" % (64 * PAGE), "lumivex-full", folder.info)
    try:
        for n, data in saved.items():
            with open(os.path.join(folder.info, n), "wb") as f:
                f.write(data)
        need = -(-len(new) // PAGE) * PAGE
        for free, what in ((0, "no room"), (need // 2 // PAGE * PAGE, "room for half the new file"),
                           (need - PAGE, "one page too little")):
            got = fill_to(folder, free)
            check(got == free, "full disk, %s: %d bytes free" % (what, got))
            expect_refused(folder, old, "full disk, %s" % what)
        os.remove(os.path.join(folder.info, "filler"))
        check(folder.save(2) == "result 1" and folder.ini() == new and folder.others() == [],
              "with room again the save succeeds")
    finally:
        sh("umount", folder.info)
    shutil.rmtree(folder.d, ignore_errors=True)
    print("%d failures" % len(failures))
    sys.exit(1 if failures else 0)


main()
