#!/usr/bin/python3
"""The codec front end against ffmpeg's decoders on ffmpeg-made streams.

H.264: every picture equal to ffmpeg's (cropped to the track size), with the
parameter sets inline or through the track configuration. MPEG-4 Part 2:
the same frame count and order as ffmpeg's decoder and at least 45 dB PSNR
per frame (the IDCTs differ). A VOL larger than the track gives no picture
(run under the address sanitizer this also shows nothing is written past
the block). AAC: the block sizes and PCM within 2 LSB of ffmpeg.

usage: frontend_match.py CODECFE"""
import array
import math
import os
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
failures = []


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args], check=True)


def run(mode, w, h, src, out):
    r = subprocess.run([TOOL, mode, str(w), str(h), src, out], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{mode} {src}: exit {r.returncode} {r.stderr}")
    return int(r.stdout.split()[1])


def ref_frames(src, fmt_in=None):
    out = src + ".ref"
    ffmpeg(*(["-f", fmt_in] if fmt_in else []), "-i", src, "-fps_mode", "passthrough",
           "-f", "rawvideo", "-pix_fmt", "yuv420p", out)
    return open(out, "rb").read()


def check(name, cond, detail=""):
    print(("ok   " if cond else "FAIL ") + name + (": " + detail if detail else ""))
    if not cond:
        failures.append(name)


def psnr(a, b):
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def h264(d):
    for w, h in [(352, 288), (640, 360), (200, 120)]:
        src = os.path.join(d, f"h264_{w}x{h}.h264")
        ffmpeg("-f", "lavfi", "-i", f"testsrc2=s={w}x{h}:r=25:d=1.6", "-c:v", "libx264",
               "-profile:v", "baseline", "-x264-params", "slices=1:keyint=15", "-pix_fmt", "yuv420p",
               "-f", "h264", src)
        ref = ref_frames(src)
        fb = w * h * 3 // 2
        for mode in ("h264-au", "h264-config"):
            out = src + "." + mode
            n = run(mode, w, h, src, out)
            ours = open(out, "rb").read()
            same = sum(1 for i in range(min(n, len(ref) // fb)) if ours[i * fb:(i + 1) * fb] == ref[i * fb:(i + 1) * fb])
            check(f"{mode} {w}x{h}", n == len(ref) // fb and same == n, f"{n} pictures, {same} equal, ffmpeg {len(ref) // fb}")
        # A reset (a new format from the camera) drops the references: after
        # it nothing is shown until the next IDR picture (every 15th).
        out = src + ".reset"
        n = run("h264-config-reset", w, h, src, out)
        ours = open(out, "rb").read()
        want = list(range(5)) + list(range(15, len(ref) // fb))
        same = sum(1 for k, i in enumerate(want[:n]) if ours[k * fb:(k + 1) * fb] == ref[i * fb:(i + 1) * fb])
        check(f"reset then P pictures {w}x{h}", n == len(want) and same == n, f"{n} pictures, {same} as expected")


def mpeg4(d):
    fixtures = [("mpeg4", ["-c:v", "mpeg4", "-bf", "0", "-q:v", "2"], 352, 288),
                ("mpeg4_odd", ["-c:v", "mpeg4", "-bf", "0", "-q:v", "2"], 200, 120),
                ("libxvid", ["-c:v", "libxvid", "-bf", "0", "-q:v", "2"], 176, 144),
                ("mpeg4_bf2", ["-c:v", "mpeg4", "-bf", "2", "-q:v", "2"], 176, 144),
                ("mpeg4_4mv_qpel", ["-c:v", "mpeg4", "-bf", "0", "-q:v", "2", "-flags", "+mv4+qpel"], 176, 144)]
    for name, opts, w, h in fixtures:
        src = os.path.join(d, name + ".m4v")
        ffmpeg("-f", "lavfi", "-i", f"testsrc2=s={w}x{h}:r=25:d=1.2", *opts, "-pix_fmt", "yuv420p", "-f", "m4v", src)
        ref = ref_frames(src, "m4v")
        fb = w * h * 3 // 2
        nref = len(ref) // fb
        for mode in ("m4v", "m4v-config"):
            out = src + "." + mode
            n = run(mode, w, h, src, out)
            ours = open(out, "rb").read()
            # With B-VOPs the decoder holds the last reference back: the
            # stream's last picture is not shown.
            expect = nref - 1 if "bf2" in name else nref
            worst = min((psnr(ours[i * fb:(i + 1) * fb], ref[i * fb:(i + 1) * fb]) for i in range(min(n, nref))), default=0)
            check(f"{mode} {name}", n == expect and worst >= 45, f"{n} pictures (ffmpeg {nref}), worst PSNR {worst:.1f} dB")
    # A VOL larger than the track: nothing is shown and nothing is written
    # past the track-sized block; a later VOL that fits shows again.
    big, small = os.path.join(d, "mpeg4.m4v"), os.path.join(d, "small.m4v")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=176x144:r=25:d=0.4", "-c:v", "mpeg4", "-bf", "0", "-f", "m4v", small)
    n = run("m4v", 176, 144, big, os.path.join(d, "over.yuv"))
    check("oversized VOL gives no picture", n == 0, f"{n} pictures")
    mixed = os.path.join(d, "mixed.m4v")
    open(mixed, "wb").write(open(big, "rb").read() + open(small, "rb").read())
    n = run("m4v", 176, 144, mixed, os.path.join(d, "mixed.yuv"))
    check("VOL that fits again shows again", n == 10, f"{n} pictures")


def aac(d):
    for rate, ch in [(16000, 1), (44100, 2)]:
        src = os.path.join(d, f"tones_{rate}_{ch}.aac")
        ffmpeg("-f", "lavfi", "-i", f"aevalsrc=0.3*sin(2*PI*440*t)|0.25*sin(2*PI*660*t):s={rate}:d=1",
               "-ac", str(ch), "-c:a", "aac", "-aac_pns", "0", "-b:a", "64k", "-f", "adts", src)
        out = src + ".pcm"
        r = subprocess.run([TOOL, "aac", "0", "0", src, out], capture_output=True, text=True, check=True)
        _, blocks, _, total = r.stdout.split()
        check(f"aac {ch} channel block size", int(total) == int(blocks) * 1024 * ch * 2, r.stdout.strip())
        ref = src + ".ref"
        ffmpeg("-i", src, "-f", "s16le", "-acodec", "pcm_s16le", ref)
        a, b = array.array("h", open(out, "rb").read()), array.array("h", open(ref, "rb").read())
        best = None
        for shift in (0, 1024 * ch, 2048 * ch):
            x, y = a[shift:], b
            n = min(len(x), len(y))
            if n == 0:
                continue
            worst = max(abs(x[i] - y[i]) for i in range(n))
            if best is None or worst < best[0]:
                best = (worst, shift, n)
        check(f"aac {rate} Hz {ch} ch PCM", best is not None and best[0] <= 2 and best[2] > rate // 2, f"worst {best}")
        if ch == 1:
            # A stereo track whose frames carry one channel: the left channel
            # is the stream's, the right one silent, never the block's old bytes.
            out2 = src + ".stereo"
            r = subprocess.run([TOOL, "aac-stereo", "0", "0", src, out2], capture_output=True, text=True, check=True)
            s2 = array.array("h", open(out2, "rb").read())
            left, right = s2[0::2], s2[1::2]
            check("aac one channel in a stereo track", len(s2) == 2 * len(a) and all(v == 0 for v in right)
                  and max(abs(x - y) for x, y in zip(left, a)) == 0, r.stdout.strip())


def main():
    with tempfile.TemporaryDirectory() as d:
        for step in (h264, mpeg4, aac):
            try:
                step(d)
            except Exception as e:  # a crash of the tool is a failure, not an error of the script
                check(step.__name__, False, str(e))
    print("FAIL" if failures else "OK")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
