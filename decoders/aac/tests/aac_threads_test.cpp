// Decoders on several threads at once, the constant tables built by whichever
// thread comes first: every thread must produce the same samples.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "decoders/aac/aac_decoder.h"
#include "aac_stream_writer.h"
#include "decoders/aac/aac_tables.h"

namespace {

// Encodes twenty mono blocks, then has six threads decode the same read-only list, each with its
// own decoder, and compares their samples with thread 0's. The test creates no decoder before the
// threads start; decoding a block earlier could build the shared tables ahead of them and hide a
// race.
std::vector<uint8_t> Frame(int amplitude) {
  const aac::BandLayout& l = aac::kBandLayouts[4];
  const std::vector<uint16_t> offsets(l.long_offsets, l.long_offsets + l.num_long + 1);
  std::vector<aactest::Band> bands(12);
  bands[3].cb = 11;
  bands[3].values = {amplitude, -amplitude, 7, 1};
  bands[11].cb = 13;  // a noise band: the generator state is per decoder
  bands[11].sf_delta = 10;
  aactest::BitWriter w;
  w.Put(0, 3);
  w.Put(0, 4);
  aactest::PutIcs(w, 150, true, bands, offsets);
  aactest::PutEnd(w);
  return w.bytes();
}

// Stops at the first block that fails, so a failure shows only as a shorter result.
std::vector<int16_t> DecodeAll(const std::vector<std::vector<uint8_t>>& frames) {
  AacDecoder* d = AacDecCreate();
  AacConfig c;
  std::memset(&c, 0, sizeof c);
  c.channels = 1;
  c.sample_rate = 44100;
  c.profile = 1;
  AacDecSetConfig(d, 0, &c);
  std::vector<int16_t> all;
  std::vector<int16_t> pcm(1024);
  for (const auto& f : frames) {
    const uint8_t* p = f.data();
    uint32_t left = static_cast<uint32_t>(f.size());
    if (AacDecDecode(d, &p, &left, pcm.data()) != 0) break;
    all.insert(all.end(), pcm.begin(), pcm.end());
  }
  AacDecDestroy(d);
  return all;
}

}  // namespace

TEST(AacThreads, ConcurrentDecodersAgree) {
  std::vector<std::vector<uint8_t>> frames;
  // Amplitudes run from 10 to 713; from 47 on they need escape codes.
  for (int i = 0; i < 20; ++i) frames.push_back(Frame(10 + 37 * i));
  constexpr int kThreads = 6;
  // Sized up front so each thread writes its own element without a lock.
  std::vector<std::vector<int16_t>> out(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { out[t] = DecodeAll(frames); });
  for (auto& th : threads) th.join();
  // Threads that all failed alike would still agree, so require the full 20 * 1024 = 20480 samples
  // first.
  ASSERT_EQ(out[0].size(), frames.size() * 1024);
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(out[t], out[0]) << t;
}
