#!/usr/bin/python3
"""The authentication client against the camera simulator, in the private
network namespace the test runs in.

Usage: auth_camsim_test.py CASE [--wine] TOOL

CASE is one of:
  scripts  one camera per reply script of the simulator's authentication
           page, all requested at once; status and text per row, and the
           user and password the simulator deciphered (with OpenSSL);
  capture  the request bytes from a tcpdump capture on lo, the User-Agent
           deciphered with openssl; the simulator checked with curl;
  nokey    without a credential key nothing is sent (capture and log);
  timing   a silent camera closed by its owner, a connect that never
           completes, a name that does not resolve.
"""
import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "camsim", "tests"))
import simharness  # noqa: E402

FAILS = []
PAGE = "/zarvoview_auth.cgi"


def check(cond, what):
    if not cond:
        FAILS.append(what)
        print("FAIL:", what)


def only_loopback():
    links = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True, check=True).stdout.splitlines()
    return [line.split(":")[1].strip() for line in links] == ["lo"]


def run_tool(run, key_file, urls, *args):
    env = dict(os.environ, LUMIVEX_CREDENTIAL_KEY=key_file)
    out = subprocess.run(run + list(args) + urls, capture_output=True, text=True, timeout=120, env=env)
    sys.stderr.write(out.stderr)
    check(out.returncode == 0, "tool exit code %d" % out.returncode)
    res = {}
    for line in out.stdout.splitlines():
        if line.startswith("{"):
            obj = json.loads(line)
            res[obj["url"]] = obj
    return res


def url(ip, port=80):
    return "http://%s:%d%s" % (ip, port, PAGE)


def capture_start(port):
    cap = os.path.join(tempfile.mkdtemp(prefix="auth-capture-", dir=os.getcwd()), "auth.pcap")
    return simharness.Capture(cap, "tcp port %d" % port, snaplen=4096), cap


def capture_stop(p):
    p.stop()


def tcp_packets(path):
    """(src, sport, dst, dport, flags, payload) of the IPv4 TCP packets; the
    capture is removed."""
    data = open(path, "rb").read()
    shutil.rmtree(os.path.dirname(path))
    magic = struct.unpack("<I", data[:4])[0]
    endian = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    pos, out = 24, []
    while pos + 16 <= len(data):
        incl = struct.unpack(endian + "I", data[pos + 8:pos + 12])[0]
        frame = data[pos + 16:pos + 16 + incl]
        pos += 16 + incl
        if frame[12:14] != b"\x08\x00":
            continue
        ip = frame[14:]
        if ip[9] != 6:
            continue
        ihl = (ip[0] & 15) * 4
        total = struct.unpack(">H", ip[2:4])[0]
        tcp = ip[ihl:total]
        sport, dport = struct.unpack(">HH", tcp[:4])
        off = (tcp[12] >> 4) * 4
        out.append((".".join(map(str, ip[12:16])), sport, ".".join(map(str, ip[16:20])), dport, tcp[13], tcp[off:]))
    return out


def decipher(key_text, b64):
    raw = bytes.fromhex("".join(key_text.split()))
    iv, key = raw[:16], raw[16:]
    block = base64.b64decode(b64, validate=True)
    r = subprocess.run(["openssl", "enc", "-d", "-aes-128-cbc", "-nopad", "-K", key.hex(), "-iv", iv.hex()],
                       input=block, capture_output=True, check=True)
    return r.stdout


