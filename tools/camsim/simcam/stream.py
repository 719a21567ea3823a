"""The camera's stream port: request check, stream description, H.264 media."""
import base64
import queue
import re
import socket
import struct
import time

from . import media

HEADER = struct.Struct(">I4sI")
MAX_PACKET = 512000
RQST_WORD2 = 0x00000803
MAX_RQST = 4096
AUDIO_40MS = b"\x00" * 160
RQST_TEXT = re.compile(rb"Auth:([^\r\n]*)\r\nUser-Agent:([^\r\n]*)\r\n\r\n", re.S)


def word0(length, marker=0, seq=0):
    if not 0 <= length <= 0x1FFFFFF:
        raise ValueError("packet length does not fit 25 bits")
    return (marker & 1) << 31 | (seq & 63) << 25 | length


def packet(kind, word2, body, marker=0, seq=0, length=None):
    total = 12 + len(body) if length is None else length
    return HEADER.pack(word0(total, marker, seq), kind, word2 & 0xFFFFFFFF) + body


def media_packet(kind, media_ms, wall_ms, payload, marker, seq):
    head = struct.pack(">I4sQQ", word0(24 + len(payload), marker, seq), kind, media_ms, wall_ms)
    return head + payload


def disc_packet(addr, length=16):
    ip = socket.inet_aton(addr)
    body = (ip + b"\0" * 8)[: max(0, length - 12)]
    return packet(b"DISC", 0, body, length=length)


def _recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


class Request:
    """What a client sent on the stream port, checked field by field."""

    def __init__(self, header, text):
        self.raw = header + (text or b"")
        w0, self.kind, self.word2 = HEADER.unpack(header)
        self.marker = w0 >> 31
        self.seq = (w0 >> 25) & 63
        self.length = w0 & 0x1FFFFFF
        self.text = text
        self.auth = None
        self.user_agent = None
        m = RQST_TEXT.fullmatch(text or b"")
        if m:
            self.auth = m.group(1).decode("latin-1")
            self.user_agent = m.group(2).decode("latin-1")

    def header_error(self):
        if self.kind != b"RQST":
            return f"type {self.kind!r} is not RQST"
        if self.marker or self.seq:
            return "marker or sequence number is not 0"
        if not 12 <= self.length <= 12 + MAX_RQST:
            return f"length {self.length} is out of range"
        return None


class Setup:
    """The stream description a camera announces in RESP and STUP."""

    def __init__(self, cam, clip, codec=None, width=None, height=None, bps=None, name=None, omit=()):
        m = cam.settings.media
        self.codec = codec or cam.settings.stream["codec"]
        self.width = width if width is not None else m["width"]
        self.height = height if height is not None else m["height"]
        self.bps = bps if bps is not None else cam.bps
        self.name = name if name is not None else cam.settings.name
        self.omit = set(omit)
        self.clip = clip

    def video_line(self):
        items = [self.codec]
        if "bps" not in self.omit:
            items.append(f"bps:{self.bps}")
        if "width" not in self.omit:
            items.append(f"width:{self.width}")
        if "height" not in self.omit:
            items.append(f"height:{self.height}")
        if "config" not in self.omit:
            cfg = []
            if "sps" not in self.omit:
                cfg.append(base64.b64encode(self.clip.sps).decode())
            if "pps" not in self.omit:
                cfg.append(base64.b64encode(self.clip.pps).decode())
            items.append("config:" + ",".join(cfg))
        return "Video:" + ";".join(items)


def resp_text(cam, setup):
    s = cam.settings
    sn = s.stream["sn"] if s.stream["sn"] is not None else s.mac
    lines = [setup.video_line(), f"Name:{setup.name}", f"SN:{sn}", f"FWV:{s.fw}", f"AuthType:{s.auth_type}"]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8")


def stup_text(setup):
    return (setup.video_line() + "\r\n" + f"Name:{setup.name}" + "\r\n\r\n").encode("utf-8")


class Closed(Exception):
    pass


