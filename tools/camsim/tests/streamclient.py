"""A minimal stream-port client for the tests, written from the packet layout:
12-byte big-endian header (marker, 6-bit sequence, 25-bit length; FourCC;
status or media time), media packets with a second u64 time at offset 16."""
import socket
import struct


class Packet:
    def __init__(self, raw):
        self.raw = raw
        w0, self.kind, self.word2 = struct.unpack(">I4sI", raw[:12])
        self.marker = w0 >> 31
        self.seq = (w0 >> 25) & 0x3F
        self.length = w0 & 0x1FFFFFF
        self.body = raw[12:]
        if self.kind in (b"avc1", b"IYUV") and len(raw) >= 24:
            self.media_ms, self.wall_ms = struct.unpack(">QQ", raw[8:24])
            self.payload = raw[24:]
            self.nal_type = self.payload[0] & 0x1F if self.payload else None

    def text(self):
        return self.body.decode("utf-8")

    def lines(self):
        return self.text().split("\r\n")


def rqst(auth, user_agent="ZarvoView", word2=0x00000803, marker=0, seq=0, length=None):
    text = f"Auth:{auth}\r\nUser-Agent:{user_agent}\r\n\r\n".encode()
    total = 12 + len(text) if length is None else length
    return struct.pack(">I4sI", marker << 31 | seq << 25 | total, b"RQST", word2) + text


class StreamClient:
    def __init__(self, ip, port=50001, timeout=15):
        self.sock = socket.create_connection((ip, port), timeout=timeout)
        self.buf = b""

    def send(self, data):
        self.sock.sendall(data)

    def _fill(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError(f"closed with {len(self.buf)} bytes pending")
            self.buf += chunk

    def packet(self, limit=600000):
        """The next whole packet; a header whose length is below 12 or above
        limit is returned with no body."""
        self._fill(12)
        length = struct.unpack(">I", self.buf[:4])[0] & 0x1FFFFFF
        if length < 12 or length > limit:
            raw, self.buf = self.buf[:12], self.buf[12:]
            return Packet(raw)
        self._fill(length)
        raw, self.buf = self.buf[:length], self.buf[length:]
        return Packet(raw)

    def closed(self):
        """True when the camera closes without sending more."""
        if self.buf:
            return False
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True

    def close(self):
        self.sock.close()


def parse_video(line):
    assert line.startswith("Video:"), line
    items = line[len("Video:"):].split(";")
    out = {"codec": items[0]}
    for it in items[1:]:
        k, _, v = it.partition(":")
        out[k] = v
    return out
