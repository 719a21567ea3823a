// Playback of recorded days.
//
// StreamController owns 16 media-engine instances, one per playback slot;
// each slot shows one recorded camera (a RecordStore index) in one display
// cell. Every request starts at most one engine command per slot (the slot's
// job); a request that comes while a job runs is remembered as the slot's
// next job and run by the job's acknowledgement. Acknowledgements arrive on
// engine threads and are handed to the user-interface thread (a message to
// the controller's hidden window; natively a queue the owner drains with
// PumpAcks), where every job step runs.
//
// PlaybackController keeps the play position, knows which store each display
// cell shows, builds the calendar and time maps of the search panel, opens
// the recording that covers a time and runs the play tick: a 500 ms periodic
// timer that moves the position one second every two ticks, starts files
// when the position reaches them and jumps over gaps.
//
// Both belong to the user-interface thread; only StreamController's engine
// callback and the timer's callback run elsewhere, and they only post.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "media_engine/engine/zrvmme.h"
#include "viewer_services/recording/record_store.h"

constexpr int kPlaybackSlots = 16;
constexpr int kPlaybackCells = 16;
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

enum StreamJob { kJobIdle = 0, kJobOpening = 1, kJobClosing = 2, kJobSeeking = 5, kJobPlaying = 6, kJobPausing = 7 };
enum NextJob { kNextNone = 0, kNextReopen = 1, kNextPlay = 2, kNextSeek = 3, kNextClose = 4, kNextCloseForDeletion = 8 };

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
  uint16_t urlId = 0;     // written by the engine before its command is posted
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

// What the stream controller calls back into (the playback controller, the
// video display, the search panel and the recording manager).
class StreamEvents {
 public:
  virtual ~StreamEvents() = default;
  // Fills the record type and start time of the file just opened for store.
  virtual void OnFileOpened(int store, uint8_t* recordType, time_t* startTime) = 0;
  virtual int PlayStart(int cell) = 0;
  virtual bool IsFocusedStore(int store) = 0;
  virtual void UpdateTimeBar(int cell) = 0;
  virtual void InvalidatePane(int cell) = 0;
  virtual void UnlockPlayDay(int store) = 0;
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
  void RunAfterFrameJob(URLData& s);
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

// ------------------------------------------------------------ playback

// The recording manager as playback uses it.
class PlaybackRecordings {
 public:
  virtual ~PlaybackRecordings() = default;
  virtual int StoreCount() = 0;
  virtual RecordStore* GetStore(int index) = 0;
  virtual int FindStore(const std::string& key) = 0;
  // The store's camera and this day are what the storage thread deletes.
  virtual bool IsDeletionTarget(int store, uint32_t day) = 0;
  virtual void UnlockPlayDay(int store) = 0;
};

// Any manager with these members (the recording manager) serves.
template <class Manager>
class RecordingsOf : public PlaybackRecordings {
 public:
  explicit RecordingsOf(Manager* m) : m_(m) {}
  int StoreCount() override { return m_->StoreCount(); }
  RecordStore* GetStore(int index) override { return m_->GetStore(index); }
  int FindStore(const std::string& key) override { return m_->FindStore(key); }
  bool IsDeletionTarget(int store, uint32_t day) override { return m_->IsDeletionTarget(store, day); }
  void UnlockPlayDay(int store) override { m_->UnlockPlayDay(store); }

 private:
  Manager* m_;
};

// The video display and the search panel as playback uses them.
class PlaybackView {
 public:
  virtual ~PlaybackView() = default;
  virtual void GetVisibleCells(int* first, int* last) = 0;
  virtual void InvalidatePane(int cell) = 0;
  virtual int FocusedStore() = 0;  // the search panel's focused camera, -1 none
  // Releases the play button; true when it was pressed.
  virtual bool ReleasePlayButton() = 0;
  virtual int SelectedHour() = 0;
  virtual int SelectedMinute() = 0;
  virtual int SelectedSecond() = 0;
  virtual void SelectHour(int h) = 0;
  virtual void SelectMinute(int m) = 0;
  virtual void SelectSecond(int s) = 0;
  virtual void ShowMinute(int h, int m, int s) = 0;
  virtual void ShowHour(int h, int m) = 0;
};

// The periodic play timer. Start returns a non-zero id; every period the
// timer hands (generation, user) to the user-interface thread
// (StreamController::PostTick) without waiting.
class PlayTimer {
 public:
  virtual ~PlayTimer() = default;
  virtual uint32_t Start(uint32_t periodMs, uint32_t generation, uint32_t user) = 0;
  virtual void Kill(uint32_t id) = 0;
};
#ifdef LUMIVEX_WIN32
// A multimedia timer (timeSetEvent) whose ticks go to stream->PostTick.
PlayTimer* CreateMultimediaPlayTimer(StreamController* stream);
#endif

struct MonthMap {
  uint32_t days[31];
};

// Closes its streams when destroyed: destroy it before its stream controller.
class PlaybackController : public StreamEvents {
 public:
  PlaybackController();
  ~PlaybackController() override;

