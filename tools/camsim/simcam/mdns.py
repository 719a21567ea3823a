"""Multicast DNS responder: browse answers, address answers, address assignment."""
import ipaddress
import re
import socket
import struct
import threading

from . import cipher, safety

PORT = 5353
SERVICE = "_zarvo-ipcam._tcp.local"
HTTP_SUFFIX = "_http._tcp.local"
TTL = 120
T_A, T_PTR, T_TXT, T_SRV, T_ANY = 1, 12, 16, 33, 255
MAX_DATAGRAM = 9000
MAX_NAME = 255


class WireError(ValueError):
    pass


# -- reading
def read_name(msg, pos):
    """-> (name text, position after the name). Pointers must point strictly
    backwards, so a loop or a forward pointer is refused."""
    labels = []
    end = None
    jumps = 0
    limit = pos
    while True:
        if pos >= len(msg):
            raise WireError("name runs past the message")
        n = msg[pos]
        if n & 0xC0:
            if pos + 1 >= len(msg):
                raise WireError("pointer runs past the message")
            target = (n & 0x3F) << 8 | msg[pos + 1]
            if target >= limit:
                raise WireError("pointer does not point backwards")
            if end is None:
                end = pos + 2
            jumps += 1
            if jumps > 32:
                raise WireError("too many pointers")
            pos = limit = target
            continue
        if n == 0:
            if end is None:
                end = pos + 1
            break
        if pos + 1 + n > len(msg):
            raise WireError("label runs past the message")
        labels.append(msg[pos + 1:pos + 1 + n].decode("latin-1"))
        pos += 1 + n
        if sum(len(x) + 1 for x in labels) > MAX_NAME:
            raise WireError("name too long")
    return ".".join(labels), end


def parse_message(msg):
    if len(msg) < 12:
        raise WireError("shorter than a DNS header")
    ident, flags, qd, an, ns, ar = struct.unpack_from(">6H", msg, 0)
    pos = 12
    questions = []
    for _ in range(qd):
        name, pos = read_name(msg, pos)
        if pos + 4 > len(msg):
            raise WireError("question runs past the message")
        qtype, qclass = struct.unpack_from(">HH", msg, pos)
        pos += 4
        questions.append((name, qtype, qclass))
    records = []
    for _ in range(an + ns + ar):
        name, pos = read_name(msg, pos)
        if pos + 10 > len(msg):
            raise WireError("record runs past the message")
        rtype, rclass, ttl, rdlen = struct.unpack_from(">HHIH", msg, pos)
        pos += 10
        if pos + rdlen > len(msg):
            raise WireError("record data runs past the message")
        records.append((name, rtype, rclass, msg[pos:pos + rdlen]))
        pos += rdlen
    return {"id": ident, "flags": flags, "counts": (qd, an, ns, ar), "questions": questions, "records": records}


def txt_strings(rdata):
    out = []
    pos = 0
    while pos < len(rdata):
        n = rdata[pos]
        if pos + 1 + n > len(rdata):
            raise WireError("TXT string runs past its record")
        out.append(rdata[pos + 1:pos + 1 + n].decode("latin-1"))
        pos += 1 + n
    return out


# -- writing
class Writer:
    """Names are written whole, except that a name ending in an owner name
    already written points to it (as the cameras' firmware does)."""

    def __init__(self, counts):
        self.buf = bytearray(struct.pack(">6H", 0, 0x8400, *counts))
        self.owners = {}

    def name(self, text, owner=False):
        labels = text.split(".")
        start = len(self.buf)
        for i in range(len(labels)):
            suffix = ".".join(labels[i:]).lower()
            off = self.owners.get(suffix)
            if off is not None:
                self.buf += struct.pack(">H", 0xC000 | off)
                break
            lab = labels[i].encode("utf-8")
            self.buf += bytes([len(lab)]) + lab
        else:
            self.buf += b"\0"
        if owner and start < 0x4000:
            self.owners.setdefault(text.lower(), start)

    def record(self, owner, rtype, rclass, rdata_fn):
        self.name(owner, owner=True)
        self.buf += struct.pack(">HHI", rtype, rclass, TTL)
        at = len(self.buf)
        self.buf += b"\0\0"
        rdata_fn()
        struct.pack_into(">H", self.buf, at, len(self.buf) - at - 2)


