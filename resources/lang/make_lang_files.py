#!/usr/bin/python3
"""Writes the four language files from lang_texts.py: UTF-16LE with a byte
order mark and CRLF line ends, which the private-profile interface reads and
converts to the active code page on every locale.

usage: make_lang_files.py OUTDIR"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lang_texts import TEXTS  # noqa: E402

FILES = {"en": 2, "kr": 3, "ch": 4, "jp": 5}  # file suffix -> column


def render(column):
    lines, section = [], None
    for row in TEXTS:
        if row[0] != section:
            if section is not None:
                lines.append("")
            section = row[0]
            lines.append(f"[{section}]")
        lines.append(f"{row[1]}={row[column]}")
    return "\r\n".join(lines) + "\r\n"


def main():
    out = sys.argv[1]
    for suffix, column in FILES.items():
        with open(os.path.join(out, f"Lumivexlang_{suffix}.ini"), "wb") as f:
            f.write(b"\xff\xfe" + render(column).encode("utf-16-le"))


if __name__ == "__main__":
    main()
