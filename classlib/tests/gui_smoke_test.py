"""GUI smoke test: the class-library demo program under Xvfb, read by pixels.

Usage: gui_smoke_test.py PROGRAM.exe OUTPUT_DIR
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "harness"))
import guitest as g  # noqa: E402

PROGRAM, OUT = sys.argv[1], sys.argv[2]
BACKGROUND = (16, 32, 48)
MAGENTA = (255, 0, 255)


def white(p):
    return min(p) >= 200


def test_paint_ddraw_timer_input_and_close():
    with g.Program(PROGRAM) as prog:
        g.wait_window("Lumivex GUI smoke")
        # The timer's fifth tick turns the marker magenta; wait for it, so
        # everything else has been painted too.
        shot = g.wait_screen(lambda s: s.pixel(150, 530) == MAGENTA, "the timer marker",
                             save=os.path.join(OUT, "smoke.png"))
        # The frame is borderless at 0,0 and 1024 x 768: its background
        # reaches both far corners, the screen beyond it is not ours.
        for x, y, want in [(0, 0, BACKGROUND), (1023, 767, BACKGROUND), (99, 99, BACKGROUND),
                           (100, 100, (255, 0, 0)), (299, 199, (255, 0, 0)),
                           (300, 100, (0, 255, 0)), (499, 199, (0, 255, 0)), (500, 150, BACKGROUND),
                           (100, 500, MAGENTA), (199, 559, MAGENTA), (200, 530, BACKGROUND)]:
            g.check(shot.pixel(x, y) == want, "pixel %d,%d is %s, expected %s" % (x, y, shot.pixel(x, y), want))
        g.check(shot.pixel(1024, 100) != BACKGROUND and shot.pixel(100, 768) != BACKGROUND,
                "the frame is larger than 1024 x 768")
        # DirectDraw: the system-memory block, exactly 256 x 128 at 600,100.
        blue, orange = (0, 0, 255), (255, 128, 0)
        g.check(shot.count(600, 100, 728, 228, blue, tol=2) == 128 * 128, "left half of the block is not blue")
        g.check(shot.count(728, 100, 856, 228, orange, tol=2) == 128 * 128, "right half of the block is not orange")
        g.check(shot.pixel(599, 150) == BACKGROUND and shot.pixel(856, 150) == BACKGROUND
                and shot.pixel(700, 228) == BACKGROUND, "the block spills over its rectangle")
        # Text: Arial 13 px; the bold line is wider than the regular one
        # and both have the ink height of 13 px capitals.
        bold = shot.bbox(90, 290, 400, 330, white)
        regular = shot.bbox(90, 330, 400, 370, white)
        g.check(bold and regular, "text missing: bold %s, regular %s" % (bold, regular))
        for box in (bold, regular):
            g.check(8 <= box[3] - box[1] <= 13, "text ink height %d" % (box[3] - box[1]))
            g.check(box[0] >= 100 and box[0] <= 102, "text starts at x=%d" % box[0])
        g.check(bold[2] - bold[0] > regular[2] - regular[0],
                "bold text (%d px) is not wider than regular (%d px)" % (bold[2] - bold[0], regular[2] - regular[0]))
        # A real click paints a cyan square around the point.
        g.click(400, 650)
        shot = g.wait_screen(lambda s: s.pixel(400, 650) == (0, 255, 255), "the click square")
        g.check(shot.bbox(380, 630, 420, 670, lambda p: p == (0, 255, 255)) == (395, 645, 405, 655),
                "click square misplaced")
        # Escape closes the frame; the program ends with 0 only when the
        # frame object deleted itself after its window.
        g.key("Escape")
        rc = prog.wait()
        g.check(rc == 0, "exit code %d" % rc)


g.main([test_paint_ddraw_timer_input_and_close])
