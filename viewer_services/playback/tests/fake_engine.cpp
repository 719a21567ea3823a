/*
 * Keeps the engines in a list and serves the ZRVMME_ calls on them: a command is checked, logged
 * as a line in calls and answered at once. After an accepted open, the playback state waits for
 * Ack, which moves it and runs the engine's callback on the caller's own thread, or for SetState.
 * DriveAll joins the two halves: it takes the logged lines, finds each one's acknowledgement with
 * AckOf, raises it and pumps the controller. The shared lists are plain globals without a lock, so
 * all of this belongs on one thread.
 */
#include "fake_engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

struct ZRVMME_Engine {
  int slot;
  void* user;
  ZRVMME_CmdCallback cb;
  uint16_t urlId;
  ZRVMME_URLState state;
  // True from an accepted URLOpen until the close acknowledgement, so a URL whose close is under
  // way still takes commands.
  bool open;
};

namespace fake {

std::vector<std::string> calls;
std::set<std::string> refuse;
std::vector<Track> tracks = {{ZM_MEDIA_VIDEO, ZM_CODEC_H264}};
static std::vector<ZRVMME_Engine*> engines;
static uint16_t nextId = 1;

// The engines stay, as ZRVMME_Destroy removes them, and nextId keeps counting across tests.
void Reset() {
  calls.clear();
  refuse.clear();
  tracks = {{ZM_MEDIA_VIDEO, ZM_CODEC_H264}};
}

static ZRVMME_Engine* Of(int slot) {
  for (ZRVMME_Engine* e : engines)
    if (e->slot == slot) return e;
  return nullptr;
}

bool Ack(int slot, uint32_t type, ZM_ERR result, uint16_t trackId) {
  ZRVMME_Engine* e = Of(slot);
  if (!e || !e->open) return false;
  if (result == 0) {
    switch (type) {
      case ZM_CMD_ACK_URLOPEN:
        e->state = ZRVMME_URL_OPENED;
        break;
      case ZM_CMD_ACK_URLPLAY:
      case ZM_CMD_ACK_URLRESUME:
        e->state = ZRVMME_URL_PLAYING;
        break;
      case ZM_CMD_ACK_URLPAUSE:
        e->state = ZRVMME_URL_PAUSED;
        break;
      // Seeks, track set-up, frame steps and the end of play leave the state alone: after
      // URLPLAYEND a playing URL still reads PLAYING.
      default:
        break;
    }
  }
  uint16_t id = e->urlId;
  if (type == ZM_CMD_ACK_URLCLOSE || (type == ZM_CMD_ACK_URLOPEN && result != 0)) {
    // Only a close acknowledgement drops the URL, whatever its result. After a failed open the id
    // stays valid, so URLClose still accepts it.
    if (type == ZM_CMD_ACK_URLCLOSE) {
      e->open = false;
      e->state = ZRVMME_URL_CLOSED;
    }
  }
  e->cb(e, e->user, ZM_ACK_CODE(type, result), ZM_ACK_ID(id, trackId), 0, 0);
  return true;
}

// Needs no open URL and moves no state, so it can deliver an acknowledgement that comes too late.
void AckWithId(int slot, uint32_t type, uint16_t urlId) {
  ZRVMME_Engine* e = Of(slot);
  if (e) e->cb(e, e->user, ZM_ACK_CODE(type, 0), ZM_ACK_ID(urlId, 0), 0, 0);
}

ZRVMME_URLState State(int slot) {
  ZRVMME_Engine* e = Of(slot);
  return e && e->open ? e->state : ZRVMME_URLState(ZRVMME_URL_CLOSED);
}
void SetState(int slot, ZRVMME_URLState st) {
  if (ZRVMME_Engine* e = Of(slot)) e->state = st;
}
uint16_t UrlId(int slot) {
  ZRVMME_Engine* e = Of(slot);
  return e && e->open ? e->urlId : 0;
}
std::vector<std::string> Take() {
  std::vector<std::string> r;
  r.swap(calls);
  return r;
}

uint32_t AckOf(const std::string& call, int* slot) {
  *slot = atoi(call.c_str());
  // "3 URLSeek 1200000" gives slot 3, since atoi stops at the space, and the name URLSeek. With no
  // arguments the second find returns npos and the whole rest is the name.
  std::string name = call.substr(call.find(' ') + 1);
  name = name.substr(0, name.find(' '));
  // Looked up now, not when the call was logged, so a change to refuse in between counts for
  // earlier calls too.
  if (refuse.count(name)) return 0;
  if (name == "URLOpen") return ZM_CMD_ACK_URLOPEN;
  if (name == "URLClose") return ZM_CMD_ACK_URLCLOSE;
  if (name == "SetStreamConfig") return ZM_CMD_ACK_SETSTREAMCONFIG;
  if (name == "URLSeek") return ZM_CMD_ACK_URLSEEK;
  if (name == "URLPlay") return ZM_CMD_ACK_URLPLAY;
  if (name == "URLResume") return ZM_CMD_ACK_URLRESUME;
  if (name == "URLPause") return ZM_CMD_ACK_URLPAUSE;
  if (name == "Next") return ZM_CMD_ACK_URLDISPLAYNEXTVIDEOFRAME;
  if (name == "Prev") return ZM_CMD_ACK_URLDISPLAYPREVVIDEOFRAME;
  return 0;
}

std::vector<std::string> DriveAll(void (*pump)(void*), void* ctx) {
  std::vector<std::string> pending = Take();
  std::vector<std::string> all = pending;
  // The limit ends a run in which handlers keep making new calls. Lines that get no
  // acknowledgement use up a step as well.
  for (int steps = 0; !pending.empty() && steps < 10000; ++steps) {
    std::string c = pending.front();
    pending.erase(pending.begin());
    int slot = 0;
    uint32_t ack = AckOf(c, &slot);
    if (ack == 0) continue;
    Ack(slot, ack);
    pump(ctx);
    for (const std::string& n : Take()) {
      pending.push_back(n);
      all.push_back(n);
    }
  }
  return all;
}

static ZM_ERR Log(ZRVMME_Engine* e, const char* name, const std::string& args = "") {
  // A refused call is logged too, before its error is returned.
  calls.push_back(std::to_string(e->slot) + " " + name + (args.empty() ? "" : " " + args));
  return refuse.count(name) ? ZM_ERR(ZM_ERR_INVALID_STATE) : ZM_ERR(ZM_ERR_OK);
}

static bool Known(ZRVMME_Engine* e, uint16_t id) { return e && e->open && e->urlId == id && id != 0; }

}  // namespace fake

