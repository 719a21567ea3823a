// Converters against an independent statement of the BT.601 fixed-point
// formula (every Y, U, V triple), byte-order and flip fixtures, and the lens
// tables against a direct double-precision evaluation of the radial model.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "decoders/cpu/tests/misaligned_stack.h"
#include "decoders/picture/picture_convert.h"

namespace {

// Term = floor(8 * value * c / 65536), by integer division rounded down.
int RefTerm(int value, int c) {
  const int p = 8 * value * c;
  return p >= 0 ? p / 65536 : -((-p + 65535) / 65536);
}
int RefClip(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

void RefRgb(int Y, int U, int V, int* r, int* g, int* b) {
  const int y = Y > 16 ? Y - 16 : 0, u = U - 128, v = V - 128;
  const int yt = RefTerm(y, 9576);
  *r = RefClip(yt + RefTerm(v, 13123));
  *g = RefClip(yt + RefTerm(u, -3218) + RefTerm(v, -6686));
  *b = RefClip(yt + RefTerm(u, 16591));
}

enum Fmt { k32, k24, k555, k565 };
const int kBytes[] = {4, 3, 2, 2};
typedef void (*ConvFn)(const uint8_t*, int, const uint8_t*, const uint8_t*, int, uint8_t*, int, int);
const ConvFn kConv[] = {YuvToRgb32, YuvToRgb24, YuvToRgb555, YuvToRgb565};

// Expected bytes of one pixel, packed as each surface format stores it.
void RefPixel(Fmt f, int Y, int U, int V, uint8_t* out) {
  int r, g, b;
  RefRgb(Y, U, V, &r, &g, &b);
  switch (f) {
    case k32:
      out[0] = b, out[1] = g, out[2] = r, out[3] = 0;
      break;
    case k24:
      out[0] = b, out[1] = g, out[2] = r;
      break;
    case k555: {
      const int p = (r / 8) * 1024 + (g / 8) * 32 + b / 8;
      out[0] = p & 255, out[1] = p >> 8;
      break;
    }
    case k565: {
      const int p = (r / 8) * 2048 + (g / 4) * 32 + b / 8;
      out[0] = p & 255, out[1] = p >> 8;
      break;
    }
  }
}

// Every (Y, U, V): for each U one 512x256 picture whose chroma column j
// holds V = j and whose luma row r holds Y = r and 255 - r in each pair.
TEST(YuvToRgb, EveryTripleMatchesFormula) {
  const int w = 512, h = 256, cw = w / 2, ch = h / 2;
  std::vector<uint8_t> Y(w * h), U(cw * ch), V(cw * ch);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) Y[r * w + x] = (uint8_t)((x & 1) ? 255 - r : r);
  for (int cr = 0; cr < ch; ++cr)
    for (int j = 0; j < cw; ++j) V[cr * cw + j] = (uint8_t)j;
  std::vector<uint8_t> out[4];
  for (int f = 0; f < 4; ++f) out[f].resize(w * h * kBytes[f]);
  uint8_t want[4];
  for (int u = 0; u < 256; ++u) {
    memset(U.data(), u, U.size());
    for (int f = 0; f < 4; ++f) kConv[f](Y.data(), w, U.data(), V.data(), cw, out[f].data(), w, h);
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        const int i = r * w + x;
        for (int f = 0; f < 4; ++f) {
          RefPixel((Fmt)f, Y[i], u, x / 2, want);
          if (memcmp(&out[f][i * kBytes[f]], want, kBytes[f]) != 0)
            FAIL() << "format " << f << " Y=" << (int)Y[i] << " U=" << u << " V=" << x / 2;
        }
      }
  }
}

