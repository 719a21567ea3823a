#!/usr/bin/python3
"""The release: builds the `release` target and reads the zip it makes.

usage: release_check.py BUILD_DIR VERSION [PROGRAM...]

The zip holds one folder Lumivex-VERSION with README.txt (naming the
version, the key file's place and where xvidcore.dll may go), the skin
folder, the four language files and the shipped programs that the build has
(stripped GUI programs), and nothing else: no DLL, no test program.
"""
import os
import subprocess
import sys
import tempfile
import zipfile

BUILD, VERSION, PROGRAMS = sys.argv[1], sys.argv[2], sys.argv[3:]
LANGS = ["Lumivexlang_%s.ini" % x for x in ("ch", "en", "jp", "kr")]


def main():
    subprocess.run(["cmake", "--build", BUILD, "--target", "release"], check=True, stdout=subprocess.DEVNULL)
    top = "Lumivex-%s/" % VERSION
    path = os.path.join(BUILD, "release", "Lumivex-%s.zip" % VERSION)
    failures = []
    with zipfile.ZipFile(path) as z:
        names = [n for n in z.namelist() if not n.endswith("/")]
        outside = [n for n in names if not n.startswith(top)]
        failures += ["%s is outside %s" % (n, top) for n in outside]
        rel = {n[len(top):] for n in names if n.startswith(top)}
        want = {"README.txt", "Skin/SkinInfo.ini"} | set(LANGS) | {p + ".exe" for p in PROGRAMS}
        failures += ["%s is missing" % n for n in sorted(want - rel)]
        extra = sorted(n for n in rel - want if not n.startswith("Skin/"))
        failures += ["%s should not be shipped" % n for n in extra]
        readme = z.read(top + "README.txt").decode("ascii")
        for text in (VERSION, "Info\\CredentialKey.txt", "xvidcore.dll", "\r\n"):
            if text not in readme:
                failures.append("README.txt does not say %r" % text)
        with tempfile.TemporaryDirectory() as tmp:
            for p in PROGRAMS:
                exe = z.extract(top + p + ".exe", tmp)
                kind = subprocess.run(["file", "-b", exe], capture_output=True, text=True).stdout
                if not kind.startswith("PE32 executable (GUI) Intel 80386"):
                    failures.append("%s.exe: %s" % (p, kind.strip()))
                if "not stripped" in kind or ".debug_info" in subprocess.run(
                        ["i686-w64-mingw32-objdump", "-h", exe], capture_output=True, text=True).stdout:
                    failures.append("%s.exe is not stripped" % p)
    print("%s: %d files, programs: %s" % (path, len(names), " ".join(PROGRAMS) or "none yet"))
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
