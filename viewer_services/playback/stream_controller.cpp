// The playback slots and their job steps.
#include "stream_controller.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "decoders/frontend/codec_front_end.h"
#include "viewer_services/recording/record_store.h"

namespace {

const char kClientName[] = "ZarvoView";

// One engine result with its language key and the English text to fall back on. The handlers pass
// key and text together to LangText, and use the text alone when no events object is set.
struct ErrText {
  int result;
  const char* key;
  const char* text;
};

// Results 4 and 17 share one key and text. A number that is not listed, such as 5, gets
// kOpenOther.
const ErrText kOpenTexts[] = {
    {0, "CamErr_Success", "Success"},
    {4, "CamErr_Openfail", "Open failed"},
    {6, "CamErr_API", "System API error"},
    {9, "CamErr_NoPermission", "no permission"},
    {10, "CamErr_Authfailed", "Authentication failed"},
    {11, "CamErr_NoConn", "Not connected"},
    {12, "CamErr_ConnClose", "Connection close"},
    {13, "CamErr_Timeout", "Timeout Error"},
    {17, "CamErr_Openfail", "Open failed"},
    {18, "CamErr_MismatchProtocal", "protocol version mismatch"},
};
const ErrText kOpenOther = {-1, "CamErr_Openfail", "Open failed"};

// Exceptions need their own table because a number can mean something else here: 17 reads "Open
// failed" for an open but "Another user login" for an exception.
const ErrText kExceptionTexts[] = {
    {4, "CamErr_Invaliddata", "Invalid data"},        {6, "CamErr_API", "System API error"},
    {12, "CamErr_ConnClose", "Connection close"},     {13, "CamErr_Timeout", "Timeout error"},
    {17, "CamErr_Anotheruser", "Another user login"},
};
const ErrText kExceptionOther = {-1, "CamErr_unknown", "Unknown error:"};

// Returns a reference into the constant tables, so it stays valid. The -1 in the fallback rows is
// never compared; other is returned when no row of the table matches.
const ErrText& Lookup(const ErrText* table, size_t n, const ErrText& other, int result) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].result == result) return table[i];
  return other;
}

// Copies text into a fixed buffer; false (and nothing copied) when it does
// not fit, so a cut path can never name some other file. The source may be
// the buffer itself: a reopen hands the slot's pending URL back as its path.
bool CopyPath(char* dst, size_t size, const char* src) {
  size_t n = strlen(src);
  // One byte is kept for the terminator, so a buffer of 100 bytes takes at most 99 characters.
  if (n >= size) return false;
  memmove(dst, src, n + 1);
  return true;
}

// Maps an engine acknowledgement to the window message that carries it. 0 means the
// acknowledgement has no handler, and CmdCallback then only logs it or ignores it.
uint32_t MessageOfAck(uint32_t type) {
  switch (type) {
    case ZM_CMD_ACK_URLOPEN:
      return WM_ACK_URLOPEN;
    case ZM_CMD_ACK_URLCLOSE:
      return WM_ACK_URLCLOSE;
    case ZM_CMD_ACK_SETSTREAMCONFIG:
      return WM_ACK_SETSTREAMCONFIG;
    case ZM_CMD_ACK_URLPLAY:
      return WM_ACK_URLPLAY;
    case ZM_CMD_ACK_URLSTOP:
      return WM_ACK_URLSTOP;
    case ZM_CMD_ACK_URLPAUSE:
      return WM_ACK_URLPAUSE;
    case ZM_CMD_ACK_URLRESUME:
      return WM_ACK_URLRESUME;
    case ZM_CMD_ACK_URLSEEK:
      return WM_ACK_URLSEEK;
    case ZM_CMD_ACK_URLPLAYEND:
      return WM_ACK_URLPLAYEND;
    case ZM_CMD_ACK_URLDISPLAYNEXTVIDEOFRAME:
      return WM_ACK_DISPLAYNEXTFRAME;
    case ZM_CMD_ACK_URLDISPLAYPREVVIDEOFRAME:
      return WM_ACK_DISPLAYPREVFRAME;
    case ZM_CMD_ACK_EXCEPTION:
      return WM_ACK_EXCEPTION;
    default:
      return 0;
  }
}

// Any state except closed counts as open, so a URL still being opened or buffered does too. A
// state query that fails counts as closed.
bool UrlIsOpen(const URLData& s) {
  if (!s.engine || s.urlId == 0) return false;
  ZRVMME_URLState st = ZRVMME_URL_CLOSED;
  return ZRVMME_GetURLState(s.engine, s.urlId, &st) == ZM_ERR_OK && st != ZRVMME_URL_CLOSED;
}

// The structure is zeroed after the free so that the next call, from a close or from
// DestroyWindow, does not free the same track data again.
void ClearInfo(URLData& s) {
  ZRVMME_FreeURLInfo(&s.info);
  memset(&s.info, 0, sizeof s.info);
}

// While a close for deletion is on its way, the next job stays 8 whatever
// is asked later, so that the close is never lost.
void SetNext(URLData& s, int job) { s.dwNextJob = s.releaseGate ? kNextCloseForDeletion : job; }

}  // namespace

StreamController::StreamController() = default;

