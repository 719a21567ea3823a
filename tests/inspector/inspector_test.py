"""The window inspector against a program of known windows (the camera tree
demo), and the display-mode counter in a Wine virtual desktop.

usage: inspector_test.py INSPECTOR.exe CAMERA_TREE_DEMO.exe OUTDIR
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "harness"))
import guitest as g  # noqa: E402

INSPECTOR, DEMO, OUT = sys.argv[1], sys.argv[2], sys.argv[3]
ins = g.Inspector(INSPECTOR)


def test_windows_tree_items_and_close():
    log = os.path.join(OUT, "inspector_tree.log")
    with g.Program(DEMO, [log]) as p:
        top = ins.wait_top("Camera tree")
        g.check(top["rect"] == [0, 0, 600, 400], "frame rect %s" % top["rect"])
        kids = ins.dump(top["hwnd"])
        trees = [w for w in kids if w["class"] == "SysTreeView32"]
        g.check(len(trees) == 1 and trees[0]["visible"] == 1 and trees[0]["enabled"] == 1, "tree %s" % trees)
        video = [w for w in kids if w["text"] == "Video"]
        g.check(len(video) == 1 and video[0]["parent"] == top["hwnd"], "video window %s" % video)
        items = [(i["level"], i["text"], i["data"]) for i in ins.tree(trees[0]["hwnd"])]
        g.check(items == [(0, "Cameras", -1), (1, "Cam 1", 1), (1, "Cam 2", 2), (1, "Cam 3", 3),
                          (0, "Other", -1), (1, "Cam 9", 9)], "tree items %s" % items)
        ins.post(top["hwnd"], g.WM_CLOSE)
        g.check(p.wait() == 0, "the demo did not end on WM_CLOSE")


def test_display_changes_are_counted():
    stop = os.path.join(os.environ["WINEPREFIX"], "drive_c", "stop_counter")
    _, read = ins.count_display_changes("C:\\stop_counter", 60)
    before = ins.display()
    g.check((before["width"], before["height"]) == (1280, 1024), "display %s" % before)
    g.check(ins.set_display(800, 600) == 0, "the virtual desktop refused 800 x 600")
    now = ins.display()
    g.check((now["width"], now["height"]) == (800, 600), "display after the change %s" % now)
    g.check(ins.set_display(1280, 1024) == 0, "back to 1280 x 1024 refused")
    open(stop, "w").close()
    g.check(read() == 2, "two changes counted")


g.main([test_windows_tree_items_and_close, test_display_changes_are_counted])
