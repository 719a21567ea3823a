// Front-end rules that need no reference decoder: which codecs have a
// decoder, the AAC profile of an AudioSpecificConfig, length prefixes, and
// access units that end early or carry broken configuration.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "decoders/frontend/codec_front_end.h"

namespace {

TEST(CodecFrontEnd, SupportedCodecs) {
  const struct {
    CodecType codec;
    bool supported;
  } cases[] = {{0, false},   {1, true},    {2, false},   {3, true},    {13, false}, {101, true},
               {102, false}, {103, false}, {104, false}, {105, false}, {106, false}};
  for (const auto& c : cases) EXPECT_EQ(IsCodecSupported(c.codec), c.supported) << c.codec;
  AudioDecoder* a = nullptr;
  EXPECT_FALSE(AudioDecoderCreate(&a, ZM_CODEC_AMR_NB, nullptr, 8000, 1, 16));
  VideoDecoder* v = nullptr;
  EXPECT_FALSE(VideoDecoderCreate(&v, ZM_CODEC_IYUV, nullptr, 176, 144));
  EXPECT_FALSE(VideoDecoderCreate(&v, ZM_CODEC_H263, nullptr, 176, 144));
  EXPECT_FALSE(VideoDecoderDestroy(nullptr));
  EXPECT_FALSE(AudioDecoderDestroy(nullptr));
}

TEST(CodecFrontEnd, AacProfileFromFirstConfigByte) {
  const struct {
    uint8_t byte;
    int profile;
  } cases[] = {{0x12, 1}, {0x0A, 0}, {0x1A, 2}, {0x2B, 1}, {0x13, 1}, {0x00, 1}};
  for (const auto& c : cases) EXPECT_EQ(AacProfileFromConfigByte(c.byte), c.profile) << std::hex << (int)c.byte;
}

TEST(CodecFrontEnd, NalLengthPrefix) {
  const uint8_t b[] = {0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(ReadNalLengthPrefix(1, b), 0x01u);
  EXPECT_EQ(ReadNalLengthPrefix(2, b), 0x0102u);
  EXPECT_EQ(ReadNalLengthPrefix(3, b), 0x010203u);
  EXPECT_EQ(ReadNalLengthPrefix(4, b), 0x01020304u);
}

// Prefixes that announce more than the access unit holds end it without a
// picture; each input is an exact-size heap block so that the address
// sanitizer sees any read past it.
TEST(CodecFrontEnd, H264TruncatedAccessUnits) {
  VideoDecoder* dec = nullptr;
  ASSERT_TRUE(VideoDecoderCreate(&dec, ZM_CODEC_H264, nullptr, 176, 144));
  const std::vector<std::vector<uint8_t>> units = {
      {0x00, 0x00, 0x00, 0x09, 0x67, 0x42},                          // prefix says 9, 2 follow
      {0x00, 0x00},                                                  // half a prefix
      {0x00, 0x00, 0x00, 0x02, 0x09, 0xF0, 0x00, 0x00, 0x10, 0x00},  // delimiter, then a prefix past the end
      {0xFF, 0xFF, 0xFF, 0xFF},
  };
  std::vector<uint8_t> out(176 * 144 * 3 / 2);
  for (const auto& u : units) {
    uint8_t* in = static_cast<uint8_t*>(malloc(u.size()));
    memcpy(in, u.data(), u.size());
    DecodeRequest r = {in, (uint32_t)u.size(), out.data(), (uint32_t)out.size(), 0, 4, 0, 4};
    EXPECT_EQ(VideoDecoderDecode(dec, &r), 0);
    free(in);
  }
  DecodeRequest empty = {out.data(), 0, out.data(), (uint32_t)out.size(), 0, 4, 0, 4};
  EXPECT_EQ(VideoDecoderDecode(dec, &empty), 0);
  EXPECT_TRUE(VideoDecoderDestroy(dec));
}

// A configuration with only a sequence parameter set, or items of odd
// sizes, is fed as far as it goes and never read past its items.
TEST(CodecFrontEnd, H264PartialConfiguration) {
  static const uint8_t sps[] = {0x67, 0x42, 0xC0, 0x0B, 0xD9, 0x02, 0xC1, 0x24, 0x20};  // 176x144 Baseline
  std::vector<uint8_t> big(5000, 0x68);
  CodecConfigItem a = {sps, sizeof sps}, b = {big.data(), (uint32_t)big.size()};
  const CodecConfig configs[] = {{{&a, nullptr}, 1}, {{&a, nullptr}, 2}, {{&a, &b}, 2}, {{nullptr, nullptr}, 2}};
  for (const CodecConfig& c : configs) {
    VideoDecoder* dec = nullptr;
    ASSERT_TRUE(VideoDecoderCreate(&dec, ZM_CODEC_H264, &c, 176, 144));
    EXPECT_TRUE(VideoDecoderReset(dec, &c, 352, 288));
    EXPECT_TRUE(VideoDecoderDestroy(dec));
  }
  EXPECT_EQ(big[0], 0x68);  // the track's configuration is left as it was
}

// A decoder whose output block is smaller than the track's picture writes
// nothing.
TEST(CodecFrontEnd, OutputBlockTooSmall) {
  VideoDecoder* dec = nullptr;
  ASSERT_TRUE(VideoDecoderCreate(&dec, ZM_CODEC_MPEG4, nullptr, 176, 144));
  uint8_t vop[] = {0x00, 0x00, 0x01, 0xB6, 0x10, 0x00};
  std::vector<uint8_t> out(100, 0xEE);
  DecodeRequest r = {vop, sizeof vop, out.data(), (uint32_t)out.size(), 0, 0, 0, 0};
  EXPECT_EQ(VideoDecoderDecode(dec, &r), 0);
  for (uint8_t b : out) EXPECT_EQ(b, 0xEE);
  EXPECT_TRUE(VideoDecoderDestroy(dec));

  AudioDecoder* a = nullptr;
  const uint8_t asc[] = {0x12, 0x10};
  CodecConfigItem item = {asc, 2};
  CodecConfig config = {{&item, nullptr}, 1};
  ASSERT_TRUE(AudioDecoderCreate(&a, ZM_CODEC_AAC, &config, 44100, 2, 16));
  std::vector<uint8_t> pcm(2048, 0xEE);
  uint8_t frame[] = {0x21, 0x00, 0x49, 0x90, 0x02, 0x19, 0x00, 0x23, 0x80};
  DecodeRequest ar = {frame, sizeof frame, pcm.data(), (uint32_t)pcm.size(), 0, 0, 0, 0};
  EXPECT_EQ(AudioDecoderDecode(a, &ar), 0);  // stereo needs 4096 bytes
  EXPECT_EQ(ar.outputSize, 2048u);
  EXPECT_TRUE(AudioDecoderReset(a, &config, 44100, 2, 16));
  EXPECT_TRUE(AudioDecoderDestroy(a));
}

}  // namespace
