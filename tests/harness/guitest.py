"""Helpers for GUI tests under the harness's private Xvfb display.

A test runs through `winerun --exec` (lumivex_script_test ... WINE), so
WINEPREFIX, DISPLAY and a wineserver are ready. These helpers start Wine
programs, wait for their windows, read the screen through ImageMagick's
`import` and drive the programs with real input through xdotool.
Every wait has a deadline; nothing here depends on how fast the machine is.
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

DEFAULT_DEADLINE = 60.0


class GuiTestError(AssertionError):
    pass


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, **kw)


class Program:
    """A Wine program started for a test; always ended by its own id."""

    def __init__(self, path, args=(), cwd=None, env=None):
        full_env = dict(os.environ)
        if env:
            full_env.update(env)
        # Output goes to a file, never to a pipe nobody reads (a full pipe
        # would stop the program).
        self.output = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(["wine", path, *args], cwd=cwd, env=full_env,
                                     stdout=self.output, stderr=subprocess.STDOUT)

    def text(self):
        """Everything the program (and Wine for it) has written so far."""
        self.output.seek(0)
        return self.output.read().decode("utf-8", "replace")

    def wait(self, deadline=DEFAULT_DEADLINE):
        try:
            self.proc.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            raise GuiTestError("program did not end")
        return self.proc.returncode

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=30)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def wait_until(pred, what, deadline=DEFAULT_DEADLINE, interval=0.1):
    """Polls pred() until it returns a true value, which is returned."""
    end = time.monotonic() + deadline
    while True:
        value = pred()
        if value:
            return value
        if time.monotonic() > end:
            raise GuiTestError("gave up waiting for " + what)
        time.sleep(interval)


def find_windows(name):
    """X window ids whose title is exactly `name`."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
    return [int(w) for w in r.stdout.split()]


def window_names(part):
    """Titles of the visible X windows whose title contains `part`."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", part, "getwindowname", "%@"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
    return r.stdout.decode("utf-8", "replace").splitlines()


def wait_window(name, deadline=DEFAULT_DEADLINE):
    return wait_until(lambda: find_windows(name), "window '%s'" % name, deadline)[0]


class Screen:
    """One screenshot of the root window as 8-bit RGB."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x0, y0, x1, y1):
        """Pixels of the rectangle x0 <= x < x1, y0 <= y < y1, row by row."""
        return [self.pixel(x, y) for y in range(y0, y1) for x in range(x0, x1)]

    def count(self, x0, y0, x1, y1, colour, tol=0):
        return sum(1 for p in self.region(x0, y0, x1, y1) if close(p, colour, tol))

    def bbox(self, x0, y0, x1, y1, pred):
        """Bounding box (x0, y0, x1, y1, exclusive) of pixels where pred holds."""
        xs, ys = [], []
        for y in range(y0, y1):
            for x in range(x0, x1):
                if pred(self.pixel(x, y)):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        return min(xs), min(ys), max(xs) + 1, max(ys) + 1

    def save_png(self, path):
        raw = b"".join(b"\0" + bytes(self.data[y * self.width * 3:(y + 1) * self.width * 3])
                       for y in range(self.height))

        def chunk(kind, body):
            c = struct.pack(">I", len(body)) + kind + body
            return c + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


def close(p, colour, tol=0):
    return all(abs(a - b) <= tol for a, b in zip(p, colour))


def screenshot(save=None):
    """Reads the whole root window; with `save`, also writes it as a PNG."""
    geom = run(["xdotool", "getdisplaygeometry"]).stdout.split()
    width, height = int(geom[0]), int(geom[1])
    data = run(["import", "-window", "root", "-depth", "8", "rgb:-"]).stdout
    if len(data) != width * height * 3:
        raise GuiTestError("screenshot has %d bytes, expected %d" % (len(data), width * height * 3))
    shot = Screen(width, height, data)
    if save:
        shot.save_png(save)
    return shot


def wait_screen(pred, what, deadline=DEFAULT_DEADLINE, save=None):
    """Takes screenshots until pred(screen) holds; returns that screen."""
    last = [None]

    def attempt():
        last[0] = screenshot()
        return last[0] if pred(last[0]) else None

    try:
        shot = wait_until(attempt, what, deadline, interval=0.2)
    except GuiTestError:
        if save and last[0] is not None:
            last[0].save_png(save)
        raise
    if save:
        shot.save_png(save)
    return shot


def xdo(*args):
    run(["xdotool", *[str(a) for a in args]])


def pointer():
    out = run(["xdotool", "getmouselocation", "--shell"]).stdout.decode()
    vals = dict(line.split("=", 1) for line in out.split())
    return int(vals["X"]), int(vals["Y"])


def move(x, y):
    # xdotool's own --sync waits for a motion event, which never comes when
    # the pointer is already there; poll the pointer instead.
    xdo("mousemove", x, y)
    wait_until(lambda: pointer() == (x, y), "the pointer at %d,%d" % (x, y), deadline=10, interval=0.02)


def click(x, y, button=1):
    move(x, y)
    xdo("click", button)


