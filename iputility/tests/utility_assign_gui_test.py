#!/usr/bin/python3
"""ZarvoIPUtility's assignment dialog and worker under Wine and Xvfb, with
real input, against the camera simulator in the test's own namespaces (see
utility_netns.py for the address plan); a capture of every mDNS and ICMP
packet in the utility's namespace is the witness of what went out.

usage: utility_assign_gui_test.py PROGRAM INSPECTOR OUTPUT_DIR
"""
import os
import socket
import sys
import time
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "camsim", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "camsim"))
import simharness  # noqa: E402
from simcam import mdns as wire  # noqa: E402  (the simulator's own message writer and reader)
import utility_gui as ug  # noqa: E402
import utility_netns as net  # noqa: E402
from utility_gui import g  # noqa: E402

PROGRAM, INSPECTOR, OUT = [os.path.abspath(a) for a in sys.argv[1:4]]
CAMERAS = [
    {"ip": "127.0.0.20", "name": "Yard", "mdns": {"ipcam_srv": True}},
    {"ip": "127.0.0.21", "name": "Silent", "mdns": {"ipcam_srv": True, "fault": "ignore_assign"}},
]
# Dialog controls.
SERIAL, USER, ASSIGN, PROGRESS, IP, CLOSE, DHCP, STATIC, MASK, GATEWAY, PASSWORD = (
    1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010)
FIGURES = {}


def mac_of(name):
    ip = next(c["ip"] for c in CAMERAS if c["name"] == name)
    return next(c["mac"] for c in SIM.info["cameras"] if c["ip"] == ip)


def dialog(s):
    d = U.dialog(s)
    if not d:
        raise g.GuiTestError("no assignment dialog: " + U.describe(s))
    return d


def control(s, ident):
    return ug.child(dialog(s), None, ident)


def open_dialog(command, row_name=None):
    s = U.snapshot()
    if row_name:
        U.click_row(s, next(i for i, r in enumerate(U.rows(s)) if r[1] == row_name))
        U.wait(lambda s: [U.rows(s)[i][1] for i in U.list_view(s)["selected"]] == [row_name], row_name, 20)
    U.click_toolbar(s, command)
    return U.wait(lambda s: U.dialog(s) and s, "the assignment dialog")