def _txt(strings):
    out = b""
    for s in strings:
        b = s.encode("utf-8")[:255]
        out += bytes([len(b)]) + b
    return out


def host_name(cam):
    return f"zarvo-{cam.settings.mac}.local"


def instance(cam):
    # One DNS label holds at most 63 bytes; with that every name we write
    # stays under the 100 bytes a reader may insist on.
    raw = cam.settings.name.replace(".", "_").encode("utf-8")[:63]
    return raw.decode("utf-8", "ignore") or "camera"


def _ip_bytes(cam):
    return socket.inet_aton(cam.ip)


def _txt_items(cam, rk):
    items = [f"mac={cam.settings.mac}", f"DHCP={'Y' if cam.dhcp else 'N'}", f"FW={cam.settings.fw}"]
    if rk is not None:
        items.append(f"RK={rk}")
    return items


def _additionals(w, cam, rk, with_a, ipcam_srv):
    host = host_name(cam)
    inst = instance(cam)
    if with_a:
        w.record(host, T_A, 0x8001, lambda: w.buf.extend(_ip_bytes(cam)))
    w.record(f"{inst}.{SERVICE}", T_TXT, 0x8001, lambda: w.buf.extend(_txt(_txt_items(cam, rk))))

    if cam.settings.mdns["http_srv"]:
        _srv_http(w, cam)
    if ipcam_srv:
        _srv_ipcam(w, cam)


def _http_srvs(cam):
    return 1 if cam.settings.mdns["http_srv"] else 0


def browse_answer(cam):
    extra = (3 if cam.settings.mdns["ipcam_srv"] else 2) + _http_srvs(cam)
    w = Writer((0, 1, 0, extra))
    w.record(SERVICE, T_PTR, 1, lambda: w.name(f"{instance(cam)}.{SERVICE}"))
    _additionals(w, cam, None, with_a=True, ipcam_srv=cam.settings.mdns["ipcam_srv"])
    return bytes(w.buf)


def address_answer(cam, rk=None):
    # TXT, SRV of the web page and SRV of the instance: a full answer has 3
    # or 4 additional records, and only SRV records carry the instance name.
    w = Writer((0, 1, 0, 2 + _http_srvs(cam)))
    w.record(host_name(cam), T_A, 0x8001, lambda: w.buf.extend(_ip_bytes(cam)))
    _additionals(w, cam, rk, with_a=False, ipcam_srv=True)
    return bytes(w.buf)


def address_only(cam):
    w = Writer((0, 1, 0, 0))
    w.record(host_name(cam), T_A, 0x8001, lambda: w.buf.extend(_ip_bytes(cam)))
    return bytes(w.buf)


def faulty(cam, fault):
    """A browse answer broken in one way, for the readers' refusal tests."""
    good = browse_answer(cam)
    head = bytearray(good[:12])
    body = good[12:]
    if fault == "not_authoritative":
        struct.pack_into(">H", head, 2, 0x8000)
        return bytes(head) + body
    if fault == "two_answers":
        struct.pack_into(">H", head, 6, 2)
        return bytes(head) + body
    if fault in ("arcount2", "arcount5"):
        struct.pack_into(">H", head, 10, 2 if fault == "arcount2" else 5)
        return bytes(head) + body
    if fault == "self_pointer":
        # the answer's name is a pointer to its own offset (12)
        return bytes(head) + b"\xc0\x0c" + body[len(SERVICE_WIRE):]
    if fault == "pointer_loop":
        # "x", then a pointer back to the "x" label: backwards, but endless
        return bytes(head) + b"\x01x\xc0\x0c" + body[len(SERVICE_WIRE):]
    w = Writer((0, 1, 0, 3))
    if fault == "bad_ptr_target":
        w.record(SERVICE, T_PTR, 1, lambda: w.name(f"{instance(cam)}._other._tcp.local"))
        _additionals(w, cam, None, with_a=False, ipcam_srv=True)
        return bytes(w.buf)
    if fault == "txt_overrun":
        w.record(host_name(cam), T_A, 0x8001, lambda: w.buf.extend(_ip_bytes(cam)))
        w.record(f"{instance(cam)}.{SERVICE}", T_TXT, 0x8001, lambda: w.buf.extend(b"\x20mac=" + cam.settings.mac.encode()))
        _srv_http(w, cam)
        _srv_ipcam(w, cam)
        return bytes(w.buf)
    if fault == "a_rdlen2":
        w = Writer((0, 1, 0, 3))
        w.record(host_name(cam), T_A, 0x8001, lambda: w.buf.extend(_ip_bytes(cam)[:2]))
        _additionals(w, cam, None, with_a=False, ipcam_srv=True)
        return bytes(w.buf)
    if fault == "oversize":
        w = Writer((0, 1, 0, 3))
        w.record(host_name(cam), T_A, 0x8001, lambda: w.buf.extend(_ip_bytes(cam)))
        _additionals(w, cam, None, with_a=False, ipcam_srv=True)
        msg = bytes(w.buf)
        # pad the last record's data (an SRV target is read from its start)
        pad = 1001 - len(msg)
        last_len_at = len(msg) - 8 - 2
        msg = bytearray(msg + b"\0" * pad)
        rdlen = struct.unpack_from(">H", msg, last_len_at)[0]
        struct.pack_into(">H", msg, last_len_at, rdlen + pad)
        return bytes(msg)
    raise ValueError(fault)


