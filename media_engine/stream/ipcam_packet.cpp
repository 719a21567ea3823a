// Packet reassembly, the request packet, the reply text and the frame rules
// of the camera stream protocol.
#include "ipcam_packet.h"

#include <string.h>

#include "media_engine/engine/frame_queue.h"
#include "media_engine/syslayer/syslayer.h"

// Turns raw camera bytes into packets, reply fields and keep-or-drop decisions for frames, and
// builds the request sent the other way. The reassembler fills one buffer and calls the sink as
// the last byte of a packet arrives, so the sink works in place on that buffer. The reply parser
// walks lines and then items as unowned views, and copies the texts it keeps into blocks the reply
// owns. The frame rules remember past sequence numbers in IpcamAcceptState, so packets must reach
// them in arrival order.
IpcaPacketHeader IpcamDecodeHeader(const uint8_t* bytes) {
  IpcaPacketHeader h;
  uint32_t word0 = SysLoadBE32(bytes);
  // Word0 packs three fields: 0x8600001C gives marker true, sequence 3 and length 28.
  h.length = word0 & 0x01FFFFFFu;
  h.marker = (word0 >> 31) != 0;
  h.sequence = (uint8_t)((word0 >> 25) & 0x3F);
  h.type = SysLoadBE32(bytes + 4);
  h.word2 = SysLoadBE32(bytes + 8);
  return h;
}

// The buffer has room for the largest permitted packet, so feeding never allocates. After a
// failure buffer is null and the state must not be fed.
ZM_ERR IpcamReassemblerInit(IpcamReassembler* r) {
  memset(r, 0, sizeof *r);
  r->buffer = (uint8_t*)SysMalloc(IPCAM_MAX_PACKET_BYTES);
  return r->buffer ? 0 : 5;
}

void IpcamReassemblerFree(IpcamReassembler* r) {
  SysFree(r->buffer);
  memset(r, 0, sizeof *r);
}

// Each turn completes the header first, because it holds the total length, then the rest. A
// 28-byte packet arriving as 5 and 23 bytes leaves held at 5 after the first call; the second
// takes 7 bytes for the header, then 16, and hands the packet over.
ZM_ERR IpcamReassemblerFeed(IpcamReassembler* r, const uint8_t* data, uint32_t n, IpcamPacketSink* sink) {
  while (n > 0) {
    if (r->expected == 0) {
      // Complete the header from what is held and the new bytes.
      uint32_t take = IPCAM_HEADER_BYTES - r->held;
      if (take > n) take = n;
      memcpy(r->buffer + r->held, data, take);
      r->held += take;
      data += take;
      n -= take;
      if (r->held < IPCAM_HEADER_BYTES) return ZM_ERR_OK;
      uint32_t length = IpcamDecodeHeader(r->buffer).length;
      // Checked before it becomes expected, which bounds the copies into the buffer; a length
      // under 12 would also make the subtraction below wrap.
      if (length < IPCAM_HEADER_BYTES || length > IPCAM_MAX_PACKET_BYTES) return ZM_ERR_INVALID_DATA;
      r->expected = length;
    }
    // For a packet of exactly 12 bytes take is 0 here and the packet goes straight to the sink.
    uint32_t take = r->expected - r->held;
    if (take > n) take = n;
    memcpy(r->buffer + r->held, data, take);
    r->held += take;
    data += take;
    n -= take;
    if (r->held < r->expected) return ZM_ERR_OK;

    IpcamPacket p;
    static_cast<IpcaPacketHeader&>(p) = IpcamDecodeHeader(r->buffer);
    p.bytes = r->buffer;
    // Both counters are cleared before the sink runs, so the state is ready for the next packet
    // whatever the sink returns. The bytes themselves stay until the loop copies again.
    r->held = 0;
    r->expected = 0;
    ZM_ERR result = sink->OnPacket(p);
    if (result != ZM_ERR_OK) return result;
  }
  return ZM_ERR_OK;
}

