#!/usr/bin/python3
"""What the Windows build makes, read from the files themselves.

usage: check_windows_build.py BUILD_DIR VERSION --gui NAME... [--versioned NAME...]

- Every program of the build tree is a PE32 executable for Intel 80386: the
  ones named with --gui have the GUI subsystem, every other one (the tests
  and tools) the console subsystem.
- Their import tables name only DLLs of Windows itself: the C++ runtime,
  libgcc and winpthreads are linked in.
- The programs named with --versioned carry the version in their version
  resource (FileVersion and ProductVersion).
- No object file of the build calls the printf or scanf family of the
  system's msvcrt: every format goes through mingw-w64's C99 functions, so
  that text written by the programs is the same as in the native build.
"""
import os
import re
import subprocess
import sys

SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "ddraw.dll", "gdi32.dll", "iphlpapi.dll", "kernel32.dll",
    "msimg32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "version.dll", "winmm.dll", "winspool.drv", "ws2_32.dll",
}
MSVCRT_FORMATS = re.compile(r" U _(%s)$" % "|".join([
    "printf", "fprintf", "sprintf", "snprintf", "vprintf", "vfprintf", "vsprintf", "vsnprintf",
    "scanf", "fscanf", "sscanf", "vscanf", "vfscanf", "vsscanf",
    "_snprintf", "_vsnprintf", "_scprintf", "_vscprintf",
    "wprintf", "fwprintf", "swprintf", "vswprintf", "_snwprintf", "_vsnwprintf"]), re.M)


def args():
    a = sys.argv[1:]
    build, version = a[0], a[1]
    lists = {"--gui": [], "--versioned": []}
    current = None
    for x in a[2:]:
        if x in lists:
            current = lists[x]
        else:
            current.append(x)
    return build, version, set(lists["--gui"]), set(lists["--versioned"])


def files(build, ext):
    for root, _, names in os.walk(build):
        parts = os.path.relpath(root, build).split(os.sep)
        # Not CMake's compiler probes, nor the Wine prefix a test keeps in
        # its folder (the demo's), whose drive C: holds Wine's own programs.
        if "release" in parts or "drive_c" in parts or ("CMakeFiles" in parts and ext == ".exe"):
            continue
        for n in names:
            if n.endswith(ext):
                yield os.path.join(root, n)


def file_version(path, name):
    """The text of a version resource value, read from the program's bytes."""
    data = open(path, "rb").read()
    key = (name + "\0").encode("utf-16-le")
    at = data.find(key)
    if at < 0:
        return None
    at += len(key)
    while at % 4:  # the value starts on a 32-bit boundary
        at += 1
    end = data.find(b"\0\0", at)
    while end >= 0 and (end - at) % 2:
        end = data.find(b"\0\0", end + 1)
    return data[at:end].decode("utf-16-le")


def main():
    build, version, gui, versioned = args()
    failures = []
    programs = sorted(files(build, ".exe"))
    names = {os.path.splitext(os.path.basename(p))[0] for p in programs}
    for missing in sorted((gui | versioned) - names):
        failures.append("%s.exe was not built" % missing)
    for p in programs:
        name = os.path.splitext(os.path.basename(p))[0]
        kind = subprocess.run(["file", "-b", p], capture_output=True, text=True, check=True).stdout
        want = "PE32 executable (%s) Intel 80386" % ("GUI" if name in gui else "console")
        if not kind.startswith(want):
            failures.append("%s: %s (expected %s)" % (p, kind.strip(), want))
        dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", p], capture_output=True, text=True,
                              check=True).stdout
        for dll in re.findall(r"DLL Name: (\S+)", dump):
            if dll.lower() not in SYSTEM_DLLS:
                failures.append("%s imports %s" % (p, dll))
        if name in versioned:
            for field in ("FileVersion", "ProductVersion"):
                got = file_version(p, field)
                if got != version:
                    failures.append("%s: %s is %r, expected %r" % (p, field, got, version))
    objects = sorted(files(build, ".obj"))
    for o in objects:
        undefined = subprocess.run(["i686-w64-mingw32-nm", "-u", o], capture_output=True, text=True,
                                   check=True).stdout
        for m in MSVCRT_FORMATS.finditer(undefined):
            failures.append("%s calls msvcrt's %s" % (o, m.group(1)))
    print("%d programs (%d GUI), %d object files checked" % (len(programs), len(gui), len(objects)))
    for f in failures:
        print("FAIL:", f)
    if not programs or not objects:
        failures.append("nothing to check")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
