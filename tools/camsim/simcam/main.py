"""Command line of the camera simulator."""
import argparse
import json
import os
import resource
import signal
import socket
import struct
import sys
import tempfile

from . import cipher, media, reqlog, safety, settings


def parse_args(argv):
    p = argparse.ArgumentParser(prog="camsim", description="Simulated cameras on 127.0.0.x.")
    p.add_argument("--scenario", help="JSON scenario file (cameras and their behaviours)")
    p.add_argument("--count", type=int, help="add N default cameras (127.0.0.2 and up, after the scenario's)")
    p.add_argument("--key-file", help="credential key file: 64 hex digits, start vector then key")
    p.add_argument("--domain", help="maker's domain inside the SSDP search target")
    p.add_argument("--log", help="request log, one JSON object per line")
    p.add_argument("--ready-file", help="written (atomically) once every camera listens")
    p.add_argument("--control", help="Unix socket path for commands (STUP, DISC, ...)")
    p.add_argument("--media-dir", help="where generated clips are kept")
    p.add_argument("--no-ssdp", action="store_true", help="no SSDP responder")
    p.add_argument("--no-mdns", action="store_true", help="no multicast DNS responder")
    p.add_argument("--check", action="store_true", help="check the scenario, print the cameras and end")
    return p.parse_args(argv)


def build_scenario(args):
    data = {}
    if args.scenario:
        try:
            with open(args.scenario, encoding="utf-8") as f:
                data = json.load(f)
        except (OSError, json.JSONDecodeError) as e:
            raise settings.ScenarioError(f"scenario {args.scenario}: {e}") from None
        if not isinstance(data, dict):
            raise settings.ScenarioError("a scenario is a JSON object")
    if args.count is not None:
        if not 0 <= args.count <= 1000:
            raise settings.ScenarioError("--count must be 0-1000")
        cams = list(data.get("cameras", []))
        used = {c.get("ip") for c in cams if isinstance(c, dict)}
        for ip in loopback_addresses():
            if len(cams) - len(data.get("cameras", [])) == args.count:
                break
            if ip not in used:
                cams.append({"ip": ip})
        data["cameras"] = cams
    return settings.Scenario(data), data


def loopback_addresses():
    """127.0.0.2, 127.0.0.3, ... 127.0.0.254, 127.0.1.1, ...: no .0 or .255."""
    n = (127 << 24) + 2
    while True:
        if n & 0xFF not in (0, 255):
            yield socket.inet_ntoa(struct.pack(">I", n))
        n += 1


def raise_file_limit():
    # a camera takes up to four sockets and each client connection one more
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def write_ready(path, info):
    d = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=d, prefix=".camsim-ready")
    with os.fdopen(fd, "w") as f:
        json.dump(info, f)
    os.replace(tmp, path)


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        scen, data = build_scenario(args)
        key_file = args.key_file or scen.key_file or os.environ.get("LUMIVEX_CREDENTIAL_KEY")
        domain = args.domain or scen.domain
        if not key_file:
            raise settings.ScenarioError("a credential key file is needed (--key-file or key_file)")
        if not domain:
            raise settings.ScenarioError("the SSDP domain is needed (--domain or domain)")
        settings.check_domain(domain)
        key = cipher.CredentialKey.from_file(key_file)
    except (settings.ScenarioError, cipher.KeyFileError) as e:
        print(f"camsim: {e}", file=sys.stderr)
        return 2
    if args.check:
        for c in scen.cameras:
            print(f"{c.ip} {c.mac} {c.name!r} web {c.web_port} stream {c.stream_port}")
        return 0
    if not safety.in_private_namespace():
        print("camsim: refusing to run in the host's network namespace; "
              "start it under tests/harness/netns-run", file=sys.stderr)
        return 3
    raise_file_limit()
    from . import server as srvmod
    log = reqlog.RequestLog(args.log or scen.log)
    srv = srvmod.Server(scen, key, domain, log, args.media_dir or scen.media_dir or media.default_cache_dir(),
                        ssdp_on=not args.no_ssdp, mdns_on=not args.no_mdns)
    try:
        srv.start()
        if args.control:
            srv.start_control(args.control)
    except (OSError, media.MediaError, safety.UnsafeAddress) as e:
        print(f"camsim: cannot start: {e}", file=sys.stderr)
        srv.stop()
        return 1
    signal.signal(signal.SIGTERM, lambda *_: srv.stopping.set())
    signal.signal(signal.SIGINT, lambda *_: srv.stopping.set())
    info = srv.describe()
    if args.ready_file:
        write_ready(args.ready_file, info)
    print(f"camsim: ready, {len(srv.cameras)} cameras", flush=True)
    log.write(None, "server", "ready", cameras=[c["ip"] for c in info["cameras"]])
    srv.stopping.wait()
    srv.stop()
    log.close()
    return 0
