"""Skinned controls under Xvfb, driven by real mouse and keyboard input.

usage: skin_controls_test.py DEMO.exe OUTDIR

The skin folder is written here with solid-colour cells, so every state of
a control shows as a known colour on the screen.
"""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "harness"))
import guitest as g  # noqa: E402

DEMO, OUT = sys.argv[1], sys.argv[2]
SKIN = os.path.join(OUT, "controls_skin")
LOG = os.path.join(OUT, "controls.log")

RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)
TEXT_CELLS = [(200, 0, 0), (0, 200, 0), (0, 0, 200), (200, 200, 0), (0, 200, 200), (200, 0, 200),
              (100, 50, 0), (0, 100, 50), (50, 0, 100), (9, 9, 9), (9, 9, 9), (9, 9, 9)]
LEVEL_BG, LEVEL_FILL, KNOB, SEL_BG = (40, 40, 40), (0, 200, 0), (255, 255, 0), (60, 60, 90)


def bmp(cells, cw, h):
    """24-bit bottom-up BMP of solid cells side by side (our own writer)."""
    w = cw * len(cells)
    stride = (w * 3 + 3) & ~3
    row = b"".join(bytes((c[2], c[1], c[0])) * cw for c in cells).ljust(stride, b"\0")
    pixels = row * h
    return (struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 0, 0, 0, 0) + pixels)


def write_skin():
    os.makedirs(SKIN, exist_ok=True)
    files = {"rgb.bmp": bmp([RED, GREEN, BLUE], 60, 30), "text12.bmp": bmp(TEXT_CELLS, 8, 24),
             "levelbg.bmp": bmp([LEVEL_BG], 260, 20), "levelfill.bmp": bmp([LEVEL_FILL], 200, 20),
             "selbg.bmp": bmp([SEL_BG], 200, 20), "knob.bmp": bmp([KNOB], 20, 20)}
    for name, data in files.items():
        with open(os.path.join(SKIN, name), "wb") as f:
            f.write(data)
    ini = """[Buttons]
Object1=rgb.bmp
Object1_width=60
Object1_height=30
[TextButton]
Object0=text12.bmp
Object0_width=8
Object0_height=24
[Level]
Object0=levelbg.bmp
Object0_width=260
Object0_height=20
Object1=levelfill.bmp
Object1_width=200
Object1_height=20
Object2_x=205
Object2_width=55
Object2_height=20
[Selector]
Object0=selbg.bmp
Object0_width=200
Object0_height=20
Object1=knob.bmp
Object1_width=20
Object1_height=20
"""
    with open(os.path.join(SKIN, "SkinInfo.ini"), "w", newline="\r\n") as f:
        f.write(ini)


class Log:
    def __init__(self):
        self.seen = 0

    def lines(self):
        try:
            return open(LOG).read().splitlines()
        except OSError:
            return []

    def until_mark(self):
        """Events since the last call, up to a MARK the demo writes on key M."""
        g.key("m")
        lines = g.wait_until(lambda: (lambda ls: ls if "MARK" in ls[self.seen:] else None)(self.lines()),
                             "MARK in the log")
        new = lines[self.seen:]
        end = new.index("MARK")
        self.seen += end + 1
        return new[:end]


BUTTONS = {101: (50, 35), 102: (150, 35), 103: (250, 35)}  # centre on screen, row 0


def centre(bid):
    x, y = BUTTONS[bid % 10 + 100]
    row = {100: 0, 110: 1, 200: 2, 210: 3}[bid - bid % 10]
    return x, y + 50 * row


def act(bid, inside):
    x, y = centre(bid)
    g.press(x, y)
    if inside:
        g.release()
    else:
        g.release(x, y + 200)  # drag off the button, then let go


def model(kind, check, inside, enabled):
    """Expected (events, new check) of one press and release."""
    if not enabled:
        return [], check
    ev = []
    if kind == "toggle":
        if inside:
            check = 1 - check
    elif kind == "latch":
        check = 1 if inside else 0
        ev.append("RELEASED %d" % check)
    if inside:
        ev.append("CLICKED %d" % check)
    return ev, check


def test_buttons_notify_in_order_and_show_their_cells():
    log = Log()
    log.seen = len(log.lines())
    rows = [(100, True, True), (110, True, False), (200, False, True), (210, False, False)]
    kinds = ["push", "toggle", "latch"]
    failures = []
    for base, strip, enabled in rows:
        for k, kind in enumerate(kinds):
            bid = base + 1 + k
            check = 0
            for step, inside in enumerate([True, True, False, True, False]):
                want, check = model(kind, check, inside, enabled)
                act(bid, inside)
                got = [" ".join(e.split()[0:1] + e.split()[2:]) for e in log.until_mark()
                       if int(e.split()[1]) == bid]
                if got != want:
                    failures.append("%d %s step %d (%s): %s, expected %s" %
                                    (bid, kind, step, "in" if inside else "out", got, want))
                shot = g.screenshot()
                x, y = centre(bid)
                if strip:
                    cell = BLUE if not enabled else GREEN if check else RED
                    if shot.pixel(x - 25, y - 10) != cell:
                        failures.append("%d %s step %d shows %s, expected %s" %
                                        (bid, kind, step, shot.pixel(x - 25, y - 10), cell))
                else:
                    red = shot.count(x - 30, y - 15, x + 30, y + 15, RED)
                    if (red > 0) != bool(check and enabled) or shot.pixel(x - 28, y - 13) != (43, 43, 43):
                        failures.append("%d %s step %d: caption red=%d with check %d" % (bid, kind, step, red, check))
    g.check(not failures, "\n  " + "\n  ".join(failures))


