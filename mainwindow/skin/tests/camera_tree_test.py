"""Camera tree under Xvfb: label colours, check marks and drag and drop.

usage: camera_tree_test.py DEMO.exe OUTDIR
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "harness"))
import guitest as g  # noqa: E402

DEMO, OUT = sys.argv[1], sys.argv[2]
LOG = os.path.join(OUT, "tree.log")
MOTION, SELECTED, WHITE = (224, 0, 255), (255, 241, 0), (255, 255, 255)


class Log:
    seen = 0

    def new(self):
        lines = open(LOG).read().splitlines()
        out = lines[self.seen:]
        self.seen = len(lines)
        return out

    def items(self):
        g.key("m")
        line = g.wait_until(lambda: next((l for l in self.new() if l.startswith("ITEMS")), None), "ITEMS")
        out = {}
        for part in line.split("|")[1:]:
            name, value = part.split("=")
            out[name] = value if name == "selected" else [int(v) for v in value.split(",")]
        return out


def label_box(item):
    _, x, y, w, h = item
    return x, y, x + w, y + h


def drag(fx, fy, tx, ty):
    g.press(fx, fy)
    # Well past the drag threshold first, then to the target.
    for k in range(1, 5):
        g.move(fx + 10 * k, fy + 10 * k)
    sx, sy = fx + 40, fy + 40
    for k in range(1, 9):
        g.move(sx + (tx - sx) * k // 8, sy + (ty - sy) * k // 8)
    g.release()


def test_camera_tree():
    if os.path.exists(LOG):
        os.remove(LOG)
    log = Log()
    with g.Program(DEMO, [LOG]) as p:
        g.wait_window("Camera tree")
        g.wait_until(lambda: os.path.exists(LOG) and "READY" in open(LOG).read(), "the demo")
        log.new()
        items = log.items()
        shot = g.screenshot(save=os.path.join(OUT, "tree.png"))
        # Labels: a camera with a motion alarm in magenta, one under the
        # second root and the roots in white.
        for name, motion in [("Cam 2", True), ("Cam 9", False), ("Cameras", False), ("Cam 1", False)]:
            n = shot.count(*label_box(items[name]), MOTION)
            w = shot.count(*label_box(items[name]), WHITE)
            g.check((n > 0) == motion and (w > 0) != motion, "%s: %d magenta, %d white pixels" % (name, n, w))
        # A click on a label selects without a check message.
        x0, y0, x1, y1 = label_box(items["Cam 1"])
        g.click(x0 + 4, (y0 + y1) // 2)
        items = log.items()
        g.check(items["selected"] == "Cam 1", "selected %s" % items["selected"])
        g.check(not [l for l in log.new() if l.startswith("CHECK")], "a label click reported a check change")
        shot = g.screenshot()
        g.check(shot.count(*label_box(items["Cam 1"]), SELECTED) > 0, "selected label is not yellow")
        # A click on the icon toggles the mark and reports it.
        g.click(x0 - 9, (y0 + y1) // 2)
        items = log.items()
        checks = [l for l in log.new() if l.startswith("CHECK")]
        g.check(items["Cam 1"][0] == 1, "Cam 1 image %d after a click on its mark" % items["Cam 1"][0])
        g.check(checks == [] or checks == ["CHECK Cam 1 0"], "checks %s" % checks)
        # The root's mark sets every checkable child, with one message.
        rx0, ry0, _, ry1 = label_box(items["Cameras"])
        g.click(rx0 - 9, (ry0 + ry1) // 2)
        items = log.items()
        lines = [l for l in open(LOG).read().splitlines() if l.startswith("CHECK")]
        g.check(lines == ["CHECK Cam 1 0", "CHECK Cameras 0"], "check messages %s" % lines)
        g.check([items[n][0] for n in ("Cameras", "Cam 1", "Cam 2", "Cam 3")] == [1, 1, 2, 1],
                "images after the root's mark: %s" % items)
        # The icons of bitmap 147: check marks set, a connected camera green.
        shot = g.screenshot()
        for name, colour in [("Cam 1", (0, 110, 200)), ("Cameras", (0, 110, 200)), ("Cam 2", (40, 200, 90))]:
            x0, y0, _, y1 = label_box(items[name])
            g.check(shot.count(x0 - 19, y0, x0 - 1, y1, colour) > 3, "%s has no icon in %s" % (name, colour))
        # Drops: on the video window, on the own tree, elsewhere, and a root.
        c3 = label_box(items["Cam 3"])
        other = label_box(items["Other"])
        cases = [("video", (440, 170), ["DROPAT 3"]), ("tree", ((other[0] + other[2]) // 2, other[1] + 4),
                                                        ["DROPTREE Cam 3|Other"]),
                 ("nowhere", (285, 360), [])]
        # Each drag starts at another point of the label, so that two
        # presses in a row never make a double click.
        for k, (what, (tx, ty), want) in enumerate(cases):
            drag(c3[0] + 4 + 10 * k, c3[1] + 4 + 3 * (k % 2), tx, ty)
            g.key("m")
            got = g.wait_until(lambda: (lambda ls: ls if any(l.startswith("ITEMS") for l in ls) else None)(log.new()),
                               "log after the drop")
            drops = [l for l in got if l.startswith("DROP")]
            g.check(drops == want, "drop %s: %s, expected %s" % (what, drops, want))
        drag(other[0] + 6, other[1] + 4, 440, 170)
        g.key("m")
        got = g.wait_until(lambda: (lambda ls: ls if any(l.startswith("ITEMS") for l in ls) else None)(log.new()),
                           "log after dragging a root")
        g.check([l for l in got if l.startswith("DROP")] == [], "a root item was dropped")
        p.stop()


g.main([test_camera_tree])
