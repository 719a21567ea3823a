#!/usr/bin/python3
"""The configuration file and the holiday file under Wine, checked against
independent readers and writers: Python's configparser, struct and the
cryptography package (AES-128-CBC under a random key per run).

usage: config_file_check.py TOOL.exe   (run with WINEPREFIX set: winerun --exec)"""
import configparser
import json
import os
import secrets
import shutil
import struct
import subprocess
import sys
import tempfile
import base64

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

TOOL = sys.argv[1]
PREFIX = os.environ["WINEPREFIX"]
HOLIDAY = os.path.join(PREFIX, "drive_c", "windows", "Zarvoholiday.txt")
IV, KEY = secrets.token_bytes(16), secrets.token_bytes(16)
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(folder, *args):
    r = subprocess.run(["wine", os.path.join(folder, "tool.exe")] + list(args), cwd=folder,
                       capture_output=True, timeout=120)
    out = r.stdout.decode("utf-8", "surrogateescape")
    if r.returncode != 0:
        sys.exit(f"tool {args} failed ({r.returncode}): {r.stderr[-2000:]}")
    return out


def dump(folder):
    return json.loads(run(folder, "dump"))


def new_folder(key=True):
    d = tempfile.mkdtemp(dir=os.getcwd(), prefix="cfg.")
    shutil.copy(TOOL, os.path.join(d, "tool.exe"))
    os.mkdir(os.path.join(d, "Info"))
    if key:
        with open(os.path.join(d, "Info", "CredentialKey.txt"), "w") as f:
            f.write((IV + KEY).hex() + "\n")
    return d


def ini_path(folder):
    return os.path.join(folder, "Info", "NVRConfigData.ini")


def read_ini(folder, strict=True):
    p = configparser.ConfigParser(strict=strict, interpolation=None)
    p.optionxform = str
    with open(ini_path(folder), encoding="latin-1") as f:
        p.read_string(f.read())
    return p


def enc(id_, pwd):
    e = Cipher(algorithms.AES(KEY), modes.CBC(IV)).encryptor()
    blocks = e.update(id_.encode().ljust(16, b"\0")[:16] + pwd.encode().ljust(16, b"\0")[:16]) + e.finalize()
    return base64.b64encode(blocks[:16]).decode(), base64.b64encode(blocks[16:]).decode()


def dec(id_text, pwd_text):
    d = Cipher(algorithms.AES(KEY), modes.CBC(IV)).decryptor()
    f = d.update(base64.b64decode(id_text) + base64.b64decode(pwd_text)) + d.finalize()
    return f[:16].split(b"\0")[0].decode(), f[16:].split(b"\0")[0].decode()


def run_struct(t, first, end):
    b = bytes([t, 0]) + struct.pack("<hh", first, end)
    return b.hex().upper() + "%02X" % (sum(b) & 0xff)


