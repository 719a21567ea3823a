"""Starts the simulator for a test and gives the test independent tools:
OpenSSL for credential blocks, a request-log reader."""
import base64
import json
import os
import secrets
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CAMSIM = os.path.join(os.path.dirname(HERE), "camsim")
DOMAIN = "zarvo-test.example"
READY_DEADLINE = 120  # first runs make the media with ffmpeg


def media_dir():
    return os.environ.get("CAMSIM_MEDIA_DIR") or os.path.join(tempfile.gettempdir(), "camsim-test-media")


def openssl_block(iv, key, user, password):
    """base64 of AES-128-CBC(user field || password field), made by the openssl tool."""
    plain = user.encode().ljust(16, b"\0")[:16] + password.encode().ljust(16, b"\0")[:16]
    r = subprocess.run(["openssl", "enc", "-aes-128-cbc", "-nopad", "-K", key.hex(), "-iv", iv.hex()],
                       input=plain, capture_output=True, check=True)
    assert len(r.stdout) == 32
    return base64.b64encode(r.stdout).decode()


class Sim:
    def __init__(self, cameras, extra_args=(), key_hex=None, defaults=None, media=None):
        self.dir = tempfile.mkdtemp(prefix="camsim-test-")
        raw = bytes.fromhex(key_hex) if key_hex else secrets.token_bytes(32)
        self.iv, self.key = raw[:16], raw[16:]
        self.key_file = os.path.join(self.dir, "credential.key")
        with open(self.key_file, "w") as f:
            f.write(raw.hex() + "\n")
        self.log_path = os.path.join(self.dir, "requests.log")
        self.ready = os.path.join(self.dir, "ready.json")
        self.control_path = os.path.join(self.dir, "control.sock")
        scen = {"cameras": cameras}
        if defaults:
            scen["defaults"] = defaults
        self.scenario = os.path.join(self.dir, "scenario.json")
        with open(self.scenario, "w") as f:
            json.dump(scen, f)
        cmd = [CAMSIM, "--scenario", self.scenario, "--key-file", self.key_file, "--domain", DOMAIN,
               "--log", self.log_path, "--ready-file", self.ready, "--control", self.control_path,
               "--media-dir", media or media_dir(), *extra_args]
        self.stderr = open(os.path.join(self.dir, "stderr"), "w+")
        self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=self.stderr)
        deadline = time.monotonic() + READY_DEADLINE
        while not os.path.exists(self.ready):
            if self.proc.poll() is not None:
                self.stderr.seek(0)
                raise RuntimeError(f"camsim ended with {self.proc.returncode}: {self.stderr.read()}")
            if time.monotonic() > deadline:
                self._stop()
                raise RuntimeError("camsim did not become ready")
            time.sleep(0.05)
        with open(self.ready) as f:
            self.info = json.load(f)

    def credential(self, user, password):
        return openssl_block(self.iv, self.key, user, password)

    def log(self, proto=None, event=None, camera=None):
        out = []
        with open(self.log_path) as f:
            for line in f:
                e = json.loads(line)
                if (proto is None or e["proto"] == proto) and (event is None or e["event"] == event) \
                        and (camera is None or e["camera"] == camera):
                    out.append(e)
        return out

    def wait_log(self, proto, event, camera=None, count=1, deadline=20):
        end = time.monotonic() + deadline
        while True:
            got = self.log(proto, event, camera)
            if len(got) >= count:
                return got
            if time.monotonic() > end:
                raise AssertionError(f"no {count} x {proto}/{event} for {camera} in the request log")
            time.sleep(0.02)

    def control(self, **cmd):
        import socket
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(self.control_path)
        with s, s.makefile("rwb") as f:
            f.write((json.dumps(cmd) + "\n").encode())
            f.flush()
            return json.loads(f.readline())

    def errors(self):
        """What went wrong inside the simulator: a handler that raised."""
        return [e for e in self.log() if e["event"] == "handler_error"]

    def close(self, keep=False):
        """Stops the simulator; keep leaves its folder (scenario, request
        log, stderr) for a look after a failure."""
        errors = self.errors() if os.path.exists(self.log_path) else []
        self._stop(keep)
        if errors:
            raise AssertionError(f"the simulator hit errors: {errors}")

    def _stop(self, keep=False):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.stderr.close()
        if keep:
            print("simulator folder kept:", self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def run_with_scenario_of(run, media, write_args, run_args, check=None):
    """A test program that describes its own cameras: `run + write_args`
    writes the scenario (to LUMIVEX_SCENARIO_OUT), the simulator serves it
    (no SSDP, no multicast DNS), then `run + run_args` runs with
    LUMIVEX_CAMSIM_READY naming the simulator's description. check(sim,
    scenario), when given, reads the request log before the simulator goes
    and answers the problems found. The program's exit code, or 1 for
    problems; the simulator's folder is kept when anything failed."""
    with tempfile.TemporaryDirectory(prefix="scenario-", dir=os.getcwd()) as work:
        path = os.path.join(work, "scenario.json")
        subprocess.run(run + list(write_args), env=dict(os.environ, LUMIVEX_SCENARIO_OUT=path), check=True,
                       stdout=subprocess.DEVNULL)
        with open(path) as f:
            scenario = json.load(f)
    sim = Sim(scenario["cameras"], ["--no-ssdp", "--no-mdns"], defaults=scenario.get("defaults"), media=media)
    rc = 1
    try:
        rc = subprocess.run(run + list(run_args), env=dict(os.environ, LUMIVEX_CAMSIM_READY=sim.ready)).returncode
        problems = check(sim, scenario) if check else []
        for p in problems:
            print(p)
        if problems:
            rc = 1
    finally:
        sim.close(keep=rc != 0)
    return rc


class Capture:
    """tcpdump on lo writing FILTER's packets to PATH, started and stopped on
    tcpdump's own events rather than on guessed delays: the constructor
    returns once tcpdump says it listens (its filter is set by then), and
    stop() returns once a marker datagram, sent after the test's traffic, is
    in the file. Packets on lo reach the capture in the order they were sent,
    so everything before the marker is in the file too. The marker goes to
    the discard port of 127.0.0.1 and is a UDP datagram: readers that look
    for other ports or for TCP never see it."""
    MARKER_PORT = 9
    DEADLINE = 60

    def __init__(self, path, bpf, snaplen=2048):
        self.path = path
        self.marker = b"capture-end-" + secrets.token_hex(8).encode()
        bpf = "(%s) or (udp and dst host 127.0.0.1 and dst port %d)" % (bpf, self.MARKER_PORT)
        self.proc = subprocess.Popen(["tcpdump", "-Z", "root", "-i", "lo", "-U", "--immediate-mode",
                                      "-s", str(snaplen), "-w", path, bpf], stderr=subprocess.PIPE)
        self.err = b""
        end = time.monotonic() + self.DEADLINE
        while b"listening on" not in self.err:
            left = end - time.monotonic()
            ready = select.select([self.proc.stderr], [], [], max(left, 0))[0] if left > 0 else []
            chunk = os.read(self.proc.stderr.fileno(), 4096) if ready else b""
            if not chunk:
                self._end()
                raise RuntimeError("tcpdump did not start listening: %r" % self.err)
            self.err += chunk

    def stop(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        end = time.monotonic() + self.DEADLINE
        try:
            while True:
                s.sendto(self.marker, ("127.0.0.1", self.MARKER_PORT))
                for _ in range(50):
                    with open(self.path, "rb") as f:
                        if self.marker in f.read():
                            return self._end()
                    time.sleep(0.02)
                if time.monotonic() > end:
                    self._end()
                    raise RuntimeError("the capture never received its end marker")
        finally:
            s.close()

    def _end(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.err += self.proc.communicate()[1] or b""


def require_namespace():
    if os.environ.get("LUMIVEX_NETNS") != "1":
        raise SystemExit("run this test under tests/harness/netns-run (a private network namespace)")


def main():
    unittest.main(argv=sys.argv[:1], verbosity=2)
