#!/usr/bin/python3
"""Runs ipcam_camsim_test against the camera simulator.

Usage: camsim_run.py [--wine | --bench] PROGRAM MEDIA_DIR

Inside the private network namespace the test runs in: takes the scenario
from the program, starts tools/camsim with it on 127.0.0.x, runs the
program's tests, and checks the exact request bytes the simulator logged
against the request built here from the protocol description.
"""
import json
import os
import secrets
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CAMSIM = os.path.join(HERE, "..", "..", "..", "tools", "camsim", "camsim")
DEFAULT_AUTH = "ZvDefault"


def expected_rqst(auth, agent):
    text = ("Auth:%s\r\nUser-Agent:%s\r\n\r\n" % (auth, agent)).encode()
    return (struct.pack(">I", 12 + len(text)) + b"RQST" + bytes([0, 0, 8, 3]) + text).hex()


def main():
    args = sys.argv[1:]
    wine = args[0] == "--wine"
    bench = args[0] == "--bench"
    if wine or bench:
        args = args[1:]
    program, media = args
    run = ["wine", program] if wine else [program]
    work = tempfile.mkdtemp(prefix="camsim-run-", dir=os.getcwd())
    scenario = os.path.join(work, "scenario.json")
    ready = os.path.join(work, "ready.json")
    log = os.path.join(work, "requests.log")
    keyfile = os.path.join(work, "key.hex")
    with open(keyfile, "w") as f:
        f.write(secrets.token_hex(32))

    env = dict(os.environ, LUMIVEX_SCENARIO_OUT=scenario)
    subprocess.run(run + ([] if bench else ["--gtest_filter=Scenario.Write"]), env=env, check=True,
                   stdout=subprocess.DEVNULL)
    sim = subprocess.Popen([CAMSIM, "--key-file", keyfile, "--domain", "zarvo.test", "--scenario", scenario,
                            "--no-ssdp", "--no-mdns", "--media-dir", media, "--ready-file", ready, "--log", log],
                           stdout=subprocess.DEVNULL)
    try:
        deadline = time.time() + 240
        while not os.path.exists(ready):
            if sim.poll() is not None:
                print("camsim ended with", sim.returncode)
                return 1
            if time.time() > deadline:
                print("camsim not ready")
                return 1
            time.sleep(0.1)
        env = dict(os.environ, LUMIVEX_CAMSIM_READY=ready)
        rc = subprocess.run(run + ([] if bench else ["--gtest_filter=-Scenario.Write"]), env=env).returncode
    finally:
        sim.send_signal(signal.SIGTERM)
        try:
            sim.wait(timeout=20)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()

    if bench:
        shutil.rmtree(work)
        return rc
    # Every request the simulator saw: exactly the bytes the protocol gives
    # for the key in the URL (or the default credential when it has none).
    cameras = json.load(open(scenario))["cameras"]
    key_of = {c["ip"]: c["stream"]["keys"][0] for c in cameras}
    rqsts = [json.loads(line) for line in open(log) if '"rqst"' in line]
    rqsts = [e for e in rqsts if e.get("proto") == "stream" and e.get("event") == "rqst"]
    bad = 0
    by_camera = {}
    for e in rqsts:
        by_camera.setdefault(e["camera"], []).append(e)
    for e in rqsts:
        auth = e.get("auth")
        want_auth = DEFAULT_AUTH if auth == DEFAULT_AUTH else key_of[e["camera"]]
        if e["hex"] != expected_rqst(want_auth, "ZarvoView"):
            print("request from %s: %s" % (e["camera"], e["hex"]))
            bad += 1
    if DEFAULT_AUTH not in [e.get("auth") for e in rqsts]:
        print("no request carried the default credential")
        bad += 1
    for cam in cameras:  # a refused key is never sent anywhere
        if cam.get("name") == "Refused key" and cam["ip"] in by_camera:
            print("a refused key reached", cam["ip"])
            bad += 1
    for cam in cameras[-16:]:  # the cameras that stream throughout
        if cam["ip"] not in by_camera:
            print("no request reached", cam["ip"])
            bad += 1
    if bad:
        return 1
    print("camsim_run: %d requests checked" % len(rqsts))
    if rc == 0:
        shutil.rmtree(work)  # kept for a look when something failed
    return rc


if __name__ == "__main__":
    sys.exit(main())
