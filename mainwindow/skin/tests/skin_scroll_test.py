"""Skinned scroll bars on a tree of 200 items, under Xvfb with real input.

usage: skin_scroll_test.py DEMO.exe OUTDIR
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "harness"))
import guitest as g  # noqa: E402

DEMO, OUT = sys.argv[1], sys.argv[2]
LOG = os.path.join(OUT, "scroll.log")
STRIP = os.path.join(os.path.dirname(DEMO), "Skin", "Scrollbar.bmp")
PROGRAMS = []  # their output is checked for heap reports at the end


def strip_cell(col, row, s=16):
    """Pixels of one strip cell, top-down rows of RGB tuples."""
    data = open(STRIP, "rb").read()
    w, h = struct.unpack_from("<ii", data, 18)
    stride = (w * 3 + 3) & ~3
    out = []
    for y in range(row * s, row * s + s):
        r = h - 1 - y
        out.append([(data[54 + r * stride + 3 * x + 2], data[54 + r * stride + 3 * x + 1], data[54 + r * stride + 3 * x])
                    for x in range(col * s, col * s + s)])
    return out


def shows_cell(shot, x, y, cell):
    return all(shot.pixel(x + i, y + j) == cell[j][i] for j in range(len(cell)) for i in range(len(cell[0])))


def strip_colours():
    data = open(STRIP, "rb").read()
    w, h = struct.unpack_from("<ii", data, 18)
    stride = (w * 3 + 3) & ~3
    return {(data[54 + y * stride + 3 * x + 2], data[54 + y * stride + 3 * x + 1], data[54 + y * stride + 3 * x])
            for y in range(h) for x in range(w)}


class Log:
    seen = 0

    def ask(self):
        g.key("m")

        def got():
            lines = open(LOG).read().splitlines()
            firsts = [i for i, l in enumerate(lines) if l.startswith("FIRST") and i >= self.seen]
            return (lines, firsts[-1]) if firsts else None
        lines, at = g.wait_until(got, "FIRST in the log")
        self.seen = at + 1
        out = {}
        for l in lines[at:at + 4]:
            parts = l.split()
            out[parts[0]] = [int(v) for v in parts[1:]]
        return out


def test_tree_scrolls_through_the_skinned_bar():
    if os.path.exists(LOG):
        os.remove(LOG)
    log = Log()
    with g.Program(DEMO, [LOG]) as p:
        PROGRAMS.append(p)
        g.wait_window("Skin scroll")
        g.wait_until(lambda: os.path.exists(LOG) and "READY" in open(LOG).read(), "the demo")
        st = log.ask()
        first, visible = st["FIRST"]
        x, y, w, h, shown = st["VBAR"]
        g.check(first == 0 and visible > 5, "start %s" % st["FIRST"])
        g.check(shown == 1 and w == 16, "vertical bar %s" % st["VBAR"])
        g.check(st["HBAR"][4] == 0, "horizontal bar shown for a tree without one")
        # The bar column shows only strip colours: no system scroll bar.
        colours = strip_colours()
        shot = g.wait_screen(lambda s: all(s.pixel(x + i, y + j) in colours
                                           for i in range(w) for j in range(0, h, 3)),
                             "only strip colours in the bar", save=os.path.join(OUT, "scroll.png"))
        g.check(shot.count(x - 20, y, x, y + h, (192, 192, 192)) == 0, "system scroll bar pixels beside the bar")
        # The down arrow in each state shows its strip cell: normal, hot
        # under the mouse, pressed while held.
        ax, ay = x, y + h - 16
        g.check(shows_cell(shot, ax, ay, strip_cell(1, 0)), "down arrow is not the normal cell")
        g.move(ax + 8, ay + 8)
        g.wait_screen(lambda sh: shows_cell(sh, ax, ay, strip_cell(1, 1)), "the hot down arrow")
        g.move(ax + 8, ay - 60)
        g.wait_screen(lambda sh: shows_cell(sh, ax, ay, strip_cell(1, 0)), "the down arrow normal again")
        g.press(x + 8, y + 8)  # the up arrow at the top: pressed look, nothing to scroll
        g.wait_screen(lambda sh: shows_cell(sh, x, y, strip_cell(0, 2)), "the pressed up arrow")
        g.release(x + 8, y + 60)
        g.wait_screen(lambda sh: shows_cell(sh, x, y, strip_cell(0, 0)), "the up arrow released")
        g.check(log.ask()["FIRST"][0] == 0, "the up arrow at the top scrolled")
        # Lines: each click on the down arrow scrolls by one item.
        for want in (1, 2):
            g.click(x + w // 2, y + h - 6)
            got = log.ask()["FIRST"][0]
            g.check(got == want, "after a click on the down arrow the first item is %d, expected %d" % (got, want))
        g.click(x + w // 2, y + 6)
        g.check(log.ask()["FIRST"][0] == 1, "up arrow")
        # Page: a click on the track below the thumb moves by about a page.
        g.click(x + w // 2, y + h - 30)
        got = log.ask()["FIRST"][0]
        g.check(got > 1 + visible // 2, "page down moved to %d" % got)
        # Drag the thumb to the end: the last item comes into view.
        thumb_y = g.wait_until(lambda: next((j for j in range(y + 16, y + h - 16)
                                             if g.screenshot().pixel(x + w // 2, j) in colours
                                             and g.screenshot().pixel(x + 1, j) != g.screenshot().pixel(x + 1, y + h - 20)),
                                            None), "the thumb")
        g.press(x + w // 2, thumb_y + 3)
        for k in range(1, 11):
            g.move(x + w // 2, thumb_y + 3 + (h - (thumb_y - y)) * k // 10)
        g.release()
        st = log.ask()
        g.check(st["FIRST"][0] + visible >= 200 and st["FIRST"][0] == 200 - visible,
                "after dragging to the end the first item is %d (visible %d)" % (st["FIRST"][0], visible))
        g.screenshot(save=os.path.join(OUT, "scroll_end.png"))
        # Destroying the control undoes the wrapping and deletes the frame.
        g.key("d")
        g.wait_until(lambda: "DESTROYED" in open(LOG).read(), "the tree destroyed")
        line = [l for l in open(LOG).read().splitlines() if l.startswith("DESTROYED")][0]
        g.check(line == "DESTROYED frame 0 tree 0", line)
        g.check(p.running(), "the demo ended when the tree was destroyed")


def test_closing_the_window_with_a_wrapped_tree():
    if os.path.exists(LOG):
        os.remove(LOG)
    with g.Program(DEMO, [LOG]) as p:
        PROGRAMS.append(p)
        g.wait_window("Skin scroll")
        g.wait_until(lambda: os.path.exists(LOG) and "READY" in open(LOG).read(), "the demo")
        g.key("q")
        g.check(p.wait() == 0, "the program did not end cleanly")
    for prog in PROGRAMS:
        bad = [l for l in prog.text().splitlines() if ":heap:" in l]
        g.check(not bad, "heap checking reported: %s" % bad[:3])


g.main([test_tree_scrolls_through_the_skinned_bar, test_closing_the_window_with_a_wrapped_tree])
