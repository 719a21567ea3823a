#!/usr/bin/python3
"""Language selection and texts under Wine: for each locale the viewer picks
its language file, and every text of that file comes back intact through the
code page of the locale.

usage: lang_files_check.py TOOL.exe RESOURCES_DIR   (under winerun --exec)"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

TOOL, RES = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(RES, "lang"))
from lang_texts import TEXTS  # noqa: E402

# LANG -> (language index, file column of lang_texts, font-height reduction)
LOCALES = [
    ("ko_KR.UTF-8", 0, 3, 4),
    ("zh_TW.UTF-8", 1, 4, 4),
    ("zh_CN.UTF-8", 1, 4, 4),
    ("zh_HK.UTF-8", 1, 4, 4),
    ("ja_JP.UTF-8", 3, 5, 4),
    ("en_US.UTF-8", 2, 2, 2),
]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(folder, lang):
    env = dict(os.environ, LANG=lang, LC_ALL=lang)
    r = subprocess.run(["wine", os.path.join(folder, "tool.exe"), "lang", "keys.txt"], cwd=folder, env=env,
                       capture_output=True, timeout=120)
    if r.returncode != 0:
        sys.exit(f"tool failed under {lang} ({r.returncode}): {r.stderr[-2000:]}")
    return json.loads(r.stdout.decode("utf-8"))


def folder(with_files):
    d = tempfile.mkdtemp(dir=os.getcwd(), prefix="lang.")
    shutil.copy(TOOL, os.path.join(d, "tool.exe"))
    if with_files:
        for name in os.listdir(RES):
            if name.startswith("Lumivexlang_"):
                shutil.copy(os.path.join(RES, name), d)
    with open(os.path.join(d, "keys.txt"), "w", encoding="ascii") as f:
        for row in TEXTS:
            f.write(f"{row[0]}\t{row[1]}\tdefault of {row[1]}\n")
    return d


d = folder(True)
for lang, index, column, font in LOCALES:
    out = run(d, lang)
    check(out["lang"] == index, f"{lang}: language {out['lang']}, want {index}")
    check(out["font"] == font, f"{lang}: font reduction {out['font']}")
    want = [row[column].replace("\\n", "\n") for row in TEXTS]
    bad = [(TEXTS[i][1], got, w) for i, (got, w) in enumerate(zip(out["texts"], want)) if got != w]
    check(not bad, f"{lang}: {len(bad)} texts differ, first {bad[:3]}")

# Without the language files every text is the caller's default.
out = run(folder(False), "ko_KR.UTF-8")
check(out["texts"] == [f"default of {row[1]}" for row in TEXTS], "missing file gives the defaults")
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