StreamController::~StreamController() {
  // One remaining engine is enough reason to call DestroyWindow, which goes through all the slots
  // itself. After an explicit DestroyWindow the engines are null and nothing happens here. The
  // wait of 0 means that the closes are not waited for.
  for (URLData& s : slots_)
    if (s.engine) {
      DestroyWindow(0);
      break;
    }
}

// Both values are copied into a slot when ConfigureTrack sets up a video track, so a change here
// reaches tracks set up later, not those already running.
void StreamController::SetDisplayWnd(uintptr_t display, ZRVMME_DisplayCallback onFrame) {
  display_ = display;
  onFrame_ = onFrame;
}

URLData* StreamController::SlotOf(int store) {
  // Free slots carry store -1. Without this check a search for -1 would return a free slot as if
  // it belonged to a camera.
  if (store < 0) return nullptr;
  for (URLData& s : slots_)
    if (s.store == store) return &s;
  return nullptr;
}

int StreamController::FindSlot(int store) const {
  if (store < 0) return -1;
  for (int i = 0; i < kPlaybackSlots; ++i)
    if (slots_[i].store == store) return i;
  return -1;
}

URLData* StreamController::GetURLData(int store) { return SlotOf(store); }

const char* StreamController::LastErrorText(int store) {
  URLData* s = SlotOf(store);
  return s ? s->errorText : "";
}

// With bySlot, n is an index into the slots; otherwise it is a display cell, and the slot showing
// that cell is searched for. Both are limited to 0..kPlaybackSlots-1.
int StreamController::GetCellCamera(int n, bool bySlot) const {
  if (n < 0 || n >= kPlaybackSlots) return -1;
  if (bySlot) return slots_[n].store;
  for (const URLData& s : slots_)
    if (s.store >= 0 && s.cell() == n) return s.store;
  return -1;
}

ZRVMME_URLState StreamController::GetCameraState(int store) {
  URLData* s = SlotOf(store);
  if (!s || !s->engine || s->urlId == 0) return ZRVMME_URL_CLOSED;
  ZRVMME_URLState st = ZRVMME_URL_CLOSED;
  if (ZRVMME_GetURLState(s->engine, s->urlId, &st) != ZM_ERR_OK) return ZRVMME_URL_CLOSED;
  return st;
}

// A text that is too long is cut, unlike a path in CopyPath: a shortened message can still be
// shown, while a shortened path would name another file.
void StreamController::SetErrorText(URLData& s, const char* text) {
  size_t n = strlen(text);
  if (n > sizeof s.errorText - 1) n = sizeof s.errorText - 1;
  memcpy(s.errorText, text, n);
  s.errorText[n] = 0;
}

void StreamController::ReleaseGate(URLData& s) {
  if (!s.releaseGate) return;
  // The flag goes down before the callback, so one close for deletion releases the gate once. The
  // job is dropped with it, or the slot would still ask for a deletion close that is already
  // settled.
  s.releaseGate = false;
  if (s.dwNextJob == kNextCloseForDeletion) s.dwNextJob = kNextNone;
  if (events_) events_->UnlockPlayDay(s.store);
}

// ---------------------------------------------------------------- requests

int StreamController::OpenCamera(int store, int cell, const char* path, uint32_t position, int nextJob) {
  RecordDebugOut("Try OpenCamera %d, %s\n", store, path ? path : "");
  if (store < 0 || !path) return 2;
  URLData* use = nullptr;
  URLData* freeSlot = nullptr;
  // Looks for the slot that already holds the store and remembers the first free one on the way. A
  // store must not occupy two slots, because SlotOf returns just the first match.
  for (URLData& s : slots_) {
    if (s.store == store) {
      // The slot takes its new cell before anything else, and MoveCamera swaps it with whoever is
      // there. If store 5 is in cell 2 and is opened in cell 0, held by store 7, then store 7 ends
      // up in cell 2.
      if (s.cell() != cell) MoveCamera(s.cell(), cell);
      if (s.streamJob != kJobIdle) return 3;
      // Another file is open here: close it, and the close reopens this one.
      if (UrlIsOpen(s)) return CloseCamera(store, cell, kNextReopen, path, position);
      use = &s;
      break;
    }
    if (s.store < 0 && !freeSlot) freeSlot = &s;
  }
  if (!use) use = freeSlot;
  if (!use || !use->engine) return 3;
  URLData& s = *use;
  // The path is checked before the job, store and cell are written, so a path that does not fit
  // leaves those untouched.
  if (!CopyPath(s.url, sizeof s.url, path)) return 2;
  // The job is set before the engine call, because the acknowledgement handlers judge by it.
  s.streamJob = kJobOpening;
  s.setCell(cell);
  s.store = store;
  // A reopen still noted on the slot is carried out by this very open. Keeping it would close and
  // open the file once more after the acknowledgement.
  s.dwNextJob = s.dwNextJob == kNextReopen ? kNextNone : nextJob;
  s.position = position;
  ZM_ERR r = ZRVMME_URLOpen(s.engine, 1, s.url, static_cast<uint32_t>(strlen(s.url) + 1), &s.urlId, kClientName);
  if (r != ZM_ERR_OK) {
    // A refused open brings no acknowledgement, so the job must be ended here; otherwise the slot
    // would turn down later requests as busy.
    s.streamJob = kJobIdle;
    return 2;
  }
  return 0;
}

