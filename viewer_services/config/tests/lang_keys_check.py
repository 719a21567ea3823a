#!/usr/bin/python3
"""The language files against the code:
- the files in resources/ are what make_lang_files.py makes from the text
  table (no hand edits drift away from it);
- every GetLangString call with literal arguments anywhere in the source
  names a key of the English file, with that file's text as its default.

usage: lang_keys_check.py SOURCE_DIR"""
import configparser
import os
import re
import subprocess
import sys
import tempfile

SRC = sys.argv[1]
RES = os.path.join(SRC, "resources")
sys.path.insert(0, os.path.join(RES, "lang"))
from lang_texts import DEFAULT_VARIANTS, TEXTS  # noqa: E402

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


# 1. Generated files are current.
with tempfile.TemporaryDirectory() as d:
    subprocess.run([sys.executable, os.path.join(RES, "lang", "make_lang_files.py"), d], check=True, timeout=60)
    for name in sorted(os.listdir(d)):
        with open(os.path.join(d, name), "rb") as a, open(os.path.join(RES, name), "rb") as b:
            check(a.read() == b.read(), f"{name} differs from lang_texts.py: run make_lang_files.py")

# 2. The files parse, and every language has every key.
files = {}
for suffix in ("en", "kr", "ch", "jp"):
    p = configparser.ConfigParser(strict=True, interpolation=None)
    p.optionxform = str.lower
    with open(os.path.join(RES, f"Lumivexlang_{suffix}.ini"), encoding="utf-16") as f:
        p.read_file(f)
    files[suffix] = p
# Section and key names are case-insensitive in the private-profile interface.
english = {(s.lower(), k.lower()): v for s in files["en"].sections() for k, v in files["en"][s].items()}
keys = set(english)
for suffix, p in files.items():
    have = {(s.lower(), k.lower()) for s in p.sections() for k in p[s]}
    check(have == keys, f"{suffix}: keys differ from English: {sorted(have ^ keys)[:5]}")
    for s in p.sections():
        for k, v in p[s].items():
            en = files["en"][s][k]
            for ph in ("%s", "%d", "%.5d", "\\n"):
                check(v.count(ph) == en.count(ph), f"{suffix} [{s}] {k}: placeholder {ph} count")

# 3. Calls in the source.
LIT = r'"((?:[^"\\\n]|\\.)*)"'
CALL = re.compile(r'GetLangString\s*\(\s*' + LIT + r'\s*,\s*' + LIT + r'\s*,\s*' + LIT + r'\s*\)')
variants = {(s.lower(), k.lower()): v for (s, k), v in DEFAULT_VARIANTS.items()}


def c_unescape(s):
    return s.replace('\\"', '"').replace("\\\\", "\x00").replace("\\n", "\n").replace("\x00", "\\")


calls = 0
for root, dirs, names in os.walk(SRC):
    dirs[:] = [x for x in dirs if x not in (".git", "build") and not x.startswith("build")]
    for name in names:
        if not name.endswith((".cpp", ".h", ".cc", ".hpp")):
            continue
        path = os.path.join(root, name)
        text = open(path, encoding="utf-8", errors="replace").read()
        for m in CALL.finditer(text):
            calls += 1
            section, key, default = (c_unescape(g) for g in m.groups())
            where = f"{os.path.relpath(path, SRC)}: GetLangString({section}, {key})"
            sk = (section.lower(), key.lower())
            if sk not in keys:
                check(False, f"{where}: key missing from Lumivexlang_en.ini")
                continue
            en = english[sk].replace("\\n", "\n")
            allowed = [en] + [v.replace("\\n", "\n") for v in variants.get(sk, [])]
            check(default.replace("\\n", "\n") in allowed, f"{where}: default {default!r} is not {en!r}")
print(f"{calls} calls checked, {len(failures)} failures")
sys.exit(1 if failures else 0)
