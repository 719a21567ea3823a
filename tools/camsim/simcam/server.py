"""One process, many cameras: listeners, live camera state, control socket."""
import collections
import json
import os
import secrets
import selectors
import socket
import threading
import uuid

from . import media, safety, settings, ssdp, stream, web


class CameraState:
    def __init__(self, server, settings):
        self.server = server
        self.settings = settings
        self.ip = settings.ip
        self.dhcp = settings.dhcp
        self.lock = threading.Lock()
        self.keys = collections.deque(maxlen=256)
        self.sessions = set()
        self.listeners = []
        self.bps = None

    def clip(self):
        return self.server.clip_for(self.settings.media)

    def issue_key(self):
        s = self.settings
        if s.key is not None:
            key = s.key
        elif s.key_alphabet is not None:
            key = "".join(secrets.choice(s.key_alphabet) for _ in range(36))
        else:
            key = str(uuid.uuid4()).upper()
        with self.lock:
            self.keys.append(key)
        return key

    def key_issued(self, key):
        with self.lock:
            return key in self.keys

    def add_session(self, s):
        with self.lock:
            self.sessions.add(s)

    def remove_session(self, s):
        with self.lock:
            self.sessions.discard(s)

    def sessions_snapshot(self):
        with self.lock:
            return list(self.sessions)