TEST(YuvToRgb, LevelsAtTheEdgesOfVideoRange) {
  struct Case {
    uint8_t y;
    int r, g, b;
  } cases[] = {{16, 0, 0, 0}, {235, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    uint8_t Y[8], U[4], V[4], out[32];
    memset(Y, c.y, 8), memset(U, 128, 4), memset(V, 128, 4);
    YuvToRgb32(Y, 8, U, V, 4, out, 8, 1);
    EXPECT_EQ(out[0], c.b) << (int)c.y;
    EXPECT_EQ(out[1], c.g) << (int)c.y;
    EXPECT_EQ(out[2], c.r) << (int)c.y;
  }
}

// A 16x4 picture with a distinct luma per pixel and chroma per 2x2 block:
// the output must be packed row after row, with chroma shared by pixel
// pairs and row pairs, and a negative height must turn it upside down.
TEST(YuvToRgb, LayoutSharingAndFlip) {
  const int w = 16, h = 4;
  uint8_t Y[w * h], U[(w / 2) * (h / 2)], V[(w / 2) * (h / 2)];
  for (int i = 0; i < w * h; ++i) Y[i] = (uint8_t)(20 + i * 3);
  for (int i = 0; i < (w / 2) * (h / 2); ++i) U[i] = (uint8_t)(60 + i * 9), V[i] = (uint8_t)(200 - i * 7);
  for (int f = 0; f < 4; ++f) {
    const int bpp = kBytes[f];
    for (int flip = 0; flip < 2; ++flip) {
      std::vector<uint8_t> out(w * h * bpp), want(bpp);
      kConv[f](Y, w, U, V, w / 2, out.data(), w, flip ? -h : h);
      for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
          const int sr = flip ? h - 1 - r : r;
          RefPixel((Fmt)f, Y[sr * w + x], U[(sr / 2) * (w / 2) + x / 2], V[(sr / 2) * (w / 2) + x / 2], want.data());
          EXPECT_EQ(0, memcmp(&out[(r * w + x) * bpp], want.data(), bpp)) << f << " " << flip << " " << r << "," << x;
        }
    }
  }
}

// Rows are converted in groups of eight pixels; a ragged tail stays as it was.
TEST(YuvToRgb, WidthNotMultipleOfEightLeavesTail) {
  const int w = 724, h = 2;
  std::vector<uint8_t> Y(w * h, 235), U((w / 2) * (h / 2), 128), V((w / 2) * (h / 2), 128);
  for (int f = 0; f < 4; ++f) {
    const int bpp = kBytes[f];
    std::vector<uint8_t> out(w * h * bpp + 64, 0x5A);
    kConv[f](Y.data(), w, U.data(), V.data(), w / 2, out.data(), w, h);
    for (int r = 0; r < h; ++r) {
      const uint8_t* row = &out[r * w * bpp];
      EXPECT_NE(row[719 * bpp], 0x5A) << f;
      for (int x = 720; x < w; ++x)
        for (int k = 0; k < bpp; ++k) EXPECT_EQ(row[x * bpp + k], 0x5A) << f << " x=" << x;
    }
    for (size_t i = w * h * bpp; i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A) << "write past the picture, format " << f;
  }
}

TEST(YuvToYuy2, OrderPitchAndFlip) {
  const int w = 6, h = 4, pitch = 8;
  uint8_t Y[w * h], U[3 * 2], V[3 * 2];
  for (int i = 0; i < w * h; ++i) Y[i] = (uint8_t)(i + 1);
  for (int i = 0; i < 6; ++i) U[i] = (uint8_t)(100 + i), V[i] = (uint8_t)(200 + i);
  for (int flip = 0; flip < 2; ++flip) {
    std::vector<uint8_t> out(pitch * 2 * h, 0xEE);
    YuvToYuy2(Y, w, U, V, 3, out.data(), w, flip ? -h : h, pitch);
    for (int r = 0; r < h; ++r) {
      const int sr = flip ? h - 1 - r : r;
      for (int p = 0; p < w / 2; ++p) {
        const uint8_t* d = &out[r * pitch * 2 + p * 4];
        EXPECT_EQ(d[0], Y[sr * w + 2 * p]);
        EXPECT_EQ(d[1], U[(sr / 2) * 3 + p]);
        EXPECT_EQ(d[2], Y[sr * w + 2 * p + 1]);
        EXPECT_EQ(d[3], V[(sr / 2) * 3 + p]);
      }
      for (int b = w * 2; b < pitch * 2; ++b) EXPECT_EQ(out[r * pitch * 2 + b], 0xEE) << "pitch padding written";
    }
  }
}

