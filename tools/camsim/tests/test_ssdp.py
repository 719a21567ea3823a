#!/usr/bin/python3
"""The SSDP responder, checked with a plain socket searcher."""
import socket
import unittest

import simharness as h

ST = f"urn:{h.DOMAIN}:device:Camera:1"
MSEARCH = (f"M-SEARCH * HTTP/1.1\r\nHost: 239.255.255.250:1900\r\nMan: \"ssdp:discover\"\r\n"
           f"ST: {ST}\r\nMX: 3\r\n\r\n").encode()
USN = "USN: uuid:UPnP-VKTDevice-1_0-{}::" + ST

CAMS = [
    {"ip": "127.0.0.10", "name": "Front door", "model": "ZV-100"},
    {"ip": "127.0.0.11", "ssdp": {"mode": "404"}},
    {"ip": "127.0.0.12", "ssdp": {"mode": "wrong_st"}},
    {"ip": "127.0.0.13", "ssdp": {"mode": "wrong_usn"}},
    {"ip": "127.0.0.14", "ssdp": {"mode": "short_id"}},
    {"ip": "127.0.0.15", "ssdp": {"name": "N" * 120}},
    {"ip": "127.0.0.16", "ssdp": {"guest": "1"}},
    {"ip": "127.0.0.17", "ssdp": {"guest": None}},
    {"ip": "127.0.0.18", "ssdp": {"guest_line": "Guest:1"}},
    {"ip": "127.0.0.19", "ssdp": {"mode": "off"}},
    {"ip": "127.0.0.20", "ssdp": {"mode": "big"}},
    {"ip": "127.0.0.21", "ssdp": {"answer": "once"}},
]


class Searcher:
    def __init__(self):
        self.s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.s.bind(("127.0.0.1", 0))
        # replies are read only after the responder is done, so make room
        self.s.setsockopt(socket.SOL_SOCKET, getattr(socket, "SO_RCVBUFFORCE", socket.SO_RCVBUF), 1 << 22)
        self.s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        self.s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))

    def search(self, sim, request=MSEARCH):
        """One request; -> {sender ip: [datagrams]} once the responder has
        logged that it answered this request (loopback delivery is immediate)."""
        port = self.s.getsockname()[1]
        before = len(sim.log("ssdp", "answered"))
        self.s.sendto(request, ("239.255.255.250", 1900))
        sim.wait_log("ssdp", "answered", count=before + 1)
        got = {}
        # Delivery on loopback may lag the send a little on a busy machine:
        # collect until the socket stays quiet for a moment.
        self.s.settimeout(0.3)
        try:
            while True:
                data, peer = self.s.recvfrom(4096)
                got.setdefault(peer[0], []).append(data)
        except socket.timeout:
            pass
        self.s.settimeout(None)
        entry = sim.log("ssdp", "answered")[before]
        assert entry["peer"].endswith(f":{port}")
        return got


def lines(datagram):
    return datagram.decode().split("\r\n")


class Ssdp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        h.require_namespace()
        cls.sim = h.Sim(CAMS, ["--no-mdns"])

    @classmethod
    def tearDownClass(cls):
        cls.sim.close()

    def test_replies_by_mode(self):
        got = Searcher().search(self.sim)
        self.assertNotIn("127.0.0.19", got)
        for cam in CAMS:
            if cam["ip"] != "127.0.0.19":
                self.assertEqual(len(got[cam["ip"]]), 1, cam)
        mac = {c["ip"]: c["mac"] for c in self.sim.info["cameras"]}
        good = lines(got["127.0.0.10"][0])
        self.assertEqual(good[0], "HTTP/1.1 200 OK")
        self.assertIn(f"ST: {ST}", good)
        self.assertIn(USN.format(mac["127.0.0.10"]), good)
        self.assertIn("Name: Front door", good)
        self.assertIn("Model: ZV-100", good)
        self.assertIn("Guest: 0", good)
        self.assertEqual(good[-2:], ["", ""])
        cases = [
            ("127.0.0.11", lambda l: l[0].startswith("HTTP/1.1 404")),
            ("127.0.0.12", lambda l: f"ST: {ST}" not in l and any(x.startswith("ST: urn:") for x in l)),
            ("127.0.0.13", lambda l: not any(x.startswith("USN: uuid:UPnP-VKTDevice-1_0-") for x in l)),
            ("127.0.0.14", lambda l: USN.format(mac["127.0.0.14"][:11]) in l),
            ("127.0.0.15", lambda l: "Name: " + "N" * 120 in l),
            ("127.0.0.16", lambda l: "Guest: 1" in l),
            ("127.0.0.17", lambda l: not any(x.lower().startswith("guest") for x in l)),
            ("127.0.0.18", lambda l: "Guest:1" in l),
        ]
        for ip, check in cases:
            with self.subTest(ip):
                self.assertTrue(check(lines(got[ip][0])), got[ip][0])
        for ip, data in got.items():
            if ip != "127.0.0.20":
                self.assertLessEqual(len(data[0]), 1000)
        self.assertEqual(len(got["127.0.0.20"][0]), 1500)

    def test_repeat_requests(self):
        s = Searcher()
        first = s.search(self.sim)
        second = s.search(self.sim)
        self.assertIn("127.0.0.21", first)
        self.assertNotIn("127.0.0.21", second)
        self.assertIn("127.0.0.10", second)

    def test_other_targets_get_no_answer(self):
        s = Searcher()
        for req in (MSEARCH.replace(b"Camera:1", b"Camera:2"), b"NOTIFY * HTTP/1.1\r\n\r\n", b"\xff" * 64, b""):
            with self.subTest(req[:20]):
                self.assertEqual(s.search(self.sim, req), {})
        self.assertIn("127.0.0.10", s.search(self.sim))


class SsdpFloods(unittest.TestCase):
    def test_zero_byte_and_chatty_hosts(self):
        h.require_namespace()
        sim = h.Sim([{"ip": "127.0.0.30", "ssdp": {"mode": "zero"}},
                     {"ip": "127.0.0.31", "ssdp": {"mode": "chatty"}}], ["--no-mdns"])
        try:
            s = Searcher()
            got = s.search(sim)
            self.assertEqual(got["127.0.0.30"], [b""])
            s.s.settimeout(5)
            data, peer = s.s.recvfrom(4096)  # the chatty host goes on talking
            self.assertEqual(peer[0], "127.0.0.31")
            self.assertTrue(data.startswith(b"HTTP/1.1 200 OK"))
        finally:
            sim.close()


class ManySsdpCameras(unittest.TestCase):
    def test_256_cameras_all_reply(self):
        h.require_namespace()
        sim = h.Sim([], ["--count", "256", "--no-mdns"],
                    defaults={"http": "off", "stream": {"mode": "off"}})
        try:
            s = Searcher()
            got = s.search(sim)
            s.s.close()
            self.assertEqual(len(got), 256)
            self.assertEqual(set(got), {c["ip"] for c in sim.info["cameras"]})
            self.assertTrue(all(len(v) == 1 for v in got.values()))
        finally:
            sim.close()


if __name__ == "__main__":
    h.main()
