#!/usr/bin/python3
"""The command line: many cameras from one command, and clear refusals."""
import json
import os
import socket
import subprocess
import tempfile
import threading
import unittest

import simharness as h
from streamclient import StreamClient, rqst
from test_ssdp import Searcher

KEY = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"


class ManyCameras(unittest.TestCase):
    def test_seventeen_cameras_from_one_command(self):
        h.require_namespace()
        sim = h.Sim([], ["--count", "17", "--no-mdns"], defaults={"stream": {"keys": [KEY]}})
        try:
            ips = [c["ip"] for c in sim.info["cameras"]]
            self.assertEqual(ips, [f"127.0.0.{k}" for k in range(2, 19)])
            self.assertEqual(len({c["mac"] for c in sim.info["cameras"]}), 17)
            s = Searcher()
            self.assertEqual(sorted(s.search(sim), key=socket.inet_aton), ips)
            s.s.close()
            for ip in ips:
                socket.create_connection((ip, 80), timeout=5).close()
            # 16 streams at once, each numbered without a gap
            results = {}

            def watch(ip):
                c = StreamClient(ip)
                c.send(rqst(KEY))
                resp = c.packet()
                frames = [c.packet() for _ in range(50)]
                c.close()
                results[ip] = (resp.word2, [f.seq for f in frames], [f.media_ms for f in frames])

            threads = [threading.Thread(target=watch, args=(ip,)) for ip in ips[:16]]
            for t in threads:
                t.start()
            for t in threads:
                t.join(60)
            self.assertEqual(len(results), 16)
            for ip, (status, seqs, times) in results.items():
                self.assertEqual(status, 200, ip)
                self.assertEqual(seqs, [k % 64 for k in range(50)], ip)
                self.assertEqual(times, [40 * k for k in range(50)], ip)
        finally:
            sim.close()


class Refusals(unittest.TestCase):
    def run_camsim(self, scenario, key="00" * 32, domain="zarvo.test", extra=()):
        with tempfile.TemporaryDirectory() as d:
            kf = os.path.join(d, "k")
            with open(kf, "w") as f:
                f.write(key)
            sf = os.path.join(d, "s.json")
            with open(sf, "w") as f:
                f.write(scenario if isinstance(scenario, str) else json.dumps(scenario))
            cmd = [h.CAMSIM, "--scenario", sf, "--key-file", kf, "--media-dir", h.media_dir(), *extra]
            if domain:
                cmd += ["--domain", domain]
            return subprocess.run(cmd, capture_output=True, text=True, timeout=60)

    def test_bad_settings_are_refused_with_a_reason(self):
        cases = [
            ("private address", {"cameras": [{"ip": "192.168.1.20"}]}, "outside 127.0.0.0/8"),
            ("public address", {"cameras": [{"ip": "8.8.8.8"}]}, "outside 127.0.0.0/8"),
            ("any address", {"cameras": [{"ip": "0.0.0.0"}]}, "outside 127.0.0.0/8"),
            ("multicast address", {"cameras": [{"ip": "239.255.255.250"}]}, "outside 127.0.0.0/8"),
            ("not an address", {"cameras": [{"ip": "camera.example"}]}, "outside 127.0.0.0/8"),
            ("the clients' address", {"cameras": [{"ip": "127.0.0.1"}]}, "clients' address"),
            ("same address and port", {"cameras": [{"ip": "127.0.0.5"}, {"ip": "127.0.0.5"}]}, "two cameras use"),
            ("misspelt setting", {"cameras": [{"pasword": "x"}]}, "unknown setting"),
            ("misspelt behaviour", {"cameras": [{"stream": {"resp_stauts": 403}}]}, "unknown setting"),
            ("unknown mode", {"cameras": [{"http": "sometimes"}]}, "http must be one of"),
            ("bad mac", {"cameras": [{"mac": "../../etc"}]}, "12 hexadecimal"),
            ("name with a line break", {"cameras": [{"name": "a\r\nSN:x"}]}, "single-line"),
            ("port out of range", {"cameras": [{"web_port": 70000}]}, "port number"),
            ("wrong type", {"cameras": [{"stream": {"resp_omit": "width"}}]}, "wrong type"),
            ("bitrate as a path", {"cameras": [{"media": {"bitrate": "../../x"}}]}, "bitrate"),
            ("event without a frame", {"cameras": [{"stream": {"events": [{"do": "disc"}]}}]}, "at_frame"),
            ("event with a bad address", {"cameras": [{"stream": {"events": [
                {"at_frame": 1, "do": "disc", "addr": "here"}]}}]}, "dotted IPv4"),
            ("event with an unknown parameter", {"cameras": [{"stream": {"events": [
                {"at_frame": 1, "do": "close", "now": True}]}}]}, "takes no"),
            ("not JSON", "{cameras: [", "scenario"),
            ("not an object", "[1, 2]", "JSON object"),
        ]
        for what, scen, reason in cases:
            with self.subTest(what):
                r = self.run_camsim(scen)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(reason, r.stderr)
        for what, key, domain, reason in (("short key file", "00" * 31, "zarvo.test", "64 hexadecimal"),
                                          ("key file not hex", "zz" * 32, "zarvo.test", "64 hexadecimal"),
                                          ("no domain", "00" * 32, None, "domain"),
                                          ("domain with spaces", "00" * 32, "a b", "domain")):
            with self.subTest(what):
                r = self.run_camsim({"cameras": [{}]}, key=key, domain=domain)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(reason, r.stderr)

    def test_check_lists_the_cameras(self):
        r = self.run_camsim({"cameras": [{"ip": "127.0.0.9", "name": "Gate"}]}, extra=["--count", "2", "--check"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([l.split()[0] for l in r.stdout.splitlines()], ["127.0.0.9", "127.0.0.2", "127.0.0.3"])


if __name__ == "__main__":
    h.main()
