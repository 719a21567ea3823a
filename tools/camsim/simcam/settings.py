"""Scenario: which cameras exist and how each one behaves.

A scenario is a JSON object; every camera entry may override the defaults
below. Unknown keys are refused, so a misspelt behaviour never passes for the
normal one.
"""
import copy
import ipaddress
import re
import socket

from . import safety

HTTP_MODES = ("ok", "body_later", "key_split", "status_split", "fail", "401", "empty",
              "close", "reset", "silent", "off", "unanswered", "long_body", "hostile_key")
STREAM_MODES = ("ok", "off", "unanswered", "silent", "close_before_resp")
SSDP_MODES = ("ok", "off", "404", "wrong_st", "wrong_usn", "short_id", "zero", "big", "chatty")
MDNS_MODES = ("ok", "off")
MDNS_REPLY = ("auto", "unicast", "multicast")
EVENT_KINDS = ("stup", "resp", "disc", "close", "silence", "packet", "gap", "motion")

STREAM_DEFAULTS = {
    "mode": "ok",
    "resp_status": 200,
    "resp_omit": [],
    "codec": "AVC",
    "resp_length": None,
    "sn": None,
    "auth": "issued",
    "keys": [],
    "split_resp": False,
    "chunk": 0,
    "coalesce": 0,
    "before_resp": None,
    "after_resp": None,
    "inband": False,
    "start": "idr",
    "motion": "off",
    "g727": False,
    "audio_seq": "none",
    "events": [],
}
SSDP_DEFAULTS = {"mode": "ok", "answer": "every", "name": None, "guest": "0", "guest_line": None}
MDNS_DEFAULTS = {"mode": "ok", "reply": "auto", "ipcam_srv": False, "http_srv": True, "fault": None}
MDNS_FAULTS = ("not_authoritative", "two_answers", "arcount2", "arcount5", "self_pointer", "bad_ptr_target",
               "txt_overrun", "a_rdlen2", "oversize", "pointer_loop", "address_only", "ignore_assign")
MEDIA_DEFAULTS = {"h264": None, "width": 640, "height": 480, "fps": 25, "seconds": 8, "bitrate": None}
_N = type(None)
# setting: (accepted types, lowest, highest)
STREAM_TYPES = {
    "mode": ((str,), None, None), "resp_status": ((int,), 0, 0xFFFFFFFF), "resp_omit": ((list,), None, None),
    "codec": ((str,), None, None), "resp_length": ((int, _N), 0, 0x1FFFFFF), "sn": ((str, _N), None, None),
    "auth": ((str,), None, None), "keys": ((list,), None, None), "split_resp": ((bool,), None, None),
    "chunk": ((int,), 0, 1 << 20), "coalesce": ((int,), 0, 1000), "before_resp": ((str, _N), None, None),
    "after_resp": ((str, _N), None, None), "inband": ((bool,), None, None), "start": ((str,), None, None),
    "motion": ((str, list), None, None), "g727": ((bool,), None, None), "audio_seq": ((str,), None, None),
    "events": ((list,), None, None),
}
SSDP_TYPES = {"mode": ((str,), None, None), "answer": ((str,), None, None), "name": ((str, _N), None, None),
              "guest": ((str, _N), None, None), "guest_line": ((str, _N), None, None)}
MDNS_TYPES = {"mode": ((str,), None, None), "reply": ((str,), None, None), "ipcam_srv": ((bool,), None, None),
              "http_srv": ((bool,), None, None), "fault": ((str, _N), None, None)}
MEDIA_TYPES = {"h264": ((str, _N), None, None), "width": ((int,), 16, 4096), "height": ((int,), 16, 4096),
               "fps": ((int,), 1, 120), "seconds": ((int,), 1, 600), "bitrate": ((str, int, _N), 1, 10 ** 9)}
CAMERA_KEYS = {"ip", "name", "mac", "model", "fw", "user", "password", "auth_type", "web_port",
               "stream_port", "dhcp", "bps", "http", "http_pause_ms", "key", "key_alphabet", "stream", "ssdp",
               "mdns", "media"}
AUDIO_SEQ = ("none", "shared", "own")
TOP_KEYS = {"key_file", "domain", "cameras", "defaults", "log", "media_dir"}


class ScenarioError(ValueError):
    pass


def _merge(base, over, what):
    if over is None:
        return copy.deepcopy(base)
    if not isinstance(over, dict):
        raise ScenarioError(f"{what} must be an object")
    unknown = set(over) - set(base)
    if unknown:
        raise ScenarioError(f"{what}: unknown setting(s) {sorted(unknown)}")
    out = copy.deepcopy(base)
    out.update(copy.deepcopy(over))
    return out


