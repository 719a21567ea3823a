#!/usr/bin/python3
"""The IP utility's network probes under Wine, in the test's own namespaces
(see utility_netns.py for the address plan): the local address and its
adapter, the reachability test against a peer that answers, a simulated
camera, an absent address and a second prober, the echo request's bytes
as tshark decodes them, and the ARP-cache removal through a stand-in SNMP
agent and through Wine's own.

usage: net_probes_test.py NET_PROBE_TOOL [STAND_IN_INETMIB1_DLL]
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "camsim", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "harness"))
import guitest as g  # noqa: E402
import simharness  # noqa: E402
import utility_netns as net  # noqa: E402

TOOL = os.path.abspath(sys.argv[1])
STAND_IN = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
CAMERA = "127.0.0.20"
PAYLOAD = "ZarvoIPUtil-{651D9A5B-D5DD-4169-8E81-042D369CAF3F}"
WORK = tempfile.mkdtemp(prefix="net-probes-")


def tool(*args, env=None):
    full = dict(os.environ, WINEDEBUG="+debugstr")
    full.update(env or {})
    r = subprocess.run(["wine", TOOL, *args], capture_output=True, text=True, timeout=120, env=full)
    g.check(r.returncode == 0, "%s: exit %d, %s" % (args, r.returncode, r.stderr[-400:]))
    return r.stdout.strip(), r.stderr


def debug_lines(stderr):
    return [line for line in stderr.splitlines() if "OutputDebugString" in line]


def test_local_address_and_adapter():
    out, _ = tool("localip")
    g.check(out == "localip 1 " + net.U_ADDRESS, out)
    # The index is the kernel's own for the veth end.
    out, _ = tool("adapter", net.U_ADDRESS)
    g.check(out == "adapter %d" % net.ifindex("vu"), "%s, the kernel says %d" % (out, net.ifindex("vu")))
    out, _ = tool("adapter", "127.0.0.1")
    g.check(out == "adapter 0", "loopback has no hardware address: " + out)
    out, _ = tool("adapter", net.FREE_ADDRESS)
    g.check(out == "adapter 0", out)


def test_reachability():
    cap = net.Capture(os.path.join(WORK, "test.pcap"), "icmp or arp")
    try:
        for ip, want in [(net.C_ADDRESS, "1"), (CAMERA, "1"), (net.FREE_ADDRESS, "0")]:
            out, err = tool("test", ip)
            g.check(out == "test " + want, "%s: %s, expected %s" % (ip, out, want))
            if want == "0":
                # Wine's SendARP is a stub: the fallback fails, and says so.
                g.check(any("SendARP %s" % ip in line for line in debug_lines(err)), err[-400:])
    finally:
        cap.stop()
    # Every request as tshark decodes it: type 8, a correct checksum, the
    # payload text, identifier and sequence number 1 (little-endian).
    text = net.tshark_verbose(cap.path, "icmp.type == 8 and ip.dst == %s" % net.C_ADDRESS)
    g.check("[Checksum Status: Good]" in text, text[-800:])
    g.check("Identifier (LE): 1 (0x0001)" in text and "Sequence Number (LE): 1 (0x0001)" in text, text[-800:])
    # Errors quoting a request (host unreachable) are not requests.
    rows = net.tshark_fields(cap.path, "icmp.type == 8 and !(icmp.type == 3)",
                             ["ip.dst", "data.data", "icmp.checksum.status"])
    dsts = sorted(r[0] for r in rows)
    g.check(dsts == sorted([net.C_ADDRESS, CAMERA]), "requests went to %s" % dsts)
    # No one holds the absent address: its request waits for an ARP answer
    # that never comes.
    asked = net.tshark_fields(cap.path, "arp.opcode == 1", ["arp.dst.proto_ipv4"])
    g.check((net.FREE_ADDRESS,) in asked, "ARP requests: %s" % asked)
    for dst, data, status in rows:
        g.check(bytes.fromhex(data).decode() == PAYLOAD and status == "1", "%s: %s %s" % (dst, data, status))


def test_figures():
    # Not a timed test: the figures are printed for the closing note. By
    # design an answering address takes well under the 500 ms time-out.
    for ip in (net.C_ADDRESS, CAMERA, net.FREE_ADDRESS):
        out, _ = tool("time", ip, "10")
        print("figure: TestAddress(%s) x10: %s" % (ip, out))


def test_two_requests_from_one_object():
    cap = net.Capture(os.path.join(WORK, "echo.pcap"), "icmp")
    try:
        out, _ = tool("echo", net.C_ADDRESS, "2")
    finally:
        cap.stop()
    lines = out.splitlines()
    g.check(len(lines) == 2 and all(int(l.split()[2]) > 0 for l in lines), out)
    # (Host-unreachable errors for earlier requests to the absent address
    # may arrive meanwhile, quoting those requests: only requests to the
    # peer count here.)
    rows = net.tshark_fields(cap.path, "icmp.type == 8 and ip.dst == %s" % net.C_ADDRESS,
                             ["icmp.ident_le", "icmp.seq_le"])
    g.check(rows == [("1", "1"), ("2", "2")], "identifiers and sequence numbers %s" % rows)


def test_a_second_prober_is_not_an_answer():
    # One prober in U pings the camera with our own identifier and sequence
    # number (its replies reach the utility's raw socket), one in C pings U.
    probers = [net.Pinger(CAMERA, 1, 1), net.Pinger(net.U_ADDRESS, 1, 1, peer=PEER)]
    try:
        for _ in range(3):
            out, _ = tool("test", net.FREE_ADDRESS)
            g.check(out == "test 0", "an absent address while others ping: " + out)
    finally:
        for p in probers:
            p.close()


def test_echo_ignored_by_a_peer_on_the_segment():
    # The Part expects 1 through ARP here; Wine's SendARP is a stub, so the
    # answer under Wine is 0 (expected to differ; see the closing note).
    PEER.ignore_pings(True)
    try:
        out, err = tool("test", net.C_ADDRESS)
    finally:
        PEER.ignore_pings(False)
    g.check(out == "test 0", out)
    g.check(any("SendARP %s: error 50" % net.C_ADDRESS in l for l in debug_lines(err)), err[-400:])
    print("note: %s ignores pings; under Wine the ARP fallback cannot answer (SendARP stub)" % net.C_ADDRESS)


def stand_in_env(status):
    record = os.path.join(WORK, "snmp-%d.txt" % status)
    if os.path.exists(record):
        os.remove(record)
    overrides = os.environ.get("WINEDLLOVERRIDES", "")
    return record, {"LUMIVEX_SNMP_RECORD": record, "LUMIVEX_SNMP_STATUS": str(status),
                    "WINEDLLOVERRIDES": (overrides + ";" if overrides else "") + "inetmib1=n"}


def test_flush_through_a_stand_in_agent():
    if not STAND_IN:
        print("note: MinGW is not installed; the stand-in agent case is left out")
        return
    system32 = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32")
    target = os.path.join(system32, "inetmib1.dll")
    # The prefix is hard-linked to the shared base: move Wine's agent aside
    # and put the copy in its place, never write through the link.
    os.rename(target, target + ".wine")
    shutil.copyfile(STAND_IN, target)
    index = net.ifindex("vu")
    want = ["pdu a3 bind 0 oid 1.3.6.1.2.1.4.22.1.1 type 02 value %d" % index,
            "pdu a3 bind 1 oid 1.3.6.1.2.1.4.22.1.2 type 04 value 000000000000",
            "pdu a3 bind 2 oid 1.3.6.1.2.1.4.22.1.3 type 40 value c0000263",
            "pdu a3 bind 3 oid 1.3.6.1.2.1.4.22.1.4 type 02 value 2"]
    try:
        for status, result in [(0, 1), (5, 5), (4, 0)]:
            record, env = stand_in_env(status)
            out, err = tool("flush", net.FREE_ADDRESS, env=env)
            # The flush is best effort: 1 whatever the agent answered.
            g.check(out == "flush 1 loaded 1 set %d" % result, "status %d: %s" % (status, out))
            with open(record) as f:
                lines = f.read().splitlines()
            g.check(lines[0].startswith("init ") and lines[1:] == want, "the agent saw %s" % lines)
            refused = [l for l in debug_lines(err) if "SET refused" in l]
            g.check(bool(refused) == (status != 0), "status %d, debug output %s" % (status, refused))
    finally:
        os.replace(target + ".wine", target)


def test_flush_through_wines_agent():
    # Wine's inetmib1 answers every SET with readOnly (4): the flush still
    # answers 1, and the refusal goes to the debug output.
    out, err = tool("flush", net.FREE_ADDRESS, env={"WINEDLLOVERRIDES": os.environ.get("WINEDLLOVERRIDES", "")})
    g.check(out == "flush 1 loaded 1 set 0", out)
    g.check(any("SET refused" in l and "error status 4" in l for l in debug_lines(err)), err[-400:])
    # Without a local adapter there is nothing to flush.
    out, _ = tool("flush", "not an address")
    g.check(out.startswith("flush 0"), out)


net.require_namespace()
net.narrow_loopback([CAMERA])
# The simulator checks at start that it is in a namespace with loopback only.
SIM = simharness.Sim([{"ip": CAMERA, "name": "Cam-20"}], extra_args=["--no-ssdp", "--no-mdns"])
PEER = net.Peer()
try:
    g.main([test_local_address_and_adapter, test_reachability, test_figures, test_two_requests_from_one_object,
            test_a_second_prober_is_not_an_answer, test_echo_ignored_by_a_peer_on_the_segment,
            test_flush_through_a_stand_in_agent, test_flush_through_wines_agent])
finally:
    SIM.close()
    PEER.close()
    shutil.rmtree(WORK, ignore_errors=True)
