"""The print dialog under Xvfb with real input, printing for real: Wine's
PostScript driver into a CUPS-PDF queue of a cupsd of the test's own
(private_cups.py), the PDF read back with poppler's pdfinfo, pdftotext,
pdfimages and pdftoppm.

usage: print_dialog_gui_test.py HOST.exe OUTDIR

Runs under winerun --exec inside a mount namespace of its own. The host
(print_dialog_host.cpp) writes the RGB of each cell's picture to OUTDIR;
screenshots and PDFs stay in OUTDIR.
"""
import os
import shutil
import subprocess
import sys
import time

HOST, OUT = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "harness"))
sys.path.insert(0, os.path.dirname(__file__))
import guitest as g  # noqa: E402
from private_cups import PrivateCups  # noqa: E402

LOG = os.path.join(OUT, "print.log")
QUEUE = "LumivexPDF"
CELLS = "0,1,2,3,5"
SIZES = {0: (352, 288), 1: (176, 144), 2: (720, 480), 3: (640, 480), 5: (352, 288)}
cups = None


def win(path):
    return "Z:" + path.replace("/", "\\")


def lines():
    return open(LOG, encoding="latin-1").read().splitlines() if os.path.exists(LOG) else []


class Dialog:
    """One run of the host: its rectangles, its state and its end."""

    def __init__(self, mode, cells):
        if os.path.exists(LOG):
            os.remove(LOG)
        self.prog = g.Program(HOST, [win(LOG), win(OUT), mode, cells])
        g.wait_until(lambda: "READY" in lines(), "the print dialog")
        self.rects = {l.split()[0]: [int(v) for v in l.split()[1:5]] for l in lines() if len(l.split()) == 6}

    def click(self, name):
        x, y, w, h = self.rects[name]
        g.click(x + w // 2, y + h // 2)

    def state(self):
        before = len(lines())
        g.key("F12")
        got = g.wait_until(lambda: [l for l in lines()[before:] if l.startswith("STATE")], "the state")[0].split()
        return dict(zip(got[1::2], got[2::2])) | {"CHECKS": got[got.index("CHECKS") + 1:got.index("CHECKS") + 4],
                                                     "PREVIEW": got[-2:]}

    def result(self, deadline=120):
        return g.wait_until(lambda: [l for l in lines() if l.startswith("RESULT")], "the dialog's end", deadline)[0]

    def messages(self):
        return [l[4:] for l in lines() if l.startswith("MSG ")]

    def stop(self):
        self.prog.stop()


def restart_wine():
    """Wine reads the printers of CUPS when its first program starts:
    a fresh server meets the queues as they are now."""
    subprocess.run(["wineserver", "-k"], check=False)
    subprocess.run(["wineserver", "-w"], check=False)


def new_pdfs(before, count=1):
    cups.wait_idle()
    got = g.wait_until(lambda: (lambda n: n if len(n) >= count else None)(
        [p for p in cups.pdfs() if p not in before]), "%d new PDF files" % count, deadline=60)
    return got


def pdfinfo(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    info = dict(l.split(":", 1) for l in out.splitlines() if ":" in l)
    return int(info["Pages"]), info["Page size"].split("pts")[0].strip()


def pdftext(path):
    return subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, check=True).stdout.decode(
        "utf-8").replace("\u00ad", "-")


def images(path):
    rows = subprocess.run(["pdfimages", "-list", path], capture_output=True, text=True, check=True).stdout.splitlines()
    return [(int(r.split()[0]), int(r.split()[3]), int(r.split()[4])) for r in rows[2:]]


def extracted(path, tag):
    """The images of a PDF as (width, height, RGB bytes), in page order."""
    prefix = os.path.join(OUT, tag)
    subprocess.run(["pdfimages", path, prefix], check=True)
    found = []
    for f in sorted(os.listdir(OUT)):
        if f.startswith(tag + "-") and f.endswith(".ppm"):
            with open(os.path.join(OUT, f), "rb") as ppm:
                data = ppm.read()
            head = data.split(b"\n", 3)
            w, h = map(int, head[1].split())
            found.append((w, h, head[3]))
            os.remove(os.path.join(OUT, f))
    return found


def slot_rgb(cell):
    """The slot's picture as RGB rows, top first (the host wrote B G R x)."""
    raw = open(os.path.join(OUT, "slot%d.rgb" % cell), "rb").read()
    out = bytearray()
    for i in range(0, len(raw), 4):
        out += bytes((raw[i + 2], raw[i + 1], raw[i]))
    return bytes(out)


def flipped(rgb, w, h):
    return b"".join(rgb[(h - 1 - r) * w * 3:(h - r) * w * 3] for r in range(h))


def raster(path, page, dpi):
    prefix = os.path.join(OUT, "raster")
    subprocess.run(["pdftoppm", "-r", str(dpi), "-f", str(page), "-l", str(page), path, prefix], check=True)
    f = [x for x in os.listdir(OUT) if x.startswith("raster") and x.endswith(".ppm")][0]
    data = open(os.path.join(OUT, f), "rb").read()
    os.remove(os.path.join(OUT, f))
    head = data.split(b"\n", 3)
    w, h = map(int, head[1].split())
    return w, h, head[3]


def test_print_default_printer_2x4():
    d = Dialog("rgb", CELLS)
    try:
        st = d.state()
        g.check((st["PRINT"], st["SETUP"], st["PREV"], st["NEXT"]) == ("1", "1", "0", "0"), "buttons %s" % st)
        g.check(st["CHECKS"] == ["0", "0", "0"] and st["PREVIEW"] == ["242", "348"], "A4 preview %s" % st)
        g.screenshot(os.path.join(OUT, "print_dialog.png"))
        before = cups.pdfs()
        d.click("PRINT")
        g.check(d.result() == "RESULT 1", "the dialog did not end with OK")
    finally:
        d.stop()
    pdf = new_pdfs(before)[0]
    shutil.copy(pdf, os.path.join(OUT, "print_2x4.pdf"))
    g.check(pdfinfo(pdf) == (1, "595 x 842"), "pdfinfo %s" % (pdfinfo(pdf),))
    text = pdftext(pdf)
    for want in ("Page : 1", "2009-6-3, 12:5:7.25", "2009-6-3, 12:5:10.25", "2009-6-3, 12:5:12.25", "Cam 0", "Cam 5",
                 "Copyright (C) Zarvo. All rights reserved."):
        g.check(want in text, "%r not in the page text" % want)
    cells = [int(c) for c in CELLS.split(",")]
    g.check([(w, h) for _, w, h in images(pdf)] == [SIZES[c] for c in cells], "images %s" % images(pdf))
    # Pixels: each image, after the vertical flip, is the slot's RGB.
    orientation = set()
    for cell, (w, h, rgb) in zip(cells, extracted(pdf, "img")):
        want = slot_rgb(cell)
        if rgb == want:
            orientation.add("as is")
        elif flipped(rgb, w, h) == want:
            orientation.add("flipped")
        else:
            diff = sum(1 for a, b in zip(rgb, want) if a != b)
            raise g.GuiTestError("cell %d: %d of %d bytes differ from the slot's RGB" % (cell, diff, len(want)))
    g.check(len(orientation) == 1, "mixed orientations %s" % orientation)
    print("images equal the slots' RGB (%s)" % orientation.pop())
    # Geometry at 300 dpi: one page unit is one device pixel; the page area
    # starts at (116, 165); cells of 1035 x 720 with gaps of 30.
    w, h, px = raster(pdf, 1, 300)

    def white(x, y):
        i = (y * w + x) * 3
        return px[i:i + 3] == b"\xff\xff\xff"
    for k, cell in enumerate(cells):
        col, row = k % 2, k // 2
        x0, y0 = 116 + col * (1035 + 30), 165 + row * (720 + 30)
        ym, xm = y0 + 360, x0 + 517
        left = next(x for x in range(x0 - 8, x0 + 8) if not white(x, ym))
        top = next(y for y in range(y0 - 8, y0 + 8) if not white(xm, y))
        right = next(x for x in range(x0 + 1035 + 8, x0 + 1035 - 8, -1) if not white(x, ym)) + 1
        bottom = next(y for y in range(y0 + 720 + 8, y0 + 720 - 8, -1) if not white(xm, y)) + 1
        g.check(abs(left - x0) <= 1 and abs(top - y0) <= 1 and abs(right - x0 - 1035) <= 1 and
                abs(bottom - y0 - 720) <= 1, "cell %d drawn at %d,%d-%d,%d, not %d,%d-%d,%d" % (
                    cell, left, top, right, bottom, x0, y0, x0 + 1035, y0 + 720))


def test_print_1x2_three_pages():
    d = Dialog("rgb", CELLS)
    try:
        d.click("L1X2")
        st = d.state()
        g.check(st["CHECKS"] == ["1", "0", "0"] and (st["PREV"], st["NEXT"]) == ("0", "1"), "1X2 page 1: %s" % st)
        d.click("NEXT")
        st = d.state()
        g.check((st["PREV"], st["NEXT"]) == ("1", "1"), "page 2: %s" % st)
        d.click("NEXT")
        st = d.state()
        g.check((st["PREV"], st["NEXT"]) == ("1", "0"), "page 3: %s" % st)
        g.screenshot(os.path.join(OUT, "print_1x2_page3.png"))
        before = cups.pdfs()
        d.click("PRINT")
        g.check(d.result() == "RESULT 1", "the dialog did not end with OK")
    finally:
        d.stop()
    pdf = new_pdfs(before)[0]
    g.check(pdfinfo(pdf)[0] == 3, "pages %s" % (pdfinfo(pdf),))
    g.check([p for p, _, _ in images(pdf)] == [1, 1, 2, 2, 3], "images by page %s" % images(pdf))
    text = pdftext(pdf)
    g.check(all("Page : %d" % n in text for n in (1, 2, 3)), "page numbers")


def test_packed_422_white():
    d = Dialog("422", "0")
    try:
        before = cups.pdfs()
        d.click("PRINT")
        d.result()
    finally:
        d.stop()
    pdf = new_pdfs(before)[0]
    (w, h, rgb), = extracted(pdf, "white")
    g.check((w, h) == (352, 288) and set(rgb) == {254}, "flat 4:2:2 white printed as %s" % sorted(set(rgb))[:5])


def test_nothing_marked_and_refused_job():
    d = Dialog("rgb", "-")
    try:
        d.click("PRINT")
        g.wait_until(lambda: d.messages(), "a message")
        g.check(d.messages() == ["Select Print Channel, Please!"], "messages %s" % d.messages())
        g.check(d.prog.running() and not any(l.startswith("RESULT") for l in lines()), "the dialog closed")
    finally:
        d.stop()
    cups.run("cupsreject", QUEUE)
    try:
        d = Dialog("rgb", CELLS)
        try:
            d.click("PRINT")
            g.wait_until(lambda: d.messages(), "a message")
            g.check(d.messages() == ["Printer Error!"], "messages %s" % d.messages())
            time.sleep(1)
            g.check(d.prog.running() and not any(l.startswith("RESULT") for l in lines()), "the dialog closed")
        finally:
            d.stop()
    finally:
        cups.run("cupsaccept", QUEUE)


def test_copies_and_collation():
    d = Dialog("rgb", CELLS)
    try:
        d.click("L1X2")
        ours = set(g.find_windows("Print"))
        d.click("SETUP")
        setup = g.wait_until(lambda: [w for w in g.find_windows("Print") if w not in ours], "the system's print dialog")
        time.sleep(1)
        g.screenshot(os.path.join(OUT, "print_setup_before.png"))
        g.key("alt+c")
        g.key("ctrl+a")
        g.xdo("type", "2")
        g.key("alt+o")
        time.sleep(0.5)
        g.screenshot(os.path.join(OUT, "print_setup_chosen.png"))
        g.key("Return")
        g.wait_until(lambda: not [w for w in g.find_windows("Print") if w in setup], "the system's dialog to close")
        before, spooled = cups.pdfs(), cups.spooled()
        d.click("PRINT")
        g.check(d.result() == "RESULT 1", "the dialog did not end with OK")
    finally:
        d.stop()
    pdfs = new_pdfs(before, 2)
    time.sleep(2)
    g.check(len([p for p in cups.pdfs() if p not in before]) == 2, "documents %s" % pdfs)
    g.check([pdfinfo(p)[0] for p in pdfs] == [3, 3], "pages %s" % [pdfinfo(p) for p in pdfs])
    jobs = [f for f in cups.spooled() if f not in spooled]
    g.check(len(jobs) == 2, "jobs %s" % jobs)
    for job in jobs:
        ps = open(job, "rb").read().decode("latin-1")
        # A job ticket or page device request for more than one copy would
        # have the printer multiply the program's own copies.
        tickets = [l for l in ps.splitlines() if "cupsJobTicket" in l or "NumCopies" in l or "#copies" in l]
        g.check(not any(c in t for t in tickets for c in ("copies=2", "NumCopies 2", "/#copies 2")),
                "job ticket %s" % tickets)
        g.check(ps.count("%%Page:") == 3, "%d pages in the job" % ps.count("%%Page:"))
        print("copies in the job:", tickets or "none asked")


def test_paper_from_the_queue():
    # Wine takes a queue's paper when it first meets the queue: each paper
    # gets a queue of its own, the only one while the host runs.
    def preview_of(queue, *options):
        for q in (QUEUE, QUEUE + "Letter", QUEUE + "Landscape"):
            cups.run("lpadmin", "-x", q, check=False)
        cups.add_pdf_queue(queue)
        cups.run("lpadmin", "-p", queue, *options)
        cups.run("lpoptions", "-p", queue, *options)
        cups.set_default(queue)
        restart_wine()
        d = Dialog("rgb", CELLS)
        try:
            st = d.state()
            before = cups.pdfs()
            d.click("PRINT")
            d.result()
        finally:
            d.stop()
        return st["PREVIEW"], pdfinfo(new_pdfs(before)[0])[1]
    preview, page = preview_of(QUEUE + "Letter", "-o", "media=Letter", "-o", "PageSize=Letter")
    g.check((preview, page) == (["266", "348"], "612 x 792"), "Letter: preview %s, page %s" % (preview, page))
    preview, page = preview_of(QUEUE + "Landscape", "-o", "orientation-requested=4", "-o",
                               "orientation-requested-default=4")
    print("A4 with landscape asked of the queue: preview %s, PDF page %s" % (preview, page))


def test_figures_of_a_full_4x8_page():
    """Not a pass or fail: the PostScript size and the print time of a 4X8
    page of 16 D1 pictures."""
    d = Dialog("rgbd1", ",".join(str(c) for c in range(16)))
    try:
        d.click("L4X8")
        d.state()
        before, spooled = cups.pdfs(), cups.spooled()
        started = time.monotonic()
        d.click("PRINT")
        d.result(deadline=300)
        handed = time.monotonic() - started
    finally:
        d.stop()
    pdf = new_pdfs(before)[0]
    done = time.monotonic() - started
    jobs = [f for f in cups.spooled() if f not in spooled]
    print("4X8 page of 16 D1 pictures: %.1f s until the dialog closed, %.1f s until the PDF; PostScript %.1f MB, "
          "PDF %.1f MB" % (handed, done, sum(os.path.getsize(j) for j in jobs) / 1e6, os.path.getsize(pdf) / 1e6))
    g.check(len(images(pdf)) == 16, "images %d" % len(images(pdf)))


def test_no_printer():
    for queue in (QUEUE, QUEUE + "Letter", QUEUE + "Landscape"):
        cups.run("lpadmin", "-x", queue, check=False)
    restart_wine()
    d = Dialog("rgb", CELLS)
    try:
        st = d.state()
        g.check((st["PRINT"], st["SETUP"]) == ("0", "0") and st["PREVIEW"] == ["242", "348"], "no printer: %s" % st)
        g.screenshot(os.path.join(OUT, "print_no_printer.png"))
    finally:
        d.stop()


def main():
    global cups
    base = os.path.join(OUT, "cups")
    shutil.rmtree(base, ignore_errors=True)
    cups = PrivateCups(base)
    try:
        cups.add_pdf_queue(QUEUE)
        cups.set_default(QUEUE)
        restart_wine()
        g.main([test_print_default_printer_2x4, test_print_1x2_three_pages, test_packed_422_white,
                test_nothing_marked_and_refused_job, test_copies_and_collation, test_figures_of_a_full_4x8_page,
                test_paper_from_the_queue, test_no_printer])
    finally:
        cups.stop()


if __name__ == "__main__":
    main()
