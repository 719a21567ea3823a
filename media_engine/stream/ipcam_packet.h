// The camera stream protocol's packets: reassembly from any split of the
// byte stream, the reply text, and the rules by which media packets become
// frames. Everything here is a pure function of its inputs and state, so
// that it runs without a socket (tests, fuzzing).
//
// Every packet starts with a 12-byte header, big-endian: word0 (bit 31
// marker, bits 25-30 sequence number, bits 0-24 total length with the
// header), a FourCC type, word2 (status of replies; media packets carry a
// u64 media time from offset 8 and a u64 second time stamp at offset 16,
// their payload from offset 24).
#pragma once

#include <stdint.h>

#include "media_engine/engine/media_types.h"
#include "media_engine/engine/zm_err.h"

enum {
  IPCAM_HEADER_BYTES = 12,
  IPCAM_MAX_PACKET_BYTES = 512000,
  IPCAM_MEDIA_PAYLOAD_OFFSET = 24,
  // A media packet must carry at least the NAL header byte.
  IPCAM_MIN_MEDIA_BYTES = IPCAM_MEDIA_PAYLOAD_OFFSET + 1,
  IPCAM_MAX_CONFIG_ITEMS = 2
};

static inline uint32_t IpcamFourCC(const char* s) {
  return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 | (uint32_t)(uint8_t)s[2] << 8 |
         (uint32_t)(uint8_t)s[3];
}
#define IPCAM_TYPE_RQST 0x52515354u
#define IPCAM_TYPE_RESP 0x52455350u
#define IPCAM_TYPE_STUP 0x53545550u
#define IPCAM_TYPE_DISC 0x44495343u
#define IPCAM_TYPE_AVC1 0x61766331u
#define IPCAM_TYPE_IYUV 0x49595556u
#define IPCAM_TYPE_G727 0x67373237u

// The 12-byte header every packet starts with, decoded.
typedef struct IpcaPacketHeader {
  uint32_t type;
  uint32_t length;  // total, header included
  uint32_t word2;
  bool marker;
  uint8_t sequence;  // 6 bits
} IpcaPacketHeader;
// Decodes the first IPCAM_HEADER_BYTES bytes.
IpcaPacketHeader IpcamDecodeHeader(const uint8_t* bytes);

// One complete packet; bytes points at its first header byte and stays valid
// only during the call that hands it over.
struct IpcamPacket : IpcaPacketHeader {
  const uint8_t* bytes;
};

class IpcamPacketSink {
 public:
  virtual ~IpcamPacketSink() {}
  // 0 to go on, or the error that ends the stream.
  virtual ZM_ERR OnPacket(const IpcamPacket& packet) = 0;
};

// Reassembly state over one packet buffer of IPCAM_MAX_PACKET_BYTES.
typedef struct IpcamReassembler {
  uint8_t* buffer;
  uint32_t held;      // bytes of the packet in progress (header included)
  uint32_t expected;  // its total length once the header is complete, else 0
} IpcamReassembler;

ZM_ERR IpcamReassemblerInit(IpcamReassembler* r);  // 0 or 5
void IpcamReassemblerFree(IpcamReassembler* r);
// Feeds received bytes; each packet completed is handed to the sink. Returns
// 0, 4 for a total length below 12 or above IPCAM_MAX_PACKET_BYTES, or the
// sink's first non-zero result, at which point the feed stops.
ZM_ERR IpcamReassemblerFeed(IpcamReassembler* r, const uint8_t* data, uint32_t n, IpcamPacketSink* sink);

// The request packet: "Auth:%s\r\nUser-Agent:%s\r\n\r\n" behind a header with
// marker and sequence 0 and word2 00 00 08 03. auth is cut to 36
// characters. Returns the packet length written to out, or 0 when it does not
// fit into capacity.
uint32_t IpcamBuildRequest(const char* auth, const char* userAgent, uint8_t* out, uint32_t capacity);

