#!/usr/bin/python3
"""Runs recording_camsim_test against the camera simulator.

Usage: camsim_record_run.py [--wine] PROGRAM MEDIA_DIR

Inside the private network namespace the test runs in: takes the scenario
from the program, starts tools/camsim with it on 127.0.0.x and runs the
program's recording test.
"""
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CAMSIM = os.path.join(HERE, "..", "..", "..", "tools", "camsim", "camsim")


def main():
    args = sys.argv[1:]
    wine = args[0] == "--wine"
    if wine:
        args = args[1:]
    program, media = args
    run = ["wine", program] if wine else [program]
    work = tempfile.mkdtemp(prefix="camsim-rec-", dir=os.getcwd())
    scenario = os.path.join(work, "scenario.json")
    ready = os.path.join(work, "ready.json")
    keyfile = os.path.join(work, "key.hex")
    with open(keyfile, "w") as f:
        f.write(secrets.token_hex(32))
    env = dict(os.environ, LUMIVEX_SCENARIO_OUT=scenario)
    subprocess.run(run + ["--gtest_filter=Scenario.Write"], env=env, check=True, stdout=subprocess.DEVNULL)
    sim = subprocess.Popen([CAMSIM, "--key-file", keyfile, "--domain", "zarvo.test", "--scenario", scenario,
                            "--no-ssdp", "--no-mdns", "--media-dir", media, "--ready-file", ready],
                           stdout=subprocess.DEVNULL)
    try:
        deadline = time.time() + 240
        while not os.path.exists(ready):
            if sim.poll() is not None or time.time() > deadline:
                print("camsim not ready")
                return 1
            time.sleep(0.1)
        env = dict(os.environ, LUMIVEX_CAMSIM_READY=ready)
        rc = subprocess.run(run + ["--gtest_filter=-Scenario.Write"], env=env).returncode
    finally:
        sim.send_signal(signal.SIGTERM)
        try:
            sim.wait(timeout=20)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()
    if rc == 0:
        shutil.rmtree(work)
    return rc


if __name__ == "__main__":
    sys.exit(main())