uint32_t IpcamBuildRequest(const char* auth, const char* userAgent, uint8_t* out, uint32_t capacity) {
  size_t authLen = auth ? strlen(auth) : 0;
  if (authLen > 36) authLen = 36;
  size_t agentLen = userAgent ? strlen(userAgent) : 0;
  static const char kAuth[] = "Auth:";
  static const char kAgent[] = "\r\nUser-Agent:";
  static const char kEnd[] = "\r\n\r\n";
  // The sizeof terms drop each terminating zero. A 36-character auth and a 9-character agent give
  // 12 + 5 + 36 + 13 + 9 + 4 = 79 bytes. A long agent is not cut but makes the function return 0.
  size_t total = IPCAM_HEADER_BYTES + (sizeof kAuth - 1) + authLen + (sizeof kAgent - 1) + agentLen + (sizeof kEnd - 1);
  if (total > capacity || total > IPCAM_MAX_PACKET_BYTES) return 0;
  // The total is at most 512000, which stays below bit 25, so sequence and marker come out as 0.
  SysStoreBE32(out, (uint32_t)total);
  SysStoreBE32(out + 4, IPCAM_TYPE_RQST);
  out[8] = 0x00;
  out[9] = 0x00;
  out[10] = 0x08;
  out[11] = 0x03;
  uint8_t* p = out + IPCAM_HEADER_BYTES;
  memcpy(p, kAuth, sizeof kAuth - 1);
  p += sizeof kAuth - 1;
  if (authLen) memcpy(p, auth, authLen);
  p += authLen;
  memcpy(p, kAgent, sizeof kAgent - 1);
  p += sizeof kAgent - 1;
  if (agentLen) memcpy(p, userAgent, agentLen);
  p += agentLen;
  memcpy(p, kEnd, sizeof kEnd - 1);
  return (uint32_t)total;
}

