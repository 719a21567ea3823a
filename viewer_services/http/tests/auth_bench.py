#!/usr/bin/python3
"""Sixteen cameras authenticated at once, as the viewer's start-up sweep may
ask for them: the threads the client runs and the time from the first start
to the last callback, against the client's own 3-second bounds (the only
reference there is). Not run by ctest.

  tests/harness/netns-run /usr/bin/python3 viewer_services/http/tests/auth_bench.py \
      build/native/viewer_services/http/tests/auth_http_tool [ROUNDS]
"""
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "camsim", "tests"))
import simharness  # noqa: E402


def main():
    tool = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    cams = [{"ip": "127.0.0.%d" % (2 + i), "http": "body_later" if i % 4 == 0 else "ok"} for i in range(16)]
    sim = simharness.Sim(cams, extra_args=["--no-ssdp", "--no-mdns"])
    try:
        urls = ["http://%s/zarvoview_auth.cgi" % c["ip"] for c in cams]
        env = dict(os.environ, LUMIVEX_CREDENTIAL_KEY=sim.key_file)
        for n in range(rounds):
            t0 = time.monotonic()
            p = subprocess.Popen([tool] + urls, stdout=subprocess.PIPE, text=True, env=env)
            peak = 0
            while p.poll() is None:
                try:
                    peak = max(peak, len(os.listdir("/proc/%d/task" % p.pid)))
                except FileNotFoundError:
                    break
                time.sleep(0.005)
            out = [json.loads(l) for l in p.stdout.read().splitlines() if l.startswith("{")]
            wall = time.monotonic() - t0
            last = max(o["ms"] for o in out)
            ok = sum(1 for o in out if o["status"] == 0)
            print("round %d: %d/16 keys, last callback %d ms (%.2f of the 3000 ms connect bound), "
                  "peak threads %d (1 + one per request: %d), process %.2f s"
                  % (n + 1, ok, last, last / 3000.0, peak, 1 + len(urls), wall))
    finally:
        sim.close()


if __name__ == "__main__":
    main()