def _srv_http(w, cam):
    def srv():
        w.buf.extend(struct.pack(">HHH", 0, 0, cam.settings.web_port))
        w.name(host_name(cam))
    w.record(f"{instance(cam)}.{HTTP_SUFFIX}", T_SRV, 0x8001, srv)


def _srv_ipcam(w, cam):
    def srv():
        w.buf.extend(struct.pack(">HHH", 0, 0, cam.settings.stream_port))
        w.name(host_name(cam))
    w.record(f"{instance(cam)}.{SERVICE}", T_SRV, 0x8001, srv)


SERVICE_WIRE = b"\x0c_zarvo-ipcam\x04_tcp\x05local\x00"
HOST_RE = re.compile(r"zarvo-([0-9A-Fa-f]{12})\.local", re.I)
RK_RE = re.compile(r"[0-9A-Za-z]{0,20}")


class Assignment:
    def __init__(self, strings):
        self.ip = self.mask = self.gateway = None
        self.dhcp = False
        self.eid = None
        self.rk = None
        for s in strings:
            if s == "DHCP":
                self.dhcp = True
            elif s.startswith("IP:"):
                self.ip = s[3:]
            elif s.startswith("SM:"):
                self.mask = s[3:]
            elif s.startswith("GW:"):
                self.gateway = s[3:]
            elif s.startswith("EID:"):
                self.eid = s[4:]
            elif s.startswith("RK:"):
                self.rk = s[3:]

    def problem(self):
        if self.eid is None:
            return "no EID"
        if self.rk is not None and not RK_RE.fullmatch(self.rk):
            return "reply key is not 0-20 letters and digits"
        if not self.dhcp:
            for what, v in (("IP", self.ip), ("SM", self.mask), ("GW", self.gateway)):
                try:
                    ipaddress.IPv4Address(v or "")
                except ValueError:
                    return f"{what} is not a dotted IPv4 address"
        return None