def click_control(s, ident, fraction=0.5):
    r = control(s, ident)["rect"]
    g.click(int(r[0] + (r[2] - r[0]) * fraction), (r[1] + r[3]) // 2)


def replace_text(s, ident, text):
    click_control(s, ident, 0.9)
    g.key("End")
    g.key("shift+Home")
    g.xdo("type", "--delay", 40, text)


def set_last_octet(s, ident, value):
    # The fourth field of an IP address control is its last quarter.
    click_control(s, ident, 0.88)
    g.key("End")
    g.key("shift+Home")
    g.xdo("type", "--delay", 40, value)


def text_of(ident, want, what):
    return U.wait(lambda s: control(s, ident)["text"] == want and s, what, 20)


def fill(s, user, password, serial=None, last_octet=None, dhcp=False):
    replace_text(s, USER, user)
    replace_text(s, PASSWORD, password)
    if serial is not None:
        replace_text(s, SERIAL, serial)
        text_of(SERIAL, serial, "the serial number typed")
    if dhcp:
        click_control(s, DHCP, 0.05)
        U.wait(lambda s: control(s, DHCP)["checked"] == 1, "DHCP chosen", 20)
    if last_octet is not None:
        set_last_octet(s, IP, last_octet)
        text_of(IP, "192.0.2." + last_octet, "the address typed")


def press_assign(s):
    click_control(s, ASSIGN)
    return time.time()


def idle(s):
    d = U.dialog(s)
    return d and ug.child(d, None, CLOSE)["text"] == "Close" and ug.child(d, None, ASSIGN)["enabled"] == 1


def close_dialog():
    s = U.wait(lambda s: idle(s) and s, "the dialog idle")
    click_control(s, CLOSE)
    U.wait(lambda s: U.dialog(s) is None, "the dialog to close", 20)


def assignment_queries(path):
    """(time, name, TXT strings) of every query that carries an assignment."""
    rows = net.tshark_fields(path, "mdns and dns.flags.response == 0 and dns.count.add_rr == 1",
                             ["frame.time_epoch", "dns.qry.name", "dns.txt"])
    return [(float(t), name, txt.split(",")) for t, name, txt in rows]


def key_of(txts):
    return next(t[3:] for t in txts if t.startswith("RK:"))


def test_fields_and_serial_editing():
    s = open_dialog(32773)
    d = dialog(s)
    got = {i: ug.child(d, None, i)["text"] for i in (SERIAL, IP, MASK, GATEWAY, CLOSE)}
    g.check(got == {SERIAL: "02A5C3", IP: "192.0.2.0", MASK: "255.255.255.0", GATEWAY: "192.0.2.1", CLOSE: "Close"},
            str(got))
    g.check(ug.child(d, None, 1011)["text"] == "Assign the IP Address of the Quendaris IP Camera.", "caption text")
    g.check([ug.child(d, None, i)["limit"] for i in (USER, PASSWORD, SERIAL)] == [15, 15, 12], "field limits")
    g.check(ug.child(d, None, PROGRESS)["range"] == [0, 400], "progress range")
    g.check(ug.child(d, None, STATIC)["checked"] == 1, "static address is the first choice")
    g.screenshot(save=os.path.join(OUT, "utility-assign-dialog.png"))
    # Only hexadecimal digits enter, as typed.
    click_control(s, SERIAL, 0.9)
    g.key("End")
    g.xdo("type", "--delay", 60, "g")
    g.xdo("type", "--delay", 60, "b")
    text_of(SERIAL, "02A5C3b", "'g' dropped and 'b' taken")
    # Delete cuts to the clipboard: the text pastes into the user field.
    g.key("shift+Home")
    g.key("Delete")
    text_of(SERIAL, "", "the serial cut")
    click_control(s, USER, 0.9)
    g.key("ctrl+v")
    text_of(USER, "02A5C3b", "the cut serial pasted")
    # Pasted text is not filtered, but Assign refuses it.
    replace_text(s, USER, "02A5C3-0000Z")
    g.key("shift+Home")
    g.key("ctrl+c")
    click_control(s, SERIAL, 0.9)
    g.key("ctrl+v")
    text_of(SERIAL, "02A5C3-0000Z", "the pasted serial")
    replace_text(s, USER, "admin")
    # A 16th password character is not taken.
    replace_text(s, PASSWORD, "abcdefghijklmnop")
    U.wait(lambda s: control(s, PASSWORD)["length"] == 15, "the password cut at 15", 20)
    set_last_octet(s, IP, "50")
    text_of(IP, "192.0.2.50", "the address typed")
    press_assign(s)
    U.dismiss(ug.DIALOG, "Please, Enter MAC Address.")
    U.wait(idle, "the dialog idle again")
    # The network address the dialog starts with is refused.
    set_last_octet(U.snapshot(), IP, "0")
    text_of(IP, "192.0.2.0", "the network address")
    replace_text(U.snapshot(), SERIAL, mac_of("Yard"))
    press_assign(U.snapshot())
    U.dismiss(ug.DIALOG, "Please, Enter IP Address.")
    # DHCP disables the three address fields.
    s = U.wait(lambda s: idle(s) and s, "idle")
    click_control(s, DHCP, 0.05)
    s = U.wait(lambda s: all(control(s, i)["enabled"] == 0 for i in (IP, MASK, GATEWAY)) and s, "fields disabled")
    click_control(s, STATIC, 0.05)
    U.wait(lambda s: all(control(s, i)["enabled"] == 1 for i in (IP, MASK, GATEWAY)), "fields enabled again")
    close_dialog()


def test_static_assignment_accepted():
    s = open_dialog(32772, "Yard")
    g.check(control(s, SERIAL)["text"] == mac_of("Yard") and control(s, SERIAL)["enabled"] == 0,
            "the serial preset from the row, locked")
    fill(s, "admin", "1234", last_octet="50")
    press_assign(s)
    U.dismiss(ug.TITLE, "Assign complete.")
    ok = SIM.wait_log("mdns", "assign", "127.0.0.20")
    g.check(ok[-1]["accepted"] and ok[-1]["ip"] == net.ASSIGN_ADDRESS and ok[-1]["user"] == "admin", str(ok[-1]))
    # The camera answers with its new address, and its row shows it.
    U.wait(lambda s: [r[2] for r in U.rows(s) if r[1] == "Yard"] == [net.ASSIGN_ADDRESS], "Yard's new address")
    s = U.wait(lambda s: idle(s) and s, "the dialog idle")
    g.check(control(s, PROGRESS)["pos"] == 0, "progress after the run")
    close_dialog()


def test_wrong_password_refused():
    s = open_dialog(32773)
    fill(s, "admin", "wrong", serial=mac_of("Yard"), last_octet="51")
    press_assign(s)
    U.dismiss(ug.TITLE, "Authentication failed.")
    refused = [e for e in SIM.log("mdns", "assign") if not e["accepted"]]
    g.check(refused and refused[-1]["error"] == "wrong user or password", str(refused[-1:]))
    close_dialog()


def test_address_in_use():
    cap = net.Capture(os.path.join(OUT, "in-use.pcap"), "udp port 5353 or icmp")
    try:
        s = open_dialog(32773)
        fill(s, "admin", "1234", serial=mac_of("Yard"), last_octet="2")  # the peer's address: it answers
        start = press_assign(s)
        U.dismiss(ug.DIALOG, "The IP Address %s is already in use." % net.C_ADDRESS)
        end = time.time()
    finally:
        cap.stop()
    pings = net.tshark_fields(cap.path, "icmp.type == 8 and ip.dst == %s" % net.C_ADDRESS, ["frame.time_epoch"])
    g.check(len(pings) == 1, "echo requests to the address: %s" % pings)
    sent = [q for q in assignment_queries(cap.path) if start <= q[0] <= end]
    g.check(not sent, "an assignment went out: %s" % sent)
    close_dialog()


def test_stop_progress_and_reply_keys():
    cap = net.Capture(os.path.join(OUT, "stop.pcap"), "udp port 5353")
    runs = []
    try:
        s = open_dialog(32773)
        fill(s, "admin", "1234", serial=mac_of("Silent"), dhcp=True)
        for run in range(2):
            press_assign(U.snapshot())
            seen = []
            for round_ in (1, 2, 3):  # one step of the bar per round
                s = U.wait(lambda s: control(s, PROGRESS)["pos"] >= round_ and s, "progress %d" % round_, 20)
                seen.append(control(s, PROGRESS)["pos"])
                g.check(control(s, CLOSE)["text"] == "Stop" and control(s, ASSIGN)["enabled"] == 0, "running")
            g.check(seen == [1, 2, 3], "progress per round %s" % seen)
            if run == 0:
                g.screenshot(save=os.path.join(OUT, "utility-assign-running.png"))
            click_control(s, CLOSE)
            stopped = time.monotonic()
            s = U.wait(lambda s: idle(s) and s, "the dialog idle after Stop", 20)
            FIGURES.setdefault("stop_s", []).append(time.monotonic() - stopped)
            g.check(time.monotonic() - stopped < 5 + 3, "Stop took %.1f s" % (time.monotonic() - stopped))
            idle_at = time.time()
            g.check(all(control(s, i)["enabled"] == 0 for i in (IP, MASK, GATEWAY)),
                    "a run ended in DHCP mode leaves the address fields disabled")
            runs.append(idle_at)
        time.sleep(4)  # more than a round: anything still queued would show
    finally:
        cap.stop()
    queries = assignment_queries(cap.path)
    name = "zarvo-%s.local" % mac_of("Silent")
    g.check(all(q[1].lower() == name.lower() for q in queries), str(queries))
    first = [q for q in queries if q[0] < runs[0]]
    second = [q for q in queries if runs[0] < q[0] < runs[1]]
    late = [q for q in queries if q[0] > runs[1]]
    # Three rounds were queued; the browser sends a queued assignment at
    # its next cycle, so the last one may have been withdrawn unsent.
    g.check(all(2 <= len(r) <= 3 for r in (first, second)),
            "assignment queries per run: %d, %d" % (len(first), len(second)))
    g.check(not late, "an assignment after Stop: %s" % late)
    for q in first + second:
        g.check(q[2][0] == "DHCP" and q[2][1].startswith("EID:") and len(q[2][1]) == 48, str(q[2]))
    keys = [set(key_of(q[2]) for q in r) for r in (first, second)]
    g.check(len(keys[0]) == 1 and len(keys[1]) == 1 and keys[0] != keys[1],
            "reply keys: one per run, a new one each run: %s" % keys)
    gaps = [b[0] - a[0] for a, b in zip(first, first[1:])] + [b[0] - a[0] for a, b in zip(second, second[1:])]
    FIGURES["cadence_s"] = gaps
    close_dialog()


def test_cancel_during_a_run():
    cap = net.Capture(os.path.join(OUT, "cancel.pcap"), "udp port 5353")
    try:
        s = open_dialog(32773)
        fill(s, "admin", "1234", serial=mac_of("Silent"), dhcp=True)
        press_assign(s)
        U.wait(lambda s: control(s, PROGRESS)["pos"] >= 1, "the run under way", 20)
        g.key("alt+F4")
        closing = time.monotonic()
        U.wait(lambda s: U.dialog(s) is None, "the dialog to close", 20)
        FIGURES["cancel_s"] = time.monotonic() - closing
        closed = time.time()
        # The main window still answers: a click selects a row.
        s = U.snapshot()
        U.click_row(s, 0)
        U.wait(lambda s: U.list_view(s)["selected"] == [0], "a row selected after the close", 20)
        time.sleep(4)
    finally:
        cap.stop()
    late = [q for q in assignment_queries(cap.path) if q[0] > closed]
    g.check(not late, "an assignment after the dialog closed: %s" % late)
    U.no_message_boxes(U.snapshot())


def test_an_echo_from_another_camera_changes_nothing():
    """A full answer of a camera other than the one being assigned, echoing
    the run's reply key: no row, no message, and the run goes on."""
    listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listen.bind(("", 5353))
    listen.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                      socket.inet_aton("224.0.0.251") + socket.inet_aton("127.0.0.1"))
    listen.settimeout(1)
    send = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    send.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    send.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    intruder = types.SimpleNamespace(ip="127.0.0.77", dhcp=False, settings=types.SimpleNamespace(
        mac="02A5C3FFFFFF", name="Intruder", fw="9.9", web_port=80, stream_port=50001,
        mdns={"ipcam_srv": True, "http_srv": True}))
    try:
        s = open_dialog(32773)
        fill(s, "admin", "1234", serial=mac_of("Silent"), dhcp=True)
        press_assign(s)
        key = None
        end = time.monotonic() + 30
        while key is None and time.monotonic() < end:
            try:
                msg = wire.parse_message(listen.recv(2000))
            except (socket.timeout, wire.WireError):
                continue
            for name, rtype, _, rdata in msg["records"]:
                if rtype == 16 and not msg["flags"] & 0x8000:
                    key = next((t[3:] for t in wire.txt_strings(rdata) if t.startswith("RK:")), None)
        g.check(key, "no assignment query seen")
        send.sendto(wire.address_answer(intruder, rk=key), ("224.0.0.251", 5353))
        # The browser takes the answer (a matched one: the key is used up),
        # the list leaves it: the next round comes with the run still on.
        s = U.wait(lambda s: control(s, PROGRESS)["pos"] >= 2 and s, "the next round", 20)
        g.check(control(s, CLOSE)["text"] == "Stop", "the run ended")
        g.check(all(r[1] != "Intruder" for r in U.rows(s)), "the other camera was listed: %s" % U.rows(s))
        U.no_message_boxes(s)
        click_control(s, CLOSE)
        U.wait(lambda s: idle(s), "the dialog idle after Stop", 20)
        # The same answer without the key is an ordinary answer and is
        # listed: the first one was taken, and left out as an echo.
        send.sendto(wire.address_answer(intruder, rk=None), ("224.0.0.251", 5353))
        U.wait(lambda s: any(r[1] == "Intruder" for r in U.rows(s)), "the other camera listed", 20)
    finally:
        listen.close()
        send.close()
    close_dialog()