class StreamSession:
    def __init__(self, server, cam, conn, peer):
        self.server = server
        self.cam = cam
        self.conn = conn
        self.peer = peer
        self.s = cam.settings.stream
        self.log = server.log
        self.commands = queue.Queue()
        self.seq = 0
        self.frames = 0
        self.motion = self.s["motion"]
        self.clip = cam.clip()
        self.fps = cam.settings.media["fps"]

    # -- writing
    def send(self, data, chunk=None):
        chunk = chunk if chunk is not None else self.s["chunk"]
        try:
            if chunk:
                for i in range(0, len(data), chunk):
                    self.conn.sendall(data[i:i + chunk])
            else:
                self.conn.sendall(data)
        except OSError as e:
            raise Closed(str(e)) from None

    def send_bytewise(self, data):
        for i in range(len(data)):
            self.send(data[i:i + 1], chunk=0)
            time.sleep(0.001)

    def marker(self, media_ms):
        m = self.motion
        if m == "on":
            return 1
        if m == "off":
            return 0
        on, off = m
        return 1 if media_ms % (on + off) < on else 0

    def next_seq(self):
        s = self.seq
        self.seq = (self.seq + 1) & 63
        return s

    audio_seq = 0

    def next_audio_seq(self):
        s = self.audio_seq
        self.audio_seq = (self.audio_seq + 1) & 63
        return s

    def media_ms(self):
        return self.frames * 1000 // self.fps

    # -- the request
    def read_request(self):
        self.conn.settimeout(10)
        try:
            header = _recv_exact(self.conn, 12)
        except OSError:
            header = None
        if header is None:
            self.log.write(self.cam.ip, "stream", "rqst_missing", peer=self.peer[0])
            return None, None
        req = Request(header, b"")
        err = req.header_error()
        text = b""
        if err is None:
            try:
                text = _recv_exact(self.conn, req.length - 12)
            except OSError:
                text = None
            if text is None:
                self.log.write(self.cam.ip, "stream", "rqst_truncated", peer=self.peer[0], hex=header.hex())
                return None, None
            req = Request(header, text)
        self.conn.settimeout(None)
        entry = {"peer": self.peer[0], "hex": req.raw.hex(), "auth": req.auth, "user_agent": req.user_agent}
        if err:
            self.log.write(self.cam.ip, "stream", "rqst", status=None, error=err, **entry)
            return req, None
        if req.word2 != RQST_WORD2:
            status, why = 406, f"word2 {req.word2:#010x}"
        elif req.auth is None:
            status, why = 400, "request text is malformed"
        elif self.s["auth"] == "issued" and not (self.cam.key_issued(req.auth) or req.auth in self.s["keys"]):
            status, why = 401, "key was not issued by this camera"
        else:
            status, why = self.s["resp_status"], None
        self.log.write(self.cam.ip, "stream", "rqst", status=status, error=why, **entry)
        return req, status

    # -- the session
    def run(self):
        cam = self.cam
        mode = self.s["mode"]
        if mode == "silent":
            self.log.write(cam.ip, "stream", "silent", peer=self.peer[0])
            self.server.wait_stopped(self.conn)
            return
        req, status = self.read_request()
        if req is None or status is None:
            return
        if mode == "close_before_resp":
            self.log.write(cam.ip, "stream", "closed_before_resp")
            return
        self.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            self.stream(status)
        except Closed as e:
            self.log.write(cam.ip, "stream", "peer_gone", error=str(e))

    def stream(self, status):
        cam = self.cam
        s = self.s
        setup = Setup(cam, self.clip, omit=s["resp_omit"])
        lead = b""
        if s["before_resp"] == "STUP":
            lead = packet(b"STUP", 200, stup_text(setup))
        elif s["before_resp"]:
            lead = self.raw_packet(s["before_resp"])
        text = resp_text(cam, setup)
        resp = packet(b"RESP", status, text, length=s["resp_length"])
        trail = packet(s["after_resp"].encode("latin-1"), 0, b"") if s["after_resp"] else b""
        self.log.write(cam.ip, "stream", "resp", status=status, text=text.decode("utf-8"))
        pending = None
        if s["split_resp"]:
            self.send(lead)
            self.send_bytewise(resp)
            self.send(trail)
        elif s["coalesce"] and status == 200 and not lead:
            pending = resp + trail
        else:
            self.send(lead + resp + trail)
        if status != 200:
            # The client gives up here; hold the connection until it does.
            self.server.wait_stopped(self.conn)
            return
        self.setup = setup
        self.media_loop(pending)

    def raw_packet(self, kind, length=12, word2=0):
        if kind == "DISC":
            return disc_packet("127.0.0.99", 16)
        body = b"\0" * max(0, length - 12)
        return packet(kind.encode("latin-1"), word2, body, length=length)

    def pictures(self, inband):
        items = self.clip.sequence if inband else self.clip.pictures
        first = 0
        if self.s["start"] == "p":
            first = next(i for i, (t, _) in enumerate(items) if t == media.NAL_SLICE)
        return items, first

    def media_loop(self, pending):
        cam = self.cam
        events = sorted(self.s["events"], key=lambda e: e["at_frame"])
        iyuv = self.setup.codec == "IYUV"
        items, pos = self.pictures(self.s["inband"])
        raw_picture = b"\x80" * (self.setup.width * self.setup.height * 3 // 2) if iyuv else None
        start = time.monotonic()
        batch = []
        while not self.server.stopping.is_set():
            todo = []
            while events and events[0]["at_frame"] <= self.frames:
                todo.append(events.pop(0))
            while True:
                try:
                    todo.append(self.commands.get_nowait())
                except queue.Empty:
                    break
            for ev in todo:
                outcome = self.do(ev)
                if outcome == "restart":
                    # the clip may have changed with the setup
                    items, _ = self.pictures(self.s["inband"])
                    pos = 0
                elif isinstance(outcome, float):
                    start += outcome
            if self.skip_next:
                # A lost packet: its sequence number and its time pass unused.
                self.skip_next = False
                self.next_seq()
                self.frames += 1
                pos = self.advance(items, pos)
                continue
            due = start + self.frames / self.fps
            if pending is None:
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
            mt = self.media_ms()
            wall = int(time.time() * 1000)
            mark = self.marker(mt)
            if iyuv:
                pkt = media_packet(b"IYUV", mt, wall, raw_picture, mark, self.next_seq())
                self.frames += 1
            else:
                t, unit = items[pos]
                pkt = media_packet(b"avc1", mt, wall, unit, mark, self.next_seq())
                pos = self.advance(items, pos)
                if t in (media.NAL_SLICE, media.NAL_IDR):
                    self.frames += 1
            if pending is not None:
                batch.append(pkt)
                if len(batch) >= self.s["coalesce"]:
                    self.send(pending + b"".join(batch))
                    self.log.write(cam.ip, "stream", "coalesced", packets=len(batch))
                    pending = None
                    start = time.monotonic() - self.frames / self.fps
                continue
            self.send(pkt)
            if self.s["g727"]:
                # 40 ms of audio beside each picture, numbered as audio_seq says:
                # not at all (0), in the video's counter, or in one of its own.
                how = self.s["audio_seq"]
                seq = self.next_seq() if how == "shared" else self.next_audio_seq() if how == "own" else 0
                self.send(packet(b"g727", 0, AUDIO_40MS, seq=seq))

    skip_next = False

    @staticmethod
    def advance(items, pos):
        pos += 1
        return 0 if pos >= len(items) else pos

    def do(self, ev):
        """Runs one scripted or commanded event; returns "restart" when the
        next picture must be the clip's first IDR."""
        cam = self.cam
        kind = ev["do"]
        self.log.write(cam.ip, "stream", "event", do=kind, frame=self.frames,
                       args={k: v for k, v in ev.items() if k not in ("do", "at_frame", "camera")})
        setup = self.setup
        if kind == "stup":
            width, height = ev.get("width"), ev.get("height")
            if "media" in ev:
                # a real format change: pictures of another clip from now on
                m = dict(cam.settings.media, h264=None, **ev["media"])
                self.clip = self.server.clip_for(m)
                width = width if width is not None else m["width"]
                height = height if height is not None else m["height"]
            new = Setup(cam, self.clip, codec=ev.get("codec"), width=width, height=height,
                        bps=ev.get("bps"), name=ev.get("name", setup.name), omit=ev.get("omit", ()))
            self.send(packet(b"STUP", int(ev.get("status", 200)), stup_text(new)))
            if int(ev.get("status", 200)) == 200:
                self.setup = new
            # Every STUP makes the client wait for an IDR again.
            return "restart"
        if kind == "resp":
            # a second description on an open stream
            self.send(packet(b"RESP", int(ev.get("status", 200)), resp_text(cam, setup)))
            return None
        if kind == "disc":
            self.send(disc_packet(ev.get("addr", "127.0.0.99"), int(ev.get("length", 16))))
            raise Closed("DISC sent")
        if kind == "close":
            raise Closed("closed by the scenario")
        if kind == "silence":
            pause = float(ev.get("seconds", 11))
            self.server.stopping.wait(pause)
            return pause
        if kind == "packet":
            kind4 = ev.get("type", "g727")
            length = int(ev.get("length", 12))
            if kind4 in ("avc1", "IYUV"):
                body = b"\0" * max(0, length - 12)
                self.send(packet(kind4.encode(), 0, body, seq=self.next_seq(), length=length))
            else:
                self.send(self.raw_packet(kind4, length))
            return None
        if kind == "gap":
            self.skip_next = True
            return None
        if kind == "motion":
            self.motion = ev.get("state", "off")
            return None
        return None


def handle(server, cam, conn, peer):
    session = StreamSession(server, cam, conn, peer)
    cam.add_session(session)
    try:
        session.run()
    finally:
        cam.remove_session(session)
