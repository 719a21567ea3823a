"""The test network of the IP utility's namespace tests.

The test runs inside namespace U, which tests/harness/netns-run (through
`winerun --netns`) made for it: the utility, its wineserver and the camera
simulator live there. This module narrows U's loopback to the addresses in
use and makes a second namespace C, joined to U by a veth pair, as the ICMP
and ARP peer. Nothing is linked to the host: both veth ends are in
namespaces of this test, and C ends with its holder process.

Address plan (192.0.2.0/24 is a documentation range, never a real host):
  U  lo 127.0.0.1/32 and each camera's /32; veth "vu" 192.0.2.1/24
     (the utility's own adapter, outside 127/8 as GetAdaptersInfo and
     gethostbyname need it)
     and a default route via C: Wine's gethostbyname of the own host name
     lists the addresses of adapters with a default route; C forwards
     nothing, so no packet goes further
  C  lo 127.0.0.1/32; veth "vc" 192.0.2.2/24 (answers pings and ARP)
  192.0.2.50 and 192.0.2.99 are held by no one.
"""
import json
import os
import secrets
import select
import socket
import subprocess
import time

U_ADDRESS = "192.0.2.1"
C_ADDRESS = "192.0.2.2"
FREE_ADDRESS = "192.0.2.99"
ASSIGN_ADDRESS = "192.0.2.50"


def sh(*cmd, ns=None, check=True):
    if ns is not None:
        cmd = ("nsenter", "-t", str(ns), "-n", "--") + cmd
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    if check and r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(cmd), r.stderr.strip()))
    return r.stdout


def require_namespace():
    if os.environ.get("LUMIVEX_NETNS") != "1":
        raise SystemExit("run this test inside its own network namespace (winerun --netns)")


def narrow_loopback(addresses, ns=None):
    """lo answers only for 127.0.0.1 and the given addresses (else the whole
    of 127/8 answers locally and every address looks reachable)."""
    for key in ("net.ipv4.conf.all.route_localnet", "net.ipv4.conf.lo.route_localnet"):
        sh("sysctl", "-qw", key + "=1", ns=ns)
    sh("ip", "link", "set", "lo", "up", ns=ns)
    sh("ip", "link", "set", "lo", "multicast", "on", ns=ns)
    sh("ip", "addr", "del", "127.0.0.1/8", "dev", "lo", ns=ns, check=False)
    for a in ["127.0.0.1"] + list(addresses):
        sh("ip", "addr", "replace", a + "/32", "dev", "lo", ns=ns)
    sh("ip", "route", "replace", "224.0.0.0/4", "dev", "lo", "src", "127.0.0.1", ns=ns)


def add_loopback_address(address):
    sh("ip", "addr", "replace", address + "/32", "dev", "lo")