// Starts a close, or notes what should follow the job that is running. 0 means the request was
// started or noted. 2 means no slot has the store, 6 that the engine refused the close. 3 means
// nothing was open to close, or that another path was remembered while an open runs; a reopen may
// still have been started along with a 2 or 3.
int StreamController::CloseCamera(int store, int cell, int nextJob, const char* path, uint32_t position) {
  RecordDebugOut("Try CloseCamera %d\n", store);
  URLData* sp = SlotOf(store);
  if (!sp) {
    if (nextJob == kNextReopen && cell >= 0 && path) OpenCamera(store, cell, path, position, 0);
    return 2;
  }
  URLData& s = *sp;
  bool open = UrlIsOpen(s);
  // Nothing is open and no acknowledgement is due, so a reopen can open its file at once. A
  // negative cell means the slot's own cell; if that is negative too, the slot is given up and
  // becomes free for another store.
  if (!open && s.streamJob == kJobIdle) {
    if (nextJob == kNextReopen) {
      int c = cell >= 0 ? cell : s.cell();
      if (c >= 0 && path) {
        OpenCamera(store, c, path, position, 0);
      } else if (c < 0) {
        s.store = -1;
        s.setCell(-1);
      }
    }
    return 3;
  }
  // Set before the job is looked at: from here on SetNext keeps the deletion close whatever is
  // asked, until ReleaseGate clears the flag.
  if (nextJob == kNextCloseForDeletion) s.releaseGate = true;
  bool samePath = path && strcmp(path, s.url) == 0;
  auto remember = [&]() {
    SetNext(s, nextJob);
    if (path && !CopyPath(s.pendingUrl, sizeof s.pendingUrl, path)) s.pendingUrl[0] = 0;
    s.position = position;
  };
  switch (s.streamJob) {
    case kJobOpening:
      if (nextJob == kNextNone) {
        SetNext(s, kNextClose);
      } else if (nextJob == kNextReopen && samePath) {
        // The file wanted is the one being opened. Only the position changes, and the seek that
        // ends the open reads it, so no close is needed.
        SetNext(s, kNextNone);
        s.position = position;
      } else if (nextJob == kNextCloseForDeletion) {
        SetNext(s, kNextCloseForDeletion);
      } else {
        remember();
        return 3;
      }
      break;
    // A plain close asked during a close replaces a remembered reopen. RunNextJob does nothing for
    // kNextClose once a close has finished, so the file stays closed.
    case kJobClosing:
      if (nextJob == kNextNone)
        SetNext(s, kNextClose);
      else
        remember();
      break;
    case kJobSeeking:
    case kJobPlaying:
      if (nextJob == kNextNone) {
        SetNext(s, kNextClose);
      } else if (nextJob == kNextReopen && samePath) {
        // The right file is already open, so a seek after the current job replaces the close and
        // reopen.
        SetNext(s, kNextSeek);
        s.position = position;
      } else {
        remember();
      }
      break;
    default: {  // idle or pausing, with an open URL
      s.streamJob = kJobClosing;
      SetNext(s, nextJob);
      // An empty path leaves the pending URL as it was, and a path that is too long empties it.
      if (path && path[0] && !CopyPath(s.pendingUrl, sizeof s.pendingUrl, path)) s.pendingUrl[0] = 0;
      s.position = position;
      if (ZRVMME_URLClose(s.engine, s.urlId) != ZM_ERR_OK) {
        s.streamJob = kJobIdle;
        // Without a close under way no acknowledgement will come, so the storage thread would wait
        // on the gate for good if it were not released here.
        ReleaseGate(s);
        return 6;
      }
      break;
    }
  }
  return 0;
}

int StreamController::SeekCamera(int store, uint32_t seconds) {
  RecordDebugOut("Try SeekCamera %d (%dsec)\n", store, static_cast<int>(seconds));
  URLData* sp = SlotOf(store);
  if (!sp) return 2;
  URLData& s = *sp;
  // The newest seek wins: an older one that is still waiting is dropped and its position
  // overwritten below.
  if (s.dwNextJob == kNextSeek) s.dwNextJob = kNextNone;
  switch (s.streamJob) {
    case kJobClosing:
      if (s.dwNextJob != kNextReopen) return 3;  // nothing left to seek in
      CopyPath(s.pendingUrl, sizeof s.pendingUrl, s.url);
      s.position = seconds;
      return 0;
    // No next job is needed, because the last track's acknowledgement seeks to s.position anyway.
    case kJobOpening:
      s.position = seconds;
      return 0;
    case kJobSeeking:
    case kJobPausing:
    case kJobPlaying:  // the play acknowledgement pauses first, then seeks
      SetNext(s, kNextSeek);
      s.position = seconds;
      return 0;
    default:
      break;
  }
  s.streamJob = kJobSeeking;
  // The product is made in 64 bits and handed over in two halves. 4,294,968 seconds give
  // 4,294,968,000 ms, which is 704 above 2^32: low half 704, high half 1.
  uint64_t ms = static_cast<uint64_t>(seconds) * 1000u;
  if (ZRVMME_URLSeek(s.engine, s.urlId, static_cast<uint32_t>(ms), static_cast<uint32_t>(ms >> 32)) != ZM_ERR_OK) {
    RecordDebugOut("Failed Seek %d\n", store);
    s.streamJob = kJobIdle;
    return 3;
  }
  return 0;
}

