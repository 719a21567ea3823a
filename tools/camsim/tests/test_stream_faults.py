#!/usr/bin/python3
"""Every selectable stream fault, one camera per row, seen by the minimal client."""
import base64
import os
import socket
import subprocess
import tempfile
import unittest

import simharness as h
from streamclient import StreamClient, parse_video, rqst

KEY = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"


def cam(k, **stream):
    return {"ip": f"127.0.0.{10 + k}", "stream": dict({"keys": [KEY]}, **stream)}


ROWS = {
    "no_listener": dict(mode="off"),
    "unanswered": dict(mode="unanswered"),
    "silent": dict(mode="silent"),
    "close_before_resp": dict(mode="close_before_resp"),
    "status_400": dict(resp_status=400),
    "status_403": dict(resp_status=403),
    "status_406": dict(resp_status=406),
    "status_500": dict(resp_status=500),
    "no_width": dict(resp_omit=["width"]),
    "no_height": dict(resp_omit=["height"]),
    "no_bps": dict(resp_omit=["bps"]),
    "no_config": dict(resp_omit=["config"]),
    "sps_only": dict(resp_omit=["pps"]),
    "iyuv": dict(codec="IYUV"),
    "resp_600000": dict(resp_length=600000),
    "coalesce": dict(coalesce=5),
    "split_resp": dict(split_resp=True),
    "chunked": dict(chunk=100),
    "abcd_before": dict(before_resp="ABCD"),
    "disc_before": dict(before_resp="DISC"),
    "bad_after_resp": dict(after_resp="ABCD"),
    "g727_512000": dict(events=[{"at_frame": 2, "do": "packet", "type": "g727", "length": 512000}]),
    "g727_512001": dict(events=[{"at_frame": 2, "do": "packet", "type": "g727", "length": 512001}]),
    "abcd_after": dict(events=[{"at_frame": 2, "do": "packet", "type": "ABCD"}]),
    "avc1_20": dict(events=[{"at_frame": 2, "do": "packet", "type": "avc1", "length": 20}]),
    "close_after": dict(events=[{"at_frame": 3, "do": "close"}]),
    "disc_16": dict(events=[{"at_frame": 2, "do": "disc", "addr": "127.0.0.99"}]),
    "disc_15": dict(events=[{"at_frame": 2, "do": "disc", "length": 15}]),
    "disc_17": dict(events=[{"at_frame": 2, "do": "disc", "length": 17}]),
    "stup_200": dict(events=[{"at_frame": 3, "do": "stup", "name": "Renamed"}]),
    "stup_406": dict(events=[{"at_frame": 3, "do": "stup", "status": 406}]),
    "stup_cif": dict(events=[{"at_frame": 3, "do": "stup", "media": {"width": 352, "height": 288}}]),
    "gap": dict(events=[{"at_frame": 3, "do": "gap"}]),
    "inband": dict(inband=True),
    "starts_with_p": dict(start="p"),
    "hostile_sn": dict(sn="..\\..\\..\\..\\"),
    "silence": dict(events=[{"at_frame": 2, "do": "silence", "seconds": 1.5}]),
    "any_key": dict(auth="any", keys=[]),
    "audio": dict(g727=True),
    "stup_before": dict(before_resp="STUP"),
    "second_resp": dict(events=[{"at_frame": 2, "do": "resp"}]),
}
NAMES = list(ROWS)
EXTRA = {"bps_1000": {"bps": 1000}}


def ip(name):
    if name in EXTRA:
        return f"127.0.0.{10 + len(NAMES) + list(EXTRA).index(name)}"
    return f"127.0.0.{10 + NAMES.index(name)}"


