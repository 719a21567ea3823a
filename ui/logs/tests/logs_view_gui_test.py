"""The logs view under Xvfb over fixtures of the independent log writer,
driven by real input (xdotool), read back through the host's state dumps,
its message log and the exported files (Python's csv module).

usage: logs_view_gui_test.py HOST.exe OUTDIR EVENTLOG_TESTS_DIR

Runs under winerun --exec inside a mount namespace of its own (the full
disk of the export-failure case is a tmpfs mounted here). Screenshots go
to OUTDIR.
"""
import calendar
import collections
import configparser
import csv
import datetime
import io
import os
import random
import shutil
import subprocess
import sys
import time

HOST, OUT, REF = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "harness"))
sys.path.insert(0, REF)
import guitest as g  # noqa: E402
import eventlog_ref as ref  # noqa: E402

LOG = os.path.join(OUT, "logs_view.log")
PROGRAM = os.path.join(os.environ["WINEPREFIX"], "drive_c", "lvlogs")
ROOT = os.path.join(PROGRAM, "Info", "Logs")
SKIN = configparser.ConfigParser(interpolation=None)
SKIN.optionxform = str
SKIN.read(os.path.join(os.path.dirname(HOST), "Skin", "SkinInfo.ini"), encoding="latin-1")

TODAY = datetime.date.today()
Y, M = TODAY.year, TODAY.month
DAY, EMPTY_DAY, LONG_DAY = 2, 5, 9  # of the current month
CAMERAS = [('Say "cheese", please', "192.168.0.10", "00AABBCCDD01"),
           ("=HYPERLINK(1)", "192.168.0.9", "00AABBCCDD02")]
TEXTS = {0: "System On", 1: "System Off", 2: "Storage Shortage", 4: "Camera On", 5: "Camera Off",
         6: "Change Configuration", 7: "Motion Detected", 8: "No Motion", 11: "Exception"}
REASONS = {4: "Invalid data", 6: "System API error", 12: "Connection close", 13: "Timeout error",
           17: "Another user login"}


def event_text(t, v, with_reason):
    if t == 9:
        return "Recorded (%05d)" % v
    if t == 10:
        return "Failed Camera recording" + {-2: " (Invalid recording data)", -1: " (Strange Time)"}.get(v, "")
    s = TEXTS.get(t, "")
    if t == 5 and with_reason and v:
        s += " (%s)" % REASONS.get(v, "Unknown error")
    return s


def csv_field(s):
    if s and s[0] in "=+-@":
        s = "'" + s
    return '"' + s.replace('"', '""') + '"'