// ---- reply text ------------------------------------------------------------------
namespace {

// A view into text owned elsewhere, with no terminating zero: readers must stop at n. StartsWith
// leaves rest untouched when the prefix does not match.
struct Span {
  const char* p;
  uint32_t n;
  bool Is(const char* s) const { return n == strlen(s) && memcmp(p, s, n) == 0; }
  bool StartsWith(const char* s, Span* rest) const {
    uint32_t k = (uint32_t)strlen(s);
    if (n < k || memcmp(p, s, k) != 0) return false;
    rest->p = p + k;
    rest->n = n - k;
    return true;
  }
};

Span Trim(Span s) {
  while (s.n && (s.p[0] == ' ' || s.p[0] == '\t')) ++s.p, --s.n;
  while (s.n && (s.p[s.n - 1] == ' ' || s.p[s.n - 1] == '\t')) --s.n;
  return s;
}

// Decimal number of at most maxValue; false for an empty text, a non-digit
// or a value out of range.
bool ParseNumber(Span s, uint32_t maxValue, uint32_t* out) {
  s = Trim(s);
  // Ten digits suffice for 4294967295 and cannot overflow the 64-bit sum. Leading zeros count
  // towards the ten.
  if (s.n == 0 || s.n > 10) return false;
  uint64_t v = 0;
  for (uint32_t i = 0; i < s.n; ++i) {
    if (s.p[i] < '0' || s.p[i] > '9') return false;
    v = v * 10 + (uint64_t)(s.p[i] - '0');
  }
  if (v > maxValue) return false;
  *out = (uint32_t)v;
  return true;
}

// Null means no memory; an empty span gives an empty string, so callers can tell the two apart.
char* CopySpan(Span s) {
  char* c = (char*)SysMalloc(s.n + 1);
  if (!c) return nullptr;
  if (s.n) memcpy(c, s.p, s.n);
  c[s.n] = 0;
  return c;
}

// Goes through every slot, not just configCount of them, and nulls each so that a later call
// cannot free it again.
void FreeConfig(IpcamReply* r) {
  for (uint32_t i = 0; i < IPCAM_MAX_CONFIG_ITEMS; ++i) {
    SysFree(r->config[i]);
    r->config[i] = nullptr;
  }
  r->configCount = 0;
}

// "config:" items: base64, each decoded to its bytes with trailing zeros
// stripped; empty items are skipped and a third item is ignored.
ZM_ERR ParseConfig(Span s, IpcamReply* r) {
  // A repeated "config:" item replaces the earlier one instead of adding to it.
  FreeConfig(r);
  r->hasConfig = true;
  for (;;) {
    const char* comma = (const char*)memchr(s.p, ',', s.n);
    Span item = {s.p, comma ? (uint32_t)(comma - s.p) : s.n};
    item = Trim(item);
    if (item.n > 0 && r->configCount < IPCAM_MAX_CONFIG_ITEMS) {
      // Four base64 characters carry three bytes, so 16 characters need 12. Record and bytes share
      // one block, and freeing c releases both.
      size_t capacity = item.n / 4 * 3;
      CodecConfigItem* c = (CodecConfigItem*)SysMalloc(sizeof(CodecConfigItem) + capacity + 1);
      if (!c) return ZM_ERR_NOT_ENOUGH_MEMORY;
      uint8_t* bytes = (uint8_t*)(c + 1);
      int got = SysBase64Decode(item.p, item.n, bytes, capacity + 1, true);
      // An item that does not decode, or decodes to nothing, takes no slot and raises no error.
      if (got <= 0) {
        SysFree(c);
      } else {
        c->data = bytes;
        c->length = (uint32_t)got;
        r->config[r->configCount++] = c;
      }
    }
    if (!comma) break;
    s.n -= (uint32_t)(comma + 1 - s.p);
    s.p = comma + 1;
  }
  return ZM_ERR_OK;
}

// Items are split at ';' and the first is taken as the codec name. In "AVC;bps:2000000;width:1280"
// the later items may stand in any order, and unknown ones are passed over.
ZM_ERR ParseVideoLine(Span s, IpcamReply* r) {
  r->hasVideo = true;
  bool first = true;
  while (true) {
    const char* semi = (const char*)memchr(s.p, ';', s.n);
    Span item = Trim(Span{s.p, semi ? (uint32_t)(semi - s.p) : s.n});
    Span v;
    if (first) {
      r->codec = item.Is("AVC") ? ZM_CODEC_H264 : item.Is("IYUV") ? ZM_CODEC_IYUV : ZM_CODEC_NONE;
    } else if (item.StartsWith("bps:", &v)) {
      if (!ParseNumber(v, 0xFFFFFFFFu, &r->bitRate) || r->bitRate == 0) return ZM_ERR_INVALID_DATA;
      r->hasBitRate = true;
    } else if (item.StartsWith("width:", &v)) {
      uint32_t w;
      if (!ParseNumber(v, 0xFFFF, &w) || w == 0) return ZM_ERR_INVALID_DATA;
      r->width = (uint16_t)w;
      r->hasWidth = true;
    } else if (item.StartsWith("height:", &v)) {
      uint32_t h;
      if (!ParseNumber(v, 0xFFFF, &h) || h == 0) return ZM_ERR_INVALID_DATA;
      r->height = (uint16_t)h;
      r->hasHeight = true;
    } else if (item.StartsWith("config:", &v)) {
      ZM_ERR c = ParseConfig(v, r);
      if (c != ZM_ERR_OK) return c;
    }
    first = false;
    if (!semi) return ZM_ERR_OK;
    s.n -= (uint32_t)(semi + 1 - s.p);
    s.p = semi + 1;
  }
}

// The serial number becomes the camera's MAC, which names its folders: 12
// hexadecimal digits, upper-cased, also when the camera writes them as a
// MAC with ':' or '-' between the six pairs. Any other text is no usable
// serial number: the stream goes on without one.
bool NormalizeSerial(Span s, char out[13]) {
  s = Trim(s);
  uint32_t step;
  if (s.n == 12) {
    step = 2;
  } else if (s.n == 17 && (s.p[2] == ':' || s.p[2] == '-')) {
    step = 3;
  } else {
    return false;
  }
  // Pairs start step characters apart: 00:1a:2b:3c:4d:5e is read at 0, 3, 6, 9, 12 and 15 and
  // becomes 001A2B3C4D5E.
  for (uint32_t pair = 0; pair < 6; ++pair) {
    const char* p = s.p + pair * step;
    // All separators must equal the first. The last pair has none, and looking for it would read
    // past the text.
    if (step == 3 && pair < 5 && p[2] != s.p[2]) return false;
    for (int k = 0; k < 2; ++k) {
      char c = p[k];
      if (c >= 'a' && c <= 'f') c = (char)(c - 'a' + 'A');
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
      out[pair * 2 + k] = c;
    }
  }
  out[12] = 0;
  return true;
}

ZM_ERR ParseSerial(Span s, IpcamReply* r) {
  SysFree(r->serial);
  r->serial = nullptr;
  char mac[13];
  r->serialUnusable = !NormalizeSerial(s, mac);
  if (r->serialUnusable) return ZM_ERR_OK;
  r->serial = CopySpan(Span{mac, 12});
  return r->serial ? ZM_ERR_OK : ZM_ERR_NOT_ENOUGH_MEMORY;
}

// The old text is freed first, so a repeated line wins. If the copy fails the field is null, and
// the cleanup cannot free the old text twice.
ZM_ERR ReplaceText(char** field, Span s) {
  SysFree(*field);
  *field = CopySpan(s);
  return *field ? 0 : 5;
}

}  // namespace

