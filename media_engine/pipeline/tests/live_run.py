#!/usr/bin/python3
"""A live camera through the whole pipeline: starts the camera simulator with
one camera on 127.0.0.2 streaming a 320x180 clip (cropped from 192 rows by
the front end), runs the live test program against it and hands it ffmpeg's
decode of that clip as the reference.

Run inside a private network namespace (ctest does it with NETNS).
usage: live_run.py [--wine] PROGRAM MEDIA_DIR"""
import json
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
KEY = "0123456789ABCDEF-abcdef-0123456789AB"


def main():
    args = sys.argv[1:]
    wine = args[0] == "--wine"
    if wine:
        args = args[1:]
    program, media = args
    work = tempfile.mkdtemp(prefix="pipeline-live-", dir=os.getcwd())
    scenario, ready = os.path.join(work, "scenario.json"), os.path.join(work, "ready.json")
    keyfile = os.path.join(work, "key.hex")
    with open(keyfile, "w") as f:
        f.write(secrets.token_hex(32))
    json.dump({"defaults": {"user": "admin", "password": "1234"},
               "cameras": [{"ip": "127.0.0.2", "media": {"width": 320, "height": 180, "seconds": 2},
                            "stream": {"keys": [KEY]}}]}, open(scenario, "w"))
    sim = subprocess.Popen([CAMSIM, "--key-file", keyfile, "--domain", "zarvo.test", "--scenario", scenario,
                            "--no-ssdp", "--no-mdns", "--media-dir", media, "--ready-file", ready],
                           stdout=subprocess.DEVNULL)
    try:
        deadline = time.time() + 240
        while not os.path.exists(ready):
            if sim.poll() is not None or time.time() > deadline:
                print("camsim did not start", sim.returncode)
                return 1
            time.sleep(0.1)
        clip = json.load(open(ready))["cameras"][0]["h264"]
        ref = os.path.join(work, "ref.yuv")
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", clip, "-fps_mode", "passthrough",
                        "-f", "rawvideo", "-pix_fmt", "yuv420p", ref], check=True)
        env = dict(os.environ, LUMIVEX_LIVE_URL=f"ipca://{KEY}@127.0.0.2:50001", LUMIVEX_LIVE_REF=ref)
        rc = subprocess.run((["wine", program] if wine else [program]), env=env).returncode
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