def _listener(ip, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    safety.bind(s, ip, port)
    s.listen(64)
    s.setblocking(False)
    return s


def _unanswered_listener(ip, port):
    """A port whose connects never complete: its accept queue is kept full by
    one connection of our own, so the kernel drops every further SYN."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    safety.bind(s, ip, port)
    s.listen(0)
    filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    safety.bind(filler, ip, 0)
    safety.connect(filler, (ip, port))
    return [s, filler]


class Server:
    def __init__(self, scenario, key, domain, log, media_dir, ssdp_on=True, mdns_on=True):
        self.scenario = scenario
        self.key = key
        self.domain = domain
        self.log = log
        self.media_dir = media_dir
        self.ssdp_on = ssdp_on
        self.mdns_on = mdns_on
        self.stopping = threading.Event()
        self.cameras = [CameraState(self, c) for c in scenario.cameras]
        self._clips = {}
        self._clip_lock = threading.Lock()
        self.selector = selectors.DefaultSelector()
        self._sel_lock = threading.Lock()
        self.ssdp = None
        self.mdns = None
        self.control = None
        self.threads = []

    # -- media
    def clip_for(self, m):
        k = (m["h264"], m["width"], m["height"], m["fps"], m["seconds"], m["bitrate"])
        with self._clip_lock:
            clip = self._clips.get(k)
            if clip is None:
                path = m["h264"] or media.make_clip(self.media_dir, m["width"], m["height"], m["fps"],
                                                    m["seconds"], m["bitrate"])
                clip = media.Clip(path)
                self._clips[k] = clip
            return clip

    def cameras_snapshot(self):
        return list(self.cameras)

    def camera(self, ip):
        for c in self.cameras:
            if c.ip == ip:
                return c
        return None

    # -- listeners
    def open_listeners(self, cam):
        for port, mode, handler in ((cam.settings.web_port, cam.settings.http, web.handle),
                                    (cam.settings.stream_port, cam.settings.stream["mode"], stream.handle)):
            if mode == "unanswered":
                cam.listeners.extend(_unanswered_listener(cam.ip, port))
            elif mode != "off":
                self._add_listener(cam, port, handler)

    def _add_listener(self, cam, port, handler):
        s = _listener(cam.ip, port)
        cam.listeners.append(s)
        with self._sel_lock:
            self.selector.register(s, selectors.EVENT_READ, (cam, handler))

    def close_listeners(self, cam):
        with self._sel_lock:
            for s in cam.listeners:
                try:
                    self.selector.unregister(s)
                except (KeyError, ValueError):
                    pass
                s.close()
        cam.listeners = []

    def move_camera(self, cam, new_ip):
        """An accepted address assignment: the camera serves on its new address
        from now on. Addresses outside loopback are remembered, never bound."""
        if new_ip == cam.ip:
            return True
        if not safety.is_loopback(new_ip) or new_ip == safety.LOOPBACK_IF or \
                any(c.ip == new_ip for c in self.cameras if c is not cam):
            cam.ip = new_ip
            self.close_listeners(cam)
            return False
        self.close_listeners(cam)
        cam.ip = new_ip
        self.open_listeners(cam)
        return True

    def accept_loop(self):
        while not self.stopping.is_set():
            # Listeners change only when a camera moves; those changes wait
            # for the lock at most one select period.
            with self._sel_lock:
                ready = self.selector.select(timeout=0.05) if self.selector.get_map() else None
            if ready is None:
                self.stopping.wait(0.05)
                continue
            for key, _ in ready:
                cam, handler = key.data
                try:
                    conn, peer = key.fileobj.accept()
                except OSError:
                    continue
                conn.setblocking(True)
                t = threading.Thread(target=self._serve, args=(handler, cam, conn, peer), daemon=True)
                t.start()

    def _serve(self, handler, cam, conn, peer):
        abort = False
        try:
            abort = handler(self, cam, conn, peer) == "reset"
        except Exception as e:  # one broken connection must not end the camera
            self.log.write(cam.ip, "server", "handler_error", error=repr(e))
        finally:
            if not abort:
                graceful_close(conn)
            conn.close()

    def wait_stopped(self, conn):
        """Holds a connection open until the peer closes it or the simulator stops."""
        conn.settimeout(0.25)
        while not self.stopping.is_set():
            try:
                if not conn.recv(4096):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    # -- life
    def start(self):
        for cam in self.cameras:
            clip = cam.clip()
            cam.bps = cam.settings.bps if cam.settings.bps is not None else default_bps(clip)
            for ev in cam.settings.stream["events"]:
                if ev["do"] == "stup" and "media" in ev:
                    # made now, so that the setup change does not wait for ffmpeg
                    self.clip_for(dict(cam.settings.media, h264=None, **ev["media"]))
        for cam in self.cameras:
            self.open_listeners(cam)
        if self.ssdp_on:
            self.ssdp = ssdp.Responder(self)
            self.ssdp.start()
        if self.mdns_on:
            from . import mdns
            self.mdns = mdns.Responder(self)
            self.mdns.start()
        t = threading.Thread(target=self.accept_loop, name="accept", daemon=True)
        t.start()
        self.threads.append(t)

    def start_control(self, path):
        self.control = Control(self, path)
        self.control.start()

    def describe(self):
        return {"pid": os.getpid(), "domain": self.domain,
                "cameras": [{"ip": c.ip, "mac": c.settings.mac, "name": c.settings.name,
                             "web_port": c.settings.web_port, "stream_port": c.settings.stream_port,
                             "bps": c.bps, "h264": c.clip().path} for c in self.cameras]}

    def stop(self):
        self.stopping.set()
        for cam in self.cameras:
            self.close_listeners(cam)
        for part in (self.ssdp, self.mdns, self.control):
            if part:
                part.close()


def graceful_close(conn):
    """FIN rather than RST: what the peer sent and nobody read is drained
    first, for at most a second."""
    try:
        conn.shutdown(socket.SHUT_WR)
        conn.settimeout(1.0)
        while conn.recv(65536):
            pass
    except OSError:
        pass


def default_bps(clip):
    # The client's compressed pool is bps / 8 x 5 bytes: keep it above twice
    # the largest IDR so that no IDR is ever dropped for want of room.
    need = clip.max_idr * 2 * 8 // 5 + 1
    return max(2000000, -(-need // 100000) * 100000)


class Control:
    """A Unix-domain socket taking one JSON command per line, e.g.
    {"camera": "127.0.0.2", "do": "stup", "name": "Gate"}."""

    def __init__(self, server, path):
        self.server = server
        self.path = path
        if os.path.exists(path):
            os.unlink(path)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(path)
        self.sock.listen(8)
        self.thread = threading.Thread(target=self.run, name="control", daemon=True)

    def start(self):
        self.thread.start()

    def close(self):
        self.sock.close()
        try:
            os.unlink(self.path)
        except OSError:
            pass

    def run(self):
        while not self.server.stopping.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.client, args=(conn,), daemon=True).start()

    def client(self, conn):
        with conn, conn.makefile("rwb") as f:
            for line in f:
                try:
                    answer = self.command(json.loads(line))
                except (ValueError, KeyError, TypeError) as e:
                    answer = {"ok": False, "error": str(e)}
                f.write((json.dumps(answer) + "\n").encode())
                f.flush()

    def command(self, cmd):
        srv = self.server
        do = cmd.get("do")
        if do == "ping":
            return {"ok": True}
        if do == "describe":
            return {"ok": True, **srv.describe()}
        if do == "quit":
            srv.stopping.set()
            return {"ok": True}
        cams = srv.cameras if cmd.get("camera") in (None, "all") else [srv.camera(cmd["camera"])]
        if None in cams:
            return {"ok": False, "error": f"no camera {cmd.get('camera')}"}
        if do == "sessions":
            return {"ok": True, "sessions": {c.ip: len(c.sessions_snapshot()) for c in cams}}
        if do in settings.EVENT_KINDS:
            try:
                settings.check_event(cmd, "command")
            except settings.ScenarioError as e:
                return {"ok": False, "error": str(e)}
            n = 0
            for c in cams:
                for s in c.sessions_snapshot():
                    s.commands.put(dict(cmd))
                    n += 1
            return {"ok": True, "sessions": n}
        return {"ok": False, "error": f"unknown command {do!r}"}