def check_file_written_by_program():
    d = new_folder()
    check(run(d, "save").strip() == "result 1", "save answers 1")
    ini = read_ini(d)  # strict: an injected key or section would raise
    check(set(ini.sections()) == {"Layout", "General", "Cam 0", "Cam 1", "Cam 2"}, f"sections {ini.sections()}")
    g = ini["General"]
    check(g["ConnCamCount"] == "3", "ConnCamCount")
    check(g["Storage2"] == "500000000000" and g["Storage25"] == "4294967296", "64-bit quotas as decimal")
    check(g["Rectification"] == "2" and g["Overwrite"] == "0" and g["AlarmInterval"] == "25", "general settings")
    check(ini["Layout"]["0"] == "00AABBCCDD02" and ini["Layout"]["5"] == "00AABBCCDD01", "layout slots")
    c0, c1, c2 = ini["Cam 0"], ini["Cam 1"], ini["Cam 2"]
    check(c0["MAC"] == "00AABBCCDD01", "MAC stored in upper case")
    check(dec(c0["ID"], c0["PWD"]) == ("admin", "1234"), "credentials decipher with an outside AES")
    check(len(c0["ID"]) == 24 and len(c0["PWD"]) == 24, "24-character credential texts")
    check(dec(c1["ID"], c1["PWD"]) == ("operator", ""), "empty password")
    check(dec(c2["ID"], c2["PWD"])[0] == "abcdefghijklmno", "long ID cut to 15 characters")
    check(c0["0 RecCount"] == "3" and [c0["0 Rec %02d" % k] for k in range(3)] ==
          [run_struct(2, 0, 2), run_struct(4, 2, 4), run_struct(2, 23, 24)], "row 0 as three runs")
    check(c0["7 RecCount"] == "24", "alternating holiday row: 24 runs")
    check("evil" in c1["Name"] and "\n" not in c1["Name"] and "Cam 5" not in ini, "hostile name is one value")
    check(list(c1.keys()).count("PWD") == 1, "no injected PWD")
    check(c2["Name"] == "N" * 200 + "..\\..\\", "long name kept whole")
    text = open(ini_path(d), "rb").read()
    check(b"admin" not in text and b"1234" not in text and b"operator" not in text, "no credential in the clear")
    with open(HOLIDAY, "rb") as f:
        want = struct.pack("<I", 3) + struct.pack("<BBhhh", 0, 0, 2026, 10, 26) + \
            struct.pack("<BBhhh", 1, 0, 2027, 0, 0) + struct.pack("<BBhhh", 2, 0, 2026, 10, 0)
        check(f.read() == want, "holiday file bytes (day 26, October) untranslated")

    s = dump(d)
    check(s["alarm"] == [3, 25, 5] and s["log"] == 63 and s["overwrite"] == 0 and s["lens"] == -1.18e-06,
          "general settings round trip")
    check(s["quotas"][2] == "500000000000" and s["quotas"][25] == "4294967296", "quotas round trip")
    check(s["layout"] == 1 and s["slots"][0] == "00AABBCCDD02" and s["slots"][5] == "00AABBCCDD01", "layout round trip")
    check(s["holidays"] == [[0, 2026, 10, 26], [1, 2027, 0, 0], [2, 2026, 10, 0]], "holidays round trip")
    cams = s["cameras"]
    check([c["key"] for c in cams] == [0, 1, 2], "keys")
    check(cams[0]["schedule"][0] == "224400000000000000000002" and cams[0]["schedule"][7] == "42" * 12,
          "schedules round trip")
    check((cams[0]["id"], cams[0]["pwd"], cams[0]["http"], cams[0]["pre"], cams[0]["post"]) ==
          ("admin", "1234", 8080, 5, 20), "camera settings round trip")
    check(cams[1]["name"].startswith("evil") and len(cams[1]["name"]) == 45, "hostile name round trip as one text")
    return d


