"""SSDP responder: answers the camera search target from each camera's own address."""
import socket
import threading
import time

from . import safety

PORT = 1900
MAX_REQUEST = 2048
BURST = 16


def search_target(domain):
    return f"urn:{domain}:device:Camera:1"


def parse_msearch(data):
    """-> the ST value of an M-SEARCH request, or None when it is none."""
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        return None
    lines = text.split("\r\n")
    if lines[0] != "M-SEARCH * HTTP/1.1":
        return None
    st = None
    for line in lines[1:]:
        name, sep, value = line.partition(":")
        if sep and name.strip().lower() == "st":
            st = value.strip()
    return st


def reply(cam, domain):
    """The datagram one camera sends for a search, by its ssdp mode."""
    cfg = cam.settings.ssdp
    mode = cfg["mode"]
    st = search_target(domain)
    if mode == "zero":
        return b""
    cam_id = cam.settings.mac
    if mode == "short_id":
        cam_id = cam_id[:11]
    usn_prefix = "uuid:UPnP-VKTDevice-1_0-"
    if mode == "wrong_usn":
        usn_prefix = "uuid:UPnP-OtherDevice-1_0-"
    lines = ["HTTP/1.1 404 Not Found" if mode == "404" else "HTTP/1.1 200 OK",
             "CACHE-CONTROL: max-age=1800",
             "ST: " + (f"urn:{domain}:device:Other:1" if mode == "wrong_st" else st),
             f"USN: {usn_prefix}{cam_id}::{st}",
             f"LOCATION: http://{cam.ip}:{cam.settings.web_port}/",
             "SERVER: Linux UPnP/1.0 camsim/1",
             f"Name: {cfg['name'] if cfg['name'] is not None else cam.settings.name}",
             f"Model: {cam.settings.model}"]
    if cfg["guest_line"] is not None:
        lines.append(cfg["guest_line"])
    elif cfg["guest"] is not None:
        lines.append(f"Guest: {cfg['guest']}")
    data = ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8")
    if mode == "big":
        data = data[:-2] + b"X-Padding: " + b"x" * (1500 - len(data) - 13) + b"\r\n\r\n"
    return data


class Responder:
    def __init__(self, server):
        self.server = server
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # Bound to the group address: only search datagrams reach this socket.
        safety.bind(self.sock, safety.SSDP_GROUP, PORT)
        safety.join_on_loopback(self.sock, safety.SSDP_GROUP)
        self.senders = {}
        self.answered = set()
        self.chatty = {}
        self.thread = threading.Thread(target=self.run, name="ssdp", daemon=True)
        self.chatty_thread = threading.Thread(target=self.chatter, name="ssdp-chatty", daemon=True)

    def start(self):
        self.thread.start()
        self.chatty_thread.start()

    def close(self):
        self.sock.close()
        for s in self.senders.values():
            s.close()

    def sender(self, ip):
        s = self.senders.get(ip)
        if s is None:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
            safety.bind(s, ip, 0)
            self.senders[ip] = s
        return s

    def run(self):
        log = self.server.log
        domain = self.server.domain
        while not self.server.stopping.is_set():
            try:
                data, peer = self.sock.recvfrom(MAX_REQUEST)
            except OSError:
                return
            st = parse_msearch(data)
            if not safety.is_loopback(peer[0]):
                log.write(None, "ssdp", "refused_peer", peer=peer[0])
                continue
            log.write(None, "ssdp", "msearch", peer=f"{peer[0]}:{peer[1]}", st=st,
                      hex=data.hex() if st is None else None, text=data.decode("latin-1"))
            answered = []
            if st == search_target(domain):
                for k, cam in enumerate(self.server.cameras_snapshot()):
                    if k >= BURST:
                        # a searcher's socket buffer holds a few hundred
                        # replies; many cameras answer spread out, not at once
                        time.sleep(0.001)
                    try:
                        if self.answer(cam, peer):
                            answered.append(cam.ip)
                    except Exception as e:  # one camera must not silence the others
                        log.write(cam.ip, "ssdp", "handler_error", error=repr(e))
            log.write(None, "ssdp", "answered", peer=f"{peer[0]}:{peer[1]}", cameras=answered)

    def answer(self, cam, peer):
        cfg = cam.settings.ssdp
        if cfg["mode"] == "off" or not safety.is_loopback(cam.ip):
            # off, or moved by an assignment to an address we never serve
            return False
        if cfg["answer"] == "once" and (cam.ip, peer) in self.answered:
            return False
        self.answered.add((cam.ip, peer))
        data = reply(cam, self.server.domain)
        try:
            safety.sendto(self.sender(cam.ip), data, peer)
        except OSError as e:
            self.server.log.write(cam.ip, "ssdp", "send_failed", error=str(e))
            return False
        if cfg["mode"] == "chatty":
            self.chatty[cam.ip] = (cam, peer)
        return True

    def chatter(self):
        # A host that keeps talking to the searcher: one datagram a second.
        while not self.server.stopping.wait(1.0):
            for ip, (cam, peer) in list(self.chatty.items()):
                try:
                    safety.sendto(self.sender(cam.ip), reply(cam, self.server.domain), peer)
                except (OSError, safety.UnsafeAddress):
                    self.chatty.pop(ip, None)
