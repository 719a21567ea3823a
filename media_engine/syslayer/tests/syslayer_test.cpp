// One suite for both back ends: built natively against the POSIX back end
// and as a Windows program (under Wine) against the Win32 one.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "media_engine/syslayer/syslayer.h"

namespace {

// Calls the portable system layer through its public functions and compares the results with fixed
// values. The pure helpers for Base64, byte order and strings run from tables or literals. The
// file tests work on scratch files named by TempName, reopen them in other modes and read them
// back through ReadAll. The thread tests order their steps with Flag, a value guarded by a mutex
// and a condition, or by waiting on the thread handle.
TEST(SysBase64, EncodesRfc4648Vectors) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    char* enc = SysBase64Encode(c.in, strlen(c.in));
    ASSERT_NE(enc, nullptr);
    EXPECT_STREQ(enc, c.out) << c.in;
    SysFree(enc);
  }
  // Null input with a non-zero length gives null, unlike empty input above, which gives an empty
  // string.
  EXPECT_EQ(SysBase64Encode(nullptr, 3), nullptr);
  // The bits of FB FF BF split into the six-bit values 62, 63, 62, 63, so both symbols outside
  // letters and digits appear twice.
  const uint8_t high[] = {0xFB, 0xFF, 0xBF};
  char* enc = SysBase64Encode(high, 3);
  EXPECT_STREQ(enc, "+/+/");
  SysFree(enc);
}

TEST(SysBase64, DecodesWholeGroupsWithCapacityAndStrip) {
  struct Case {
    const char* text;
    size_t capacity;
    // With strip set, zero bytes at the end are dropped from the returned count, whether they came
    // from padding or from data. "Zm8=" gives f, o, 0 and counts 3 without strip, 2 with it;
    // "AAAA" shrinks to 0.
    bool strip;
    // Minus one means the whole groups do not fit: eight characters need 6 bytes, so capacity 5
    // fails and 6 succeeds. Text shorter than one group gives 0, not an error.
    int result;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"Zm8=", 8, true, 2, {'f', 'o'}},
      {"Zm8=", 8, false, 3, {'f', 'o', 0}},
      {"Zg==", 8, true, 1, {'f'}},
      {"Zm9vYmFyZ", 16, false, 6, {'f', 'o', 'o', 'b', 'a', 'r'}},  // ninth character ignored
      {"Zm9vYmFy", 5, false, -1, {}},
      {"Zm9vYmFy", 6, false, 6, {'f', 'o', 'o', 'b', 'a', 'r'}},
      {"Zm9", 8, false, 0, {}},
      {"", 0, true, 0, {}},
      {"!!!!", 4, false, 3, {0, 0, 0}},  // outside the alphabet counts as 0
      {"AAAA", 4, true, 0, {}},
  };
  for (const Case& c : cases) {
    uint8_t out[16];
    // The fill differs from zero, so an expected zero byte must have been written by the decoder
    // and cannot be left over from the buffer.
    memset(out, 0xEE, sizeof out);
    int r = SysBase64Decode(c.text, strlen(c.text), out, c.capacity, c.strip);
    EXPECT_EQ(r, c.result) << c.text;
    if (r > 0) {
      EXPECT_EQ(std::vector<uint8_t>(out, out + r), c.bytes) << c.text;
    }
  }
}

TEST(SysBase64, RoundTripsBinaryWithoutStrip) {
  std::vector<uint8_t> data(256);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(255 - i);
  data.back() = 0;  // a real trailing zero: kept without strip
  // 37 leaves 1 when divided by 3, so the lengths 0, 37, 74, 111 and on step through the three
  // possible sizes of the last group.
  for (size_t n = 0; n <= data.size(); n += 37) {
    char* enc = SysBase64Encode(data.data(), n);
    ASSERT_EQ(strlen(enc), (n + 2) / 3 * 4);
    // The decoder writes whole groups without strip, which can be up to 2 bytes more than n: 37
    // bytes become 52 characters and come back as 39 bytes.
    std::vector<uint8_t> out(n + 3);
    int r = SysBase64Decode(enc, strlen(enc), out.data(), out.size(), false);
    ASSERT_EQ(r, (int)((n + 2) / 3 * 3));
    EXPECT_EQ(0, memcmp(out.data(), data.data(), n));
    SysFree(enc);
  }
}