// ---- lens correction ---------------------------------------------------------

struct RefEntry {
  uint32_t index;
  uint32_t fx, fy;
};

// The radial model evaluated directly, in long double, with the position
// kept inside [0, w-2] x [0, h-2].
RefEntry RefMap(uint32_t w, uint32_t h, long double k, uint32_t x, uint32_t y) {
  const long double cx = w / 2.0L - 1, cy = h / 2.0L - 1, dx = x - cx, dy = y - cy;
  const long double s = 1 + k * (dx * dx + dy * dy);
  long double sx = fminl(fmaxl(cx + dx * s, 0.0L), (long double)(w - 2));
  long double sy = fminl(fmaxl(cy + dy * s, 0.0L), (long double)(h - 2));
  RefEntry e;
  const long double ix = floorl(sx), iy = floorl(sy);
  e.index = (uint32_t)ix + (uint32_t)iy * w;
  e.fx = (uint32_t)floorl((sx - ix) * 32767.0L);
  e.fy = (uint32_t)floorl((sy - iy) * 32767.0L);
  return e;
}

TEST(LensCorrector, WorkedExampleAndCentre) {
  LensCorrector* lc = LensCorrectorCreate(720, 480, -7e-07);
  ASSERT_NE(lc, nullptr);
  EXPECT_EQ(lc->luma[0].index, 46u + 31u * 720u);
  EXPECT_EQ(lc->luma[0].fx, 24323);
  EXPECT_EQ(lc->luma[0].fy, 3870);
  const uint32_t centre = 359 + 239 * 720;
  EXPECT_EQ(lc->luma[centre].index, centre);
  EXPECT_EQ(lc->luma[centre].fx, 0);
  EXPECT_EQ(lc->luma[centre].fy, 0);
  const uint32_t cc = 179 + 119 * 360;
  EXPECT_EQ(lc->chroma[cc].index, cc);
  EXPECT_DOUBLE_EQ(LensCorrectorGetCoefficient(lc), -7e-07);
  uint32_t w = 0, h = 0;
  LensCorrectorGetSize(lc, &w, &h);
  EXPECT_EQ(w, 720u);
  EXPECT_EQ(h, 480u);
  LensCorrectorDestroy(lc);
  EXPECT_EQ(LensCorrectorGetCoefficient(nullptr), 0.0);
}

// Corners of every size class and coefficient, and sizes where the model
// folds or leaves the picture: each entry agrees with the direct model
// (within one fraction step for rounding of the double evaluation) and every
// sample read lies inside its plane.
TEST(LensCorrector, TablesStayInsideThePicture) {
  const uint32_t sizes[][2] = {{176, 144},   {352, 240},   {352, 288},   {640, 480}, {720, 480},
                               {1920, 1080}, {2560, 1440}, {3840, 2160}, {4, 4}};
  const double ks[] = {-7e-07, -1.18e-06, 1e-06, -0.01};
  for (const auto& sz : sizes)
    for (double k : ks) {
      const uint32_t W = sz[0], H = sz[1];
      LensCorrector* lc = LensCorrectorCreate(W, H, k);
      ASSERT_NE(lc, nullptr);
      for (int plane = 0; plane < 2; ++plane) {
        const uint32_t w = plane ? W / 2 : W, h = plane ? H / 2 : H;
        const LensMapEntry* t = plane ? lc->chroma : lc->luma;
        const uint32_t pts[][2] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 3, h / 5}};
        for (const auto& p : pts) {
          const LensMapEntry& e = t[p[1] * w + p[0]];
          const RefEntry r = RefMap(w, h, plane ? 4.0L * k : k, p[0], p[1]);
          EXPECT_EQ(e.index, r.index) << W << "x" << H << " k=" << k << " plane " << plane;
          EXPECT_LE(abs((int)e.fx - (int)r.fx), 1);
          EXPECT_LE(abs((int)e.fy - (int)r.fy), 1);
        }
        for (uint32_t i = 0; i < w * h; ++i) {
          ASSERT_LE(t[i].index % w, w - 2);
          ASSERT_LE(t[i].index / w, h - 2);
        }
      }
      // Under the address sanitizer this also proves no read outside the source.
      std::vector<uint8_t> src(W * H * 3 / 2, 77), dst(W * H * 3 / 2);
      LensCorrectorApply(src.data(), dst.data(), lc);
      LensCorrectorDestroy(lc);
    }
}