int StreamController::PlayCamera(int store) {
  RecordDebugOut("Try PlayCamera %d\n", store);
  URLData* sp = SlotOf(store);
  if (!sp) return 2;
  URLData& s = *sp;
  // Play waits for the seek that ends an open, or for the seek already running. RunNextJob then
  // calls PlayStart for the cell, which decides about starting.
  if (s.streamJob == kJobOpening || s.streamJob == kJobSeeking) {
    SetNext(s, kNextPlay);
    return 0;
  }
  if (s.streamJob == kJobClosing) {
    // With no next job noted, the pending URL and position are left over from an earlier request.
    // They are cleared so that RunNextJob goes to PlayStart instead of opening that old file.
    // After a noted reopen they stay, because they name the file wanted.
    if (s.dwNextJob == kNextNone) {
      s.pendingUrl[0] = 0;
      s.position = 0;
    }
    SetNext(s, kNextPlay);
    return 0;
  }
  if (s.streamJob != kJobIdle) return 3;
  ZRVMME_URLState st = GetCameraState(store);
  if (st == ZRVMME_URL_BUFFERING || st == ZRVMME_URL_PLAYING) return 3;
  s.streamJob = kJobPlaying;
  ZRVMME_SetPlaySpeed(s.engine, s.urlId, playSpeed);
  // A paused stream goes on from where it stopped; any other is played. Both acknowledgements end
  // in OnZMAckURLPlay, so one job value serves for both.
  ZM_ERR r = st == ZRVMME_URL_PAUSED ? ZRVMME_URLResume(s.engine, s.urlId) : ZRVMME_URLPlay(s.engine, s.urlId);
  if (r != ZM_ERR_OK) {
    s.streamJob = kJobIdle;
    return 2;
  }
  return 0;
}

int StreamController::PauseCamera(int store, int nextJob, uint32_t position) {
  RecordDebugOut("Try PauseCamera %d\n", store);
  URLData* sp = SlotOf(store);
  if (!sp) return 2;
  URLData& s = *sp;
  ZRVMME_URLState st = GetCameraState(store);
  if (st == ZRVMME_URL_PAUSED || s.streamJob != kJobIdle) {
    RecordDebugOut("Aleady processing Another job %d\n", s.streamJob);
    return 3;
  }
  // Nothing is running, so there is nothing to pause and nextJob is not noted. RunNextJob notices
  // this by the job not being kJobPausing and seeks directly.
  if (st != ZRVMME_URL_BUFFERING && st != ZRVMME_URL_PLAYING) return 0;
  SetNext(s, nextJob);
  s.streamJob = kJobPausing;
  s.position = position;
  if (ZRVMME_URLPause(s.engine, s.urlId) != ZM_ERR_OK) {
    s.streamJob = kJobIdle;
    return 6;
  }
  return 0;
}

// Steps one frame in a file that is opened or paused; in any other state it returns 0 without
// doing anything.
int StreamController::NextPrevFrameCamera(int store, bool previous) {
  RecordDebugOut("Try NextPrevFrameCamera %d\n", store);
  URLData* sp = SlotOf(store);
  if (!sp) return 2;
  URLData& s = *sp;
  if (s.streamJob != kJobIdle) return 3;
  ZRVMME_URLState st = GetCameraState(store);
  if (st != ZRVMME_URL_OPENED && st != ZRVMME_URL_PAUSED) return 0;
  // A frame step borrows the seeking job, so requests that arrive meanwhile are noted and later
  // run exactly as after a seek.
  s.streamJob = kJobSeeking;
  ZM_ERR r = previous ? ZRVMME_URLDisplayPrevVideoFrame(s.engine, s.urlId)
                      : ZRVMME_URLDisplayNextVideoFrame(s.engine, s.urlId);
  if (r != ZM_ERR_OK) {
    s.streamJob = kJobIdle;
    return 4;
  }
  return 0;
}

// Swaps the cells of two slots; the engines and their files are not touched. With store 4 in cell
// 0 and store 9 in cell 3, a call with 0 and 3 leaves store 4 in cell 3 and store 9 in cell 0. One
// side may be -1, which takes the camera on the other side off the display. Returns 2 when neither
// cell has a camera.
int StreamController::MoveCamera(int a, int b) {
  if (a < 0 && b < 0) return 1;
  URLData* sa = nullptr;
  URLData* sb = nullptr;
  for (URLData& s : slots_) {
    if (s.store < 0) continue;
    if (a >= 0 && s.cell() == a && !sa)
      sa = &s;
    else if (b >= 0 && s.cell() == b && !sb)
      sb = &s;
  }
  if (sa) {
    sa->setCell(b);
    if (sb) sb->setCell(a);
    RecordDebugOut("MoveCamera %d->%d\n", b, a);
    return 0;
  }
  if (sb) {
    sb->setCell(a);
    RecordDebugOut("set layout %d : %d\n", sb->store, a);
    return 0;
  }
  return 2;
}

// ------------------------------------------------------- acknowledgements