def case_scripts(run):
    # ip: (camera settings, expected status, expected text: "key" for the
    # key the simulator issued, a length for the first characters, or None)
    rows = {
        "127.0.0.2": ({"http": "ok"}, 0, "key"),
        "127.0.0.3": ({"http": "body_later"}, 0, "key"),
        "127.0.0.4": ({"http": "key_split"}, 0, "key"),
        "127.0.0.5": ({"http": "status_split"}, 0, "key"),
        "127.0.0.6": ({"http": "fail"}, 3, None),
        "127.0.0.7": ({"password": "other"}, 3, None),
        "127.0.0.8": ({"http": "401"}, 6, None),
        "127.0.0.9": ({"http": "empty"}, 6, None),
        "127.0.0.10": ({"http": "close"}, 1, None),
        "127.0.0.11": ({"http": "reset"}, 1, None),
        "127.0.0.12": ({"http": "long_body"}, 0, 99),
        "127.0.0.13": ({"http": "hostile_key"}, 6, None),
        "127.0.0.14": ({"http": "off"}, 1, None),
        "127.0.0.15": ({"web_port": 8080}, 0, "key"),
        # Keys of every character the stream allows, and the refused forms.
        "127.0.0.16": ({"key_alphabet": "!\"#$%&'()*+,-.;<=>?[\\]^_`{|}~aZ09"}, 0, "key"),
        "127.0.0.17": ({"key": "6f9619ff-8b86-d011-b42d-00c04fc964ff"}, 0, "key"),
        "127.0.0.18": ({"key": "0123456789ABCDEF\r\nabcdef-0123456789A"}, 6, None),
        "127.0.0.19": ({"key": "0123456789ABCDEF@abcdef-0123456789AB"}, 6, None),
        "127.0.0.20": ({"key": "0123456789ABCDEF abcdef-0123456789AB"}, 6, None),
        "127.0.0.21": ({"key": "0123456789ABCDEF\x00abcdef-0123456789AB"}, 6, None),
    }
    cams = [dict(ip=ip, **settings) for ip, (settings, _, _) in rows.items()]
    sim = simharness.Sim(cams, extra_args=["--no-ssdp", "--no-mdns"])
    try:
        urls = [url(ip, s.get("web_port", 80)) for ip, (s, _, _) in rows.items()]
        urls.append(url("127.0.0.250"))  # no camera there: refused at once
        res = run_tool(run, sim.key_file, urls)
        time.sleep(0.3)
        auth_log = sim.log("http", "auth")
        key_log = sim.log("http", "key")
    finally:
        sim.close()
    keys = {}
    for e in key_log:
        keys.setdefault(e["camera"], []).append(e["key"])
    for ip, (settings, status, text) in rows.items():
        r = res.get(url(ip, settings.get("web_port", 80)))
        check(r is not None, "%s answered" % ip)
        if not r:
            continue
        check(r["started"] and r["callbacks"] == 1, "%s: started, one callback: %r" % (ip, r))
        check(r["status"] == status, "%s %r: status %r, expected %r" % (ip, settings, r["status"], status))
        if status != 0:
            check(r["text"] is None, "%s: no text with status %d" % (ip, status))
        elif text == "key":
            check(r["text"] == (keys.get(ip) or ["?"])[-1], "%s: the issued key %r" % (ip, r["text"]))
            check(len(r["text"]) == 36, "%s: 36 characters" % ip)
        else:
            check(r["text"] is not None and len(r["text"]) == text, "%s: first %r characters: %r" % (ip, text, r))
    absent = res.get(url("127.0.0.250"))
    check(absent and absent["status"] == 1 and absent["callbacks"] == 1, "no listener: status 1: %r" % absent)
    # What the simulator deciphered, with OpenSSL, from every request.
    seen = {}
    for e in auth_log:
        seen.setdefault(e["camera"], []).append(e)
    for ip, (settings, _, _) in rows.items():
        if settings.get("http") in ("off", "close", "reset"):
            continue
        got = seen.get(ip, [])
        check(len(got) == 1, "%s: one request: %d" % (ip, len(got)))
        for e in got:
            check(e.get("user") == "admin", "%s: deciphered user %r" % (ip, e.get("user")))
            check(e.get("password_ok") is (settings.get("password") is None), "%s: password_ok %r" % (ip, e))


