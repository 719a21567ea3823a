#!/usr/bin/python3
"""The authentication page, checked with curl, OpenSSL and a raw socket client."""
import os
import re
import signal
import socket
import subprocess
import tempfile
import unittest

import simharness as h

KEY_RE = re.compile(r"[0-9A-Z-]{36}")
# mode of the camera at 127.0.0.(10 + k)
MODES = ["ok", "body_later", "key_split", "status_split", "fail", "401", "empty",
         "close", "reset", "silent", "long_body", "hostile_key", "off", "unanswered"]
OK_HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"


def ip_of(mode):
    return f"127.0.0.{10 + MODES.index(mode)}"


def fetch(ip, ua, request=None, timeout=5):
    """-> (bytes received until the camera closed, how it ended)."""
    req = request if request is not None else (
        f"GET /zarvoview_auth.cgi HTTP/1.1\r\nHost: {ip}\r\nUser-Agent: {ua}\r\nConnection: Close\r\n\r\n").encode()
    # A camera that resets at once may do so while the connect is still being
    # confirmed or while the request is sent: the reset is the ending either way.
    try:
        s = socket.create_connection((ip, 80), timeout=timeout)
    except ConnectionResetError:
        return b"", "reset"
    data = b""
    try:
        s.sendall(req)
        while True:
            chunk = s.recv(4096)
            if not chunk:
                return data, "closed"
            data += chunk
    except ConnectionResetError:
        return data, "reset"
    except socket.timeout:
        return data, "silent"
    finally:
        s.close()


class AuthPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        h.require_namespace()
        cams = [{"ip": ip_of(m), "http": m, "user": "admin", "password": "1234",
                 "http_pause_ms": 50} for m in MODES]
        cams.append({"ip": "127.0.0.40", "user": "operator", "password": "s3cret-pass"})
        cams.append({"ip": "127.0.0.41", "key": "6f9619ff-8b86-d011-b42d-00c04fc964ff"})
        cams.append({"ip": "127.0.0.42", "key": "0123456789ABCDEF\r\nabcdef-0123456789A"})
        cams.append({"ip": "127.0.0.43", "key_alphabet": "!#$%&'()*+,-.;<=>?[]^_`{|}~"})
        cls.sim = h.Sim(cams, ["--no-ssdp", "--no-mdns"])
        cls.good = cls.sim.credential("admin", "1234")

    @classmethod
    def tearDownClass(cls):
        cls.sim.close()

    def test_curl_gets_a_fresh_key_and_the_user_is_logged(self):
        keys = []
        for _ in range(2):
            r = subprocess.run(["curl", "-s", "--max-time", "5", "-A", self.good,
                                f"http://{ip_of('ok')}/zarvoview_auth.cgi"], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertRegex(r.stdout, KEY_RE)
            self.assertEqual(len(r.stdout), 36)
            keys.append(r.stdout)
        self.assertNotEqual(keys[0], keys[1])
        auths = self.sim.log("http", "auth", ip_of("ok"))
        self.assertTrue(auths and all(a["user"] == "admin" and a["accepted"] for a in auths))
        with open(self.sim.log_path) as f:
            self.assertNotIn("1234", f.read())

    def test_wire_capture_decoded_by_tshark(self):
        with tempfile.TemporaryDirectory() as d:
            cap = os.path.join(d, "http.pcap")
            dump = subprocess.Popen(["tcpdump", "--immediate-mode", "-Z", "root", "-i", "lo", "-U", "-n", "-w", cap, "tcp port 80 and host " + ip_of("ok")],
                                    stderr=subprocess.PIPE, text=True)
            try:
                self.assertIn("listening on", dump.stderr.readline())
                r = subprocess.run(["curl", "-s", "--max-time", "5", "-A", self.good,
                                    f"http://{ip_of('ok')}/zarvoview_auth.cgi"], capture_output=True, text=True)
                key = r.stdout
            finally:
                dump.send_signal(signal.SIGINT)
                dump.wait(10)
                dump.stderr.close()
            out = subprocess.run(["tshark", "-n", "-r", cap, "-Y", "http", "-T", "fields", "-E", "separator=|",
                                  "-e", "http.request.line", "-e", "http.user_agent", "-e", "http.response.code",
                                  "-e", "http.file_data"],
                                 capture_output=True, text=True, env=dict(os.environ, HOME=d))
        self.assertEqual(out.returncode, 0, out.stderr)
        rows = [l.split("|") for l in out.stdout.splitlines()]
        self.assertEqual(rows[0][1], self.good)
        self.assertEqual(rows[1][2], "200")
        body = rows[1][3]
        if not KEY_RE.fullmatch(body):  # older dissectors print the body as hex
            body = bytes.fromhex(body.replace(":", "")).decode()
        self.assertEqual(body, key)

    def test_credential_vectors_computed_elsewhere(self):
        # Fixed start vector 00..0f and key 10..1f; blocks made with the openssl tool.
        sim = h.Sim([{"ip": "127.0.0.50", "user": "admin", "password": "1234"},
                     {"ip": "127.0.0.51", "user": "", "password": ""}], ["--no-ssdp", "--no-mdns"],
                    key_hex="000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
        try:
            for ip, ua in (("127.0.0.50", "bn21wodjlw1oArVUbjNl68QUkdIzLsdNkpcjcZF7urQ="),
                           ("127.0.0.51", "nFTVcXAs+g8D82IVZ2ureBMLqGYYMfRLCTZoAz5zKn0=")):
                data, end = fetch(ip, ua)
                self.assertTrue(data.startswith(OK_HEAD), data)
                self.assertRegex(data[len(OK_HEAD):].decode(), KEY_RE)
        finally:
            sim.close()

    def test_fixed_keys_and_key_alphabets(self):
        # A fixed key goes out exactly as given, a refused form included; an
        # alphabet gives 36 of its characters; the stream port takes each.
        for ip, want in (("127.0.0.41", "6f9619ff-8b86-d011-b42d-00c04fc964ff"),
                         ("127.0.0.42", "0123456789ABCDEF\r\nabcdef-0123456789A")):
            data, end = fetch(ip, self.good)
            self.assertEqual((data, end), (OK_HEAD + want.encode(), "closed"))
        data, _ = fetch("127.0.0.43", self.good)
        key = data[len(OK_HEAD):].decode()
        self.assertEqual(len(key), 36)
        self.assertTrue(set(key) <= set("!#$%&'()*+,-.;<=>?[]^_`{|}~"), key)
        self.assertIn({"camera": "127.0.0.43", "key": key},
                      [{"camera": e["camera"], "key": e["key"]} for e in self.sim.log("http", "key", "127.0.0.43")])

    def test_wrong_credentials(self):
        cases = [("wrong password", "admin", "12345", ip_of("ok"), "admin"),
                 ("another camera's user", "operator", "s3cret-pass", ip_of("ok"), "operator"),
                 ("that camera's user", "admin", "1234", "127.0.0.40", "admin"),
                 ("empty fields", "", "", ip_of("ok"), "")]
        for what, user, pw, ip, logged in cases:
            with self.subTest(what):
                data, end = fetch(ip, self.sim.credential(user, pw))
                self.assertEqual(data, OK_HEAD + b"Authentification Fail")
                self.assertEqual(end, "closed")
                last = self.sim.log("http", "auth", ip)[-1]
                self.assertEqual((last["user"], last["accepted"]), (logged, False))
        data, _ = fetch("127.0.0.40", self.sim.credential("operator", "s3cret-pass"))
        self.assertRegex(data[len(OK_HEAD):].decode(), KEY_RE)

    def test_reply_scripts(self):
        key36 = rb"[0-9A-Z-]{36}"
        cases = {
            "ok": (rb"HTTP/1.1 200 OK\r\n.*\r\n\r\n" + key36, "closed"),
            "body_later": (rb"HTTP/1.1 200 OK\r\n.*\r\n\r\n" + key36, "closed"),
            "key_split": (rb"HTTP/1.1 200 OK\r\n.*\r\n\r\n" + key36, "closed"),
            "status_split": (rb"HTTP/1.1 200 OK\r\n.*\r\n\r\n" + key36, "closed"),
            "fail": (rb"HTTP/1.1 200 OK\r\n.*\r\n\r\nAuthentification Fail", "closed"),
            "401": (rb"HTTP/1.1 401 Unauthorized\r\n\r\n", "closed"),
            "empty": (rb"HTTP/1.1 200 OK\r\n.*\r\n\r\n", "closed"),
            "close": (rb"", "closed"),
            "reset": (rb"", "reset"),
            "long_body": (rb"HTTP/1.1 200 OK\r\n.*\r\n\r\n" + key36 + rb"-X{113}", "closed"),
            "hostile_key": (rb"HTTP/1.1 200 OK\r\n.*\r\n\r\n[^\r\n]{36}", "closed"),
        }
        for mode, (pattern, ending) in cases.items():
            with self.subTest(mode):
                data, end = fetch(ip_of(mode), self.good)
                self.assertRegex(data, re.compile(b"\\A" + pattern + b"\\Z", re.S))
                self.assertEqual(end, ending)
        data, _ = fetch(ip_of("hostile_key"), self.good)
        body = data.split(b"\r\n\r\n", 1)[1]
        self.assertTrue(set(b"@:/") & set(body), body)

    def test_silent_and_absent_cameras(self):
        data, end = fetch(ip_of("silent"), self.good, timeout=1)
        self.assertEqual((data, end), (b"", "silent"))
        with self.assertRaises(ConnectionRefusedError):
            fetch(ip_of("off"), self.good)
        with self.assertRaises(socket.timeout):  # the connect itself never completes
            socket.create_connection((ip_of("unanswered"), 80), timeout=1)

    def test_hostile_requests(self):
        ip = ip_of("ok")
        cases = [
            ("other page", b"GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n", rb"HTTP/1.1 404 "),
            ("POST", b"POST /zarvoview_auth.cgi HTTP/1.1\r\nHost: x\r\n\r\n", rb"HTTP/1.1 404 "),
            ("no user agent", b"GET /zarvoview_auth.cgi HTTP/1.1\r\nHost: x\r\n\r\n", rb".*Authentification Fail"),
            ("not base64", b"GET /zarvoview_auth.cgi HTTP/1.1\r\nUser-Agent: " + b"!" * 44 + b"\r\n\r\n",
             rb".*Authentification Fail"),
            ("24 bytes", b"GET /zarvoview_auth.cgi HTTP/1.1\r\nUser-Agent: " + b"A" * 32 + b"\r\n\r\n",
             rb".*Authentification Fail"),
            ("binary", b"GET /zarvoview_auth.cgi HTTP/1.1\r\nUser-Agent: \xff\xfe\x00\r\n\r\n",
             rb".*Authentification Fail"),
            ("endless header", b"GET /zarvoview_auth.cgi HTTP/1.1\r\n" + b"X-A: aaaaaaaa\r\n" * 1000,
             rb"HTTP/1.1 400 "),
        ]
        for what, req, pattern in cases:
            with self.subTest(what):
                data, end = fetch(ip, None, request=req)
                self.assertRegex(data, re.compile(b"\\A" + pattern, re.S))
                self.assertEqual(end, "closed")
        # the camera still serves after all of that
        data, _ = fetch(ip, self.good)
        self.assertRegex(data.split(b"\r\n\r\n", 1)[1].decode(), KEY_RE)


if __name__ == "__main__":
    h.main()
