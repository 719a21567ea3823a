"""The running utility as its GUI tests see it: started under the
harness's Xvfb and wineserver, read through the window inspector, driven by
real input (tests/harness/guitest.py).

Every wait has a deadline; none depends on how fast the machine is."""
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "harness"))
import guitest as g  # noqa: E402

TITLE = "Zarvo IP Utility"
DIALOG = "Assign IP address"


def children(win, cls=None, ident=None):
    return [c for c in win["children"] if (cls is None or c["class"].lower() == cls.lower())
            and (ident is None or c["id"] == ident)]


def child(win, cls=None, ident=None):
    found = children(win, cls, ident)
    if not found:
        raise g.GuiTestError("no %s %s in %s" % (cls, ident, win["text"]))
    return found[0]


def centre(rect):
    return (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2


class Utility:
    def __init__(self, program, inspector, env):
        self.inspector = inspector
        self.prog = g.Program(program, env=env)
        g.wait_window(TITLE, 60)
        self.wait(lambda s: self.main(s) is not None, "the main window")

    def close(self):
        self.prog.stop()

    # ---- reading
    def snapshot(self):
        r = subprocess.run(["wine", self.inspector], capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise g.GuiTestError("inspector: %s" % r.stderr[-300:])
        return json.loads(r.stdout)

    def wait(self, pred, what, deadline=60):
        """Inspects until pred(snapshot) is true; returns that value."""
        last = {}

        def attempt():
            last["s"] = self.snapshot()
            return pred(last["s"])
        try:
            return g.wait_until(attempt, what, deadline, interval=0.2)
        except g.GuiTestError:
            raise g.GuiTestError("gave up waiting for %s; last: %s" % (what, self.describe(last.get("s"))))

    @staticmethod
    def describe(s):
        if not s:
            return "nothing"
        return "; ".join("%s[%s] %s" % (w["class"], w["text"], [c["text"] for c in w["children"] if c["text"]][:8])
                         for w in s["windows"])

    @staticmethod
    def main(s):
        for w in s["windows"]:
            if w["text"] == TITLE and children(w, "SysListView32"):
                return w
        return None

    @staticmethod
    def dialog(s, title=DIALOG):
        for w in s["windows"]:
            if w["text"] == title and w["class"] == "#32770" and children(w, None, 1002):
                return w
        return None

    @staticmethod
    def message_boxes(s):
        """(caption, text, window) of every message box on the screen."""
        out = []
        for w in s["windows"]:
            if w["class"] != "#32770":
                continue
            texts = [c["text"] for c in children(w, "Static") if c["text"]]
            buttons = children(w, "Button")
            if texts and len(buttons) == 1 and buttons[0]["text"] == "OK":
                out.append((w["text"], texts[0], w))
        return out

    def list_view(self, s):
        return child(self.main(s), "SysListView32")

    def rows(self, s):
        return self.list_view(s)["rows"]

    def status(self, s):
        return child(self.main(s), "msctls_statusbar32")["parts"]

    # ---- acting
    def click_row(self, s, index, button=1, double=False):
        x, y = centre(self.list_view(s)["rowRects"][index])
        x = self.list_view(s)["rowRects"][index][0] + 60  # inside the name column
        g.move(x, y)
        g.xdo("click", "--repeat", 2 if double else 1, "--delay", 80, button)

    def click_header(self, s, column, offset=0):
        """A click on the column's header; a second click on the same header
        needs another offset, or the two make a double click."""
        lv = self.list_view(s)
        header = next(c for c in self.main(s)["children"] if c["hwnd"] == lv["header"])
        x = header["rect"][0] + sum(lv["columns"][:column]) + lv["columns"][column] // 2 + offset
        g.click(x, centre(header["rect"])[1])

    def toolbar_button(self, s, command):
        bar = child(self.main(s), "ToolbarWindow32")
        return next(b for b in bar["buttons"] if b["id"] == command)

    def click_toolbar(self, s, command):
        g.click(*centre(self.toolbar_button(s, command)["rect"]))

    def dismiss(self, caption, text, deadline=60):
        """Waits for the message box with this text, closes it with a real
        click on its OK button, and waits until it is gone."""
        box = self.wait(lambda s: next((b for b in self.message_boxes(s) if b[0] == caption and b[1] == text), None),
                        "the message '%s'" % text, deadline)
        ok = child(box[2], "Button")
        g.click(*centre(ok["rect"]))
        self.wait(lambda s: all(b[2]["hwnd"] != box[2]["hwnd"] for b in self.message_boxes(s)),
                  "the message '%s' to close" % text)
        return box

    def no_message_boxes(self, s):
        boxes = [(c, t) for c, t, _ in self.message_boxes(s)]
        g.check(not boxes, "unexpected message boxes: %s" % boxes)