def case_capture(run):
    sim = simharness.Sim([{"ip": "127.0.0.2", "web_port": 8080, "user": "operator7", "password": "Pa55-word"},
                          {"ip": "127.0.0.3", "web_port": 8080, "user": "", "password": ""}],
                         extra_args=["--no-ssdp", "--no-mdns"])
    try:
        # The simulator itself, with curl as the client.
        ua = sim.credential("operator7", "Pa55-word")
        good = subprocess.run(["curl", "-s", "--max-time", "5", "-A", ua, url("127.0.0.2", 8080)],
                              capture_output=True, text=True).stdout
        bad = subprocess.run(["curl", "-s", "--max-time", "5", "-A", sim.credential("operator7", "x"),
                              url("127.0.0.2", 8080)], capture_output=True, text=True).stdout
        check(len(good) >= 36 and good[:36].replace("-", "").isalnum(), "curl gets a key: %r" % good)
        check("Authentification Fail" in bad, "curl with a wrong password gets the refusal: %r" % bad)

        dump, cap = capture_start(8080)
        try:
            res = run_tool(run, sim.key_file, [url("127.0.0.2", 8080)], "--user", "operator7", "--password", "Pa55-word")
            res2 = run_tool(run, sim.key_file, [url("127.0.0.3", 8080)], "--user", "", "--password", "")
        finally:
            capture_stop(dump)
        key_text = open(sim.key_file).read()
    finally:
        sim.close()
    check(res[url("127.0.0.2", 8080)]["status"] == 0, "request succeeds: %r" % res)
    check(res2[url("127.0.0.3", 8080)]["status"] == 0, "empty user and password succeed: %r" % res2)
    sent = {}
    for src, sport, dst, dport, flags, payload in tcp_packets(cap):
        if dport == 8080 and payload:
            sent[dst] = sent.get(dst, b"") + payload
    for ip, user, pwd in (("127.0.0.2", b"operator7", b"Pa55-word"), ("127.0.0.3", b"", b"")):
        req = sent.get(ip, b"")
        lines = req.split(b"\r\n")
        check(req.endswith(b"\r\n\r\n") and len(lines) == 6, "%s: four lines and the empty line: %r" % (ip, req))
        if len(lines) != 6:
            continue
        check(lines[0] == b"GET " + PAGE.encode() + b" HTTP/1.1", "%s: request line %r" % (ip, lines[0]))
        check(lines[1] == b"Host: " + ip.encode(), "%s: Host carries the host only: %r" % (ip, lines[1]))
        check(lines[3] == b"Connection: Close", "%s: %r" % (ip, lines[3]))
        check(lines[2].startswith(b"User-Agent: "), "%s: %r" % (ip, lines[2]))
        b64 = lines[2][len(b"User-Agent: "):].decode()
        check(len(b64) == 44 and b64.endswith("=") and not b64.endswith("=="), "%s: 44 characters, one '='" % ip)
        plain = decipher(key_text, b64)
        check(plain == user.ljust(16, b"\0") + pwd.ljust(16, b"\0"), "%s: deciphered fields %r" % (ip, plain))


def case_nokey(run):
    sim = simharness.Sim([{"ip": "127.0.0.2"}], extra_args=["--no-ssdp", "--no-mdns"])
    try:
        dump, cap = capture_start(80)
        try:
            missing = os.path.join(sim.dir, "no-such-key.txt")
            res = run_tool(run, missing, [url("127.0.0.2")])
        finally:
            capture_stop(dump)
        time.sleep(0.3)
        events = sim.log("http")
    finally:
        sim.close()
    r = res.get(url("127.0.0.2"))
    check(r and r["status"] == 2 and r["callbacks"] == 1, "no credential key: status 2: %r" % r)
    check(events == [], "the camera saw nothing: %r" % events)
    check(tcp_packets(cap) == [], "no packet to the web port")


def case_timing(run):
    sim = simharness.Sim([{"ip": "127.0.0.2", "http": "silent"}, {"ip": "127.0.0.3", "http": "unanswered"}],
                         extra_args=["--no-ssdp", "--no-mdns"])
    try:
        silent = run_tool(run, sim.key_file, [url("127.0.0.2")], "--close-after", "1500")
        rest = run_tool(run, sim.key_file, [url("127.0.0.3"), "http://nosuchcamera.invalid" + PAGE])
    finally:
        sim.close()
    s = silent.get(url("127.0.0.2"))
    check(s and s["callbacks"] == 1 and s["status"] == 1, "a silent camera closed by its owner: one callback: %r" % s)
    check(s and s["close_ms"] <= 3000 + 500, "the close returned within its 3 s: %r" % s)
    u = rest.get(url("127.0.0.3"))
    check(u and u["status"] == 1 and u["ms"] >= 2900, "a connect that never completes: 1 after 3 s: %r" % u)
    n = rest.get("http://nosuchcamera.invalid" + PAGE)
    check(n and n["status"] == 2 and n["callbacks"] == 1, "a name that does not resolve: 2: %r" % n)


def main():
    args = sys.argv[1:]
    case = args.pop(0)
    run = ["wine"] if args[0] == "--wine" else []
    if run:
        args.pop(0)
    run.append(args[0])
    if not only_loopback():
        print("FAIL: not in a private namespace with only lo")
        return 1
    {"scripts": case_scripts, "capture": case_capture, "nokey": case_nokey, "timing": case_timing}[case](run)
    check(only_loopback(), "still only lo")
    print("%d passed, %d failed" % (0 if FAILS else 1, 1 if FAILS else 0))
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