void StreamController::CmdCallback(ZRVMME_Engine* engine, void* user, uint32_t ackCode, uint32_t ackId, uint32_t,
                                   uint32_t) {
  // This callback only records the result, counts closes and posts a message. The job steps run
  // later in Dispatch, so slot jobs are not changed from within the engine's call.
  StreamController* self = static_cast<StreamController*>(user);
  uint32_t type = ZM_ACK_TYPE(ackCode);
  int result = ZM_ACK_RESULT(ackCode);
  // The URL id is the upper half of ackId: 0x00050000 gives id 5.
  uint16_t urlId = static_cast<uint16_t>(ackId >> 16);
  uint32_t msg = MessageOfAck(type);
  if (msg == 0) {
    if (type == ZM_CMD_ACK_BUFFERING_COMPLETE)
      RecordDebugOut("ZM_CMD_ACK_BUFFERING_COMPLETE\n");
    else if (type == ZM_CMD_ACK_URLDISPLAYCURRENTVIDEOFRAME)
      RecordDebugOut("ZM_CMD_ACK_URLDISPLAYCURRENTVIDEOFRAME\n");
    else if (type != ZM_CMD_ACK_START)
      RecordDebugOut("ZRVMME_CmdCallback default cmd\n");
    return;
  }
  // Each slot has its own engine, and the engine writes the URL id before it
  // posts the open, so the pair finds the slot for every acknowledgement.
  for (URLData& s : self->slots_) {
    // Id 0 stands for no URL and is what closed slots hold, so it must not match. An
    // acknowledgement for a URL whose close was already handled finds no slot and is dropped.
    if (s.engine != engine || s.urlId != urlId || urlId == 0) continue;
    s.result = result;
    // The count is above zero only while DestroyWindow waits; closes in normal use leave it at 0.
    if (type == ZM_CMD_ACK_URLCLOSE && self->closesInFlight_ > 0) --self->closesInFlight_;
    // The message carries the store, not the slot. Each handler looks the slot up again and does
    // nothing if the store has lost it in the meantime.
    self->Post(msg, static_cast<uintptr_t>(s.store), result);
    return;
  }
  if (type == ZM_CMD_ACK_URLOPEN) RecordDebugOut("ZM_CMD_ACK_URLOPEN - %d %d\n", urlId, 0);
}

void StreamController::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
#ifdef LUMIVEX_WIN32
  if (window_) {
    PostMessageA(static_cast<HWND>(window_), msg, wParam, lParam);
    return;
  }
#endif
  // Without a window, messages wait in this queue until PumpAcks is called. The lock lets other
  // threads, such as the timer's, add to it.
  std::lock_guard<std::mutex> lock(queueMutex_);
  queue_.push_back({msg, wParam, lParam});
}

void StreamController::PostTick(uint32_t generation, uint32_t user) { Post(WM_PLAY_TICK, generation, user); }

// Handles messages until the queue is empty, including those that handlers add on the way, and
// returns how many it handled.
int StreamController::PumpAcks() {
  int n = 0;
  for (;;) {
    Queued q;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      if (queue_.empty()) return n;
      q = queue_.front();
      queue_.pop_front();
    }
    // Dispatch runs with the lock released: a handler may cause another Post, which takes the same
    // mutex and would deadlock.
    Dispatch(q.msg, q.wParam, q.lParam);
    ++n;
  }
}

void StreamController::Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // Going through the signed pointer-sized type brings a store of -1 back as -1. For WM_PLAY_TICK
  // the two parameters are the generation and the user value instead.
  int store = static_cast<int>(static_cast<intptr_t>(wParam));
  int result = static_cast<int>(lParam);
  switch (msg) {
    case WM_ACK_URLOPEN:
      RecordDebugOut("ZM_CMD_ACK_URLOPEN (%d) - %d\n", store, result);
      OnZMAckURLOpen(store, result);
      break;
    case WM_ACK_URLCLOSE:
      RecordDebugOut("ZM_CMD_ACK_URLCLOSE (%d)\n", store);
      OnZMAckURLClose(store);
      break;
    case WM_ACK_SETSTREAMCONFIG:
      RecordDebugOut("ZM_CMD_ACK_SETSTREAMCONFIG (%d)\n", store);
      OnZMAckSetStreamConfig(store, result);
      break;
    case WM_ACK_URLPLAY:
      RecordDebugOut("ZM_CMD_ACK_URLPLAY (%d)\n", store);
      OnZMAckURLPlay(store);
      break;
    case WM_ACK_URLRESUME:
      RecordDebugOut("ZM_CMD_ACK_URLRESUME - %d\n", store);
      OnZMAckURLPlay(store);
      break;
    case WM_ACK_URLSTOP:
      RecordDebugOut("ZM_CMD_ACK_URLSTOP\n");
      break;
    case WM_ACK_URLPAUSE:
      RecordDebugOut("ZM_CMD_ACK_URLPAUSE\n");
      OnZMAckURLPause(store);
      break;
    case WM_ACK_URLSEEK:
      RecordDebugOut("ZM_CMD_ACK_URLSEEK (%d)\n", store);
      OnZMAckURLSeek(store);
      break;
    case WM_ACK_URLPLAYEND:
      RecordDebugOut("ZM_CMD_ACK_URLPLAYEND\n");
      OnZMAckURLPlayEnd(store);
      break;
    case WM_ACK_DISPLAYNEXTFRAME:
      RecordDebugOut("ZM_CMD_ACK_URLDISPLAYNEXTVIDEOFRAME (%d)\n", store);
      OnZMAckDisplayFrame(store);
      break;
    case WM_ACK_DISPLAYPREVFRAME:
      RecordDebugOut("ZM_CMD_ACK_URLDISPLAYPREVVIDEOFRAME (%d)\n", store);
      OnZMAckDisplayFrame(store);
      break;
    case WM_ACK_EXCEPTION:
      OnZMAckException(store, result);
      break;
    case WM_PLAY_TICK:
      if (events_) events_->OnPlayTick(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
      break;
    default:
      break;
  }
}

