"""The month calendar and the time map bar under Xvfb, driven by real input.

usage: playback_controls_gui_test.py HOST.exe OUTDIR

The host (playback_controls_host.cpp) shows the calendar in styles 0, 2 and
3 and three bars, and logs what they tell their owners. Day cells come from
Python's calendar module and the skin file beside the host; the bars' cells
from the widths the bar's rule gives for the examples 240/24, 250/24 and
241/60. Pixels are read from screenshots (saved in OUTDIR).
"""
import calendar
import configparser
import datetime
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "harness"))
import guitest as g  # noqa: E402

HOST, OUT = sys.argv[1], sys.argv[2]
LOG = os.path.join(OUT, "controls.log")
SKIN = configparser.ConfigParser(interpolation=None)
SKIN.optionxform = str
SKIN.read(os.path.join(os.path.dirname(HOST), "Skin", "SkinInfo.ini"), encoding="latin-1")

RED, YELLOW, BLUE, MAGENTA = (255, 0, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255)
BAR_BACK, WHITE = (88, 88, 88), (255, 255, 255)
CELL = {0: (19, 14, 14), 2: (25, 18, 18), 3: (25, 18, 18)}  # width, height, mark height

TODAY = datetime.date.today()
SELECTED3 = 1 if TODAY.day != 1 else 2
SPECS = {0: (2026, 5, 15, [3, 15, 31]), 2: (2037, 12, 30, [1, 30, 31]), 3: (TODAY.year, TODAY.month, SELECTED3, [])}


def obj_rect(section, i):
    return tuple(int(SKIN.get(section, "Object%d_%s" % (i, k))) for k in ("x", "y", "width", "height"))


class Log:
    seen = 0

    def lines(self):
        return open(LOG).read().splitlines() if os.path.exists(LOG) else []

    def mark(self):
        self.seen = len(self.lines())

    def since(self):
        """Lines after the mark, once a D key has made the host log its state."""
        g.key("d")
        got = g.wait_until(lambda: (lambda ls: ls if sum(l.startswith("STATE") for l in ls) == 6 else None)(
            self.lines()[self.seen:]), "the host's state")
        self.seen += len(got)
        state = {}
        for line in got:
            parts = line.split()
            if parts[0] == "STATE" and parts[1] == "BAR":
                state["BAR" + parts[2]] = parts[3:]
            elif parts[0] == "STATE":
                state[parts[1]] = parts[2:]
        return [l for l in got if not l.startswith("STATE")], state


log = Log()
RECTS = {}


def day_cell(style, year, month, day):
    """Client top-left of a day's cell: the skin's grid origin plus the
    column and row of calendar.monthcalendar (Sunday first)."""
    calendar.setfirstweekday(calendar.SUNDAY)
    for row, week in enumerate(calendar.monthcalendar(year, month)):
        if day in week:
            ox, oy, _, _ = obj_rect("Calendar%d" % style, 7)
            w, h, _ = CELL[style]
            return ox + week.index(day) * w, oy + (row + 1) * h
    raise AssertionError("no day %d" % day)


def screen_of(name, x, y):
    rx, ry = RECTS[name][:2]
    return rx + x, ry + y


def ring(shot, style, year, month, day, margin=-1):
    """(pure red, pure yellow, blended reddish in the ring's top rows) around
    a day's circle; a positive margin keeps clear of the neighbours' rings."""
    x, y = screen_of("CAL%d" % style, *day_cell(style, year, month, day))
    w, _, mh = CELL[style]
    box = (x + margin, y - 2, x + w - margin, y + mh)
    red = shot.count(*box, RED)
    yellow = shot.count(*box, YELLOW)
    blended = 0
    for p in shot.region(box[0], box[1], box[2], box[1] + 2):
        if p not in (RED, YELLOW, (0, 0, 0)) and p[0] > 60 and p[2] < 60:
            blended += 1
    return red, yellow, blended


def check_rings(shot, style, year, month, red_days, yellow_days, plain_days):
    # The other colour is looked for clear of the neighbours' rings.
    for d in red_days:
        r, _, b = ring(shot, style, year, month, d)
        y = ring(shot, style, year, month, d, margin=2)[1]
        g.check(r >= 30 and y == 0 and b == 0, "style %d day %d: %d red, %d yellow, %d blended" % (style, d, r, y, b))
    for d in yellow_days:
        _, y, b = ring(shot, style, year, month, d)
        r = ring(shot, style, year, month, d, margin=2)[0]
        g.check(y >= 30 and r == 0 and b == 0, "style %d day %d: %d yellow, %d red, %d blended" % (style, d, y, r, b))
    for d in plain_days:
        r, y, _ = ring(shot, style, year, month, d, margin=2)
        g.check(r == 0 and y == 0, "style %d unmarked day %d has %d red, %d yellow pixels" % (style, d, r, y))