def make_fixtures():
    shutil.rmtree(PROGRAM, ignore_errors=True)
    os.makedirs(ROOT)
    with open(os.path.join(ROOT, "LogCamInfo.ti"), "wb") as f:
        for c in CAMERAS:
            f.write(ref.pack_camera(*c))
    rnd = random.Random(26)
    kinds = [(0, 0), (1, 0), (2, 0), (4, 0), (5, 0), (5, 12), (5, 3), (7, 0), (8, 0), (9, 41), (10, -2), (10, -1)]
    entries = {"": [], CAMERAS[0][2]: [], CAMERAS[1][2]: []}
    counts = {"": 500, CAMERAS[0][2]: 1000, CAMERAS[1][2]: 1000}
    for key, n in counts.items():
        for _ in range(n):
            s = rnd.randrange(86400) if rnd.random() < 0.7 else 3600 * 9 + rnd.randrange(30)  # many ties
            t, v = rnd.choice(kinds)
            entries[key].append((s // 3600, s // 60 % 60, s % 60, t, v))
    ref.write_log(ref.system_log(ROOT, Y, M, DAY), entries[""])
    for c in CAMERAS:
        ref.write_log(ref.camera_log(ROOT, c[2], Y, M, DAY), entries[c[2]])
    ref.write_log(ref.system_log(ROOT, Y, M, EMPTY_DAY), [])
    with open(ref.system_log(ROOT, Y, M, LONG_DAY), "wb") as f:
        f.write(ref.pack_entry(1, 2, 3, 7, 0) * 1000500)
    return entries


def expected_lines(entries):
    """(time, csv line, list texts) of every entry of the day."""
    names = {c[2]: c for c in CAMERAS}
    out = []
    for key, es in entries.items():
        name, ip, mac = names[key] if key else ("", "", "")
        for (h, m, s, t, v) in es:
            time = "%02d:%02d:%02d" % (h, m, s)
            text = event_text(t, v, False)
            line = ",".join(csv_field(x) for x in (time, text, name, ip, mac)) + "\n" if text else "\n"
            out.append(((h, m, s), line, [time, event_text(t, v, True), name, ip, mac]))
    out.sort(key=lambda e: e[0])
    return out


class Host:
    def __init__(self):
        self.seen = 0

    def lines(self):
        return open(LOG, encoding="latin-1").read().splitlines() if os.path.exists(LOG) else []

    def new(self):
        ls = self.lines()
        got, self.seen = ls[self.seen:], len(ls)
        return got

    def state(self, deadline=60):
        before = len(self.lines())
        g.key("F12")
        ls = g.wait_until(lambda: (lambda l: l if "END" in l[before:] else None)(self.lines()), "the host's state",
                          deadline=deadline)
        got = ls[before:ls.index("END", before)]
        st = dict(zip(got[0].split()[1::2], got[0].split()[2::2]))
        st["CAL"] = got[1].split()[1:]
        st["rows"] = [l[4:].split("\t") for l in got[2:] if l.startswith("ROW ")]
        for l in got:
            if l.startswith("HEADER "):
                p = l.split()
                RECTS["H" + p[1]] = tuple(int(v) for v in p[2:6])
        return st


host = Host()
RECTS = {}


def centre(name):
    x, y, w, h = RECTS[name][:4]
    return x + w // 2, y + h // 2


def click_day(day):
    calendar.setfirstweekday(calendar.SUNDAY)
    ox, oy = (int(SKIN.get("Calendar2", "Object7_%s" % k)) for k in ("x", "y"))
    for row, week in enumerate(calendar.monthcalendar(Y, M)):
        if day in week:
            x, y = RECTS["CAL"][0] + ox + week.index(day) * 25 + 12, RECTS["CAL"][1] + oy + (row + 1) * 18 + 9
            g.click(x, y)
            return
    raise AssertionError("no day %d" % day)


def click_header(col):
    """Clicks a column caption, scrolling the list sideways first when the
    caption lies outside it."""
    lx, ly, lw, lh = RECTS["LIST"]
    host.state()
    x, y, w, h = RECTS["H%d" % col]
    if x + w // 2 >= lx + lw - 4 or x + w // 2 <= lx + 4:
        track = (lx + lw - 44, ly + lh - 10) if x > lx else (lx + 28, ly + lh - 10)
        for _ in range(3):
            g.click(*track)
        host.state()
        x, y, w, h = RECTS["H%d" % col]
    g.check(lx < x + w // 2 < lx + lw, "caption %d not in view" % col)
    g.click(x + w // 2, y + h // 2)


def wait_state(pred, what, deadline=120):
    last = [None]

    def attempt():
        # While a day loads, the loading bar has the keyboard: no state.
        try:
            last[0] = host.state(deadline=5)
        except g.GuiTestError:
            return None
        return last[0] if pred(last[0]) else None
    try:
        return g.wait_until(attempt, what, deadline=deadline, interval=0.3)
    except g.GuiTestError:
        raise g.GuiTestError("%s; last state %s" % (what, {k: v for k, v in (last[0] or {}).items() if k != "rows"}))


def buttons(st):
    return st["PREV"], st["NEXT"], st["EXPORT"], st["PAGE"], st["PAGES"], st["ROWS"]


def type_page(text):
    g.click(*centre("PAGE"))
    g.key("End")
    g.key("shift+Home")
    g.xdo("type", "--delay", "50", text)


def save_as(path):
    """Clicks Export and gives the save dialog `path`; answers a question
    box that follows with Yes. Returns the new log lines."""
    host.new()
    g.click(*centre("EXPORT"))
    g.wait_window("Save As", deadline=60)
    g.xdo("type", "--delay", "30", path)
    g.key("Return")


def wait_msg(what):
    found = []

    def msgs():
        found.extend(l for l in host.new() if l.startswith("MSG "))
        return found
    return g.wait_until(msgs, what, deadline=120)


def read_back(rows_state):
    return [r[1:] for r in rows_state["rows"]]


def test_logs_view():
    entries = make_fixtures()
    want = expected_lines(entries)
    if os.path.exists(LOG):
        os.remove(LOG)
    with g.Program(HOST, [g_win(LOG), "C:\\lvlogs"]) as prog:
        g.wait_until(lambda: "READY" in host.lines(), "the logs view")
        lines = host.lines()
        for l in lines[:lines.index("READY")]:
            p = l.split()
            if p[0] in ("DIALOG", "CAL", "LIST", "PREV", "NEXT", "EXPORT", "PAGE", "PAGES"):
                RECTS[p[0]] = tuple(int(v) for v in p[1:5])
        host.new()
        st = host.state()
        g.check(st["CAL"][:3] == [str(Y), str(M), "0"], "calendar %s" % st["CAL"])
        g.check(set(st["CAL"][3].split(".")) == {str(DAY), str(EMPTY_DAY), str(LONG_DAY)}, "marks %s" % st["CAL"])
        g.check(buttons(st) == ("0", "0", "0", "1", "0", "0"), "before a day: %s" % (buttons(st),))

        # The day of 2,500 entries: three pages of 1000, 1000 and 500 rows.
        host.new()
        click_day(DAY)
        st = wait_state(lambda s: s["ROWS"] == "1000", "page 1")
        g.check(any(l.startswith("TOPLEVEL") for l in host.new()), "no loading bar was shown")
        g.check(buttons(st) == ("0", "1", "1", "1", "3", "1000"), "page 1: %s" % (buttons(st),))
        pages = [read_back(st)]
        g.screenshot(os.path.join(OUT, "logs_page1.png"))
        g.click(*centre("NEXT"))
        st = wait_state(lambda s: s["PAGE"] == "2", "page 2")
        g.check(buttons(st) == ("1", "1", "1", "2", "3", "1000"), "page 2: %s" % (buttons(st),))
        pages.append(read_back(st))
        g.click(*centre("NEXT"))
        st = wait_state(lambda s: s["PAGE"] == "3", "page 3")
        g.check(buttons(st) == ("1", "0", "1", "3", "3", "500"), "page 3: %s" % (buttons(st),))
        page3 = read_back(st)
        pages.append(page3)
        # The three pages hold every entry of the day once, in time order.
        every = [r for p in pages for r in p]
        g.check([r[0] for r in every] == sorted(r[0] for r in every), "pages not in time order")
        g.check(collections.Counter(map(tuple, every)) == collections.Counter(tuple(w[2]) for w in want),
                "the pages' rows differ from the reference")
        # No page 4: page 3 stays, the edit shows 3 again, Prev stays on.
        type_page("4")
        st = wait_state(lambda s: s["PAGE"] == "3", "page 3 after typing 4")
        g.check(buttons(st) == ("1", "0", "1", "3", "3", "500") and read_back(st) == page3,
                "after typing 4: %s" % (buttons(st),))
        type_page("3")
        st = host.state()
        g.check(buttons(st) == ("1", "0", "1", "3", "3", "500"), "after typing 3: %s" % (buttons(st),))
        type_page("1")
        st = wait_state(lambda s: s["PAGE"] == "1" and s["ROWS"] == "1000", "page 1 typed")
        g.check(buttons(st) == ("0", "1", "1", "1", "3", "1000"), "page 1 typed: %s" % (buttons(st),))

        # Sorting by two columns in turn: texts of the loaded entries, not
        # of the list being reordered.
        for col in (3, 2, 1):
            before = collections.Counter(map(tuple, read_back(host.state())))
            click_header(col)
            st = host.state()
            rows = read_back(st)
            keys = [r[col] for r in rows]
            g.check(keys == sorted(keys, key=str.lower), "column %d not sorted" % col)
            g.check(collections.Counter(map(tuple, rows)) == before, "column %d: rows changed" % col)
            if col == 3:
                ips = [k for k in keys if k.startswith("192.168.0.")]
                g.check(ips.index("192.168.0.10") < ips.index("192.168.0.9"), "IP order")
        g.screenshot(os.path.join(OUT, "logs_sorted.png"))

        # The loaded day again: no reload, no loading bar.
        host.new()
        sorted_rows = read_back(host.state())
        click_day(DAY)
        st = host.state()
        g.check(not any(l.startswith("TOPLEVEL") for l in host.new()), "the loaded day was loaded again")
        g.check(read_back(st) == sorted_rows, "the loaded day again changed the list")

        # Export: the bytes the reference predicts; Python's csv reads five
        # fields in every data row.
        out = os.path.join(OUT, "export.csv")
        if os.path.exists(out):
            os.remove(out)
        date = datetime.date.today()
        save_as(g_win(out))
        msgs = wait_msg("the success message")
        g.check(msgs == ["MSG It has been saved successfully."], "messages %s" % msgs)
        got = open(out, "rb").read()
        head = ("Zarvo ViewLogs >> %04d/%02d/%02d\n\r" % (date.year, date.month, date.day) +
                "Time,Logs,Camera Name,IP,Mac Address\n\r").encode("latin-1")
        g.check(got.startswith(head), "head %r" % got[:80])
        body = got[len(head):].decode("latin-1")
        lines = body.split("\n")[:-1]
        g.check(body.endswith("\n") and len(lines) == 2500 and "\r" not in body, "%d lines" % len(lines))
        by_second = collections.defaultdict(collections.Counter)
        for w in want:
            by_second[w[0]][w[1]] += 1
        got_second = collections.defaultdict(collections.Counter)
        order = []
        for line in lines:
            t = line[1:9] if line else None
            if t:
                order.append(t)
            got_second[tuple(int(x) for x in t.split(":")) if t else None][line + "\n"] += 1
        empties = got_second.pop(None, collections.Counter())
        want_empty = sum(c["\n"] for c in by_second.values())
        for c in by_second.values():
            c.pop("\n", None)
        g.check(order == sorted(order), "entries not in time order")
        g.check(dict(got_second) == {k: v for k, v in by_second.items() if v} and empties["\n"] == want_empty,
                "the entries differ from the reference")
        rows = list(csv.reader(io.StringIO(body, newline="")))
        g.check(all(len(r) == 5 for r in rows if r), "a data row without five fields")
        g.check(any(r[2] == 'Say "cheese", please' for r in rows if r) and
                any(r[2] == "'=HYPERLINK(1)" for r in rows if r), "camera names not read back")

        # The same file again: the save dialog asks before replacing it.
        save_as(g_win(out))
        g.wait_until(lambda: any(l.startswith("BOX ") and "Do you want to replace it?" in l for l in host.lines()),
                     "the replace question")
        g.screenshot(os.path.join(OUT, "logs_replace_question.png"))
        os.remove(out)
        g.key("Return")
        msgs = wait_msg("the success message after replacing")
        g.check(msgs == ["MSG It has been saved successfully."], "messages %s" % msgs)
        g.check(open(out, "rb").read() == got, "the replaced file differs")

        # A full disk: the file exception's text, no success message.
        full = os.path.join(OUT, "full")
        os.makedirs(full, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", full], check=True)
        try:
            subprocess.run(["dd", "if=/dev/zero", "of=" + os.path.join(full, "fill"), "bs=4k"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            save_as(g_win(os.path.join(full, "export.csv")))
            g.wait_until(lambda: "CLOSED" in host.lines() or any(
                l.startswith("MSG ") for l in host.lines()[host.seen:]), "a message", deadline=60)
            time.sleep(2)
            msgs = wait_msg("the error message")
            g.check(msgs and all("saved successfully" not in m for m in msgs), "messages %s" % msgs)
            g.check(any("export.csv" in m for m in msgs), "no file exception text: %s" % msgs)
        finally:
            subprocess.run(["umount", "-l", full], check=False)

        # A day without entries: export and both page buttons off, 1 and 0.
        click_day(EMPTY_DAY)
        st = wait_state(lambda s: s["PAGES"] == "0", "the empty day")
        g.check(buttons(st) == ("0", "0", "0", "1", "0", "0"), "empty day: %s" % (buttons(st),))

        # More than 1000 pages: page 1001 can be typed.
        click_day(LONG_DAY)
        started = time.monotonic()
        st = wait_state(lambda s: s["PAGES"] == "1001", "the long day", deadline=600)
        print("loading 1,000,500 entries took about %.0f s" % (time.monotonic() - started))
        type_page("1001")
        st = wait_state(lambda s: s["PAGE"] == "1001", "page 1001")
        g.check(buttons(st) == ("1", "0", "1", "1001", "1001", "500"), "page 1001: %s" % (buttons(st),))
        g.screenshot(os.path.join(OUT, "logs_long_day.png"))
        # Past the last page: the class library's range message, whose range
        # has grown with the day. Typing 1002 went through pages 1, 10 and
        # 100; the refused number changes nothing and stays in the edit.
        host.new()
        type_page("1002")
        g.wait_window("Logs view host", deadline=30)
        g.screenshot(os.path.join(OUT, "logs_range_message.png"))
        boxes = [l for l in host.new() if l.startswith("BOX ")]
        g.check(boxes == ["BOX Logs view host |Please enter an integer between 0 and 1001."], "boxes %s" % boxes)
        g.key("Return")
        g.wait_until(lambda: not g.find_windows("Logs view host"), "the range message to close")
        st = host.state()
        g.check(buttons(st) == ("1", "1", "1", "1002", "1001", "1000") and st["rows"][0][1] == "01:02:03",
                "after the range message: %s" % (buttons(st),))
        prog.stop()


def g_win(path):
    """The Windows path of a Unix path (Z: maps /), or a Windows path as is."""
    return path if path[1:2] == ":" else "Z:" + path.replace("/", "\\")


def test_logs_view_with_screenshot_on_failure():
    try:
        test_logs_view()
    except Exception:
        g.screenshot(os.path.join(OUT, "logs_failure.png"))
        raise


if __name__ == "__main__":
    g.main([test_logs_view_with_screenshot_on_failure])
