"""The shipped skin in one table: window rectangles and objects per section.

make_skin.py turns it into Skin/SkinInfo.ini and the BMP files; skin_lint.py
checks the written skin against the rules of its owners. A window's owner
adds its section or objects here.

Object kinds (what the owner expects of the bitmap):
  plain      bitmap of the object's rectangle size
  button     SkinButton strip: 3 cells of the rectangle (normal, on, disabled)
  textbutton TextButton strip: 12 cells of the cell at 0,0
  caption3   caption strip of the rectangle's size holding 3 cells
  frame8     8 frame cells side by side, each of the rectangle's size
  icon13     13 x 13 icon on the key colour
  rect       a rectangle only (child window, text area), no bitmap
"""

KEY = (71, 70, 69)  # transparent where blitted with a key colour

FRAME_W, FRAME_H = 1024, 768
VIDEO = (188, 57, 720, 540)  # fixed in the main frame; panels stay around it
CAPTION_H = 30               # MainFrame object 0, the caption-drag strip

SCROLL_CELL = 16


def obj(index, kind, x, y, w, h, look=None, glyph=None):
    return {"index": index, "kind": kind, "rect": (x, y, w, h), "look": look, "glyph": glyph}


def calendar_wide_objects():
    return [
        obj(0, "plain", 0, 0, 175, 152, look="calendar"),
        obj(1, "rect", 4, 2, 19, 19),
        obj(2, "rect", 70, 2, 19, 19),
        obj(3, "rect", 94, 2, 19, 19),
        obj(4, "rect", 150, 2, 19, 19),
        obj(5, "rect", 26, 4, 44, 16),
        obj(6, "rect", 118, 4, 28, 16),
        obj(7, "rect", 0, 24, 175, 126),
    ]


