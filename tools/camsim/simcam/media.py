"""Test media: H.264 Baseline clips made by ffmpeg, cut into NAL units."""
import fcntl
import os
import subprocess
import tempfile

NAL_SLICE = 1
NAL_IDR = 5
NAL_SEI = 6
NAL_SPS = 7
NAL_PPS = 8
NAL_AUD = 9


class MediaError(RuntimeError):
    pass


def default_cache_dir():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "lumivex-camsim")


def make_clip(cache_dir, width=640, height=480, fps=25, seconds=8, bitrate=None):
    """Returns the path of an Annex B clip with one slice per picture and an
    IDR every second; made once per parameter set and kept in cache_dir."""
    os.makedirs(cache_dir, exist_ok=True)
    tag = f"clip_{width}x{height}_{fps}fps_{seconds}s" + (f"_{bitrate}" if bitrate else "") + ".264"
    path = os.path.join(cache_dir, tag)
    if os.path.exists(path):
        return path
    with open(os.path.join(cache_dir, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(path):
            return path
        fd, tmp = tempfile.mkstemp(suffix=".264", dir=cache_dir)
        os.close(fd)
        cmd = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
               "-f", "lavfi", "-i", f"testsrc2=size={width}x{height}:rate={fps}",
               "-t", str(seconds), "-c:v", "libx264", "-profile:v", "baseline",
               "-pix_fmt", "yuv420p",
               "-x264-params", f"keyint={fps}:min-keyint={fps}:scenecut=0:slices=1:aud=0:bframes=0"]
        if bitrate:
            cmd += ["-b:v", str(bitrate)]
        cmd += ["-f", "h264", tmp]
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            os.unlink(tmp)
            raise MediaError(f"ffmpeg failed: {r.stderr.strip()}")
        os.replace(tmp, path)
    return path


def split_annexb(data):
    """Cuts an Annex B byte stream at its start codes. The zero bytes before a
    start code (the first byte of a 4-byte start code) belong to no NAL unit."""
    units = []
    i = 0
    n = len(data)
    starts = []
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        starts.append(j + 3)
        i = j + 3
    for k, s in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else n
        unit = data[s:end].rstrip(b"\x00")
        if unit:
            units.append(unit)
    return units


class Clip:
    """One H.264 clip: its parameter sets and its pictures in decoding order."""

    def __init__(self, path):
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as e:
            raise MediaError(f"{path}: {e}") from None
        self.path = path
        self.sps = None
        self.pps = None
        self.units = split_annexb(data)
        # (nal type, nal unit); the in-band parameter sets and SEI are kept
        # here so a camera can send them on purpose.
        self.sequence = []
        for u in self.units:
            t = u[0] & 0x1F
            if t == NAL_SPS and self.sps is None:
                self.sps = u
            elif t == NAL_PPS and self.pps is None:
                self.pps = u
            if t != NAL_AUD:
                self.sequence.append((t, u))
        self.pictures = [(t, u) for t, u in self.sequence if t in (NAL_SLICE, NAL_IDR)]
        if self.sps is None or self.pps is None or not self.pictures:
            raise MediaError(f"{path}: no SPS, PPS or pictures in this H.264 stream")
        if self.pictures[0][0] != NAL_IDR:
            raise MediaError(f"{path}: the first picture is not an IDR")
        self.max_idr = max(len(u) for t, u in self.pictures if t == NAL_IDR)
        self.max_nal = max(len(u) for t, u in self.pictures)
