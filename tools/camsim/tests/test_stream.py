#!/usr/bin/python3
"""The stream port, checked with a minimal client written from the packet layout
and with ffmpeg decoding what the camera sent."""
import base64
import os
import socket
import subprocess
import tempfile
import time
import unittest

import simharness as h
from streamclient import StreamClient, parse_video, rqst


def fetch_key(sim, ip, user="admin", password="1234"):
    s = socket.create_connection((ip, 80), timeout=5)
    s.sendall(f"GET /zarvoview_auth.cgi HTTP/1.1\r\nHost: {ip}\r\nUser-Agent: {sim.credential(user, password)}"
              "\r\nConnection: Close\r\n\r\n".encode())
    data = b""
    while True:
        c = s.recv(4096)
        if not c:
            break
        data += c
    s.close()
    return data.split(b"\r\n\r\n", 1)[1].decode()


def open_stream(sim, ip, key=None, **rq):
    c = StreamClient(ip)
    c.send(rqst(key if key is not None else fetch_key(sim, ip), **rq))
    return c


class NormalStream(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        h.require_namespace()
        cls.sim = h.Sim([{"ip": "127.0.0.10", "name": "Hall", "fw": "2.0.1",
                          "stream": {"motion": [200, 200]}}], ["--no-ssdp", "--no-mdns"])

    @classmethod
    def tearDownClass(cls):
        cls.sim.close()

    def test_description_and_media(self):
        c = open_stream(self.sim, "127.0.0.10")
        resp = c.packet()
        self.assertEqual((resp.kind, resp.word2, resp.marker, resp.seq), (b"RESP", 200, 0, 0))
        lines = resp.lines()
        self.assertEqual(lines[1:], ["Name:Hall", "SN:" + self.sim.info["cameras"][0]["mac"],
                                     "FWV:2.0.1", "AuthType:admin", "", ""])
        video = parse_video(lines[0])
        self.assertEqual((video["codec"], video["width"], video["height"]), ("AVC", "640", "480"))
        sps, pps = (base64.b64decode(x) for x in video["config"].split(","))
        self.assertEqual((sps[0] & 0x1F, pps[0] & 0x1F), (7, 8))
        self.assertEqual(sps[1], 66, "Baseline profile")
        frames = [c.packet() for _ in range(60)]
        c.close()
        now = time.time() * 1000
        for k, p in enumerate(frames):
            self.assertEqual(p.kind, b"avc1")
            self.assertEqual(p.length, len(p.raw))
            self.assertEqual(p.seq, k % 64)
            self.assertEqual(p.media_ms, 40 * k)
            self.assertIn(p.nal_type, (1, 5))
            self.assertNotEqual(p.payload[:3], b"\0\0\1")
            self.assertLess(abs(p.wall_ms - now), 60000)
            self.assertEqual(p.marker, 1 if p.media_ms % 400 < 200 else 0)
        self.assertEqual(frames[0].nal_type, 5)
        self.assertEqual([k for k, p in enumerate(frames) if p.nal_type == 5], [0, 25, 50])
        # bps leaves room for two of the largest IDR in a pool of bps/8 x 5 bytes
        self.assertGreater(int(video["bps"]) // 8 * 5, 2 * max(len(p.payload) for p in frames))
        # What arrived decodes to the clip the camera serves, picture for picture.
        with tempfile.TemporaryDirectory() as d:
            got = os.path.join(d, "got.264")
            with open(got, "wb") as f:
                f.write(b"\0\0\0\1" + sps + b"\0\0\0\1" + pps)
                for p in frames:
                    f.write(b"\0\0\0\1" + p.payload)
            self.assertEqual(framemd5(got, 60), framemd5(self.sim.info["cameras"][0]["h264"], 60))
        rq = self.sim.log("stream", "rqst", "127.0.0.10")[-1]
        self.assertEqual(rq["status"], 200)
        self.assertEqual(bytes.fromhex(rq["hex"])[:12].hex(), "0000004f5251535400000803")


class AudioNumbering(unittest.TestCase):
    """Audio packets beside the pictures, numbered in each of the three ways."""

    @classmethod
    def setUpClass(cls):
        h.require_namespace()
        cls.sim = h.Sim([{"ip": f"127.0.0.{11 + k}", "stream": {"g727": True, "audio_seq": how}}
                         for k, how in enumerate(("none", "shared", "own"))], ["--no-ssdp", "--no-mdns"])

    @classmethod
    def tearDownClass(cls):
        cls.sim.close()

    def test_each_way(self):
        for k, how in enumerate(("none", "shared", "own")):
            with self.subTest(how):
                ip = f"127.0.0.{11 + k}"
                c = open_stream(self.sim, ip)
                self.assertEqual(c.packet().kind, b"RESP")
                got = [c.packet() for _ in range(140)]  # 70 pictures, each with its audio
                c.close()
                self.assertEqual([p.kind for p in got], [b"avc1", b"g727"] * 70)
                video = [p.seq for p in got[0::2]]
                audio = [p.seq for p in got[1::2]]
                if how == "shared":
                    self.assertEqual([p.seq for p in got], [n % 64 for n in range(140)])
                else:
                    self.assertEqual(video, [n % 64 for n in range(70)])
                    self.assertEqual(audio, [0] * 70 if how == "none" else [n % 64 for n in range(70)])


def framemd5(path, frames):
    r = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "h264", "-i", path,
                        "-frames:v", str(frames), "-f", "framemd5", "-"], capture_output=True, check=True)
    out = [l.split(",")[-1].strip() for l in r.stdout.decode().splitlines() if not l.startswith("#")]
    return out


if __name__ == "__main__":
    h.main()
