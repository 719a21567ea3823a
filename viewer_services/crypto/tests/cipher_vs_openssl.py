#!/usr/bin/python3
"""Random credential blocks under a random key: the program's cipher against
openssl enc -aes-128-cbc -nopad, both directions.

usage: cipher_vs_openssl.py TOOL [RUNNER...]   (RUNNER: e.g. wine)"""
import os
import secrets
import subprocess
import sys
import tempfile

tool = sys.argv[1]
runner = sys.argv[2:]


def openssl(direction, key, iv, data):
    r = subprocess.run(["openssl", "enc", "-aes-128-cbc", "-nopad", direction, "-K", key.hex(), "-iv", iv.hex()],
                       input=data, capture_output=True, check=True, timeout=30)
    return r.stdout


def ours(direction, data, env, cwd):
    r = subprocess.run(runner + [tool, direction, data.hex()], capture_output=True, text=True, env=env, cwd=cwd,
                       timeout=120)
    if r.returncode != 0:
        sys.exit(f"tool failed ({r.returncode}): {r.stderr}")
    return bytes.fromhex(r.stdout.strip())


with tempfile.TemporaryDirectory(dir=os.getcwd()) as d:
    iv, key = secrets.token_bytes(16), secrets.token_bytes(16)
    with open(os.path.join(d, "key.txt"), "w") as f:
        f.write((iv + key).hex() + "\n")
    env = dict(os.environ, LUMIVEX_CREDENTIAL_KEY="key.txt")
    failures = 0
    for size in (16, 32, 32, 32, 48):
        plain = secrets.token_bytes(size)
        expect = openssl("-e", key, iv, plain)
        got = ours("enc", plain, env, d)
        if got != expect:
            failures += 1
            print(f"encrypt {plain.hex()}: ours {got.hex()} openssl {expect.hex()}")
        back = ours("dec", expect, env, d)
        if back != plain:
            failures += 1
            print(f"decrypt {expect.hex()}: ours {back.hex()} want {plain.hex()}")
    print(f"{10 - failures} of 10 checks agree with openssl")
    sys.exit(1 if failures else 0)
