"""Every socket of the simulator goes through here.

The simulator only ever talks on loopback inside a network namespace of its
own: unicast peers must be in 127.0.0.0/8, and the only multicast groups are
the two it serves (SSDP and mDNS), always joined and sent on the loopback
interface. Anything else is refused before a packet can leave.
"""
import ipaddress
import os
import socket

LOOPBACK = ipaddress.ip_network("127.0.0.0/8")
SSDP_GROUP = "239.255.255.250"
MDNS_GROUP = "224.0.0.251"
GROUPS = frozenset((SSDP_GROUP, MDNS_GROUP))
LOOPBACK_IF = "127.0.0.1"


class UnsafeAddress(ValueError):
    pass


def is_loopback(addr):
    try:
        return ipaddress.ip_address(addr) in LOOPBACK
    except ValueError:
        return False


def check_unicast(addr, what="address"):
    if not is_loopback(addr):
        raise UnsafeAddress(f"{what} {addr!r} is outside 127.0.0.0/8; refused")
    return addr


def check_destination(addr):
    if addr in GROUPS:
        return addr
    return check_unicast(addr, "destination")


def in_private_namespace():
    """True when this process does not share the network namespace of PID 1.

    Where PID 1's namespace cannot be looked at (it is refused from inside a
    namespace here), a namespace with loopback as its only interface counts
    as private: nothing in it can reach another host."""
    try:
        return os.stat("/proc/self/ns/net").st_ino != os.stat("/proc/1/ns/net").st_ino
    except PermissionError:
        pass
    except OSError:
        return False
    return [name for _, name in socket.if_nameindex()] == ["lo"]


def bind(sock, addr, port):
    if addr not in GROUPS:
        check_unicast(addr, "bind address")
    sock.bind((addr, port))


def sendto(sock, data, dest):
    check_destination(dest[0])
    return sock.sendto(data, dest)


def connect(sock, dest):
    check_unicast(dest[0], "peer")
    return sock.connect(dest)


def join_on_loopback(sock, group):
    if group not in GROUPS:
        raise UnsafeAddress(f"multicast group {group!r} is not served here")
    mreq = socket.inet_aton(group) + socket.inet_aton(LOOPBACK_IF)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(LOOPBACK_IF))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)


def multicast_sender(sock):
    """Multicast from this socket leaves by loopback only, and never past one hop."""
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(LOOPBACK_IF))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
