// libFuzzer entry: access units through the codec front end as a decoder
// thread hands them over. Byte 0: bit 0 MPEG-4 (else H.264), bits 1-3 the
// NAL length-prefix size, bits 4-5 the track size. Then access units, each
// behind a 2-byte big-endian length; a length of 0 is a new-format reset.
// Every input and output block is an exact-size heap block, so that any
// read or write outside them is seen.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "decoders/frontend/codec_front_end.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint16_t kSizes[4][2] = {{176, 144}, {64, 48}, {352, 288}, {32, 16}};
  const bool mpeg4 = data[0] & 1;
  uint8_t prefix = (data[0] >> 1) & 7;
  if (prefix > 4) prefix = 4;
  const uint16_t w = kSizes[(data[0] >> 4) & 3][0], h = kSizes[(data[0] >> 4) & 3][1];
  VideoDecoder* dec = nullptr;
  if (!VideoDecoderCreate(&dec, mpeg4 ? ZM_CODEC_MPEG4 : ZM_CODEC_H264, nullptr, w, h)) return 0;
  const uint32_t bytes = I420PictureBytes(w, h);
  size_t pos = 1;
  while (pos + 2 <= size) {
    const size_t len = (size_t)data[pos] << 8 | data[pos + 1];
    pos += 2;
    if (len == 0) {
      VideoDecoderReset(dec, nullptr, w, h);
      continue;
    }
    if (len > size - pos) break;
    uint8_t* in = static_cast<uint8_t*>(malloc(len));
    uint8_t* out = static_cast<uint8_t*>(malloc(bytes));
    memcpy(in, data + pos, len);
    DecodeRequest r = {in, (uint32_t)len, out, bytes, 0, prefix, 0, prefix};
    VideoDecoderDecode(dec, &r);
    free(in);
    free(out);
    pos += len;
  }
  VideoDecoderDestroy(dec);
  return 0;
}
