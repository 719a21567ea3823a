// The stream controller: the playback slots over the media engine.
//
// StreamController owns 16 media-engine instances, one per playback slot;
// each slot shows one recorded camera (a RecordStore index) in one display
// cell. Every request starts at most one engine command per slot (the slot's
// job); a request that comes while a job runs is remembered as the slot's
// next job, and the job's acknowledgement runs it. Acknowledgements arrive on
// engine threads and are handed to the user-interface thread (a message to
// the controller's hidden window; natively a queue the owner drains with
// PumpAcks), where every job step runs.
//
// Threads: the controller belongs to the user-interface thread; only the
// engine callback (engine threads) and PostTick (any thread) run elsewhere,
// and they only post.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>

#include "media_engine/engine/zrvmme.h"

constexpr int kPlaybackSlots = 16;
constexpr int kStreamControllerId = 311;

// Window messages of the stream controller (wParam = store, lParam = result).
enum : uint32_t {
  WM_ACK_URLOPEN = 0x434,
  WM_ACK_URLCLOSE = 0x435,
  WM_ACK_SETSTREAMCONFIG = 0x436,
  WM_ACK_URLPLAY = 0x437,
  WM_ACK_URLSTOP = 0x438,
  WM_ACK_URLPAUSE = 0x439,
  WM_ACK_URLRESUME = 0x43A,
  WM_ACK_EXCEPTION = 0x43F,
  WM_ACK_DISPLAYPREVFRAME = 0x441,
  WM_ACK_DISPLAYNEXTFRAME = 0x442,
  WM_ACK_URLPLAYEND = 0x443,
  WM_ACK_URLSEEK = 0x444,
  // The play tick handed over by the timer thread: wParam = timer
  // generation, lParam = the timer's user value.
  WM_PLAY_TICK = 0x445
};

// The job a slot runs: one engine command from its request to its
// acknowledgement (opening runs from the open to the last track's set-up).
enum StreamJob { kJobIdle = 0, kJobOpening = 1, kJobClosing = 2, kJobSeeking = 5, kJobPlaying = 6, kJobPausing = 7 };
// What a slot runs once its job is acknowledged.
enum NextJob {
  kNextNone = 0,
  kNextReopen = 1,
  kNextPlay = 2,
  kNextSeek = 3,
  kNextClose = 4,
  kNextCloseForDeletion = 8
};

// One playback slot.
struct URLData {
  int32_t store = -1;
  char url[300] = {};
  ZRVMME_Engine* engine = nullptr;
  char pendingUrl[264] = {};
  uint8_t recordType = 0;
  uint32_t position = 0;  // seconds into the file of the open or pending job
  time_t startTime = 0;   // start of the open file; the display adds the frame time
  int dwNextJob = kNextNone;
  ZRVMME_URLInfo info = {};
  uint16_t urlId = 0;  // written by the engine before its command is posted
  uint16_t nextTrack = 0;
  RenderTarget render = {};  // userValue: the slot's display cell, -1 none
  int streamJob = kJobIdle;
  std::atomic<int> result{0};
  char errorText[104] = {};
  // A close for deletion is on its way: the close acknowledgement releases
  // the recording manager's play-day gate whatever next job came since, and
  // nothing of this store is reopened by it.
  bool releaseGate = false;

  int cell() const { return static_cast<int>(static_cast<intptr_t>(render.userValue)); }
  void setCell(int c) { render.userValue = static_cast<uintptr_t>(static_cast<intptr_t>(c)); }
};

// What the stream controller calls back into (the playback controller, which
// passes on to the video display, the search panel and the recording
// manager). Every call comes on the user-interface thread.
class StreamEvents {
 public:
  virtual ~StreamEvents() = default;
  // Fills the record type and start time of the file just opened for store.
  virtual void OnFileOpened(int store, uint8_t* recordType, time_t* startTime) = 0;
  // Starts playing the cell's store from where its file stands; 1 when it did.
  virtual int PlayStart(int cell) = 0;
  virtual bool IsFocusedStore(int store) = 0;
  // Moves the search panel's maps to the playback time of the cell's store.
  virtual void UpdateTimeBar(int cell) = 0;
  // Has the video display repaint the cell.
  virtual void InvalidatePane(int cell) = 0;
  // Releases the recording manager's play-day gate of store.
  virtual void UnlockPlayDay(int store) = 0;
  // A play tick of the timer generation with its user value.
  virtual void OnPlayTick(uint32_t generation, uint32_t user) = 0;
  // A language text of section "Live" (the default when none is set).
  virtual std::string LangText(const char* key, const char* fallback) { return fallback; }
};