  void Attach(PlaybackRecordings* recordings, StreamController* stream, PlaybackView* view, PlayTimer* timer);
  void SetStoreCount(int n) { storeCount_ = n; }
  void SetPlaybackDay(uint32_t day) { playbackDay_ = day; }
  uint32_t PlaybackDay() const { return playbackDay_; }
  int32_t PlaySeconds() const { return playSeconds_; }
  void SetPlaySeconds(int32_t s) { playSeconds_ = s; }
  time_t PlayPosition() const { return static_cast<time_t>(playbackDay_) + playSeconds_; }

  uint32_t GetMonthMap(int year, int month, MonthMap* out);
  int GetDayMap(const char* key, uint8_t out[24]);
  int GetMinuteMap(const char* key, int hour, uint8_t out[60], int firstRecord[60]);
  int GetSecondMap(const char* key, int hour, int minute, uint8_t out[60], int firstRecord, int lastRecord);
  int HourFirst(int h) const { return hourFirst_[h]; }
  int HourLast(int h) const { return hourLast_[h]; }

  int FindStore(const char* key);
  RecordStore* GetStore(int i);
  int SetCellStore(int cell, int store);
  int FindCellOfStore(int store) const;
  RecordStore* GetCellStore(int cell);
  int GetCellStoreIndex(int cell) const;
  void ResetStore(int store);

  void GoToFirstImageAll();
  void GoToLastImageAll();
  void GoToFirstImage(int cell);
  void SeekAllToTime(int hour, int minute, int second);
  void StepFrame(bool previous);
  int Play(int store);
  void PauseAll();
  int GoToImage(int cell, int level) { return OpenAtTime(cell, PlayPosition(), level); }
  int OpenAtTime(int cell, time_t t, int level);
  bool CanOpenStore(int store);
  int StopPlayTimer();
  void StartPlayTimer(uint32_t delay, uint16_t value, uint32_t user);
  bool TimerRunning() const { return timerId_ != 0; }
  uint32_t TimerGeneration() const { return generation_; }
  int PlayIfDue(int cell);
  int SkipToNextFile();
  void CloseAll();

  // StreamEvents
  void OnFileOpened(int store, uint8_t* recordType, time_t* startTime) override;
  int PlayStart(int cell) override;
  bool IsFocusedStore(int store) override;
  void UpdateTimeBar(int cell) override;
  void InvalidatePane(int cell) override;
  void UnlockPlayDay(int store) override;
  // The play tick; ticks of a timer that is gone are dropped.
  void OnPlayTick(uint32_t generation, uint32_t user) override;

 private:
  struct Found {
    int index = -2;  // -1 the crossing record
    DayRecord rec;
  };
  void Visible(int* first, int* last);
  bool StoreValid(int store) const { return store >= 0 && store < storeCount_; }
  // The record covering t (or, when after, the first one after it) of the
  // store's loaded day; false when none. The store's lock is held.
  bool FindCovering(RecordStore* st, time_t t, int level, bool orAfter, Found* out);
  // Loads the playback day into the store's list when another day (or a
  // list marked stale) is there; *reloaded tells whether it did.
  void EnsureDay(int store, RecordStore* st, bool* reloaded);
  std::string RecordPath(RecordStore* st, const Found& f) const;
  static int32_t StartSeconds(const Found& f);
  static int32_t EndSeconds(const Found& f);
  int OpenOrMove(int cell, int store, RecordStore* st, const Found& f, uint32_t offset, bool reloaded,
                 bool onlyOpen);
  void PauseIfPlaying(int store);

  uint32_t playbackDay_ = 0;
  int32_t playSeconds_ = 0;
  uint16_t tickCounter_ = 0;
  int storeCount_ = 0;
  uint32_t timerId_ = 0;
  uint32_t generation_ = 0;
  PlaybackRecordings* recordings_ = nullptr;
  StreamController* stream_ = nullptr;
  PlaybackView* view_ = nullptr;
  PlayTimer* timer_ = nullptr;
  int cellStore_[kPlaybackCells];
  std::vector<bool> needLoad_;
  int hourFirst_[24];
  int hourLast_[24];
};
