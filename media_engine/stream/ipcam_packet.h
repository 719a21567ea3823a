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

enum {
  IPCA_HEADER_BYTES = 12,
  IPCA_MAX_PACKET_BYTES = 512000,
  IPCA_MEDIA_PAYLOAD_OFFSET = 24,
  // A media packet must carry at least the NAL header byte.
  IPCA_MIN_MEDIA_BYTES = IPCA_MEDIA_PAYLOAD_OFFSET + 1,
  IPCA_MAX_CONFIG_ITEMS = 2
};

static inline uint32_t IpcaFourCC(const char* s) {
  return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 | (uint32_t)(uint8_t)s[2] << 8 |
         (uint32_t)(uint8_t)s[3];
}
#define IPCA_TYPE_RQST 0x52515354u
#define IPCA_TYPE_RESP 0x52455350u
#define IPCA_TYPE_STUP 0x53545550u
#define IPCA_TYPE_DISC 0x44495343u
#define IPCA_TYPE_AVC1 0x61766331u
#define IPCA_TYPE_IYUV 0x49595556u
#define IPCA_TYPE_G727 0x67373237u

// One complete packet; bytes points at its first header byte and stays valid
// only during the call that hands it over.
typedef struct IpcaPacket {
  uint32_t type;
  uint32_t length;
  uint32_t word2;
  bool marker;
  uint8_t sequence;
  const uint8_t* bytes;
} IpcaPacket;

class IpcaPacketSink {
 public:
  virtual ~IpcaPacketSink() {}
  // 0 to go on, or the error that ends the stream.
  virtual int OnPacket(const IpcaPacket& packet) = 0;
};

// Reassembly state over one packet buffer of IPCA_MAX_PACKET_BYTES.
typedef struct IpcaReassembler {
  uint8_t* buffer;
  uint32_t held;      // bytes of the packet in progress (header included)
  uint32_t expected;  // its total length once the header is complete, else 0
} IpcaReassembler;

int IpcaReassemblerInit(IpcaReassembler* r);  // 0 or 5
void IpcaReassemblerFree(IpcaReassembler* r);
// Feeds received bytes; each packet completed is handed to the sink. Returns
// 0, 4 for a total length below 12 or above IPCA_MAX_PACKET_BYTES, or the
// sink's first non-zero result, at which point the feed stops.
int IpcaFeed(IpcaReassembler* r, const uint8_t* data, uint32_t n, IpcaPacketSink* sink);

// The request packet: "Auth:%s\r\nUser-Agent:%s\r\n\r\n" behind a header with
// marker and sequence 0 and word2 00 00 08 03. auth is cut to 36
// characters. Returns the packet length written to out, or 0 when it does not
// fit into capacity.
uint32_t IpcaBuildRequest(const char* auth, const char* userAgent, uint8_t* out, uint32_t capacity);

// ---- reply text (RESP and STUP) ---------------------------------------------
typedef struct IpcaReply {
  bool hasVideo;
  CodecType codec;  // ZM_CODEC_H264, ZM_CODEC_IYUV, or ZM_CODEC_NONE for another name
  bool hasBitRate, hasWidth, hasHeight;
  uint32_t bitRate;
  uint16_t width, height;
  uint32_t configCount;  // items of the last "config:" item, at most two
  bool hasConfig;
  CodecConfigItem* config[IPCA_MAX_CONFIG_ITEMS];  // each one block (SysMalloc), data behind the record
  char* name;
  char* serial;    // 12 upper-case hexadecimal digits
  char* firmware;
  bool hasAuthType;
  uint32_t authType;  // 0 admin, 1 viewer, 2 other
} IpcaReply;

// Parses the text of a reply (the packet bytes after the header, no
// terminating zero); a STUP (isResp false) takes only the "Video:" and
// "Name:" lines. 0; 4 for a bit rate, width or height that is no number
// in range, or a serial number that is not 12 hexadecimal digits; 5.
int IpcaParseReply(const uint8_t* text, uint32_t n, bool isResp, IpcaReply* out);
void IpcaReplyFree(IpcaReply* reply);

// Result of a reply's status word: 200 gives 0; 400/401 9; 403 10; 406 18
// for a RESP (19 for a STUP); anything else 19.
int IpcaStatusResult(uint32_t status, bool isResp);

// ---- frame acceptance ----------------------------------------------------------
typedef struct IpcaAcceptState {
  bool seenIdr;
  uint8_t lastSequence;  // of the last queued frame
} IpcaAcceptState;

// Whether the NAL unit of a media packet with this sequence number may be
// queued: slices only, nothing before the first IDR slice, and no non-IDR
// slice after a gap in the sequence (until an IDR slice or sequence 0).
// An IDR slice sets seenIdr.
bool IpcaAcceptFrame(IpcaAcceptState* s, const uint8_t* payload, uint32_t bytes, uint8_t sequence);
static inline void IpcaFrameQueued(IpcaAcceptState* s, uint8_t sequence) { s->lastSequence = sequence; }
// No room in the queue: wait for the next IDR slice.
static inline void IpcaFrameLost(IpcaAcceptState* s) { s->seenIdr = false; }

// ---- drift correction ------------------------------------------------------------
typedef struct IpcaDrift {
  bool haveReference;
  uint64_t referenceTick;
  uint64_t referenceMediaTime;
  uint32_t count;
  int64_t sum;
} IpcaDrift;

// Runs for each accepted frame before its time is stored: previousMediaTime
// is the media time of the frame accepted before it. Returns true when the
// clock is to be moved back by *average (signed ms).
bool IpcaDriftStep(IpcaDrift* d, uint64_t tickNow, uint64_t previousMediaTime, int64_t* average);