// The reply is overwritten, not freed, so it must own nothing on entry. After an error it has been
// released and zeroed, so callers free it only after success.
ZM_ERR IpcamParseReply(const uint8_t* text, uint32_t n, bool isResp, IpcamReply* r) {
  memset(r, 0, sizeof *r);
  const char* p = (const char*)text;
  const char* end = p + n;
  ZM_ERR result = ZM_ERR_OK;
  while (p < end && result == ZM_ERR_OK) {
    const char* eol = p;
    while (eol < end && !(eol + 1 < end && eol[0] == '\r' && eol[1] == '\n')) ++eol;
    Span line = {p, (uint32_t)(eol - p)};
    // A last line without CR LF still counts; a lone CR or LF does not end a line.
    p = eol < end ? eol + 2 : end;
    if (line.n == 0) break;  // the empty line ends the text
    Span v;
    if (line.StartsWith("Video:", &v)) {
      result = ParseVideoLine(v, r);
    } else if (line.StartsWith("Name:", &v)) {
      result = ReplaceText(&r->name, v);
    } else if (!isResp) {
      continue;  // a setup change carries only the video description and the name
    } else if (line.StartsWith("SN:", &v)) {
      result = ParseSerial(v, r);
    } else if (line.StartsWith("FWV:", &v)) {
      result = ReplaceText(&r->firmware, v);
    } else if (line.StartsWith("AuthType:", &v)) {
      v = Trim(v);
      r->hasAuthType = true;
      r->authType = v.Is("admin") ? 0 : v.Is("viewer") ? 1 : 2;
    }
  }
  if (result != ZM_ERR_OK) IpcamReplyFree(r);
  return result;
}

void IpcamReplyFree(IpcamReply* r) {
  if (!r) return;
  FreeConfig(r);
  SysFree(r->name);
  SysFree(r->serial);
  SysFree(r->firmware);
  memset(r, 0, sizeof *r);
}

ZM_ERR IpcamStatusResult(uint32_t status, bool isResp) {
  switch (status) {
    case 200:
      return ZM_ERR_OK;
    case 400:
    case 401:
      return ZM_ERR_NO_PERMISSION;
    case 403:
      return ZM_ERR_AUTH_FAILED;
    case 406:
      return isResp ? ZM_ERR_PROTOCOL_MISMATCH : ZM_ERR_SERVER_STATUS;
    default:
      return ZM_ERR_SERVER_STATUS;
  }
}