TEST(SysByteOrder, StoresAndLoadsBigEndian) {
  uint8_t b[8];
  SysStoreBE16(b, 0x1234);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(b[1], 0x34);
  EXPECT_EQ(SysLoadBE16(b), 0x1234);
  SysStoreBE32(b, 0xA1B2C3D4u);
  const uint8_t want32[] = {0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(0, memcmp(b, want32, 4));
  EXPECT_EQ(SysLoadBE32(b), 0xA1B2C3D4u);
  SysStoreBE64(b, 0x0102030405060708ull);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], i + 1);
  EXPECT_EQ(SysLoadBE64(b), 0x0102030405060708ull);
  // Loading from null is defined and gives 0 for the three widths.
  EXPECT_EQ(SysLoadBE16(nullptr), 0);
  EXPECT_EQ(SysLoadBE32(nullptr), 0u);
  EXPECT_EQ(SysLoadBE64(nullptr), 0u);
}

TEST(SysStrings, CompareSignsAndClampedAtoi) {
  // The comparisons return exactly -1, 0 or 1, not just a value of the right sign.
  EXPECT_EQ(SysStrCmp("abc", "abd"), -1);
  EXPECT_EQ(SysStrCmp("b", "a"), 1);
  EXPECT_EQ(SysStrCmp("x", "x"), 0);
  EXPECT_EQ(SysStrNCmp("abcX", "abcY", 3), 0);
  EXPECT_EQ(SysStrNCmp("abcX", "abcY", 4), -1);
  // Bytes compare as unsigned: 0xFF is above 0x01, while as a signed char it would be -1 and come
  // out below.
  EXPECT_EQ(SysMemCompare("\x01\xFF", "\x01\x01", 2), 1);
  struct {
    const char* text;
    int value;
  } atoi_cases[] = {{"123", 123},
                    {"-45", -45},
                    {"  7x", 7},
                    {"abc", 0},
                    {"2147483647", INT_MAX},
                    {"99999999999", INT_MAX},
                    {"-99999999999", INT_MIN},
                    {"", 0}};
  for (auto& c : atoi_cases) EXPECT_EQ(SysAtoi(c.text), c.value) << c.text;
  const char* s = "ipca://key@host:1";
  EXPECT_EQ(SysStrChr(s, '@'), s + 10);
  EXPECT_EQ(SysStrStr(s, "://"), s + 4);
  EXPECT_EQ(SysStrLen(s), 17u);
}

std::string TempName(const char* tag) { return std::string("syslayer_test_") + tag + ".bin"; }

std::string ReadAll(const std::string& path) {
  SysFile f = SysFileOpen(path.c_str(), SYS_FILE_READ);
  // A marker instead of an empty string, so a file that cannot be opened differs from one that was
  // truncated to nothing.
  if (!f) return "<none>";
  std::string s;
  char buf[64];
  size_t n;
  while ((n = SysFileRead(f, buf, sizeof buf)) > 0) s.append(buf, n);
  SysFileClose(f);
  return s;
}

TEST(SysFile, ModesFromFlags) {
  std::string p = TempName("modes");
  // A file left by an earlier run would make the two must-exist checks fail.
  remove(p.c_str());
  EXPECT_EQ(SysFileOpen(p.c_str(), SYS_FILE_READ), nullptr);       // must exist
  EXPECT_EQ(SysFileOpen(p.c_str(), SYS_FILE_READWRITE), nullptr);  // must exist
  for (int bad : {0, 3, 5, 16, -1}) EXPECT_EQ(SysFileOpen(p.c_str(), bad), nullptr) << bad;

  SysFile f = SysFileOpen(p.c_str(), SYS_FILE_CREATE);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(SysFileWrite(f, "hello world", 11), 11u);
  EXPECT_TRUE(SysFileClose(f));
  EXPECT_EQ(ReadAll(p), "hello world");

  // Read and write without a seek in between, on one handle.
  f = SysFileOpen(p.c_str(), SYS_FILE_READWRITE);
  ASSERT_NE(f, nullptr);
  char head[6] = {};
  // Reading 5 of the 6 bytes leaves the last one zero, which terminates the string. The position
  // is now 5, so the next write replaces the space.
  EXPECT_EQ(SysFileRead(f, head, 5), 5u);
  EXPECT_STREQ(head, "hello");
  EXPECT_EQ(SysFileWrite(f, "_", 1), 1u);
  SysFileClose(f);
  EXPECT_EQ(ReadAll(p), "hello_world");

  // Append writes at the end even after a seek to the start.
  f = SysFileOpen(p.c_str(), SYS_FILE_APPEND);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(SysFileSeek(f, 0, SYS_SEEK_START), 0);
  EXPECT_EQ(SysFileWrite(f, "!", 1), 1u);
  SysFileClose(f);
  EXPECT_EQ(ReadAll(p), "hello_world!");

  // Create truncates.
  f = SysFileOpen(p.c_str(), SYS_FILE_CREATE);
  SysFileClose(f);
  EXPECT_EQ(ReadAll(p), "");
  remove(p.c_str());
}