def test_held_push_button_shows_the_pressed_cell():
    x, y = centre(101)
    g.press(x, y)
    shot = g.wait_screen(lambda s: s.pixel(x - 25, y - 10) == GREEN, "cell 1 while held")
    g.release()
    Log().until_mark()
    shot = g.wait_screen(lambda s: s.pixel(x - 25, y - 10) == RED, "cell 0 after release")


def test_fast_second_click_is_a_second_press():
    log = Log()
    log.seen = len(log.lines())
    x, y = centre(101)
    g.move(x, y)
    g.xdo("click", "--repeat", 2, "--delay", 60, 1)
    got = [e for e in log.until_mark() if e.startswith("CLICKED 101")]
    g.check(len(got) == 2, "double click gave %s" % got)


def test_text_button_cells():
    y = 242
    cases = [("normal", 301, None, TEXT_CELLS[0:3]), ("pressed", 301, "hold", TEXT_CELLS[3:6]),
             ("disabled", 302, None, TEXT_CELLS[6:9])]
    for what, bid, hold, (left, middle, right) in cases:
        yy = y + (40 if bid == 302 else 0)
        if hold:
            g.press(120, yy)
        shot = g.wait_screen(lambda s: s.pixel(24, yy) == left, "%s left cell" % what,
                             save=os.path.join(OUT, "textbutton_%s.png" % what))
        for x, c in [(21, left), (27, left), (29, middle), (120, middle), (211, middle), (212, right), (218, right)]:
            g.check(shot.pixel(x, yy) == c, "%s text button at x=%d is %s, expected %s" % (what, x, shot.pixel(x, yy), c))
        if hold:
            g.release()
            Log().until_mark()


def test_level_bar_fill_text_and_no_repaint_when_unchanged():
    log = Log()
    log.seen = len(log.lines())
    y = 330
    g.key("4")
    shot = g.wait_screen(lambda s: s.pixel(20 + 79, y) == LEVEL_FILL and s.pixel(20 + 80, y) == LEVEL_BG,
                         "fill at 45 %%", save=os.path.join(OUT, "level45.png"))
    g.check(shot.count(20, y, 220, y + 1, LEVEL_FILL) == 80, "45 %% fills %d columns, expected 80 (40 %% of 200)"
            % shot.count(20, y, 220, y + 1, LEVEL_FILL))
    text = shot.bbox(225, 320, 280, 340, lambda p: p[0] > 120)
    g.check(text is not None, "no percentage text")
    g.key("4")
    g.key("9")
    lines = [l for l in log.until_mark() if l.startswith("LEVEL")]
    g.check(len(lines) == 3, "level log %s" % lines)
    paints = [int(l.split()[-1]) for l in lines]
    g.check(paints[1] == paints[0], "a repeated 45 repainted: %s" % lines)
    g.check(lines[2].startswith("LEVEL 100 ") and paints[2] > paints[1], "150 gave %s" % lines[2])
    shot = g.wait_screen(lambda s: s.count(20, y, 220, y + 1, LEVEL_FILL) == 200, "full bar")
    wide = shot.bbox(225, 320, 280, 340, lambda p: p[0] > 120)
    g.check(wide and wide[2] - wide[0] > text[2] - text[0], "'100 %%' not wider than '45 %%'")


def knob_left(shot):
    box = shot.bbox(20, 375, 220, 376, lambda p: p == KNOB)
    return box and box[0] - 20


def test_segment_selector_clicks_and_drag():
    log = Log()
    log.seen = len(log.lines())
    y = 380
    shot = g.screenshot()
    g.check(knob_left(shot) == 30, "knob starts at %s" % knob_left(shot))
    steps = [("left of the knob at cell 0", 20 + 5, [], 30),
             ("right of the knob", 20 + 150, ["SEGMENT 1"], 80)]
    for what, x, want, left in steps:
        g.click(x, y)
        got = [l for l in log.until_mark() if l.startswith("SEGMENT")]
        g.check(got == want, "%s: %s, expected %s" % (what, got, want))
        shot = g.wait_screen(lambda s: knob_left(s) == left, "knob at %d after %s" % (left, what))
    # Drag from the knob to the last cell: one message, on release.
    g.press(20 + 90, y)
    for x in range(100, 200, 10):
        g.move(20 + x, y)
    got = [l for l in log.until_mark() if l.startswith("SEGMENT")]
    g.check(got == [], "messages during the drag: %s" % got)
    g.release()
    got = [l for l in log.until_mark() if l.startswith("SEGMENT")]
    g.check(got == ["SEGMENT 3"], "drag release gave %s" % got)
    g.wait_screen(lambda s: knob_left(s) == 180, "knob in the last cell")
    g.click(20 + 195, 387)     # below the knob: nothing
    g.click(20 + 100, y)       # left of the knob: one cell back
    got = [l for l in log.until_mark() if l.startswith("SEGMENT")]
    g.check(got == ["SEGMENT 2"], "clicks at the last cell gave %s" % got)


def main():
    write_skin()
    folder = subprocess.run(["winepath", "-w", SKIN], stdout=subprocess.PIPE, text=True, check=True,
                            timeout=60).stdout.strip() + "\\"
    if os.path.exists(LOG):
        os.remove(LOG)
    prog = g.Program(DEMO, [folder, LOG])
    try:
        g.wait_window("Skin controls")
        g.wait_until(lambda: "READY" in Log().lines(), "the demo to start")
        g.screenshot(save=os.path.join(OUT, "controls.png"))
        g.main([test_buttons_notify_in_order_and_show_their_cells, test_held_push_button_shows_the_pressed_cell,
                test_fast_second_click_is_a_second_press, test_text_button_cells,
                test_level_bar_fill_text_and_no_repaint_when_unchanged, test_segment_selector_clicks_and_drag])
    finally:
        prog.stop()


main()
