#!/usr/bin/python3
"""End-to-end test of the utility's multicast DNS engine against a small
independent camera responder, inside the test's own network namespace.

The responder plays two cameras: one answers by unicast with compressed
names and three additional records, the other by multicast with plain names
and four. It checks every query it gets byte by byte, applies assignments
whose credential block it knows and refuses the others with the address
record alone. Every packet is captured and decoded by tshark afterwards.

usage: mdns_e2e.py [--wine] PROBE
"""
import base64
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

GROUP = "224.0.0.251"
PORT = 5353
SERVICE = "_zarvo-ipcam._tcp.local"
USER, PASSWORD = "admin", "s3cret"
IV, KEY = os.urandom(16), os.urandom(16)


def credentials(eid):
    """The user ID and password of a credential block: base64 of the two
    16-byte zero-filled fields, AES-128-CBC under the shared key."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    try:
        raw = base64.b64decode(eid, validate=True)
        if len(raw) != 32:
            return None
        d = Cipher(algorithms.AES(KEY), modes.CBC(IV)).decryptor()
        plain = d.update(raw) + d.finalize()
        return plain[:16].rstrip(b"\0").decode(), plain[16:].rstrip(b"\0").decode()
    except (ValueError, UnicodeDecodeError):
        return None


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


class Writer:
    """DNS message writer; with compress set, repeated name suffixes become
    pointers to where they were first written."""

    def __init__(self, compress):
        self.b = bytearray()
        self.compress = compress
        self.seen = {}

    def u16(self, v):
        self.b += struct.pack(">H", v)

    def name(self, dotted):
        parts = dotted.split(".")
        for i in range(len(parts)):
            suffix = ".".join(parts[i:]).lower()
            if self.compress and suffix in self.seen:
                self.u16(0xC000 | self.seen[suffix])
                return
            if len(self.b) < 0x3FFF:
                self.seen[suffix] = len(self.b)
            label = parts[i].encode()
            self.b += bytes([len(label)]) + label
        self.b += b"\0"

    def record(self, owner, rtype, rclass, rdata_fn):
        self.name(owner)
        self.b += struct.pack(">HHI", rtype, rclass, 120)
        at = len(self.b)
        self.u16(0)
        rdata_fn()
        struct.pack_into(">H", self.b, at, len(self.b) - at - 2)


class Camera:
    def __init__(self, instance, mac, ip, fw, unicast, compress, fourth):
        self.instance, self.mac, self.ip, self.fw = instance, mac, ip, fw
        self.dhcp = False
        self.unicast, self.compress, self.fourth = unicast, compress, fourth
        self.echo = ""

    def host(self):
        return "zarvo-%s.local" % self.mac

    def answer(self, kind):
        """kind: 'browse', 'address' or 'refused'."""
        w = Writer(self.compress)
        full = kind != "refused"
        arcount = (4 if self.fourth else 3) if full else 0
        if kind == "browse":
            arcount = 3
        w.b += struct.pack(">HHHHHH", 0, 0x8400, 0, 1, 0, arcount)
        inst_service = "%s.%s" % (self.instance, SERVICE)
        a_data = lambda: w.b.extend(socket.inet_aton(self.ip))

        def txt():
            for s in ["mac=" + self.mac, "DHCP=" + ("Y" if self.dhcp else "N"), "FW=" + self.fw] + (
                    ["RK=" + self.echo] if self.echo else []):
                w.b.extend(bytes([len(s)]) + s.encode())

        def srv(port):
            def f():
                w.b.extend(struct.pack(">HHH", 0, 0, port))
                w.name(self.host())
            return f

        if kind == "browse":
            w.record(SERVICE, 12, 1, lambda: w.name(inst_service))
            w.record(self.host(), 1, 0x8001, a_data)
            w.record(inst_service, 16, 0x8001, txt)
            w.record("%s._http._tcp.local" % self.instance, 33, 0x8001, srv(80))
        else:
            w.record(self.host(), 1, 0x8001, a_data)
            if full:
                w.record(inst_service, 16, 0x8001, txt)
                w.record("%s._http._tcp.local" % self.instance, 33, 0x8001, srv(80))
                w.record(inst_service, 33, 0x8001, srv(50001))
                if self.fourth:
                    w.record(self.host(), 1, 0x8001, a_data)
        return bytes(w.b)


def parse_query(data):
    """Reads one of the utility's queries strictly (no compression allowed:
    the utility never compresses). Returns (qname, qtype, qclass, txt or None)."""
    ident, flags, qd, an, ns, ar = struct.unpack(">HHHHHH", data[:12])
    if (ident, flags, qd, an, ns) != (0, 0, 1, 0, 0) or ar not in (0, 1):
        raise ValueError("header %r" % (data[:12],))
    p = 12

    def name():
        nonlocal p
        parts = []
        while data[p]:
            if data[p] & 0xC0:
                raise ValueError("compressed name in a query")
            parts.append(data[p + 1:p + 1 + data[p]].decode())
            p += 1 + data[p]
        p += 1
        return ".".join(parts)

    qname = name()
    qtype, qclass = struct.unpack(">HH", data[p:p + 4])
    p += 4
    txt = None
    if ar == 1:
        owner = name()
        if owner != qname:
            raise ValueError("TXT owner %s" % owner)
        rtype, rclass, ttl, rdlen = struct.unpack(">HHIH", data[p:p + 10])
        if (rtype, rclass, ttl) != (16, 1, 1000):
            raise ValueError("TXT header %r" % ((rtype, rclass, ttl),))
        p += 10
        end = p + rdlen
        txt = []
        while p < end:
            txt.append(data[p + 1:p + 1 + data[p]].decode())
            p += 1 + data[p]
        if p != end:
            raise ValueError("TXT length")
    if p != len(data):
        raise ValueError("trailing bytes")
    return qname, qtype, qclass, txt


class Responder(threading.Thread):
    def __init__(self, cameras):
        super().__init__(daemon=True)
        self.cameras = cameras
        self.log = []  # (time, sender, qname, qtype, qclass, txt, size)
        self.errors = []
        self.rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rx.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # Bound to the group: unicast answers to port 5353 reach only the
        # utility's socket.
        self.rx.bind((GROUP, PORT))
        mreq = socket.inet_aton(GROUP) + socket.inet_aton("127.0.0.1")
        self.rx.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
        self.rx.settimeout(0.2)
        self.tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.tx.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
        self.running = True

    def send(self, cam, msg, sender):
        self.tx.sendto(msg, sender if cam.unicast else (GROUP, PORT))

    def run(self):
        while self.running:
            try:
                data, sender = self.rx.recvfrom(2048)
            except socket.timeout:
                continue
            if len(data) >= 4 and data[2] & 0x80:
                continue  # an answer, ours or another camera's
            try:
                qname, qtype, qclass, txt = parse_query(data)
            except (ValueError, IndexError, UnicodeDecodeError) as e:
                self.errors.append("bad query %s: %s" % (data.hex(), e))
                continue
            self.log.append((time.monotonic(), sender, qname, qtype, qclass, txt, len(data)))
            if qtype == 12 and qname == SERVICE:
                for cam in self.cameras:
                    self.send(cam, cam.answer("browse"), sender)
                continue
            for cam in self.cameras:
                if qtype != 1 or qname.lower() != cam.host().lower():
                    continue
                if txt is None:
                    self.send(cam, cam.answer("address"), sender)
                    continue
                items = {}
                for s in txt:
                    k, _, v = s.partition(":")
                    items[k] = v
                if len(items.get("EID", "")) != 44 or credentials(items["EID"]) != (USER, PASSWORD):
                    self.send(cam, cam.answer("refused"), sender)
                    continue
                # Idempotent: the same assignment arrives every 3 s.
                if "DHCP" in txt:
                    cam.dhcp = True
                else:
                    cam.ip, cam.dhcp = items["IP"], False
                cam.echo = items.get("RK", "")
                self.send(cam, cam.answer("address"), sender)


def run_probe(cmd, work, *args):
    env = dict(os.environ, LUMIVEX_CREDENTIAL_KEY="key.txt")
    out = subprocess.run(cmd + list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         timeout=120, text=True, cwd=work, env=env)
    lines = out.stdout.splitlines()
    devices = []
    for line in lines:
        if line.startswith("device "):
            devices.append(dict(kv.split("=", 1) for kv in line[7:].split(" ")))
    return out.returncode, devices, lines


def main():
    argv = sys.argv[1:]
    wine = argv and argv[0] == "--wine"
    if wine:
        argv = argv[1:]
    probe = [os.path.abspath(argv[0])]
    if wine:
        probe = ["wine"] + probe
    if not os.environ.get("LUMIVEX_NETNS"):
        fail("must run in its own network namespace")

    with tempfile.TemporaryDirectory(prefix="mdns-e2e-") as work:
        run(probe, work)


def run(probe, work):
    with open(os.path.join(work, "key.txt"), "w") as f:
        f.write((IV + KEY).hex() + "\n")
    pcap = os.path.join(work, "mdns.pcap")
    dump = subprocess.Popen(["tcpdump", "-i", "lo", "-U", "-n", "-w", pcap, "udp port 5353"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    dump.stderr.readline()  # "listening on lo ..."

    cam1 = Camera("Cam-01", "02A5C3000001", "127.0.0.20", "1.02.03", unicast=True, compress=True, fourth=False)
    cam2 = Camera("Lobby-\u00e9", "02A5C30000AB", "127.0.0.21", "2.00", unicast=False, compress=False,
                  fourth=True)
    resp = Responder([cam1, cam2])
    resp.start()

    # 1. Browse: both cameras are listed with every field, from their answers
    # to the two browses and then to their address queries.
    rc, devices, lines = run_probe(probe, work, "browse", "2", "3")
    if rc != 0:
        fail("browse did not list both cameras: %s" % lines)
    seen = {d["mac"]: d for d in devices}
    want = {
        "02A5C3000001": dict(name="Cam-01", ip="127.0.0.20", dhcp="0", fw="1.02.03", port="80"),
        "02A5C30000AB": dict(name="Lobby-\u00e9", ip="127.0.0.21", dhcp="0", fw="2.00", port="80"),
    }
    for mac, fields in want.items():
        if mac not in seen:
            fail("camera %s missing: %s" % (mac, lines))
        for k, v in fields.items():
            if seen[mac][k] != v:
                fail("camera %s field %s: %r, want %r" % (mac, k, seen[mac][k], v))
    first, second = resp.log[0], resp.log[1]
    if (first[2], first[3], first[4], first[6]) != (SERVICE, 12, 0x8001, 41):
        fail("first query %r" % (first,))
    if (second[2], second[3], second[4], second[6]) != (SERVICE, 12, 1, 41):
        fail("second query %r" % (second,))
    if first[1][1] != PORT:
        fail("queries must come from port 5353, not %d" % first[1][1])
    asked = {q[2] for q in resp.log[2:] if q[3] == 1}
    if asked != {cam1.host(), cam2.host()}:
        fail("address queries %r" % asked)
    if any(q[6] != 42 for q in resp.log[2:] if q[3] == 1 and q[5] is None):
        fail("address queries must be 42 bytes")

    # 2. Static assignment, serial typed in lower case, camera answering by unicast.
    mark = len(resp.log)
    rc, devices, lines = run_probe(probe, work, "assign", "02a5c3000001", USER, PASSWORD, "127.0.0.30", "255.255.255.0",
                                   "127.0.0.1")
    if rc != 0 or lines[-1] != "outcome complete":
        fail("static assignment: %s" % lines)
    done = [d for d in devices if d["matched"] == "1"]
    if len(done) != 1 or done[0]["ip"] != "127.0.0.30" or done[0]["mac"] != "02A5C3000001":
        fail("static assignment report: %s" % lines)
    sent = [q for q in resp.log[mark:] if q[5] is not None]
    if not sent or sent[0][2] != cam1.host():
        fail("assignment query name: %r" % sent)
    txt = sent[0][5]
    if txt[:3] != ["IP:127.0.0.30", "SM:255.255.255.0", "GW:127.0.0.1"] or not txt[3].startswith("EID:") or \
            credentials(txt[3][4:]) != (USER, PASSWORD) or not txt[4].startswith("RK:") or not 3 <= len(txt[4]) - 3 <= 20 or not txt[4][3:].isalnum():
        fail("static assignment strings %r" % txt)

    # 3. DHCP assignment of the camera that answers by multicast.
    mark = len(resp.log)
    rc, devices, lines = run_probe(probe, work, "assign", "02A5C30000AB", USER, PASSWORD, "-", "255.255.255.0", "127.0.0.1")
    if rc != 0 or lines[-1] != "outcome complete":
        fail("DHCP assignment: %s" % lines)
    if not [d for d in devices if d["matched"] == "1" and d["dhcp"] == "1"]:
        fail("DHCP assignment report: %s" % lines)
    sent = [q for q in resp.log[mark:] if q[5] is not None]
    if not sent or sent[0][5][0] != "DHCP" or credentials(sent[0][5][1][4:]) != (USER, PASSWORD) or \
            len(sent[0][5]) != 3:
        fail("DHCP assignment strings %r" % sent)

    # 4. Wrong credentials: the camera answers with its address record alone.
    rc, devices, lines = run_probe(probe, work, "assign", "02A5C3000001", USER, "wrong", "127.0.0.40", "255.255.255.0",
                                   "127.0.0.1")
    if rc != 0 or lines[-1] != "outcome authentication failed":
        fail("refused assignment: %s" % lines)
    if cam1.ip != "127.0.0.30":
        fail("a refused assignment changed the camera")

    resp.running = False
    resp.join()
    if resp.errors:
        fail("\n".join(resp.errors))
    time.sleep(0.3)
    dump.terminate()
    dump.wait()

    # 5. tshark decodes everything on the wire as well-formed DNS.
    decoded = subprocess.run(["tshark", "-r", pcap, "-V"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True).stdout
    if "Malformed" in decoded:
        fail("tshark found a malformed packet")
    for needle in ['_zarvo-ipcam._tcp.local: type PTR, class IN, "QU" question',
                   '_zarvo-ipcam._tcp.local: type PTR, class IN, "QM" question',
                   'zarvo-02A5C3000001.local: type A, class IN, "QM" question',
                   "Time to live: 1000 ",
                   "zarvo-02A5C3000001.local: type TXT, class IN",
                   "TXT: IP:127.0.0.30", "TXT: DHCP", "TXT: EID:",
                   "Cam-01._zarvo-ipcam._tcp.local: type TXT"]:
        if needle not in decoded:
            fail("tshark shows no %r" % needle)
    print("ok: %d queries, all checks passed" % len(resp.log))


if __name__ == "__main__":
    main()