def press(x, y, button=1):
    move(x, y)
    xdo("mousedown", button)


def release(x=None, y=None, button=1):
    if x is not None:
        move(x, y)
    xdo("mouseup", button)


def _root_window():
    out = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "Window id:" in line:
            return str(int(line.split("Window id:")[1].split()[0], 16))
    return ""


def _wait_for_keyboard_focus(timeout=20.0):
    # There is no window manager under Xvfb: Wine gives a new window the X
    # input focus some time after it appears, and a key typed before that
    # goes to the root window and is lost.
    root = _root_window()
    end = time.time() + timeout
    while time.time() < end:
        r = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True)
        focus = r.stdout.strip() if r.returncode == 0 else ""
        if focus and focus != root and focus != "1":
            return
        time.sleep(0.05)


def key(name, window=None):
    if window:
        xdo("key", "--window", window, name)
    else:
        _wait_for_keyboard_focus()
        xdo("key", name)


class Inspector:
    """The window inspector (tests/inspector): reads the windows of the
    programs under the same wineserver. Every answer is a list of JSON
    objects, one per line the inspector printed."""

    def __init__(self, path):
        self.path = path

    def run(self, *args, deadline=60, retry=True):
        cmd = ["wine", self.path, *[str(a) for a in args]]
        try:
            r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=min(deadline, 20) if retry else deadline)
        except subprocess.TimeoutExpired:
            if not retry:
                raise
            # A Wine program started while another one is starting has been
            # seen to hang before it runs a line of its own: a reading
            # command is run once more (never one that posts or changes).
            r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=deadline)
        if r.returncode != 0:
            raise GuiTestError("inspector %s: exit %d %s" % (" ".join(map(str, args)), r.returncode,
                                                             r.stderr.decode("utf-8", "replace")[-300:]))
        return [json.loads(line) for line in r.stdout.decode("latin-1").splitlines() if line.startswith(("{", "["))]

    def windows(self):
        return self.run("windows")

    def top(self, text, cls=None, visible=True):
        """Top-level windows with this text (and class), visible ones only by default."""
        return [w for w in self.windows() if w["text"] == text and (cls is None or w["class"] == cls)
                and (w["visible"] or not visible)]

    def wait_top(self, text, cls=None, deadline=DEFAULT_DEADLINE):
        return wait_until(lambda: self.top(text, cls), "top-level window '%s'" % text, deadline, interval=0.3)[0]

    def dump(self, hwnd):
        """The window and its descendants, parents first."""
        return self.run("dump", hwnd)

    def children(self, hwnd):
        """The direct children of a window by control id."""
        return {w["id"]: w for w in self.dump(hwnd) if w["parent"] == hwnd}

    def tree(self, hwnd):
        return self.run("tree", hwnd)

    def listview(self, hwnd):
        return self.run("listview", hwnd)

    def text(self, hwnd):
        return self.run("text", hwnd)[0]["text"]

    def set_text(self, hwnd, text):
        self.run("settext", hwnd, text, retry=False)

    def button(self, hwnd):
        return self.run("button", hwnd)[0]

    def progress(self, hwnd):
        return self.run("progress", hwnd)[0]

    def post(self, hwnd, msg, wp=0, lp=0):
        self.run("post", hwnd, msg, wp, lp, retry=False)

    def send(self, hwnd, msg, wp=0, lp=0, deadline=90):
        return self.run("send", hwnd, msg, wp, lp, deadline=deadline, retry=False)[0]["result"]

    def display(self):
        return self.run("display")[0]

    def set_display(self, width, height):
        return self.run("set-display", width, height, retry=False)[0]["result"]

    def count_display_changes(self, stop_file, seconds):
        """Starts a counter of WM_DISPLAYCHANGE; returns (process, read) where
        read() ends it (through stop_file) and answers the count."""
        out = tempfile.TemporaryFile()
        proc = subprocess.Popen(["wine", self.path, "count-displaychange", stop_file, str(seconds)],
                                stdout=out, stderr=subprocess.DEVNULL)

        def lines():
            out.seek(0)
            return [json.loads(l) for l in out.read().decode().splitlines() if l.startswith("{")]

        wait_until(lambda: any("ready" in l for l in lines()), "the display-change counter", 60)

        def read():
            open(stop_file, "w").close()
            proc.wait(timeout=seconds + 30)
            return [l for l in lines() if "displaychanges" in l][0]["displaychanges"]

        return proc, read


WM_CLOSE = 0x10
WM_QUERYENDSESSION = 0x11
WM_ENDSESSION = 0x16


def check(cond, message):
    if not cond:
        raise GuiTestError(message)


def main(tests):
    """Runs test functions in order, prints one line each, exit code 1 on failure."""
    failed = 0
    for t in tests:
        try:
            t()
            print("PASS", t.__name__)
        except Exception as e:  # noqa: BLE001 - a test reports every failure
            failed += 1
            print("FAIL", t.__name__ + ":", e)
        sys.stdout.flush()
    sys.exit(1 if failed else 0)
