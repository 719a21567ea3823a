#!/usr/bin/python3
"""The multicast DNS responder, checked with a small DNS reader written here,
the published 193-byte browse answer, and tshark decoding what arrived."""
import os
import socket
import struct
import subprocess
import tempfile
import unittest

import simharness as h

GROUP = ("224.0.0.251", 5353)
SERVICE = b"\x0c_zarvo-ipcam\x04_tcp\x05local\x00"
FIXTURE = bytes.fromhex(
    "000084000000000100000003 0c5f7a6172766f2d697063616d045f746370056c6f63616c00000c0001"
    "0000007800090643616d2d3031c00c 127a6172766f2d303241354333303030303031056c6f63616c00"
    "00018001000000780004 7f000014 0643616d2d3031c00c 0010800100000078 0023"
    "106d61633d303241354333303030303031 06444843503d4e 0a46573d312e30322e3033"
    "0643616d2d3031055f68747470045f746370056c6f63616c00 0021800100000078 0008 000000000050c038")


def browse(qclass):
    return struct.pack(">6H", 0, 0, 1, 0, 0, 0) + SERVICE + struct.pack(">HH", 12, qclass)


def address_query(mac, txt=None):
    name = bytes([6 + len(mac)]) + b"zarvo-" + mac.encode() + b"\x05local\x00"
    q = struct.pack(">6H", 0, 0, 1, 0, 0, 1 if txt is not None else 0) + name + struct.pack(">HH", 1, 1)
    if txt is not None:
        rdata = b"".join(bytes([len(s)]) + s.encode() for s in txt)
        q += name + struct.pack(">HHIH", 16, 1, 1000, len(rdata)) + rdata
    return q


def name_at(msg, pos, depth=0):
    labels = []
    while True:
        n = msg[pos]
        if n >= 0xC0:
            ptr = (n & 0x3F) << 8 | msg[pos + 1]
            assert ptr < pos and depth < 10
            return ".".join(labels + [name_at(msg, ptr, depth + 1)[0]]).strip("."), pos + 2
        if n == 0:
            return ".".join(labels), pos + 1
        labels.append(msg[pos + 1:pos + 1 + n].decode())
        pos += 1 + n


def read(msg):
    """-> (header tuple, [(name, type, class, rdata, offset of rdata)])."""
    head = struct.unpack(">6H", msg[:12])
    pos = 12
    recs = []
    for _ in range(head[3] + head[4] + head[5]):
        name, pos = name_at(msg, pos)
        t, c, ttl, n = struct.unpack(">HHIH", msg[pos:pos + 10])
        recs.append((name, t, c, msg[pos + 10:pos + 10 + n], pos + 10))
        pos += 10 + n
    assert pos == len(msg)
    return head, recs


def txt(rdata):
    out, i = [], 0
    while i < len(rdata):
        out.append(rdata[i + 1:i + 1 + rdata[i]].decode())
        i += 1 + rdata[i]
    return out


class Querier:
    def __init__(self):
        self.s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.s.bind(("0.0.0.0", 5353))
        self.s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                          socket.inet_aton("224.0.0.251") + socket.inet_aton("127.0.0.1"))
        self.s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))

    def ask(self, sim, query, event, camera=None, count=1):
        """-> [(datagram, sender, to our own address?)] once the simulator has
        logged `count` more `event`s."""
        before = len(sim.log("mdns", event, camera))
        self.s.sendto(query, GROUP)
        sim.wait_log("mdns", event, camera, count=before + count)
        return self.drain(expect=count)

    def drain(self, expect=None):
        got = []
        # collect until the socket stays quiet for a moment (loopback
        # delivery may lag the send on a busy machine)
        self.s.settimeout(0.3)
        try:
            while True:
                data, peer = self.s.recvfrom(9000)
                if len(data) > 2 and data[2] & 0x80:
                    got.append((data, peer))
                    if expect is not None and len(got) >= expect:
                        break
        except socket.timeout:
            pass
        self.s.settimeout(None)
        return got

    def close(self):
        self.s.close()


def pcap(datagrams, path):
    """A capture file of raw IPv4 packets, for tshark to decode offline."""
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 101))
        for data, (src, sport) in datagrams:
            udp = struct.pack(">HHHH", sport, 5353, 8 + len(data), 0) + data
            ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 255, 17, 0,
                             socket.inet_aton(src), socket.inet_aton("224.0.0.251")) + udp
            f.write(struct.pack("<IIII", 0, 0, len(ip), len(ip)) + ip)