class Responder:
    def __init__(self, server):
        self.server = server
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        safety.bind(self.sock, safety.MDNS_GROUP, PORT)
        safety.join_on_loopback(self.sock, safety.MDNS_GROUP)
        self.senders = {}
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.run, name="mdns", daemon=True)

    def start(self):
        self.thread.start()

    def close(self):
        self.sock.close()
        with self.lock:
            for s in self.senders.values():
                s.close()

    def sender(self, cam):
        ip = cam.ip if safety.is_loopback(cam.ip) else cam.settings.ip
        with self.lock:
            s = self.senders.get(ip)
            if s is None:
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                safety.multicast_sender(s)
                # Answers come from port 5353, as multicast DNS peers expect.
                safety.bind(s, ip, PORT)
                self.senders[ip] = s
            return s

    def send(self, cam, data, peer, qclass):
        how = cam.settings.mdns["reply"]
        if how == "auto":
            how = "unicast" if qclass & 0x8000 else "multicast"
        dest = peer if how == "unicast" else (safety.MDNS_GROUP, PORT)
        try:
            safety.sendto(self.sender(cam), data, dest)
        except (OSError, safety.UnsafeAddress) as e:
            self.server.log.write(cam.ip, "mdns", "send_failed", error=str(e), dest=dest[0])
            return None
        return how

    def run(self):
        log = self.server.log
        while not self.server.stopping.is_set():
            try:
                data, peer = self.sock.recvfrom(MAX_DATAGRAM)
            except OSError:
                return
            if len(data) >= 4 and data[2] & 0x80:
                continue  # an answer, ours or another responder's
            if not safety.is_loopback(peer[0]):
                log.write(None, "mdns", "refused_peer", peer=peer[0])
                continue
            try:
                msg = parse_message(data)
            except WireError as e:
                log.write(None, "mdns", "bad_query", peer=f"{peer[0]}:{peer[1]}", error=str(e), hex=data.hex())
                continue
            log.write(None, "mdns", "query", peer=f"{peer[0]}:{peer[1]}", hex=data.hex(),
                      questions=[list(q) for q in msg["questions"]])
            for name, qtype, qclass in msg["questions"]:
                try:
                    self.question(msg, name, qtype, qclass, peer)
                except Exception as e:  # one bad question must not end the responder
                    log.write(None, "mdns", "handler_error", error=repr(e))

    def question(self, msg, name, qtype, qclass, peer):
        log = self.server.log
        if name.lower() == SERVICE.lower() and qtype in (T_PTR, T_ANY):
            for cam in self.server.cameras_snapshot():
                if cam.settings.mdns["mode"] == "ok":
                    fault = cam.settings.mdns["fault"]
                    if fault in (None, "address_only", "ignore_assign"):
                        data = browse_answer(cam)
                    else:
                        data = faulty(cam, fault)
                    how = self.send(cam, data, peer, qclass)
                    log.write(cam.ip, "mdns", "browse_answer", reply=how, fault=fault)
            return
        m = HOST_RE.fullmatch(name)
        if not m or qtype not in (T_A, T_ANY):
            return
        mac = m.group(1).upper()
        cam = next((c for c in self.server.cameras_snapshot() if c.settings.mac == mac), None)
        if cam is None or cam.settings.mdns["mode"] != "ok":
            return
        txts = [r for r in msg["records"] if r[1] == T_TXT and r[0].lower() == name.lower()]
        fault = cam.settings.mdns["fault"]
        if fault == "ignore_assign" and txts:
            log.write(cam.ip, "mdns", "assign_ignored")
            return
        if fault == "address_only" or (fault not in (None, "ignore_assign") and not txts):
            data = address_only(cam) if fault == "address_only" else faulty(cam, fault)
            how = self.send(cam, data, peer, qclass)
            log.write(cam.ip, "mdns", "address_answer", reply=how, fault=fault)
            return
        if not txts:
            how = self.send(cam, address_answer(cam), peer, qclass)
            log.write(cam.ip, "mdns", "address_answer", reply=how)
            return
        try:
            a = Assignment(txt_strings(txts[0][3]))
        except WireError as e:
            log.write(cam.ip, "mdns", "bad_assignment", error=str(e))
            return
        self.assign(cam, a, peer, qclass)

    def assign(self, cam, a, peer, qclass):
        log = self.server.log
        problem = a.problem()
        user = None
        if problem is None:
            try:
                user, password = cipher.decode_credentials(self.server.key, a.eid)
            except cipher.CredentialError as e:
                problem = str(e)
            else:
                if user != cam.settings.user or password != cam.settings.password:
                    problem = "wrong user or password"
        if problem is not None:
            how = self.send(cam, address_only(cam), peer, qclass)
            log.write(cam.ip, "mdns", "assign", accepted=False, user=user, error=problem, reply=how)
            return
        old = cam.ip
        if a.dhcp:
            cam.dhcp = True
            bound = True
        else:
            cam.dhcp = False
            bound = self.server.move_camera(cam, a.ip)
        how = self.send(cam, address_answer(cam, rk=a.rk or ""), peer, qclass)
        log.write(old, "mdns", "assign", accepted=True, user=user, dhcp=a.dhcp,
                  ip=cam.ip, mask=a.mask, gateway=a.gateway, rk=a.rk, serving=bound, reply=how)
