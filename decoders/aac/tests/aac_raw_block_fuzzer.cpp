// Fuzzes the raw_data_block parser and every stage behind it. Input: one
// configuration byte (bit 0: channels - 1, bits 1-4: rate index, bit 5:
// Main profile) and then raw_data_blocks back to back, decoded until one
// fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoders/aac/aac_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  AacDecoder* dec = AacDecCreate();
  if (!dec) return 0;
  AacConfig cfg;
  std::memset(&cfg, 0, sizeof cfg);
  cfg.channels = (data[0] & 1) + 1;
  cfg.sample_rate = kRates[((data[0] >> 1) & 15) % 12];
  cfg.profile = (data[0] & 0x20) ? 0 : 1;
  cfg.bits_per_sample = 16;
  AacDecSetConfig(dec, 0, &cfg);
  // The block gets its own allocation of exactly its size, so a read past it
  // is caught by the address sanitizer.
  std::vector<uint8_t> block(data + 1, data + size);
  const uint8_t* p = block.data();
  uint32_t left = static_cast<uint32_t>(block.size());
  std::vector<int16_t> pcm(2048);
  for (int frame = 0; frame < 64 && left > 0; ++frame) {
    const uint8_t* before = p;
    const uint32_t before_left = left;
    if (AacDecDecode(dec, &p, &left, pcm.data()) != 0) {
      if (p != before || left != before_left) std::abort();  // advanced on failure
      break;
    }
    if (p < before || p > block.data() + block.size() || left > before_left ||
        static_cast<size_t>(p - block.data()) + left != block.size())
      std::abort();
  }
  AacDecDestroy(dec);
  return 0;
}
