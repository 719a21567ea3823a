// A live camera (the simulator, started by live_run.py) through the stream
// client, the decoder thread and the presenter to the display callback:
// every picture equals ffmpeg's decode of the clip the camera streams,
// cropped to the track size, starting at an IDR picture and without a gap.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "media_engine/engine/tests/ack_trace.h"
#include "media_engine/engine/zrvmme.h"

namespace {

// Plays the URL from the environment through an engine and compares the first 75 pictures shown,
// byte for byte, with a reference file of raw I420 pictures. ReadFile loads the reference, and
// Pictures gathers copies under its lock while the test thread polls Count. The engine calls go in
// order: open, track settings, play, close, with acknowledgements waited for between them. The
// final comparison reads the pictures without the lock, after the engine is destroyed.
std::vector<uint8_t> ReadFile(const char* name) {
  std::vector<uint8_t> b;
  FILE* f = fopen(name, "rb");
  if (!f) return b;
  uint8_t tmp[65536];
  size_t n;
  while ((n = fread(tmp, 1, sizeof tmp, f)) > 0) b.insert(b.end(), tmp, tmp + n);
  fclose(f);
  return b;
}

struct Pictures {
  RenderTarget target = {};
  SysMutex lock = SysMutexCreate();
  std::vector<std::vector<uint8_t>> shown;
  uint16_t width = 0, height = 0;
  ~Pictures() { SysMutexClose(lock); }
  static void Callback(uintptr_t user, uint16_t w, uint16_t h, const I420Picture* pic, uintptr_t, uint32_t) {
    Pictures* p = reinterpret_cast<Pictures*>(user);
    SysMutexLock(p->lock);
    p->width = w, p->height = h;
    // Copies the picture's bytes. Past 75 pictures nothing more is stored, so the exact count
    // checked later holds however long the stream runs on.
    if (p->shown.size() < 75) p->shown.emplace_back(pic, pic + I420PictureBytes(w, h));
    SysMutexUnlock(p->lock);
  }
  size_t Count() {
    SysMutexLock(lock);
    size_t n = shown.size();
    SysMutexUnlock(lock);
    return n;
  }
};

TEST(PipelineLive, CameraPicturesEqualFfmpeg) {
  const char* url = getenv("LUMIVEX_LIVE_URL");
  const char* refPath = getenv("LUMIVEX_LIVE_REF");
  if (!url || !refPath) GTEST_SKIP() << "run by live_run.py with the camera simulator";
  const std::vector<uint8_t> ref = ReadFile(refPath);
  const size_t fb = I420PictureBytes(320, 180), frames = ref.size() / fb;
  // An unreadable reference gives an empty vector, so zero frames, and stops the test here.
  ASSERT_GT(frames, 25u);
  AckTrace acks;
  ZRVMME_Engine* e = nullptr;
  ASSERT_EQ(ZRVMME_Create(&e, &acks, AckTrace::Callback, nullptr), 0);
  uint16_t id = 0;
  ASSERT_EQ(ZRVMME_URLOpen(e, 1, url, (uint32_t)strlen(url) + 1, &id, "ZarvoView"), 0);
  ASSERT_EQ(acks.WaitFor(ZM_CMD_ACK_URLOPEN, 15000).result, 0);
  Pictures pics;
  pics.target.display = Pictures::Callback;
  pics.target.userValue = reinterpret_cast<uintptr_t>(&pics);
  ZRVMME_URLInfo info = {};
  info.urlId = id;
  ASSERT_EQ(ZRVMME_GetURLInfo(e, &info), 0);
  for (uint16_t i = 0; i < info.trackCount; ++i) {
    TrackOutputConfig c = {};
    if (info.tracks[i]->mediaType == ZM_MEDIA_VIDEO) c.renderTarget = reinterpret_cast<uintptr_t>(&pics.target);
    ASSERT_EQ(ZRVMME_SetStreamConfig(e, id, info.tracks[i]->trackId, &c), 0);
    acks.WaitFor(ZM_CMD_ACK_SETSTREAMCONFIG);
  }
  ZRVMME_FreeURLInfo(&info);
  ASSERT_EQ(ZRVMME_URLPlay(e, id), 0);
  ASSERT_EQ(acks.WaitFor(ZM_CMD_ACK_URLPLAY).result, 0);
  // Polls for at least 15 seconds (1500 sleeps of 10 ms) and leaves early once 75 pictures are in.
  for (int i = 0; i < 1500 && pics.Count() < 75; ++i) SysSleep(10);
  ASSERT_EQ(ZRVMME_URLClose(e, id), 0);
  acks.WaitFor(ZM_CMD_ACK_URLCLOSE);
  ZRVMME_Destroy(e);
  ASSERT_EQ(pics.Count(), 75u);
  EXPECT_EQ(pics.width, 320);
  EXPECT_EQ(pics.height, 180);
  // The value frames means not found, since valid indexes end at frames - 1.
  size_t first = frames;
  for (size_t i = 0; i < frames; ++i)
    if (memcmp(pics.shown[0].data(), &ref[i * fb], fb) == 0) first = i;
  ASSERT_LT(first, frames) << "the first picture is none of the clip's";
  EXPECT_EQ(first % 25, 0u) << "decoding starts at an IDR picture";
  // The index wraps because the clip repeats: with 100 frames and first at 50, picture 50 is
  // compared with frame 0.
  for (size_t k = 0; k < pics.shown.size(); ++k)
    ASSERT_EQ(memcmp(pics.shown[k].data(), &ref[((first + k) % frames) * fb], fb), 0) << "picture " << k;
}

}  // namespace