class Faults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        h.require_namespace()
        cams = [cam(k, **ROWS[n]) for k, n in enumerate(NAMES)]
        for j, (n, extra) in enumerate(EXTRA.items()):
            c = cam(len(NAMES) + j)
            c.update(extra)
            cams.append(c)
        cls.sim = h.Sim(cams, ["--no-ssdp", "--no-mdns"])

    @classmethod
    def tearDownClass(cls):
        cls.sim.close()

    def open(self, name, key=KEY, **rq):
        c = StreamClient(ip(name), timeout=10)
        c.send(rqst(key, **rq))
        self.addCleanup(c.close)
        return c

    def resp(self, name):
        c = self.open(name)
        p = c.packet()
        self.assertEqual(p.kind, b"RESP")
        return c, p

    def media(self, c, n):
        return [c.packet() for _ in range(n)]

    def test_connection_faults(self):
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection((ip("no_listener"), 50001))
        with self.assertRaises(socket.timeout):
            socket.create_connection((ip("unanswered"), 50001), timeout=1)
        c = self.open("silent")
        c.sock.settimeout(1)
        with self.assertRaises(socket.timeout):
            c.sock.recv(1)
        self.assertTrue(self.open("close_before_resp").closed())

    def test_request_checks(self):
        cases = [
            ("an issued key is needed", dict(key="A" * 36), 401),
            ("the engine's 9-character default is refused", dict(key="ZRVDFAULT"), 401),
            ("empty key", dict(key=""), 401),
            ("word2 other than 00 00 08 03", dict(word2=0x00000804), 406),
            ("any client text", dict(user_agent="SomeViewer"), 200),
        ]
        for what, rq, status in cases:
            with self.subTest(what):
                c = self.open("gap", **rq)
                p = c.packet()
                self.assertEqual((p.kind, p.word2), (b"RESP", status))
        c = self.open("any_key", key="whatever")
        self.assertEqual(c.packet().word2, 200)
        for what, raw in (("wrong type", b"\x00\x00\x00\x0cRQSX\x00\x00\x08\x03"),
                          ("marker set", b"\x80\x00\x00\x0cRQST\x00\x00\x08\x03"),
                          ("length 11", b"\x00\x00\x00\x0bRQST\x00\x00\x08\x03"),
                          ("length 100000", b"\x00\x01\x86\xa0RQST\x00\x00\x08\x03")):
            with self.subTest(what):
                c = StreamClient(ip("gap"))
                c.send(raw)
                self.assertTrue(c.closed())
                c.close()
        # A text that is not the request form gets 400.
        c = StreamClient(ip("gap"))
        c.send(b"\x00\x00\x00\x10RQST\x00\x00\x08\x03junk")
        self.assertEqual(c.packet().word2, 400)
        c.close()
        logged = self.sim.log("stream", "rqst", ip("gap"))
        self.assertTrue(any(e["error"] and "RQSX" in e["error"] for e in logged))

    def test_resp_status_and_items(self):
        for name, status in (("status_400", 400), ("status_403", 403), ("status_406", 406), ("status_500", 500)):
            with self.subTest(name):
                c, p = self.resp(name)
                self.assertEqual(p.word2, status)
                c.sock.settimeout(0.5)
                with self.assertRaises(socket.timeout):
                    c.sock.recv(1)
        for name, missing in (("no_width", "width"), ("no_height", "height"), ("no_bps", "bps"),
                              ("no_config", "config")):
            with self.subTest(name):
                c, p = self.resp(name)
                video = parse_video(p.lines()[0])
                self.assertNotIn(missing, video)
                self.assertEqual(len(video), 4)
        c, p = self.resp("sps_only")
        cfg = parse_video(p.lines()[0])["config"]
        self.assertEqual(cfg.count(","), 0)
        c, p = self.resp("bps_1000")
        self.assertEqual(parse_video(p.lines()[0])["bps"], "1000")
        c, p = self.resp("hostile_sn")
        self.assertIn("SN:..\\..\\..\\..\\", p.lines())

    def test_iyuv_camera(self):
        c, p = self.resp("iyuv")
        video = parse_video(p.lines()[0])
        self.assertEqual(video["codec"], "IYUV")
        self.assertTrue(video["config"])
        m = c.packet()
        self.assertEqual((m.kind, len(m.payload)), (b"IYUV", 640 * 480 * 3 // 2))

    def test_resp_length_field(self):
        c = self.open("resp_600000")
        p = c.packet()
        self.assertEqual((p.kind, p.length), (b"RESP", 600000))

    def test_write_patterns(self):
        c = self.open("split_resp")
        first = c.sock.recv(65536)
        c.buf = first
        resp = c.packet()
        self.assertEqual(resp.kind, b"RESP")
        self.assertLess(len(first), resp.length)  # the RESP came in pieces
        self.assertEqual(c.packet().kind, b"avc1")
        c = self.open("chunked")
        c.packet()
        frames = self.media(c, 3)
        self.assertEqual([f.seq for f in frames], [0, 1, 2])
        # RESP and five pictures in one write: built together, not paced
        c = self.open("coalesce")
        got = self.media(c, 7)
        self.assertEqual([p.kind for p in got], [b"RESP"] + [b"avc1"] * 6)
        self.assertEqual([p.media_ms for p in got[1:]], [0, 40, 80, 120, 160, 200])
        self.assertLess(got[5].wall_ms - got[1].wall_ms, 40)
        self.assertEqual(self.sim.wait_log("stream", "coalesced", ip("coalesce"))[0]["packets"], 5)

    def test_packets_around_resp(self):
        c = self.open("abcd_before")
        p = c.packet()
        self.assertEqual((p.kind, p.length), (b"ABCD", 12))
        self.assertEqual(c.packet().kind, b"RESP")
        c = self.open("disc_before")
        p = c.packet()
        self.assertEqual((p.kind, p.length, p.body), (b"DISC", 16, bytes([127, 0, 0, 99])))
        c = self.open("bad_after_resp")
        self.assertEqual([c.packet().kind, c.packet().kind], [b"RESP", b"ABCD"])
        c = self.open("stup_before")
        st = c.packet()
        self.assertEqual((st.kind, st.word2, st.lines()[1]), (b"STUP", 200, "Name:Cam-%02d" % (NAMES.index("stup_before") + 1)))
        self.assertEqual([c.packet().kind for _ in range(3)], [b"RESP", b"avc1", b"avc1"])
        c, first = self.resp("second_resp")
        self.media(c, 2)
        again = c.packet()
        self.assertEqual((again.kind, again.body), (b"RESP", first.body))
        self.assertEqual(c.packet().seq, 2)

    def test_odd_packets_in_the_stream(self):
        for name, kind, length in (("g727_512000", b"g727", 512000), ("g727_512001", b"g727", 512001),
                                   ("abcd_after", b"ABCD", 12), ("avc1_20", b"avc1", 20)):
            with self.subTest(name):
                c, _ = self.resp(name)
                a, b = self.media(c, 2)
                odd = c.packet(limit=600000)
                self.assertEqual((odd.kind, odd.length), (kind, length))
                self.assertEqual(len(odd.raw), length)
                nxt = c.packet()
                self.assertEqual(nxt.kind, b"avc1")
                # only media packets take sequence numbers
                self.assertEqual(nxt.seq, 3 if kind == b"avc1" else 2)

    def test_endings(self):
        c, _ = self.resp("close_after")
        self.assertEqual(len(self.media(c, 3)), 3)
        self.assertTrue(c.closed())
        for name, length, body in (("disc_16", 16, bytes([127, 0, 0, 99])),
                                   ("disc_15", 15, bytes([127, 0, 0])),
                                   ("disc_17", 17, bytes([127, 0, 0, 99, 0]))):
            with self.subTest(name):
                c, _ = self.resp(name)
                self.media(c, 2)
                p = c.packet()
                self.assertEqual((p.kind, p.length, p.body), (b"DISC", length, body))
                self.assertTrue(c.closed())

    def test_setup_changes(self):
        c, resp = self.resp("stup_200")
        before = self.media(c, 3)
        st = c.packet()
        self.assertEqual((st.kind, st.word2), (b"STUP", 200))
        lines = st.lines()
        self.assertEqual(lines[1:], ["Name:Renamed", "", ""])
        self.assertEqual(lines[0], resp.lines()[0])
        after = self.media(c, 2)
        self.assertEqual(after[0].nal_type, 5)
        self.assertEqual([p.seq for p in before + after], [0, 1, 2, 3, 4])
        self.assertEqual([p.media_ms for p in before + after], [0, 40, 80, 120, 160])
        # a format change: new parameter sets and pictures that decode at the new size
        c, resp = self.resp("stup_cif")
        self.media(c, 3)
        st = c.packet()
        video = parse_video(st.lines()[0])
        self.assertEqual((video["width"], video["height"]), ("352", "288"))
        self.assertNotEqual(video["config"], parse_video(resp.lines()[0])["config"])
        after = self.media(c, 30)
        sps, pps = (base64.b64decode(x) for x in video["config"].split(","))
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "cif.264")
            with open(path, "wb") as f:
                f.write(b"\0\0\0\1" + sps + b"\0\0\0\1" + pps + b"".join(b"\0\0\0\1" + p.payload for p in after))
            r = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height,nb_read_frames", "-of", "csv=p=0", path],
                               capture_output=True, text=True)
        self.assertEqual(r.stdout.strip(), "352,288,30", r.stderr)
        c, _ = self.resp("stup_406")
        self.media(c, 3)
        st = c.packet()
        self.assertEqual((st.kind, st.word2), (b"STUP", 406))
        self.assertEqual(c.packet().kind, b"avc1")

    def test_sequence_faults(self):
        c, _ = self.resp("gap")
        frames = self.media(c, 5)
        self.assertEqual([p.seq for p in frames], [0, 1, 2, 4, 5])
        self.assertEqual([p.media_ms for p in frames], [0, 40, 80, 160, 200])
        c, _ = self.resp("inband")
        first = self.media(c, 5)
        self.assertEqual([p.nal_type for p in first[:3]], [7, 8, 6])
        self.assertEqual(first[3].nal_type, 5)
        self.assertEqual([p.seq for p in first], [0, 1, 2, 3, 4])
        c, _ = self.resp("starts_with_p")
        self.assertEqual(c.packet().nal_type, 1)

    def test_audio_beside_the_pictures(self):
        c, _ = self.resp("audio")
        got = self.media(c, 8)
        self.assertEqual([p.kind for p in got], [b"avc1", b"g727"] * 4)
        self.assertEqual([p.seq for p in got[::2]], [0, 1, 2, 3])

    def test_silence(self):
        c, _ = self.resp("silence")
        a, b, after = self.media(c, 3)
        self.assertGreaterEqual(after.wall_ms - b.wall_ms, 1400)
        self.assertEqual(after.media_ms - b.media_ms, 40)

    def test_control_socket(self):
        c, _ = self.resp("any_key")
        self.media(c, 1)
        self.assertEqual(self.sim.control(do="sessions", camera=ip("any_key"))["sessions"], {ip("any_key"): 1})
        self.assertEqual(self.sim.control(do="stup", camera=ip("any_key"), name="Yard")["sessions"], 1)
        while True:
            p = c.packet()
            if p.kind == b"STUP":
                break
        self.assertIn("Name:Yard", p.lines())
        self.assertEqual(c.packet().nal_type, 5)
        self.sim.control(do="disc", camera=ip("any_key"), addr="127.0.0.77")
        while True:
            p = c.packet()
            if p.kind == b"DISC":
                break
        self.assertEqual(p.body, bytes([127, 0, 0, 77]))
        self.assertTrue(c.closed())
        self.assertFalse(self.sim.control(do="stup", camera="127.0.0.250")["ok"])
        self.assertFalse(self.sim.control(do="format-disk")["ok"])
        bad = self.sim.control(do="disc", camera=ip("any_key"), length="sixteen")
        self.assertEqual((bad["ok"], "wrong type" in bad["error"]), (False, True))


if __name__ == "__main__":
    h.main()
