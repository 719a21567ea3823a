#!/usr/bin/python3
"""Runs ipcam_camsim_test against the camera simulator.

Usage: camsim_run.py [--wine | --bench] PROGRAM MEDIA_DIR

Inside the private network namespace the test runs in: takes the scenario
from the program, starts tools/camsim with it on 127.0.0.x, runs the
program's tests, and checks the exact request bytes the simulator logged
against the request built here from the protocol description.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "camsim", "tests"))
import simharness  # noqa: E402

DEFAULT_AUTH = "ZvDefault"


def expected_rqst(auth, agent):
    text = ("Auth:%s\r\nUser-Agent:%s\r\n\r\n" % (auth, agent)).encode()
    return (struct.pack(">I", 12 + len(text)) + b"RQST" + bytes([0, 0, 8, 3]) + text).hex()


def check_requests(sim, scenario):
    """Every request the simulator saw: exactly the bytes the protocol gives
    for the key in the URL (or the default credential when it has none)."""
    cameras = scenario["cameras"]
    key_of = {c["ip"]: c["stream"]["keys"][0] for c in cameras}
    rqsts = sim.log("stream", "rqst")
    problems = []
    by_camera = {}
    for e in rqsts:
        by_camera.setdefault(e["camera"], []).append(e)
    for e in rqsts:
        auth = e.get("auth")
        want_auth = DEFAULT_AUTH if auth == DEFAULT_AUTH else key_of[e["camera"]]
        if e["hex"] != expected_rqst(want_auth, "ZarvoView"):
            problems.append("request from %s: %s" % (e["camera"], e["hex"]))
    if DEFAULT_AUTH not in [e.get("auth") for e in rqsts]:
        problems.append("no request carried the default credential")
    for cam in cameras:  # a refused key is never sent anywhere
        if cam.get("name") == "Refused key" and cam["ip"] in by_camera:
            problems.append("a refused key reached %s" % cam["ip"])
    for cam in cameras[-16:]:  # the cameras that stream throughout
        if cam["ip"] not in by_camera:
            problems.append("no request reached %s" % cam["ip"])
    if not problems:
        print("camsim_run: %d requests checked" % len(rqsts))
    return problems


def main():
    args = sys.argv[1:]
    wine = args[0] == "--wine"
    bench = args[0] == "--bench"
    if wine or bench:
        args = args[1:]
    program, media = args
    run = ["wine", program] if wine else [program]
    if bench:
        return simharness.run_with_scenario_of(run, media, [], [])
    return simharness.run_with_scenario_of(run, media, ["--gtest_filter=Scenario.Write"],
                                           ["--gtest_filter=-Scenario.Write"], check=check_requests)


if __name__ == "__main__":
    sys.exit(main())