void StreamController::CloseFromHandler(URLData& s) {
  // Marking the slot as closing makes RunNextJob hold back until the close is acknowledged. The
  // next job already noted is left alone, so a reopen asked for during a failed open still runs
  // afterwards.
  s.streamJob = kJobClosing;
  if (ZRVMME_URLClose(s.engine, s.urlId) != ZM_ERR_OK) {
    // Nothing is left open to acknowledge a close: finish it here, so that
    // the next job (and the play-day gate) is not left waiting.
    OnZMAckURLClose(s.store);
  }
}

void StreamController::OnZMAckURLOpen(int store, int result) {
  URLData* sp = SlotOf(store);
  if (!sp) return;
  URLData& s = *sp;
  const ErrText& e = Lookup(kOpenTexts, sizeof kOpenTexts / sizeof kOpenTexts[0], kOpenOther, result);
  // The string returned by LangText is a temporary that lives to the end of this statement, so its
  // text has to be copied within the same call.
  SetErrorText(s, events_ ? events_->LangText(e.key, e.text).c_str() : e.text);
  if (result != ZM_ERR_OK) {
    RecordDebugOut("OnZMAckURLOpen Error(%d) - %s\n", store, s.errorText);
    s.streamJob = kJobIdle;
    CloseFromHandler(s);
    return;
  }
  if (events_) events_->OnFileOpened(store, &s.recordType, &s.startTime);
  ClearInfo(s);
  // ClearInfo has just zeroed the structure, so the id that tells the engine which URL to describe
  // must be filled in after it.
  s.info.urlId = s.urlId;
  if (ZRVMME_GetURLInfo(s.engine, &s.info) != ZM_ERR_OK) {
    RecordDebugOut("OnZMAckURLOpen ZRVMME_GetURLInfo(..) Error(%d)\n", store);
    memset(&s.info, 0, sizeof s.info);
    s.streamJob = kJobIdle;
    RunNextJob(s, kJobOpening);
    return;
  }
  s.nextTrack = 0;
  if (s.info.trackCount == 0) {
    // Nothing to set up, so no configuration acknowledgement would come.
    SetErrorText(s, "Setup fail");
    s.streamJob = kJobIdle;
    CloseFromHandler(s);
    return;
  }
  ConfigureTrack(s);
}

// Sets up one track per call; each acknowledgement asks for the next. With three tracks the open's
// acknowledgement configures track 0, the next two configure 1 and 2, and the third finds
// nextTrack at 3 and starts the seek.
void StreamController::ConfigureTrack(URLData& s) {
  TrackOutputConfig config = {};
  const ZRVMME_TrackInfo* t = s.nextTrack < ZRVMME_MAX_TRACKS ? s.info.tracks[s.nextTrack] : nullptr;
  if (!t) {
    SetErrorText(s, "Setup fail");
    s.streamJob = kJobIdle;
    CloseFromHandler(s);
    return;
  }
  // Audio and video with an unsupported codec get an empty configuration instead of being skipped,
  // because the chain goes on only when each track is acknowledged.
  if (t->mediaType == ZM_MEDIA_VIDEO && IsCodecSupported(t->codec)) {
    s.render.parameter = display_;
    s.render.display = onFrame_;
    config.renderTarget = reinterpret_cast<uintptr_t>(&s.render);
  }
  ++s.nextTrack;
  if (ZRVMME_SetStreamConfig(s.engine, s.urlId, t->trackId, &config) != ZM_ERR_OK) {
    SetErrorText(s, "Setup fail");
    s.streamJob = kJobIdle;
    CloseFromHandler(s);
  }
}

void StreamController::OnZMAckSetStreamConfig(int store, int result) {
  URLData* sp = SlotOf(store);
  // If an exception has started a close in the meantime, the job is no longer kJobOpening and the
  // late acknowledgement must not start a seek.
  if (!sp || sp->streamJob != kJobOpening) return;
  URLData& s = *sp;
  if (result != ZM_ERR_OK) {
    SetErrorText(s, "Setup fail");
    s.streamJob = kJobIdle;
    CloseFromHandler(s);
    return;
  }
  if (s.nextTrack < s.info.trackCount) {
    ConfigureTrack(s);  // the opening job runs until every track is set up
    return;
  }
  // The job passes from opening to seeking without being idle between, so a request arriving now
  // is noted and does not cut into the open.
  s.streamJob = kJobSeeking;
  ZRVMME_SetSyncMode(s.engine, s.urlId, ZRVMME_SYNC_CLOCK_DECODED, 80);
  uint64_t ms = static_cast<uint64_t>(s.position) * 1000u;
  if (ZRVMME_URLSeek(s.engine, s.urlId, static_cast<uint32_t>(ms), static_cast<uint32_t>(ms >> 32)) != ZM_ERR_OK) {
    // The file stays at its start; what was asked after the open still runs.
    s.streamJob = kJobIdle;
    RunNextJob(s, kJobSeeking);
  }
}