def _check_port(v, what):
    if not isinstance(v, int) or isinstance(v, bool) or not 1 <= v <= 65535:
        raise ScenarioError(f"{what} must be a port number 1-65535")
    return v


def _check_text(v, what, limit=200):
    if not isinstance(v, str) or len(v) > limit or any(c in v for c in "\r\n\0"):
        raise ScenarioError(f"{what} must be a single-line text of at most {limit} characters")
    return v


class Camera:
    """Settings of one simulated camera (its live state lives in the server)."""

    def __init__(self, index, entry, defaults):
        merged = dict(defaults)
        for k, v in entry.items():
            if isinstance(v, dict) and isinstance(merged.get(k), dict):
                merged[k] = dict(merged[k], **v)
            else:
                merged[k] = v
        entry = merged
        unknown = set(entry) - CAMERA_KEYS
        if unknown:
            raise ScenarioError(f"camera {index}: unknown setting(s) {sorted(unknown)}")
        ip = entry.get("ip") or f"127.0.0.{index + 2}"
        try:
            safety.check_unicast(ip, f"camera {index} address")
        except safety.UnsafeAddress as e:
            raise ScenarioError(str(e)) from None
        if ip == safety.LOOPBACK_IF:
            raise ScenarioError(f"camera {index}: 127.0.0.1 is the clients' address; use 127.0.0.2 and up")
        self.index = index
        self.ip = str(ipaddress.ip_address(ip))
        self.name = _check_text(entry.get("name", f"Cam-{index + 1:02d}"), "name")
        self.mac = entry.get("mac", f"02A5C3{index + 1:06X}")
        if not re.fullmatch(r"[0-9A-Fa-f]{12}", str(self.mac)):
            raise ScenarioError(f"camera {index}: mac must be 12 hexadecimal digits")
        self.mac = self.mac.upper()
        self.model = _check_text(entry.get("model", "ZV-IPCAM"), "model")
        self.fw = _check_text(entry.get("fw", "1.02.03"), "fw", 19)
        self.user = _check_text(entry.get("user", "admin"), "user", 15)
        self.password = _check_text(entry.get("password", "1234"), "password", 15)
        self.auth_type = _check_text(entry.get("auth_type", "admin"), "auth_type")
        self.web_port = _check_port(entry.get("web_port", 80), "web_port")
        self.stream_port = _check_port(entry.get("stream_port", 50001), "stream_port")
        self.dhcp = bool(entry.get("dhcp", False))
        self.bps = entry.get("bps")
        if self.bps is not None and (not isinstance(self.bps, int) or self.bps < 0):
            raise ScenarioError(f"camera {index}: bps must be a non-negative integer")
        self.http = entry.get("http", "ok")
        if self.http not in HTTP_MODES:
            raise ScenarioError(f"camera {index}: http must be one of {HTTP_MODES}")
        # The page's key: a fixed text sent as it is (any characters, for
        # refusal tests too), or 36 characters drawn from an alphabet;
        # neither: an upper-case UUID.
        self.key = entry.get("key")
        if self.key is not None and (not isinstance(self.key, str) or not 1 <= len(self.key) <= 99
                                     or any(ord(c) > 0xFF for c in self.key)):
            raise ScenarioError(f"camera {index}: key must be a text of 1-99 single-byte characters")
        self.key_alphabet = entry.get("key_alphabet")
        if self.key_alphabet is not None and (not isinstance(self.key_alphabet, str) or not self.key_alphabet
                                              or any(ord(c) > 0xFF for c in self.key_alphabet)):
            raise ScenarioError(f"camera {index}: key_alphabet must be a text of single-byte characters")
        if self.key is not None and self.key_alphabet is not None:
            raise ScenarioError(f"camera {index}: key and key_alphabet exclude each other")
        self.http_pause_ms = entry.get("http_pause_ms", 200)
        if not isinstance(self.http_pause_ms, int) or not 0 <= self.http_pause_ms <= 60000:
            raise ScenarioError(f"camera {index}: http_pause_ms must be 0-60000")
        self.stream = _merge(STREAM_DEFAULTS, entry.get("stream"), f"camera {index} stream")
        self.ssdp = _merge(SSDP_DEFAULTS, entry.get("ssdp"), f"camera {index} ssdp")
        self.mdns = _merge(MDNS_DEFAULTS, entry.get("mdns"), f"camera {index} mdns")
        self.media = _merge(MEDIA_DEFAULTS, entry.get("media"), f"camera {index} media")
        self._check_behaviours()

    def _check_types(self):
        for group, table in (("stream", STREAM_TYPES), ("ssdp", SSDP_TYPES), ("mdns", MDNS_TYPES),
                             ("media", MEDIA_TYPES)):
            values = getattr(self, group)
            for k, (types, lo, hi) in table.items():
                v = values[k]
                if v is None and type(None) in types:
                    continue
                if not isinstance(v, types) or (isinstance(v, bool) and bool not in types):
                    raise ScenarioError(f"camera {self.index}: {group} {k} has the wrong type")
                if lo is not None and isinstance(v, int) and not lo <= v <= hi:
                    raise ScenarioError(f"camera {self.index}: {group} {k} must be {lo}-{hi}")
                if isinstance(v, str) and any(c in v for c in "\r\n\0") and k != "h264":
                    raise ScenarioError(f"camera {self.index}: {group} {k} must be a single line")
        b = self.media["bitrate"]
        if isinstance(b, str) and not re.fullmatch(r"[1-9][0-9]{0,8}[kKM]?", b):
            raise ScenarioError(f"camera {self.index}: media bitrate must be like 4000000, 4000k or 4M")
        if not all(isinstance(k, str) for k in self.stream["keys"]):
            raise ScenarioError(f"camera {self.index}: stream keys must be texts")

    def _check_behaviours(self):
        self._check_types()
        s = self.stream
        i = self.index
        if s["mode"] not in STREAM_MODES:
            raise ScenarioError(f"camera {i}: stream mode must be one of {STREAM_MODES}")
        if s["codec"] not in ("AVC", "IYUV"):
            raise ScenarioError(f"camera {i}: stream codec must be AVC or IYUV")
        if s["auth"] not in ("issued", "any"):
            raise ScenarioError(f"camera {i}: stream auth must be 'issued' or 'any'")
        if not set(s["resp_omit"]) <= {"width", "height", "bps", "config", "sps", "pps"}:
            raise ScenarioError(f"camera {i}: resp_omit takes width, height, bps, config, sps, pps")
        if s["audio_seq"] not in AUDIO_SEQ:
            raise ScenarioError(f"camera {i}: stream audio_seq must be one of {AUDIO_SEQ}")
        if s["start"] not in ("idr", "p"):
            raise ScenarioError(f"camera {i}: stream start must be 'idr' or 'p'")
        for k in ("before_resp", "after_resp"):
            if s[k] is not None and not re.fullmatch(r"[\x20-\x7e]{4}", str(s[k])):
                raise ScenarioError(f"camera {i}: {k} must be a four-character packet type")
        m = s["motion"]
        if not (m in ("on", "off") or (isinstance(m, list) and len(m) == 2
                                      and all(isinstance(x, int) and x > 0 for x in m))):
            raise ScenarioError(f"camera {i}: motion must be 'on', 'off' or [on_ms, off_ms]")
        if not isinstance(s["events"], list):
            raise ScenarioError(f"camera {i}: events must be a list")
        for ev in s["events"]:
            if not isinstance(ev, dict) or not isinstance(ev.get("at_frame"), int):
                raise ScenarioError(f"camera {i}: each event needs an integer at_frame")
            check_event(ev, f"camera {i}")
        if self.ssdp["mode"] not in SSDP_MODES:
            raise ScenarioError(f"camera {i}: ssdp mode must be one of {SSDP_MODES}")
        if self.ssdp["answer"] not in ("every", "once"):
            raise ScenarioError(f"camera {i}: ssdp answer must be 'every' or 'once'")
        if self.mdns["mode"] not in MDNS_MODES or self.mdns["reply"] not in MDNS_REPLY:
            raise ScenarioError(f"camera {i}: mdns mode must be in {MDNS_MODES}, reply in {MDNS_REPLY}")
        if self.mdns["fault"] is not None and self.mdns["fault"] not in MDNS_FAULTS:
            raise ScenarioError(f"camera {i}: mdns fault must be one of {MDNS_FAULTS}")


