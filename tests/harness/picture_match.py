"""Which picture of a camera's clip a pane on the screen shows, and how well:
the clip decoded by ffmpeg and scaled to the pane, compared with the
screenshot as luma over 3 x 3 blocks.

Why blocks: the display stretches pictures by nearest sample and upsamples
chroma its own way, ffmpeg's scaler does neither; at the test pattern's
sharp edges the two differ by a sample, which says nothing about which
picture is shown. Blocks of 3 x 3 compare the pictures, not the scalers."""
import subprocess

import numpy as np

_FRAMES = {}


def read_image(path):
    """Any image ImageMagick reads (a screenshot), as (h, w, 3) 8-bit RGB."""
    w, h = (int(v) for v in subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                                           check=True).stdout.split())
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return np.frombuffer(data, np.uint8).reshape(h, w, 3)


def clip_frames(clip, width, height, gray=False):
    """Every picture of the clip scaled to width x height: (n, h, w, 3) RGB,
    or (n, h, w) luma with gray. Kept for the next call."""
    key = (clip, width, height, gray)
    if key not in _FRAMES:
        r = subprocess.run(["ffmpeg", "-v", "error", "-i", clip, "-vf", "scale=%d:%d:flags=area" % (width, height),
                            "-f", "rawvideo", "-pix_fmt", "gray" if gray else "rgb24", "-"],
                           capture_output=True, check=True)
        shape = (-1, height, width) if gray else (-1, height, width, 3)
        _FRAMES[key] = np.frombuffer(r.stdout, np.uint8).reshape(shape)
    return _FRAMES[key]


def blocks(y):
    """Means over 3 x 3 blocks of the last two axes (the rest cut off)."""
    h, w = y.shape[-2] // 3 * 3, y.shape[-1] // 3 * 3
    y = y[..., :h, :w]
    return y.reshape(y.shape[:-2] + (h // 3, 3, w // 3, 3)).mean(axis=(-3, -1))


def luma_blocks(rgb):
    """Luma (BT.601 weights) of RGB pictures, over 3 x 3 blocks."""
    a = rgb.astype(np.float64)
    return blocks(0.299 * a[..., 0] + 0.587 * a[..., 1] + 0.114 * a[..., 2])


_BLOCKS = {}


def clip_luma_blocks(clip, width, height, margins):
    """The luma blocks of every picture of the clip scaled to width x height,
    without margins (top, bottom, left, right). Kept for the next call."""
    key = (clip, width, height, margins)
    if key not in _BLOCKS:
        top, bottom, left, right = margins
        _BLOCKS[key] = luma_blocks(clip_frames(clip, width, height)[:, top:height - bottom, left:width - right])
    return _BLOCKS[key]


def best_frame(references, picture):
    """(index, PSNR in dB) of the reference (luma blocks, as
    clip_luma_blocks gives them) nearest the RGB picture."""
    mse = np.mean((references - luma_blocks(picture[None])) ** 2, axis=(1, 2))
    psnr = 10 * np.log10(255.0 ** 2 / np.maximum(mse, 1e-9))
    return int(np.argmax(psnr)), float(np.max(psnr))


def pane_psnr(shot, clip, x, y, pw, ph, bottom=4):
    """The best PSNR of the pane at (x, y), pw x ph, of an RGB screenshot
    against the clip. The picture fills the pane inside its frame line,
    which may be drawn on the left and top or not: both placements are
    tried. The title line (22 rows) and the state icon (26 columns at the
    right) are left out, and `bottom` rows at the foot (the time line in
    playback)."""
    best = 0.0
    for inset in (0, 1):
        w, h = pw - inset, ph - inset
        refs = clip_luma_blocks(clip, w, h, (22, bottom, 4, 26))
        picture = shot[y + inset + 22:y + inset + h - bottom, x + inset + 4:x + inset + w - 26]
        best = max(best, best_frame(refs, picture)[1])
    return best