void StreamController::OnZMAckURLClose(int store) {
  URLData* sp = SlotOf(store);
  if (!sp) return;
  URLData& s = *sp;
  // With the id at 0, later acknowledgements for the old URL no longer match this slot. Store and
  // cell are kept, since the next job may reopen a file in the same place.
  s.urlId = 0;
  ClearInfo(s);
  s.url[0] = 0;
  s.result = 0;
  if (s.streamJob == kJobClosing) s.streamJob = kJobIdle;
  RunNextJob(s, kJobClosing);
}

void StreamController::OnZMAckURLSeek(int store) {
  URLData* sp = SlotOf(store);
  if (!sp) return;
  URLData& s = *sp;
  if (s.streamJob == kJobSeeking) s.streamJob = kJobIdle;
  ZRVMME_URLState st = GetCameraState(store);
  // A file that is not playing brings no further frames by itself, so the cell is repainted to
  // show the new position.
  if (st != ZRVMME_URL_BUFFERING && st != ZRVMME_URL_PLAYING && events_) events_->InvalidatePane(s.cell());
  if (events_ && events_->IsFocusedStore(store)) events_->UpdateTimeBar(s.cell());
  RunNextJob(s, kJobSeeking);
}

void StreamController::OnZMAckDisplayFrame(int store) {
  URLData* sp = SlotOf(store);
  if (!sp) return;
  URLData& s = *sp;
  if (s.streamJob == kJobSeeking) s.streamJob = kJobIdle;
  RunNextJob(s, kJobSeeking);
}

void StreamController::OnZMAckURLPlay(int store) {
  URLData* sp = SlotOf(store);
  if (!sp) return;
  URLData& s = *sp;
  RecordDebugOut("OnZMAckURLPlay %d\n", store);
  if (s.streamJob == kJobPlaying) s.streamJob = kJobIdle;
  RunNextJob(s, kJobPlaying);
}

void StreamController::OnZMAckURLPause(int store) {
  URLData* sp = SlotOf(store);
  // A pause acknowledgement that arrives after an exception has started a close is ignored; the
  // close acknowledgement runs the next job.
  if (!sp || sp->streamJob != kJobPausing) return;
  sp->streamJob = kJobIdle;
  RunNextJob(*sp, kJobPausing);
}

// ---------------------------------------------------------------- next job

// The step after a job, by the next job asked for while it ran and by the
// job that finished. After a close the file is gone; after a seek (a frame
// step, the open's own seek) or a play it is still open.
//   reopen: after a close, open the pending file at the position; with the
//     file open, close it (the close acknowledgement reopens).
//   play: after a close, open the pending file when a position is set (the
//     play tick starts it when it is due), else PlayStart; after a seek,
//     PlayStart.
//   seek: after a seek or a pause, seek; after a play, pause first (the
//     pause acknowledgement seeks).
//   close, close for deletion: with the file open, close it; after an open
//     whose URL information could not be read, close what the engine holds.
//   Any other pair drops the next job.
// After a close, a close for deletion on its way releases the play-day gate
// whatever next job came since, and nothing of the store is reopened. The
// next job is taken off the slot before it runs; a close it starts carries
// its own.
void StreamController::RunNextJob(URLData& s, StreamJob finished) {
  if (s.streamJob == kJobClosing) return;  // the close acknowledgement runs the next job
  // Store and next job are copied first, because the calls below change the slot, the job field
  // above all.
  const int store = s.store;
  const int next = s.dwNextJob;
  const bool fileOpen = finished == kJobSeeking || finished == kJobPlaying;
  s.dwNextJob = kNextNone;
  if (finished == kJobClosing && (s.releaseGate || next == kNextCloseForDeletion)) {
    // ReleaseGate returns at once when the flag is down, so it is raised here for the case where
    // only the next job shows the deletion.
    s.releaseGate = true;
    ReleaseGate(s);
    return;
  }
  switch (next) {
    // Example: file A is open and B is asked for at 120 s. CloseCamera starts the close with B
    // pending, the close acknowledgement comes here and opens B, and its last track's
    // acknowledgement seeks to 120,000 ms.
    case kNextReopen:
      if (finished == kJobClosing)
        OpenCamera(store, s.cell(), s.pendingUrl, s.position, kNextNone);
      else if (fileOpen)
        CloseCamera(store, s.cell(), kNextReopen, s.pendingUrl, s.position);
      break;
    case kNextPlay:
      // A file asked for at a position opens now; the play tick starts it
      // when it is due.
      if (finished == kJobClosing && s.pendingUrl[0] && s.position != 0)
        OpenCamera(store, s.cell(), s.pendingUrl, s.position, kNextNone);
      else if ((finished == kJobClosing || finished == kJobSeeking) && events_)
        events_->PlayStart(s.cell());
      break;
    case kNextSeek:
      if (finished == kJobPlaying) {
        // Pause first; the pause acknowledgement seeks. A stream that no
        // longer plays is sought at once.
        PauseCamera(store, kNextSeek, s.position);
        if (s.streamJob != kJobPausing) SeekCamera(store, s.position);
      } else if (finished == kJobSeeking || finished == kJobPausing) {
        SeekCamera(store, s.position);
      }
      break;
    case kNextClose:
      if (finished == kJobOpening)
        CloseFromHandler(s);
      else if (fileOpen)
        CloseCamera(store, -1, kNextNone, nullptr, 0);
      break;
    case kNextCloseForDeletion:
      if (finished == kJobOpening)
        CloseFromHandler(s);
      else if (fileOpen && CloseCamera(store, -1, kNextCloseForDeletion, nullptr, 0) != 0)
        ReleaseGate(s);  // no close started: nothing else will release it
      break;
    default:
      break;
  }
}

