// The build's own ground rules: pointer-carrying words, fixed widths, and the
// printf and scanf conversions of the C library in use, which must read alike
// in the native build (glibc) and the Windows build (mingw-w64's C99 printf;
// the system's msvcrt reads several of these otherwise or not at all).
#include <gtest/gtest.h>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

TEST(Platform, WordsAndWidths) {
#ifdef LUMIVEX_WIN32
  EXPECT_EQ(sizeof(void*), 4u);  // the programs are 32-bit
#endif
  EXPECT_EQ(sizeof(uintptr_t), sizeof(void*));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRIu64, static_cast<uint64_t>(1) << 40);
  EXPECT_STREQ(buf, "1099511627776");
}

TEST(Platform, PrintfConversionsReadAsInC99) {
  char b[64];
  auto text = [&b](const char* format, auto... values) {
    std::snprintf(b, sizeof b, format, values...);
    return std::string(b);
  };
  const struct {
    std::string got;
    const char* want;
  } cases[] = {
      {text("%zu", static_cast<size_t>(4000000000u)), "4000000000"},
      {text("%lld", -9000000000LL), "-9000000000"},
      {text("%llu", 18446744073709551615ULL), "18446744073709551615"},
      {text("%" PRId64, -(static_cast<int64_t>(1) << 40)), "-1099511627776"},
      {text("%hhu", 300), "44"},
      {text("%e", 1.0), "1.000000e+00"},
      {text("%g", 1e-5), "1e-05"},
      {text("%.1f", 0.25), "0.2"},
      {text("%#x", 255u), "0xff"},
      {text("%5.2s|", "abc"), "   ab|"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // A truncated write still answers the full length and ends the text.
  EXPECT_EQ(std::snprintf(b, 4, "%s", "abcdef"), 6);
  EXPECT_STREQ(b, "abc");
}

TEST(Platform, ScanfConversionsWriteTheirOwnWidth) {
  unsigned char bytes[4] = {1, 2, 3, 4};
  ASSERT_EQ(std::sscanf("255", "%hhu", &bytes[1]), 1);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 255);
  EXPECT_EQ(bytes[2], 3);
  unsigned long long big = 0;
  ASSERT_EQ(std::sscanf("18446744073709551615", "%llu", &big), 1);
  EXPECT_EQ(big, 18446744073709551615ULL);
  size_t size = 0;
  ASSERT_EQ(std::sscanf("4000000000", "%zu", &size), 1);
  EXPECT_EQ(size, static_cast<size_t>(4000000000u));
}