def test_dhcp_assignment_accepted():
    s = open_dialog(32772, "Yard")
    fill(s, "admin", "1234", dhcp=True)
    press_assign(s)
    U.dismiss(ug.TITLE, "Assign complete.")
    U.wait(lambda s: [r[4] for r in U.rows(s) if r[1] == "Yard"] == ["Yes"], "Yard in DHCP mode")
    close_dialog()


net.require_namespace()
net.narrow_loopback([c["ip"] for c in CAMERAS])
SIM = simharness.Sim(CAMERAS, extra_args=["--no-ssdp"])
PEER = net.Peer()
U = ug.Utility(PROGRAM, INSPECTOR, {"LUMIVEX_CREDENTIAL_KEY": SIM.key_file})
try:
    U.wait(lambda s: len(U.rows(s)) == 2, "both cameras listed")
    try:
        g.main([test_fields_and_serial_editing, test_static_assignment_accepted, test_wrong_password_refused,
                test_address_in_use, test_stop_progress_and_reply_keys, test_cancel_during_a_run,
                test_an_echo_from_another_camera_changes_nothing, test_dhcp_assignment_accepted])
    finally:
        print("figures:", {k: [round(x, 2) for x in v] if isinstance(v, list) else round(v, 2)
                           for k, v in FIGURES.items()})
finally:
    U.close()
    SIM.close()
    PEER.close()
