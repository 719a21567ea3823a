// The build's own ground rules: pointer-carrying words, fixed widths, and the
// 64-bit printf conversion of the C library in use.
#include <gtest/gtest.h>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

TEST(Platform, WordsAndWidths) {
#ifdef LUMIVEX_WIN32
  EXPECT_EQ(sizeof(void*), 4u);  // the programs are 32-bit
#endif
  EXPECT_EQ(sizeof(uintptr_t), sizeof(void*));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRIu64, static_cast<uint64_t>(1) << 40);
  EXPECT_STREQ(buf, "1099511627776");
}
