// Small MP4 files of the tests' own making, one track each, with any table
// contents: files that claim more samples, chunks or time than they hold,
// and files made to be slow to seek. Layout: ftyp (24), mdat (its payload
// from offset 32), moov.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace mp4craft {

const uint32_t kPayloadOffset = 32;  // the first byte of the mdat payload

struct Track {
  std::string handler = "vide";
  std::string entry = "avc1";  // avc1 gets a minimal avcC; mp4a an audio entry without esds
  uint32_t timescale = 1000;
  std::vector<std::pair<uint32_t, uint32_t>> stts;  // count, delta
  std::vector<std::vector<uint32_t>> stsc;          // first chunk, samples per chunk, index
  std::vector<uint32_t> stco;
  uint32_t stszFixed = 0;
  uint32_t stszCount = 0;       // with a fixed size
  std::vector<uint32_t> sizes;  // without one
  bool hasStss = false;
  std::vector<uint32_t> stss;
  std::vector<std::pair<uint32_t, int32_t>> edits;  // segment duration, media time
  bool minfHdlr = false;                            // a second hdlr in minf, as QuickTime files have
};

class Bytes {
 public:
  std::vector<uint8_t> b;
  void U8(uint32_t v) { b.push_back((uint8_t)v); }
  void U16(uint32_t v) { U8(v >> 8), U8(v); }
  void U32(uint32_t v) { U16(v >> 16), U16(v); }
  void Type(const std::string& t) { b.insert(b.end(), t.begin(), t.begin() + 4); }
  void Zero(size_t n) { b.insert(b.end(), n, 0); }
  size_t Open(const char* type) {
    size_t at = b.size();
    U32(0);
    Type(type);
    return at;
  }
  void Close(size_t at) {
    uint32_t n = (uint32_t)(b.size() - at);
    b[at] = (uint8_t)(n >> 24), b[at + 1] = (uint8_t)(n >> 16), b[at + 2] = (uint8_t)(n >> 8), b[at + 3] = (uint8_t)n;
  }
};

inline void Hdlr(Bytes& o, const char* type) {
  size_t h = o.Open("hdlr");
  o.U32(0);
  o.U32(0);
  o.Type(type);
  o.Zero(12);
  o.U8(0);
  o.Close(h);
}

// The whole file: payloadBytes bytes of mdat payload (byte i is i & 0xFF).
inline std::vector<uint8_t> Make(const Track& t, uint32_t payloadBytes, uint32_t movieDurationMs = 1000) {
  Bytes o;
  size_t box = o.Open("ftyp");
  o.Type("isom");
  o.U32(0);
  o.Type("isom");
  o.Type("mp41");
  o.Close(box);
  box = o.Open("mdat");
  for (uint32_t i = 0; i < payloadBytes; ++i) o.U8(i);
  o.Close(box);
  size_t moov = o.Open("moov");
  box = o.Open("mvhd");
  o.U32(0);
  o.U32(0), o.U32(0);
  o.U32(1000);
  o.U32(movieDurationMs);
  o.Zero(80);
  o.Close(box);
  size_t trak = o.Open("trak");
  box = o.Open("tkhd");
  o.U32(1);
  o.U32(0), o.U32(0);
  o.U32(1);
  o.Zero(72);
  o.Close(box);
  if (!t.edits.empty()) {
    size_t edts = o.Open("edts");
    box = o.Open("elst");
    o.U32(0);
    o.U32((uint32_t)t.edits.size());
    for (auto& e : t.edits) o.U32(e.first), o.U32((uint32_t)e.second), o.U32(0x00010000);
    o.Close(box);
    o.Close(edts);
  }
  size_t mdia = o.Open("mdia");
  box = o.Open("mdhd");
  o.U32(0);
  o.U32(0), o.U32(0);
  o.U32(t.timescale);
  o.U32(0);
  o.U32(0x55C40000);
  o.Close(box);
  Hdlr(o, t.handler.c_str());
  size_t minf = o.Open("minf");
  if (t.minfHdlr) Hdlr(o, "url ");
  size_t stbl = o.Open("stbl");
  box = o.Open("stsd");
  o.U32(0);
  o.U32(1);
  size_t entry = o.Open(t.entry.c_str());
  o.Zero(6);
  o.U16(1);  // data reference index
  if (t.entry == "mp4a") {
    o.Zero(8);
    o.U16(2), o.U16(16), o.U32(0), o.U32(48000u << 16);  // channels, bits, rate
  } else {
    o.Zero(16);
    o.U16(64), o.U16(48);
    o.U32(0x00480000), o.U32(0x00480000), o.U32(0), o.U16(1);
    o.Zero(32);
    o.U16(24), o.U16(0xFFFF);
  }
  if (t.entry == "avc1") {
    size_t avcc = o.Open("avcC");
    const uint8_t sps[] = {0x67, 0x42, 0xC0, 0x1E}, pps[] = {0x68};
    o.U8(1), o.U8(0x42), o.U8(0xC0), o.U8(0x1E), o.U8(0xFF), o.U8(0xE1);
    o.U16(sizeof sps);
    for (uint8_t c : sps) o.U8(c);
    o.U8(1);
    o.U16(sizeof pps);
    for (uint8_t c : pps) o.U8(c);
    o.Close(avcc);
  }
  o.Close(entry);
  o.Close(box);
  box = o.Open("stts");
  o.U32(0);
  o.U32((uint32_t)t.stts.size());
  for (auto& e : t.stts) o.U32(e.first), o.U32(e.second);
  o.Close(box);
  box = o.Open("stsc");
  o.U32(0);
  o.U32((uint32_t)t.stsc.size());
  for (auto& e : t.stsc)
    for (uint32_t v : e) o.U32(v);
  o.Close(box);
  box = o.Open("stco");
  o.U32(0);
  o.U32((uint32_t)t.stco.size());
  for (uint32_t v : t.stco) o.U32(v);
  o.Close(box);
  box = o.Open("stsz");
  o.U32(0);
  o.U32(t.stszFixed);
  o.U32(t.stszFixed ? t.stszCount : (uint32_t)t.sizes.size());
  if (!t.stszFixed)
    for (uint32_t v : t.sizes) o.U32(v);
  o.Close(box);
  if (t.hasStss) {
    box = o.Open("stss");
    o.U32(0);
    o.U32((uint32_t)t.stss.size());
    for (uint32_t v : t.stss) o.U32(v);
    o.Close(box);
  }
  o.Close(stbl);
  o.Close(minf);
  o.Close(mdia);
  o.Close(trak);
  o.Close(moov);
  return o.b;
}

// A track made to be slow to seek: n one-byte samples in one chunk, every
// one of them in the sync table, and an edit list of 1024 entries that each
// sample's time is checked against (the first an empty edit, so that none
// of the others can end the check early).
inline Track SlowSeekTrack(uint32_t n) {
  Track t;
  t.stts = {{n, 40}};
  t.stsc = {{1, n, 1}};
  t.stco = {kPayloadOffset};
  t.stszFixed = 1;
  t.stszCount = n;
  t.hasStss = true;
  for (uint32_t i = 1; i <= n; ++i) t.stss.push_back(i);
  t.edits.push_back({1, -1});
  for (int i = 1; i < 1024; ++i) t.edits.push_back({1, 0x7FFFFFF0});
  return t;
}

}  // namespace mp4craft