def click_day(style, year, month, day, dx=0):
    x, y = screen_of("CAL%d" % style, *day_cell(style, year, month, day))
    w, h, _ = CELL[style]
    g.click(x + w // 2 + dx, y + h // 2)


def click_button(style, index):
    bx, by, bw, bh = obj_rect("Calendar%d" % style, index)
    g.click(*screen_of("CAL%d" % style, bx + bw // 2, by + bh // 2))


def triangle(shot, style, index):
    """True when the white of a button is one triangle: the white run of each
    row grows to the middle and shrinks after it (a '3' or '4' has several
    wide rows)."""
    bx, by, bw, bh = obj_rect("Calendar%d" % style, index)
    x0, y0 = screen_of("CAL%d" % style, bx, by)
    widths = [sum(1 for x in range(x0, x0 + bw) if g.close(shot.pixel(x, y), WHITE, 40)) for y in range(y0, y0 + bh)]
    rows = [w for w in widths if w]
    if len(rows) < 5:
        return False
    top = rows.index(max(rows))
    return all(a <= b for a, b in zip(rows[:top], rows[1:top + 1])) and \
        all(a >= b for a, b in zip(rows[top:], rows[top + 1:])) and rows[0] < max(rows) and rows[-1] < max(rows)


def bar_pixel(shot, bar, x, y):
    return shot.pixel(*screen_of("BAR" + bar, x, y))


def test_controls():
    if os.path.exists(LOG):
        os.remove(LOG)
    args = [LOG] + ["%d,%d,%d,%s" % (y, m, d, ".".join(map(str, marks))) for y, m, d, marks in
                    (SPECS[0], SPECS[2], SPECS[3])]
    with g.Program(HOST, args) as p:
        g.wait_until(lambda: "READY" in log.lines(), "the host")
        for line in log.lines():
            if line.startswith(("CAL", "BAR")) and len(line.split()) == 6:
                parts = line.split()
                RECTS[parts[0]] = tuple(int(v) for v in parts[1:5])
        log.mark()
        y3, m3, _, _ = SPECS[3]

        def drawn(s):
            tx, ty = screen_of("CAL3", *day_cell(3, y3, m3, TODAY.day))
            return (ring(s, 0, 2026, 5, 3)[0] >= 30 and ring(s, 2, 2037, 12, 1)[0] >= 30 and
                    s.count(tx + 2, ty, tx + 23, ty + 17, MAGENTA) > 3 and bar_pixel(s, "A", 42, 10) == RED and
                    bar_pixel(s, "B", 5, 10) == BLUE and bar_pixel(s, "C", 19, 10) == RED)
        shot = g.wait_screen(drawn, "every control drawn", save=os.path.join(OUT, "controls_start.png"))

        # Circles at the cells of the grid, red, the selected day yellow.
        check_rings(shot, 0, 2026, 5, [3, 31], [15], [4, 16, 30])
        check_rings(shot, 2, 2037, 12, [1, 31], [30], [2, 29])
        # The current month: today's number magenta, the selected one yellow.
        for day, colour in [(TODAY.day, MAGENTA), (SELECTED3, YELLOW)]:
            x, y = screen_of("CAL3", *day_cell(3, y3, m3, day))
            n = shot.count(x + 2, y, x + 23, y + 17, colour)
            g.check(n > 3, "style 3 day %d: %d pixels of %s" % (day, n, colour))
        for style in (0, 2, 3):
            for index in range(1, 5):
                g.check(triangle(shot, style, index), "style %d button %d is not a triangle" % (style, index))

        # Bars: B is 240 wide (cells of 10), C 250 (every second cell 11,
        # the last one cut at the edge), A 241 with 60 cells (the first 5).
        want = [("B", 5, 10, BLUE), ("B", 15, 10, RED), ("B", 25, 4, BLUE), ("B", 25, 15, RED), ("B", 35, 10, BLUE),
                ("B", 45, 10, BAR_BACK), ("B", 54, 10, BAR_BACK), ("B", 9, 10, BAR_BACK), ("B", 10, 10, BAR_BACK),
                ("B", 65, 10, RED), ("B", 58, 10, YELLOW), ("B", 60, 10, YELLOW), ("B", 71, 10, YELLOW),
                ("B", 65, 0, YELLOW), ("B", 65, 19, YELLOW), ("B", 72, 10, BLUE),
                ("C", 19, 10, RED), ("C", 20, 10, BAR_BACK), ("C", 21, 10, BAR_BACK), ("C", 22, 10, RED),
                ("C", 249, 10, RED), ("C", 55, 10, BAR_BACK),
                ("A", 41, 10, BAR_BACK), ("A", 42, 10, RED), ("A", 43, 10, RED), ("A", 44, 10, BAR_BACK),
                ("A", 122, 4, BLUE), ("A", 122, 15, RED), ("A", 2, 10, BAR_BACK)]
        for bar, x, y, colour in want:
            got = bar_pixel(shot, bar, x, y)
            g.check(got == colour, "bar %s at %d,%d: %s, expected %s" % (bar, x, y, got, colour))
        g.check(bar_pixel(shot, "C", 250, 10) != RED, "bar C draws past its right edge")

        # Style 0: a marked day becomes the selected one; an unmarked day,
        # a cell edge and the blank cell after the last day change nothing.
        click_day(0, 2026, 5, 3)
        told, state = log.since()
        g.check(told == ["CAL0 1 3"], "marked day: %s" % told)
        g.check(state["CAL0"][:3] == ["2026", "5", "3"], "state %s" % state["CAL0"])
        shot = g.wait_screen(lambda s: ring(s, 0, 2026, 5, 3)[1] >= 30, "day 3 circled yellow",
                             save=os.path.join(OUT, "controls_day3.png"))
        check_rings(shot, 0, 2026, 5, [15, 31], [3], [4])
        click_day(0, 2026, 5, 4)
        told, state = log.since()
        g.check(told == ["CAL0 0 4"], "unmarked day: %s" % told)
        g.check(state["CAL0"] == ["2026", "5", "3", "3.15.31"], "state %s" % state["CAL0"])
        x5, y5 = screen_of("CAL0", *day_cell(0, 2026, 5, 5))
        g.click(x5, y5 + 7)
        x31, y31 = screen_of("CAL0", *day_cell(0, 2026, 5, 31))
        g.click(x31 + 19 + 9, y31 + 7)
        told, _ = log.since()
        g.check(told == [], "a cell edge or a blank cell told %s" % told)
        check_rings(g.screenshot(), 0, 2026, 5, [15, 31], [3], [4, 5])

        # Arrows: next month tells the month, previous year the year.
        click_button(0, 4)
        told, state = log.since()
        g.check(told == ["CAL0 2 6"], "next month: %s" % told)
        g.check(state["CAL0"] == ["2026", "6", "3", "-"], "state %s" % state["CAL0"])
        click_button(0, 1)
        told, state = log.since()
        g.check(told == ["CAL0 3 2025"], "previous year: %s" % told)
        # Style 2 at December 2037: the month buttons cross the year.
        click_button(2, 4)
        told, state = log.since()
        g.check(told == ["CAL2 3 2037"] and state["CAL2"][:2] == ["2037", "1"],
                "next month from December 2037: %s %s" % (told, state["CAL2"]))
        click_button(2, 3)
        told, state = log.since()
        g.check(told == ["CAL2 3 2036"] and state["CAL2"][:2] == ["2036", "12"],
                "previous month from January 2037: %s %s" % (told, state["CAL2"]))

        # Style 3 marks and unmarks a day itself.
        day = 10 if SELECTED3 != 10 else 11
        click_day(3, y3, m3, day)
        told, state = log.since()
        g.check(told == ["CAL3 0 %d" % day] and state["CAL3"][3] == str(day), "first click: %s %s" % (told, state))
        g.wait_screen(lambda s: ring(s, 3, y3, m3, day)[0] >= 30, "day %d circled" % day,
                      save=os.path.join(OUT, "controls_holiday.png"))
        time.sleep(0.8)  # not a double click
        click_day(3, y3, m3, day, dx=3)
        told, state = log.since()
        g.check(told == ["CAL3 1 %d" % day] and state["CAL3"][3] == "-", "second click: %s %s" % (told, state))
        g.wait_screen(lambda s: ring(s, 3, y3, m3, day, margin=2)[0] == 0, "day %d without its circle" % day)

        # Bars: a click on a cell with recordings selects it and tells once;
        # a click on an empty cell tells nothing and the selection stays.
        g.click(*screen_of("BARB", 75, 10))
        told, state = log.since()
        g.check(told == ["MAP B 7"] and state["BARB"] == ["7"], "cell 7: %s %s" % (told, state["BARB"]))
        shot = g.wait_screen(lambda s: bar_pixel(s, "B", 68, 10) == YELLOW, "the frame on cell 7",
                             save=os.path.join(OUT, "controls_bar.png"))
        g.check(bar_pixel(shot, "B", 62, 10) == RED and bar_pixel(shot, "B", 75, 10) == BLUE,
                "cell 6 still framed or cell 7 not blue")
        g.click(*screen_of("BARB", 55, 10))
        told, state = log.since()
        g.check(told == [] and state["BARB"] == ["7"], "empty cell: %s %s" % (told, state["BARB"]))
        g.wait_screen(lambda sh: bar_pixel(sh, "B", 68, 10) == YELLOW, "the frame back on cell 7")
        g.click(*screen_of("BARB", 73, 4))
        told, _ = log.since()
        g.check(told == ["MAP B 7"], "the selected cell again: %s" % told)
        g.click(*screen_of("BARA", 122, 10))
        told, state = log.since()
        g.check(told == ["MAP A 30"] and state["BARA"] == ["30"], "bar A: %s %s" % (told, state["BARA"]))
        p.stop()


g.main([test_controls])
