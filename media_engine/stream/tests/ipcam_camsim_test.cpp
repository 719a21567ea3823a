// The camera stream client end to end against the camera simulator: every
// row of the fault table, run at the same time, one engine and one simulated
// camera per row. The real worker and source run; a decoder stand-in takes
// the frames from the compressed queue and compares each with the picture
// the simulator sent from its clip (an Annex B file, read here on its own).
//
// Run by camsim_run.py, which writes the scenario from Scenario.Write,
// starts the simulator in a private network namespace and then runs the
// other tests with LUMIVEX_CAMSIM_READY naming the simulator's ready file.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "media_engine/engine/engine_internal.h"
#include "media_engine/engine/tests/frame_tap.h"
#include "media_engine/stream/ipcam_stream.h"

namespace {

// Must stay the same text as the key inside STREAM, because rows whose Case::key is null put this
// one in their URL and the simulated camera accepts what STREAM lists.
const char* kKey = "0123456789ABCDEF-abcdef-0123456789AB";
const char* kDefaultAuth = "ZvDefault";  // the default credential for URLs without a key
// Frame times are expected to be whole multiples of this, so CheckFrames can turn a time into a
// picture number by division.
const uint32_t kFrameMs = 40;            // the simulator's 25 pictures a second

// Folds each byte in by XOR and then multiplies, letting the unsigned product wrap at 64 bits.
// Clip pictures and captured frames both go through this function, so equality is all that
// matters; an empty input gives the start constant.
uint64_t Fnv(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// ---- the clip -------------------------------------------------------------------
struct Picture {
  // Taken over the NAL unit from its header byte on, without the start code, which is also the
  // form in which Capture hashes a queued frame. A change to one side has to be made to the other.
  uint64_t hash;
  int nalType;
};

// The pictures of an Annex B file with one slice per picture, in order.
std::vector<Picture> ReadClip(const std::string& path) {
  // Stays empty when the file cannot be opened; CheckFrames then fails on the empty clip.
  std::vector<Picture> pictures;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return pictures;
  std::vector<uint8_t> b;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  fclose(f);
  std::vector<size_t> starts;
  // Written as i + 3 <= size because size - 3 would wrap round for a file of fewer than three
  // bytes.
  for (size_t i = 0; i + 3 <= b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      // Records the position of the header byte behind the start code. The extra step of 2, with
      // the loop's own step, resumes the search at that byte.
      starts.push_back(i + 3);
      i += 2;
    }
  for (size_t k = 0; k < starts.size(); ++k) {
    // The unit ends where the next start code begins, three bytes before the next recorded
    // position. For 00 00 00 01 65 AA 00 00 00 01 41 the positions are 4 and 10, so end is first
    // 7; the loop below then drops the zero at 6 and leaves the two bytes 65 AA.
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : b.size();
    // A four-byte start code leaves a zero behind the previous unit.
    while (k + 1 < starts.size() && end > starts[k] && b[end - 1] == 0) --end;
    // The low five bits of an H.264 header byte are the unit type. Types 1 (non-IDR slice) and 5
    // (IDR slice) are kept; parameter sets and other units are left out so that an index in the
    // result is a picture number.
    int type = b[starts[k]] & 0x1F;
    if (type == 1 || type == 5) pictures.push_back({Fnv(&b[starts[k]], end - starts[k]), type});
  }
  return pictures;
}

// ---- capture pipeline --------------------------------------------------------------
struct Frame {
  uint64_t time;
  uint32_t flags;
  // -1 for an empty frame, which fails the slice check in CheckFrames.
  int nalType;
  uint64_t hash;
};

// ---- the fault table ---------------------------------------------------------------
enum Check : uint32_t {
  PAYLOAD = 1,     // every frame is the clip's picture for its time
  CONTIGUOUS = 2,  // no picture missing from the first IDR on
  GAP = 4,         // one run of pictures missing, ended by the first IDR or sequence 0
  NEW_FORMAT = 8,  // an IDR with the new-format flag, and the new name
  MOTION = 16,     // every notification carries the marker
  SERIAL = 32,     // the URL's serial number is Case::serial ("" none)
};

// One row: what the simulated camera does, and the acknowledgements and frames the engine must
// answer with. A row with a non-zero open result is finished at that point, so its exception,
// setup and frame expectations are not looked at.
struct Case {
  const char* what;
  const char* settings;  // the camera's settings besides its address
  int open;              // URLOPEN result
  int exception;         // EXCEPTION result, -1 none
  // Compared with the first parameter of the EXCEPTION acknowledgement. In the 16-byte DISC row it
  // is the address the packet carries, first octet in the top byte: the final octet 99 is the 0x63
  // in 0x7F000063.
  uint32_t exceptionParam;
  int setup;  // NOTIFY_SETUP result, -1 none
  // Done waits for at least this many captured frames. Rows that end in an exception use 0, since
  // the stream may stop after any number of them.
  uint32_t minFrames;
  uint32_t checks;
  // Used as a printf format whose first "%s" receives the address, so a literal percent sign in it
  // would have to be doubled.
  const char* url;               // null: key@address:50001; "%s" stands for the address
  const char* key = nullptr;     // the key of that URL; null: kKey
  const char* serial = nullptr;  // with SERIAL
};

// The arguments are pasted as string literals directly behind the key list, so each must begin
// with ", " to keep the JSON valid. STREAM("") adds nothing and gives a camera with default
// behaviour.
#define STREAM(...) "\"stream\": {\"keys\": [\"0123456789ABCDEF-abcdef-0123456789AB\"]" __VA_ARGS__ "}"
#define STREAM_KEY(k) "\"stream\": {\"keys\": [\"" k "\"]}"
// Keys of the forms a camera may issue besides upper-case UUIDs.
#define PUNCTUATION_KEY "!#$%&'()*+,-.;<=>?[]^_`{|}~AbCdEfGhI"
#define LOWER_CASE_KEY "6f9619ff-8b86-d011-b42d-00c04fc964ff"
// A camera of this name must never see a request (camsim_run.py checks).
#define REFUSED_KEY "\"name\": \"Refused key\", "

// A row's index fixes its camera's address, both in the scenario file and in the test, so
// inserting a row moves every later camera. The scenario has to be written again from the same
// table before the simulator is started.
const Case kCases[] = {
    {"no listener", STREAM(", \"mode\": \"off\""), 11, -1, 0, -1, 0, 0, nullptr},
    {"never answers", STREAM(", \"mode\": \"silent\""), 13, -1, 0, -1, 0, 0, nullptr},
    {"connects never complete", STREAM(", \"mode\": \"unanswered\""), 11, -1, 0, -1, 0, 0, nullptr},
    {"closes before the reply", STREAM(", \"mode\": \"close_before_resp\""), 12, -1, 0, -1, 0, 0, nullptr},
    {"status 400", STREAM(", \"resp_status\": 400"), 9, -1, 0, -1, 0, 0, nullptr},
    {"status 401", STREAM(", \"resp_status\": 401"), 9, -1, 0, -1, 0, 0, nullptr},
    {"status 403", STREAM(", \"resp_status\": 403"), 10, -1, 0, -1, 0, 0, nullptr},
    {"status 406", STREAM(", \"resp_status\": 406"), 18, -1, 0, -1, 0, 0, nullptr},
    {"status 500", STREAM(", \"resp_status\": 500"), 19, -1, 0, -1, 0, 0, nullptr},
    {"no width", STREAM(", \"resp_omit\": [\"width\"]"), 4, -1, 0, -1, 0, 0, nullptr},
    {"no height", STREAM(", \"resp_omit\": [\"height\"]"), 4, -1, 0, -1, 0, 0, nullptr},
    {"no bit rate", STREAM(", \"resp_omit\": [\"bps\"]"), 4, -1, 0, -1, 0, 0, nullptr},
    {"no config", STREAM(", \"resp_omit\": [\"config\"]"), 4, -1, 0, -1, 0, 0, nullptr},
    {"raw video only", STREAM(", \"codec\": \"IYUV\""), 7, -1, 0, -1, 0, 0, nullptr},
    {"reply length 600000", STREAM(", \"resp_length\": 600000"), 4, -1, 0, -1, 0, 0, nullptr},
    {"reply and five pictures in one write", STREAM(", \"coalesce\": 5"), 0, -1, 0, -1, 50, PAYLOAD | CONTIGUOUS,
     nullptr},
    {"reply one byte a write", STREAM(", \"split_resp\": true"), 0, -1, 0, -1, 50, PAYLOAD | CONTIGUOUS, nullptr},
    {"packets in pieces of 7 bytes", STREAM(", \"chunk\": 7"), 0, -1, 0, -1, 50, PAYLOAD | CONTIGUOUS, nullptr},
    {"packet of 512000 bytes",
     STREAM(", \"events\": [{\"at_frame\": 10, \"do\": \"packet\", \"type\": \"g727\", "
            "\"length\": 512000}]"),
     0, -1, 0, -1, 50, PAYLOAD | CONTIGUOUS, nullptr},
    {"packet of 512001 bytes",
     STREAM(", \"events\": [{\"at_frame\": 10, \"do\": \"packet\", \"type\": \"g727\", "
            "\"length\": 512001}]"),
     0, 4, 0, -1, 0, PAYLOAD, nullptr},
    {"unknown type after the open",
     STREAM(", \"events\": [{\"at_frame\": 10, \"do\": \"packet\", \"type\": "
            "\"ABCD\"}]"),
     0, 4, 0, -1, 0, PAYLOAD, nullptr},
    {"unknown type before the reply", STREAM(", \"before_resp\": \"ABCD\""), 4, -1, 0, -1, 0, 0, nullptr},
    {"DISC before the reply", STREAM(", \"before_resp\": \"DISC\""), 17, -1, 0, -1, 0, 0, nullptr},
    {"setup before the reply", STREAM(", \"before_resp\": \"STUP\""), 0, -1, 0, -1, 50, PAYLOAD | CONTIGUOUS, nullptr},
    {"a second reply", STREAM(", \"events\": [{\"at_frame\": 10, \"do\": \"resp\", \"status\": 401}]"), 0, -1, 0, -1,
     50, PAYLOAD | CONTIGUOUS, nullptr},
    {"audio packets between the pictures", STREAM(", \"g727\": true"), 0, -1, 0, -1, 50, PAYLOAD | CONTIGUOUS, nullptr},
    {"audio numbered in the video's counter", STREAM(", \"g727\": true, \"audio_seq\": \"shared\""), 0, -1, 0, -1, 75,
     PAYLOAD | CONTIGUOUS, nullptr},
    {"audio numbered in a counter of its own", STREAM(", \"g727\": true, \"audio_seq\": \"own\""), 0, -1, 0, -1, 75,
     PAYLOAD | CONTIGUOUS, nullptr},
    {"a lost picture, audio in the video's counter",
     STREAM(", \"g727\": true, \"audio_seq\": \"shared\", \"events\": [{\"at_frame\": 30, \"do\": \"gap\"}]"), 0, -1, 0,
     -1, 70, PAYLOAD | GAP, nullptr},
    {"bad packet in the reply's write", STREAM(", \"after_resp\": \"ABCD\""), 0, 4, 0, -1, 0, 0, nullptr},
    {"media packet of 20 bytes: dropped",
     STREAM(", \"events\": [{\"at_frame\": 10, \"do\": \"packet\", \"type\": "
            "\"avc1\", \"length\": 20}]"),
     0, -1, 0, -1, 50, PAYLOAD | CONTIGUOUS, nullptr},
    {"silence after the reply", STREAM(", \"events\": [{\"at_frame\": 5, \"do\": \"silence\", \"seconds\": 11}]"), 0,
     13, 0, -1, 0, PAYLOAD, nullptr},
    {"close after streaming", STREAM(", \"events\": [{\"at_frame\": 10, \"do\": \"close\"}]"), 0, 12, 0, -1, 0, PAYLOAD,
     nullptr},
    {"DISC of 16 bytes", STREAM(", \"events\": [{\"at_frame\": 10, \"do\": \"disc\", \"addr\": \"127.0.0.99\"}]"), 0,
     17, 0x7F000063, -1, 0, PAYLOAD, nullptr},
    {"DISC of 15 bytes", STREAM(", \"events\": [{\"at_frame\": 10, \"do\": \"disc\", \"length\": 15}]"), 0, 17, 0, -1,
     0, PAYLOAD, nullptr},
    {"DISC of 17 bytes", STREAM(", \"events\": [{\"at_frame\": 10, \"do\": \"disc\", \"length\": 17}]"), 0, 17, 0, -1,
     0, PAYLOAD, nullptr},
    {"setup with a new name", STREAM(", \"events\": [{\"at_frame\": 20, \"do\": \"stup\", \"name\": \"Gate 2\"}]"), 0,
     -1, 0, 0, 60, NEW_FORMAT, nullptr},
    {"setup 406", STREAM(", \"events\": [{\"at_frame\": 20, \"do\": \"stup\", \"status\": 406}]"), 0, -1, 0, 19, 60, 0,
     nullptr},
    {"a lost picture", STREAM(", \"events\": [{\"at_frame\": 30, \"do\": \"gap\"}]"), 0, -1, 0, -1, 70, PAYLOAD | GAP,
     nullptr},
    {"parameter sets in band", STREAM(", \"inband\": true"), 0, -1, 0, -1, 60, PAYLOAD | CONTIGUOUS, nullptr},
    {"first picture a P slice", STREAM(", \"start\": \"p\""), 0, -1, 0, -1, 50, PAYLOAD | CONTIGUOUS, nullptr},
    {"bit rate 1000", "\"bps\": 1000, " STREAM(""), 0, -1, 0, -1, 50, PAYLOAD | CONTIGUOUS, nullptr},
    {"1280x720", "\"media\": {\"width\": 1280, \"height\": 720, \"seconds\": 2}, " STREAM(""), 0, -1, 0, -1, 50,
     PAYLOAD | CONTIGUOUS, nullptr},
    {"serial with a path: none", STREAM(", \"sn\": \"..\\\\..\\\\..\\\\..\\\\\""), 0, -1, 0, -1, 30,
     PAYLOAD | CONTIGUOUS | SERIAL, nullptr, nullptr, ""},
    {"serial ..: none", STREAM(", \"sn\": \"..\""), 0, -1, 0, -1, 30, PAYLOAD | CONTIGUOUS | SERIAL, nullptr, nullptr,
     ""},
    {"serial of 11 characters: none", STREAM(", \"sn\": \"02A5C300000\""), 0, -1, 0, -1, 30,
     PAYLOAD | CONTIGUOUS | SERIAL, nullptr, nullptr, ""},
    {"serial of another form: none", STREAM(", \"sn\": \"SN-2009-00017\""), 0, -1, 0, -1, 30,
     PAYLOAD | CONTIGUOUS | SERIAL, nullptr, nullptr, ""},
    {"serial as a MAC with colons", STREAM(", \"sn\": \"02:a5:c3:00:00:2A\""), 0, -1, 0, -1, 30,
     PAYLOAD | CONTIGUOUS | SERIAL, nullptr, nullptr, "02A5C300002A"},
    {"serial as a MAC with dashes", STREAM(", \"sn\": \"02-A5-C3-00-00-2B\""), 0, -1, 0, -1, 30,
     PAYLOAD | CONTIGUOUS | SERIAL, nullptr, nullptr, "02A5C300002B"},
    {"serial in lower case", STREAM(", \"sn\": \"02a5c300002c\""), 0, -1, 0, -1, 30, PAYLOAD | CONTIGUOUS | SERIAL,
     nullptr, nullptr, "02A5C300002C"},
    {"a key of punctuation", STREAM_KEY(PUNCTUATION_KEY), 0, -1, 0, -1, 30, PAYLOAD | CONTIGUOUS, nullptr,
     PUNCTUATION_KEY},
    {"a key in lower case", STREAM_KEY(LOWER_CASE_KEY), 0, -1, 0, -1, 30, PAYLOAD | CONTIGUOUS, nullptr,
     LOWER_CASE_KEY},
    {"a key with @", REFUSED_KEY STREAM(""), 7, -1, 0, -1, 0, 0,
     "ipca://0123456789ABCDEF@abcdef-0123456789AB@%s:50001"},
    {"a key with CR LF", REFUSED_KEY STREAM(""), 7, -1, 0, -1, 0, 0,
     "ipca://0123456789ABCDEF\r\nabcdef-0123456789A@%s:50001"},
    {"a key with a space", REFUSED_KEY STREAM(""), 7, -1, 0, -1, 0, 0,
     "ipca://0123456789ABCDEF abcdef-0123456789AB@%s:50001"},
    {"motion marker", STREAM(", \"motion\": \"on\""), 0, -1, 0, -1, 30, PAYLOAD | CONTIGUOUS | MOTION, nullptr},
    {"no key: the default credential", STREAM(""), 9, -1, 0, -1, 0, 0, "ipca://%s:50001"},
    {"a key that would redirect", STREAM(""), 7, -1, 0, -1, 0, 0,
     "ipca://0123456789ABCDEF-abcdef-0123@127.0.0.2:1@%s:50001"},
};
const int kPlainCameras = 16;  // streaming at the same time as the rest, without a drop

// Index 0 ends in 10, index 5 in 15. The last octet must not pass 255, which bounds the rows and
// plain cameras together.
std::string Address(int index) { return "127.0.0." + std::to_string(10 + index); }

struct Ack {
  uint32_t type;
  int32_t result;
  uint32_t param1;
  bool afterClose;
};

// All that is known of one camera and its engine. The engine's callbacks and the capture fill
// acks, frames and the notification fields under lock; name, hasSerial and serial are set by the
// test itself. The engine holds a raw pointer to this object, so it must be destroyed first.
struct CamRun {
  // Points into kCases or at this object's own plain member. A copied CamRun would therefore still
  // refer to the plain row of the one it was copied from.
  const Case* c = nullptr;
  Case plain = {"plain", STREAM(""), 0, -1, 0, -1, 75, PAYLOAD | CONTIGUOUS, nullptr};
  std::string address;
  ZRVMME_Engine* engine = nullptr;
  uint16_t urlId = 0;
  SysMutex lock = SysMutexCreate();
  std::vector<Ack> acks;
  std::vector<Frame> frames;
  std::vector<uint64_t> notified;  // frame times
  uint64_t notifiedMarked = 0;
  bool closing = false;
  std::string name;
  bool hasSerial = false;
  std::string serial;
  ~CamRun() { SysMutexClose(lock); }

  // Reads acks without locking; the caller holds lock.
  bool Has(uint32_t type) {
    for (const Ack& a : acks)
      if (a.type == type) return true;
    return false;
  }
  // Gives the result of the first acknowledgement of that type. -1000 means none has arrived, a
  // value no row expects. The caller holds lock.
  int Result(uint32_t type) {
    for (const Ack& a : acks)
      if (a.type == type) return a.result;
    return -1000;
  }
  // Takes the lock itself, so it is called without it. A failed open is complete at once; after a
  // successful one the exception, the setup notice and the frame count that the row names must all
  // have arrived.
  bool Done() {
    SysMutexLock(lock);
    bool done = Has(ZM_CMD_ACK_URLOPEN);
    if (done && Result(ZM_CMD_ACK_URLOPEN) == 0) {
      if (c->exception >= 0) done = Has(ZM_CMD_ACK_EXCEPTION);
      if (c->setup >= 0) done = done && Has(ZM_CMD_ACK_NOTIFY_SETUP);
      done = done && frames.size() >= c->minFrames;
    }
    SysMutexUnlock(lock);
    return done;
  }
};

// What a capture keeps of each frame the source queued.
void Capture(CamRun* run, const MediaFrame& f) {
  // The size is tested before the first byte is read. Hashing happens before the lock is taken,
  // and just the hash is kept, so nothing here refers to the frame's memory afterwards.
  Frame fr = {f.time, f.flags, f.size ? f.data[0] & 0x1F : -1, Fnv(f.data, f.size)};
  SysMutexLock(run->lock);
  run->frames.push_back(fr);
  SysMutexUnlock(run->lock);
}

// Has no lock of its own: the test adds every engine in one loop and opens the URLs in a second
// one, so lookups never meet an insertion.
std::map<ZRVMME_Engine*, CamRun*> g_runs;  // filled before any URL opens

int MakeDecoder(const EngineContext& ctx, const ZRVMME_TrackInfo*, PipelineThread** out) {
  // at() throws for an engine that was not registered. The capture below holds the bare run
  // pointer, one more reason to destroy the engine before the run.
  CamRun* run = g_runs.at(ctx.engine);
  *out = new frametap::FrameTap(ctx, [run](const MediaFrame& f, Recorder*) { Capture(run, f); });
  return 0;
}
int MakePresenter(const EngineContext& ctx, uint32_t, uint16_t, PipelineThread** out) {
  *out = new frametap::AnsweringPresenter(ctx.workerQueue);
  return 0;
}
// The captures and CheckFrames read H.264 unit headers, so no other codec is admitted.
bool Supported(CodecType c) { return c == ZM_CODEC_H264; }

void OnAck(ZRVMME_Engine*, void* user, uint32_t code, uint32_t, uint32_t p1, uint32_t) {
  CamRun* r = static_cast<CamRun*>(user);
  SysMutexLock(r->lock);
  // The code packs the acknowledgement's type and result into one value; both are split here so
  // the later comparison can use them separately.
  r->acks.push_back({ZM_ACK_TYPE(code), ZM_ACK_RESULT(code), p1, r->closing});
  SysMutexUnlock(r->lock);
}

void OnFrame(ZRVMME_Engine*, void* user, uint32_t, uint32_t, uint32_t lo, uint32_t hi, uint32_t marker) {
  CamRun* r = static_cast<CamRun*>(user);
  SysMutexLock(r->lock);
  // The time arrives in two 32-bit halves. The high half is widened before the shift, since
  // shifting a 32-bit value by 32 is undefined: hi 1 and lo 40 give 4294967336.
  r->notified.push_back((uint64_t)hi << 32 | lo);
  // Any non-zero value in the low byte counts as marked; the higher bits are ignored.
  if (marker & 0xFF) ++r->notifiedMarked;
  SysMutexUnlock(r->lock);
}

// Builds the simulator's JSON with the rows first and the plain cameras behind them, the order in
// which the test assigns runs to addresses.
std::string Scenario() {
  std::string s = "{\"defaults\": {\"user\": \"admin\", \"password\": \"1234\"},\n \"cameras\": [\n";
  int n = (int)(sizeof kCases / sizeof kCases[0]);
  for (int i = 0; i < n + kPlainCameras; ++i) {
    const char* settings = i < n ? kCases[i].settings : STREAM("");
    // The comma goes behind every entry but the last, because JSON allows no trailing one.
    s += "  {\"ip\": \"" + Address(i) + "\", " + settings + "}" + (i + 1 < n + kPlainCameras ? ",\n" : "\n");
  }
  return s + "]}\n";
}

TEST(Scenario, Write) {
  const char* out = getenv("LUMIVEX_SCENARIO_OUT");
  if (!out) GTEST_SKIP() << "only for camsim_run.py";
  FILE* f = fopen(out, "w");
  ASSERT_TRUE(f);
  std::string s = Scenario();
  fputs(s.c_str(), f);
  fclose(f);
}

// The clip of each camera, from the simulator's ready file.
std::map<std::string, std::string> ClipsByAddress(const std::string& readyPath) {
  // Searches the text instead of parsing JSON. It relies on each camera's "ip" standing before its
  // "h264", on exactly one space after the colon and on values without escaped quotes. An
  // unreadable file gives an empty map, which the test reports as a missing address.
  std::map<std::string, std::string> clips;
  FILE* f = fopen(readyPath.c_str(), "rb");
  if (!f) return clips;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  // Finds the key at or behind from, returns its value and sets *at to the closing quote. When the
  // key is missing it returns an empty string and leaves *at alone, which ends the loop below.
  auto value = [&](size_t from, const char* key, size_t* at) {
    std::string k = std::string("\"") + key + "\": \"";
    size_t p = text.find(k, from);
    if (p == std::string::npos) return std::string();
    p += k.size();
    size_t e = text.find('"', p);
    *at = e;
    return text.substr(p, e - p);
  };
  size_t pos = 0, at = 0;
  for (;;) {
    std::string ip = value(pos, "ip", &at);
    if (ip.empty()) break;
    // Searching from the end of the address pairs it with the clip that follows; pos then moves
    // behind that clip, so the next round starts at the next camera.
    std::string clip = value(at, "h264", &pos);
    if (clip.empty()) break;
    clips[ip] = clip;
  }
  return clips;
}

// Called after the wait for the close acknowledgements, hence without the lock. A failed ASSERT
// returns from this function alone, so the caller still destroys the engine and the run.
void CheckFrames(CamRun& r, const std::vector<Picture>& clip) {
  const Case& c = *r.c;
  // A stream that breaks right after the reply may deliver nothing. Rows that need frames are
  // covered by minFrames in Done.
  if (r.frames.empty()) return;
  EXPECT_EQ(r.frames[0].nalType, 5) << "the first frame is an IDR slice";
  for (const Frame& f : r.frames) EXPECT_TRUE(f.nalType == 1 || f.nalType == 5) << "only slices";
  ASSERT_FALSE(clip.empty());
  if (c.checks & PAYLOAD) {
    // The first frame is one of the clip's IDR pictures; every later one is
    // the picture as far on in the clip as its time is from the first's.
    size_t first = clip.size();
    // The clip's size serves as "not found". The search does not stop at a match, so among
    // identical IDR pictures the last one is taken.
    for (size_t k = 0; k < clip.size(); ++k)
      if (clip[k].nalType == 5 && clip[k].hash == r.frames[0].hash) first = k;
    ASSERT_LT(first, clip.size()) << "the first frame is none of the clip's IDR pictures";
    for (const Frame& f : r.frames) {
      // Also catches a frame older than the first: the unsigned difference wraps, and a wrapped
      // multiple of 40 leaves the remainder 16.
      ASSERT_EQ((f.time - r.frames[0].time) % kFrameMs, 0u);
      // The simulator repeats its clip, so the number is reduced modulo the clip's length. With
      // first 0 and a clip of 50, a frame 2120 ms after the first is number 53 and must equal
      // picture 3.
      uint64_t n = first + (f.time - r.frames[0].time) / kFrameMs;
      ASSERT_EQ(f.hash, clip[n % clip.size()].hash) << "picture " << n;
    }
  }
  if (c.checks & CONTIGUOUS) {
    for (size_t i = 1; i < r.frames.size(); ++i)
      ASSERT_EQ(r.frames[i].time, r.frames[i - 1].time + kFrameMs) << "a picture was dropped after " << i;
  }
  if (c.checks & GAP) {
    int holes = 0;
    for (size_t i = 1; i < r.frames.size(); ++i) {
      // Here a picture's number is its absolute time divided by 40, used both as clip index and as
      // sequence number, not counted from the first frame as above. If picture 30 is lost and the
      // next IDR is 50, a is 29 and b is 50; pictures 31 to 49 must then be neither an IDR nor a
      // multiple of 64.
      uint64_t a = r.frames[i - 1].time / kFrameMs, b = r.frames[i].time / kFrameMs;
      if (b == a + 1) continue;
      ++holes;
      // The frames after the lost one wait for the first IDR or sequence 0
      // (the sequence number counts pictures, the lost one included).
      for (uint64_t n = a + 2; n < b; ++n)
        EXPECT_FALSE(clip[n % clip.size()].nalType == 5 || n % 64 == 0) << "picture " << n << " was droppable";
      // The frame that ends the hole must itself be a point where decoding may resume.
      EXPECT_TRUE(clip[b % clip.size()].nalType == 5 || b % 64 == 0);
      // A repeated picture lands here with a difference of 0 and fails.
      EXPECT_GE(b - a, 2u);
    }
    // No hole at all is a failure too, since the lost picture must show in the captured frames.
    EXPECT_EQ(holes, 1);
  }
  if (c.checks & NEW_FORMAT) {
    // Exactly one frame may carry the flag, so frames queued before the second setup must come
    // without it. The name must match the one in the row's "stup" event.
    int flagged = 0;
    for (const Frame& f : r.frames)
      if (f.flags & MEDIA_FRAME_NEW_FORMAT) {
        ++flagged;
        EXPECT_EQ(f.nalType, 5);
      }
    EXPECT_EQ(flagged, 1);
    EXPECT_EQ(r.name, "Gate 2");
  }
  if (c.checks & MOTION) {
    EXPECT_EQ(r.notifiedMarked, r.notified.size());
  }
  if (c.checks & SERIAL) {
    // No usable serial number: the camera streams, but callers that name
    // folders after it get nothing to name them with.
    EXPECT_EQ(r.hasSerial, c.serial[0] != 0);
    EXPECT_EQ(r.serial, c.serial);
  }
  // From the notification's configuration on, every queued frame was notified
  // first, in the same order.
  ASSERT_FALSE(r.notified.empty());
  // The notification is configured after the open, so the first frames may have been queued
  // without one. k skips them: with frames 0, 40, 80, 120 and notifications 80, 120, 160, k is 2
  // and the pairs from there agree. The surplus 160 is accepted, as a notification comes before
  // its frame is queued.
  size_t k = 0;
  while (k < r.frames.size() && r.frames[k].time != r.notified[0]) ++k;
  ASSERT_LT(k, r.frames.size());
  for (size_t i = 0; k + i < r.frames.size(); ++i) {
    ASSERT_LT(i, r.notified.size());
    ASSERT_EQ(r.frames[k + i].time, r.notified[i]);
  }
}

TEST(Camsim, FaultTableAndSixteenCameras) {
  const char* ready = getenv("LUMIVEX_CAMSIM_READY");
  if (!ready) GTEST_SKIP() << "run by camsim_run.py with the simulator";
  std::map<std::string, std::string> clipPaths = ClipsByAddress(ready);
  std::map<std::string, std::vector<Picture>> clips;
  // Set before any URL opens, because a client connects as soon as it is created. The text is in
  // no camera's key list, so the row without a key expects the same result 9 as status 401.
  ASSERT_TRUE(IpcamSetDefaultAuth(kDefaultAuth));
  // A refused default leaves the one before: the requests carry kDefaultAuth.
  EXPECT_FALSE(IpcamSetDefaultAuth("ZvDefault\r\nUser-Agent:x"));

  // Takes the real source factory and replaces decoder and presenter. It is static, so it outlives
  // every engine created with it.
  static const ZrvmmePlugins plugins = {DefaultEnginePlugins()->createSource, MakeDecoder, MakePresenter, nullptr,
                                        Supported};
  int n = (int)(sizeof kCases / sizeof kCases[0]);
  std::vector<CamRun*> runs;
  for (int i = 0; i < n + kPlainCameras; ++i) {
    CamRun* r = new CamRun();
    r->c = i < n ? &kCases[i] : &r->plain;
    r->address = Address(i);
    ASSERT_EQ(ZRVMME_Create(&r->engine, r, OnAck, &plugins), 0);
    g_runs[r->engine] = r;
    runs.push_back(r);
    ASSERT_TRUE(clipPaths.count(r->address)) << r->address;
    const std::string& p = clipPaths[r->address];
    // Cameras may share a clip, so each path is read and hashed once.
    if (!clips.count(p)) clips[p] = ReadClip(p);
  }
  for (CamRun* r : runs) {
    char url[200];
    const char* key = r->c->key ? r->c->key : kKey;
    // With a row's own URL the first argument is the address and the second is surplus, which
    // snprintf ignores; otherwise the two are key and address.
    snprintf(url, sizeof url, r->c->url ? r->c->url : "ipca://%s@%s:50001", r->c->url ? r->address.c_str() : key,
             r->address.c_str());
    // The length passed includes the terminating zero. Even URLs that are bound to fail must be
    // taken here with 0; their failure comes later as the URLOPEN acknowledgement.
    ASSERT_EQ(ZRVMME_URLOpen(r->engine, 1, url, (uint32_t)strlen(url) + 1, &r->urlId, "ZarvoView"), 0);
  }
  // Give every opened track the frame notification.
  std::vector<bool> configured(runs.size(), false);
  // The limit on rounds turns a case that never finishes into a failed Done check below instead of
  // a hang.
  for (int round = 0; round < 2500; ++round) {
    bool all = true;
    for (size_t i = 0; i < runs.size(); ++i) {
      CamRun* r = runs[i];
      if (!configured[i]) {
        SysMutexLock(r->lock);
        bool opened = r->Has(ZM_CMD_ACK_URLOPEN) && r->Result(ZM_CMD_ACK_URLOPEN) == 0;
        bool failed = r->Has(ZM_CMD_ACK_URLOPEN) && !opened;
        // Released before the configuration call, so that OnAck can record acknowledgements
        // meanwhile.
        SysMutexUnlock(r->lock);
        if (opened) {
          TrackOutputConfig cfg = {};
          cfg.frameNotify = (uintptr_t)&OnFrame;
          EXPECT_EQ(ZRVMME_SetStreamConfig(r->engine, r->urlId, 1, &cfg), 0);
        }
        // Failed opens are marked as well, so they are not looked at again; a URL without an
        // answer yet is retried in the next round.
        configured[i] = opened || failed;
      }
      all = all && r->Done();
    }
    if (all) break;
    SysSleep(10);
  }
  for (CamRun* r : runs) {
    SCOPED_TRACE(std::string(r->c->what) + " at " + r->address);
    EXPECT_TRUE(r->Done()) << "the case did not complete";
    ZRVMME_URLInfo info = {};
    info.urlId = r->urlId;
    // Read before the close, while the URL is still open. The strings are copied because
    // ZRVMME_FreeURLInfo follows, and a null serial is kept apart from an empty one through
    // hasSerial.
    if (ZRVMME_GetURLInfo(r->engine, &info) == 0) {
      r->name = info.name ? info.name : "";
      r->hasSerial = info.serial != nullptr;
      r->serial = info.serial ? info.serial : "";
      ZRVMME_FreeURLInfo(&info);
    }
    SysMutexLock(r->lock);
    r->closing = true;
    SysMutexUnlock(r->lock);
    EXPECT_EQ(ZRVMME_URLClose(r->engine, r->urlId), 0);
  }
  // Every close completes: no thread hangs on an offline or silent camera.
  for (int round = 0; round < 500; ++round) {
    bool all = true;
    for (CamRun* r : runs) {
      SysMutexLock(r->lock);
      all = all && r->Has(ZM_CMD_ACK_URLCLOSE);
      SysMutexUnlock(r->lock);
    }
    if (all) break;
    SysSleep(10);
  }
  for (CamRun* r : runs) {
    SCOPED_TRACE(std::string(r->c->what) + " at " + r->address);
    const Case& c = *r->c;
    SysMutexLock(r->lock);
    std::vector<Ack> acks = r->acks;
    SysMutexUnlock(r->lock);
    std::vector<Ack> kinds;
    // Acknowledgements of START and SETSTREAMCONFIG are not described by the table, so they are
    // taken out before the comparison.
    for (const Ack& a : acks)
      if (a.type != ZM_CMD_ACK_START && a.type != ZM_CMD_ACK_SETSTREAMCONFIG) kinds.push_back(a);
    // Both sides become text, so a mismatch prints readably. Order and number count: open, then
    // setup, then exception, then close, and an extra or repeated acknowledgement fails. The
    // 16-byte DISC gives a result and parameter of "17@2130706531".
    std::vector<std::string> seen, want;
    for (const Ack& a : kinds)
      seen.push_back(std::to_string(a.type) + ":" + std::to_string(a.result) +
                     (a.type == ZM_CMD_ACK_EXCEPTION ? "@" + std::to_string(a.param1) : ""));
    want.push_back(std::to_string(ZM_CMD_ACK_URLOPEN) + ":" + std::to_string(c.open));
    if (c.open == 0 && c.setup >= 0)
      want.push_back(std::to_string(ZM_CMD_ACK_NOTIFY_SETUP) + ":" + std::to_string(c.setup));
    if (c.open == 0 && c.exception >= 0)
      want.push_back(std::to_string(ZM_CMD_ACK_EXCEPTION) + ":" + std::to_string(c.exception) + "@" +
                     std::to_string(c.exceptionParam));
    // Expected in every row, including those whose open failed.
    want.push_back(std::to_string(ZM_CMD_ACK_URLCLOSE) + ":0");
    EXPECT_EQ(seen, want);
    if (c.open == 0) {
      const std::vector<Picture>& clip = clips[clipPaths[r->address]];
      CheckFrames(*r, clip);
    }
    // The engine goes first, since its callbacks and the capture still hold the pointer that is
    // deleted next.
    ZRVMME_Destroy(r->engine);
    delete r;
  }
}

}  // namespace
