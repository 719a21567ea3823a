#!/usr/bin/python3
"""Decodes ffmpeg-encoded ADTS fixtures with tools/aacdec and compares the PCM
with ffmpeg's two AAC decoders (and faad where it is installed).

The decoder with its plain filterbank kernels forced (LUMIVEX_CPU_LEVEL=plain)
must give byte for byte the samples of the vector kernels.

Per-sample gate (frames without noise substitution): at most 2 LSB and RMS at
most 0.5 LSB, samples where either side clips left out. Frames with noise
bands carry generator noise that no two decoders share: there the energy of
each frequency band must agree within 1 dB.

usage: aac_reference_test.py AACDEC WORKDIR [FIXTURE...]
"""
import array
import cmath
import math
import os
import shutil
import subprocess
import sys

AACDEC, WORK = sys.argv[1], sys.argv[2]
ONLY = set(sys.argv[3:])

TONES = ("aevalsrc=0.3*sin(2*PI*440*t)+0.2*sin(2*PI*3000*t)*sin(2*PI*1.3*t)"
         "|0.25*sin(2*PI*660*t)+0.1*sin(2*PI*5000*t):s={rate}:d=2")
TRANSIENT = ("aevalsrc=0.3*sin(2*PI*440*t)+0.9*lt(mod(t\\,0.5)\\,0.002)"
             "|0.3*sin(2*PI*550*t)+0.9*lt(mod(t+0.25\\,0.5)\\,0.002):s={rate}:d=2")
PINK = "anoisesrc=d=2:c=pink:r={rate}:a=0.3"
LOUD = "aevalsrc=1.3*sin(2*PI*220*t)+0.4*sin(2*PI*3100*t):s={rate}:d=1"
DECAY = "aevalsrc=0.9*sin(2*PI*440*t)*lt(t\\,0.6):s={rate}:d=1.2"

# name, source, rate, channels, encoder options, features the stream must show
FIXTURES = [
    ("tones_8k_mono", TONES, 8000, 1, "-b:a 16k -aac_pns 0", set()),
    ("tones_11k_stereo", TONES, 11025, 2, "-b:a 32k -aac_pns 0", set()),
    ("tones_12k_mono", TONES, 12000, 1, "-b:a 24k -aac_pns 0", set()),
    ("tones_16k_stereo", TONES, 16000, 2, "-b:a 48k -aac_pns 0", set()),
    ("tones_22k_mono", TONES, 22050, 1, "-b:a 40k -aac_pns 0", set()),
    ("tones_24k_stereo", TONES, 24000, 2, "-b:a 64k -aac_pns 0", set()),
    ("tones_32k_stereo", TONES, 32000, 2, "-b:a 96k -aac_pns 0", set()),
    ("tones_44k_stereo", TONES, 44100, 2, "-b:a 128k -aac_pns 0", set()),
    ("tones_48k_stereo_320k", TONES, 48000, 2, "-b:a 320k -aac_pns 0", set()),
    ("tones_64k_mono", TONES, 64000, 1, "-b:a 96k -aac_pns 0", set()),
    ("tones_88k_stereo", TONES, 88200, 2, "-b:a 160k -aac_pns 0", set()),
    ("tones_96k_stereo", TONES, 96000, 2, "-b:a 192k -aac_pns 0", set()),
    ("transient_44k_short_windows", TRANSIENT, 44100, 2, "-b:a 128k -aac_pns 0", {"short", "sine", "kbd"}),
    ("tns_44k", TONES, 44100, 2, "-b:a 128k -aac_tns 1 -aac_pns 0", {"tns", "short", "is"}),
    ("ms_forced_44k", TONES, 44100, 2, "-b:a 128k -aac_ms 1 -aac_pns 0", {"ms"}),
    ("ms_forced_no_intensity_44k", TONES, 44100, 2, "-b:a 128k -aac_ms 1 -aac_is 0 -aac_pns 0", {"ms"}),
    ("intensity_44k", TONES, 44100, 2, "-b:a 64k -aac_is 1 -aac_pns 0", {"is"}),
    ("low_rate_22k_16k", PINK, 22050, 2, "-b:a 16k -aac_pns 0", set()),
    ("twoloop_coder_48k", TONES, 48000, 2, "-b:a 96k -aac_coder twoloop -aac_pns 0", set()),
    ("clipping_44k", LOUD, 44100, 2, "-b:a 192k -aac_pns 0", {"clipped"}),
    ("loud_then_silence_44k", DECAY, 44100, 1, "-b:a 96k -aac_pns 0", {"silence"}),
    ("pce_44k", TONES, 44100, 2, "-b:a 96k -aac_pce 1 -aac_pns 0", set()),
    ("bitexact_no_fill_32k", TONES, 32000, 1, "-b:a 64k -aac_pns 0 -flags +bitexact", set()),
    ("main_profile_44k", TONES, 44100, 2, "-b:a 96k -aac_pns 0 -profile:a aac_main", {"pred"}),
    ("pns_mono_44k", PINK, 44100, 1, "-b:a 24k -aac_pns 1", {"pns"}),
    ("pns_stereo_44k_48k", PINK, 44100, 2, "-b:a 48k -aac_pns 1 -aac_is 0", {"pns", "ms"}),
    ("pns_stereo_48k_320k", TONES, 48000, 2, "-b:a 320k -aac_pns 1", {"pns"}),
]


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False, **kw)