_INT = (int,)
EVENT_PARAMS = {
    "stup": {"status": _INT, "name": (str,), "width": _INT, "height": _INT, "bps": _INT, "codec": (str,),
             "omit": (list,), "media": (dict,)},
    "resp": {"status": _INT},
    "disc": {"addr": (str,), "length": _INT},
    "close": {},
    "silence": {"seconds": (int, float)},
    "packet": {"type": (str,), "length": _INT},
    "gap": {},
    "motion": {"state": (str, list)},
}


def check_event(ev, where):
    """An event of a scenario or of the control socket, checked before use."""
    kind = ev.get("do")
    if kind not in EVENT_KINDS:
        raise ScenarioError(f"{where}: event 'do' must be one of {EVENT_KINDS}")
    params = EVENT_PARAMS[kind]
    for k, v in ev.items():
        if k in ("do", "at_frame", "camera"):
            continue
        if k not in params:
            raise ScenarioError(f"{where}: {kind} takes no {k!r}")
        if not isinstance(v, params[k]) or isinstance(v, bool):
            raise ScenarioError(f"{where}: {kind} {k} has the wrong type")
    if "status" in ev and not 0 <= ev["status"] <= 0xFFFFFFFF:
        raise ScenarioError(f"{where}: status must fit 32 bits")
    if kind == "disc":
        try:
            socket.inet_aton(ev.get("addr", "127.0.0.99"))
        except OSError:
            raise ScenarioError(f"{where}: disc addr must be a dotted IPv4 address") from None
        if not 12 <= ev.get("length", 16) <= 64:
            raise ScenarioError(f"{where}: disc length must be 12-64")
    if kind == "packet":
        if not re.fullmatch(r"[\x20-\x7e]{4}", ev.get("type", "g727")):
            raise ScenarioError(f"{where}: packet type must be four printable characters")
        if not 12 <= ev.get("length", 12) <= 0x1FFFFFF:
            raise ScenarioError(f"{where}: packet length must be 12 to 2^25-1")
    if kind == "stup":
        if ev.get("codec", "AVC") not in ("AVC", "IYUV"):
            raise ScenarioError(f"{where}: stup codec must be AVC or IYUV")
        if "name" in ev:
            _check_text(ev["name"], f"{where}: stup name")
        for k in ("width", "height", "bps"):
            if k in ev and not 0 <= ev[k] <= 100000000:
                raise ScenarioError(f"{where}: stup {k} out of range")
    if kind == "stup" and "media" in ev:
        m = ev["media"]
        if not set(m) <= {"width", "height", "bitrate"} or not all(
                isinstance(m[k], int) and not isinstance(m[k], bool) and 16 <= m[k] <= 4096
                for k in ("width", "height") if k in m):
            raise ScenarioError(f"{where}: stup media takes width and height (16-4096) and bitrate")
        b = m.get("bitrate")
        if b is not None and not re.fullmatch(r"[1-9][0-9]{0,8}[kKM]?", str(b)):
            raise ScenarioError(f"{where}: stup media bitrate must be like 4000000, 4000k or 4M")
    if kind == "silence" and not 0 <= ev.get("seconds", 11) <= 600:
        raise ScenarioError(f"{where}: silence seconds must be 0-600")
    if kind == "motion":
        m = ev.get("state", "off")
        if not (m in ("on", "off") or (isinstance(m, list) and len(m) == 2
                                      and all(isinstance(x, int) and x > 0 for x in m))):
            raise ScenarioError(f"{where}: motion state must be 'on', 'off' or [on_ms, off_ms]")


