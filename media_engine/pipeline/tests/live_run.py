#!/usr/bin/python3
"""A live camera through the whole pipeline: starts the camera simulator with
one camera on 127.0.0.2 streaming a 320x180 clip (cropped from 192 rows by
the front end), runs the live test program against it and hands it ffmpeg's
decode of that clip as the reference.

Run inside a private network namespace (ctest does it with NETNS).
usage: live_run.py [--wine] PROGRAM MEDIA_DIR"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "camsim", "tests"))
import simharness  # noqa: E402

KEY = "0123456789ABCDEF-abcdef-0123456789AB"


def main():
    args = sys.argv[1:]
    wine = args[0] == "--wine"
    if wine:
        args = args[1:]
    program, media = args
    sim = simharness.Sim([{"ip": "127.0.0.2", "media": {"width": 320, "height": 180, "seconds": 2},
                           "stream": {"keys": [KEY]}}], ["--no-ssdp", "--no-mdns"],
                         defaults={"user": "admin", "password": "1234"}, media=media)
    rc = 1
    try:
        with tempfile.TemporaryDirectory(prefix="pipeline-live-", dir=os.getcwd()) as work:
            ref = os.path.join(work, "ref.yuv")
            subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", sim.info["cameras"][0]["h264"],
                            "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", ref], check=True)
            env = dict(os.environ, LUMIVEX_LIVE_URL=f"ipca://{KEY}@127.0.0.2:50001", LUMIVEX_LIVE_REF=ref)
            rc = subprocess.run((["wine", program] if wine else [program]), env=env).returncode
    finally:
        sim.close(keep=rc != 0)
    return rc


if __name__ == "__main__":
    sys.exit(main())