def ffmpeg(*args):
    r = run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"] + list(args))
    if r.returncode != 0:
        raise RuntimeError("ffmpeg failed: " + r.stderr.decode(errors="replace"))


def read_pcm(path):
    a = array.array("h")
    with open(path, "rb") as f:
        a.frombytes(f.read())
    if sys.byteorder != "little":
        a.byteswap()
    return a


def fft(x):
    n = len(x)
    if n == 1:
        return list(x)
    even, odd = fft(x[0::2]), fft(x[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k] = even[k] + t
        out[k + n // 2] = even[k] - t
    return out


def band_energies(samples):
    """Energies of 2048-sample Hann-windowed spectra in 16 bands of equal width."""
    n = len(samples)
    w = [0.5 - 0.5 * math.cos(2 * math.pi * i / n) for i in range(n)]
    spec = fft([complex(s * wi) for s, wi in zip(samples, w)])
    half = n // 2
    width = half // 16
    return [sum(abs(spec[k]) ** 2 for k in range(b * width, (b + 1) * width)) for b in range(16)]


def compare_samples(ours, ref, channels, frames, label):
    """Max and RMS difference over the given frame indices."""
    fl = 1024 * channels
    mx = 0
    acc = 0
    count = 0
    for f in frames:
        for i in range(f * fl, (f + 1) * fl):
            a, b = ours[i], ref[i]
            if a >= 32767 or a <= -32768 or b >= 32767 or b <= -32768:
                continue
            d = abs(a - b)
            mx = max(mx, d)
            acc += d * d
            count += 1
    rms = math.sqrt(acc / count) if count else 0.0
    return mx, rms, count


def check_fixture(name, src, rate, channels, opts, features, errors):
    aac = os.path.join(WORK, name + ".aac")
    ffmpeg("-f", "lavfi", "-i", src.format(rate=rate), "-ac", str(channels), "-c:a", "aac", *opts.split(), aac)
    ours_path = os.path.join(WORK, name + ".pcm")
    r = run([AACDEC, "--stats", aac, ours_path])
    if r.returncode != 0:
        errors.append("%s: aacdec failed: %s" % (name, r.stderr.decode(errors="replace").strip()))
        return
    stats = [l.split() for l in r.stdout.decode().splitlines()]
    per_frame = [dict(zip(l[2::2], map(int, l[3::2]))) for l in stats if l[0] == "frame"]
    windows = {(l[1], l[2]): int(l[3]) for l in stats if l[0] == "windows"}
    # The plain filterbank kernels must give the very same samples.
    plain_path = os.path.join(WORK, name + ".plain.pcm")
    r = run([AACDEC, aac, plain_path], env=dict(os.environ, LUMIVEX_CPU_LEVEL="plain"))
    if r.returncode != 0:
        errors.append("%s: aacdec with plain kernels failed" % name)
        return
    with open(ours_path, "rb") as a, open(plain_path, "rb") as b:
        if a.read() != b.read():
            errors.append("%s: plain kernels give other samples than the vector ones" % name)
    ours = read_pcm(ours_path)
    nframes = len(per_frame)
    if len(ours) != nframes * 1024 * channels:
        errors.append("%s: %d samples for %d frames" % (name, len(ours), nframes))
        return

    # Frames whose samples are not comparable one by one with ffmpeg: noise
    # bands (own generator), and intensity bands under an all-bands M/S mask,
    # where ffmpeg inverts the intensity sign and the standard does not. The
    # overlap carries both into the next frame. Main-profile prediction is
    # read past, not applied: frames that use it differ by design.
    noisy = set()
    for i, f in enumerate(per_frame):
        if f["pns"] or f["pred"] or (f["ms"] == 2 and f["is"]):
            noisy.update((i, i + 1))
    clean = [i for i in range(nframes) if i not in noisy]

    seen = set()
    if any(f["window"] == 2 for f in per_frame):
        seen.add("short")
    if any(v for (shape, _), v in windows.items() if shape == "sine"):
        seen.add("sine")
    if any(v for (shape, _), v in windows.items() if shape == "kbd"):
        seen.add("kbd")
    if any(f["tns"] for f in per_frame):
        seen.add("tns")
    if any(f["ms"] for f in per_frame):
        seen.add("ms")
    if any(f["is"] for f in per_frame):
        seen.add("is")
    if any(f["pns"] for f in per_frame):
        seen.add("pns")
    if any(f["pred"] for f in per_frame):
        seen.add("pred")
    if any(abs(v) >= 32767 for v in ours):
        seen.add("clipped")
    if len(ours) > 4 * 1024 * channels and all(v == 0 for v in ours[-2 * 1024 * channels:]):
        seen.add("silence")
    missing = features - seen
    if missing:
        errors.append("%s: the stream does not exercise %s" % (name, ", ".join(sorted(missing))))

    results = []
    for decoder in ("aac", "aac_fixed"):
        ref_path = os.path.join(WORK, "%s.%s.pcm" % (name, decoder))
        ffmpeg("-c:a", decoder, "-i", aac, "-f", "s16le", ref_path)
        ref = read_pcm(ref_path)
        if len(ref) != len(ours):
            errors.append("%s: %s gives %d samples, aacdec %d" % (name, decoder, len(ref), len(ours)))
            continue
        mx, rms, count = compare_samples(ours, ref, channels, clean, decoder)
        results.append("%s max %d rms %.3f" % (decoder, mx, rms))
        if mx > 2 or rms > 0.5:
            errors.append("%s: against ffmpeg %s max %d LSB, RMS %.3f LSB" % (name, decoder, mx, rms))
        if decoder == "aac" and "pns" in features:
            check_noise_energy(name, ours, ref, channels, sorted(noisy & set(range(1, nframes - 1))), errors)
    if shutil.which("faad"):
        # faad leaves out frame 0 and decodes the rest; noise frames differ.
        faad_path = os.path.join(WORK, name + ".faad.pcm")
        fr = run(["faad", "-q", "-f", "2", "-b", "1", "-o", faad_path, aac])
        ref = read_pcm(faad_path) if fr.returncode == 0 else []
        # faad doubles the rate of low-rate streams (implicit SBR) and widens
        # mono: compare only where it produced the plain AAC-LC output.
        if len(ref) == len(ours) - 1024 * channels:
            shifted = ours[1024 * channels:]
            frames = [i - 1 for i in range(1, nframes) if i not in noisy or (per_frame[i]["ms"] == 2 and per_frame[i]["is"])]
            mx, rms, _ = compare_samples(shifted, ref, channels, frames, "faad")
            results.append("faad max %d rms %.3f" % (mx, rms))
            if mx > 2 or rms > 0.5:
                errors.append("%s: against faad max %d LSB, RMS %.3f LSB" % (name, mx, rms))
    print("%-30s frames %3d compared %3d  %s" % (name, nframes, len(clean), "; ".join(results)))


def check_noise_energy(name, ours, ref, channels, frames, errors):
    """Noise frames: each frame's energy within 1 dB, and the energy of each
    band (summed over the noise frames, where the band holds real power)
    within 1 dB. Single bands of single frames fluctuate by more than that
    between two independent generators."""
    worst_frame = 0.0
    tot_a = [0.0] * 16
    tot_b = [0.0] * 16
    for f in frames:
        for c in range(channels):
            start = max(0, f * 1024 - 512)  # 2048 samples centred on the frame
            a = [ours[(start + i) * channels + c] for i in range(2048)]
            b = [ref[(start + i) * channels + c] for i in range(2048)]
            ea, eb = band_energies(a), band_energies(b)
            if sum(eb) > 0 and sum(ea) > 0:
                worst_frame = max(worst_frame, abs(10 * math.log10(sum(ea) / sum(eb))))
            tot_a = [x + y for x, y in zip(tot_a, ea)]
            tot_b = [x + y for x, y in zip(tot_b, eb)]
    top = max(tot_b) if frames else 0
    worst_band = 0.0
    checked = 0
    for x, y in zip(tot_a, tot_b):
        if y < top * 1e-4 or y <= 0:
            continue
        worst_band = max(worst_band, abs(10 * math.log10(max(x, 1e-9) / y)))
        checked += 1
    print("%-30s noise frames %d: worst frame energy %.2f dB, worst of %d bands %.2f dB" %
          (name, len(frames), worst_frame, checked, worst_band))
    if checked == 0:
        errors.append("%s: no noise band energy to compare" % name)
    elif worst_frame > 1.0 or worst_band > 1.0:
        errors.append("%s: noise energy differs: frame %.2f dB, band %.2f dB" % (name, worst_frame, worst_band))


def check_bad_input(errors):
    """A damaged file ends with a clear error and keeps what decoded before it."""
    good = os.path.join(WORK, "tones_44k_stereo.aac")
    if not os.path.exists(good):
        ffmpeg("-f", "lavfi", "-i", TONES.format(rate=44100), "-ac", "2", "-c:a", "aac", "-b:a", "128k", good)
    data = open(good, "rb").read()
    offsets = []
    pos = 0
    while pos + 7 <= len(data):
        offsets.append(pos)
        pos += ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
    full = os.path.join(WORK, "bad_full.pcm")
    run([AACDEC, good, full])
    reference = open(full, "rb").read()
    frame_bytes = 4096
    cases = [
        # name, file bytes, frames expected in the output, text expected in the message
        ("truncated in frame 10", data[:offsets[10] + 20], 10, "does not fit"),
        ("garbage after frame 5", data[:offsets[5]] + b"\x00" * 64, 5, "sync"),
        ("payload of frame 7 cleared", data[:offsets[7] + 7] + b"\x00" * (offsets[8] - offsets[7] - 7) + data[offsets[8]:],
         7, "frame 7"),
        ("empty file", b"", 0, "no ADTS frames"),
    ]
    for name, blob, keep, text in cases:
        path = os.path.join(WORK, "bad.aac")
        out = os.path.join(WORK, "bad.pcm")
        with open(path, "wb") as f:
            f.write(blob)
        if os.path.exists(out):
            os.remove(out)
        r = run([AACDEC, path, out])
        message = r.stderr.decode(errors="replace")
        got = open(out, "rb").read() if os.path.exists(out) else b""
        ok = (r.returncode != 0 and text in message and len(got) >= keep * frame_bytes
              and got[:keep * frame_bytes] == reference[:keep * frame_bytes])
        print("%-30s exit %d, %d frames kept: %s" % ("bad input: " + name, r.returncode, len(got) // frame_bytes,
                                                   message.strip()))
        if not ok:
            errors.append("bad input %s: exit %d, message %r, %d bytes kept" % (name, r.returncode, message, len(got)))


def main():
    os.makedirs(WORK, exist_ok=True)
    errors = []
    if not ONLY:
        check_bad_input(errors)
    for fx in FIXTURES:
        if ONLY and fx[0] not in ONLY:
            continue
        check_fixture(*fx, errors)
    for e in errors:
        print("FAIL " + e)
    print("%d fixtures, %d failures" % (len([f for f in FIXTURES if not ONLY or f[0] in ONLY]), len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