class Peer:
    """Namespace C: a holder process in a namespace of its own, joined to U
    by the veth pair vu (U) - vc (C)."""

    def __init__(self):
        self.holder = subprocess.Popen(["unshare", "-n", "sleep", "infinity"])
        me = os.readlink("/proc/self/ns/net")
        deadline = time.monotonic() + 20
        while os.readlink("/proc/%d/ns/net" % self.holder.pid) == me:
            if time.monotonic() > deadline:
                self.close()
                raise RuntimeError("the peer namespace did not come up")
            time.sleep(0.01)
        self.pid = self.holder.pid
        narrow_loopback([], ns=self.pid)
        sh("ip", "link", "add", "vu", "type", "veth", "peer", "name", "vc", "netns", str(self.pid))
        sh("ip", "addr", "add", U_ADDRESS + "/24", "dev", "vu")
        sh("ip", "link", "set", "vu", "up")
        sh("ip", "addr", "add", C_ADDRESS + "/24", "dev", "vc", ns=self.pid)
        sh("ip", "link", "set", "vc", "up", ns=self.pid)
        self.ignore_pings(False)
        sh("sysctl", "-qw", "net.ipv4.ip_forward=0", ns=self.pid)
        sh("ip", "route", "replace", "default", "via", C_ADDRESS, "dev", "vu")
        # Until both ends have carrier, the first packets are lost.
        deadline = time.monotonic() + 20
        while "LOWER_UP" not in sh("ip", "link", "show", "vu"):
            if time.monotonic() > deadline:
                raise RuntimeError("veth without carrier")
            time.sleep(0.05)

    def ignore_pings(self, on):
        sh("sysctl", "-qw", "net.ipv4.icmp_echo_ignore_all=%d" % (1 if on else 0), ns=self.pid)

    def run(self, *cmd, **kw):
        return sh(*cmd, ns=self.pid, **kw)

    def popen(self, *cmd):
        return subprocess.Popen(("nsenter", "-t", str(self.pid), "-n", "--") + cmd,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        if self.holder.poll() is None:
            self.holder.kill()
            self.holder.wait(10)


def ifindex(name):
    return json.loads(sh("ip", "-j", "link", "show", name))[0]["ifindex"]


class Capture:
    """tcpdump on every interface of U, started and stopped on its own
    events: the constructor returns once it listens, stop() once a marker
    datagram sent after the test's traffic is in the file."""
    MARKER_PORT = 9
    DEADLINE = 60

    def __init__(self, path, bpf):
        self.path = path
        self.marker = b"capture-end-" + secrets.token_hex(8).encode()
        bpf = "(%s) or (udp and dst host 127.0.0.1 and dst port %d)" % (bpf, self.MARKER_PORT)
        self.proc = subprocess.Popen(["tcpdump", "-Z", "root", "-i", "any", "-U", "--immediate-mode",
                                      "-s", "2048", "-w", path, bpf], stderr=subprocess.PIPE)
        err = b""
        end = time.monotonic() + self.DEADLINE
        while b"listening on" not in err:
            left = end - time.monotonic()
            ready = select.select([self.proc.stderr], [], [], max(left, 0))[0] if left > 0 else []
            chunk = os.read(self.proc.stderr.fileno(), 4096) if ready else b""
            if not chunk:
                self.proc.kill()
                raise RuntimeError("tcpdump did not start listening: %r" % err)
            err += chunk

    def stop(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        end = time.monotonic() + self.DEADLINE
        try:
            while True:
                s.sendto(self.marker, ("127.0.0.1", self.MARKER_PORT))
                for _ in range(50):
                    with open(self.path, "rb") as f:
                        if self.marker in f.read():
                            self.proc.terminate()
                            self.proc.wait(20)
                            return
                    time.sleep(0.02)
                if time.monotonic() > end:
                    self.proc.kill()
                    raise RuntimeError("the capture never received its end marker")
        finally:
            s.close()


def tshark_fields(path, display_filter, fields):
    """One tuple per packet that passes the display filter."""
    cmd = ["tshark", "-r", path, "-Y", display_filter, "-T", "fields", "-E", "separator=\t"]
    for f in fields:
        cmd += ["-e", f]
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=120, check=True).stdout
    return [tuple(line.split("\t")) for line in out.splitlines() if line.strip()]


def tshark_verbose(path, display_filter):
    return subprocess.run(["tshark", "-r", path, "-Y", display_filter, "-V"], capture_output=True, text=True,
                          timeout=120, check=True).stdout


def icmp_checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(int.from_bytes(data[i:i + 2], "big") for i in range(0, len(data), 2))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


class Pinger:
    """Raw ICMP echo requests to target in a loop, from this namespace (or
    C's with peer), with a given identifier and sequence number: a second
    prober whose traffic the utility's test must pass over."""

    def __init__(self, target, ident=1, seq=1, peer=None):
        code = ("import socket, struct, time, sys\n"
                "t, i, q = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
                "def ck(d):\n"
                "    d += b'\\0' * (len(d) % 2)\n"
                "    s = sum(int.from_bytes(d[k:k+2], 'big') for k in range(0, len(d), 2))\n"
                "    while s >> 16: s = (s & 0xFFFF) + (s >> 16)\n"
                "    return ~s & 0xFFFF\n"
                "s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)\n"
                "body = struct.pack('<HH', i, q) + b'another prober'\n"
                "while True:\n"
                "    m = b'\\x08\\x00\\x00\\x00' + body\n"
                "    m = m[:2] + struct.pack('>H', ck(m)) + m[4:]\n"
                "    s.sendto(m, (t, 0))\n"
                "    time.sleep(0.01)\n")
        cmd = ["/usr/bin/python3", "-c", code, target, str(ident), str(seq)]
        self.proc = peer.popen(*cmd) if peer else subprocess.Popen(cmd, stdout=subprocess.DEVNULL,
                                                                    stderr=subprocess.DEVNULL)

    def close(self):
        self.proc.kill()
        self.proc.wait(10)