using namespace fake;

ZM_ERR ZRVMME_Create(ZRVMME_Engine** out, void* user, ZRVMME_CmdCallback cb, const void*) {
  // One controller lives at a time: its engines are slots 0..15 in order.
  ZRVMME_Engine* e = new ZRVMME_Engine{static_cast<int>(engines.size()), user, cb, 0, ZRVMME_URL_CLOSED, false};
  engines.push_back(e);
  *out = e;
  return 0;
}
void ZRVMME_Destroy(ZRVMME_Engine* e) {
  // Later entries move down, but each engine keeps the slot number it was created with.
  for (size_t i = 0; i < engines.size(); ++i)
    if (engines[i] == e) engines.erase(engines.begin() + i);
  delete e;
}
ZM_ERR ZRVMME_URLOpen(ZRVMME_Engine* e, uint32_t, const char* url, uint32_t bytes, uint16_t* outId, const char*) {
  if (e->open) return ZM_ERR_INVALID_STATE;
  // The size must count the terminating zero: "ab" needs 3.
  if (bytes != strlen(url) + 1) return ZM_ERR_INVALID_PARAM;
  ZM_ERR r = Log(e, "URLOpen", url);
  if (r) return r;
  e->open = true;
  e->state = ZRVMME_URL_CLOSED;
  e->urlId = nextId++;
  // The 16-bit counter wraps to 0 after 65535, and Known rejects 0 as an id.
  if (nextId == 0) nextId = 1;
  *outId = e->urlId;
  return 0;
}
ZM_ERR ZRVMME_URLClose(ZRVMME_Engine* e, uint16_t id) {
  if (!Known(e, id)) return ZM_ERR_INVALID_PARAM;
  return Log(e, "URLClose");
}
ZM_ERR ZRVMME_SetStreamConfig(ZRVMME_Engine* e, uint16_t id, uint16_t track, const TrackOutputConfig* c) {
  if (!Known(e, id)) return ZM_ERR_INVALID_PARAM;
  return Log(e, "SetStreamConfig", std::to_string(track) + (c->renderTarget ? " render" : ""));
}
ZM_ERR ZRVMME_URLPlay(ZRVMME_Engine* e, uint16_t id) { return Known(e, id) ? Log(e, "URLPlay") : 2; }
ZM_ERR ZRVMME_URLPause(ZRVMME_Engine* e, uint16_t id) { return Known(e, id) ? Log(e, "URLPause") : 2; }
ZM_ERR ZRVMME_URLResume(ZRVMME_Engine* e, uint16_t id) { return Known(e, id) ? Log(e, "URLResume") : 2; }
ZM_ERR ZRVMME_URLSeek(ZRVMME_Engine* e, uint16_t id, uint32_t lo, uint32_t hi) {
  if (!Known(e, id)) return 2;
  // Logs the two halves as one number: hi 1 and lo 0 give 4294967296.
  return Log(e, "URLSeek", std::to_string((static_cast<uint64_t>(hi) << 32 | lo)));
}
ZM_ERR ZRVMME_URLDisplayNextVideoFrame(ZRVMME_Engine* e, uint16_t id) { return Known(e, id) ? Log(e, "Next") : 2; }
ZM_ERR ZRVMME_URLDisplayPrevVideoFrame(ZRVMME_Engine* e, uint16_t id) { return Known(e, id) ? Log(e, "Prev") : 2; }
ZM_ERR ZRVMME_GetURLState(ZRVMME_Engine* e, uint16_t id, ZRVMME_URLState* st) {
  if (!Known(e, id)) return ZM_ERR_INVALID_PARAM;
  *st = e->state;
  return 0;
}
ZM_ERR ZRVMME_GetURLInfo(ZRVMME_Engine* e, ZRVMME_URLInfo* info) {
  if (!Known(e, info->urlId)) return ZM_ERR_INVALID_PARAM;
  if (refuse.count("GetURLInfo")) return ZM_ERR_INVALID_STATE;
  info->trackCount = static_cast<uint16_t>(tracks.size());
  for (size_t i = 0; i < tracks.size() && i < ZRVMME_MAX_TRACKS; ++i) {
    // Zeroed, so fields not set below read 0, and from calloc because ZRVMME_FreeURLInfo uses
    // free.
    ZRVMME_TrackInfo* t = static_cast<ZRVMME_TrackInfo*>(calloc(1, sizeof(ZRVMME_TrackInfo)));
    t->trackId = static_cast<uint16_t>(i + 1);
    t->mediaType = tracks[i].mediaType;
    t->codec = tracks[i].codec;
    info->tracks[i] = t;
  }
  return 0;
}
void ZRVMME_FreeURLInfo(ZRVMME_URLInfo* info) {
  for (int i = 0; i < ZRVMME_MAX_TRACKS; ++i) free(info->tracks[i]);
  free(info->url);
  // Clears the freed pointers, so a second call frees only nulls; urlId is lost with them.
  memset(info, 0, sizeof *info);
}
// Not logged and not subject to refuse, so tests see no line for it.
ZM_ERR ZRVMME_SetPlaySpeed(ZRVMME_Engine* e, uint16_t id, float) { return Known(e, id) ? 0 : 2; }
ZM_ERR ZRVMME_SetSyncMode(ZRVMME_Engine* e, uint16_t id, ZRVMME_SyncMode m, uint32_t p) {
  if (!Known(e, id)) return 2;
  return Log(e, "SetSyncMode", std::to_string(m) + " " + std::to_string(p));
}
