#!/usr/bin/python3
"""The camera search against the camera simulator, in the private network
namespace the test runs in.

Usage: ssdp_camsim_test.py CASE [--wine] TOOL

CASE is one of: table, zero, many, chatty, stop. Each starts simulated
cameras on 127.0.0.x, runs TOOL (ssdp_search_tool) and checks what it
printed. The table case also captures the search on lo with tcpdump and
checks the request datagrams from the capture itself (bytes, TTL, the
multicast group, the spacing), independently of the simulator's reading.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "camsim", "tests"))
import simharness  # noqa: E402

FAILS = []


def check(cond, what):
    if not cond:
        FAILS.append(what)
        print("FAIL:", what)


def only_loopback():
    links = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True, check=True).stdout.splitlines()
    names = [line.split(":")[1].strip() for line in links]
    return names == ["lo"]


def run_tool(run, domain, *args):
    out = subprocess.run(run + ["--domain", domain] + list(args), capture_output=True, text=True, timeout=90)
    sys.stderr.write(out.stderr)
    lines = [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]
    check(out.returncode == 0, "tool exit code %d" % out.returncode)
    merged, cameras = {}, []
    for obj in lines:
        if "camera" in obj:
            cameras.append(obj["camera"])
        else:
            merged.update(obj)
    return merged, cameras


def check_common(res):
    check(res.get("before") == [0, 3, 0], "before any search: stop 0, first 3, free 0: %r" % res.get("before"))
    check(res.get("start") == 0 and res.get("second_start") == 3, "start 0 then 3: %r" % res)
    check(res.get("stop_again") == 0, "a second stop answers 0")
    check(res.get("free") == 0 and res.get("free_again") == 0, "free and a second free answer 0")
    check(res.get("acks") == res.get("expect_acks", 1), "one acknowledgement per search: %r" % res.get("acks"))


def read_pcap(path):
    """(time, ttl, src, dst, sport, dport, payload) of the IPv4 UDP packets."""
    data = open(path, "rb").read()
    magic = struct.unpack("<I", data[:4])[0]
    endian = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    nano = magic in (0xA1B23C4D, 0x4D3CB2A1)
    linktype = struct.unpack(endian + "I", data[20:24])[0]
    pos, packets = 24, []
    while pos + 16 <= len(data):
        sec, frac, incl, _ = struct.unpack(endian + "IIII", data[pos:pos + 16])
        frame = data[pos + 16:pos + 16 + incl]
        pos += 16 + incl
        t = sec + frac / (1e9 if nano else 1e6)
        if linktype == 1:      # Ethernet (lo)
            if frame[12:14] != b"\x08\x00":
                continue
            ip = frame[14:]
        elif linktype == 113:  # Linux cooked
            if frame[14:16] != b"\x08\x00":
                continue
            ip = frame[16:]
        else:
            continue
        if ip[0] >> 4 != 4 or ip[9] != 17:
            continue
        ihl = (ip[0] & 15) * 4
        udp = ip[ihl:]
        sport, dport, ulen = struct.unpack(">HHH", udp[:6])
        packets.append((t, ip[8], ".".join(map(str, ip[12:16])), ".".join(map(str, ip[16:20])),
                        sport, dport, udp[8:ulen]))
    return packets


def case_table(run):
    g = "urn:%s:device:Camera:1"
    cams = [
        {"ip": "127.0.0.2", "name": "Gate", "ssdp": {"answer": "every", "guest": "0"}},
        {"ip": "127.0.0.3", "ssdp": {"mode": "404"}},
        {"ip": "127.0.0.4", "ssdp": {"mode": "wrong_st"}},
        {"ip": "127.0.0.5", "ssdp": {"mode": "wrong_usn"}},
        {"ip": "127.0.0.6", "ssdp": {"mode": "short_id"}},
        {"ip": "127.0.0.7", "ssdp": {"name": "N" * 120}},
        {"ip": "127.0.0.8", "ssdp": {"guest": "1"}},
        {"ip": "127.0.0.9", "ssdp": {"guest": "10"}},
        {"ip": "127.0.0.10", "ssdp": {"guest": None}},
        {"ip": "127.0.0.11", "ssdp": {"guest_line": "Guest:1"}},
        {"ip": "127.0.0.12", "ssdp": {"mode": "big"}},
        {"ip": "127.0.0.13", "ssdp": {"mode": "off"}},
        {"ip": "127.0.0.14", "name": "Yard", "model": "ZV-DOME", "ssdp": {"answer": "once"}},
    ]
    # ip: expected (name, guest), or None for "not listed".
    expected = {
        "127.0.0.2": ("Gate", 0), "127.0.0.3": None, "127.0.0.4": None, "127.0.0.5": None,
        "127.0.0.6": None, "127.0.0.7": ("N" * 99, 0), "127.0.0.8": (None, 1), "127.0.0.9": (None, 1),
        "127.0.0.10": (None, 0), "127.0.0.11": (None, 0), "127.0.0.12": None, "127.0.0.13": None,
        "127.0.0.14": ("Yard", 0),
    }
    sim = simharness.Sim(cams, extra_args=["--no-mdns"])
    cap = os.path.join(tempfile.mkdtemp(prefix="ssdp-capture-", dir=os.getcwd()), "search.pcap")
    try:
        dump = simharness.Capture(cap, "udp", snaplen=2048)
        try:
            res, found = run_tool(run, sim.info["domain"])
        finally:
            dump.stop()
    finally:
        sim_log = sim.log("ssdp", "msearch")
        sim.close()
    packets = read_pcap(cap)
    shutil.rmtree(os.path.dirname(cap))
    domain = sim.info["domain"]
    macs = {c["ip"]: c["mac"] for c in sim.info["cameras"]}
    models = {c["ip"]: c.get("model") for c in cams}
    check_common(res)
    check(res.get("ack") == 0, "the search ends with 0: %r" % res.get("ack"))
    check(res.get("ms", 0) >= 9500, "five quiet periods of 2 s before the end: %r ms" % res.get("ms"))
    by_ip = {}
    for c in found:
        check(c["ip"] not in by_ip, "listed once: %s" % c["ip"])
        by_ip[c["ip"]] = c
    for ip, want in expected.items():
        got = by_ip.get(ip)
        if want is None:
            check(got is None, "%s is not listed" % ip)
            continue
        check(got is not None, "%s is listed" % ip)
        if not got:
            continue
        name, guest = want
        if name is not None:
            check(got["name"] == name, "%s name %r" % (ip, got["name"]))
        check(got["guest"] == guest, "%s guest %r" % (ip, got["guest"]))
        check(got["id"] == macs[ip], "%s id %r is the MAC %r" % (ip, got["id"], macs[ip]))
        check(got["model"] == (models[ip] or "ZV-IPCAM"), "%s model %r" % (ip, got["model"]))
    check(set(by_ip) <= set(expected), "only the expected cameras: %r" % sorted(by_ip))
    check(res.get("count") == len(found) and res.get("next_after_end") == 15, "15 after the last result")
    check(res.get("first_again") is True, "GetFirst after the last GetNext starts over")

    # The capture: every request the searcher sent.
    want = ("M-SEARCH * HTTP/1.1\r\nHost: 239.255.255.250:1900\r\nMan: \"ssdp:discover\"\r\n"
            "ST: " + g % domain + "\r\nMX: 3\r\n\r\n").encode()
    reqs = [p for p in packets if p[3] == "239.255.255.250" and p[5] == 1900 and p[4] != 1900]
    check(len(reqs) == 5, "five requests on a quiet network: %d" % len(reqs))
    for t, ttl, src, dst, sport, dport, payload in reqs:
        check(payload == want, "request bytes %r" % payload)
        check(ttl == 1, "TTL 1: %d" % ttl)
        check(src.startswith("127."), "sent from loopback: %s" % src)
    gaps = [b[0] - a[0] for a, b in zip(reqs, reqs[1:])]
    check(all(1.9 <= d <= 4.0 for d in gaps), "requests about 2 s apart: %r" % gaps)
    check(len(sim_log) == len(reqs), "the simulator saw every request: %d" % len(sim_log))
    searcher = {(p[2], p[4]) for p in reqs}
    replies = [p for p in packets if (p[3], p[5]) in searcher]
    check(all(p[2].startswith("127.") for p in replies), "replies only on loopback")
    check_fixture(replies, g % domain, macs)


def headers(payload):
    lines = payload.split(b"\r\n")
    return lines[0], [l for l in lines[1:] if l]


def check_fixture(replies, target, macs):
    """The replies as sent, read from the capture without the engine: each
    camera of the table sends what its row claims, so that a row passes for
    its own reason."""
    by_src = {}
    for p in replies:
        by_src.setdefault(p[2], []).append(p[6])
    usn = lambda ip: ("USN: uuid:UPnP-VKTDevice-1_0-%s::%s" % (macs[ip], target)).encode()
    st = ("ST: " + target).encode()

    def first(ip):
        return by_src.get(ip, [b""])[0]

    for ip in ("127.0.0.2", "127.0.0.8", "127.0.0.14"):
        status, lines = headers(first(ip))
        check(status.startswith(b"HTTP/1.1 200") and st in lines and usn(ip) in lines, "fixture %s: a good reply" % ip)
    check(headers(first("127.0.0.3"))[0].startswith(b"HTTP/1.1 404"), "fixture: a 404 reply")
    lines = headers(first("127.0.0.4"))[1]
    check(usn("127.0.0.4") in lines and st not in lines and any(l.startswith(b"ST: ") for l in lines),
          "fixture: another search target")
    lines = headers(first("127.0.0.5"))[1]
    check(st in lines and usn("127.0.0.5") not in lines and any(l.startswith(b"USN: ") for l in lines),
          "fixture: another USN")
    short = [l for l in headers(first("127.0.0.6"))[1] if l.startswith(b"USN: ")]
    check(len(short) == 1 and len(short[0]) == len(usn("127.0.0.6")) - 1, "fixture: an id of 11 characters")
    check(b"Name: " + b"N" * 120 in headers(first("127.0.0.7"))[1], "fixture: a name of 120 characters")
    for ip, line in (("127.0.0.8", b"Guest: 1"), ("127.0.0.9", b"Guest: 10"), ("127.0.0.11", b"Guest:1")):
        check(line in headers(first(ip))[1], "fixture %s: %r" % (ip, line))
    check(not any(l.startswith(b"Guest") for l in headers(first("127.0.0.10"))[1]), "fixture: no Guest line")
    check(all(len(d) == 1500 for d in by_src.get("127.0.0.12", [])) and by_src.get("127.0.0.12"),
          "fixture: 1500-byte datagrams")
    check("127.0.0.13" not in by_src, "fixture: a camera that does not answer")
    check(len(by_src.get("127.0.0.2", [])) == 5, "fixture: a camera that answers all five requests")
    check(len(by_src.get("127.0.0.14", [])) == 1, "fixture: a camera that answers once")


def case_zero(run):
    sim = simharness.Sim([{"ip": "127.0.0.2", "ssdp": {"mode": "zero"}}], extra_args=["--no-mdns"])
    try:
        res, found = run_tool(run, sim.info["domain"])
    finally:
        sim.close()
    check_common(res)
    check(res.get("ack") == 12, "a 0-byte datagram ends the search with 12: %r" % res.get("ack"))


def case_many(run):
    sim = simharness.Sim([], extra_args=["--no-mdns", "--count", "256"])
    try:
        res, found = run_tool(run, sim.info["domain"])
    finally:
        sim.close()
    check_common(res)
    check(res.get("ack") == 0, "ack 0: %r" % res.get("ack"))
    ips = [c["ip"] for c in found]
    check(len(ips) == 255 and len(set(ips)) == 255, "256 cameras: 255 listed: %d" % len(ips))
    known = {c["ip"]: c["mac"] for c in sim.info["cameras"]}
    check(all(known.get(c["ip"]) == c["id"] for c in found), "each id is its camera's MAC")


def case_chatty(run):
    sim = simharness.Sim([{"ip": "127.0.0.2", "ssdp": {"mode": "chatty"}}], extra_args=["--no-mdns"])
    try:
        res, found = run_tool(run, sim.info["domain"])
    finally:
        sim.close()
    check_common(res)
    check(res.get("ack") == 0, "a chatty host: the search still ends with 0: %r" % res.get("ack"))
    check(res.get("ms", 0) >= 14500, "at the overall limit, not before: %r ms" % res.get("ms"))
    check([c["ip"] for c in found] == ["127.0.0.2"], "the chatty camera is listed once")


def case_stop(run):
    sim = simharness.Sim([{"ip": "127.0.0.2"}], extra_args=["--no-mdns"])
    try:
        res, found = run_tool(run, sim.info["domain"], "--stop-after", "3000", "--restart")
    finally:
        sim.close()
    res["expect_acks"] = 2
    check_common(res)
    check(res.get("stop") == 0 and res.get("ack") == 6, "a stop ends the search with 6: %r" % res)
    check(res.get("acks_at_stop") == 1, "the acknowledgement came before Stop returned")
    check([c["ip"] for c in found] == ["127.0.0.2"], "results stay readable after the stop")
    check(res.get("restart") == 0 and res.get("restart_free") == 0, "after free a new search starts")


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
    {"table": case_table, "zero": case_zero, "many": case_many, "chatty": case_chatty, "stop": case_stop}[case](run)
    check(only_loopback(), "still only lo")
    print("%d passed, %d failed" % (0 if FAILS else 1, 1 if FAILS else 0))
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
