/*
 * Walks the buffer as back-to-back ADTS frames and records where each payload lies; nothing is
 * copied, so offsets count from the buffer's start. On a fault it returns false but keeps the
 * frames already found, which aacdec decodes before it reports the error.
 */
#include "adts.h"

bool ParseAdts(const std::vector<uint8_t>& d, std::vector<AdtsFrame>* frames, std::string* error) {
  size_t pos = 0;
  while (pos < d.size()) {
    if (d.size() - pos < 7) {
      *error = "truncated ADTS header at byte " + std::to_string(pos);
      return false;
    }
    const uint8_t* h = d.data() + pos;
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
    // The length counts the header too; being at least 7, it also guarantees that pos advances.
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
