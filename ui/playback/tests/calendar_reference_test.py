"""Month lengths and day cells against Python's calendar module.

usage: calendar_reference_test.py CALENDAR_CLI

The calendar grid has Sunday in the first column and day 1 in the first
row; calendar.monthcalendar with Sunday as the first weekday lays out the
same grid, and calendar.monthrange gives the month's length.
"""
import calendar
import subprocess
import sys

out = subprocess.run([sys.argv[1]], check=True, stdout=subprocess.PIPE, text=True).stdout.split("\n")
calendar.setfirstweekday(calendar.SUNDAY)
faults = []
months = 0
for line in filter(None, out):
    parts = line.split()
    y, m, n = int(parts[0]), int(parts[1]), int(parts[2])
    months += 1
    if n != calendar.monthrange(y, m)[1]:
        faults.append("%d-%02d: %d days, calendar says %d" % (y, m, n, calendar.monthrange(y, m)[1]))
    want = {}
    for row, week in enumerate(calendar.monthcalendar(y, m)):
        for col, d in enumerate(week):
            if d:
                want[d] = (col, row)
    got = {d + 1: tuple(int(v) for v in cell.split(",")) for d, cell in enumerate(parts[3:])}
    if got != want:
        bad = sorted(d for d in set(got) | set(want) if got.get(d) != want.get(d))
        faults.append("%d-%02d: cells differ at days %s" % (y, m, bad[:5]))
if months != (2037 - 1971 + 1) * 12:
    faults.append("%d months printed" % months)
for f in faults[:20]:
    print("FAIL", f)
print("%d months checked, %d faults" % (months, len(faults)))
sys.exit(1 if faults else 0)
