#!/usr/bin/python3
"""The playback maps of random recorded days against a coverage model.

The model knows only what a recorded day is: each recording covers its
start to its end second (both included); a day lists the recordings that
started on it, and a recording that ran past midnight covers that day up to
its end and the next day from 00:00:00 up to its end time. An hour or a
minute is marked with the OR of the types of the recordings that touch it,
and a minute's first record is the earliest-starting one that touches it
(the previous day's recording counts first). A second is marked when a
recording covers it, with that recording's type when only one does.
"""
import calendar
import os
import random
import subprocess
import sys
import tempfile

CLI = sys.argv[1]
DAY = calendar.timegm((2026, 6, 10, 0, 0, 0))
PREV = DAY - 86400


def make_day(rng):
    recs = []
    t = PREV + rng.choice([70000, 82000, 84500, 86000])
    dense = rng.random() < 0.4
    while t < DAY + 86400 + 1800:
        length = rng.randint(1, 1800)
        if rng.random() < 0.15:
            length = rng.randint(1, 30)
        end = t + length
        if rng.random() < 0.1 and t < DAY < t + 1800:
            end = DAY  # ends exactly at midnight
        if end <= t:
            end = t + 1
        recs.append((t, end, rng.choice([2, 4])))
        if recs and rng.random() < 0.15:
            nxt = end - rng.randint(1, 10)  # pre-recorded frames overlap the file before
            nxt = max(nxt, t + 1)
        else:
            gap = rng.randint(0, 120) if dense else rng.randint(0, 7200)
            nxt = end + gap
        # A later file always ends after an earlier one: pre-record overlap
        # only, never a file inside another.
        t = nxt
        if t <= recs[-1][0]:
            t = recs[-1][0] + 1
    # Keep only files whose end lies after the one before (no nesting).
    out = []
    for r in recs:
        if out and r[1] <= out[-1][1]:
            continue
        out.append(r)
    return out


def model(recs):
    own = [r for r in recs if DAY <= r[0] < DAY + 86400]
    if not own:
        return {}, {}, {}, {}
    spans = []  # (index, first second, last second, type)
    prev_day = [r for r in recs if PREV <= r[0] < DAY]
    if prev_day and prev_day[-1][1] >= DAY and (prev_day[-1][0] - PREV) // 3600 == 23:
        r = prev_day[-1]
        spans.append((-1, 0, r[1] - DAY, r[2]))
    for i, r in enumerate(sorted(own, key=lambda r: r[0])):
        spans.append((i, r[0] - DAY, min(r[1] - DAY, 86399), r[2]))
    hours, minutes, firsts, seconds = {}, {}, {}, {}
    for idx, a, b, typ in spans:
        for h in range(a // 3600, b // 3600 + 1):
            hours[h] = hours.get(h, 0) | typ
        for m in range(a // 60, b // 60 + 1):
            minutes[m] = minutes.get(m, 0) | typ
            if m not in firsts:
                firsts[m] = idx
        for s in range(a, b + 1):
            seconds.setdefault(s, set()).add(typ)
    return hours, minutes, firsts, seconds


def run(recs, root):
    text = "%s %d\n" % (root, DAY) + "".join("%d %d %d\n" % r for r in recs)
    env = dict(os.environ, TZ="UTC")
    p = subprocess.run([CLI], input=text, capture_output=True, text=True, env=env)
    if p.returncode != 0:
        raise SystemExit("cli failed %d: %s" % (p.returncode, p.stderr))
    hours, minutes, firsts, seconds = {}, {}, {}, {}
    for line in p.stdout.split("\n"):
        f = line.split()
        if not f:
            continue
        v = [int(x) for x in f[1:]]
        if f[0] == "H" and v[1]:
            hours[v[0]] = v[1]
        elif f[0] == "M":
            if v[2]:
                minutes[v[0] * 60 + v[1]] = v[2]
            if v[3] != -2:
                firsts[v[0] * 60 + v[1]] = v[3]
        elif f[0] == "S":
            seconds[v[0] * 3600 + v[1] * 60 + v[2]] = v[3]
    return hours, minutes, firsts, seconds


def check(case, recs, root):
    want_h, want_m, want_f, want_s = model(recs)
    got_h, got_m, got_f, got_s = run(recs, root)
    errors = []
    if got_h != want_h:
        errors.append("hours %s, model %s" % (got_h, want_h))
    if got_m != want_m:
        diff = sorted(set(got_m.items()) ^ set(want_m.items()))[:6]
        errors.append("minutes differ at %s" % diff)
    if got_f != want_f:
        diff = sorted(set(got_f.items()) ^ set(want_f.items()))[:6]
        errors.append("first records differ at %s" % diff)
    for s in sorted(set(got_s) | set(want_s)):
        types = want_s.get(s)
        got = got_s.get(s)
        if not types or not got or got not in types or (len(types) == 1 and got != next(iter(types))):
            errors.append("second %02d:%02d:%02d: %s, model %s" % (s // 3600, s // 60 % 60, s % 60, got, types))
            break
    if errors:
        print("case %d: recordings (seconds from the day) %s" % (case, [(a - DAY, b - DAY, t) for a, b, t in recs]))
        for e in errors:
            print("  " + e)
    return not errors


def main():
    rng = random.Random(15)
    fixed = [
        # Two files with a gap, and one across midnight into the next day.
        [(DAY + 36000, DAY + 37799, 4), (DAY + 38400, DAY + 40199, 2)],
        [(PREV + 85800, DAY + 1200, 4), (DAY + 18000, DAY + 18600, 2)],
        # A file ending at 24:00:00 exactly, and one starting at 00:00:00.
        [(PREV + 85000, DAY, 2), (DAY, DAY + 59, 4), (DAY + 85000, DAY + 86400, 4)],
    ]
    ok = True
    cases = fixed + [make_day(rng) for _ in range(40)]
    for n, recs in enumerate(cases):
        with tempfile.TemporaryDirectory(prefix="pbmaps-") as root:
            ok = check(n, recs, root) and ok
    print("%d recorded days compared" % len(cases))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
