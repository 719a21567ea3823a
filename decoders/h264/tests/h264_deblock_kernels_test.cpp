// The SSE2 edge filters must give the samples of the plain filters for every
// boundary strength pattern and threshold, on edges whose samples lie close
// enough together to be filtered.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decoders/h264/h264_context.h"
#include "decoders/h264/h264_deblock_kernels.h"

#if defined(H264_HAVE_SSE2)
namespace {

using h264::EdgeParams;

EdgeParams ParamsFor(int index_a, int index_b) {
  return EdgeParams{h264::kAlpha[index_a], h264::kBeta[index_b], index_a};
}

// A plane of 32 x 32 samples: a smooth ramp plus noise of the given amplitude,
// so that some lines pass the alpha and beta tests and others do not.
std::vector<uint8_t> Plane(std::mt19937* rng, int noise) {
  std::vector<uint8_t> p(32 * 32);
  int base = static_cast<int>((*rng)() % 200) + 20;
  std::uniform_int_distribution<int> d(-noise, noise);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) p[y * 32 + x] = h264::Clip1(base + (x + y) / 4 + d(*rng) + (x >= 16 ? 6 : 0));
  return p;
}

const int kPatterns[][4] = {{4, 4, 4, 4}, {3, 3, 3, 3}, {2, 2, 2, 2}, {1, 1, 1, 1}, {0, 1, 2, 0},
                            {2, 0, 1, 2}, {0, 0, 0, 1}, {1, 2, 0, 2}};

TEST(H264DeblockKernels, Sse2MatchesPlain) {
  std::mt19937 rng(1234);
  int changed = 0, total = 0;
  for (const auto& bs : kPatterns)
    for (int index_a = 15; index_a <= 51; index_a += 3)
      for (int index_b = 15; index_b <= 51; index_b += 6)
        for (int noise : {1, 4, 12, 40})
          for (int dir = 0; dir < 2; ++dir) {
            EdgeParams e = ParamsFor(index_a, index_b);
            ++total;
            std::vector<uint8_t> a = Plane(&rng, noise), b = a, orig = a;
            uint8_t* pa = a.data() + 8 * 32 + 16;
            uint8_t* pb = b.data() + 8 * 32 + 16;
            if (dir == 0) {
              h264::LumaEdgePlain(pa - 8, 1, 32, bs, e);  // vertical edge at x = 8
              h264::LumaEdgeVerticalSse2(pb - 8, 32, bs, e);
            } else {
              h264::LumaEdgePlain(pa, 32, 1, bs, e);  // horizontal edge at y = 8
              h264::LumaEdgeHorizontalSse2(pb, 32, bs, e);
            }
            ASSERT_EQ(a, b) << "luma dir " << dir << " indexA " << index_a << " indexB " << index_b;
            std::vector<uint8_t> ca = Plane(&rng, noise), cb = ca;
            uint8_t* u = ca.data() + 8 * 32 + 8;
            uint8_t* v = ca.data() + 8 * 32 + 20;
            uint8_t* u2 = cb.data() + 8 * 32 + 8;
            uint8_t* v2 = cb.data() + 8 * 32 + 20;
            if (dir == 0) {
              h264::ChromaEdgePlain(u, v, 1, 32, bs, e);
              h264::ChromaEdgeVerticalSse2(u2, v2, 32, bs, e);
            } else {
              h264::ChromaEdgePlain(u, v, 32, 1, bs, e);
              h264::ChromaEdgeHorizontalSse2(u2, v2, 32, bs, e);
            }
            ASSERT_EQ(ca, cb) << "chroma dir " << dir << " indexA " << index_a;
            if (a != orig) ++changed;
          }
  // Enough edges were really filtered for the comparison to mean something.
  EXPECT_GT(changed, total / 4);
}

}  // namespace
#endif