SECTIONS = {
    "MainFrame": {
        "keys": {},
        "objects": [
            obj(0, "plain", 0, 0, FRAME_W, CAPTION_H, look="title"),
            obj(1, "plain", 0, CAPTION_H, FRAME_W, FRAME_H - CAPTION_H, look="desk"),
            obj(2, "icon13", 0, 0, 13, 13, glyph="dot_red"),      # recording continuously
            obj(3, "icon13", 0, 0, 13, 13, glyph="dot_orange"),   # recording on motion
            obj(4, "icon13", 0, 0, 13, 13, glyph="dot_green"),    # connected, not recording
        ],
    },
    "LogoWnd": {
        "keys": {"x": 4, "y": 34, "width": 180, "height": 60},
        "objects": [obj(0, "plain", 0, 0, 180, 60, look="logo")],
    },
    "ClockWnd": {
        "keys": {"x": 912, "y": 34, "width": 108, "height": 60,
                 "Date_x": 8, "Date_y": 6, "Date_width": 92, "Date_height": 20,
                 "Time_x": 8, "Time_y": 28, "Time_width": 92, "Time_height": 26},
        "objects": [obj(0, "plain", 0, 0, 108, 60, look="panel")],
    },
    "CameraStatusWnd": {
        "keys": {"x": 4, "y": 98, "width": 180, "height": 404},
        "objects": [
            obj(0, "plain", 0, 0, 180, 404, look="panel"),
            obj(1, "rect", 4, 24, 172, 336),
            # Delete, connect, back to the available list, information.
            obj(2, "button", 6, 368, 40, 28, glyph="minus"),
            obj(3, "button", 49, 368, 40, 28, glyph="plus"),
            obj(4, "button", 92, 368, 40, 28, glyph="search"),
            obj(5, "button", 135, 368, 40, 28, glyph="info"),
            obj(6, "rect", 4, 24, 172, 336),
        ],
    },
    "ModeMenu": {
        "keys": {"x": 4, "y": 506, "width": 180, "height": 91},
        "objects": [
            obj(0, "plain", 0, 0, 180, 91, look="panel"),
            obj(1, "button", 6, 6, 52, 38, glyph="live"),
            obj(2, "button", 64, 6, 52, 38, glyph="setup"),
            obj(3, "button", 122, 6, 52, 38, glyph="play"),
            obj(4, "button", 6, 48, 52, 38, glyph="refresh"),
            obj(5, "button", 64, 48, 52, 38, glyph="logs"),
            obj(6, "button", 122, 48, 52, 38, glyph="exit"),
        ],
    },
    "LayoutMenu": {
        "keys": {"x": 912, "y": 98, "width": 108, "height": 220, "ButtonCount": 8},
        "objects": [obj(0, "plain", 0, 0, 108, 220, look="panel")] + [
            obj(k + 1, "button", 6 + (k % 2) * 50, 6 + (k // 2) * 52, 46, 48, glyph=g)
            for k, g in enumerate(["grid1", "grid2", "grid3", "grid4", "p1p7", "p1p12", "full", "rotate"])
        ],
    },
    # The playback search panel takes the bottom menu's place, which playback
    # mode hides; the clock and the layout menu stay on the right.
    "SearchMenu": {
        "keys": {"x": 188, "y": 601, "width": 720, "height": 163},
        "objects": [
            obj(0, "plain", 0, 0, 720, 163, look="panel"),
            obj(1, "rect", 8, 32, 133, 120),     # the month calendar (style 0)
            obj(11, "rect", 150, 6, 330, 20),    # the focused camera's name
        ] + [
            obj(k, "button", 150 + 46 * i, 122, 40, 32, glyph=g)
            for i, (k, g) in enumerate([(2, "first"), (3, "step_back"), (5, "play"), (7, "step_fwd"), (8, "last"),
                                        (9, "cam_prev"), (10, "cam_next"), (12, "snapshot"), (13, "print")])
        ],
    },
    # The search panel's time maps, in its client coordinates.
    "SearchHourMap": {"keys": {"x": 150, "y": 32, "width": 480, "height": 22}, "objects": []},
    "SearchMinMap": {"keys": {"x": 150, "y": 62, "width": 481, "height": 22}, "objects": []},
    "SearchSecMap": {"keys": {"x": 150, "y": 92, "width": 481, "height": 22}, "objects": []},
    # The month calendar by style: 0 the search panel, 2 the logs view, 3 the
    # holiday dialog. Objects 1 to 4 are the arrow buttons (captions, no
    # bitmap), 5 and 6 where the year and the month are written, 7 the
    # top-left corner of the weekday row.
    "Calendar0": {
        "keys": {},
        "objects": [
            obj(0, "plain", 0, 0, 133, 120, look="calendar"),
            obj(1, "rect", 2, 1, 15, 17),
            obj(2, "rect", 53, 1, 15, 17),
            obj(3, "rect", 72, 1, 15, 17),
            obj(4, "rect", 114, 1, 15, 17),
            obj(5, "rect", 19, 3, 34, 14),
            obj(6, "rect", 91, 3, 20, 14),
            obj(7, "rect", 0, 20, 133, 98),
        ],
    },
    # Styles 2 and 3 have the larger cells of 25 x 18.
    "Calendar2": {"keys": {}, "objects": calendar_wide_objects()},
    "Calendar3": {"keys": {}, "objects": calendar_wide_objects()},
    "BottomMenu": {
        "keys": {"x": 188, "y": 601, "width": 720, "height": 163},
        "objects": [
            obj(0, "plain", 0, 0, 720, 163, look="panel"),
            obj(1, "plain", 8, 8, 704, 4, look="accent_line"),
            obj(3, "button", 20, 30, 56, 40, glyph="pause"),
            obj(4, "button", 84, 30, 56, 40, glyph="snapshot"),
            obj(5, "button", 148, 30, 56, 40, glyph="rec"),
            obj(6, "button", 644, 30, 56, 40, glyph="minimize"),
        ],
    },
    "MainHDDProgress": {
        "keys": {"x": 260, "y": 38, "width": 300, "height": 24},
        "objects": [
            obj(0, "plain", 0, 0, 300, 24, look="bar_back"),
            obj(1, "plain", 2, 2, 296, 20, look="bar_fill"),
            obj(2, "rect", 0, 0, 0, 0),
        ],
    },
    "HDDProgress": {
        "keys": {"x": 4, "y": 4, "width": 100, "height": 20},
        "objects": [
            obj(0, "plain", 0, 0, 100, 20, look="bar_back"),
            obj(1, "plain", 2, 2, 96, 16, look="bar_fill"),
            obj(2, "rect", 0, 0, 0, 0),
        ],
    },
    # The setup window's page buttons 1 to 7 (1, 2 and 5 are made and kept
    # hidden): the four the user sees in the left column, the hidden ones
    # below them.
    "ConfigWnd": {
        "keys": {"x": 0, "y": CAPTION_H, "width": FRAME_W, "height": FRAME_H - CAPTION_H},
        "objects": [obj(0, "plain", 0, 0, FRAME_W, FRAME_H - CAPTION_H, look="desk")] + [
            obj(k, "button", 14, 30 + 50 * slot, 160, 42, glyph=g)
            for slot, (k, g) in enumerate([(3, "logs"), (4, "rec"), (6, "print"), (7, "live"),
                                           (1, "setup"), (2, "snapshot"), (5, "info")])
        ],
    },
    "ConfigChildWnd": {
        "keys": {"x": VIDEO[0], "y": VIDEO[1] - CAPTION_H, "width": VIDEO[2], "height": VIDEO[3]},
        "objects": [],
    },
    "LogsView": {
        "keys": {},
        "objects": [
            obj(0, "frame8", 0, 0, 8, 8),
            obj(1, "rect", 16, 48, 220, 180),
        ],
    },
    "CaptionBar": {
        "keys": {},
        "objects": [
            obj(0, "caption3", 0, 0, 450, 32),
            obj(2, "button", 419, 6, 20, 20, glyph="close"),
        ],
    },
    "MessageBox": {
        "keys": {"x": 0, "y": 0, "width": 450, "height": 200},
        "objects": [obj(0, "plain", 0, 32, 450, 168, look="dialog")],
    },
    "Laodingbar": {
        "keys": {"x": 0, "y": 0, "width": 400, "height": 120},
        "objects": [
            obj(0, "plain", 0, 32, 400, 88, look="dialog"),
            obj(1, "plain", 20, 70, 12, 16, look="block"),
            obj(2, "button", 369, 6, 20, 20, glyph="close"),
            obj(3, "plain", 0, 0, 400, 32, look="caption"),
            obj(4, "rect", 20, 70, 360, 16),
        ],
    },
    "TextButton": {
        "keys": {},
        "objects": [obj(0, "textbutton", 0, 0, 8, 24)],
    },
    "Scrollbar": {
        "keys": {},
        "scrollbar": SCROLL_CELL,  # key "Object": strip of 9 x 3 cells
        "objects": [],
    },
}

# Files of the skin folder that no section names.
EXTRA_FILES = {"QuadLogo.bmp": (320, 240)}


def object_file(section, index):
    return "%s_%d.bmp" % (section, index)


SCROLLBAR_FILE = "Scrollbar.bmp"
