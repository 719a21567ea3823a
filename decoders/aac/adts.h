// ADTS framing for the developer tools: the header fields that the decoder's
// configuration needs, and the raw_data_block behind each header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AdtsFrame {
  int profile;  // audio object type - 1 (1 = LC)
  int sf_index;
  int channel_config;
  size_t payload_offset;  // raw_data_block start in the file
  size_t payload_size;
  int raw_blocks;  // number_of_raw_data_blocks_in_frame + 1
};

// Channel count of a program_config_element at the start of a raw block (ADTS
// channel configuration 0), or -1 when the block does not begin with one.
int PceChannelCount(const uint8_t* raw, size_t size);

// Splits a whole ADTS file; false with |error| set on a damaged header or a
// frame that runs past the end of the data.
bool ParseAdts(const std::vector<uint8_t>& file, std::vector<AdtsFrame>* frames, std::string* error);