class Mdns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        h.require_namespace()
        cls.sim = h.Sim([
            {"ip": "127.0.0.20", "name": "Cam-01", "mac": "02A5C3000001", "fw": "1.02.03"},
            {"ip": "127.0.0.21", "name": "Yard", "mac": "02A5C3000002", "mdns": {"reply": "multicast"}},
            {"ip": "127.0.0.22", "name": "Dock", "mac": "02A5C3000003", "dhcp": True,
             "mdns": {"reply": "unicast", "ipcam_srv": True}, "web_port": 8080},
            {"ip": "127.0.0.23", "mac": "02A5C3000004", "mdns": {"mode": "off"}},
            {"ip": "127.0.0.24", "name": "Mover", "mac": "02A5C3000005", "user": "root", "password": "pw"},
            {"ip": "127.0.0.25", "name": "Dhcp", "mac": "02A5C3000006", "user": "root", "password": "pw"},
        ], ["--no-ssdp"])
        cls.q = Querier()

    @classmethod
    def tearDownClass(cls):
        cls.q.close()
        cls.sim.close()

    def test_browse_answers(self):
        got = self.q.ask(self.sim, browse(0x8001), "browse_answer", count=5)
        by_ip = {peer[0]: (data, peer) for data, peer in got}
        self.assertEqual(set(by_ip), {"127.0.0.20", "127.0.0.21", "127.0.0.22", "127.0.0.24", "127.0.0.25"})
        self.assertEqual(by_ip["127.0.0.20"][0], FIXTURE)
        for data, peer in got:
            self.assertEqual(peer[1], 5353)
            head, recs = read(data)
            self.assertEqual(head[:5], (0, 0x8400, 0, 1, 0))
            self.assertIn(head[5], (3, 4))
            self.assertLessEqual(len(data), 1000)
        head, recs = read(by_ip["127.0.0.22"][0])
        self.assertEqual(head[5], 4)
        types = [(r[0], r[1]) for r in recs]
        self.assertIn(("Dock._zarvo-ipcam._tcp.local", 33), types)
        srv_http = next(r for r in recs if r[0] == "Dock._http._tcp.local")
        self.assertEqual(struct.unpack(">HHH", srv_http[3][:6])[2], 8080)
        self.assertIn("DHCP=Y", txt(next(r for r in recs if r[1] == 16)[3]))
        # The reply path: the unicast-response bit, or the camera's setting.
        replies = {e["camera"]: e["reply"] for e in self.sim.log("mdns", "browse_answer")[-5:]}
        self.assertEqual(replies["127.0.0.20"], "unicast")
        self.assertEqual(replies["127.0.0.21"], "multicast")
        got = self.q.ask(self.sim, browse(1), "browse_answer", count=5)
        replies = {e["camera"]: e["reply"] for e in self.sim.log("mdns", "browse_answer")[-5:]}
        self.assertEqual((replies["127.0.0.20"], replies["127.0.0.22"]), ("multicast", "unicast"))
        self.assertEqual(len(got), 5)
        self.decodes_cleanly(got, ["Cam-01._zarvo-ipcam._tcp.local", "mac=02A5C3000001", "DHCP=N"])

    def decodes_cleanly(self, got, expected):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "mdns.pcap")
            pcap(got, path)
            r = subprocess.run(["tshark", "-n", "-r", path, "-V", "-d", "udp.port==5353,mdns"],
                               capture_output=True, text=True, env=dict(os.environ, HOME=d))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("Malformed", r.stdout)
        self.assertNotIn("Expert Info (Error", r.stdout)
        for text in expected:
            self.assertIn(text, r.stdout)

    def test_address_answers(self):
        got = self.q.ask(self.sim, address_query("02a5c3000001"), "address_answer", "127.0.0.20")
        data, peer = got[-1]
        self.assertEqual(peer, ("127.0.0.20", 5353))
        head, recs = read(data)
        self.assertEqual(head, (0, 0x8400, 0, 1, 0, 3))
        self.assertEqual((recs[0][0], recs[0][1], recs[0][3]), ("zarvo-02A5C3000001.local", 1, bytes([127, 0, 0, 20])))
        self.assertEqual(sorted(r[1] for r in recs[1:]), [16, 33, 33])
        self.assertEqual({r[0] for r in recs if r[1] == 33}, {"Cam-01._http._tcp.local", "Cam-01._zarvo-ipcam._tcp.local"})
        self.assertNotIn("RK=", " ".join(txt(next(r for r in recs if r[1] == 16)[3])))
        self.decodes_cleanly(got[-1:], ["zarvo-02A5C3000001.local", "Cam-01._http._tcp.local"])
        # no answer for a camera that is silent or unknown
        before = len(self.sim.log("mdns", "query"))
        self.q.s.sendto(address_query("02A5C3000004"), GROUP)
        self.q.s.sendto(address_query("02A5C30000FF"), GROUP)
        self.sim.wait_log("mdns", "query", count=before + 2)
        self.assertEqual(self.q.drain(), [])

    def assign(self, mac, camera, strings):
        got = self.q.ask(self.sim, address_query(mac, strings), "assign", camera)
        return read(got[-1][0])

    def test_static_assignment_moves_the_camera(self):
        eid = self.sim.credential("root", "pw")
        strings = ["IP:127.0.0.60", "SM:255.0.0.0", "GW:127.0.0.1", "EID:" + eid, "RK:a1B2c3"]
        for attempt in range(2):  # the utility repeats it every 3 s
            head, recs = self.assign("02A5C3000005", "127.0.0.60" if attempt else "127.0.0.24", strings)
            self.assertEqual(head, (0, 0x8400, 0, 1, 0, 3))
            self.assertEqual(recs[0][3], bytes([127, 0, 0, 60]))
            self.assertIn("RK=a1B2c3", txt(next(r for r in recs if r[1] == 16)[3]))
        entry = self.sim.log("mdns", "assign")[-1]
        self.assertEqual((entry["accepted"], entry["user"], entry["ip"], entry["mask"]),
                         (True, "root", "127.0.0.60", "255.0.0.0"))
        s = socket.create_connection(("127.0.0.60", 80), timeout=5)
        s.close()
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.24", 80), timeout=5)

    def test_dhcp_assignment_and_empty_reply_key(self):
        eid = self.sim.credential("root", "pw")
        head, recs = self.assign("02A5C3000006", "127.0.0.25", ["DHCP", "EID:" + eid, "RK:"])
        self.assertEqual(head[5], 3)
        items = txt(next(r for r in recs if r[1] == 16)[3])
        self.assertIn("DHCP=Y", items)
        self.assertIn("RK=", items)
        self.assertEqual(recs[0][3], bytes([127, 0, 0, 25]))

    def test_refused_assignments(self):
        cases = [
            ("wrong password", ["IP:127.0.0.61", "SM:255.0.0.0", "GW:127.0.0.1",
                                "EID:" + self.sim.credential("admin", "wrong"), "RK:xyz"]),
            ("no EID", ["DHCP", "RK:xyz"]),
            ("garbled EID", ["DHCP", "EID:" + "*" * 44, "RK:xyz"]),
            ("bad address", ["IP:300.1.2.3", "SM:255.0.0.0", "GW:127.0.0.1",
                             "EID:" + self.sim.credential("admin", "wrong"), "RK:xyz"]),
        ]
        for what, strings in cases:
            with self.subTest(what):
                head, recs = self.assign("02A5C3000001", "127.0.0.20", strings)
                self.assertEqual(head, (0, 0x8400, 0, 1, 0, 0))
                self.assertEqual((recs[0][1], recs[0][3]), (1, bytes([127, 0, 0, 20])))
                self.assertFalse(self.sim.log("mdns", "assign", "127.0.0.20")[-1]["accepted"])

    def test_hostile_queries(self):
        hdr = struct.pack(">6H", 0, 0, 1, 0, 0, 0)
        cases = [
            ("short", b"\x00\x00\x00"),
            ("question runs out", hdr + b"\x0c_zarvo"),
            ("pointer to itself", hdr + b"\xc0\x0c\x00\x0c\x00\x01"),
            ("forward pointer", hdr + b"\xc0\x20\x00\x0c\x00\x01" + b"\x00" * 30),
            ("pointer loop", hdr + b"\x01a\xc0\x0c\x00\x0c\x00\x01"),
            ("record past the end", struct.pack(">6H", 0, 0, 1, 0, 0, 1) + SERVICE + b"\x00\x0c\x00\x01"
             + b"\x00\x00\x10\x00\x01\x00\x00\x00\x01\x00\xff"),
        ]
        for what, data in cases:
            with self.subTest(what):
                before = len(self.sim.log("mdns", "bad_query"))
                self.q.s.sendto(data, GROUP)
                self.sim.wait_log("mdns", "bad_query", count=before + 1)
        # A TXT string that runs past its record is refused as an assignment.
        q = address_query("02A5C3000001", ["DHCP"])
        q = q[:-5] + b"\x09DHC"
        q = q[:-len(b"\x00\x05\x09DHC")] + b"\x00\x04\x09DHC"
        before = len(self.sim.log("mdns", "bad_assignment"))
        self.q.s.sendto(q, GROUP)
        self.sim.wait_log("mdns", "bad_assignment", count=before + 1)
        self.assertEqual(self.q.drain(), [])
        got = self.q.ask(self.sim, address_query("02A5C3000001"), "address_answer", "127.0.0.20")
        self.assertTrue(got)


