// The playback controller: the play position, the cells' stores, the
// search panel's maps and the play tick.
//
// PlaybackController keeps the play position, knows which store each display
// cell shows, builds the calendar and time maps of the search panel, opens
// the recording that covers a time and runs the play tick: a 500 ms periodic
// timer that moves the position one second every two ticks, starts files
// when the position reaches them and jumps over gaps.
//
// Threads: the controller belongs to the user-interface thread; the play
// tick reaches it there through the stream controller (OnPlayTick).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "playback_seams.h"
#include "stream_controller.h"
#include "viewer_services/recording/record_store.h"

constexpr int kPlaybackCells = 16;

// For each day 1..31 of a month, the stores that have it (bit i = store i).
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
  // The first record of a loaded day: the crossing record from the day
  // before when there is one, else record 0; false when the day has none.
  static bool FirstRecord(const DayRecordList& list, Found* out);
  std::string RecordPath(RecordStore* st, const Found& f) const;
  static int32_t StartSeconds(const Found& f);
  static int32_t EndSeconds(const Found& f);
  int OpenOrMove(int cell, int store, RecordStore* st, const Found& f, uint32_t offset, bool reloaded, bool onlyOpen);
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
