#!/usr/bin/python3
"""The converters against ffmpeg's swscale on the same video-range pictures:
RGB within 3 levels per channel with a mean difference below 1, YUY2 equal
(against swscale repeating chroma rows),
and the lens corrector against ffmpeg's lenscorrection filter (loose: the
two sample differently, so a PSNR floor)."""
import math
import os
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
W, H = 352, 288


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args], check=True)


def main():
    fails = 0
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "in.yuv")
        # Video-range input (limited range luma and chroma).
        ffmpeg("-f", "lavfi", "-i", f"testsrc2=s={W}x{H}:d=0.12:r=25",
               "-vf", "scale=out_range=tv", "-pix_fmt", "yuv420p", "-f", "rawvideo", src)
        yuv = open(src, "rb").read()
        frame = W * H * 3 // 2
        cases = [("rgb32", "bgra", 4), ("rgb24", "bgr24", 3), ("rgb555", "rgb555le", 2),
                 ("rgb565", "rgb565le", 2), ("yuy2", "yuyv422", 2)]
        for ours, theirs, bpp in cases:
            a, b = os.path.join(d, ours + ".a"), os.path.join(d, ours + ".b")
            subprocess.run([TOOL, ours, str(W), str(H), src, a], check=True)
            # swscale interpolates chroma rows for packed 4:2:2 unless told to
            # repeat them, which is what the packer does.
            flags = ["-sws_flags", "neighbor"] if ours == "yuy2" else []
            ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", f"{W}x{H}", "-i", src,
                   *flags, "-f", "rawvideo", "-pix_fmt", theirs, b)
            A, B = open(a, "rb").read(), open(b, "rb").read()
            if len(A) != len(B) or not A:
                print(f"{ours}: sizes {len(A)} vs {len(B)}")
                fails += 1
                continue
            if ours == "yuy2":
                diff = sum(1 for x, y in zip(A, B) if x != y)
                print(f"yuy2: {diff} bytes differ")
                fails += diff != 0
                continue
            worst, total, n = 0, 0, 0
            for f in range(len(A) // (W * H * bpp)):
                fy = yuv[f * frame:f * frame + W * H]
                for i in range(0, W * H):
                    if not 16 <= fy[i] <= 235:  # video-range luma only
                        continue
                    pa = A[(f * W * H + i) * bpp:(f * W * H + i + 1) * bpp]
                    pb = B[(f * W * H + i) * bpp:(f * W * H + i + 1) * bpp]
                    ca, cb = channels(ours, pa), channels(ours, pb)
                    for x, y in zip(ca, cb):
                        worst = max(worst, abs(x - y))
                        total += x - y
                        n += 1
            mean = total / max(n, 1)
            # 555/565 compare the kept bits; one step of those is the tolerance.
            limit = 3 if bpp > 2 else 1
            print(f"{ours}: worst {worst}, mean {mean:.3f} over {n} samples")
            if worst > limit or abs(mean) >= 1:
                fails += 1
        # Lens: the same radial model through ffmpeg's lenscorrection.
        k = -7e-07
        Wl, Hl = 720, 480
        src2 = os.path.join(d, "lens.yuv")
        ffmpeg("-f", "lavfi", "-i", f"testsrc2=s={Wl}x{Hl}:d=0.04,gblur=sigma=2",
               "-pix_fmt", "yuv420p", "-frames:v", "1", "-f", "rawvideo", src2)
        a, b = os.path.join(d, "lens.a"), os.path.join(d, "lens.b")
        subprocess.run([TOOL, f"lens:{k}", str(Wl), str(Hl), src2, a], check=True)
        k1 = k * (Wl * Wl + Hl * Hl) / 4
        cx, cy = (Wl / 2 - 1) / Wl, (Hl / 2 - 1) / Hl
        ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", f"{Wl}x{Hl}", "-i", src2,
               "-vf", f"lenscorrection=k1={k1}:k2=0:cx={cx}:cy={cy}:i=bilinear",
               "-f", "rawvideo", "-pix_fmt", "yuv420p", b)
        A, B = open(a, "rb").read()[:Wl * Hl], open(b, "rb").read()[:Wl * Hl]
        mse = sum((x - y) ** 2 for x, y in zip(A, B)) / len(A)
        psnr = 99 if mse == 0 else 10 * math.log10(255 * 255 / mse)
        print(f"lens: luma PSNR {psnr:.1f} dB against lenscorrection")
        fails += psnr < 38
    print("FAIL" if fails else "OK")
    return 1 if fails else 0


def channels(fmt, p):
    if fmt in ("rgb32", "rgb24"):
        return list(p[:3])
    v = p[0] | p[1] << 8
    if fmt == "rgb555":
        return [v >> 10 & 31, v >> 5 & 31, v & 31]
    return [v >> 11 & 31, v >> 5 & 63, v & 31]


if __name__ == "__main__":
    sys.exit(main())