class AssignmentOutsideLoopback(unittest.TestCase):
    def test_the_camera_reports_the_address_and_serves_nothing_there(self):
        h.require_namespace()
        sim = h.Sim([{"ip": "127.0.0.20", "mac": "02A5C3000001"}, {"ip": "127.0.0.21", "mac": "02A5C3000002"}])
        q = Querier()
        try:
            eid = sim.credential("admin", "1234")
            got = q.ask(sim, address_query("02A5C3000001", ["IP:10.1.2.3", "SM:255.0.0.0", "GW:10.0.0.1",
                                                            "EID:" + eid, "RK:k9"]), "assign", "127.0.0.20")
            head, recs = read(got[-1][0])
            self.assertEqual(recs[0][3], bytes([10, 1, 2, 3]))
            self.assertEqual(got[-1][1][0], "127.0.0.20")  # still sent from loopback
            self.assertFalse(sim.log("mdns", "assign")[-1]["serving"])
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.20", 80), timeout=5)
            from test_ssdp import Searcher
            s = Searcher()
            self.assertEqual(set(s.search(sim)), {"127.0.0.21"})
            s.s.close()
        finally:
            q.close()
            sim.close()


FAULTS = {
    # fault: what an independent reader must see in the browse answer
    "not_authoritative": lambda m: struct.unpack(">H", m[2:4])[0] == 0x8000,
    "two_answers": lambda m: struct.unpack(">H", m[6:8])[0] == 2,
    "arcount2": lambda m: struct.unpack(">H", m[10:12])[0] == 2,
    "arcount5": lambda m: struct.unpack(">H", m[10:12])[0] == 5,
    "self_pointer": lambda m: m[12:14] == b"\xc0\x0c",
    "pointer_loop": lambda m: m[12:16] == b"\x01x\xc0\x0c",
    "bad_ptr_target": lambda m: read(m)[1][0][1] == 12 and "._zarvo-ipcam._tcp.local" not in name_at(m, read(m)[1][0][4])[0],
    "txt_overrun": lambda m: txt_overruns(m),
    "a_rdlen2": lambda m: [len(r[3]) for r in read(m)[1] if r[1] == 1] == [2],
    "oversize": lambda m: len(m) > 1000,
}