TEST(SysFile, SeekOriginsAndSize) {
  std::string p = TempName("seek");
  SysFile f = SysFileOpen(p.c_str(), SYS_FILE_CREATE);
  ASSERT_NE(f, nullptr);
  SysFileWrite(f, "0123456789", 10);
  // The cases share one handle and depend on their order. After -2 from the end of 10 bytes the
  // read takes byte 8 and leaves the position at 9; -3 from there is 6.
  struct {
    int64_t offset;
    int origin;
    char expect;
  } cases[] = {{3, SYS_SEEK_START, '3'},
               {-2, SYS_SEEK_END, '8'},       // origin 1 is the end
               {-3, SYS_SEEK_CURRENT, '6'}};  // origin 2 the position (9, after the read)
  for (auto& c : cases) {
    EXPECT_EQ(SysFileSeek(f, c.offset, c.origin), 0);
    char ch = 0;
    EXPECT_EQ(SysFileRead(f, &ch, 1), 1u);
    EXPECT_EQ(ch, c.expect) << c.origin;
  }
  // An unknown origin and a target before the start of the file both give a non-zero result.
  EXPECT_NE(SysFileSeek(f, 0, 3), 0);
  EXPECT_NE(SysFileSeek(f, -100, SYS_SEEK_START), 0);
  // Size leaves the position where it was.
  EXPECT_EQ(SysFileSeek(f, 4, SYS_SEEK_START), 0);
  EXPECT_EQ(SysFileSize(f), 10);
  char ch = 0;
  SysFileRead(f, &ch, 1);
  EXPECT_EQ(ch, '4');
  // A short read at the end of the file is no error.
  char buf[8];
  EXPECT_EQ(SysFileSeek(f, -3, SYS_SEEK_END), 0);
  EXPECT_EQ(SysFileRead(f, buf, sizeof buf), 3u);
  SysFileClose(f);
  remove(p.c_str());
}

TEST(SysFile, OffsetsBeyondFourGigabytes) {
  std::string p = TempName("big");
  SysFile f = SysFileOpen(p.c_str(), SYS_FILE_CREATE);
  ASSERT_NE(f, nullptr);
  // The offset does not fit in 32 bits. Cut to 32 bits it would be 1 GiB + 7, and the size check
  // below would show it.
  const int64_t at = 5LL * 1024 * 1024 * 1024 + 7;  // sparse
  ASSERT_EQ(SysFileSeek(f, at, SYS_SEEK_START), 0);
  EXPECT_EQ(SysFileWrite(f, "Z", 1), 1u);
  EXPECT_EQ(SysFileSize(f), at + 1);
  ASSERT_EQ(SysFileSeek(f, -1, SYS_SEEK_END), 0);
  char ch = 0;
  EXPECT_EQ(SysFileRead(f, &ch, 1), 1u);
  EXPECT_EQ(ch, 'Z');
  SysFileClose(f);
  remove(p.c_str());
}

TEST(SysClock, MillisecondResolutionAndWallTime) {
  uint64_t start = SysGetTickMs(), last = start;
  int changes = 0;
  while (SysGetTickMs() - start < 50) {
    uint64_t now = SysGetTickMs();
    ASSERT_GE(now, last);
    if (now != last) ++changes;
    last = now;
  }
  // Ten changes in 50 ms still allow a clock that steps by 5 ms.
  EXPECT_GE(changes, 10);  // a clock of one-second steps would change at most once
  int64_t t = SysTime();
  // The bounds fit a count of seconds since 1970; the same moment in milliseconds would be far
  // above the upper one.
  EXPECT_GT(t, 1700000000LL);
  EXPECT_LT(t, 4102444800LL);
}

// A value that one thread sets and another waits for. m guards value, and c is signalled after a
// change. One signal is sent per Set, so it is meant for a single waiter.
struct Flag {
  SysMutex m = SysMutexCreate();
  SysCond c = SysCondCreate();
  int value = 0;
  ~Flag() {
    SysCondDestroy(c);
    SysMutexClose(m);
  }
  void Set(int v) {
    SysMutexLock(m);
    value = v;
    SysCondSignal(c);
    SysMutexUnlock(m);
  }
  // Tests the value under the lock before waiting, so a Set that came first is not missed. A
  // wake-up with a different value goes back to waiting.
  void WaitFor(int v) {
    SysMutexLock(m);
    while (value != v) SysCondWait(c, m);
    SysMutexUnlock(m);
  }
};

