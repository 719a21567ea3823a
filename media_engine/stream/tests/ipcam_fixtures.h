// Hand-made packets of the camera stream protocol, built byte by byte from
// its description (header word0 = marker<<31 | sequence<<25 | length, FourCC,
// word2; media packets: u64 media time at 8, u64 second time at 16, payload
// at 24; all big-endian).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace fixture {

typedef std::vector<uint8_t> Bytes;

inline void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
}
inline void Put64(Bytes& b, uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
}

// Any packet: header then body; length is the real size unless forced.
inline Bytes Packet(const char* type, uint32_t word2, const Bytes& body, bool marker = false, uint32_t seq = 0,
                    int64_t forcedLength = -1) {
  Bytes b;
  uint32_t len = forcedLength >= 0 ? (uint32_t)forcedLength : (uint32_t)(12 + body.size());
  Put32(b, (marker ? 0x80000000u : 0) | (seq & 63) << 25 | (len & 0x1FFFFFF));
  for (int i = 0; i < 4; ++i) b.push_back((uint8_t)type[i]);
  Put32(b, word2);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// SPS and PPS of a small Baseline stream, base64 as a camera sends them.
const char* const kSpsB64 = "Z0LAHtkBQH6wEQAAAwABAAADADIPFi5I";
const char* const kPpsB64 = "aMuMsg==";

inline std::string RespText(const std::string& video, const std::string& rest =
                                                          "Name:Gate\r\nSN:02a5c3000001\r\n"
                                                          "FWV:1.02.03\r\nAuthType:viewer\r\n") {
  return "Video:" + video + "\r\n" + rest + "\r\n";
}
inline std::string GoodVideo() {
  return std::string("AVC;bps:2000000;width:640;height:480;config:") + kSpsB64 + "," + kPpsB64;
}
inline Bytes Resp(uint32_t status, const std::string& text) { return Packet("RESP", status, Text(text)); }
inline Bytes GoodResp() { return Resp(200, RespText(GoodVideo())); }

// nalHeader: 0x65 IDR slice, 0x41 slice, 0x67 SPS, 0x68 PPS, 0x06 SEI.
inline Bytes Media(uint8_t nalHeader, uint32_t seq, uint64_t time, uint32_t payloadBytes = 32, bool marker = false) {
  Bytes body;
  Put64(body, time + 1000000);  // second time stamp
  body.push_back(nalHeader);
  for (uint32_t i = 1; i < payloadBytes; ++i) body.push_back((uint8_t)(i * 7 + seq));
  // The media time overlaps word2: the header's word2 is its high half.
  Bytes b = Packet("avc1", (uint32_t)(time >> 32), Bytes(), marker, seq, 24 + payloadBytes);
  Put32(b, (uint32_t)time);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

inline Bytes Disc(uint32_t ip, uint32_t length = 16) {
  Bytes body;
  Put32(body, ip);
  while (body.size() + 12 < length) body.push_back(0);
  body.resize(length - 12);
  return Packet("DISC", 0, body);
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace fixture