def txt_overruns(m):
    rec = next(r for r in read(m)[1] if r[1] == 16)
    return rec[3][0] + 1 > len(rec[3])


class MdnsFaults(unittest.TestCase):
    def test_each_fault_is_served_as_asked(self):
        h.require_namespace()
        names = list(FAULTS) + ["address_only", "ignore_assign"]
        cams = [{"ip": f"127.0.0.{30 + k}", "mac": f"02A5C30001{k:02X}", "mdns": {"fault": f}}
                for k, f in enumerate(names)]
        sim = h.Sim(cams, ["--no-ssdp"])
        q = Querier()
        try:
            got = q.ask(sim, browse(0x8001), "browse_answer", count=len(names))
            by_ip = {peer[0]: data for data, peer in got}
            for k, (fault, check) in enumerate(FAULTS.items()):
                with self.subTest(fault):
                    self.assertTrue(check(by_ip[f"127.0.0.{30 + k}"]), by_ip[f"127.0.0.{30 + k}"].hex())
            ip = f"127.0.0.{30 + names.index('address_only')}"
            got = q.ask(sim, address_query(cams[names.index("address_only")]["mac"]), "address_answer", ip)
            self.assertEqual(read(got[-1][0])[0][5], 0)
            ip = f"127.0.0.{30 + names.index('ignore_assign')}"
            q.ask(sim, address_query(cams[names.index("ignore_assign")]["mac"], ["DHCP", "EID:x", "RK:1"]),
                  "assign_ignored", ip)
            self.assertEqual(q.drain(), [])
        finally:
            q.close()
            sim.close()


class MdnsWithoutWebSrv(unittest.TestCase):
    def test_the_web_pages_srv_is_left_out(self):
        h.require_namespace()
        sim = h.Sim([{"ip": "127.0.0.40", "name": "Plain", "mac": "02A5C3000040",
                      "mdns": {"ipcam_srv": True, "http_srv": False}}], ["--no-ssdp"])
        q = Querier()
        try:
            data, _ = q.ask(sim, browse(1), "browse_answer")[-1]
            head, recs = read(data)
            self.assertEqual(head[5], 3)
            self.assertEqual(sorted((r[0], r[1]) for r in recs[1:]),
                             [("Plain._zarvo-ipcam._tcp.local", 16), ("Plain._zarvo-ipcam._tcp.local", 33),
                              ("zarvo-02A5C3000040.local", 1)])
            data, _ = q.ask(sim, address_query("02A5C3000040"), "address_answer", "127.0.0.40")[-1]
            head, recs = read(data)
            self.assertEqual(head[5], 2)
            self.assertNotIn(33, [r[1] for r in recs[1:] if "_http" in r[0]])
        finally:
            q.close()
            sim.close()


if __name__ == "__main__":
    h.main()
