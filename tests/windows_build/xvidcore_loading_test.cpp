// How a Windows program finds xvidcore.dll. Run twice: beside the test DLLs
// of the build (the MPEG-4 decoder comes from the xvidcore.dll in the
// program's own folder), and alone in a folder of its own with
// LUMIVEX_EXPECT_NO_XVIDCORE set, where the program works on and reports
// MPEG-4 as unsupported: the engine opens an MPEG-4 recording with its sound
// and without a decoder for its video, and H.264 still gets its decoder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "decoders/frontend/codec_front_end.h"
#include "media_engine/engine/tests/ack_trace.h"
#include "media_engine/engine/zrvmme.h"

namespace {

bool ExpectNoXvidcore() { return getenv("LUMIVEX_EXPECT_NO_XVIDCORE") != nullptr; }

std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('\\') + 1); }

std::string ModulePath(HMODULE m) {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(m, path, sizeof path);
  return path;
}

// A recording as the engine opens it: the open's result, and for each
// medium the track's codec and whether it got a decoder pipeline.
struct Track {
  CodecType codec;
  int usable;  // -1: no such track
};
struct Opened {
  int32_t result;
  Track video, audio;
};

Opened Open(const char* file) {
  Opened o = {-1, {ZM_CODEC_NONE, -1}, {ZM_CODEC_NONE, -1}};
  ZRVMME_Engine* engine = nullptr;
  AckTrace acks;
  EXPECT_EQ(ZRVMME_Create(&engine, &acks, AckTrace::Callback, nullptr), 0);
  uint16_t url = 0;
  if (ZRVMME_URLOpen(engine, 1, file, (uint32_t)strlen(file) + 1, &url, nullptr) == 0) {
    o.result = acks.WaitFor(ZM_CMD_ACK_URLOPEN).result;
    ZRVMME_URLInfo info = {};
    info.urlId = url;
    EXPECT_EQ(ZRVMME_GetURLInfo(engine, &info), 0);
    for (uint16_t i = 0; i < info.trackCount; ++i) {
      const ZRVMME_TrackInfo* t = info.tracks[i];
      (t->mediaType == ZM_MEDIA_VIDEO ? o.video : o.audio) = {t->codec, t->usable};
    }
    ZRVMME_FreeURLInfo(&info);
    EXPECT_EQ(ZRVMME_URLClose(engine, url), 0);
    EXPECT_EQ(acks.WaitFor(ZM_CMD_ACK_URLCLOSE).result, 0);
  }
  ZRVMME_Destroy(engine);
  return o;
}

TEST(XvidcoreLoading, TheDllBesideTheProgramDecodesMpeg4) {
  if (ExpectNoXvidcore()) GTEST_SKIP() << "run alone, without xvidcore.dll";
  ASSERT_TRUE(IsCodecSupported(ZM_CODEC_MPEG4));
  HMODULE xvid = GetModuleHandleA("xvidcore.dll");
  ASSERT_NE(xvid, nullptr) << "xvidcore.dll is not loaded";
  EXPECT_EQ(Folder(ModulePath(xvid)), Folder(ModulePath(nullptr)));
  const Opened o = Open("loading_mpeg4.mp4");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.video.codec, ZM_CODEC_MPEG4);
  EXPECT_EQ(o.video.usable, 1);
  EXPECT_EQ(o.audio.usable, 1);
}

TEST(XvidcoreLoading, WithoutTheDllMpeg4IsUnsupportedAndTheRestWorks) {
  if (!ExpectNoXvidcore()) GTEST_SKIP() << "only when run alone (LUMIVEX_EXPECT_NO_XVIDCORE)";
  EXPECT_FALSE(IsCodecSupported(ZM_CODEC_MPEG4));
  EXPECT_EQ(GetModuleHandleA("xvidcore.dll"), nullptr);
  EXPECT_TRUE(IsCodecSupported(ZM_CODEC_H264));
  EXPECT_TRUE(IsCodecSupported(ZM_CODEC_AAC));
  VideoDecoder* dec = nullptr;
  EXPECT_FALSE(VideoDecoderCreate(&dec, ZM_CODEC_MPEG4, nullptr, 176, 144));
  EXPECT_EQ(dec, nullptr);
  // The recording opens and its sound plays; its MPEG-4 video has no decoder.
  const Opened m = Open("loading_mpeg4.mp4");
  EXPECT_EQ(m.result, 0);
  EXPECT_EQ(m.video.codec, ZM_CODEC_MPEG4);
  EXPECT_EQ(m.video.usable, 0);
  EXPECT_EQ(m.audio.codec, ZM_CODEC_AAC);
  EXPECT_EQ(m.audio.usable, 1);
  const Opened h = Open("loading_h264.mp4");
  EXPECT_EQ(h.result, 0);
  EXPECT_EQ(h.video.codec, ZM_CODEC_H264);
  EXPECT_EQ(h.video.usable, 1);
}

}  // namespace
