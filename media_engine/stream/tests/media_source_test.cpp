// The sources behind the engine's default factories, for URLs that need no
// camera: every one is refused with 7 at the open and closes at once.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "media_engine/engine/engine_internal.h"

namespace {

struct Acks {
  SysMutex lock = SysMutexCreate();
  std::vector<uint32_t> codes;
  ~Acks() { SysMutexClose(lock); }
  static void Callback(ZRVMME_Engine*, void* user, uint32_t code, uint32_t, uint32_t, uint32_t) {
    Acks* a = static_cast<Acks*>(user);
    SysMutexLock(a->lock);
    if (ZM_ACK_TYPE(code) != ZM_CMD_ACK_START) a->codes.push_back(code);
    SysMutexUnlock(a->lock);
  }
  size_t Count() {
    SysMutexLock(lock);
    size_t n = codes.size();
    SysMutexUnlock(lock);
    return n;
  }
  // Waits for the n-th acknowledgement; the bound only keeps a broken build
  // from hanging, so it is generous for a loaded machine under TSan.
  bool WaitCount(size_t n) {
    for (uint64_t start = SysGetTickMs(); Count() < n; SysSleep(1))
      if (SysGetTickMs() - start > 30000) return false;
    return true;
  }
};

TEST(MediaSource, RefusedUrlsOpenWithSevenAndCloseAtOnce) {
  FILE* f = fopen("not_mp4.bin", "wb");
  ASSERT_TRUE(f);
  fputs("RIFF....AVI LIST", f);
  fclose(f);
  const char* urls[] = {
      "rtsp://admin:secret@127.0.0.2:554/stream1",
      "http://127.0.0.2/video",
      "not_mp4.bin",
      "missing_file.mp4",
      "ipca://@127.0.0.2:50001",  // an empty key
      "ipca://0123456789ABCDEF-abcdef-0123456789AB@127.0.0.2:99999",
  };
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    Acks acks;
    ZRVMME_Engine* e = nullptr;
    ASSERT_EQ(ZRVMME_Create(&e, &acks, Acks::Callback, nullptr), 0);
    uint16_t id = 0;
    ASSERT_EQ(ZRVMME_URLOpen(e, 1, url, (uint32_t)strlen(url) + 1, &id, nullptr), 0);
    EXPECT_TRUE(acks.WaitCount(1)) << "no acknowledgement of the open";
    ASSERT_EQ(ZRVMME_URLClose(e, id), 0);
    EXPECT_TRUE(acks.WaitCount(2)) << "no acknowledgement of the close";
    ZRVMME_Destroy(e);
    EXPECT_EQ(acks.codes,
              (std::vector<uint32_t>{ZM_ACK_CODE(ZM_CMD_ACK_URLOPEN, 7), ZM_ACK_CODE(ZM_CMD_ACK_URLCLOSE, 0)}));
  }
  remove("not_mp4.bin");
}

}  // namespace