class StreamController {
 public:
  StreamController();
  ~StreamController();
  StreamController(const StreamController&) = delete;
  StreamController& operator=(const StreamController&) = delete;

  // Creates the hidden window (Win32: a child of parent with id 311) and one
  // engine per slot. plugins goes to ZRVMME_Create (tests only; null).
  bool Create(void* parentWindow, StreamEvents* events, const void* plugins = nullptr);
  // Closes every open URL, waits (at most waitMs) for the close
  // acknowledgements, then destroys the engines and the window.
  void DestroyWindow(uint32_t waitMs = 3000);
  void SetEvents(StreamEvents* events) { events_ = events; }
  // The display's frame callback and parameter for every video track.
  void SetDisplayWnd(uintptr_t display, ZRVMME_DisplayCallback onFrame);

  // Results: 0 accepted, 2 no slot or refused by the engine, 3 busy or
  // nothing to do, 4 and 6 refused by the engine. A close with next job 8
  // that returns anything but 0 started no close: the caller releases the
  // play-day gate itself.
  int OpenCamera(int store, int cell, const char* path, uint32_t position, int nextJob);
  int CloseCamera(int store, int cell, int nextJob, const char* path, uint32_t position);
  int SeekCamera(int store, uint32_t seconds);
  int PlayCamera(int store);
  int PauseCamera(int store, int nextJob, uint32_t position);
  int NextPrevFrameCamera(int store, bool previous);
  int MoveCamera(int cellA, int cellB);
  ZRVMME_URLState GetCameraState(int store);
  int GetCellCamera(int n, bool bySlot) const;
  int FindSlot(int store) const;
  URLData* GetURLData(int store);
  const char* LastErrorText(int store);

  // Runs one posted message (the window procedure, or PumpAcks).
  void Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  // Native builds: runs every queued acknowledgement; returns how many ran.
  int PumpAcks();
  // Posts a play tick to the user-interface thread (any thread).
  void PostTick(uint32_t generation, uint32_t user);
  void* Window() const { return window_; }

  void OnZMAckURLOpen(int store, int result);
  void OnZMAckURLClose(int store);
  void OnZMAckSetStreamConfig(int store, int result);
  void OnZMAckURLPlay(int store);
  void OnZMAckURLPause(int store);
  void OnZMAckURLSeek(int store);
  void OnZMAckDisplayFrame(int store);
  void OnZMAckURLPlayEnd(int store);
  void OnZMAckException(int store, int result);

  float playSpeed = 1.0f;

 private:
  static void CmdCallback(ZRVMME_Engine* engine, void* user, uint32_t ackCode, uint32_t ackId, uint32_t p1,
                          uint32_t p2);
  void Post(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  URLData* SlotOf(int store);
  void ConfigureTrack(URLData& s);
  // Closes the slot's URL from a handler; a refused close counts as done.
  void CloseFromHandler(URLData& s);
  // Runs the slot's next job once the acknowledgement of its job finished
  // has been handled (the handler has ended that job).
  void RunNextJob(URLData& s, StreamJob finished);
  void ReleaseGate(URLData& s);
  void SetErrorText(URLData& s, const char* text);

  URLData slots_[kPlaybackSlots];
  StreamEvents* events_ = nullptr;
  uintptr_t display_ = 0;
  ZRVMME_DisplayCallback onFrame_ = nullptr;
  void* window_ = nullptr;
  std::atomic<int> closesInFlight_{0};
  struct Queued {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
  };
  std::mutex queueMutex_;
  std::deque<Queued> queue_;
};
