#!/usr/bin/python3
"""The live stream window in its test program (live_stream_demo) under Wine
and Xvfb, over the real engines and key client, against the camera
simulator in the namespace of the wineserver; read through screenshots and
driven by real keys.

usage: live_stream_test.py DEMO OUTDIR   (under winerun --netns --exec)

Six cameras, five in the layout slots 0 to 4 of the four-pane layout and
one in none: all connect; every pane shows moving video; the Right key
turns to the second page (slot 4's camera moves in its first pane, the
other panes are empty) and Left back; a camera whose stream the simulator
drops is reopened; quitting closes the streams.
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "harness"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "camsim", "tests"))
import guitest as g  # noqa: E402
import simharness  # noqa: E402

DEMO, OUT = sys.argv[1], sys.argv[2]
SMALL = {"media": {"width": 320, "height": 240, "fps": 25, "seconds": 8}}


class Demo:
    def __init__(self, sim):
        self.dir = os.path.join(OUT, "live-demo")
        os.makedirs(self.dir, exist_ok=True)
        self.log_path = os.path.join(self.dir, "demo.log")
        self.commands = os.path.join(self.dir, "commands.txt")
        open(self.commands, "w").close()
        cams = os.path.join(self.dir, "cameras.txt")
        with open(cams, "w") as f:
            for i, c in enumerate(sim.info["cameras"]):
                f.write("%s %s admin 1234 %d\n" % (c["ip"], c["mac"], i if i < 5 else -1))
        win = lambda p: "Z:" + p.replace("/", "\\")  # noqa: E731
        self.prog = g.Program(DEMO, [win(self.log_path), win(cams), win(self.commands)], cwd=os.path.dirname(DEMO),
                              env={"LUMIVEX_CREDENTIAL_KEY": sim.key_file})

    def lines(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path) as f:
            return [line.split() for line in f.read().splitlines() if line]

    def wait(self, pred, what, deadline=60):
        return g.wait_until(lambda: pred(self.lines()), what, deadline)

    def command(self, text):
        with open(self.commands, "a") as f:
            f.write(text + "\n")


def panes(video):
    x, y, w, h = video
    return [(x + (i % 2) * w // 2, y + (i // 2) * h // 2, w // 2, h // 2) for i in range(4)]


def moving(a, b, pane):
    """Points of a 20 x 15 grid inside the pane that differ between two shots."""
    x, y, w, h = pane
    n = 0
    for j in range(15):
        for i in range(20):
            px, py = x + 4 + i * (w - 8) // 20, y + 4 + j * (h - 8) // 15
            if not g.close(a.pixel(px, py), b.pixel(px, py), 6):
                n += 1
    return n


def moving_panes(video, tag):
    a = g.screenshot(save=os.path.join(OUT, "live-%s-a.png" % tag))
    time.sleep(0.8)
    b = g.screenshot(save=os.path.join(OUT, "live-%s-b.png" % tag))
    return [moving(a, b, p) for p in panes(video)]


def main():
    sim = simharness.Sim([{"ip": "127.0.0.%d" % (i + 2)} for i in range(6)], ["--no-mdns", "--no-ssdp"],
                         defaults=SMALL)
    demo = None
    try:
        demo = Demo(sim)
        video = [int(v) for v in demo.wait(lambda ls: [l for l in ls if l[0] == "VIDEO"], "the live window")[0][1:5]]
        demo.wait(lambda ls: {l[1] for l in ls if l[0] == "CONNECTED" and l[2] == "0"} == {"0", "1", "2", "3", "4", "5"},
                  "six cameras connected")

        def all_move():
            m = moving_panes(video, "live")
            return m if all(v > 20 for v in m) else None
        g.wait_until(all_move, "video moving in all four panes", 30, interval=0.5)
        print("PASS every pane shows its camera's moving video")

        demo.command("layout 1")
        demo.wait(lambda ls: [l for l in ls if l[0] == "LAYOUT"], "the layout applied")
        g.click(video[0] + video[2] // 4, video[1] + video[3] // 4)
        time.sleep(0.5)
        pressed = time.monotonic()
        g.key("Right")

        def page2():
            m = moving_panes(video, "page2")
            return m[0] > 20 and max(m[1:]) == 0
        g.wait_until(page2, "the second page: slot 4's camera and three empty panes", 20, interval=0.5)
        print("PASS the second page shows slot 4's camera and nothing else")
        # A figure, not a bound: from the key press to the screenshot that
        # showed the new page (screenshots take their own time).
        print("figure: key press to the new page on screen within %.0f ms" % ((time.monotonic() - pressed) * 1000))
        g.key("Left")
        g.wait_until(all_move, "video again on the first page", 20, interval=0.5)
        print("PASS back on the first page the video moves again")

        sim.control(do="close", camera="127.0.0.2")
        demo.wait(lambda ls: [l for l in ls if l[0] == "EXCEPTION" and l[1] == "0"], "the lost stream reported")
        demo.wait(lambda ls: len([l for l in ls if l[0] == "CONNECTED" and l[1] == "0" and l[2] == "0"]) >= 2,
                  "the lost camera reopened", 30)
        g.wait_until(all_move, "its video back", 30, interval=0.5)
        g.check(len(sim.log("stream", "rqst", "127.0.0.2")) == 2, "one new stream request for the lost camera")
        g.check(len(sim.log("stream", "rqst", "127.0.0.7")) == 1, "the camera in no pane streams too")
        print("PASS a dropped stream is reopened and shown")

        demo.command("counters")
        demo.command("quit")
        g.check(demo.prog.wait(60) is not None, "the demo ends")
        destroyed = [l for l in demo.lines() if l[0] == "DESTROYED"]
        g.check(destroyed, "the live window closed its streams and engines")
        g.wait_until(lambda: len(sim.log("stream", "peer_gone")) >= 7, "every stream closed by the viewer", 20)
        print("PASS quitting closes every stream (%s ms)" % destroyed[0][1])
    finally:
        if demo:
            demo.prog.stop()
        sim.close()


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print("FAIL", e)
        sys.exit(1)
    print("0 failures")