TEST(SysThread, PriorityClassesAndWait) {
  for (int cls = 0; cls <= 8; ++cls) {
    Flag ran;
    SysThread t = nullptr;
    ASSERT_TRUE(SysThreadCreate(
        &t, [](void* p) { static_cast<Flag*>(p)->Set(1); }, &ran, cls))
        << cls;
    ASSERT_NE(t, nullptr);
    // The wait also orders the threads: ran.value is read without its lock afterwards, and ran is
    // destroyed at the end of the turn.
    EXPECT_TRUE(SysThreadWait(t, SYS_WAIT_FOREVER));
    EXPECT_EQ(ran.value, 1);
    SysThreadClose(t);
  }
  for (int bad : {9, 100, -1}) {
    // Starts non-null so the check below proves that a refused create writes null to the handle.
    SysThread t = reinterpret_cast<SysThread>(1);
    EXPECT_FALSE(SysThreadCreate(
        &t, [](void*) {}, nullptr, bad))
        << bad;
    EXPECT_EQ(t, nullptr);
  }
}

TEST(SysThread, WaitTimesOutWhileRunningAndCloseLeavesItRunning) {
  Flag gate;
  SysThread t = nullptr;
  ASSERT_TRUE(SysThreadCreate(
      &t, [](void* p) { static_cast<Flag*>(p)->WaitFor(1); }, &gate, 5));
  // The thread is held at the gate, so 20 ms must run out. A timed-out wait leaves the handle
  // usable for the second wait.
  EXPECT_FALSE(SysThreadWait(t, 20));
  gate.Set(1);
  EXPECT_TRUE(SysThreadWait(t, SYS_WAIT_FOREVER));
  SysThreadClose(t);

  // Closing the handle of a running thread does not stop it.
  Flag gate2, done;
  struct Both {
    Flag* gate;
    Flag* done;
  } both = {&gate2, &done};
  ASSERT_TRUE(SysThreadCreate(
      &t,
      [](void* p) {
        Both* b = static_cast<Both*>(p);
        b->gate->WaitFor(1);
        b->done->Set(1);
      },
      &both, 5));
  // With the handle closed the thread can no longer be waited for, so it reports its progress
  // through done.
  SysThreadClose(t);
  gate2.Set(1);
  done.WaitFor(1);
}

TEST(SysSem, CountsAndCap) {
  EXPECT_EQ(SysSemCreate(SYS_SEM_MAX + 1), nullptr);
  // The semaphore starts at its cap: a post is refused until a wait takes one off, and then
  // exactly one post fits.
  SysSem s = SysSemCreate(SYS_SEM_MAX);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(SysSemPost(s));
  EXPECT_TRUE(SysSemWait(s));
  EXPECT_TRUE(SysSemPost(s));
  EXPECT_FALSE(SysSemPost(s));
  SysSemClose(s);

  s = SysSemCreate(0);
  SysThread t;
  ASSERT_TRUE(SysThreadCreate(
      &t, [](void* p) { SysSemPost(static_cast<SysSem>(p)); }, s, 5));
  EXPECT_TRUE(SysSemWait(s));  // returns only after the post
  // The poster may still be inside SysSemPost when the wait above returns, so the thread must end
  // before the semaphore is closed.
  SysThreadWait(t, SYS_WAIT_FOREVER);
  SysThreadClose(t);
  SysSemClose(s);
}

TEST(SysMutex, RecursiveAndOwned) {
  SysMutex m = SysMutexCreate();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(SysMutexLock(m));
  EXPECT_TRUE(SysMutexLock(m));
  // Another thread may not unlock it.
  struct Ctx {
    SysMutex m;
    bool unlocked;
  } ctx = {m, true};
  // unlocked starts as true, so a false afterwards shows that the thread ran and was refused.
  SysThread t;
  ASSERT_TRUE(SysThreadCreate(
      &t,
      [](void* p) {
        Ctx* c = static_cast<Ctx*>(p);
        c->unlocked = SysMutexUnlock(c->m);
      },
      &ctx, 5));
  SysThreadWait(t, SYS_WAIT_FOREVER);
  SysThreadClose(t);
  EXPECT_FALSE(ctx.unlocked);
  EXPECT_TRUE(SysMutexUnlock(m));
  EXPECT_TRUE(SysMutexUnlock(m));
  // Two locks take two unlocks; a third finds the mutex no longer held and fails.
  EXPECT_FALSE(SysMutexUnlock(m));
  SysMutexClose(m);
}

#ifdef LUMIVEX_POSIX
TEST(SysMutex, AbandonedByItsOwnerFailsOnceThenWorks) {
  SysMutex m = SysMutexCreate();
  SysThread t;
  ASSERT_TRUE(SysThreadCreate(
      &t, [](void* p) { SysMutexLock(static_cast<SysMutex>(p)); }, m, 5));
  // The thread must have ended while holding the mutex before the first lock here, or that lock
  // would not meet an abandoned mutex.
  SysThreadWait(t, SYS_WAIT_FOREVER);
  SysThreadClose(t);
  EXPECT_FALSE(SysMutexLock(m));
  EXPECT_TRUE(SysMutexLock(m));
  EXPECT_TRUE(SysMutexUnlock(m));
  SysMutexClose(m);
}
#endif

}  // namespace