// ---- reply text (RESP and STUP) ---------------------------------------------
typedef struct IpcamReply {
  bool hasVideo;
  CodecType codec;  // ZM_CODEC_H264, ZM_CODEC_IYUV, or ZM_CODEC_NONE for another name
  bool hasBitRate, hasWidth, hasHeight;
  uint32_t bitRate;
  uint16_t width, height;
  uint32_t configCount;  // items of the last "config:" item, at most two
  bool hasConfig;
  CodecConfigItem* config[IPCAM_MAX_CONFIG_ITEMS];  // each one block (SysMalloc), data behind the record
  char* name;
  char* serial;         // 12 upper-case hexadecimal digits, or null
  bool serialUnusable;  // an "SN:" line whose text is no MAC
  char* firmware;
  bool hasAuthType;
  uint32_t authType;  // 0 admin, 1 viewer, 2 other
} IpcamReply;

// Parses the text of a reply (the packet bytes after the header, no
// terminating zero); a STUP (isResp false) takes only the "Video:" and
// "Name:" lines. 0; 4 for a bit rate, width or height that is no number
// in range; 5. An "SN:" text of 12 hexadecimal digits, bare or as a MAC with
// ':' or '-' between the pairs, in either case, gives serial; any other
// text leaves serial null and sets serialUnusable.
ZM_ERR IpcamParseReply(const uint8_t* text, uint32_t n, bool isResp, IpcamReply* out);
void IpcamReplyFree(IpcamReply* reply);

// Result of a reply's status word: 200 gives 0; 400/401 9; 403 10; 406 18
// for a RESP (19 for a STUP); anything else 19.
ZM_ERR IpcamStatusResult(uint32_t status, bool isResp);

// ---- frame acceptance ----------------------------------------------------------
// Sequence numbers count media packets modulo 64. A camera may number its
// audio packets in the same counter as its video or in one of their own (or
// not at all); which one is learned from what arrives: each packet in which
// the two readings differ votes. A gap is a video packet whose number is
// none of those the packets actually received lead to expect.
typedef struct IpcamAcceptState {
  bool seenIdr;
  bool broken;           // after a gap: slices wait for an IDR slice or sequence 0
  bool haveAny;          // a media packet has arrived
  bool haveVideo;        // a video packet has arrived
  bool audioSinceVideo;  // an audio packet came after the last video packet
  uint8_t lastAny;       // number of the last media packet, video or audio
  uint8_t lastVideo;     // of the last video packet
  uint8_t lastQueued;    // of the last queued frame
  int8_t counting;       // > 0 audio shares the video's counter, < 0 it has its own, 0 not known
} IpcamAcceptState;

// Every video media packet with a payload, in arrival order: whether its NAL
// unit may be queued. Slices only, nothing before the first IDR slice, and
// no non-IDR slice after a gap until an IDR slice or sequence 0. An IDR
// slice sets seenIdr.
bool IpcamAcceptFrame(IpcamAcceptState* s, const uint8_t* payload, uint32_t bytes, uint8_t sequence);
// A media packet that carries no frame, in arrival order: an audio packet,
// or (video) one too short to hold a NAL unit. Its number is counted; in a
// shared counter, an audio packet out of sequence is a gap.
void IpcamPacketSeen(IpcamAcceptState* s, uint8_t sequence, bool video);
static inline void IpcamFrameQueued(IpcamAcceptState* s, uint8_t sequence) { s->lastQueued = sequence; }
// No room in the queue: wait for the next IDR slice.
static inline void IpcamFrameLost(IpcamAcceptState* s) { s->seenIdr = false; }

// ---- drift correction ------------------------------------------------------------
typedef struct IpcamDrift {
  bool haveReference;
  uint64_t referenceTick;
  uint64_t referenceMediaTime;
  uint32_t count;
  int64_t sum;
} IpcamDrift;

// Runs for each accepted frame before its time is stored: previousMediaTime
// is the media time of the frame accepted before it. Returns true when the
// clock is to be moved back by *average (signed ms).
bool IpcamDriftStep(IpcamDrift* d, uint64_t tickNow, uint64_t previousMediaTime, int64_t* average);
