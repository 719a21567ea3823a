#!/usr/bin/python3
"""The files the programs write are byte for byte the same in the native build
(glibc) and the Windows build (the Windows C runtime, under Wine): both
builds run this test, and both compare what their drivers write with the
same expected files in expected/.

  file_identity.py EXPECTED_DIR --event-log-cli PATH --record-index-cli PATH
                   [--config-tool PATH] [--wine] [--write]

Fixed scripts drive the event log (day files, camera table and the CSV
lines of a day), the recording index (day index, day table, camera table)
and, in the Windows build, the configuration file (the INI the store saves;
it is written through the Windows profile functions, so the native build
has none). The clock and the time zone (UTC) are fixed; the configuration
holds no credentials, so it needs no key. --write writes the expected files
instead (after a deliberate change of a file format; commit them, and both
builds must then pass again).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

ARGS = None

EVENT_LOG = [
    "camera 0 00AABBCCDD01 10.0.0.21 Front door",
    "camera 1 00AABBCCDD02 10.0.0.22 Yard, west",
    "text Live Err_Recorded Recorded (%05d)",
    "now 20091127140509",
    "init D:\\prog",
    "write 9 0 3", "write 0 -1 0", "write 5 0 -2", "write 4 1 0", "write 6 1 1234567",
    "now 20091128000001",
    "write 1 -1 0", "write 8 0 0",
    "load 20091127 -1",
] + ["csv %d" % i for i in range(6)]

# The recordings the index is told about: day folder, number, bytes.
RECORDINGS = [("20091127", 0, 4321), ("20091127", 1, 5000), ("20091128", 0, 777)]
RECORD_INDEX = [
    "open 00AABBCCDDEE 8",
    "add D 0 20091127140509 20091127143000 4 Front door",
    "add D 1 20091127143000 20091127150000 2 Front door",
    "add D 0 20091128010000 20091128011000 6 Front door",
    "addtotal D 4000000000",
    "putcamera D:\\zrvrec.ti 00AABBCCDDEE 8 10.0.0.21 Front door",
    "putcamera D:\\zrvrec.ti 00AABBCCDD02 24 10.0.0.22 Yard, west",
]


def run(cli, drive_d, commands, cwd=None):
    if ARGS.wine:
        link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "d:")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(drive_d, link)
        # Drive letters are read when the server starts.
        subprocess.run(["wineserver", "-k"], check=False)
        subprocess.run(["wineserver", "-w"], check=False)
        cmd = ["wine", cli]
    else:
        cmd = [cli, "--drive", "D=" + drive_d]
    env = dict(os.environ, TZ="UTC")
    p = subprocess.run(cmd, input="\n".join(commands) + "\n", capture_output=True, encoding="latin-1",
                       timeout=120, env=env, cwd=cwd)
    lines = [json.loads(l) for l in p.stdout.splitlines() if l.startswith("{")]
    if len(lines) != len(commands):
        sys.exit("%s answered %d of %d commands\n%s\n%s" % (cli, len(lines), len(commands), p.stdout,
                                                            p.stderr[-2000:]))
    return lines


def tree(folder):
    """Every file below folder: relative path (with '/') -> bytes."""
    out = {}
    for root, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(root, n)
            out[os.path.relpath(p, folder).replace(os.sep, "/")] = open(p, "rb").read()
    return out


def written(tmp):
    files = {}
    d = os.path.join(tmp, "eventlog")
    os.makedirs(os.path.join(d, "prog"))
    answers = run(ARGS.event_log_cli, d, EVENT_LOG)
    csv = "".join(a["line"] + "\n" for a in answers[-6:])
    files["eventlog/csv.txt"] = csv.encode("latin-1")
    files.update({"eventlog/" + k: v for k, v in tree(d).items()})

    d = os.path.join(tmp, "recindex")
    for day, number, size in RECORDINGS:
        folder = os.path.join(d, "__ZRVREC__", "00AABBCCDDEE", day)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "%05d.mp4" % number), "wb") as f:
            f.write(bytes(size))
    run(ARGS.record_index_cli, d, RECORD_INDEX)
    for day, number, _ in RECORDINGS:  # the recordings themselves are ours
        os.remove(os.path.join(d, "__ZRVREC__", "00AABBCCDDEE", day, "%05d.mp4" % number))
    files.update({"recindex/" + k: v for k, v in tree(d).items()})

    if ARGS.config_tool:
        # The tool writes Info\NVRConfigData.ini beside itself.
        d = os.path.join(tmp, "config")
        os.makedirs(d)
        tool = os.path.join(d, "tool.exe")
        shutil.copy(ARGS.config_tool, tool)
        env = {k: v for k, v in os.environ.items() if k != "LUMIVEX_CREDENTIAL_KEY"}
        r = subprocess.run(["wine", tool, "save"], cwd=d, capture_output=True, timeout=120, env=env)
        if r.returncode != 0:
            sys.exit("config tool failed: %s" % r.stderr[-2000:])
        files["config/NVRConfigData.ini"] = open(os.path.join(d, "Info", "NVRConfigData.ini"), "rb").read()
    return files


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("expected")
    ap.add_argument("--event-log-cli", required=True)
    ap.add_argument("--record-index-cli", required=True)
    ap.add_argument("--config-tool")
    ap.add_argument("--wine", action="store_true")
    ap.add_argument("--write", action="store_true")
    ARGS = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="identity-")
    try:
        files = written(tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    if ARGS.write:
        for name, data in files.items():
            path = os.path.join(ARGS.expected, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        print("wrote %d files" % len(files))
        return
    expected = tree(ARGS.expected)
    if not ARGS.config_tool:
        expected = {k: v for k, v in expected.items() if not k.startswith("config/")}
    failures = []
    for name in sorted(set(expected) | set(files)):
        if name not in files:
            failures.append("%s: not written" % name)
        elif name not in expected:
            failures.append("%s: written, not expected" % name)
        elif files[name] != expected[name]:
            a, b = files[name], expected[name]
            at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
            failures.append("%s: %d bytes, expected %d; first difference at byte %d: %r, expected %r"
                            % (name, len(a), len(b), at, a[at:at + 24], b[at:at + 24]))
    print("%d files compared" % len(expected))
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures or not expected else 0)


if __name__ == "__main__":
    main()
