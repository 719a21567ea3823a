// libFuzzer entry: the input is an Annex B byte stream; every NAL unit goes
// through H264DecDecode, as the codec front end hands them over. The first
// byte picks the creation size, so that parameter sets larger and smaller
// than the decoder meet the size checks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoders/h264/h264_decoder.h"

namespace {
void* Alloc(size_t n) { return std::malloc(n); }
int Zero(void* p, size_t n) {
  std::memset(p, 0, n);
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint16_t kSizes[4][2] = {{176, 144}, {64, 48}, {96, 64}, {32, 32}};
  const uint16_t* wh = kSizes[data[0] & 3];
  H264DecHandle h = {};
  if (H264DecCreate(wh[0], wh[1], 16, Alloc, Zero, &h) != 0) return 0;
  std::vector<uint8_t> unit;
  size_t i = 1;
  while (i < size) {
    size_t start = i;
    while (start + 2 < size && !(data[start] == 0 && data[start + 1] == 0 && data[start + 2] == 1)) ++start;
    if (start + 2 >= size) break;
    start += 3;
    size_t end = start;
    while (end + 2 < size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] == 1)) ++end;
    if (end + 2 >= size) end = size;
    unit.assign(data + start, data + end);
    h.data = unit.data();
    h.length = static_cast<uint32_t>(unit.size());
    if (H264DecDecode(&h) == 1) {
      // Touch the whole picture so that a wrong size shows as an overread.
      size_t bytes = static_cast<size_t>(h.output_width) * h.output_height * 3 / 2;
      volatile uint8_t sum = 0;
      for (size_t k = 0; k < bytes; k += 61) sum = sum + h.picture[k];
      (void)sum;
    }
    i = end;
  }
  H264DecDestroy(&h, std::free);
  return 0;
}