class Scenario:
    def __init__(self, data):
        if not isinstance(data, dict):
            raise ScenarioError("a scenario is a JSON object")
        unknown = set(data) - TOP_KEYS
        if unknown:
            raise ScenarioError(f"scenario: unknown setting(s) {sorted(unknown)}")
        self.key_file = data.get("key_file")
        self.domain = data.get("domain")
        self.log = data.get("log")
        self.media_dir = data.get("media_dir")
        defaults = data.get("defaults", {})
        if not isinstance(defaults, dict):
            raise ScenarioError("defaults must be an object")
        cams = data.get("cameras", [])
        if not isinstance(cams, list):
            raise ScenarioError("cameras must be a list")
        self.cameras = [Camera(i, c if isinstance(c, dict) else _bad(i), defaults) for i, c in enumerate(cams)]
        seen = set()
        for c in self.cameras:
            for port in (c.web_port, c.stream_port):
                if (c.ip, port) in seen:
                    raise ScenarioError(f"two cameras use {c.ip}:{port}")
                seen.add((c.ip, port))
        macs = [c.mac for c in self.cameras]
        if len(set(macs)) != len(macs):
            raise ScenarioError("two cameras have the same mac")


def _bad(i):
    raise ScenarioError(f"camera {i} must be an object")


def check_domain(domain):
    if not isinstance(domain, str) or not re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9.-]{0,62}", domain):
        raise ScenarioError("domain must be a DNS-like name of letters, digits, '.' and '-'")
    return domain