// A file that has played to its end is closed with no next job. The slot keeps its store and cell,
// so the next open of that store uses it again.
void StreamController::OnZMAckURLPlayEnd(int store) { CloseCamera(store, -1, kNextNone, nullptr, 0); }

void StreamController::OnZMAckException(int store, int result) {
  URLData* sp = SlotOf(store);
  if (!sp) return;
  URLData& s = *sp;
  const ErrText& e =
      Lookup(kExceptionTexts, sizeof kExceptionTexts / sizeof kExceptionTexts[0], kExceptionOther, result);
  SetErrorText(s, events_ ? events_->LangText(e.key, e.text).c_str() : e.text);
  RecordDebugOut("%s\n", s.errorText);
  RecordDebugOut("%s\n", s.url);
  if (s.streamJob == kJobClosing) return;  // a close is on its way already
  // The close is started whatever job was running. The job noted before the exception stays on the
  // slot and runs once the close is acknowledged.
  CloseFromHandler(s);
}

// ------------------------------------------------------------ window life

#ifdef LUMIVEX_WIN32
namespace {
const char kWindowClass[] = "LumivexStreamController";

LRESULT CALLBACK StreamWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_NCCREATE has stored the controller, so messages that come earlier go to the
  // default procedure. Acknowledgements are recognised by a range of message numbers; one numbered
  // outside it would not reach Dispatch.
  StreamController* self = reinterpret_cast<StreamController*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    CREATESTRUCTA* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  } else if (self && ((msg >= WM_ACK_URLOPEN && msg <= WM_ACK_URLSEEK) || msg == WM_PLAY_TICK)) {
    self->Dispatch(msg, wp, lp);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
}  // namespace
#endif

bool StreamController::Create(void* parentWindow, StreamEvents* events, const void* plugins) {
  events_ = events;
#ifdef LUMIVEX_WIN32
  if (parentWindow) {
    HINSTANCE inst = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    // The window class is registered once for the process; a second controller finds it and uses
    // it again.
    if (!GetClassInfoA(inst, kWindowClass, &wc)) {
      wc.lpfnWndProc = StreamWndProc;
      wc.hInstance = inst;
      wc.lpszClassName = kWindowClass;
      if (!RegisterClassA(&wc)) return false;
    }
    HWND hwnd = CreateWindowExA(0, kWindowClass, "", WS_CHILD, 0, 0, 0, 0, static_cast<HWND>(parentWindow),
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStreamControllerId)), inst, this);
    if (!hwnd) return false;
    window_ = hwnd;
  }
#else
  (void)parentWindow;
#endif
  for (URLData& s : slots_) {
    // Slots are marked free before any request comes, since -1 is what OpenCamera takes as free.
    s.store = -1;
    s.setCell(-1);
    if (ZRVMME_Create(&s.engine, this, &StreamController::CmdCallback, plugins) != ZM_ERR_OK) {
      s.engine = nullptr;
      // Engines already created for earlier slots stay in place; DestroyWindow, which the
      // destructor calls when it finds one, destroys them.
      return false;
    }
  }
  return true;
}

void StreamController::DestroyWindow(uint32_t waitMs) {
  // The engine's pipeline answers the close through the same queue that the
  // engine's end goes into: wait for the closes before the engines go.
  for (URLData& s : slots_) {
    if (!UrlIsOpen(s)) continue;
    // Counted before the call, because the acknowledgement may arrive on another thread before
    // ZRVMME_URLClose returns. A refused close brings none and is taken off again.
    ++closesInFlight_;
    if (ZRVMME_URLClose(s.engine, s.urlId) != ZM_ERR_OK) --closesInFlight_;
  }
  // One deadline covers all the closes together, not each slot, so the wait takes about waitMs at
  // the longest.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (closesInFlight_ > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (URLData& s : slots_) {
    ClearInfo(s);
    if (s.engine) ZRVMME_Destroy(s.engine);
    s.engine = nullptr;
    s.urlId = 0;
    s.store = -1;
  }
  closesInFlight_ = 0;
#ifdef LUMIVEX_WIN32
  // The window goes after the engines, because their callbacks post messages to it.
  if (window_) ::DestroyWindow(static_cast<HWND>(window_));
#endif
  window_ = nullptr;
  std::lock_guard<std::mutex> lock(queueMutex_);
  // The queue is emptied last, when no engine is left to add to it, so that a later PumpAcks does
  // not handle messages of closed files.
  queue_.clear();
}