// ---- frames ------------------------------------------------------------------------
namespace {

uint8_t After(uint8_t n) { return (uint8_t)((n + 1) & 0x3F); }

// The limit of 8 keeps old evidence from weighing too much: from 8, nine contrary votes turn the
// sign.
void Vote(IpcamAcceptState* s, int shared) {
  int c = s->counting + (shared ? 1 : -1);
  s->counting = (int8_t)(c > 8 ? 8 : c < -8 ? -8 : c);
}

// Whether a video packet numbered sequence follows the packets received so
// far; where the two countings expect different numbers it votes.
bool VideoInSequence(IpcamAcceptState* s, uint8_t sequence) {
  if (!s->haveVideo) return true;
  bool afterAny = sequence == After(s->lastAny);
  bool afterVideo = sequence == After(s->lastVideo);
  // Only differing expectations tell anything. After video 5 and audio 6, a video 7 votes for a
  // shared counter and a video 6 for separate ones.
  if (s->audioSinceVideo && afterAny != afterVideo) Vote(s, afterAny);
  // Sequence 0 and the successor of the last queued frame pass whatever the counting says.
  if (sequence == 0 || sequence == After(s->lastQueued)) return true;
  if (s->counting > 0) return afterAny;
  if (s->counting < 0) return afterVideo;
  return afterAny || afterVideo;
}

void NoteVideo(IpcamAcceptState* s, uint8_t sequence) {
  s->haveAny = s->haveVideo = true;
  s->audioSinceVideo = false;
  s->lastAny = s->lastVideo = sequence;
}

}  // namespace

// The number is noted even when the frame is refused, or the next packet would look like a gap.
// After IDR 10, slice 12 sets broken; slice 13 is in sequence but still refused, because only an
// IDR slice or sequence 0 clears the flag.
bool IpcamAcceptFrame(IpcamAcceptState* s, const uint8_t* payload, uint32_t bytes, uint8_t sequence) {
  if (!VideoInSequence(s, sequence)) s->broken = true;
  NoteVideo(s, sequence);
  if (bytes == 0) return false;
  int type = NalUnitType(payload, 0);
  if (type == NAL_IDR) {
    s->seenIdr = true;
    s->broken = false;
    return true;
  }
  if (type != NAL_SLICE || !s->seenIdr) return false;
  if (sequence == 0) s->broken = false;
  return !s->broken;
}

void IpcamPacketSeen(IpcamAcceptState* s, uint8_t sequence, bool video) {
  if (video) {
    if (!VideoInSequence(s, sequence)) s->broken = true;
    NoteVideo(s, sequence);
    return;
  }
  // Only the first audio packet after a video packet votes here: after video 5, number 6 speaks
  // for a shared counter, another number against it.
  if (s->haveVideo && !s->audioSinceVideo) Vote(s, sequence == After(s->lastVideo));
  if (s->haveAny && s->counting > 0 && sequence != After(s->lastAny)) s->broken = true;
  s->haveAny = true;
  s->audioSinceVideo = true;
  s->lastAny = sequence;
}

// Averages how far the local tick has run ahead of the media time since the reference. The first
// 200 calls only count, and the next one sets the reference.
bool IpcamDriftStep(IpcamDrift* d, uint64_t tickNow, uint64_t previousMediaTime, int64_t* average) {
  if (!d->haveReference) {
    if (d->count == 200) {
      d->haveReference = true;
      d->referenceTick = tickNow;
      d->referenceMediaTime = previousMediaTime;
      d->count = 0;
    } else {
      ++d->count;
    }
    return false;
  }
  // If the tick has advanced 1040 ms and the media time 1000 ms, this adds 40; a media time
  // running ahead adds a negative value.
  d->sum += (int64_t)(tickNow - d->referenceTick) - (int64_t)(previousMediaTime - d->referenceMediaTime);
  if (d->count < 200) {
    ++d->count;
    return false;
  }
  *average = d->sum / 200;
  // The next average starts from here, so a drift already reported is not counted again.
  d->referenceTick = tickNow;
  d->referenceMediaTime = previousMediaTime;
  d->count = 0;
  d->sum = 0;
  return true;
}
