/*
 * Cuts an ADTS buffer into frames by hopping from header to header by the length each one states,
 * and counts the channels that a program config declares. ParseAdts picks its fields straight from
 * the header bytes. PceChannelCount reads through Bits, which yields zeros past the end, so one
 * Overrun check at the close catches a short block.
 */
#include "adts.h"

namespace {

class Bits {
 public:
  Bits(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  unsigned Read(int bits) {
    unsigned v = 0;
    for (int i = 0; i < bits; ++i, ++pos_) {
      const size_t byte = pos_ >> 3;
      const unsigned bit = byte < n_ ? (d_[byte] >> (7 - (pos_ & 7))) & 1 : 0;
      v = v << 1 | bit;
    }
    return v;
  }
  bool Overrun() const { return pos_ > n_ * 8; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
};

}  // namespace

int PceChannelCount(const uint8_t* raw, size_t size) {
  Bits b(raw, size);
  if (b.Read(3) != 5) return -1;
  b.Read(4 + 2 + 4);  // tag, object type, rate index
  const unsigned front = b.Read(4), side = b.Read(4), back = b.Read(4), lfe = b.Read(2);
  b.Read(3 + 4);  // assoc data, valid cc
  if (b.Read(1)) b.Read(4);
  if (b.Read(1)) b.Read(4);
  if (b.Read(1)) b.Read(3);
  int channels = 0;
  for (unsigned i = 0; i < front + side + back; ++i) {
    channels += b.Read(1) ? 2 : 1;
    b.Read(4);
  }
  channels += static_cast<int>(lfe);
  return b.Overrun() ? -1 : channels;
}

bool ParseAdts(const std::vector<uint8_t>& d, std::vector<AdtsFrame>* frames, std::string* error) {
  size_t pos = 0;
  while (pos < d.size()) {
    if (d.size() - pos < 7) {
      *error = "truncated ADTS header at byte " + std::to_string(pos);
      return false;
    }
    const uint8_t* h = d.data() + pos;
    // The mask covers the low four sync bits and the two layer bits, which must be 0; the ID and
    // protection bits may have either value.
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) {
      *error = "no ADTS sync word at byte " + std::to_string(pos);
      return false;
    }
    const bool protection_absent = h[1] & 1;
    AdtsFrame f;
    f.profile = h[2] >> 6;
    f.sf_index = (h[2] >> 2) & 15;
    f.channel_config = ((h[2] & 1) << 2) | (h[3] >> 6);
    const size_t frame_length = ((h[3] & 3u) << 11) | (static_cast<size_t>(h[4]) << 3) | (h[5] >> 5);
    f.raw_blocks = (h[6] & 3) + 1;
    const size_t header = protection_absent ? 7 : 9;
    // The length includes the header. A smaller value would wrap payload_size, and a length of 0
    // would leave pos in place forever.
    if (frame_length < header || frame_length > d.size() - pos) {
      *error = "ADTS frame length " + std::to_string(frame_length) + " does not fit at byte " + std::to_string(pos);
      return false;
    }
    f.payload_offset = pos + header;
    f.payload_size = frame_length - header;
    frames->push_back(f);
    pos += frame_length;
  }
  return true;
}
