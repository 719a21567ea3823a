"""What Wine's DirectDraw gives the video display, with both Direct3D
renderers, at the Xvfb depth the run was given (24 or 16 bits). The display
is built for presentation mode 0 here: no overlay caps, and the mode-0
surfaces, blits, device context and clipper all work. A Wine that changes
any of that fails here before the display's own tests do.

usage: ddraw_probe_test.py PROBE.exe DEPTH
"""
import os
import subprocess
import sys

PROBE, DEPTH = sys.argv[1], int(sys.argv[2])


def run_probe(renderer):
    subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\Direct3D", "/v", "renderer", "/t", "REG_SZ",
                    "/d", renderer, "/f"], check=True, capture_output=True, timeout=60)
    p = subprocess.run(["wine", PROBE, "1"], capture_output=True, text=True, timeout=120)
    facts = {}
    for line in p.stdout.splitlines():
        key, _, value = line.partition(" ")
        facts[key] = value.strip()
    return p.returncode, facts


failed = 0
for renderer in ("gl", "gdi"):
    rc, f = run_probe(renderer)
    print("renderer %s, depth %d: %s" % (renderer, DEPTH, " | ".join("%s=%s" % kv for kv in sorted(f.items()))))
    want = {
        "CAPS_OVERLAY": "0", "CAPS_OVERLAYSTRETCH": "0", "PRIMARY": "00000000", "CLIPPER": "00000000",
        "BACKBUFFER": "00000000", "PANE": "00000000", "STRETCH_BLT": "00000000", "BACKBUFFER_DC": "00000000",
        "PRESENT": "00000000", "ADDRESS_STABLE": "1", "SECOND_OBJECT": "1",
        "DESKTOP": "32 00ff0000 0000ff00 000000ff" if DEPTH == 24 else "16 0000f800 000007e0 0000001f",
    }
    problems = [k for k, v in want.items() if f.get(k) != v]
    problems = ["%s=%s" % (k, f.get(k)) for k in problems]
    if rc != 0:
        problems.append("exit code %d" % rc)
    if int(f.get("DEVICE_OF_MONITOR", "-1")) < 0:
        problems.append("no listed device has the window's monitor")
    if problems:
        failed += 1
        print("FAIL %s: %s" % (renderer, ", ".join(problems)))
    else:
        print("PASS %s" % renderer)
sys.exit(1 if failed else 0)
