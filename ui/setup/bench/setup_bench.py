#!/usr/bin/python3
"""Runs setup_bench.exe with five local drives: C: and D: to G: mapped to
folders of their own, the program copied with its skin onto C:.

usage (under the harness):
  tests/harness/winerun --no-root-drive --exec -- python3 setup_bench.py build/windows/ui/setup/bench/setup_bench.exe
"""
import os
import secrets
import shutil
import subprocess
import sys
import tempfile

BENCH = sys.argv[1]
prefix = os.environ["WINEPREFIX"]
scratch = tempfile.mkdtemp(prefix="setup-bench-")
for letter in "defg":
    folder = os.path.join(scratch, letter)
    os.makedirs(folder)
    link = os.path.join(prefix, "dosdevices", letter + ":")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(folder, link)
# The wineserver reads the drive links when it starts.
subprocess.run(["wineserver", "-k"], check=False)
subprocess.run(["wineserver", "-w"], check=False)
prog = os.path.join(prefix, "drive_c", "bench")
shutil.rmtree(prog, ignore_errors=True)
os.makedirs(os.path.join(prog, "Info"))
shutil.copy(BENCH, prog)
shutil.copytree(os.path.join(os.path.dirname(BENCH), "Skin"), os.path.join(prog, "Skin"))
key = os.path.join(prog, "Info", "CredentialKey.txt")
with open(key, "w") as f:
    f.write(secrets.token_hex(32) + "\n")
env = dict(os.environ, LUMIVEX_CREDENTIAL_KEY="C:\\bench\\Info\\CredentialKey.txt")
r = subprocess.run(["wine", os.path.join(prog, os.path.basename(BENCH))], cwd=prog, env=env,
                   capture_output=True, text=True, timeout=600)
print(r.stdout, end="")
shutil.rmtree(scratch, ignore_errors=True)
sys.exit(r.returncode)
