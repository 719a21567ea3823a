"""The recordings the playback GUI tests play: H.264 files whose pictures
carry their number as a bar code (16 columns of 20 samples, bit k white when
bit k of the number is set), made once by ffmpeg and shared by the tests of
this folder, which may run at the same time."""
import os
import subprocess
import tempfile

FPS = 5


def clip(folder, first, seconds):
    """An H.264 file of `seconds` at FPS pictures a second, numbered from first."""
    path = os.path.join(folder, "clip_%d_%d.mp4" % (first, seconds))
    if not os.path.exists(path):
        src = ("nullsrc=s=352x288:r=%d:d=%d,geq=lum='if(mod(floor((N+%d)/pow(2,floor(X/20))),2),235,16)'"
               ":cb=128:cr=128" % (FPS, seconds, first))
        # A name of this process's own: another test may be making the same
        # file, and the one that finishes second replaces it with the same bytes.
        fd, tmp = tempfile.mkstemp(dir=folder, prefix=".clip", suffix=".mp4")
        os.close(fd)
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", src, "-c:v", "libx264",
                        "-profile:v", "baseline", "-g", "30", "-qp", "10", "-pix_fmt", "yuv420p", tmp], check=True)
        os.replace(tmp, path)
    return path
