"""The camera's authentication page: GET /zarvoview_auth.cgi on the web port."""
import socket
import struct
import time

from . import cipher

REQUEST_LINE = b"GET /zarvoview_auth.cgi HTTP/1.1"
MAX_REQUEST = 8192
FAIL_TEXT = b"Authentification Fail"
OK_HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"


def _read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        if len(data) > MAX_REQUEST:
            return None, "request header too long"
        chunk = conn.recv(4096)
        if not chunk:
            return None, "closed before the end of the request header"
        data += chunk
    return data.split(b"\r\n\r\n", 1)[0], None


def _headers(head):
    lines = head.split(b"\r\n")
    fields = {}
    for line in lines[1:]:
        name, sep, value = line.partition(b":")
        if sep:
            fields[name.strip().lower().decode("latin-1")] = value.strip()
    return lines[0], fields


def _send_paused(conn, parts, pause):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    for k, part in enumerate(parts):
        if k:
            time.sleep(pause)
        conn.sendall(part)


def handle(server, cam, conn, peer):
    """One request on one connection; the connection is closed afterwards."""
    mode = cam.settings.http
    log = server.log
    if mode == "close":
        log.write(cam.ip, "http", "closed_at_once", peer=peer[0])
        return
    if mode == "reset":
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        log.write(cam.ip, "http", "reset", peer=peer[0])
        return "reset"
    if mode == "silent":
        log.write(cam.ip, "http", "silent", peer=peer[0])
        server.wait_stopped(conn)
        return
    conn.settimeout(10)
    try:
        head, err = _read_request(conn)
    except OSError as e:
        log.write(cam.ip, "http", "bad_request", peer=peer[0], error=str(e))
        return
    if head is None:
        log.write(cam.ip, "http", "bad_request", peer=peer[0], error=err)
        if err == "request header too long":
            conn.sendall(b"HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n")
        return
    line, fields = _headers(head)
    entry = {"peer": peer[0], "request": head.decode("latin-1")}
    if line != REQUEST_LINE:
        log.write(cam.ip, "http", "not_found", **entry)
        conn.sendall(b"HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n")
        return
    ua = fields.get("user-agent", b"")
    try:
        user, password = cipher.decode_credentials(server.key, ua)
    except cipher.CredentialError as e:
        log.write(cam.ip, "http", "auth", user=None, password_ok=False, error=str(e), **entry)
        conn.sendall(OK_HEAD + FAIL_TEXT)
        return
    good = user == cam.settings.user and password == cam.settings.password
    # The password itself never goes to the log; whether it matched does.
    log.write(cam.ip, "http", "auth", user=user, password_ok=password == cam.settings.password,
              accepted=good, mode=mode, **entry)
    pause = cam.settings.http_pause_ms / 1000.0
    if not good or mode == "fail":
        conn.sendall(OK_HEAD + FAIL_TEXT)
        return
    if mode == "401":
        conn.sendall(b"HTTP/1.1 401 Unauthorized\r\n\r\n")
        return
    if mode == "empty":
        conn.sendall(OK_HEAD)
        return
    if mode == "hostile_key":
        key = "ABCD@127.0.0.9:50001/EFGH-IJKL-MNOP"[:36].ljust(36, "Q")
        log.write(cam.ip, "http", "key", key=key)
        conn.sendall(OK_HEAD + key.encode())
        return
    key = cam.issue_key()
    log.write(cam.ip, "http", "key", key=key)
    body = key.encode("latin-1")
    if mode == "ok":
        conn.sendall(OK_HEAD + body)
    elif mode == "long_body":
        conn.sendall(OK_HEAD + body + b"-" + b"X" * (150 - 37))
    elif mode == "body_later":
        _send_paused(conn, [OK_HEAD, body], pause)
    elif mode == "key_split":
        _send_paused(conn, [OK_HEAD + body[:20], body[20:]], pause)
    elif mode == "status_split":
        whole = OK_HEAD + body
        _send_paused(conn, [whole[:10], whole[10:]], pause)