def check_file_written_by_hand():
    d = new_folder()
    id0, pwd0 = enc("admin", "1234")
    id1, pwd1 = enc("viewer", "pass word")
    lines = ["[General]", "ConnCamCount=2", "Storage3=500000000000", "Layout=5",
             "[Layout]", "2=00aabbccdd07",
             "[Cam 0]", "IP=127.0.0.30", "Port=50001",  # no MAC: skipped
             "[Cam 3]", "IP=127.0.0.33", "MAC=00AABBCCDD03", "Port=50011", "HTTPPort=81",
             f"ID={id0}", f"PWD={pwd0}", "Name=Three",
             "0 RecCount=3", "0 Rec 00=" + run_struct(2, 0, 2), "0 Rec 01=" + run_struct(4, 2, 4),
             "0 Rec 02=" + run_struct(2, 23, 24), "PreRectime=0", "PostRectime=10",
             "[Cam 7]", "IP=127.0.0.37", "MAC=00aabbccdd07", f"ID={id1}", f"PWD={pwd1}", "Name=Seven"]
    # Every row alternating: 192 runs, a section well over 4096 bytes.
    for r in range(8):
        lines.append(f"{r} RecCount=24")
        lines += [f"{r} Rec {h:02d}=" + run_struct(4 if h % 2 else 2, h, h + 1) for h in range(24)]
    with open(ini_path(d), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    with open(HOLIDAY, "wb") as f:
        f.write(struct.pack("<I", 2) + struct.pack("<BBhhh", 0, 0, 2025, 10, 26) + struct.pack("<BBhhh", 2, 0, 2025, 12, 0))

    s = dump(d)
    cams = s["cameras"]
    check([(c["key"], c["mac"]) for c in cams] == [(0, "00AABBCCDD03"), (1, "00AABBCCDD07")],
          f"sections 3 and 7 load as keys 0 and 1: {[(c['key'], c['mac']) for c in cams]}")
    if len(cams) == 2:
        check((cams[0]["id"], cams[0]["pwd"]) == ("admin", "1234"), "credentials from an outside AES")
        check((cams[1]["id"], cams[1]["pwd"]) == ("viewer", "pass word"), "second camera's credentials")
        check(cams[0]["schedule"][0] == "224400000000000000000002", "hand-written runs")
        check(all(row == "24" * 12 for row in cams[1]["schedule"]), "all 192 runs of a long section")
        check((cams[0]["port"], cams[0]["http"], cams[0]["pre"], cams[0]["post"]) == (50011, 81, 0, 10), "ports and times")
    check(s["quotas"][3] == "500000000000" and s["layout"] == 5, "general keys")
    check(s["slots"][2] == "00AABBCCDD07", "layout slot in the store's MAC form")
    check(s["holidays"] == [[0, 2025, 10, 26], [2, 2025, 12, 0]], "holidays written by hand")

    ini = read_ini(d)
    check("Cam 3" not in ini and "Cam 7" not in ini, "old section numbers gone")
    check(ini["Cam 0"].get("MAC") == "00AABBCCDD03" and ini["Cam 1"].get("MAC") == "00AABBCCDD07",
          "sections renumbered 0 and 1")
    check(ini["Cam 1"].get("7 Rec 23") == run_struct(4, 23, 24), "the moved section kept its last run")
    check(dump(d)["cameras"] == cams, "a second load gives the same cameras")

    # ConnCamCount above what the file holds is rewritten.
    text = open(ini_path(d), encoding="latin-1").read().replace("ConnCamCount=2", "ConnCamCount=3")
    open(ini_path(d), "w", encoding="latin-1").write(text)
    check(len(dump(d)["cameras"]) == 2 and read_ini(d)["General"]["ConnCamCount"] == "2", "ConnCamCount 3 rewritten as 2")
    return d


def check_without_key(saved):
    d = new_folder(key=False)
    shutil.copy(ini_path(saved), ini_path(d))
    before = read_ini(d)
    cams = dump(d)["cameras"]
    check(all(c["id"] == "" and c["pwd"] == "" for c in cams), "no key: no credentials, never the stored text")
    out = run(d, "resave").strip()
    check(out == "result 0", f"a save that kept credentials says so: {out}")
    after = read_ini(d)
    for n in ("Cam 0", "Cam 1", "Cam 2"):
        check(after[n]["ID"] == before[n]["ID"] and after[n]["PWD"] == before[n]["PWD"], f"{n}: stored credentials kept")
    text = open(ini_path(d), "rb").read()
    check(b"admin" not in text and b"1234" not in text, "no credential in the clear without a key")


def check_merge(saved):
    d = new_folder()
    shutil.copy(ini_path(saved), ini_path(d))
    # Camera 2 is merged into camera 0 (the add-camera dialog's duplicate):
    # camera 0 takes its MAC and settings, and only one section may carry
    # that MAC afterwards, or the next load finds the stale one first.
    check(run(d, "merge", "2", "0").split()[1:] == ["1", "1"], "merge and save answer 1")
    ini = read_ini(d)
    macs = [ini[s].get("MAC") for s in ini.sections() if s.startswith("Cam ")]
    check(macs == ["00AABBCCDD03", "00AABBCCDD02"] and "Cam 2" not in ini, f"one section per MAC: {macs}")
    cams = dump(d)["cameras"]
    check([(c["key"], c["mac"], c["ip"]) for c in cams] == [(0, "00AABBCCDD03", "127.0.0.20"), (1, "00AABBCCDD02", "127.0.0.21")],
          "merged camera keeps its key and address")


def check_holiday_write_failure(saved):
    d = new_folder()
    shutil.copy(ini_path(saved), ini_path(d))
    before = open(HOLIDAY, "rb").read()
    blocker = HOLIDAY + ".new"  # where the new file is written before it replaces the old
    os.mkdir(blocker)
    try:
        check(run(d, "resave").strip() == "result 0", "a holiday file that cannot be written is reported")
    finally:
        os.rmdir(blocker)
    check(open(HOLIDAY, "rb").read() == before, "the old holiday file is left whole")
    check(run(d, "resave").strip() == "result 1", "and the next save succeeds")


def check_first_start():
    d = new_folder()
    os.remove(os.path.join(d, "Info", "CredentialKey.txt"))
    os.rmdir(os.path.join(d, "Info"))
    s = dump(d)
    check(s["info_hidden"], "the Info folder is made, hidden")
    check(s["cameras"] == [] and s["holidays"] == [] and s["layout"] == 0 and s["alarm"] == [0, 10, 0] and s["overwrite"] == 1,
          "no file: the defaults")
    check(not os.path.exists(ini_path(d)), "loading writes no file")


def check_broken_file():
    d = new_folder()
    with open(ini_path(d), "wb") as f:
        f.write(b"\xff\xfe\x00garbage\r\n[General\r\nConnCamCount=abc\r\n[Cam 0]\r\nMAC=00AABBCCDD01\r\nPort=x\r\n"
                b"0 RecCount=-5\r\n\x00\x01\x02[Cam 1]MAC=zz\r\n")
    s = dump(d)
    check(isinstance(s["cameras"], list), "a broken file still loads")


check_merge(check_file_written_by_program())
saved = check_file_written_by_program()
check_without_key(saved)
check_holiday_write_failure(saved)
check_file_written_by_hand()
check_broken_file()
check_first_start()
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