TEST(LensCorrector, RefusesUnusableSizes) {
  const uint32_t bad[][2] = {{0, 0}, {2, 2}, {175, 144}, {176, 143}, {100000, 4}};
  for (const auto& b : bad) EXPECT_EQ(LensCorrectorCreate(b[0], b[1], -7e-07), nullptr) << b[0] << "x" << b[1];
}

// Applying equals a bilinear remap written from the model, sample for
// sample, including the slight darkening of the fixed-point weights.
TEST(LensCorrector, ApplyMatchesDirectRemap) {
  const uint32_t W = 64, H = 48;
  const double k = -1.18e-04;
  std::vector<uint8_t> src(W * H * 3 / 2), dst(src.size());
  for (size_t i = 0; i < src.size(); ++i) src[i] = (uint8_t)((i * 37 + (i >> 6) * 11) & 255);
  LensCorrector* lc = LensCorrectorCreate(W, H, k);
  ASSERT_NE(lc, nullptr);
  LensCorrectorApply(src.data(), dst.data(), lc);
  // Use the table's own entries (checked against the model above) and an
  // independent statement of the weights.
  const uint32_t planeW[] = {W, W / 2, W / 2}, planeH[] = {H, H / 2, H / 2};
  size_t off = 0;
  for (int p = 0; p < 3; ++p) {
    const uint32_t w = planeW[p], h = planeH[p];
    const LensMapEntry* t = p ? lc->chroma : lc->luma;
    for (uint32_t i = 0; i < w * h; ++i) {
      const uint64_t fx = t[i].fx, fy = t[i].fy, gx = 32767 - fx, gy = 32767 - fy;
      const uint8_t* s = &src[off + t[i].index];
      const uint64_t sum = s[0] * ((gy * gx) / 65536) + s[1] * ((gy * fx) / 65536) + s[w] * ((gx * fy) / 65536) +
                           s[w + 1] * ((fx * fy) / 65536);
      ASSERT_EQ(dst[off + i], (uint8_t)(sum / 16384)) << "plane " << p << " sample " << i;
    }
    off += w * h;
  }
  // A flat picture comes out one level darker: the weights sum below 1 << 14.
  std::vector<uint8_t> flat(src.size(), 200);
  LensCorrectorApply(flat.data(), dst.data(), lc);
  EXPECT_EQ(dst[0], 199);
  LensCorrectorDestroy(lc);
}

// Windows keeps a thread's stack aligned to 4 bytes only; the converters
// must realign it on entry, or their SSE2 code faults on 16-byte stack slots.
TEST(PictureEntries, ConvertTheSameOnAStackAlignedTo8Bytes) {
  const int w = 96, h = 32;
  std::vector<uint8_t> yuv(w * h * 3 / 2);
  for (size_t i = 0; i < yuv.size(); ++i) yuv[i] = static_cast<uint8_t>(i * 37 + (i >> 5));
  const uint8_t* y = yuv.data();
  const uint8_t* u = y + w * h;
  const uint8_t* v = u + w * h / 4;
  auto convert = [&](std::vector<uint8_t>* out) {
    out->assign(w * h * 4 * 5 + yuv.size(), 0);
    uint8_t* p = out->data();
    for (ConvFn f : kConv) {
      f(y, w, u, v, w / 2, p, w, h);
      p += w * h * 4;
    }
    YuvToYuy2(y, w, u, v, w / 2, p, w, h, w);
    p += w * h * 4;
    LensCorrector* lc = LensCorrectorCreate(w, h, -7e-05);
    ASSERT_NE(lc, nullptr);
    LensCorrectorApply(yuv.data(), p, lc);
    LensCorrectorDestroy(lc);
  };
  std::vector<uint8_t> aligned, misaligned;
  convert(&aligned);
  misaligned_stack::Call([&] { convert(&misaligned); });
  EXPECT_EQ(aligned, misaligned);
}

}  // namespace
