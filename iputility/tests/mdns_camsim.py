#!/usr/bin/python3
"""The utility's multicast DNS engine against the camera simulator
(tools/camsim), inside the test's own network namespace: browse lists the
simulated cameras, a static and a DHCP assignment are applied by them, and
wrong credentials are refused.

usage: mdns_camsim.py [--wine] PROBE
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "camsim", "tests"))
import simharness  # noqa: E402


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def run_probe(probe, work, *args):
    env = dict(os.environ, LUMIVEX_CREDENTIAL_KEY="key.txt")
    out = subprocess.run(probe + list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120,
                         text=True, cwd=work, env=env)
    lines = out.stdout.splitlines()
    devices = [dict(kv.split("=", 1) for kv in line[7:].split(" ")) for line in lines if line.startswith("device ")]
    return out.returncode, devices, lines


def main():
    argv = sys.argv[1:]
    wine = argv and argv[0] == "--wine"
    probe = [os.path.abspath(argv[-1])]
    if wine:
        probe = ["wine"] + probe
    # The cameras' address answers carry three additional records only with
    # the instance SRV ("ipcam_srv"); the utility refuses two.
    sim = simharness.Sim([
        {"ip": "127.0.0.2", "name": "Cam-01", "fw": "1.02.03", "mdns": {"reply": "auto", "ipcam_srv": True}},
        {"ip": "127.0.0.3", "name": "Gate", "fw": "2.10", "dhcp": True,
         "mdns": {"reply": "multicast", "ipcam_srv": True}},
    ], extra_args=["--no-ssdp"])
    try:
        work = sim.dir
        shutil.copy(sim.key_file, os.path.join(work, "key.txt"))
        cams = {c["mac"]: c for c in sim.info["cameras"]}

        rc, devices, lines = run_probe(probe, work, "browse", "2", "3")
        if rc != 0:
            fail("browse: %s" % lines)
        seen = {d["mac"]: d for d in devices}
        for mac, want in cams.items():
            d = seen.get(mac)
            if not d or d["name"] != want["name"] or d["ip"] != want["ip"] or d["port"] != "80":
                fail("camera %s listed as %r, simulator has %r" % (mac, d, want))
        by_ip = {c["ip"]: c["mac"] for c in sim.info["cameras"]}
        first, second = by_ip["127.0.0.2"], by_ip["127.0.0.3"]
        if (seen[first]["fw"], seen[first]["dhcp"]) != ("1.02.03", "0") or \
                (seen[second]["fw"], seen[second]["dhcp"]) != ("2.10", "1"):
            fail("firmware or DHCP state: %s" % lines)

        # Static, with the serial typed in lower case.
        rc, devices, lines = run_probe(probe, work, "assign", first.lower(), "admin", "1234", "127.0.0.30",
                                       "255.255.255.0", "127.0.0.1")
        if rc != 0 or lines[-1] != "outcome complete":
            fail("static assignment: %s" % lines)
        if not [d for d in devices if d["matched"] == "1" and d["ip"] == "127.0.0.30" and d["mac"] == first]:
            fail("static assignment report: %s" % lines)
        ok = [e for e in sim.log("mdns", "assign", "127.0.0.2") + sim.log("mdns", "assign", "127.0.0.30")
              if e["accepted"]]
        if not ok or ok[0]["ip"] != "127.0.0.30" or ok[0]["dhcp"] or ok[0]["user"] != "admin":
            fail("simulator log of the static assignment: %r" % ok)

        # DHCP, to the camera that answers by multicast.
        rc, devices, lines = run_probe(probe, work, "assign", second, "admin", "1234", "-", "255.255.255.0",
                                       "127.0.0.1")
        if rc != 0 or lines[-1] != "outcome complete":
            fail("DHCP assignment: %s" % lines)
        if not [d for d in devices if d["matched"] == "1" and d["dhcp"] == "1" and d["mac"] == second]:
            fail("DHCP assignment report: %s" % lines)

        # Wrong password: the camera answers with its address record alone.
        rc, devices, lines = run_probe(probe, work, "assign", first, "admin", "wrong", "127.0.0.40",
                                       "255.255.255.0", "127.0.0.1")
        if rc != 0 or lines[-1] != "outcome authentication failed":
            fail("refused assignment: %s" % lines)
        refused = [e for e in sim.log("mdns", "assign") if not e["accepted"]]
        if not refused:
            fail("the simulator logged no refused assignment")
        print("ok: browse, static, DHCP and refused assignments against the simulator")
    finally:
        sim.close()


if __name__ == "__main__":
    main()
